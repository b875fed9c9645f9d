/*
 * Implements construction and copying for URLRequest and MutableURLRequest. copy of an immutable
 * request hands back the same object. copy of a mutable one builds a fresh immutable request with
 * the same URL, cache policy, timeout, method, body, headers and redirect setting. mutableCopy
 * fills its new request through the setters, so the values pass their checks again.
 */
#include "platform/net/url_request.h"

namespace net {

URLRequest::URLRequest(Token, std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : m_url(std::move(url))
    , m_timeout(timeoutInterval)
    , m_cache_policy(cachePolicy)
{
}

std::shared_ptr<URLRequest> URLRequest::requestWithURL(std::shared_ptr<ns::URL> url)
{
    // The one-argument form uses the protocol's cache policy and DefaultTimeoutInterval.
    return requestWithURL(std::move(url), URLRequestCachePolicy::UseProtocolCachePolicy, DefaultTimeoutInterval);
}

std::shared_ptr<URLRequest> URLRequest::requestWithURL(std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
{
    return std::make_shared<URLRequest>(Token {}, std::move(url), cachePolicy, timeoutInterval);
}

std::string URLRequest::description() const
{
    return "<" + std::string(className()) + "> { URL: " + (m_url ? m_url->absoluteString() : "(null)") + " }";
}

ns::Id URLRequest::copy() const
{
    // The same object is returned rather than a new one.
    return self();
}

ns::Id MutableURLRequest::copy() const
{
    // The result is immutable, so later changes to this request do not reach the copy.
    return immutableCopy();
}

std::shared_ptr<URLRequest> URLRequest::immutableCopy() const
{
    auto request = std::make_shared<URLRequest>(Token {}, m_url, m_cache_policy, m_timeout);
    request->m_method = m_method;
    request->m_body = m_body;
    request->m_headers = m_headers;
    request->m_follows_redirects = m_follows_redirects;
    return request;
}

ns::Id URLRequest::mutableCopy() const
{
    auto request = std::make_shared<MutableURLRequest>(Token {}, m_url, m_cache_policy, m_timeout);
    // setHTTPMethod checks the method again, and setHTTPBody copies the body once more for the new
    // request.
    request->setHTTPMethod(m_method);
    request->setHTTPBody(m_body);
    request->setAllHTTPHeaderFields(m_headers);
    request->setFollowsRedirects(m_follows_redirects);
    return request;
}

std::shared_ptr<MutableURLRequest> MutableURLRequest::requestWithURL(std::shared_ptr<ns::URL> url)
{
    return requestWithURL(std::move(url), URLRequestCachePolicy::UseProtocolCachePolicy, DefaultTimeoutInterval);
}

std::shared_ptr<MutableURLRequest> MutableURLRequest::requestWithURL(std::shared_ptr<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
{
    return std::make_shared<MutableURLRequest>(Token {}, std::move(url), cachePolicy, timeoutInterval);
}

void MutableURLRequest::setHTTPMethod(std::string_view method)
{
    // The method must be an HTTP token, the same rule as header names: "GET" passes, while "GET /"
    // or an empty string raises.
    if (!HTTPHeaderFields::isValidName(method))
        ns::Exception::raise(ns::NSInvalidArgumentException, "MutableURLRequest::setHTTPMethod: not an HTTP method: \"" + std::string(method) + "\"");
    m_method = method;
}

// A nil body clears the body rather than raising.
void MutableURLRequest::setHTTPBody(const std::shared_ptr<ns::Data>& body)
{
    // The body stays as it was set even if the caller's mutable data changes afterwards.
    m_body = body ? ns::as<ns::Data>(body->copy()) : nullptr;
}

} // namespace net
