/*
 * Builds the body of a form POST, URL-encoded or multipart/form-data, from text fields and from
 * files or in-memory data added under field names. The add calls append entries, and the set calls
 * first drop every entry with the same key. Nothing is encoded until buildPostBody runs. It picks
 * the format, checks that the names, values and content types can be written in stringEncoding,
 * and reports a refusal through setPendingBodyError instead of sending a partial body. A multipart
 * file found to hold the boundary while it is copied makes the body be cut back and written again
 * with a new boundary.
 */
#include "http/http_form_data_request.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/net/multipart_parts.h"

#include <algorithm>
#include <string_view>

namespace http {

namespace {

// Charset label for the Content-Type header. Any encoding not named here is labelled utf-8, which
// matches encoded() passing text through unchanged only for StringEncodingUTF8.
std::string charsetName(unsigned encoding)
{
    switch (encoding) {
    case StringEncodingISOLatin1:
        return "iso-8859-1";
    case StringEncodingASCII:
        return "us-ascii";
    case StringEncodingWindowsCP1252:
        return "windows-1252";
    default:
        return "utf-8";
    }
}

// Looks for a boundary in bytes that come piece by piece, keeping only the few bytes of the
// last piece that could start one running into the next.
class BoundaryScan {
public:
    // Only a view is kept, so the boundary string must outlive the scan, as it does in
    // appendMultipartParts.
    explicit BoundaryScan(std::string_view boundary)
        : m_boundary(boundary)
    {
    }
    // A boundary that spans two pieces is caught by joining the saved tail with the start of the
    // new piece. With boundary "abcd", keep is 3. A piece ending "xab" leaves tail "xab". The next
    // piece "cdz" makes the seam "xabcdz", which contains "abcd". Once found, later pieces are
    // ignored.
    void feed(std::string_view piece)
    {
        if (m_found)
            return;
        size_t keep = m_boundary.size() - 1;
        std::string seam = m_tail;
        seam.append(piece.substr(0, std::min(piece.size(), keep)));
        if (seam.find(m_boundary) != std::string::npos || piece.find(m_boundary) != std::string_view::npos) {
            m_found = true;
            return;
        }
        // The tail never needs more than keep bytes: any longer run that holds the whole boundary
        // has already been found.
        if (piece.size() >= keep) {
            m_tail.assign(piece.substr(piece.size() - keep));
        } else {
            // A short piece is added to the old tail, which is then trimmed from the front. With
            // keep 3, tail "xab" and piece "c" give "xabc", trimmed to "abc".
            m_tail.append(piece);
            m_tail.erase(0, m_tail.size() - std::min(m_tail.size(), keep));
        }
    }
    bool found() const { return m_found; }

private:
    std::string_view m_boundary;
    std::string m_tail;
    bool m_found = false;
};

} // namespace

HttpFormDataRequest::HttpFormDataRequest(Token token, std::shared_ptr<ns::URL> url)
    : HttpRequest(token, std::move(url))
{
}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(std::shared_ptr<ns::URL> url)
{
    return std::make_shared<HttpFormDataRequest>(Token {}, std::move(url));
}

void HttpFormDataRequest::addPostValue(const ns::Id& value, const std::string& key)
{
    // A null value is sent as an empty field. Anything else is sent as its description text.
    addPostValue(value ? value->description() : std::string(), key);
}

void HttpFormDataRequest::addPostValue(const std::string& value, const std::string& key)
{
    if (!m_post_data)
        m_post_data.emplace();
    m_post_data->push_back({ value, key });
}

void HttpFormDataRequest::setPostValue(const ns::Id& value, const std::string& key)
{
    setPostValue(value ? value->description() : std::string(), key);
}

// Every earlier entry with this key is removed, so the new value moves to the end of the field
// order.
void HttpFormDataRequest::setPostValue(const std::string& value, const std::string& key)
{
    if (m_post_data)
        std::erase_if(*m_post_data, [&](const ValueEntry& entry) { return entry.key == key; });
    addPostValue(value, key);
}

void HttpFormDataRequest::addFile(const std::string& path, const std::string& key)
{
    addFile(path, std::nullopt, std::nullopt, key);
}

// A missing path or a directory records a pending body error, and the entry is still appended. The
// file name defaults to the path's last component, and the content type to the guessed MIME type
// or application/octet-stream.
void HttpFormDataRequest::addFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key)
{
    bool isDirectory = false;
    if (!ns::FileManager::defaultManager()->fileExistsAtPath(path, isDirectory) || isDirectory)
        setPendingBodyError(httpError(HttpErrorBuildingRequest, "No file exists at " + path));
    if (!fileName)
        fileName = ns::URL::fileURLWithPath(path)->lastPathComponent();
    if (!contentType)
        contentType = mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    if (!m_file_data)
        m_file_data.emplace();
    m_file_data->push_back({ path, *contentType, *fileName, key });
}

