// net::HTTPMessage: an HTTP/1.x request or response head — method, URL and version, or status
// line and status code — with its header fields, as the lower HTTP layer hands them around.
//
// For: the HTTP request library, which builds a request message, opens a read stream for it
// (http_read_stream.h) and reads the response message back. Not for: bodies (the stream carries
// them) or URL loading (url_connection.h).
// Rules:
//  - Field names compare without regard to case and keep the case they were first given in.
//    Setting a field replaces its value; a response field that arrives more than once reads as
//    its values joined by ", "; headerFieldValues keeps each line's value apart (Set-Cookie).
//  - A field that would break the head (a name that is not a token, a line break in a value)
//    is refused, never sent.
//  - A response is filled line by line (appendResponseHeadLine); it is complete after the empty
//    line that ends a final (non-1xx) head. An interim 1xx head is forgotten when it ends.
//    Continuation lines (starting with a blank or a tab) extend the previous field's value.
//    Malformed lines are refused (the answer is false) and leave the message as it was.
//  - Not safe for use from two threads at once; the stream hands out copies.
#pragma once

#include "platform/foundation/url.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

inline constexpr std::string_view HTTPVersion1_0 = "HTTP/1.0";
inline constexpr std::string_view HTTPVersion1_1 = "HTTP/1.1";

class HTTPMessage {
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    // nullptr without a method or URL, or for a version other than 1.0 and 1.1.
    static std::shared_ptr<HTTPMessage> createRequest(std::string_view method, const std::shared_ptr<ns::URL>& url, std::string_view version);
    static std::shared_ptr<HTTPMessage> createEmptyResponse();

    bool isRequest() const { return m_is_request; }
    const std::string& method() const { return m_method; }
    const std::shared_ptr<ns::URL>& url() const { return m_url; }
    // "HTTP/1.0" or "HTTP/1.1"; a response's as its status line says.
    const std::string& version() const { return m_version; }

    std::optional<std::string> headerField(std::string_view name) const;
    // Each value of the field as its own line brought it (Set-Cookie values cannot be told
    // apart once joined); a field set by hand has its one value. Empty when absent.
    std::vector<std::string> headerFieldValues(std::string_view name) const;
    // Replaces the field's value, or adds the field at the end. Refused (false, the message
    // unchanged) for a name that is not an HTTP token or a value holding CR, LF or NUL: either
    // would end the line early and start a field of the value's choosing.
    bool setHeaderField(std::string_view name, std::string_view value);
    void removeHeaderField(std::string_view name);
    // In the order they were first given.
    const HeaderFields& allHeaderFields() const { return m_fields; }

    // Response side.
    int statusCode() const { return m_status_code; }
    // The whole status line, without its line break ("HTTP/1.1 200 OK").
    const std::string& statusLine() const { return m_status_line; }
    bool isHeaderComplete() const { return m_complete; }
    // One line of a response head, with or without its CR LF. False for a line that cannot be a
    // status line or a field, or for any line once the head is complete.
    bool appendResponseHeadLine(std::string_view line);

    // Request side: credentials the read stream answers a challenge of more than one round trip
    // (Digest, NTLM) with itself, for the server or for the proxy (set by HTTPAuthentication).
    struct TransferCredentials {
        std::string scheme;
        std::string username;
        std::string password;
        std::string domain;
        bool operator==(const TransferCredentials&) const = default;
    };
    const std::optional<TransferCredentials>& transferCredentials(bool proxy) const { return proxy ? m_proxy_credentials : m_server_credentials; }
    void setTransferCredentials(bool proxy, std::optional<TransferCredentials> credentials)
    {
        (proxy ? m_proxy_credentials : m_server_credentials) = std::move(credentials);
    }

private:
    HTTPMessage() = default;
    std::vector<std::pair<std::string, std::string>>::iterator find(std::string_view name);
    std::vector<std::pair<std::string, std::string>>::const_iterator find(std::string_view name) const;
    void forgetLines(std::string_view name);

    bool m_is_request = false;
    std::string m_method;
    std::shared_ptr<ns::URL> m_url;
    std::string m_version;
    HeaderFields m_fields;
    int m_status_code = 0;
    std::string m_status_line;
    bool m_complete = false;
    bool m_has_status = false;
    // The field a continuation line extends, if any.
    std::optional<size_t> m_last_field;
    // A response's fields line by line, before repeated ones are joined.
    HeaderFields m_lines;
    std::optional<TransferCredentials> m_server_credentials, m_proxy_credentials;
};

// Whether two header field names are the same field.
bool headerNamesEqual(std::string_view a, std::string_view b);

} // namespace net
