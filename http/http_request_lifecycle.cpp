// Starting, cancelling and ending a request.
#include "http/http_request_internal.h"

#include "http/http_download_cache.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/application.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace http {

namespace {

// Builds, once per code, the shared error for the codes listed here; any other code gets an empty
// description. The code indexes a fixed array of 12, so it must lie between 0 and 11.
// sharedErrorFor serializes access.
std::shared_ptr<ns::Error>& sharedError(long code)
{
    static auto* errors = new std::shared_ptr<ns::Error>[12];
    auto& error = errors[code];
    if (!error) {
        const char* text = "";
        switch (code) {
        case HttpErrorTimedOut:
            text = "The request timed out";
            break;
        case HttpErrorAuthentication:
            text = "Authentication needed";
            break;
        case HttpErrorCancelled:
            text = "The request was cancelled";
            break;
        case HttpErrorBadRequest:
            text = "Unable to create request (bad url?)";
            break;
        case HttpErrorTooManyRedirects:
            text = "The request failed because it redirected too many times";
            break;
        }
        // The error is built on first use, and the same object is returned afterwards.
        error = httpError(code, text);
    }
    return error;
}

// A path that does not exist counts as removed. A failed unlink becomes a file-management error
// carrying errno.
bool removeFileAtPath(const std::string& path, std::shared_ptr<ns::Error>* error)
{
    if (!fileExists(path))
        return true;
    if (::unlink(path.c_str()) != 0) {
        if (error) {
            auto underlying = ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
            *error = httpError(HttpErrorFileManagement, "Failed to delete file at path '" + path + "'", underlying);
        }
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<ns::Error> sharedErrorFor(long code)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return sharedError(code);
}

// Hands the request to the shared queue, which decides when to run it.
void HttpRequest::startAsynchronous()
{
    sharedQueue()->addOperation(self());
}

// Records the request's run loop under m_cancelled_lock so that cancel, called on another thread,
// finds it, then runs main on that loop.
void HttpRequest::start()
{
    markExecuting();
    m_in_progress = true;
    auto request = self();
    auto loop = threadForRequest();
    {
        std::lock_guard lock(m_cancelled_lock);
        m_run_loop = loop;
    }
    loop->perform([request] { request->main(); }, ns::DefaultRunLoopMode);
}

// Runs main on the calling thread, then spins that thread's run loop in the private mode until
// m_complete is set. Only sources scheduled in that mode run meanwhile, and markAsFinished stops
// the loop to end each spin.
void HttpRequest::startSynchronous()
{
    {
        std::lock_guard lock(m_cancelled_lock);
        m_synchronous = true;
        m_run_loop_mode = std::string(HttpRequestRunLoopMode);
        m_run_loop = ns::RunLoop::current();
    }
    m_in_progress = true;
    if (!isCancelled() && !m_complete) {
        main();
        while (!m_complete)
            m_run_loop->runMode(m_run_loop_mode, *ns::Date::distantFuture());
    }
    m_in_progress = false;
}

// Before start no loop is recorded, so the shared request thread is returned. A synchronous
// request gets its private mode; any other gets the default mode.
std::shared_ptr<ns::RunLoop> HttpRequest::requestLoop(std::string* mode) const
{
    std::lock_guard lock(m_cancelled_lock);
    if (mode)
        *mode = m_synchronous ? m_run_loop_mode : std::string(ns::DefaultRunLoopMode);
    return m_run_loop ? m_run_loop : threadForRequest();
}

// The cancellation is posted to the request's own loop and mode, so it happens on the thread that
// drives the transfer.
void HttpRequest::cancel()
{
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    loop->perform([request] { request->cancelOnRequestThread(); }, mode);
}

// failWithError and cancelLoad take m_cancelled_lock again while it is held here. The cancelled
// error is reported before m_cancelled is set, because failWithError reports nothing once it is
// set.
void HttpRequest::cancelOnRequestThread()
{
    std::lock_guard lock(m_cancelled_lock);
    auto keep = self();
    if (m_cancelled || m_complete)
        return;
    failWithError(sharedErrorFor(HttpErrorCancelled));
    m_complete = true;
    cancelLoad();
    m_cancelled = true;
    markCancelled();
}

// Receivers are cleared before the cancel is queued, so the cancellation reports to nobody.
void HttpRequest::clearDelegatesAndCancel()
{
    {
        std::lock_guard lock(m_cancelled_lock);
        m_delegate.reset();
        m_queue = nullptr;
        m_upload_progress_delegate.reset();
        m_download_progress_delegate.reset();
    }
    releaseBlocksOnMainThread();
    cancel();
}

// Cancels every queued request whose delegate shares ownership with `delegate`: when both
// owner_before tests are false, the two share one control block. An expired delegate matches
// nothing.
void HttpRequest::cancelPreviousDelegate(const std::shared_ptr<const void>& delegate)
{
    if (!delegate)
        return;
    auto sameOwner = [&](const std::weak_ptr<HttpRequestDelegate>& held) {
        return !held.owner_before(delegate) && !delegate.owner_before(held) && !held.expired();
    };
    for (const auto& operation : sharedQueue()->operations()) {
        auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
        if (!request)
            continue;
        {
            // The screen being left hears nothing from here on: its receivers go first, under
            // the request's lock, then the network thread stops the transfer and cancels.
            std::lock_guard lock(request->m_cancelled_lock);
            if (!sameOwner(request->m_delegate))
                continue;
            request->m_delegate.reset();
            if (auto upload = request->m_upload_progress_delegate.lock(); upload && !upload.owner_before(delegate) && !delegate.owner_before(upload))
                request->m_upload_progress_delegate.reset();
            if (auto download = request->m_download_progress_delegate.lock(); download && !download.owner_before(delegate) && !delegate.owner_before(download))
                request->m_download_progress_delegate.reset();
        }
        std::string mode;
        auto loop = request->requestLoop(&mode);
        // On the request's thread the transfer is stopped first, then the request is cancelled
        // unless it has already finished.
        loop->perform([request] {
            request->cancelLoad();
            if (!request->isFinished())
                request->cancelOnRequestThread();
        }, mode);
    }
}

// Stopping the loop ends the runMode call in startSynchronous. The background task is ended later,
// on the main queue.
void HttpRequest::markAsFinished()
{
    auto keep = self();
    m_in_progress = false;
    m_finished = true;
    markFinished();
    if (m_synchronous && m_run_loop)
        m_run_loop->stop();
    if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground)
        endBackgroundTaskLater();
}

ui::BackgroundTaskIdentifier HttpRequest::backgroundTask() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_background_task;
}

