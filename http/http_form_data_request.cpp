#include "http/http_form_data_request.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/string.h"

#include <algorithm>

namespace http {

namespace {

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

// Quotes and line breaks would end the header or the quoted name early.
std::string escapedForPartHeader(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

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

void HttpFormDataRequest::appendPostString(const std::string& text)
{
    if (auto bytes = encoded(text))
        appendPostData(ns::Data::withString(*bytes));
}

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
    if (m_file_data && !m_file_data->empty()) {
        postFormat = HttpPostFormatMultipart;
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charsetName(stringEncoding));
    std::string body;
    const auto& values = m_post_data ? *m_post_data : std::vector<ValueEntry> {};
    for (size_t i = 0; i < values.size(); ++i) {
        body += encodeURL(values[i].key) + "=" + encodeURL(values[i].value);
        if (i + 1 < values.size())
            body += "&";
    }
    appendPostData(ns::Data::withString(body));
}

void HttpFormDataRequest::buildMultipartFormDataPostBody()
{
    std::string boundary(Boundary);
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charsetName(stringEncoding) + "; boundary=" + boundary);
    appendPostString("--" + boundary + "\r\n");
    const auto values = m_post_data ? *m_post_data : std::vector<ValueEntry> {};
    const auto files = m_file_data ? *m_file_data : std::vector<FileEntry> {};
    std::string separator = "\r\n--" + boundary + "\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + escapedForPartHeader(values[i].key) + "\"\r\n\r\n");
        appendPostString(values[i].value);
        if (i + 1 < values.size() || !files.empty())
            appendPostString(separator);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        if (file.contentType.find_first_of("\r\n") != std::string::npos) {
            setPendingBodyError(httpError(HttpErrorBuildingRequest, "The content type of the file for '" + file.key + "' holds a line break"));
            return;
        }
        appendPostString("Content-Disposition: form-data; name=\"" + escapedForPartHeader(file.key) + "\"; filename=\"" + escapedForPartHeader(file.fileName) + "\"\r\n");
        appendPostString("Content-Type: " + file.contentType + "\r\n\r\n");
        if (const auto* path = std::get_if<std::string>(&file.data))
            appendPostDataFromFile(*path);
        else
            appendPostData(std::get<std::shared_ptr<ns::Data>>(file.data));
        if (i + 1 < files.size())
            appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary + "--\r\n");
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::copy() const
{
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
