// The request's construction and settings.
#include "http/http_request_internal.h"

#include "http/http_download_cache.h"
#include "platform/foundation/dispatch.h"

#include <unistd.h>

namespace http {

namespace {

// Read under defaultsLock when each request is constructed. Changing it affects only requests
// created afterwards.
double g_default_timeout = 10.0;

} // namespace

std::mutex& defaultsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The timeout and the cache are taken from the defaults at construction. The cache is held weakly,
// so it lasts only while something else owns it, such as the default slot.
HttpRequest::HttpRequest(Token, std::shared_ptr<ns::URL> url)
    : timeOutSeconds(defaultTimeOutSeconds())
    , m_url(std::move(url))
    , m_download_cache(defaultCache())
{
}

// Created with make_shared, so the shared_from_this call made when the stream starts can work.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::shared_ptr<ns::URL> url)
{
    return std::make_shared<HttpRequest>(Token {}, std::move(url));
}

// The given cache replaces the default one. Because it is held weakly, the caller must keep it
// alive.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::shared_ptr<ns::URL> url, const std::shared_ptr<HttpCacheDelegate>& cache, int policy)
{
    auto request = requestWithURL(std::move(url));
    request->setDownloadCache(cache);
    request->cachePolicy = policy;
    return request;
}

namespace {

std::mutex& defaultCacheLock()
{
    static std::mutex lock;
    return lock;
}

// The slot owns the default cache strongly and keeps it alive for requests that hold it weakly. It
// is never destroyed.
std::shared_ptr<HttpCacheDelegate>& defaultCacheSlot()
{
    static auto* slot = new std::shared_ptr<HttpCacheDelegate>;
    return *slot;
}

} // namespace

// Passing null clears the default. Existing requests keep whatever cache they already took.
void HttpRequest::setDefaultCache(std::shared_ptr<HttpCacheDelegate> cache)
{
    std::lock_guard lock(defaultCacheLock());
    defaultCacheSlot() = std::move(cache);
}

std::shared_ptr<HttpCacheDelegate> HttpRequest::defaultCache()
{
    std::lock_guard lock(defaultCacheLock());
    return defaultCacheSlot();
}

std::shared_ptr<HttpCacheDelegate> HttpRequest::downloadCache() const
{
    std::lock_guard lock(m_cancelled_lock);
    // Returns null once the cache has been destroyed.
    return m_download_cache.lock();
}

void HttpRequest::setDownloadCache(const std::shared_ptr<HttpCacheDelegate>& cache)
{
    std::lock_guard lock(m_cancelled_lock);
    m_download_cache = cache;
}

// Temporary post-body files are unlinked only when this request created them.
HttpRequest::~HttpRequest()
{
    if (m_status_timer)
        m_status_timer->invalidate();
    if (m_read_stream)
        m_read_stream->close();
    if (m_post_body_read_stream)
        m_post_body_read_stream->close();
    if (m_did_create_temporary_post_data_file) {
        ::unlink(m_post_body_file_path.c_str());
        if (!m_compressed_post_body_file_path.empty())
            ::unlink(m_compressed_post_body_file_path.c_str());
    }
    // Blocks may hold objects that must go on the main thread.
    Blocks blocks;
    {
        std::lock_guard lock(m_blocks_mutex);
        // The blocks are moved out under their mutex, so no setter can race with their release.
        blocks = std::move(m_blocks);
    }
    // Off the main thread, any set block is released on the main thread: the lambda holds the last
    // reference and drops it there. Otherwise the blocks die at the end of this scope.
    if (!ns::isMainThread() && (blocks.completion || blocks.failure || blocks.started || blocks.headersReceived || blocks.bytesReceived
            || blocks.bytesSent || blocks.downloadSizeIncremented || blocks.uploadSizeIncremented || blocks.dataReceived || blocks.redirected
            || blocks.authenticationNeeded || blocks.proxyAuthenticationNeeded)) {
        auto held = std::make_shared<Blocks>(std::move(blocks));
        ns::runOnMain([held]() mutable { held.reset(); });
    }
}

std::shared_ptr<ns::URL> HttpRequest::url() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_url;
}