// The handler holds the request weakly, so the task does not keep it alive. Taking the identifier
// with exchange under the lock lets only one of this handler and endBackgroundTaskLater end the
// task.
void HttpRequest::beginBackgroundTask()
{
    std::weak_ptr<HttpRequest> weak = self();
    m_background_task = ui::Application::beginBackgroundTaskWithExpirationHandler([weak] {
        auto request = weak.lock();
        if (!request)
            return;
        ui::BackgroundTaskIdentifier task;
        {
            std::lock_guard lock(request->m_cancelled_lock);
            task = std::exchange(request->m_background_task, ui::BackgroundTaskInvalid);
        }
        if (task != ui::BackgroundTaskInvalid)
            ui::Application::endBackgroundTask(task);
        request->cancel();
    });
}

// The request is held strongly until the main queue runs the block.
void HttpRequest::endBackgroundTaskLater()
{
    auto request = self();
    ns::dispatch::async(ns::dispatch::mainQueue(), [request] {
        ui::BackgroundTaskIdentifier task;
        {
            std::lock_guard lock(request->m_cancelled_lock);
            task = std::exchange(request->m_background_task, ui::BackgroundTaskInvalid);
        }
        if (task != ui::BackgroundTaskInvalid)
            ui::Application::endBackgroundTask(task);
    });
}

