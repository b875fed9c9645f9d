/*
 * Runs HttpRequest operations on an operation queue that adds up their upload and download
 * progress for two progress delegates and forwards each request's events to a delegate through
 * configurable selectors. queue() makes an instance that starts suspended and runs four requests
 * at once; requests are added, go() starts them, and reset() cancels everything and suspends the
 * queue again. addOperation rejects anything but an HttpRequest and registers the queue on the
 * request. With showAccurateProgress it also sums post body lengths and may put a HEAD request in
 * front of a GET. Requests report back through the started, finished, failed and byte-count
 * methods, and the shared request count and four progress counters decide when queueFinished fires
 * and what fraction an indicator shows.
 */
#include "http/http_network_queue.h"

#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"

namespace http {

HttpNetworkQueue::HttpNetworkQueue(Token token)
    : ns::OperationQueue(token, false)
{
}

HttpNetworkQueue::~HttpNetworkQueue()
{
    // Requests still queued stop reporting here.
    for (const auto& operation : operations()) {
        if (auto request = std::dynamic_pointer_cast<HttpRequest>(operation))
            request->setQueue(nullptr);
    }
}

// Use this rather than the constructor: the queue starts suspended, so added requests wait for
// go(), and it runs at most four at once.
std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::queue()
{
    auto made = std::make_shared<HttpNetworkQueue>(Token {});
    // Only once shared: changing them schedules.
    made->setSuspended(true);
    made->setMaxConcurrentOperationCount(4);
    return made;
}

// Returns the queue to a fresh state: cancels everything, which zeroes the progress counters,
// forgets the delegate and both progress delegates, clears the start, header, fail, finish and
// queue-finished selectors, and suspends the queue.
void HttpNetworkQueue::reset()
{
    cancelAllOperations();
    m_delegate.reset();
    m_upload_progress.reset();
    m_download_progress.reset();
    requestDidStartSelector = HttpSelector::None;
    requestDidReceiveResponseHeadersSelector = HttpSelector::None;
    requestDidFailSelector = HttpSelector::None;
    requestDidFinishSelector = HttpSelector::None;
    queueDidFinishSelector = HttpQueueSelector::None;
    setSuspended(true);
}

void HttpNetworkQueue::go()
{
    setSuspended(false);
}

void HttpNetworkQueue::cancelAllOperations()
{
    // Counters are zeroed before cancelling, so progress shown afterwards starts from nothing.
    m_bytes_uploaded = 0;
    m_total_upload = 0;
    m_bytes_downloaded = 0;
    m_total_download = 0;
    ns::OperationQueue::cancelAllOperations();
}

void HttpNetworkQueue::setUploadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate)
{
    m_upload_progress = delegate;
    resetProgressDelegate(true);
}

void HttpNetworkQueue::setDownloadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate)
{
    m_download_progress = delegate;
    resetProgressDelegate(false);
}

void HttpNetworkQueue::resetProgressDelegate(bool upload)
{
    // Sets the indicator to 0 on the main thread, directly when already there; the weak capture
    // makes a deferred call do nothing if the indicator has gone by then.
    auto indicator = upload ? m_upload_progress.lock() : m_download_progress.lock();
    if (!indicator || !indicator->respondsToProgressSelector(HttpProgressSelector::SetProgress))
        return;
    std::weak_ptr<HttpProgressDelegate> weak = indicator;
    auto set = [weak] {
        if (auto target = weak.lock())
            target->setProgress(0.0f);
    };
    if (ns::isMainThread())
        set();
    else
        ns::runOnMain(set);
}

void HttpNetworkQueue::addHEADOperation(const std::shared_ptr<HttpRequest>& request)
{
    // The HEAD request goes straight to the base queue with very high priority, so it is neither
    // counted in m_requests_count nor added to the totals here.
    request->setRequestMethod("HEAD");
    request->setQueuePriority(ns::Operation::QueuePriority::VeryHigh);
    request->showAccurateProgress = true;
    request->setQueue(std::dynamic_pointer_cast<HttpRequestQueue>(shared_from_this()));
    ns::OperationQueue::addOperation(request);
}

