// The text work of the request library that needs no request: header values, Base64, HTTP
// dates, Content-Type and Set-Cookie splitting, MIME types by extension, and the library's
// errors. Kept apart so that parsers can be exercised (and fuzzed) on their own.
#include "http/http_request.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/string.h"
#include "platform/net/mime_types.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sys/stat.h>

namespace http {

namespace {

std::string lowercasedText(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool pathExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string base64(const uint8_t* bytes, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((length + 2) / 3));
    for (size_t i = 0; i < length; i += 3) {
        uint32_t value = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length)
            value |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < length)
            value |= bytes[i + 2];
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += i + 1 < length ? alphabet[(value >> 6) & 63] : '=';
        out += i + 2 < length ? alphabet[value & 63] : '=';
    }
    return out;
}

std::optional<unsigned> encodingForCharset(std::string name)
{
    name = lowercasedText(name);
    if (name == "utf-8" || name == "utf8")
        return StringEncodingUTF8;
    if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1")
        return StringEncodingISOLatin1;
    if (name == "us-ascii" || name == "ascii")
        return StringEncodingASCII;
    if (name == "utf-16")
        return StringEncodingUTF16;
    if (name == "windows-1252")
        return StringEncodingWindowsCP1252;
    return std::nullopt;
}

} // namespace

std::shared_ptr<ns::Error> httpError(long code, std::string description, std::shared_ptr<ns::Error> underlying)
{
    auto info = ns::MutableDictionary::create();
    info->setObject(ns::str(description), ns::NSLocalizedDescriptionKey);
    if (underlying)
        info->setObject(underlying, ns::NSUnderlyingErrorKey);
    return ns::Error::create(HttpRequestErrorDomain, code, info);
}

std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name)
{
    for (const auto& [key, value] : fields) {
        if (net::headerNamesEqual(key, name))
            return value;
    }
    return std::nullopt;
}

std::string HttpRequest::base64forData(const ns::Data& data)
{
    return base64(data.bytes(), data.length());
}

std::shared_ptr<ns::Date> HttpRequest::dateFromRFC1123String(std::string_view text)
{
    std::string input(text);
    bool dayName = input.find(',') != std::string::npos;
    int colons = static_cast<int>(std::count(input.begin(), input.end(), ':'));
    bool seconds = colons == 2;
    std::string format = std::string(dayName ? "%a, " : "") + "%d %b %Y %H:%M" + (seconds ? ":%S" : "") + " %Z";
    struct tm parts {};
    const char* end = ::strptime(input.c_str(), format.c_str(), &parts);
    if (!end || *end != '\0')
        return nullptr;
    // The zone's name: only universal time names are read here; others give nil.
    auto zone = input.substr(input.find_last_of(' ') + 1);
    if (zone != "GMT" && zone != "UTC" && zone != "UT" && zone != "Z")
        return nullptr;
    time_t seconds1970 = ::timegm(&parts);
    return ns::Date::withTimeIntervalSince1970(static_cast<double>(seconds1970));
}

void HttpRequest::parseMimeType(std::string* mimeType, unsigned* encoding, const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    auto trim = [](std::string_view text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.remove_suffix(1);
        return std::string(text);
    };
    std::string_view value = *contentType;
    auto semicolon = value.find(';');
    if (semicolon == std::string_view::npos || semicolon == 0) {
        if (mimeType)
            *mimeType = trim(value);
        return;
    }
    if (mimeType)
        *mimeType = trim(value.substr(0, semicolon));
    auto charset = value.find("charset=", semicolon);
    if (charset == std::string_view::npos)
        return;
    auto start = charset + 8;
    if (start >= value.size())
        return;
    auto stop = value.find(';', start);
    auto name = value.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    if (auto known = encodingForCharset(std::string(name)); known && encoding)
        *encoding = *known;
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path)
{
    if (!pathExists(path))
        return std::nullopt;
    return net::mimeTypeForPathExtension(ns::URL::fileURLWithPath(path)->pathExtension()).value_or("application/octet-stream");
}

std::vector<std::string> HttpRequest::splitSetCookieHeader(std::string_view joined)
{
    // Only for a value whose lines were joined already (a stored response): a cookie starts
    // after ", " followed by "name=" before any ';' or ','. A bare comma belongs to the value it
    // is in, and the comma after an Expires attribute's day name belongs to the date.
    auto isNameChar = [](unsigned char c) { return c > 32 && c < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos; };
    std::vector<std::string> cookies;
    size_t start = 0;
    size_t attribute = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == ';')
            attribute = i + 1;
        if (joined[i] != ',' || i + 1 >= joined.size() || joined[i + 1] != ' ')
            continue;
        auto current = joined.substr(attribute, i - attribute);
        while (!current.empty() && current.front() == ' ')
            current.remove_prefix(1);
        if (current.size() > 8 && lowercasedText(current.substr(0, 8)) == "expires="
            && std::all_of(current.begin() + 8, current.end(), [](unsigned char c) { return std::isalpha(c); }))
            continue;
        auto rest = joined.substr(i + 2);
        auto equals = rest.find('=');
        auto name = rest.substr(0, equals);
        if (equals == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), isNameChar))
            continue;
        cookies.emplace_back(joined.substr(start, i - start));
        start = i + 2;
        attribute = start;
    }
    if (start < joined.size())
        cookies.emplace_back(joined.substr(start));
    return cookies;
}

} // namespace http