// Ends the request with an error; a null error also completes it. For any error other than
// authentication or too many redirects, the connection is removed from the pool and closed, and
// its stream is destroyed. A connection still reusable gets an expiry of now plus
// persistentConnectionTimeoutSeconds, after which expirePersistentConnections may close it.
void HttpRequest::failWithError(std::shared_ptr<ns::Error> theError)
{
    std::lock_guard lock(m_cancelled_lock);
    m_complete = true;
    if (theError && theError->code() != HttpErrorAuthentication && theError->code() != HttpErrorTooManyRedirects) {
        {
            std::lock_guard pool(connectionPoolLock());
            if (m_connection_info) {
                m_connection_info->request.reset();
                auto& records = connectionPool();
                std::erase(records, m_connection_info);
                net::HTTPReadStream::closeConnection(m_connection_info->id);
            }
        }
        m_connection_can_be_reused = false;
        destroyReadStream();
    }
    if (m_connection_can_be_reused && m_connection_info) {
        std::lock_guard pool(connectionPoolLock());
        m_connection_info->expires = monotonicNow() + persistentConnectionTimeoutSeconds;
    }
    // Only the first error is reported, and none once a cancel has been recorded.
    if (m_cancelled || m_error)
        return;
    // A failed load may be rescued from the cache; a cancelled one never is, and an answer that
    // already came from the cache is not tried twice.
    if (theError && theError->code() != HttpErrorCancelled && !m_did_use_cached_response && (cachePolicy & HttpCachePolicyCacheOnFailure)) {
        // useDataFromCache then completes the request from the cache, so this error is neither
        // stored nor reported.
        if (auto cache = downloadCache(); cache && cache->canUseCachedDataForRequest(*this)) {
            useDataFromCache();
            return;
        }
    }
    m_error = theError;
    auto target = self();
    // A HEAD request's error also goes to its main request unless that one already has an error,
    // and the main request is the one reported.
    if (auto main = m_main_request.lock()) {
        std::lock_guard mainLock(main->m_cancelled_lock);
        if (!main->m_error)
            main->m_error = theError;
        target = main;
    }
    performOnMain([target] { target->reportFailure(); });
    // markAsFinished runs only for a request still in progress.
    if (m_in_progress)
        markAsFinished();
}

// Stops the transfer and drops what is unfinished. An incomplete response in memory is discarded.
// For a file download the streams are closed and the uncompressed temporary file is removed.
void HttpRequest::cancelLoad()
{
    std::lock_guard lock(m_cancelled_lock);
    stopPACWork();
    destroyReadStream();
    if (m_post_body_read_stream) {
        m_post_body_read_stream->close();
        m_post_body_read_stream = nullptr;
    }
    if (m_raw_response_data) {
        if (!m_complete) {
            m_raw_response_data = nullptr;
            m_inflated_response_data = nullptr;
        }
    } else if (!temporaryFileDownloadPath.empty()) {
        closeFileDownloadStreams();
        if (!m_complete) {
            // With resume allowed the partial download stays, so a later attempt can ask for the
            // rest with a Range header.
            if (!allowResumeForFileDownloads)
                removeTemporaryFile(temporaryFileDownloadPath);
            removeTemporaryFile(temporaryUncompressedDataDownloadPath);
        }
    }
    // Body files are kept when authentication is needed or a retry is planned, since the request
    // is sent again with them. Only files this request created are removed.
    if (!m_authentication_needed && !m_will_retry_request && m_did_create_temporary_post_data_file) {
        removeTemporaryFile(m_post_body_file_path);
        removeTemporaryFile(m_compressed_post_body_file_path);
        m_did_create_temporary_post_data_file = false;
    }
}

// The path is cleared even when removal fails, so the file is not tried again. The failure fails
// the request.
bool HttpRequest::removeTemporaryFile(std::string& path)
{
    if (path.empty())
        return true;
    std::shared_ptr<ns::Error> failure;
    bool removed = removeFileAtPath(path, &failure);
    path.clear();
    if (!removed)
        failWithError(failure);
    return removed;
}

// Makes a HEAD request for the same URL with this request's settings but no body, download paths
// or receivers. Marking its body built keeps buildPostBody from adding one, and m_main_request
// lets it take its headers from this request and send errors and cache results back to it.
std::shared_ptr<HttpRequest> HttpRequest::HEADRequest()
{
    auto head = std::make_shared<HttpRequest>(Token {}, url());
    copySettingsInto(*head);
    head->m_method = "HEAD";
    head->m_main_request = self();
    head->m_post_body = nullptr;
    head->m_post_body_file_path.clear();
    head->m_stream_from_disk = false;
    head->m_post_length = 0;
    head->m_have_built_post_body = true;
    head->downloadDestinationPath.clear();
    head->temporaryFileDownloadPath.clear();
    head->m_delegate.reset();
    head->m_upload_progress_delegate.reset();
    head->m_download_progress_delegate.reset();
    return head;
}