void HttpNetworkQueue::addOperation(const std::shared_ptr<ns::Operation>& operation)
{
    auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
    // Raises for any operation that is not an HttpRequest, before anything is counted.
    if (!request)
        ns::Exception::raise("AttemptToAddInvalidRequest", "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    ++m_requests_count;
    if (showAccurateProgress) {
        request->buildPostBody();
        // Only a GET added while the queue is still suspended gets a HEAD request; the dependency
        // keeps the GET waiting until the HEAD is done.
        if (request->requestMethod() == "GET" && isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
            if (request->shouldResetDownloadProgress) {
                resetProgressDelegate(false);
                request->shouldResetDownloadProgress = false;
            }
        }
        request->buildPostBody();
        // With accurate progress the upload total is in bytes, taken from each request's post body
        // length.
        m_total_upload += request->postLength();
    } else {
        // Without accurate progress each request adds 1 to both totals, so the totals count
        // requests rather than bytes.
        ++m_total_download;
        ++m_total_upload;
    }
    if (request->shouldResetUploadProgress) {
        resetProgressDelegate(true);
        request->shouldResetUploadProgress = false;
    }
    // The queue's setting overrides the request's own.
    request->showAccurateProgress = showAccurateProgress;
    request->setQueue(std::dynamic_pointer_cast<HttpRequestQueue>(shared_from_this()));
    ns::OperationQueue::addOperation(request);
}

bool HttpNetworkQueue::respondsToSelector(HttpSelector selector) const
{
    // Authentication selectors count only when the delegate answers them, and redirect only when a
    // redirect selector is set and the delegate answers it; every other selector is reported as
    // answered because the queue handles it itself.
    auto held = m_delegate.lock();
    switch (selector) {
    case HttpSelector::AuthenticationNeeded:
    case HttpSelector::ProxyAuthenticationNeeded:
        return held && held->respondsToSelector(selector);
    case HttpSelector::RequestWillRedirectToURL:
        return requestWillRedirectSelector != HttpSelector::None && held && held->respondsToSelector(requestWillRedirectSelector);
    default:
        return true;
    }
}

bool HttpNetworkQueue::respondsToProgressSelector(HttpProgressSelector selector) const
{
    // Claims every progress selector except SetProgress.
    return selector != HttpProgressSelector::SetProgress;
}

void HttpNetworkQueue::callDelegate(HttpSelector selector, HttpRequest& request, const std::function<void(HttpNetworkQueueDelegate&)>& call)
{
    auto held = m_delegate.lock();
    // Does nothing when the delegate has gone, the selector is None, or the delegate does not
    // answer it.
    if (!held || selector == HttpSelector::None || !held->respondsToSelector(selector))
        return;
    (void)request;
    call(*held);
}


void HttpNetworkQueue::requestStarted(HttpRequest& request)
{
    callDelegate(requestDidStartSelector, request, [&](HttpNetworkQueueDelegate& target) { invokeSelector(target, requestDidStartSelector, request); });
}

void HttpNetworkQueue::requestDidReceiveResponseHeaders(HttpRequest& request, const HeaderFields& headers)
{
    callDelegate(requestDidReceiveResponseHeadersSelector, request, [&](HttpNetworkQueueDelegate& target) { target.requestDidReceiveResponseHeaders(request, headers); });
}

void HttpNetworkQueue::requestWillRedirectToURL(HttpRequest& request, const std::shared_ptr<ns::URL>& url)
{
    callDelegate(requestWillRedirectSelector, request, [&](HttpNetworkQueueDelegate& target) { target.requestWillRedirectToURL(request, url); });
}

void HttpNetworkQueue::requestFinished(HttpRequest& request)
{
    // The count drops before the delegate call: when the second of two requests finishes, left is
    // 0, and queueFinished follows that request's own finish callback.
    long left = --m_requests_count;
    callDelegate(requestDidFinishSelector, request, [&](HttpNetworkQueueDelegate& target) { invokeSelector(target, requestDidFinishSelector, request); });
    if (left == 0 && queueDidFinishSelector == HttpQueueSelector::QueueFinished) {
        if (auto held = m_delegate.lock())
            held->queueFinished(*this);
    }
}

void HttpNetworkQueue::requestFailed(HttpRequest& request)
{
    long left = --m_requests_count;
    callDelegate(requestDidFailSelector, request, [&](HttpNetworkQueueDelegate& target) { invokeSelector(target, requestDidFailSelector, request); });
    if (left == 0 && queueDidFinishSelector == HttpQueueSelector::QueueFinished) {
        if (auto held = m_delegate.lock())
            held->queueFinished(*this);
    }
    // Remaining requests are cancelled only while some are still counted; cancelling also zeroes
    // the progress counters.
    if (shouldCancelAllRequestsOnFailure && left > 0)
        cancelAllOperations();
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& request)
{
    if (auto held = m_delegate.lock(); held && held->respondsToSelector(HttpSelector::AuthenticationNeeded))
        held->authenticationNeededForRequest(request);
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& request)
{
    if (auto held = m_delegate.lock(); held && held->respondsToSelector(HttpSelector::ProxyAuthenticationNeeded))
        held->proxyAuthenticationNeededForRequest(request);
}

void HttpNetworkQueue::updateIndicator(bool upload)
{
    auto indicator = upload ? m_upload_progress.lock() : m_download_progress.lock();
    if (!indicator || !indicator->respondsToProgressSelector(HttpProgressSelector::SetProgress))
        return;
    uint64_t done = upload ? m_bytes_uploaded.load() : m_bytes_downloaded.load();
    uint64_t total = upload ? m_total_upload.load() : m_total_download.load();
    // Nothing to wait for reads as nothing done yet, never as a division by zero.
    float fraction = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    // For 512 of 2048 bytes the indicator gets 0.25.
    indicator->setProgress(fraction);
}

void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest&, int64_t bytes)
{
    // Each report adds to the running total and at once recomputes the download fraction.
    m_bytes_downloaded += static_cast<uint64_t>(bytes);
    updateIndicator(false);
}

