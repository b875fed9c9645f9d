/*
 * Wraps one URL connection per download. downloaderWithURL fills the fields and runs start on the
 * main thread, waiting for it. start opens the connection and a fresh buffer, and the connection's
 * callbacks append chunks up to MaximumDataLength. Finishing or failing clears the connection and
 * hands the result to the delegate, which is held weakly. start posts the start notification, and
 * finish, failure and cancel each post the stop notification; the shared activity indicator counts
 * these and is registered once per process.
 */
#include "toolkit/web-cache/web_data_downloader.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"
#include "toolkit/web-cache/network_activity_indicator.h"

#include <algorithm>
#include <mutex>

namespace toolkit {

namespace {

// The indicator counts, so it must hear each start and stop once: it registers once, not per
// downloader.
void observeWithActivityIndicator()
{
    // std::call_once registers on the first downloader only, even when two threads make their
    // first downloader at the same time.
    static std::once_flag once;
    std::call_once(once, [] {
        auto indicator = WdNetworkActivityIndicator::sharedActivityIndicator();
        auto& center = ns::NotificationCenter::defaultCenter();
        // The lambdas hold the indicator by shared pointer, which keeps it alive inside them.
        center->addObserver(indicator.get(), WdWebDataDownloadStartNotification, nullptr,
            [indicator](const std::shared_ptr<ns::Notification>&) { indicator->startActivity(); });
        center->addObserver(indicator.get(), WdWebDataDownloadStopNotification, nullptr,
            [indicator](const std::shared_ptr<ns::Notification>&) { indicator->stopActivity(); });
    });
}

void post(std::string_view name)
{
    ns::NotificationCenter::defaultCenter()->postNotification(name);
}

} // namespace

std::shared_ptr<WdWebDataDownloader> WdWebDataDownloader::downloaderWithURL(std::shared_ptr<ns::URL> url,
    const std::shared_ptr<WdWebDataDownloaderDelegate>& delegate, std::any userInfo, bool lowPriority)
{
    observeWithActivityIndicator();
    // Made through make_shared so that shared_from_this, which start and the callbacks use, has an
    // owner.
    auto downloader = std::make_shared<WdWebDataDownloader>(Token {});
    downloader->m_url = std::move(url);
    downloader->m_delegate = delegate;
    downloader->m_user_info = std::move(userInfo);
    downloader->m_low_priority = lowPriority;
    // The true argument waits for start, so the downloader that is returned already has its
    // connection or has already reported failure.
    ns::runOnMain([downloader] { downloader->start(); }, true);
    return downloader;
}

void WdWebDataDownloader::setMaxConcurrentDownloads(unsigned long)
{
}

void WdWebDataDownloader::start()
{
    auto request = net::URLRequest::requestWithURL(m_url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, TimeoutInterval);
    m_connection = net::URLConnection::connectionWithRequest(request, shared_from_this(), false);
    // When no connection is made, the delegate hears a nil error and no start notification is
    // posted, so the indicator's count is untouched.
    if (!m_connection) {
        if (auto delegate = m_delegate.lock())
            delegate->dataDownloaderDidFailWithError(*this, nullptr);
        return;
    }
    m_connection->scheduleInRunLoop(ns::RunLoop::current(), m_low_priority ? ns::DefaultRunLoopMode : ns::RunLoopCommonModes);
    m_connection->start();
    // didReceiveData drops chunks while there is no buffer, and didFailWithError clears the buffer
    // again.
    m_the_data = ns::MutableData::create();
    post(WdWebDataDownloadStartNotification);
}

void WdWebDataDownloader::cancel()
{
    // An idle or ended downloader posts no stop, which keeps the indicator's starts and stops
    // balanced.
    if (!m_connection)
        return;
    m_connection->cancel();
    m_connection = nullptr;
    post(WdWebDataDownloadStopNotification);
}

void WdWebDataDownloader::didReceiveData(const std::shared_ptr<net::URLConnection>& connection, const std::shared_ptr<ns::Data>& data)
{
    if (!m_the_data || !data)
        return;
    // Tests current plus new against the cap without wrapping, because the clamped current length
    // is subtracted from the cap. Example: with 16,777,216 as the cap and 16,000,000 bytes held,
    // there is 777,216 room, so a 1,000,000-byte chunk fails the download.
    if (data->length() > MaximumDataLength - std::min(m_the_data->length(), MaximumDataLength)) {
        // A peer that sends without end fails its download instead of filling the memory.
        if (m_connection)
            m_connection->cancel();
        // Goes through the same path as a network failure: the stop notification, the delegate
        // call, then the buffer is cleared. The error carries the address text, or empty text when
        // there is no address.
        didFailWithError(connection, net::URLErrorWithCode(net::URLErrorDataLengthExceedsMaximum, m_url ? m_url->absoluteString() : std::string()));
        return;
    }
    m_the_data->appendData(*data);
}

void WdWebDataDownloader::didFinishLoading(const std::shared_ptr<net::URLConnection>&)
{
    // Whoever hears the end may drop the last reference to this downloader.
    auto self = shared_from_this();
    // Cleared before the delegate is told, so connection() is nil while the delegate handles the
    // result.
    m_connection = nullptr;
    post(WdWebDataDownloadStopNotification);
    // Both finish calls reach the delegate, the plain one first; the buffer stays held, so
    // theData() still answers afterwards.
    if (auto delegate = m_delegate.lock()) {
        delegate->dataDownloaderDidFinish(*this);
        delegate->dataDownloaderDidFinishWithData(*this, m_the_data);
    }
}

void WdWebDataDownloader::didFailWithError(const std::shared_ptr<net::URLConnection>&, const std::shared_ptr<ns::Error>& error)
{
    // Pinned for the same reason as in didFinishLoading.
    auto self = shared_from_this();
    post(WdWebDataDownloadStopNotification);
    if (auto delegate = m_delegate.lock())
        delegate->dataDownloaderDidFailWithError(*this, error);
    // Cleared only after the delegate call, so the delegate still sees the connection during that
    // call.
    m_connection = nullptr;
    m_the_data = nullptr;
}

} // namespace toolkit
