// Reports to the delegate, the queue and the blocks, on the main thread.
#include "http/http_request_internal.h"

namespace http {

// The delegate is read under m_cancelled_lock, but it is called after that lock is released. The
// None selector, or a delegate that does not answer the selector, means no call.
void HttpRequest::callDelegate(HttpSelector selector, const std::function<void(HttpRequestDelegate&)>& call)
{
    std::shared_ptr<HttpRequestDelegate> held;
    {
        std::lock_guard lock(m_cancelled_lock);
        held = m_delegate.lock();
    }
    if (held && selector != HttpSelector::None && held->respondsToSelector(selector))
        call(*held);
}

// Calls the delegate method a selector slot names.
void invokeSelector(HttpRequestDelegate& target, HttpSelector selector, HttpRequest& request)
{
    // Any selector not listed here does nothing.
    switch (selector) {
    case HttpSelector::RequestStarted:
        target.requestStarted(request);
        break;
    case HttpSelector::RequestFinished:
        target.requestFinished(request);
        break;
    case HttpSelector::RequestFailed:
        target.requestFailed(request);
        break;
    case HttpSelector::RequestRedirected:
        target.requestRedirected(request);
        break;
    case HttpSelector::AuthenticationNeeded:
        target.authenticationNeededForRequest(request);
        break;
    case HttpSelector::ProxyAuthenticationNeeded:
        target.proxyAuthenticationNeededForRequest(request);
        break;
    default:
        break;
    }
}

void HttpRequest::requestStarted()
{
    // Skipped once an error is set, and for a request that serves a main request.
    if (error() || !m_main_request.expired())
        return;
    // Order: the delegate first, then the block, then the queue. The queue is told without a
    // respondsToSelector check.
    callDelegate(didStartSelector, [&](HttpRequestDelegate& target) { invokeSelector(target, didStartSelector, *this); });
    if (auto block = currentBlock(&Blocks::started))
        block();
    if (auto held = queue())
        held->requestStarted(*this);
}

void HttpRequest::requestReceivedResponseHeaders(HeaderFields headers)
{
    if (error() || !m_main_request.expired())
        return;
    // Every receiver gets the same header copy passed in from the main-thread post.
    callDelegate(didReceiveResponseHeadersSelector, [&](HttpRequestDelegate& target) { target.requestDidReceiveResponseHeaders(*this, headers); });
    if (auto block = currentBlock(&Blocks::headersReceived))
        block(headers);
    if (auto held = queue())
        held->requestDidReceiveResponseHeaders(*this, headers);
}

void HttpRequest::requestWillRedirectToURL(std::shared_ptr<ns::URL> target)
{
    if (error())
        return;
    callDelegate(willRedirectSelector, [&](HttpRequestDelegate& receiver) { receiver.requestWillRedirectToURL(*this, target); });
    // Unlike the started and finished reports, the queue is asked first whether it answers the
    // selector.
    if (auto held = queue(); held && held->respondsToSelector(HttpSelector::RequestWillRedirectToURL))
        held->requestWillRedirectToURL(*this, target);
}

void HttpRequest::requestRedirected()
{
    if (error() || !m_main_request.expired())
        return;
    callDelegate(HttpSelector::RequestRedirected, [&](HttpRequestDelegate& target) { target.requestRedirected(*this); });
    if (auto block = currentBlock(&Blocks::redirected))
        block();
}

void HttpRequest::requestFinished()
{
    // The guards are checked on the calling thread. reportFinished itself checks nothing, so it
    // reports unconditionally once posted.
    if (error() || !m_main_request.expired())
        return;
    auto request = self();
    performOnMain([request] { request->reportFinished(); });
}

void HttpRequest::reportFinished()
{
    callDelegate(didFinishSelector, [&](HttpRequestDelegate& target) { invokeSelector(target, didFinishSelector, *this); });
    if (auto block = currentBlock(&Blocks::completion))
        block();
    if (auto held = queue())
        held->requestFinished(*this);
}

void HttpRequest::reportFailure()
{
    // Checks no error or main-request state; callers decide when failure is reported.
    callDelegate(didFailSelector, [&](HttpRequestDelegate& target) { invokeSelector(target, didFailSelector, *this); });
    if (auto block = currentBlock(&Blocks::failure))
        block();
    if (auto held = queue())
        held->requestFailed(*this);
}

void HttpRequest::passOnReceivedData(std::shared_ptr<ns::Data> data)
{
    callDelegate(didReceiveDataSelector, [&](HttpRequestDelegate& target) { target.requestDidReceiveData(*this, data); });
    if (auto block = currentBlock(&Blocks::dataReceived))
        block(data);
}

void HttpRequest::releaseBlocksOnMainThread()
{
    auto held = std::make_shared<Blocks>();
    {
        std::lock_guard lock(m_blocks_mutex);
        *held = std::move(m_blocks);
        // Reassigned explicitly because moved-from std::function members are left in an
        // unspecified state.
        m_blocks = Blocks {};
    }
    performOnMain([held]() mutable { held.reset(); });
}

} // namespace http