void HttpNetworkQueue::requestDidSendBytes(HttpRequest&, int64_t bytes)
{
    m_bytes_uploaded += static_cast<uint64_t>(bytes);
    updateIndicator(true);
}

void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest&, int64_t amount)
{
    // A negative amount wraps through the unsigned cast, so adding it lowers the total by that
    // much.
    m_total_download += static_cast<uint64_t>(amount);
}

void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest&, int64_t amount)
{
    m_total_upload += static_cast<uint64_t>(amount);
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::copy() const
{
    // The copy is a new suspended queue with the same delegate, selectors, progress delegates,
    // flags and userInfo, but none of the operations or counters.
    auto other = HttpNetworkQueue::queue();
    other->m_delegate = m_delegate;
    other->requestDidStartSelector = requestDidStartSelector;
    other->requestDidReceiveResponseHeadersSelector = requestDidReceiveResponseHeadersSelector;
    other->requestWillRedirectSelector = requestWillRedirectSelector;
    other->requestDidFinishSelector = requestDidFinishSelector;
    other->requestDidFailSelector = requestDidFailSelector;
    other->queueDidFinishSelector = queueDidFinishSelector;
    other->m_upload_progress = m_upload_progress;
    other->m_download_progress = m_download_progress;
    other->shouldCancelAllRequestsOnFailure = shouldCancelAllRequestsOnFailure;
    other->showAccurateProgress = showAccurateProgress;
    other->userInfo = userInfo;
    return other;
}

} // namespace http
