/*
 * Derives what a response says about its body from its HTTP header fields. HTTPURLResponse::create
 * looks up Content-Type and Content-Length and parses them with the helpers below into a
 * lower-cased MIME type, a charset and a length. It hands those, with the fields themselves, to
 * the constructor. The constructors take a Token, so callers outside the class go through the
 * create functions, which return shared pointers.
 */
#include "platform/net/url_response.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

namespace {

// Strips only spaces and tabs at both ends; any other whitespace stays part of the value.
std::string_view trimmedParameter(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string lowercasedType(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

struct ContentType {
    std::string mimeType;
    std::string charset;
};

// "text/HTML; charset=\"utf-8\"" -> "text/html", "utf-8".
ContentType parseContentType(std::string_view value)
{
    ContentType result;
    // With no ';' in the value, semicolon is npos and substr takes the whole value, so
    // "TEXT/Plain" gives "text/plain" and no charset. An empty value gives an empty type.
    size_t semicolon = value.find(';');
    result.mimeType = lowercasedType(trimmedParameter(value.substr(0, semicolon)));
    while (semicolon != std::string_view::npos) {
        value.remove_prefix(semicolon + 1);
        semicolon = value.find(';');
        std::string_view parameter = trimmedParameter(value.substr(0, semicolon));
        size_t equals = parameter.find('=');
        // Parameters without '=' are passed over, and so is every parameter whose name, in any
        // case, is not charset. The first charset found wins and ends the loop: "text/html; q;
        // Charset=UTF-8; charset=x" gives "UTF-8".
        if (equals == std::string_view::npos || lowercasedType(trimmedParameter(parameter.substr(0, equals))) != "charset")
            continue;
        std::string_view charset = trimmedParameter(parameter.substr(equals + 1));
        // Quotes are stripped only when they stand at both ends. The charset keeps its case.
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
            charset = charset.substr(1, charset.size() - 2);
        result.charset = charset;
        break;
    }
    return result;
}

long long parseContentLength(const std::optional<std::string>& value)
{
    if (!value)
        return URLResponse::UnknownLength;
    std::string_view digits = trimmedParameter(*value);
    long long length = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // Anything but plain digits after trimming counts as unknown. "12 kb" stops early, so end
    // misses the end. "-5" parses but is negative. A value too large for long long reports an
    // error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || length < 0)
        return URLResponse::UnknownLength;
    return length;
}

} // namespace

URLResponse::URLResponse(Token, std::shared_ptr<ns::URL> url, std::string MIMEType, long long expectedContentLength, std::string textEncodingName)
    : m_url(std::move(url))
    , m_mime_type(std::move(MIMEType))
    , m_expected_length(expectedContentLength)
    , m_text_encoding(std::move(textEncodingName))
{
}

std::shared_ptr<URLResponse> URLResponse::create(std::shared_ptr<ns::URL> url, std::string MIMEType, long long expectedContentLength, std::string textEncodingName)
{
    return std::make_shared<URLResponse>(Token {}, std::move(url), std::move(MIMEType), expectedContentLength, std::move(textEncodingName));
}

std::string URLResponse::description() const
{
    return "<" + std::string(className()) + "> { URL: " + (m_url ? m_url->absoluteString() : "(null)") + " }";
}

HTTPURLResponse::HTTPURLResponse(Token, std::shared_ptr<ns::URL> url, int statusCode, HTTPHeaderFields headerFields, std::string MIMEType, long long expectedContentLength, std::string textEncodingName)
    : URLResponse(URLResponse::Token {}, std::move(url), std::move(MIMEType), expectedContentLength, std::move(textEncodingName))
    , m_status_code(statusCode)
    , m_header_fields(std::move(headerFields))
{
}

std::shared_ptr<HTTPURLResponse> HTTPURLResponse::create(std::shared_ptr<ns::URL> url, int statusCode, HTTPHeaderFields headerFields)
{
    // Both lookups happen before headerFields is moved into the response. A missing Content-Type
    // parses as the empty string, giving an empty MIME type and charset.
    auto contentType = parseContentType(headerFields.valueForHTTPHeaderField("Content-Type").value_or(""));
    long long length = parseContentLength(headerFields.valueForHTTPHeaderField("Content-Length"));
    return std::make_shared<HTTPURLResponse>(Token {}, std::move(url), statusCode, std::move(headerFields), std::move(contentType.mimeType), length, std::move(contentType.charset));
}

std::string HTTPURLResponse::description() const
{
    // For status 404 this reads "<NSHTTPURLResponse> { URL: ... } { Status Code: 404 }". The URL
    // goes through the base's accessor because m_url is private there.
    return "<NSHTTPURLResponse> { URL: " + (URL() ? URL()->absoluteString() : "(null)") + " } { Status Code: " + std::to_string(m_status_code) + " }";
}

} // namespace net