void HttpRequest::setURL(std::shared_ptr<ns::URL> url)
{
    std::lock_guard lock(m_cancelled_lock);
    // Setting an equal URL, or null over null, changes nothing.
    if ((url && m_url && url->isEqual(*m_url)) || (!url && !m_url))
        return;
    m_url = std::move(url);
    // A new URL discards the built message, the authentication state and any redirect target, so
    // the next run builds them afresh.
    m_request = nullptr;
    m_have_authentication_object = false;
    m_request_authentication = nullptr;
    m_proxy_authentication = nullptr;
    m_redirect_url = nullptr;
}

std::string HttpRequest::requestMethod() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_method;
}

void HttpRequest::setRequestMethod(std::string method)
{
    std::lock_guard lock(m_cancelled_lock);
    if (method == m_method)
        return;
    m_method = std::move(method);
    // POST, PUT, or any body turns persistent connections off, even when the new method is GET.
    // Nothing here turns them back on.
    if (m_method == "POST" || m_method == "PUT" || (m_post_body && m_post_body->length()) || !m_post_body_file_path.empty())
        shouldAttemptPersistentConnection = false;
}

std::shared_ptr<HttpRequestDelegate> HttpRequest::delegate() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_delegate.lock();
}

void HttpRequest::setDelegate(const std::shared_ptr<HttpRequestDelegate>& delegate)
{
    std::lock_guard lock(m_cancelled_lock);
    m_delegate = delegate;
}

std::shared_ptr<HttpRequestQueue> HttpRequest::queue() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_queue;
}

void HttpRequest::setQueue(std::shared_ptr<HttpRequestQueue> queue)
{
    std::lock_guard lock(m_cancelled_lock);
    m_queue = std::move(queue);
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::uploadProgressDelegate() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_upload_progress_delegate.lock();
}

void HttpRequest::setUploadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate)
{
    std::lock_guard lock(m_cancelled_lock);
    m_upload_progress_delegate = delegate;
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::downloadProgressDelegate() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_download_progress_delegate.lock();
}

void HttpRequest::setDownloadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate)
{
    std::lock_guard lock(m_cancelled_lock);
    m_download_progress_delegate = delegate;
}

// Each generated setter moves the block into m_blocks under m_blocks_mutex. The destructor
// releases the same fields on the main thread.
#define HTTP_BLOCK_SETTER(Setter, Type, field) \
    void HttpRequest::Setter(Type block)        \
    {                                           \
        std::lock_guard lock(m_blocks_mutex);   \
        m_blocks.field = std::move(block);      \
    }
HTTP_BLOCK_SETTER(setStartedBlock, Block, started)
HTTP_BLOCK_SETTER(setHeadersReceivedBlock, HeadersBlock, headersReceived)
HTTP_BLOCK_SETTER(setCompletionBlock, Block, completion)
HTTP_BLOCK_SETTER(setFailedBlock, Block, failure)
HTTP_BLOCK_SETTER(setBytesReceivedBlock, SizeBlock, bytesReceived)
HTTP_BLOCK_SETTER(setBytesSentBlock, SentBlock, bytesSent)
HTTP_BLOCK_SETTER(setDownloadSizeIncrementedBlock, AmountBlock, downloadSizeIncremented)
HTTP_BLOCK_SETTER(setUploadSizeIncrementedBlock, AmountBlock, uploadSizeIncremented)
HTTP_BLOCK_SETTER(setDataReceivedBlock, DataBlock, dataReceived)
HTTP_BLOCK_SETTER(setAuthenticationNeededBlock, Block, authenticationNeeded)
HTTP_BLOCK_SETTER(setProxyAuthenticationNeededBlock, Block, proxyAuthenticationNeeded)
HTTP_BLOCK_SETTER(setRequestRedirectedBlock, Block, redirected)
#undef HTTP_BLOCK_SETTER

bool HttpRequest::isCancelled() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_cancelled;
}

std::shared_ptr<ns::Error> HttpRequest::error() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_error;
}

std::shared_ptr<ns::Data> HttpRequest::rawResponseData() const
{
    return m_raw_response_data;
}

// These paths are applied to the stream only for https URLs, when startRequest runs.
void HttpRequest::setClientCertificate(std::string certificateFile, std::string keyFile)
{
    m_client_certificate_file = std::move(certificateFile);
    m_client_key_file = std::move(keyFile);
}

double HttpRequest::defaultTimeOutSeconds()
{
    std::lock_guard lock(defaultsLock());
    return g_default_timeout;
}

void HttpRequest::setDefaultTimeOutSeconds(double seconds)
{
    std::lock_guard lock(defaultsLock());
    g_default_timeout = seconds;
}

} // namespace http
