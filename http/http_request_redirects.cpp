// Redirects.
#include "http/http_request_internal.h"

namespace http {

bool sameOrigin(const ns::URL& a, const ns::URL& b)
{
    auto scheme = [](const ns::URL& u) { return asciiLowercased(u.scheme().value_or("")); };
    auto port = [&](const ns::URL& u) { return u.port().value_or(scheme(u) == "https" ? 443 : 80); };
    return scheme(a) == scheme(b) && asciiLowercased(a.host().value_or("")) == asciiLowercased(b.host().value_or("")) && port(a) == port(b);
}

bool HttpRequest::willRedirect()
{
    if (!shouldRedirect)
        return false;
    auto location = headerValue(m_response_headers, "Location");
    if (!location)
        return false;
    int status = m_response_status_code;
    if (status != 301 && status != 302 && status != 303 && status != 307)
        return false;
    auto next = ns::URL::URLWithString(*location, m_url);
    if (!next)
        return false;
    auto request = self();
    performOnMain([request] { request->requestRedirected(); });
    if (status == 307 || (status != 303 && shouldUseRFC2616RedirectBehaviour)) {
        // The headers stay; the Cookie field is chosen again once the next address is known
        // (performRedirect). One the cookie list wrote goes now; one the caller wrote stays. A
        // HEAD request's first field came from the list of the request it serves.
        auto main = m_main_request.lock();
        if (!requestCookies.empty() || (main && !main->requestCookies.empty()))
            std::erase_if(m_request_headers, [](const auto& field) { return net::headerNamesEqual(field.first, "Cookie"); });
    } else {
        // A HEAD stays a HEAD: it asks for the headers only, wherever they are.
        if (m_method != "HEAD")
            m_method = "GET";
        m_post_body = nullptr;
        m_post_length = 0;
        m_stream_from_disk = false;
        m_post_body_file_path.clear();
        auto agent = headerValue(m_request_headers, "User-Agent");
        auto accept = headerValue(m_request_headers, "Accept");
        m_request_headers.clear();
        if (agent)
            m_request_headers.emplace_back("User-Agent", *agent);
        if (accept)
            m_request_headers.emplace_back("Accept", *accept);
        m_have_built_request_headers = false;
    }
    m_redirect_url = next;
    m_needs_redirect = true;
    requestCookies.clear();
    return true;
}

void HttpRequest::performRedirect()
{
    std::unique_lock lock(m_cancelled_lock);
    auto next = m_redirect_url;
    // Decided here, where the address is final: a receiver may confirm another than Location.
    if (next && m_url && !sameOrigin(*m_url, *next))
        forgetCredentialsOfOrigin();
    setURL(next);
    // A redirect that keeps its headers sends the cookies of the address it goes to.
    if (m_have_built_request_headers)
        applyCookieHeader();
    m_complete = true;
    m_needs_redirect = false;
    ++m_redirect_count;
    m_have_examined_headers = false;
    if (m_redirect_count < 6) {
        lock.unlock();
        main();
        return;
    }
    failWithError(sharedErrorFor(HttpErrorTooManyRedirects));
    m_complete = true;
}

void HttpRequest::forgetCredentialsOfOrigin()
{
    // Nothing of one origin answers another's challenge or goes there unasked: its stored
    // credentials and the user's are looked up anew for the next address. Proxy ones stay.
    std::erase_if(m_request_headers, [](const auto& field) { return net::headerNamesEqual(field.first, "Authorization") || net::headerNamesEqual(field.first, "Cookie"); });
    username.clear();
    password.clear();
    domain.clear();
    authenticationScheme.clear();
    authenticationRealm.clear();
    m_request_credentials = nullptr;
    // The transport's record of what was applied goes too, whatever changes the address next.
    m_request_authentication = nullptr;
    m_credentials_supplied = false;
    m_authentication_retry_count = 0;
}

void HttpRequest::redirectToURL(std::shared_ptr<ns::URL> target)
{
    {
        std::lock_guard lock(m_cancelled_lock);
        m_redirect_url = std::move(target);
    }
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    loop->perform([request] { request->performRedirect(); }, mode);
}

bool HttpRequest::willAskDelegateToConfirmRedirect()
{
    std::lock_guard lock(m_cancelled_lock);
    auto held = m_delegate.lock();
    bool ask = (held && held->respondsToSelector(willRedirectSelector)) || (m_queue && m_queue->respondsToSelector(HttpSelector::RequestWillRedirectToURL));
    if (!ask)
        return false;
    auto target = m_redirect_url;
    m_redirect_url = nullptr;
    auto request = self();
    performOnMain([request, target] { request->requestWillRedirectToURL(target); });
    return true;
}

} // namespace http