void HttpFormDataRequest::setFile(const std::string& path, const std::string& key)
{
    setFile(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::setFile(const std::string& path, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key)
{
    if (m_file_data)
        std::erase_if(*m_file_data, [&](const FileEntry& entry) { return entry.key == key; });
    addFile(path, std::move(fileName), std::move(contentType), key);
}

void HttpFormDataRequest::addData(const std::shared_ptr<ns::Data>& data, const std::string& key)
{
    addData(data, std::string("file"), std::nullopt, key);
}

void HttpFormDataRequest::addData(const std::shared_ptr<ns::Data>& data, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key)
{
    if (!m_file_data)
        m_file_data.emplace();
    // A null data pointer becomes an empty part rather than being skipped, so the field is still
    // sent.
    m_file_data->push_back({ data ? data : ns::Data::create(), contentType.value_or("application/octet-stream"), fileName.value_or("file"), key });
}

void HttpFormDataRequest::setData(const std::shared_ptr<ns::Data>& data, const std::string& key)
{
    setData(data, std::string("file"), std::nullopt, key);
}

void HttpFormDataRequest::setData(const std::shared_ptr<ns::Data>& data, std::optional<std::string> fileName, std::optional<std::string> contentType, const std::string& key)
{
    if (m_file_data)
        std::erase_if(*m_file_data, [&](const FileEntry& entry) { return entry.key == key; });
    addData(data, std::move(fileName), std::move(contentType), key);
}

// Outside UTF-8, each UTF-16 unit becomes one byte and must be below 128 for ASCII or below 256
// otherwise. "é" (U+00E9) becomes the byte 0xE9, but under ASCII the whole text is refused with
// nullopt.
std::optional<std::string> HttpFormDataRequest::encoded(const std::string& text) const
{
    if (stringEncoding == StringEncodingUTF8)
        return text;
    auto string = ns::String::create(text);
    std::string out;
    for (char16_t unit : string->utf16()) {
        unsigned limit = stringEncoding == StringEncodingASCII ? 128 : 256;
        if (unit >= limit)
            return std::nullopt;
        out += static_cast<char>(unit);
    }
    return out;
}

// Keeps ASCII letters, digits and "-_." and writes every other byte as %XX in upper-case hex, so
// "a b/é" in Latin-1 becomes "a%20b%2F%E9". Unwritable text yields an empty string, which is why
// callers check with firstUnwritableValue first.
std::string HttpFormDataRequest::encodeURL(std::string_view text) const
{
    auto bytes = encoded(std::string(text));
    if (!bytes)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : *bytes) {
        if (std::isalnum(c) && c < 128) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns an error for the first key, or then value, that encoded() refuses, or null if all can be
// written.
std::shared_ptr<ns::Error> HttpFormDataRequest::firstUnwritableValue(const std::vector<ValueEntry>& values) const
{
    // A text the encoding cannot write would go out empty, and the request succeed without it.
    for (const auto& value : values) {
        if (!encoded(value.key))
            return unwritableError("The form field name '" + value.key + "'");
        if (!encoded(value.value))
            return unwritableError("The value of the form field '" + value.key + "'");
    }
    return nullptr;
}

std::shared_ptr<ns::Error> HttpFormDataRequest::unwritableError(const std::string& what)
{
    return httpError(HttpErrorBuildingRequest, what + " cannot be written in the form's text encoding");
}

// Text the encoding refuses is dropped without notice, so every builder checks its parts before
// appending.
void HttpFormDataRequest::appendPostString(const std::string& text)
{
    if (auto bytes = encoded(text))
        appendPostData(ns::Data::withString(*bytes));
}

// Runs once per request. The base class still runs afterwards so it can finish the body it was
// given. Any file or data entry switches the body to streaming from disk.
void HttpFormDataRequest::buildPostBody()
{
    if (haveBuiltPostBody())
        return;
    if (!m_post_data && !m_file_data) {
        HttpRequest::buildPostBody();
        return;
    }
    if (m_file_data && !m_file_data->empty())
        setShouldStreamPostDataFromDisk(true);
    if (postFormat == HttpPostFormatURLEncoded)
        buildURLEncodedPostBody();
    else
        buildMultipartFormDataPostBody();
    HttpRequest::buildPostBody();
}

void HttpFormDataRequest::buildURLEncodedPostBody()
{
    // Files cannot be URL-encoded, so the format is switched to multipart for good, and a later
    // copy keeps it. Values are joined as "a=1&b=2".
    if (m_file_data && !m_file_data->empty()) {
        postFormat = HttpPostFormatMultipart;
        buildMultipartFormDataPostBody();
        return;
    }
    const auto& values = m_post_data ? *m_post_data : std::vector<ValueEntry> {};
    if (auto refused = firstUnwritableValue(values)) {
        setPendingBodyError(refused);
        return;
    }
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charsetName(stringEncoding));
    std::string body;
    for (size_t i = 0; i < values.size(); ++i) {
        body += encodeURL(values[i].key) + "=" + encodeURL(values[i].value);
        if (i + 1 < values.size())
            body += "&";
    }
    appendPostData(ns::Data::withString(body));
}

// Used only to pick a boundary. File contents are scanned later by BoundaryScan while they are
// copied.
bool HttpFormDataRequest::anyPartHolds(const std::string& boundary) const
{
    // Parts in memory only: files are looked at as they are copied into the body.
    auto holds = [&](std::string_view text) { return text.find(boundary) != std::string_view::npos; };
    for (const auto& value : m_post_data ? *m_post_data : std::vector<ValueEntry> {}) {
        if (holds(value.value) || holds(value.key))
            return true;
    }
    for (const auto& file : m_file_data ? *m_file_data : std::vector<FileEntry> {}) {
        if (holds(file.key) || holds(file.fileName))
            return true;
        if (const auto* data = std::get_if<std::shared_ptr<ns::Data>>(&file.data); data && *data && holds((*data)->view()))
            return true;
    }
    return false;
}

// Passing true skips the usual boundary, because a file has just been found to contain it.
std::string HttpFormDataRequest::chooseBoundary(bool usualHeldByAFile) const
{
    // The usual boundary, which peers may look for, unless a part holds it and would end early.
    std::string boundary = usualHeldByAFile ? net::randomBoundaryAfter(HttpFormDataRequest::Boundary) : std::string(Boundary);
    while (anyPartHolds(boundary))
        boundary = net::randomBoundaryAfter(HttpFormDataRequest::Boundary);
    return boundary;
}

void HttpFormDataRequest::buildMultipartFormDataPostBody()
{
    // Copies are taken, so the lists the body is built from stay fixed across rewrite attempts.
    const auto values = m_post_data ? *m_post_data : std::vector<ValueEntry> {};
    const auto files = m_file_data ? *m_file_data : std::vector<FileEntry> {};
    // A name the encoding cannot write would lose its whole disposition line, and the part's
    // content would be read as its header; a content type its whole line.
    if (auto refused = firstUnwritableValue(values)) {
        setPendingBodyError(refused);
        return;
    }
    for (const auto& file : files) {
        if (!encoded(file.key) || !encoded(file.fileName)) {
            setPendingBodyError(unwritableError("The form field name '" + file.key + "' or its file name '" + file.fileName + "'"));
            return;
        }
        if (!encoded(file.contentType)) {
            setPendingBodyError(unwritableError("The content type of the file for '" + file.key + "'"));
            return;
        }
    }
    // The content type goes into its part head unescaped. A line break would end the head early or
    // add header lines.
    for (const auto& file : files) {
        if (file.contentType.find_first_of("\r\n") != std::string::npos) {
            setPendingBodyError(httpError(HttpErrorBuildingRequest, "The content type of the file for '" + file.key + "' holds a line break"));
            return;
        }
    }
    // Each file is read once, as it is copied; the rare file that holds the boundary has the
    // body written again from its start with another one.
    std::string boundary = chooseBoundary(false);
    // The body length before any part is written. Truncating to it removes a failed attempt but
    // keeps anything appended before.
    uint64_t start = appendedPostLength();
    while (!appendMultipartParts(values, files, boundary)) {
        truncatePostBody(start);
        boundary = chooseBoundary(true);
    }
    // Added only after the loop, so the header names the boundary that was actually written.
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charsetName(stringEncoding) + "; boundary=" + boundary);
}

// With one value a=1 and boundary B, this writes "--B\r\nContent-Disposition: form-data;
// name=\"a\"\r\n\r\n1\r\n--B--\r\n". Parts are separated by "\r\n--B\r\n". A file that holds the
// boundary is still copied whole, and the false return tells the caller to rewrite.
bool HttpFormDataRequest::appendMultipartParts(const std::vector<ValueEntry>& values, const std::vector<FileEntry>& files, const std::string& boundary)
{
    bool fileHoldsBoundary = false;
    appendPostString("--" + boundary + "\r\n");
    std::string separator = "\r\n--" + boundary + "\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + net::escapedForPartHead(values[i].key) + "\"\r\n\r\n");
        appendPostString(values[i].value);
        if (i + 1 < values.size() || !files.empty())
            appendPostString(separator);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        appendPostString("Content-Disposition: form-data; name=\"" + net::escapedForPartHead(file.key) + "\"; filename=\"" + net::escapedForPartHead(file.fileName) + "\"\r\n");
        appendPostString("Content-Type: " + file.contentType + "\r\n\r\n");
        if (const auto* path = std::get_if<std::string>(&file.data)) {
            BoundaryScan scan(boundary);
            appendPostDataFromFile(*path, [&](std::string_view piece) { scan.feed(piece); });
            fileHoldsBoundary = fileHoldsBoundary || scan.found();
        } else {
            // In-memory data is not scanned here, because anyPartHolds already checked it when the
            // boundary was chosen.
            appendPostData(std::get<std::shared_ptr<ns::Data>>(file.data));
        }
        if (i + 1 < files.size())
            appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary + "--\r\n");
    return !fileHoldsBoundary;
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::copy() const
{
    // The field and file lists are copied by value, but in-memory data entries share the same
    // ns::Data objects with this request.
    auto other = std::make_shared<HttpFormDataRequest>(Token {}, url());
    copySettingsInto(*other);
    other->m_post_data = m_post_data;
    other->m_file_data = m_file_data;
    other->postFormat = postFormat;
    other->stringEncoding = stringEncoding;
    other->setRequestMethod(requestMethod());
    return other;
}

} // namespace http
