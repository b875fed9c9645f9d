// net::URLResponse and net::HTTPURLResponse: what a server answered before the body — the URL
// finally loaded (after redirects), the status code and header fields, and what the header
// fields say about the body. Responses are immutable and shared.
// An HTTP status is never an error here: a 500 reply is a response with its body.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/url.h"
#include "platform/net/url_header_fields.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {

class URLResponse : public ns::Object {
public:
    static constexpr long long UnknownLength = -1;

    static std::shared_ptr<URLResponse> create(std::shared_ptr<ns::URL> url, std::string MIMEType, long long expectedContentLength, std::string textEncodingName);

    std::string_view className() const override { return "NSURLResponse"; }
    std::string description() const override;
    ns::Id copy() const override { return self(); }

    const std::shared_ptr<ns::URL>& URL() const { return m_url; }
    // Lower case, without parameters ("text/html"); empty when the server named none.
    const std::string& MIMEType() const { return m_mime_type; }
    // UnknownLength when the server did not say.
    long long expectedContentLength() const { return m_expected_length; }
    // The charset parameter as given ("utf-8"); empty when there is none.
    const std::string& textEncodingName() const { return m_text_encoding; }

    struct Token { };
    URLResponse(Token, std::shared_ptr<ns::URL> url, std::string MIMEType, long long expectedContentLength, std::string textEncodingName);

private:
    std::shared_ptr<ns::URL> m_url;
    std::string m_mime_type;
    long long m_expected_length;
    std::string m_text_encoding;
};

class HTTPURLResponse final : public URLResponse {
public:
    // The MIME type, text encoding and expected length come from the header fields
    // (Content-Type and Content-Length).
    static std::shared_ptr<HTTPURLResponse> create(std::shared_ptr<ns::URL> url, int statusCode, HTTPHeaderFields headerFields);

    std::string_view className() const override { return "NSHTTPURLResponse"; }
    std::string description() const override;

    int statusCode() const { return m_status_code; }
    const HTTPHeaderFields& allHeaderFields() const { return m_header_fields; }
    // Names compare without regard to case.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return m_header_fields.valueForHTTPHeaderField(name); }

    struct Token { };
    HTTPURLResponse(Token, std::shared_ptr<ns::URL> url, int statusCode, HTTPHeaderFields headerFields, std::string MIMEType, long long expectedContentLength, std::string textEncodingName);

private:
    int m_status_code;
    HTTPHeaderFields m_header_fields;
};

} // namespace net
