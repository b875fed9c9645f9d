// HttpNetworkQueue: an operation queue of HTTP requests that acts as one unit for its owner — it
// starts when told (go), passes its requests' events to one delegate under the methods the owner
// picks, says when the last request is done, sums the progress of all its requests into two
// indicators, and by default cancels the rest when one fails.
//
// Rules: a new queue runs at most 4 requests at once and is suspended. Its calls come on the
// main thread (the requests report there). Adding anything but a request raises
// "AttemptToAddInvalidRequest". Progress totals of 0 read as 0, never as a division by zero.
#pragma once

#include "http/http_request.h"

#include <atomic>
#include <memory>

namespace http {

class HttpNetworkQueue;

enum class HttpQueueSelector { None, QueueFinished };

class HttpNetworkQueueDelegate : public HttpRequestDelegate {
public:
    virtual void queueFinished(HttpNetworkQueue&) { }
};

class HttpNetworkQueue : public ns::OperationQueue, public HttpRequestQueue {
public:
    static std::shared_ptr<HttpNetworkQueue> queue();
    // Use queue(): the constructor alone leaves the width and suspension to it.
    explicit HttpNetworkQueue(Token token);
    ~HttpNetworkQueue() override;

    void reset();
    void go();
    void addOperation(const std::shared_ptr<ns::Operation>& operation) override;
    void cancelAllOperations() override;
    std::shared_ptr<HttpNetworkQueue> copy() const;

    std::shared_ptr<HttpNetworkQueueDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<HttpNetworkQueueDelegate>& delegate) { m_delegate = delegate; }
    HttpSelector requestDidStartSelector = HttpSelector::None;
    HttpSelector requestDidReceiveResponseHeadersSelector = HttpSelector::None;
    HttpSelector requestWillRedirectSelector = HttpSelector::None;
    HttpSelector requestDidFinishSelector = HttpSelector::None;
    HttpSelector requestDidFailSelector = HttpSelector::None;
    HttpQueueSelector queueDidFinishSelector = HttpQueueSelector::None;
    std::shared_ptr<HttpProgressDelegate> uploadProgressDelegate() const { return m_upload_progress.lock(); }
    void setUploadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate);
    std::shared_ptr<HttpProgressDelegate> downloadProgressDelegate() const { return m_download_progress.lock(); }
    void setDownloadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate);

    uint64_t bytesUploadedSoFar() const { return m_bytes_uploaded.load(); }
    uint64_t totalBytesToUpload() const { return m_total_upload.load(); }
    uint64_t bytesDownloadedSoFar() const { return m_bytes_downloaded.load(); }
    uint64_t totalBytesToDownload() const { return m_total_download.load(); }
    long requestsCount() const { return m_requests_count.load(); }
    bool shouldCancelAllRequestsOnFailure = true;
    bool showAccurateProgress = false;
    std::shared_ptr<ns::Object> userInfo;

    // What requests call (HttpRequestQueue).
    bool respondsToSelector(HttpSelector selector) const override;
    bool respondsToProgressSelector(HttpProgressSelector selector) const override;
    void requestStarted(HttpRequest& request) override;
    void requestDidReceiveResponseHeaders(HttpRequest& request, const HeaderFields& headers) override;
    void requestWillRedirectToURL(HttpRequest& request, const std::shared_ptr<ns::URL>& url) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void authenticationNeededForRequest(HttpRequest& request) override;
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override;
    void requestDidReceiveBytes(HttpRequest& request, int64_t bytes) override;
    void requestDidSendBytes(HttpRequest& request, int64_t bytes) override;
    void requestIncrementDownloadSizeBy(HttpRequest& request, int64_t amount) override;
    void requestIncrementUploadSizeBy(HttpRequest& request, int64_t amount) override;

private:
    void addHEADOperation(const std::shared_ptr<HttpRequest>& request);
    void resetProgressDelegate(bool upload);
    void updateIndicator(bool upload);
    void callDelegate(HttpSelector selector, HttpRequest& request, const std::function<void(HttpNetworkQueueDelegate&)>& call);

    std::weak_ptr<HttpNetworkQueueDelegate> m_delegate;
    std::weak_ptr<HttpProgressDelegate> m_upload_progress;
    std::weak_ptr<HttpProgressDelegate> m_download_progress;
    std::atomic<uint64_t> m_bytes_uploaded { 0 }, m_total_upload { 0 }, m_bytes_downloaded { 0 }, m_total_download { 0 };
    std::atomic<long> m_requests_count { 0 };
};

} // namespace http
