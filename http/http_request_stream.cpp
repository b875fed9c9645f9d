// Preparing the request and starting its stream.
#include "http/http_request_internal.h"

#include "http/http_input_stream.h"
#include "http/http_download_cache.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/string.h"
#include "platform/net/url_header_fields.h"
#include "platform/proxy/proxy_settings.h"
#include "platform/ui/application.h"

namespace http {

void HttpRequest::main()
{
    // The lock stays held through the whole run. startRequest and the accessors take it again
    // meanwhile, so it must be recursive.
    std::unique_lock lock(m_cancelled_lock);
    try {
        if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground)
            beginBackgroundTask();
        // An error already set finishes the request without sending anything.
        if (m_error) {
            m_complete = true;
            markAsFinished();
            return;
        }
        m_complete = false;
        m_did_use_cached_response = false;
        if (!m_url) {
            failWithError(sharedErrorFor(HttpErrorBadRequest));
            return;
        }
        // A request with a main request does not build its own body. Instead, the main request
        // builds its headers before this request builds its own.
        if (m_main_request.expired())
            buildPostBody();
        if (m_error)
            return;
        // Only GET requests may use the download cache. Dropping the weak reference affects this
        // request alone.
        if (m_method != "GET")
            m_download_cache.reset();
        m_request = net::HTTPMessage::createRequest(m_method, m_url, m_use_http_1_0 ? net::HTTPVersion1_0 : net::HTTPVersion1_1);
        if (!m_request) {
            failWithError(sharedErrorFor(HttpErrorBadRequest));
            return;
        }
        if (auto main = m_main_request.lock())
            main->buildRequestHeaders();
        buildRequestHeaders();
        if (auto cache = m_download_cache.lock()) {
            // The cache's default policy is written back, so later attempts keep the resolved
            // value.
            if (cachePolicy == HttpCachePolicyDefault)
                cachePolicy = cache->defaultCachePolicy();
            // A cache hit finishes from stored data and never opens a connection.
            if (cache->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            // For revalidating policies, the cached ETag and Last-Modified become conditional
            // headers, so the server can confirm the copy instead of resending it.
            if (cachePolicy & (HttpCachePolicyRevalidateIfStale | HttpCachePolicyRevalidateAlways)) {
                if (auto cached = cache->cachedResponseHeadersForURL(*m_url)) {
                    // Stored names keep the server's case ("ETag"); they are matched without it.
                    auto fields = HttpDownloadCache::headerFieldsFromCachedHeaders(*cached);
                    if (auto etag = headerValue(fields, "Etag"))
                        addRequestHeader("If-None-Match", *etag);
                    if (auto modified = headerValue(fields, "Last-Modified"))
                        addRequestHeader("If-Modified-Since", *modified);
                }
            }
        }
        // Authorization is added after the cache headers and before every header is copied into
        // the message.
        applyAuthorizationHeader();
        for (const auto& [name, value] : m_request_headers) {
            // A line break would end the field early and start one of the text's choosing.
            if (!m_request->setHeaderField(name, value)) {
                failWithError(httpError(HttpErrorBuildingRequest, net::HTTPHeaderFields::isValidName(name)
                        ? "The value of the request header '" + name + "' holds a line break or a NUL character"
                        : "A request header name is not a valid HTTP token, or holds a line break"));
                return;
            }
        }
        // The stream starts only when configureProxies returns true.
        if (configureProxies())
            startRequest();
    } catch (const ns::Exception& exception) {
        // Any exception becomes a request failure carrying its name, its reason and an underlying
        // error.
        auto underlying = httpError(HttpErrorUnhandledException, exception.name());
        auto info = ns::MutableDictionary::create();
        info->setObject(ns::str(exception.name()), ns::NSLocalizedDescriptionKey);
        info->setObject(ns::str(exception.reason()), ns::NSLocalizedFailureReasonErrorKey);
        info->setObject(underlying, ns::NSUnderlyingErrorKey);
        failWithError(ns::Error::create(HttpRequestErrorDomain, HttpErrorUnhandledException, info));
    }
}

void HttpRequest::startRequest()
{
    std::unique_lock lock(m_cancelled_lock);
    if (m_cancelled)
        return;
    {
        auto request = self();
        // The lock is released while requestStarted is sent to the main thread. Cancellation or
        // completion may happen in the meantime, so both are checked again after relocking.
        lock.unlock();
        performOnMain([request] { request->requestStarted(); });
        lock.lock();
        if (m_cancelled || m_complete)
            return;
    }
    m_download_complete = false;
    m_complete = false;
    m_total_bytes_read = 0;
    m_last_bytes_read = 0;
    // Only the first attempt records the original URL, so redirects keep it.
    if (m_redirect_count == 0)
        m_original_url = m_url;
    // A body sent again is counted again from nothing, against the size its start reports anew.
    if (m_upload_sent_reported != 0 || m_upload_size_reported != 0)
        removeUploadProgressSoFar();
    if (m_download_received_reported != 0 || m_download_size_reported != 0)
        removeDownloadProgressSoFar();
    m_last_bytes_sent = 0;
    m_total_bytes_sent = 0;
    m_upload_buffer_size = 0;
    m_updated_progress = false;
    m_content_length = 0;
    m_response_headers.clear();
    m_have_examined_headers = false;
    m_append_download.reset();
    m_inflated_response_data = nullptr;
    // An attempt's body is inflated from its own first byte, never by an earlier one's state.
    m_data_decompressor = nullptr;
    // A fresh in-memory buffer is made only when there is no destination file.
    if (downloadDestinationPath.empty())
        m_raw_response_data = ns::MutableData::create();
    m_read_stream_is_scheduled = false;

    // Uploads read through the throttled stream, which holds every read to the allowance.
    std::shared_ptr<net::InputStream> body;
    // The body source is chosen in order: the compressed file, the plain file, the compressed
    // data, then a copy of the body, so later edits to m_post_body do not change what is sent.
    if (m_stream_from_disk && fileExists(m_post_body_file_path)) {
        if (!m_compressed_post_body_file_path.empty() && fileExists(m_compressed_post_body_file_path))
            body = HttpInputStream::inputStreamWithFileAtPath(m_compressed_post_body_file_path, self());
        else
            body = HttpInputStream::inputStreamWithFileAtPath(m_post_body_file_path, self());
    } else if (m_post_body && m_post_body->length()) {
        if (shouldCompressRequestBody && m_compressed_post_body)
            body = HttpInputStream::inputStreamWithData(m_compressed_post_body, self());
        else
            body = HttpInputStream::inputStreamWithData(std::static_pointer_cast<ns::Data>(m_post_body->copy()), self());
    }
    m_post_body_read_stream = body;
    auto stream = net::HTTPReadStream::create(m_request, body);
    if (!stream) {
        failWithError(httpError(HttpErrorBuildingRequest, "Unable to create read stream"));
        return;
    }
    m_read_stream = stream;
    // The scheme is compared in lowercase. Certificate checks are relaxed and a client certificate
    // is attached only for https.
    if (m_url->scheme() && asciiLowercased(*m_url->scheme()) == "https") {
        if (!validatesSecureCertificate)
            stream->setValidatesCertificateChain(false);
        if (!m_client_certificate_file.empty())
            stream->setClientCertificate(m_client_certificate_file, m_client_key_file);
    }
    // A proxy is used only with a host and a nonzero port. An empty type becomes HTTP and is
    // stored back. Every type other than SOCKS is sent as HTTP.
    if (!proxyHost.empty() && proxyPort != 0) {
        if (proxyType.empty())
            proxyType = std::string(net::ProxyTypeHTTP);
        stream->setProxy(proxyType == net::ProxyTypeSOCKS ? net::HTTPReadStream::ProxyKind::SOCKS5 : net::HTTPReadStream::ProxyKind::HTTP, proxyHost, proxyPort);
    }

    // Expired connections are dropped first so they cannot be chosen below.
    expirePersistentConnections();
    std::shared_ptr<net::HTTPReadStream> oldStream;
    {
        std::lock_guard pool(connectionPoolLock());
        chooseConnectionLocked();
        if (m_connection_info) {
            // The connection's previous stream is closed only after the new one opens. It is not
            // closed if it is the same stream.
            oldStream = m_connection_info->stream;
            if (oldStream == stream)
                oldStream = nullptr;
            m_connection_info->stream = stream;
            stream->setConnectionID(m_connection_info->id);
            stream->setAttemptPersistentConnection(true);
        } else {
            stream->setAttemptPersistentConnection(false);
        }
    }
    // A stream started while throttled requests sleep waits for the wake-up time too (on the
    // throttle's own clock); with no limit in force nothing holds it.
    if (!m_read_stream_is_scheduled) {
        auto wake = throttleWakeTime();
        if (!wake || *wake <= ns::currentTime() || !isBandwidthThrottled())
            scheduleReadStream();
    }
    // The callbacks hold the request weakly, so the stream and the timer do not keep it alive.
    // Events arriving after it is gone are dropped.
    std::weak_ptr<HttpRequest> weak = std::static_pointer_cast<HttpRequest>(shared_from_this());
    stream->setClient([weak](net::HTTPReadStream::Event event) {
        if (auto request = weak.lock())
            request->handleNetworkEvent(event);
    });
    bool opened = stream->open();
    // The old stream is closed whether or not opening the new one worked.
    if (oldStream)
        oldStream->close();
    if (!opened) {
        // A connection that failed to open is never reused.
        m_connection_can_be_reused = false;
        destroyReadStream();
        failWithError(httpError(HttpErrorBuildingRequest, "Unable to start HTTP connection"));
        return;
    }
    // Only a request without a main request reports progress. Upload size grows by the body
    // length, or by 1 when progress is not accurate. Download progress resets only when no partial
    // download is being resumed.
    if (m_main_request.expired()) {
        if (shouldResetUploadProgress) {
            incrementUploadSizeBy(showAccurateProgress ? static_cast<int64_t>(m_post_length) : 1);
            updateProgressIndicator(true, 0, 1);
        }
        if (shouldResetDownloadProgress && m_partial_download_size == 0)
            updateProgressIndicator(false, 0, 1);
    }
    m_last_activity_time = monotonicNow();
    if (m_status_timer)
        m_status_timer->invalidate();
    // Repeats every 0.25 seconds and replaces any earlier timer.
    m_status_timer = ns::Timer::timerWithTimeInterval(0.25, true, [weak](ns::Timer&) {
        if (auto request = weak.lock())
            request->updateStatus();
    });
    m_run_loop->addTimer(m_status_timer, m_run_loop_mode);
}

void HttpRequest::showNetworkActivityIndicator()
{
    ns::runOnMain([] { ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true); });
}

