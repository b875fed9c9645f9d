// net::URLRequest and net::MutableURLRequest: what to load — URL, method, body, header fields,
// timeout and cache policy. A URLRequest never changes; build one with MutableURLRequest.
// A connection takes a copy when it starts, so changing a mutable request later affects only
// loads started later.
//
// The timeout is an idle timeout, as the platform's: a load fails with -1001 once no bytes
// have moved for that many seconds (connecting included), however long the whole load takes.
// We keep no HTTP cache, so every policy loads from the network, except that
// ReturnCacheDataDontLoad has nothing to return and fails with -1008, and
// ReloadIgnoringLocalAndRemoteCacheData also asks caches on the way not to answer.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/object.h"
#include "platform/foundation/url.h"
#include "platform/net/url_header_fields.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReloadIgnoringCacheData = ReloadIgnoringLocalCacheData,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

class MutableURLRequest;

class URLRequest : public ns::Object {
public:
    static constexpr double DefaultTimeoutInterval = 60;

    // A nil URL is allowed; loading such a request fails with -1002.
    static std::shared_ptr<URLRequest> requestWithURL(std::shared_ptr<ns::URL> url);
    static std::shared_ptr<URLRequest> requestWithURL(std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval);

    std::string_view className() const override { return "NSURLRequest"; }
    // "<NSURLRequest> { URL: ... }"
    std::string description() const override;
    ns::Id copy() const override;
    ns::Id mutableCopy() const override;

    const std::shared_ptr<ns::URL>& URL() const { return m_url; }
    // "GET" unless set.
    const std::string& HTTPMethod() const { return m_method; }
    // nil when the request has no body.
    const std::shared_ptr<ns::Data>& HTTPBody() const { return m_body; }
    const HTTPHeaderFields& allHTTPHeaderFields() const { return m_headers; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return m_headers.valueForHTTPHeaderField(name); }
    double timeoutInterval() const { return m_timeout; }
    URLRequestCachePolicy cachePolicy() const { return m_cache_policy; }
    // True unless turned off: redirects are followed inside the load. Off, a 3xx reply is the
    // response (with its Location), so a loader that asks before each hop takes it itself.
    bool followsRedirects() const { return m_follows_redirects; }

    struct Token { };
    URLRequest(Token, std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval);

protected:
    std::shared_ptr<URLRequest> immutableCopy() const;

    std::shared_ptr<ns::URL> m_url;
    std::string m_method = "GET";
    std::shared_ptr<ns::Data> m_body;
    HTTPHeaderFields m_headers;
    double m_timeout;
    URLRequestCachePolicy m_cache_policy;
    bool m_follows_redirects = true;
};

class MutableURLRequest final : public URLRequest {
public:
    static std::shared_ptr<MutableURLRequest> requestWithURL(std::shared_ptr<ns::URL> url);
    static std::shared_ptr<MutableURLRequest> requestWithURL(std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval);

    std::string_view className() const override { return "NSMutableURLRequest"; }
    // An immutable URLRequest with the same contents.
    ns::Id copy() const override;

    void setURL(std::shared_ptr<ns::URL> url) { m_url = std::move(url); }
    // A method that is not an HTTP token raises NSInvalidArgumentException.
    void setHTTPMethod(std::string_view method);
    // Copied; nil removes the body. GET and HEAD requests send no body.
    void setHTTPBody(const std::shared_ptr<ns::Data>& body);
    // Names that are not tokens, or values holding line breaks, raise NSInvalidArgumentException.
    void setValue(std::string_view value, std::string_view field) { m_headers.setValue(field, value); }
    void addValue(std::string_view value, std::string_view field) { m_headers.addValue(field, value); }
    void setAllHTTPHeaderFields(HTTPHeaderFields fields) { m_headers = std::move(fields); }
    // Seconds; zero, negative or not a number stands for the default of 60.
    void setTimeoutInterval(double seconds) { m_timeout = seconds; }
    void setCachePolicy(URLRequestCachePolicy policy) { m_cache_policy = policy; }
    void setFollowsRedirects(bool follows) { m_follows_redirects = follows; }

    using URLRequest::URLRequest;
};

} // namespace net