// Copies settings under the source's lock. The connection, request id and results are not copied,
// so the copy starts fresh. The body file path is shared, but the flag that lets cancelLoad delete
// a created file is not copied.
void HttpRequest::copySettingsInto(HttpRequest& other) const
{
    std::lock_guard lock(m_cancelled_lock);
    other.m_delegate = m_delegate;
    other.m_method = m_method;
    // The body is copied, so appends to one body do not change the other.
    other.m_post_body = m_post_body ? std::static_pointer_cast<ns::MutableData>(m_post_body->mutableCopy()) : nullptr;
    other.m_stream_from_disk = m_stream_from_disk;
    other.m_post_body_file_path = m_post_body_file_path;
    other.m_request_headers = m_request_headers;
    other.requestCookies = requestCookies;
    other.useCookiePersistence = useCookiePersistence;
    other.useKeychainPersistence = useKeychainPersistence;
    other.useSessionPersistence = useSessionPersistence;
    other.allowCompressedResponse = allowCompressedResponse;
    other.downloadDestinationPath = downloadDestinationPath;
    other.temporaryFileDownloadPath = temporaryFileDownloadPath;
    other.username = username;
    other.password = password;
    other.domain = domain;
    other.proxyUsername = proxyUsername;
    other.proxyPassword = proxyPassword;
    other.proxyDomain = proxyDomain;
    other.proxyHost = proxyHost;
    other.proxyPort = proxyPort;
    other.proxyType = proxyType;
    other.PACurl = PACurl;
    other.shouldPresentAuthenticationDialog = shouldPresentAuthenticationDialog;
    other.shouldPresentProxyAuthenticationDialog = shouldPresentProxyAuthenticationDialog;
    other.m_upload_progress_delegate = m_upload_progress_delegate;
    other.m_download_progress_delegate = m_download_progress_delegate;
    other.m_post_length = m_post_length;
    other.m_have_built_post_body = m_have_built_post_body;
    other.didStartSelector = didStartSelector;
    other.didFinishSelector = didFinishSelector;
    other.didFailSelector = didFailSelector;
    other.timeOutSeconds = timeOutSeconds;
    other.shouldResetDownloadProgress = shouldResetDownloadProgress;
    other.shouldResetUploadProgress = shouldResetUploadProgress;
    other.showAccurateProgress = showAccurateProgress;
    other.defaultResponseEncoding = defaultResponseEncoding;
    other.allowResumeForFileDownloads = allowResumeForFileDownloads;
    other.userInfo = userInfo;
    other.tag = tag;
    other.m_use_http_1_0 = m_use_http_1_0;
    other.shouldRedirect = shouldRedirect;
    other.validatesSecureCertificate = validatesSecureCertificate;
    other.m_client_certificate_file = m_client_certificate_file;
    other.m_client_key_file = m_client_key_file;
    other.shouldPresentCredentialsBeforeChallenge = shouldPresentCredentialsBeforeChallenge;
    other.numberOfTimesToRetryOnTimeout = numberOfTimesToRetryOnTimeout;
    other.shouldUseRFC2616RedirectBehaviour = shouldUseRFC2616RedirectBehaviour;
    other.shouldAttemptPersistentConnection = shouldAttemptPersistentConnection;
    other.persistentConnectionTimeoutSeconds = persistentConnectionTimeoutSeconds;
}

// The copy is not started; it has to be started like any new request.
std::shared_ptr<HttpRequest> HttpRequest::copy() const
{
    auto other = std::make_shared<HttpRequest>(Token {}, url());
    copySettingsInto(*other);
    return other;
}

std::shared_ptr<ns::Error> sharedHttpError(long code)
{
    return sharedErrorFor(code);
}

} // namespace http