void HttpRequest::hideNetworkActivityIndicator()
{
    ns::runOnMain([] { ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false); });
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay()
{
    static const int token = 0;
    // After half a second the indicator is hidden only if no stream is scheduled by then, so one
    // scheduled in the meantime keeps it visible.
    ns::performAfterDelay(&token, [] { hideNetworkActivityIndicatorIfNeeeded(); }, 0.5);
}

void HttpRequest::hideNetworkActivityIndicatorIfNeeeded()
{
    std::lock_guard pool(connectionPoolLock());
    // The count is read under the pool lock that guards its updates.
    if (g_scheduled_stream_count == 0)
        hideNetworkActivityIndicator();
}

void HttpRequest::scheduleReadStream()
{
    // The scheduled flag makes this a no-op when repeated, so g_scheduled_stream_count counts each
    // stream at most once.
    if (!m_read_stream || m_read_stream_is_scheduled)
        return;
    {
        std::lock_guard pool(connectionPoolLock());
        ++g_scheduled_stream_count;
        // The application's indicator is the main thread's: the showing goes there.
        if (g_updates_activity_indicator)
            showNetworkActivityIndicator();
    }
    m_last_activity_time = monotonicNow();
    m_read_stream->scheduleInRunLoop(m_run_loop, m_run_loop_mode);
    m_read_stream_is_scheduled = true;
}

void HttpRequest::unscheduleReadStream()
{
    if (!m_read_stream || !m_read_stream_is_scheduled)
        return;
    {
        std::lock_guard pool(connectionPoolLock());
        // The count returning to zero triggers a delayed hide on the main thread.
        if (--g_scheduled_stream_count == 0 && g_updates_activity_indicator)
            performOnMain([] { hideNetworkActivityIndicatorAfterDelay(); });
    }
    m_read_stream->unscheduleFromRunLoop();
    m_read_stream_is_scheduled = false;
}

void HttpRequest::destroyReadStream()
{
    if (!m_read_stream)
        return;
    // Unscheduling first keeps the stream count correct. Clearing the client stops further events
    // from reaching this request.
    unscheduleReadStream();
    m_read_stream->setClient(nullptr);
    // A finished exchange leaves its connection to its record; an unfinished one closes it.
    m_read_stream->close();
    m_read_stream = nullptr;
}

} // namespace http
