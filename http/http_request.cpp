/*
 * Runs each HTTP request from start to report and keeps what requests share: a pool of reusable
 * connections, session credentials and cookies, defaults, a shared operation queue of width 4, and
 * one network thread whose run loop never ends. start hands main to that loop (startSynchronous
 * runs it on the caller's loop); main builds body, headers, cache validators and authorization,
 * then startRequest opens a read stream on a pooled or new connection and arms a 0.25 s status
 * timer. Stream events lead to header reading, body reading, completion or error; redirects and
 * retries re-enter main or startRequest. Reports go to the main thread.
 */
#include "http/http_request.h"

#include "http/http_data_compressor.h"
#include "http/http_input_stream.h"
#include "http/http_download_cache.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/thread.h"
#include "platform/net/mime_types.h"
#include "platform/net/url_header_fields.h"
#include "platform/proxy/proxy_settings.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace http {

namespace {

std::recursive_mutex& connectionPoolLock()
{
    // Allocated once and never deleted, so the lock is still there for threads running during
    // static destruction. Recursive because a holder may lock it again: handleStreamComplete holds
    // it while unscheduleReadStream takes it.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
std::recursive_mutex& progressIndicatorLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
// Recursive because storeAuthenticationCredentialsInSessionStore holds it while calling the remove
// function, which locks it again.
std::recursive_mutex& credentialStoreLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
std::recursive_mutex& cookieStoreLock()
{
    // Guards g_session_cookies, which the first cookie call creates.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
// The default user agent and time-out are read by requests on any thread.
std::mutex& defaultsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<ConnectionRecord>>& connectionPool()
{
    // Records are shared by pointer: a request's m_connection_info points at one, so a record
    // erased from this vector may still be held by its request.
    static auto* pool = new std::vector<std::shared_ptr<ConnectionRecord>>;
    return *pool;
}
// Both counters are pre-incremented under the pool lock in chooseConnectionLocked, so ids start at
// 1 and a request id of 0 means none assigned yet.
uint64_t g_connection_id_counter = 0;
uint64_t g_request_id_counter = 0;
// Streams scheduled across all requests, changed under the pool lock in pairs by
// scheduleReadStream and unscheduleReadStream; it drives isNetworkInUse and the activity
// indicator.
long g_scheduled_stream_count = 0;
bool g_updates_activity_indicator = true;
// Copied into each new request's timeOutSeconds by the constructor, so a change reaches only
// requests made afterwards.
double g_default_timeout = 10.0;
// Empty until set, or until defaultUserAgentString builds and caches a value here.
std::optional<std::string>* g_default_user_agent = new std::optional<std::string>;

std::vector<HttpRequest::SessionCredentials>& sessionCredentialsStore()
{
    static auto* store = new std::vector<HttpRequest::SessionCredentials>;
    return *store;
}
std::vector<HttpRequest::SessionCredentials>& sessionProxyCredentialsStore()
{
    static auto* store = new std::vector<HttpRequest::SessionCredentials>;
    return *store;
}
// Created by the first cookie call under cookieStoreLock and never deleted.
std::vector<net::HTTPCookie>* g_session_cookies = nullptr;

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

double monotonicNow()
{
    return ns::monotonicTime();
}

std::string uniqueTemporaryPath()
{
    // Process id, a per-process counter and seconds since the epoch: e.g. pid 4242 and counter 7
    // give "http-4242-7-<seconds>", so two paths from one process never match.
    static std::atomic<uint64_t> counter { 0 };
    return ns::sandbox::temporaryDirectory() + "/" + ns::format("http-%d-%llu-%llu", static_cast<int>(::getpid()),
        static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(std::time(nullptr)));
}

std::shared_ptr<ns::Error>& sharedError(long code)
{
    // One slot per error code, built on first use and then shared by every request; a code with no
    // case gets an empty description.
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
        error = httpError(code, text);
    }
    return error;
}

std::shared_ptr<ns::Error> sharedErrorFor(long code)
{
    // Serializes the lazy fill, so concurrent first callers for a code get one shared error
    // object.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return sharedError(code);
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    // An empty path counts as absent without a system call.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::optional<uint64_t> fileSize(const std::string& path, std::shared_ptr<ns::Error>* error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error)
            *error = ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

bool removeFileAtPath(const std::string& path, std::shared_ptr<ns::Error>* error)
{
    // A missing file counts as removed, so deleting twice is not an error.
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

// Puts `from` in place of `to` in one step: a rename, or across file systems a copy beside `to`
// renamed over it. On failure `to` is as it was and `from` stays.
bool replaceFile(const std::string& from, const std::string& to, std::shared_ptr<ns::Error>* underlying)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move across file systems falls back to copying; any other rename failure is reported
    // with its errno.
    if (errno != EXDEV) {
        *underlying = ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        return false;
    }
    // The copy goes next to `to`, on its file system, so the closing rename replaces it in one
    // step; the pid keeps two processes from sharing the name.
    std::string beside = to + ".partial-" + std::to_string(::getpid());
    auto input = net::InputStream::inputStreamWithFileAtPath(from);
    auto output = net::OutputStream::outputStreamToFileAtPath(beside, false);
    bool ok = input->open() && output->open();
    // Copies in 256 KiB pieces; a read error or a failed write ends the loop with ok false.
    std::vector<uint8_t> buffer(262144);
    while (ok) {
        long got = input->read(buffer.data(), buffer.size());
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else if (output->write(buffer.data(), static_cast<size_t>(got)) < 0)
            ok = false;
    }
    input->close();
    output->close();
    // A write error that surfaces only at close still fails the copy.
    ok = ok && !output->streamError();
    if (!ok || ::rename(beside.c_str(), to.c_str()) != 0) {
        // The stream's error is preferred; otherwise errno from the failed rename. Either way the
        // partial copy goes and `from` stays.
        auto failure = input->streamError() ? input->streamError() : output->streamError();
        *underlying = failure ? failure : ns::Error::withDescription(ns::NSPOSIXErrorDomain, errno, std::strerror(errno));
        ::unlink(beside.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool sameOrigin(const ns::URL& a, const ns::URL& b)
{
    auto scheme = [](const ns::URL& u) { return asciiLowercased(u.scheme().value_or("")); };
    auto port = [&](const ns::URL& u) { return u.port().value_or(scheme(u) == "https" ? 443 : 80); };
    return scheme(a) == scheme(b) && asciiLowercased(a.host().value_or("")) == asciiLowercased(b.host().value_or("")) && port(a) == port(b);
}

class NetworkThread {
public:
    static std::shared_ptr<ns::RunLoop> loop()
    {
        // Built once on first use, so every request in the process shares this one thread and
        // loop.
        static NetworkThread* thread = new NetworkThread;
        return thread->m_loop;
    }

private:
    NetworkThread()
    {
        auto made = std::make_shared<std::promise<std::shared_ptr<ns::RunLoop>>>();
        auto future = made->get_future();
        // The new thread hands its run loop back through the promise before running; the
        // constructor blocks on the future until then, so loop() never returns null.
        ns::Thread::detachNewThread([made] {
            auto loop = ns::RunLoop::current();
            made->set_value(loop);
            // Never ends: requests schedule their streams and timers here for the process's life.
            for (;;)
                loop->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture());
        }, "http-requests");
        ns::UntimedWait wait;
        m_loop = future.get();
    }
    std::shared_ptr<ns::RunLoop> m_loop;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and settings.

HttpRequest::HttpRequest(Token, std::shared_ptr<ns::URL> url)
    : timeOutSeconds(defaultTimeOutSeconds())
    , m_url(std::move(url))
    , m_download_cache(defaultCache())
{
}

// Requests are always owned by shared_ptr, which self() and the weak callbacks below need.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::shared_ptr<ns::URL> url)
{
    return std::make_shared<HttpRequest>(Token {}, std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::shared_ptr<ns::URL> url, const std::shared_ptr<HttpCacheDelegate>& cache, int policy)
{
    // The given cache replaces the default one the constructor took, and the policy is set as
    // given.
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

std::shared_ptr<HttpCacheDelegate>& defaultCacheSlot()
{
    // Allocated once and never deleted; read and written only under defaultCacheLock.
    static auto* slot = new std::shared_ptr<HttpCacheDelegate>;
    return *slot;
}

} // namespace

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
    // Held weakly: the request does not keep the cache alive, and this is null once the cache's
    // owners let go.
    return m_download_cache.lock();
}

void HttpRequest::setDownloadCache(const std::shared_ptr<HttpCacheDelegate>& cache)
{
    std::lock_guard lock(m_cancelled_lock);
    m_download_cache = cache;
}

HttpRequest::~HttpRequest()
{
    // The destructor stops the timer and closes both streams; the pool record, if any, is left as
    // it stands.
    if (m_status_timer)
        m_status_timer->invalidate();
    if (m_read_stream)
        m_read_stream->close();
    if (m_post_body_read_stream)
        m_post_body_read_stream->close();
    // Only body files this request created are unlinked; a body file the caller named stays.
    if (m_did_create_temporary_post_data_file) {
        ::unlink(m_post_body_file_path.c_str());
        if (!m_compressed_post_body_file_path.empty())
            ::unlink(m_compressed_post_body_file_path.c_str());
    }
    // Blocks may hold objects that must go on the main thread.
    Blocks blocks;
    {
        std::lock_guard lock(m_blocks_mutex);
        blocks = std::move(m_blocks);
    }
    // The blocks are moved out under their lock; off the main thread they are handed to the main
    // thread and released there, on it they die here.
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
    // The same URL (by isEqual), or null for null, changes nothing. Otherwise the built message,
    // authentication state and pending redirect go, so they are built again for the new address.
    if ((url && m_url && url->isEqual(*m_url)) || (!url && !m_url))
        return;
    m_url = std::move(url);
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
    // A method that carries a body (POST, PUT, or any method once a body exists) turns persistent
    // connections off; setting another method later does not turn them back on.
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

// Each setter replaces one block slot under m_blocks_mutex, a lock separate from m_cancelled_lock,
// so blocks can be read on the main thread without the request's lock.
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
HTTP_BLOCK_SETTER(setBytesSentBlock, SizeBlock, bytesSent)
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
    // Read without the request's lock: the pointer may change on the request's thread while
    // another thread reads it.
    return m_raw_response_data;
}

void HttpRequest::setClientCertificate(std::string certificateFile, std::string keyFile)
{
    m_client_certificate_file = std::move(certificateFile);
    m_client_key_file = std::move(keyFile);
}

std::optional<uint64_t> HttpRequest::connectionID() const
{
    std::lock_guard lock(connectionPoolLock());
    // nullopt when the request holds no pooled connection: before its first start, or with
    // persistent connections off.
    if (!m_connection_info)
        return std::nullopt;
    return m_connection_info->id;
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

// ---------------------------------------------------------------------------------------------
// Class services.

std::shared_ptr<ns::OperationQueue> HttpRequest::sharedQueue()
{
    // Created once with width 4 and never deleted; widenSharedQueue changes the width while PAC
    // scripts are fetched.
    static auto* queue = new std::shared_ptr<ns::OperationQueue>([] {
        auto made = ns::OperationQueue::create();
        made->setMaxConcurrentOperationCount(4);
        return made;
    }());
    return *queue;
}

void HttpRequest::widenSharedQueue(long delta)
{
    // The read and the write of the width happen under the pool lock, so a +1 and a -1 from two
    // requests cannot lose one another's change.
    std::lock_guard pool(connectionPoolLock());
    auto queue = sharedQueue();
    queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() + delta);
}

std::shared_ptr<ns::RunLoop> HttpRequest::threadForRequest()
{
    return NetworkThread::loop();
}

void HttpRequest::performOnMain(std::function<void()> fn)
{
    // On the main thread fn runs inline, before this returns; elsewhere it is queued and runs
    // later.
    if (ns::isMainThread())
        fn();
    else
        ns::runOnMain(std::move(fn));
}

bool HttpRequest::isNetworkInUse()
{
    std::lock_guard lock(connectionPoolLock());
    return g_scheduled_stream_count > 0;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update)
{
    std::lock_guard lock(connectionPoolLock());
    g_updates_activity_indicator = update;
}

bool HttpRequest::isMultitaskingSupported()
{
    return ns::DeviceRecord::current().isMultitaskingSupported();
}

void HttpRequest::setDefaultUserAgentString(std::optional<std::string> agent)
{
    std::lock_guard lock(defaultsLock());
    *g_default_user_agent = std::move(agent);
}

std::optional<std::string> HttpRequest::defaultUserAgentString()
{
    std::lock_guard lock(defaultsLock());
    // Once built, the string is cached and returned; the whole build runs under defaultsLock, so
    // concurrent first callers build it once.
    if (*g_default_user_agent)
        return *g_default_user_agent;
    auto bundle = ns::Bundle::mainBundle();
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        auto value = bundle ? std::dynamic_pointer_cast<ns::String>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
        if (!value)
            return std::nullopt;
        return value->utf8();
    };
    // The display name is preferred; with neither name the answer is nullopt, and
    // buildRequestHeaders then adds no User-Agent.
    auto name = text("CFBundleDisplayName");
    if (!name)
        name = text("CFBundleName");
    if (!name)
        return std::nullopt;
    auto shortVersion = text("CFBundleShortVersionString");
    auto build = text("CFBundleVersion");
    std::string version;
    // Short "2.1" and build "2.1" give "2.1"; "2.1" and "45" give "2.1 rv:45"; only one present
    // gives that one; neither gives "". The whole string reads e.g. "App 2.1 (model; system
    // version; locale)".
    if (shortVersion && build)
        version = *shortVersion == *build ? *shortVersion : *shortVersion + " rv:" + *build;
    else
        version = shortVersion ? *shortVersion : build.value_or("");
    auto& device = ns::DeviceRecord::current();
    std::string locale = device.language();
    // The name's UTF-8 bytes go out unchanged.
    *g_default_user_agent = *name + " " + version + " (" + device.model() + "; " + device.systemName() + " " + device.systemVersion() + "; " + locale + ")";
    return *g_default_user_agent;
}

void HttpRequest::storeAuthenticationCredentialsInSessionStore(const SessionCredentials& entry)
{
    std::lock_guard lock(credentialStoreLock());
    // An entry with equal credentials is removed first, so each credential is stored once, its
    // latest entry last.
    removeAuthenticationCredentialsFromSessionStore(entry.credentials);
    sessionCredentialsStore().push_back(entry);
}

void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    std::lock_guard lock(credentialStoreLock());
    auto& store = sessionCredentialsStore();
    auto found = std::find_if(store.begin(), store.end(), [&](const SessionCredentials& entry) { return entry.credentials == credentials; });
    if (found != store.end())
        store.erase(found);
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& entry)
{
    std::lock_guard lock(credentialStoreLock());
    removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    sessionProxyCredentialsStore().push_back(entry);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    std::lock_guard lock(credentialStoreLock());
    auto& store = sessionProxyCredentialsStore();
    auto found = std::find_if(store.begin(), store.end(), [&](const SessionCredentials& entry) { return entry.credentials == credentials; });
    if (found != store.end())
        store.erase(found);
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials() const
{
    // Without a proxy there is nobody to give proxy credentials to.
    if (proxyHost.empty())
        return std::nullopt;
    std::lock_guard lock(credentialStoreLock());
    for (const auto& entry : sessionProxyCredentialsStore()) {
        // A proxy entry matches on exact host and port only; the first match wins.
        if (entry.host == proxyHost && entry.port == proxyPort)
            return entry;
    }
    return std::nullopt;
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionAuthenticationCredentials() const
{
    std::lock_guard lock(credentialStoreLock());
    auto target = url();
    if (!target)
        return std::nullopt;
    std::optional<SessionCredentials> partial;
    for (const auto& entry : sessionCredentialsStore()) {
        bool exact = entry.url && entry.url->isEqual(*target);
        if (!exact) {
            if (partial || !entry.url)
                continue;
            // Once a same-host entry is held, later inexact entries are skipped, so the first one
            // found stays.
            bool sameHost = entry.url->host() == target->host() && entry.url->port() == target->port() && entry.url->scheme() == target->scheme();
            if (!sameHost)
                continue;
        }
        if (!authenticationRealm.empty() && entry.authenticationRealm && authenticationRealm != *entry.authenticationRealm)
            continue;
        if (!username.empty() && !password.empty() && (!entry.credentials || entry.credentials->username != username || entry.credentials->password != password))
            continue;
        if (exact)
            return entry;
        partial = entry;
    }
    return partial;
}

namespace {

// Server spaces are keyed by host, port, protocol and realm, so credentials saved for https do not
// answer http.
net::URLProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    net::URLProtectionSpace space;
    space.host = host;
    space.port = port;
    space.protocol = protocol;
    space.realm = realm;
    return space;
}

// Proxy spaces carry type "HTTP" and no protocol; lookups must use the same realm they were saved
// with.
net::URLProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm)
{
    net::URLProtectionSpace space;
    space.host = host;
    space.port = port;
    space.proxyType = "HTTP";
    space.realm = realm;
    return space;
}

} // namespace

void HttpRequest::saveCredentials(const net::URLCredential& credential, const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credential, serverSpace(host, port, protocol, realm));
}

void HttpRequest::saveCredentialsForProxy(const net::URLCredential& credential, const std::string& host, int port, const std::string& realm)
{
    net::URLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credential, proxySpace(host, port, realm));
}

std::optional<net::URLCredential> HttpRequest::savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return net::URLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(serverSpace(host, port, protocol, realm));
}

std::optional<net::URLCredential> HttpRequest::savedCredentialsForProxy(const std::string& host, int port, const std::string& realm)
{
    return net::URLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(proxySpace(host, port, realm));
}

void HttpRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    // Removal needs the saved credential itself, so it is looked up first; with none saved nothing
    // happens.
    if (auto saved = savedCredentialsForHost(host, port, protocol, realm))
        net::URLCredentialStorage::sharedCredentialStorage().removeCredential(*saved, serverSpace(host, port, protocol, realm));
}

void HttpRequest::removeCredentialsForProxy(const std::string& host, int port, const std::string& realm)
{
    if (auto saved = savedCredentialsForProxy(host, port, realm))
        net::URLCredentialStorage::sharedCredentialStorage().removeCredential(*saved, proxySpace(host, port, realm));
}

std::vector<net::HTTPCookie> HttpRequest::sessionCookies()
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    return *g_session_cookies;
}

void HttpRequest::setSessionCookies(std::vector<net::HTTPCookie> cookies)
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    // The old session cookies are deleted from the shared cookie store before the list is
    // replaced; the new ones are not added to that store here.
    for (const auto& cookie : *g_session_cookies)
        net::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookie(cookie);
    *g_session_cookies = std::move(cookies);
}

void HttpRequest::addSessionCookie(const net::HTTPCookie& cookie)
{
    std::lock_guard lock(cookieStoreLock());
    if (!g_session_cookies)
        g_session_cookies = new std::vector<net::HTTPCookie>;
    auto found = std::find_if(g_session_cookies->begin(), g_session_cookies->end(), [&](const net::HTTPCookie& listed) {
        // A cookie with the same domain, path and name is replaced, so the list keeps one copy of
        // each, the newest last.
        return listed.domain == cookie.domain && listed.path == cookie.path && listed.name == cookie.name;
    });
    if (found != g_session_cookies->end())
        g_session_cookies->erase(found);
    g_session_cookies->push_back(cookie);
}

void HttpRequest::clearSession()
{
    {
        std::lock_guard lock(credentialStoreLock());
        // Only server session credentials are cleared; proxy ones stay. Cookies and the default
        // cache's session-only entries follow.
        sessionCredentialsStore().clear();
    }
    setSessionCookies({});
    if (auto cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(HttpCacheStorageSession);
}

std::vector<ConnectionRecord> HttpRequest::connectionPoolSnapshot()
{
    std::lock_guard lock(connectionPoolLock());
    std::vector<ConnectionRecord> records;
    // Records are copied out, so the caller reads them without the pool lock while requests go on
    // changing the originals.
    for (const auto& record : connectionPool())
        records.push_back(*record);
    return records;
}

void HttpRequest::expirePersistentConnections()
{
    std::lock_guard lock(connectionPoolLock());
    auto& pool = connectionPool();
    double time = monotonicNow();
    for (auto it = pool.begin(); it != pool.end();) {
        auto& record = **it;
        // Only records no request holds and whose expiry has passed are closed and removed;
        // records in use or without an expiry stay.
        if (!record.request && record.expires && *record.expires <= time) {
            if (record.stream)
                record.stream->close();
            net::HTTPReadStream::closeConnection(record.id);
            it = pool.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Starting, cancelling and ending.

void HttpRequest::startAsynchronous()
{
    // The queue calls start when it runs the operation; this returns at once.
    sharedQueue()->addOperation(self());
}

void HttpRequest::start()
{
    // start only marks the operation running and hands main to the network thread's loop; it
    // returns before any work is done.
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

void HttpRequest::startSynchronous()
{
    {
        std::lock_guard lock(m_cancelled_lock);
        // A synchronous request runs on the caller's loop in its own mode, so while it waits only
        // this request's sources fire there.
        m_synchronous = true;
        m_run_loop_mode = std::string(HttpRequestRunLoopMode);
        m_run_loop = ns::RunLoop::current();
    }
    m_in_progress = true;
    if (!isCancelled() && !m_complete) {
        main();
        // The loop turns until m_complete is set, by success or failure alike; markAsFinished also
        // stops it.
        while (!m_complete)
            m_run_loop->runMode(m_run_loop_mode, *ns::Date::distantFuture());
    }
    m_in_progress = false;
}

std::shared_ptr<ns::RunLoop> HttpRequest::requestLoop(std::string* mode) const
{
    std::lock_guard lock(m_cancelled_lock);
    if (mode)
        *mode = m_synchronous ? m_run_loop_mode : std::string(ns::DefaultRunLoopMode);
    // Before the request has a loop, the network thread's loop is used, so a cancel sent early
    // still runs on a request thread.
    return m_run_loop ? m_run_loop : threadForRequest();
}

void HttpRequest::cancel()
{
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    // Cancelling hops to the request's own loop, so it never runs alongside the stream events
    // handled there.
    loop->perform([request] { request->cancelOnRequestThread(); }, mode);
}

void HttpRequest::cancelOnRequestThread()
{
    std::lock_guard lock(m_cancelled_lock);
    auto keep = self();
    // A second cancel, or one after completion, does nothing.
    if (m_cancelled || m_complete)
        return;
    // The cancelled error is reported before m_cancelled is set, because failWithError returns
    // early for a cancelled request; setting it after makes later events and errors return early.
    failWithError(sharedErrorFor(HttpErrorCancelled));
    m_complete = true;
    cancelLoad();
    m_cancelled = true;
    markCancelled();
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        std::lock_guard lock(m_cancelled_lock);
        // Every receiver, including the queue and the blocks, goes before the cancel, so the
        // cancellation's failure report reaches nobody.
        m_delegate.reset();
        m_queue = nullptr;
        m_upload_progress_delegate.reset();
        m_download_progress_delegate.reset();
    }
    releaseBlocksOnMainThread();
    cancel();
}

void HttpRequest::cancelPreviousDelegate(const std::shared_ptr<const void>& delegate)
{
    if (!delegate)
        return;
    auto sameOwner = [&](const std::weak_ptr<HttpRequestDelegate>& held) {
        // owner_before both ways compares control blocks, so a delegate held through another
        // pointer type still matches; an expired pointer never does.
        return !held.owner_before(delegate) && !delegate.owner_before(held) && !held.expired();
    };
    // Only requests in the shared queue are searched; one started synchronously or on another
    // queue is left alone.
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
        loop->perform([request] {
            request->cancelLoad();
            // The transfer stops first; a request that is already finished is not cancelled, so it
            // reports no failure.
            if (!request->isFinished())
                request->cancelOnRequestThread();
        }, mode);
    }
}

void HttpRequest::markAsFinished()
{
    // Holds the request for the rest of the call, so it stays alive even if its other owners let
    // go during markFinished.
    auto keep = self();
    m_in_progress = false;
    m_finished = true;
    markFinished();
    // Stopping the loop ends startSynchronous's wait.
    if (m_synchronous && m_run_loop)
        m_run_loop->stop();
    // The background task is ended later on the main queue, after this call returns.
    if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground)
        endBackgroundTaskLater();
}

ui::BackgroundTaskIdentifier HttpRequest::backgroundTask() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_background_task;
}

void HttpRequest::beginBackgroundTask()
{
    std::weak_ptr<HttpRequest> weak = self();
    // On expiry the id is taken out under the lock before ending it, so the task is ended once
    // even if endBackgroundTaskLater runs too; the request is then cancelled.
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

void HttpRequest::failWithError(std::shared_ptr<ns::Error> theError)
{
    std::lock_guard lock(m_cancelled_lock);
    m_complete = true;
    // Authentication and too-many-redirects errors keep the connection and stream for the retry;
    // any other error takes the record out of the pool, closes its connection and destroys the
    // stream.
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
    // A connection that stays reusable gets an expiry, after which expirePersistentConnections
    // closes it.
    if (m_connection_can_be_reused && m_connection_info) {
        std::lock_guard pool(connectionPoolLock());
        m_connection_info->expires = monotonicNow() + persistentConnectionTimeoutSeconds;
    }
    // Only the first error is recorded and reported; a cancelled request reports nothing more.
    if (m_cancelled || m_error)
        return;
    // A failed load may be rescued from the cache; a cancelled one never is, and an answer that
    // already came from the cache is not tried twice.
    if (theError && theError->code() != HttpErrorCancelled && !m_did_use_cached_response && (cachePolicy & HttpCachePolicyCacheOnFailure)) {
        if (auto cache = downloadCache(); cache && cache->canUseCachedDataForRequest(*this)) {
            useDataFromCache();
            return;
        }
    }
    // A HEAD request's error is also set on its main request, unless that has one already, and the
    // main request reports it: HEAD requests have no receivers of their own.
    m_error = theError;
    auto target = self();
    if (auto main = m_main_request.lock()) {
        std::lock_guard mainLock(main->m_cancelled_lock);
        if (!main->m_error)
            main->m_error = theError;
        target = main;
    }
    performOnMain([target] { target->reportFailure(); });
    // Only a running request is marked finished; one that fails before start only records the
    // error.
    if (m_in_progress)
        markAsFinished();
}

void HttpRequest::cancelLoad()
{
    std::lock_guard lock(m_cancelled_lock);
    // In-memory data is dropped only when incomplete. Download files are closed; for an incomplete
    // download the raw file is removed unless resuming is allowed, and the inflated file always
    // is.
    stopPACWork();
    destroyReadStream();
    if (m_post_body_read_stream) {
        m_post_body_read_stream->close();
        m_post_body_read_stream = nullptr;
    }
    if (m_raw_response_data) {
        if (!m_complete)
            m_raw_response_data = nullptr;
    } else if (!temporaryFileDownloadPath.empty()) {
        if (m_file_download_output_stream)
            m_file_download_output_stream->close();
        if (m_inflated_file_download_output_stream)
            m_inflated_file_download_output_stream->close();
        m_file_download_output_stream = nullptr;
        m_inflated_file_download_output_stream = nullptr;
        if (!m_complete) {
            if (!allowResumeForFileDownloads)
                removeTemporaryFile(temporaryFileDownloadPath);
            removeTemporaryFile(temporaryUncompressedDataDownloadPath);
        }
    }
    // Body files stay while an authentication answer or a retry will send them again.
    if (!m_authentication_needed && !m_will_retry_request && m_did_create_temporary_post_data_file) {
        removeTemporaryFile(m_post_body_file_path);
        removeTemporaryFile(m_compressed_post_body_file_path);
        m_did_create_temporary_post_data_file = false;
    }
}

bool HttpRequest::removeTemporaryFile(std::string& path)
{
    if (path.empty())
        return true;
    // The path is cleared even when removal fails, so it is not tried twice; the failure fails the
    // request.
    std::shared_ptr<ns::Error> failure;
    bool removed = removeFileAtPath(path, &failure);
    path.clear();
    if (!removed)
        failWithError(failure);
    return removed;
}

std::shared_ptr<HttpRequest> HttpRequest::HEADRequest()
{
    // A HEAD request copies the settings, then drops body, download paths and receivers;
    // m_main_request links it to this request, which receives its headers, errors and size.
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

// Settings only: the blocks, queue, download cache and cache policy are not copied, so a copy gets
// the default cache from its constructor.
void HttpRequest::copySettingsInto(HttpRequest& other) const
{
    std::lock_guard lock(m_cancelled_lock);
    other.m_delegate = m_delegate;
    other.m_method = m_method;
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

std::shared_ptr<HttpRequest> HttpRequest::copy() const
{
    auto other = std::make_shared<HttpRequest>(Token {}, url());
    copySettingsInto(*other);
    return other;
}

// ---------------------------------------------------------------------------------------------
// Preparing and starting the stream.

void HttpRequest::main()
{
    // Runs on the request's loop, under the request's lock for the whole build.
    std::unique_lock lock(m_cancelled_lock);
    try {
        // The background task begins before anything can fail, so markAsFinished has one to end.
        if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground)
            beginBackgroundTask();
        // A request that already failed, e.g. cancelled before its turn came, just finishes.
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
        // Only a main request builds a body; a HEAD request was made with its body already marked
        // built.
        if (m_main_request.expired())
            buildPostBody();
        if (m_error)
            return;
        // Only GET answers use the cache: any other method drops it for this request.
        if (m_method != "GET")
            m_download_cache.reset();
        m_request = net::HTTPMessage::createRequest(m_method, m_url, m_use_http_1_0 ? net::HTTPVersion1_0 : net::HTTPVersion1_1);
        if (!m_request) {
            failWithError(sharedErrorFor(HttpErrorBadRequest));
            return;
        }
        // The main request builds its headers first, because a HEAD request copies them.
        if (auto main = m_main_request.lock())
            main->buildRequestHeaders();
        buildRequestHeaders();
        if (auto cache = m_download_cache.lock()) {
            // The default policy is resolved from the cache once and then kept.
            if (cachePolicy == HttpCachePolicyDefault)
                cachePolicy = cache->defaultCachePolicy();
            // A usable cached answer skips the network entirely.
            if (cache->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            // The stored validators go out as conditional headers, so the server can answer that
            // the stored copy is still current.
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
        applyAuthorizationHeader();
        // Each field is written into the message; one that would break the header fails the
        // request before anything is sent.
        for (const auto& [name, value] : m_request_headers) {
            // A line break would end the field early and start one of the text's choosing.
            if (!m_request->setHeaderField(name, value)) {
                failWithError(httpError(HttpErrorBuildingRequest, net::HTTPHeaderFields::isValidName(name)
                        ? "The value of the request header '" + name + "' holds a line break or a NUL character"
                        : "A request header name is not a valid HTTP token, or holds a line break"));
                return;
            }
        }
        // configureProxies answers false when it fails or waits for a PAC script; startRequest
        // then comes from the PAC code.
        if (configureProxies())
            startRequest();
    } catch (const ns::Exception& exception) {
        // An exception becomes an error with the exception's name and reason and an underlying
        // error, and fails the request.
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
    // A request cancelled while waiting for its PAC script or a retry does not start.
    std::unique_lock lock(m_cancelled_lock);
    if (m_cancelled)
        return;
    {
        // The lock is released while the start is reported: on the main thread the report runs
        // inline, with receivers' code. State is checked again after, in case the request was
        // cancelled or failed meanwhile.
        auto request = self();
        lock.unlock();
        performOnMain([request] { request->requestStarted(); });
        lock.lock();
        if (m_cancelled || m_complete)
            return;
    }
    // Per-attempt state is reset because redirects and retries start the same object again.
    m_download_complete = false;
    m_complete = false;
    m_total_bytes_read = 0;
    m_last_bytes_read = 0;
    // The original URL is taken only on the first attempt, not after a redirect.
    if (m_redirect_count == 0)
        m_original_url = m_url;
    // A body sent again is counted again from nothing, against the size its start reports anew.
    if (m_upload_sent_reported != 0 || m_upload_size_reported != 0)
        removeUploadProgressSoFar();
    m_last_bytes_sent = 0;
    m_total_bytes_sent = 0;
    m_upload_buffer_size = 0;
    m_updated_progress = false;
    m_content_length = 0;
    m_response_headers.clear();
    m_have_examined_headers = false;
    m_append_download.reset();
    // Without a destination path the body goes to memory, into a fresh buffer each attempt.
    if (downloadDestinationPath.empty())
        m_raw_response_data = ns::MutableData::create();
    m_read_stream_is_scheduled = false;

    // Uploads read through the throttled stream, which holds every read to the allowance.
    std::shared_ptr<net::InputStream> body;
    // A disk body is sent from its compressed file when that exists, else from the file itself.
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
    if (m_url->scheme() && asciiLowercased(*m_url->scheme()) == "https") {
        if (!validatesSecureCertificate)
            stream->setValidatesCertificateChain(false);
        if (!m_client_certificate_file.empty())
            stream->setClientCertificate(m_client_certificate_file, m_client_key_file);
    }
    // A proxy is used only when both host and port are set; an empty type means HTTP, and SOCKS
    // maps to SOCKS5.
    if (!proxyHost.empty() && proxyPort != 0) {
        if (proxyType.empty())
            proxyType = std::string(net::ProxyTypeHTTP);
        stream->setProxy(proxyType == net::ProxyTypeSOCKS ? net::HTTPReadStream::ProxyKind::SOCKS5 : net::HTTPReadStream::ProxyKind::HTTP, proxyHost, proxyPort);
    }

    // Expired idle records go first, so none of them is picked below.
    expirePersistentConnections();
    std::shared_ptr<net::HTTPReadStream> oldStream;
    {
        std::lock_guard pool(connectionPoolLock());
        chooseConnectionLocked();
        if (m_connection_info) {
            // The record's previous stream is closed only after the new one has opened on the same
            // connection id.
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
        // Scheduled now unless the throttle holds a wake-up time still in the future while
        // throttling is on.
        if (!wake || *wake <= ns::currentTime() || !isBandwidthThrottled())
            scheduleReadStream();
    }
    std::weak_ptr<HttpRequest> weak = std::static_pointer_cast<HttpRequest>(shared_from_this());
    // The stream holds the request weakly, so a pending event never keeps a released request
    // alive.
    stream->setClient([weak](net::HTTPReadStream::Event event) {
        if (auto request = weak.lock())
            request->handleNetworkEvent(event);
    });
    bool opened = stream->open();
    if (oldStream)
        oldStream->close();
    if (!opened) {
        m_connection_can_be_reused = false;
        destroyReadStream();
        failWithError(httpError(HttpErrorBuildingRequest, "Unable to start HTTP connection"));
        return;
    }
    // Only a main request resets its indicators: the upload size grows by the body length, or by 1
    // without accurate progress; the download indicator goes to 0 unless a partial file is
    // resumed.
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
    // Every 0.25 s: time-outs, throttling and upload progress; the timer holds the request weakly
    // and updateStatus stops it once the request is no longer running.
    m_status_timer = ns::Timer::timerWithTimeInterval(0.25, true, [weak](ns::Timer&) {
        if (auto request = weak.lock())
            request->updateStatus();
    });
    m_run_loop->addTimer(m_status_timer, m_run_loop_mode);
}

void HttpRequest::chooseConnectionLocked()
{
    // Without host or scheme there is nothing to pool by, so persistence is turned off for this
    // request.
    if (!m_url->host() || !m_url->scheme()) {
        m_connection_info = nullptr;
        shouldAttemptPersistentConnection = false;
    }
    if (!shouldAttemptPersistentConnection) {
        m_connection_info = nullptr;
        return;
    }
    std::string host = *m_url->host();
    std::string scheme = *m_url->scheme();
    int port = m_url->port().value_or(0);
    auto& pool = connectionPool();
    if (m_connection_info) {
        // The held record is dropped when it serves another address, or another request id; an
        // expired one is also taken out of the pool and its connection closed.
        if (m_connection_info->host != host || m_connection_info->scheme != scheme || m_connection_info->port != port) {
            m_connection_info = nullptr;
        } else if (m_connection_info->expires && *m_connection_info->expires < monotonicNow()) {
            std::erase(pool, m_connection_info);
            net::HTTPReadStream::closeConnection(m_connection_info->id);
            m_connection_info = nullptr;
        } else if (m_connection_info->request && m_connection_info->request != m_request_id) {
            m_connection_info = nullptr;
        }
    }
    if (!m_connection_info) {
        // The last matching idle record wins, since the loop does not stop at the first.
        for (const auto& record : pool) {
            if (!record->request && record->host == host && record->scheme == scheme && record->port == port)
                m_connection_info = record;
        }
    }
    if (!m_connection_info) {
        auto record = std::make_shared<ConnectionRecord>();
        // A new record gets the next connection id.
        record->id = ++g_connection_id_counter;
        record->host = host;
        record->port = port;
        record->scheme = scheme;
        pool.push_back(record);
        m_connection_info = record;
    }
    // The request id is assigned once and kept across redirects and retries, so the request still
    // recognizes a record it marked itself.
    if (!m_request_id)
        m_request_id = ++g_request_id_counter;
    // The record is marked busy for this request and its expiry cleared, so
    // expirePersistentConnections leaves it alone.
    m_connection_info->request = m_request_id;
    m_connection_info->expires.reset();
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
    // Half a second later, and only if no stream is scheduled by then, the indicator is hidden;
    // the token keys the delayed call.
    ns::performAfterDelay(&token, [] { hideNetworkActivityIndicatorIfNeeeded(); }, 0.5);
}

void HttpRequest::hideNetworkActivityIndicatorIfNeeeded()
{
    std::lock_guard pool(connectionPoolLock());
    if (g_scheduled_stream_count == 0)
        hideNetworkActivityIndicator();
}

void HttpRequest::scheduleReadStream()
{
    if (!m_read_stream || m_read_stream_is_scheduled)
        return;
    {
        std::lock_guard pool(connectionPoolLock());
        // Counted before scheduling; m_read_stream_is_scheduled pairs each increment with one
        // decrement in unscheduleReadStream.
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
        // The last stream to go hides the indicator only after the delay, and only if none was
        // scheduled since.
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
    unscheduleReadStream();
    // The client is cleared before closing, so no event from the closing stream reaches the
    // request.
    m_read_stream->setClient(nullptr);
    // A finished exchange leaves its connection to its record; an unfinished one closes it.
    m_read_stream->close();
    m_read_stream = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Status timer, time-outs and retries.

void HttpRequest::updateStatus()
{
    checkRequestStatus();
    // The timer stops itself once the request is no longer running.
    if (!m_in_progress && m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
}

bool HttpRequest::shouldTimeOut()
{
    double idle = monotonicNow() - m_last_activity_time;
    // No time-out without a scheduled stream, before any activity, with a time-out of 0 or less,
    // or while idle no longer than the time-out.
    if (!m_read_stream || !m_read_stream_is_scheduled || m_last_activity_time < 0 || timeOutSeconds <= 0 || idle <= timeOutSeconds)
        return false;
    // With a body, a stall counts only once more than the buffered part has been sent, or after
    // 1.5 times the time-out. E.g. time-out 10 s, nothing past the buffer sent: idle 12 s does not
    // time out, 16 s does.
    return m_post_length == 0 || (m_upload_buffer_size > 0 && m_total_bytes_sent > m_upload_buffer_size) || idle > 1.5 * timeOutSeconds;
}

void HttpRequest::checkRequestStatus()
{
    std::unique_lock lock(m_cancelled_lock);
    if (m_cancelled || m_complete)
        return;
    performThrottling();
    if (shouldTimeOut()) {
        // Each time-out uses up one retry; with none left the request fails as timed out.
        if (m_retry_count < numberOfTimesToRetryOnTimeout) {
            // The stalled exchange goes, and its connection with it: the retry starts afresh,
            // from the bytes the closed download file holds.
            m_will_retry_request = true;
            cancelLoad();
            m_will_retry_request = false;
            updatePartialDownloadSize();
            // The Range goes straight into the built message, which startRequest reuses as it
            // stands.
            if (m_partial_download_size > 0)
                m_request->setHeaderField("Range", ns::format("bytes=%llu-", static_cast<unsigned long long>(m_partial_download_size)));
            ++m_retry_count;
            {
                std::lock_guard pool(connectionPoolLock());
                if (m_connection_info) {
                    m_connection_info->request.reset();
                    std::erase(connectionPool(), m_connection_info);
                    net::HTTPReadStream::closeConnection(m_connection_info->id);
                    m_connection_info = nullptr;
                }
            }
            lock.unlock();
            startRequest();
            return;
        }
        // Out of retries: the request fails with the shared timed-out error and its transfer
        // stops.
        failWithError(sharedErrorFor(HttpErrorTimedOut));
        cancelLoad();
        m_complete = true;
        return;
    }
    if (m_read_stream) {
        // Bytes sent are read here only; the rise since the last tick counts as activity and
        // against the bandwidth allowance.
        if (m_post_length > 0) {
            m_last_bytes_sent = m_total_bytes_sent;
            m_total_bytes_sent = m_read_stream->requestBytesWritten();
            if (m_total_bytes_sent > m_last_bytes_sent) {
                m_last_activity_time = monotonicNow();
                incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(m_total_bytes_sent - m_last_bytes_sent));
            }
        }
        updateProgressIndicators();
    }
}

// ---------------------------------------------------------------------------------------------
// Stream events.

void HttpRequest::handleNetworkEvent(net::HTTPReadStream::Event event)
{
    // Holds the request through the handlers, which may let go of its other owners.
    auto keep = self();
    {
        std::lock_guard lock(m_cancelled_lock);
        if (m_complete || m_cancelled)
            return;
        // Each event is handled under the request's lock; a completed or cancelled request ignores
        // late events.
        switch (event) {
        case net::HTTPReadStream::EndEncountered:
            handleStreamComplete();
            break;
        case net::HTTPReadStream::ErrorOccurred:
            handleStreamError();
            break;
        case net::HTTPReadStream::HasBytesAvailable:
            handleBytesAvailable();
            break;
        }
        // The throttle is checked after every event.
        performThrottling();
    }
    // A redirect answered from the cache was taken on by the cache's answer itself.
    if (m_download_complete && m_needs_redirect && !m_did_use_cached_response) {
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
    } else if (m_download_complete && m_authentication_needed) {
        // An authentication challenge is taken up only once its answer has been read to the end.
        attemptToApplyCredentialsAndResume();
    }
}

void HttpRequest::handleBytesAvailable()
{
    // The headers are read once; if their handling completed the request (e.g. from the cache), no
    // body is read.
    if (!m_have_examined_headers) {
        readResponseHeaders();
        if (m_complete)
            return;
    }
    if (!m_read_stream || !m_read_stream->hasBytesAvailable())
        return;
    // The read size grows with the content length: up to 64 KiB reads 16 KiB, above that 64 KiB,
    // above 256 KiB 256 KiB. E.g. 100000 bytes gives 65536, which the throttle may then cut.
    size_t size = 16384;
    if (m_content_length > 262144)
        size = 262144;
    else if (m_content_length > 65536)
        size = 65536;
    size_t readSize = throttledReadLength(size);
    // One buffer for the life of the request: a large download reads thousands of times.
    if (m_read_buffer_size < size) {
        m_read_buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_read_buffer_size = size;
    }
    uint8_t* bytes = m_read_buffer.get();
    long got = m_read_stream->read(bytes, readSize);
    if (got < 0) {
        handleStreamError();
        return;
    }
    // A read of nothing is ignored; the next event comes later.
    if (got == 0)
        return;
    size_t count = static_cast<size_t>(got);
    std::shared_ptr<ns::Data> inflated;
    // A gzip body is inflated as it arrives unless inflating waits for the end; a failure fails
    // the request, and an empty result becomes empty data so the code below still treats the read
    // as compressed.
    if (isResponseCompressed() && !shouldWaitToInflateCompressedResponses) {
        if (!m_data_decompressor)
            m_data_decompressor = HttpDataDecompressor::decompressor();
        std::shared_ptr<ns::Error> failure;
        inflated = m_data_decompressor->uncompressBytes(bytes, count, &failure);
        if (failure) {
            failWithError(failure);
            return;
        }
        if (!inflated)
            inflated = ns::Data::create();
    }
    // Wire bytes are counted, compressed or not, for progress, time-outs and the bandwidth
    // allowance.
    m_total_bytes_read += static_cast<uint64_t>(got);
    m_last_activity_time = monotonicNow();
    incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(got));
    // A redirect answer's body is never the response, nor is a challenge's: the answer to the
    // retried request follows.
    if (m_needs_redirect || m_authentication_needed)
        return;
    bool wantsData = false;
    {
        std::lock_guard lock(m_blocks_mutex);
        wantsData = static_cast<bool>(m_blocks.dataReceived);
    }
    if (auto held = m_delegate.lock(); held && held->respondsToSelector(didReceiveDataSelector))
        wantsData = true;
    // With a data receiver the bytes go to it on the main thread and are stored nowhere: neither
    // file nor memory.
    if (wantsData) {
        auto request = self();
        auto delivered = inflated ? inflated : ns::Data::withBytes(bytes, count);
        performOnMain([request, delivered] { request->passOnReceivedData(delivered); });
        return;
    }
    if (!downloadDestinationPath.empty()) {
        if (!m_file_download_output_stream) {
            bool append = false;
            // The first write opens the file: a new temporary path, or, when resuming with a Range
            // sent, the saved file.
            if (temporaryFileDownloadPath.empty()) {
                temporaryFileDownloadPath = uniqueTemporaryPath();
            } else if (allowResumeForFileDownloads && (headerValue(m_request_headers, "Range") || (m_request && m_request->headerField("Range")))) {
                // Only a partial answer that starts where the saved bytes end continues them.
                append = m_response_status_code == 206 && [&] {
                    auto range = headerValue(m_response_headers, "Content-Range");
                    if (!range)
                        return false;
                    unsigned long long first = 0;
                    return std::sscanf(range->c_str(), "bytes %llu-", &first) == 1 && first == m_partial_download_size;
                }();
                // A 200, or a 206 starting elsewhere, starts over: the saved bytes come off the
                // download size. E.g. 1000 saved and "bytes 1000-4999/5000" appends; a 200
                // truncates and takes 1000 off.
                if (!append) {
                    incrementDownloadSizeBy(-static_cast<int64_t>(m_partial_download_size));
                    m_partial_download_size = 0;
                }
            }
            m_append_download = append;
            m_file_download_output_stream = net::OutputStream::outputStreamToFileAtPath(temporaryFileDownloadPath, append);
            m_file_download_output_stream->open();
        }
        // The raw bytes always go to the temporary file; their inflated form goes to a second
        // file.
        m_file_download_output_stream->write(bytes, count);
        if (inflated) {
            if (!m_inflated_file_download_output_stream) {
                if (temporaryUncompressedDataDownloadPath.empty())
                    temporaryUncompressedDataDownloadPath = uniqueTemporaryPath();
                m_inflated_file_download_output_stream = net::OutputStream::outputStreamToFileAtPath(temporaryUncompressedDataDownloadPath, m_append_download.value_or(false));
                m_inflated_file_download_output_stream->open();
            }
            m_inflated_file_download_output_stream->write(inflated->bytes(), inflated->length());
        }
        // Only the raw file's stream is checked for errors here.
        if (auto failure = m_file_download_output_stream->streamError()) {
            failWithError(httpError(HttpErrorFileManagement, "Failed to write to file at path '" + temporaryFileDownloadPath + "'", failure));
            cancelLoad();
        }
        return;
    }
    if (inflated)
        m_raw_response_data->appendBytes(inflated->bytes(), inflated->length());
    else
        m_raw_response_data->appendBytes(bytes, count);
}

std::shared_ptr<ns::Error> HttpRequest::replaceDestination(const std::string& from, bool inflate)
{
    std::shared_ptr<ns::Error> underlying;
    // Either inflates the raw file beside the destination and moves that in, or moves `from` in
    // directly; the destination changes only on success.
    if (inflate) {
        // Inflated beside the destination, which changes only when that worked.
        std::string beside = downloadDestinationPath + ".inflating-" + std::to_string(::getpid());
        std::shared_ptr<ns::Error> failure;
        if (!HttpDataDecompressor::uncompressDataFromFile(from, beside, &failure)) {
            ::unlink(beside.c_str());
            return failure;
        }
        if (!replaceFile(beside, downloadDestinationPath, &underlying)) {
            ::unlink(beside.c_str());
            return httpError(HttpErrorFileManagement, "Failed to move file from '" + beside + "' to '" + downloadDestinationPath + "'", underlying);
        }
        return nullptr;
    }
    if (!replaceFile(from, downloadDestinationPath, &underlying))
        return httpError(HttpErrorFileManagement, "Failed to move file from '" + from + "' to '" + downloadDestinationPath + "'", underlying);
    return nullptr;
}

void HttpRequest::handleStreamComplete()
{
    if (m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
    // Set first, so the redirect or challenge in handleNetworkEvent sees the answer was read to
    // the end.
    m_download_complete = true;
    if (!m_have_examined_headers)
        readResponseHeaders();
    // A cached answer already took over this request.
    if (m_did_use_cached_response)
        return;
    std::shared_ptr<ns::Error> fileError;
    {
        // Held so the final progress reports and file moves do not interleave with another
        // request's progress.
        std::lock_guard progress(progressIndicatorLock());
        m_last_bytes_sent = m_total_bytes_sent;
        if (m_read_stream)
            m_total_bytes_sent = m_read_stream->requestBytesWritten();
        m_complete = true;
        // With no length given, the bytes read become the length, so progress can reach 1.
        if (m_content_length == 0)
            m_content_length = m_total_bytes_read;
        updateProgressIndicators();
        if (m_post_body_read_stream) {
            m_post_body_read_stream->close();
            m_post_body_read_stream = nullptr;
        }
        // A compressed body inflated as it came must have reached its stream's end: one cut
        // short is an unreadable body, never a whole one.
        bool inflatedBodyCut = m_data_decompressor && !m_data_decompressor->streamEnded() && !m_needs_redirect && !m_authentication_needed;
        m_data_decompressor = nullptr;
        if (inflatedBodyCut)
            fileError = HttpDataDecompressor::truncatedStreamError();
        if (m_did_create_temporary_post_data_file && !m_authentication_needed) {
            removeTemporaryFile(m_post_body_file_path);
            removeTemporaryFile(m_compressed_post_body_file_path);
        }
        // A redirect drops its files (keeping a resumable raw file); an empty answer makes an
        // empty destination; a gzip answer is inflated or its inflated file moved in, the raw file
        // removed; otherwise the raw file is moved in.
        if (!temporaryFileDownloadPath.empty() && !m_authentication_needed) {
            if (m_file_download_output_stream)
                m_file_download_output_stream->close();
            if (m_inflated_file_download_output_stream)
                m_inflated_file_download_output_stream->close();
            m_file_download_output_stream = nullptr;
            m_inflated_file_download_output_stream = nullptr;
            if (m_needs_redirect) {
                // A redirect answer's bytes never land; a partial file stays for the next hop.
                if (!allowResumeForFileDownloads)
                    removeTemporaryFile(temporaryFileDownloadPath);
                removeTemporaryFile(temporaryUncompressedDataDownloadPath);
            } else if (!fileExists(temporaryFileDownloadPath)) {
                // An empty answer wrote nothing: the destination becomes an empty file.
                std::FILE* empty = std::fopen(temporaryFileDownloadPath.c_str(), "wb");
                if (empty)
                    std::fclose(empty);
                fileError = replaceDestination(temporaryFileDownloadPath, false);
                temporaryFileDownloadPath.clear();
            } else if (isResponseCompressed()) {
                if (shouldWaitToInflateCompressedResponses) {
                    fileError = replaceDestination(temporaryFileDownloadPath, true);
                } else {
                    // A cut inflated body is never moved into place.
                    if (!fileError)
                        fileError = replaceDestination(temporaryUncompressedDataDownloadPath, false);
                    if (fileError)
                        ::unlink(temporaryUncompressedDataDownloadPath.c_str());
                    temporaryUncompressedDataDownloadPath.clear();
                }
                ::unlink(temporaryFileDownloadPath.c_str());
                temporaryFileDownloadPath.clear();
            } else {
                fileError = replaceDestination(temporaryFileDownloadPath, false);
                if (fileError)
                    ::unlink(temporaryFileDownloadPath.c_str());
                temporaryFileDownloadPath.clear();
            }
        }
        // Kept compressed in memory, the body is inflated on demand: it must inflate whole.
        if (!fileError && !m_needs_redirect && !m_authentication_needed && downloadDestinationPath.empty() && isResponseCompressed()
            && shouldWaitToInflateCompressedResponses && m_raw_response_data && m_raw_response_data->length() > 0)
            HttpDataDecompressor::uncompressData(*m_raw_response_data, &fileError);
        // A body handed to data receivers was never kept: storing would keep an empty one.
        if (auto cache = m_download_cache.lock(); cache && !m_did_use_cached_response && !fileError && !passesDataToReceivers())
            cache->storeResponseForRequest(*this, secondsToCache);
    }
    {
        std::lock_guard pool(connectionPoolLock());
        // A connection that will not be reused is unscheduled now.
        if (!m_connection_can_be_reused)
            unscheduleReadStream();
        // The record is freed with an expiry; one that cannot be reused leaves the pool and its
        // connection is closed.
        if (m_connection_info) {
            m_connection_info->request.reset();
            m_connection_info->expires = monotonicNow() + persistentConnectionTimeoutSeconds;
            if (!m_connection_can_be_reused) {
                std::erase(connectionPool(), m_connection_info);
                net::HTTPReadStream::closeConnection(m_connection_info->id);
            }
        }
    }
    // The stream goes before any report, so a receiver's code never sees it.
    destroyReadStream();
    // A challenge is answered (or the request fails) once this event is handled.
    if (m_needs_redirect || m_authentication_needed)
        return;
    // A file or inflation error fails the request even though the transfer itself succeeded.
    if (fileError) {
        failWithError(fileError);
    } else {
        requestFinished();
    }
    markAsFinished();
}

void HttpRequest::handleStreamError()
{
    auto streamError = m_read_stream ? m_read_stream->streamError() : nullptr;
    // A request that already failed only tears its transfer down.
    if (m_error) {
        cancelLoad();
    } else {
        // A broken pipe, a socket not connected or a lost connection gets one retry on a fresh
        // connection.
        bool lost = streamError
            && ((streamError->domain() == ns::NSPOSIXErrorDomain && (streamError->code() == net::POSIXErrorBrokenPipe || streamError->code() == net::POSIXErrorNotConnected))
                || (streamError->domain() == net::StreamErrorDomainCFNetwork && streamError->code() == net::StreamErrorNetworkConnectionLost));
        if (lost && retryUsingNewConnection())
            return;
        std::string text = "A connection failure occurred";
        // Codes in this range get the SSL hint added to the text.
        if (streamError && streamError->domain() == net::OSStatusErrorDomain && streamError->code() >= -9818 && streamError->code() <= -9800)
            text = ns::format("%s: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date)", text.c_str());
        cancelLoad();
        failWithError(httpError(HttpErrorConnectionFailure, text, streamError));
    }
    // Runs the status check once more; a request that already completed returns from it at once.
    checkRequestStatus();
}

bool HttpRequest::retryUsingNewConnection()
{
    // Only a request with no retry yet is retried; a time-out retry counts too.
    if (m_retry_count != 0)
        return false;
    // The flag keeps the body files through cancelLoad, since the retry sends them again.
    m_will_retry_request = true;
    cancelLoad();
    m_will_retry_request = false;
    {
        std::lock_guard pool(connectionPoolLock());
        if (m_connection_info) {
            m_connection_info->request.reset();
            std::erase(connectionPool(), m_connection_info);
            net::HTTPReadStream::closeConnection(m_connection_info->id);
            m_connection_info = nullptr;
        }
    }
    ++m_retry_count;
    startRequest();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Answers from the download cache.

bool HttpRequest::passesDataToReceivers() const
{
    {
        std::lock_guard lock(m_blocks_mutex);
        if (m_blocks.dataReceived)
            return true;
    }
    auto held = m_delegate.lock();
    return held && held->respondsToSelector(didReceiveDataSelector);
}

void HttpRequest::endTransferForCachedResponse()
{
    // The exchange is cut before its body is read, so nothing of it is kept.
    if (m_status_timer) {
        m_status_timer->invalidate();
        m_status_timer = nullptr;
    }
    {
        // The exchange is cut short, so its connection cannot serve another request.
        std::lock_guard pool(connectionPoolLock());
        if (m_connection_info) {
            m_connection_info->request.reset();
            std::erase(connectionPool(), m_connection_info);
            net::HTTPReadStream::closeConnection(m_connection_info->id);
            m_connection_info = nullptr;
        }
    }
    m_connection_can_be_reused = false;
    destroyReadStream();
    if (m_post_body_read_stream) {
        m_post_body_read_stream->close();
        m_post_body_read_stream = nullptr;
    }
}

void HttpRequest::useDataFromCache()
{
    auto keep = self();
    auto main = m_main_request.lock();
    // A HEAD request's cached answer fills its main request.
    HttpRequest& target = main ? *main : *this;
    auto cache = m_download_cache.lock();
    auto headers = cache ? cache->cachedResponseHeadersForURL(*m_url) : nullptr;
    auto bodyPath = cache ? cache->pathToCachedResponseDataForURL(*m_url) : std::nullopt;
    if (headers && bodyPath) {
        auto fields = HttpDownloadCache::headerFieldsFromCachedHeaders(*headers);
        // The status comes from the stored key CachedStatusCodeKey; a missing value reads as 0.
        m_response_status_code = std::atoi(headerValue(fields, CachedStatusCodeKey).value_or("0").c_str());
        m_did_use_cached_response = true;
        target.m_response_headers = fields;
        target.m_have_examined_headers = true;
        std::shared_ptr<ns::Error> fileError;
        if (!target.downloadDestinationPath.empty()) {
            // The caller's file is a copy: removing it must never damage the cache.
            const std::string& destination = target.downloadDestinationPath;
            std::string beside = destination + ".from-cache-" + std::to_string(::getpid());
            auto manager = ns::FileManager::defaultManager();
            ::unlink(beside.c_str());
            std::shared_ptr<ns::Error> underlying;
            // Copied beside the destination, then moved over it, so on failure the destination is
            // as it was.
            if (!manager->copyItemAtPath(*bodyPath, beside, &underlying) || !replaceFile(beside, destination, &underlying)) {
                ::unlink(beside.c_str());
                fileError = httpError(HttpErrorFileManagement, "Failed to copy file from '" + *bodyPath + "' to '" + destination + "'", underlying);
            }
        } else {
            // An unreadable body file gives empty data, not a failure.
            auto body = ns::Data::dataWithContentsOfFile(*bodyPath);
            target.m_raw_response_data = ns::MutableData::create();
            if (body)
                target.m_raw_response_data->appendData(*body);
        }
        // The length comes from the stored header; a missing one reads as 0.
        target.m_content_length = std::strtoull(headerValue(fields, "Content-Length").value_or("0").c_str(), nullptr, 10);
        target.m_total_bytes_read = target.m_content_length;
        target.parseStringEncodingFromHeaders();
        target.m_response_cookies.clear();
        if (auto setCookie = headerValue(fields, "Set-Cookie")) {
            double time = ns::currentTime();
            for (const auto& field : splitSetCookieHeader(*setCookie)) {
                if (auto cookie = net::HTTPCookie::fromSetCookie(field, *m_url, time))
                    target.m_response_cookies.push_back(*cookie);
            }
        }
        if (fileError) {
            failWithError(fileError);
            return;
        }
        // A cached redirect is followed like a live one, unless a receiver confirms it first.
        if (willRedirect()) {
            if (!willAskDelegateToConfirmRedirect())
                performRedirect();
            return;
        }
    }
    // The target completes; a HEAD request finishes its main request, then itself.
    target.m_complete = true;
    target.m_download_complete = true;
    if (target.m_redirect_count == 0)
        target.m_original_url = target.url();
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    if (main)
        markAsFinished();
}

// ---------------------------------------------------------------------------------------------
// Response headers and redirects.

void HttpRequest::readResponseHeaders()
{
    // Cleared on every read, so a challenge from a previous answer does not linger.
    m_authentication_needed = HttpAuthNotNeeded;
    auto head = m_read_stream ? m_read_stream->responseHeader() : nullptr;
    // Incomplete headers are tried again on the next event: m_have_examined_headers stays false.
    if (!head || !head->isHeaderComplete())
        return;
    m_have_examined_headers = true;
    m_response_headers = head->allHeaderFields();
    m_response_status_code = head->statusCode();
    m_response_status_message = head->statusLine();
    m_response_head = head;
    // A fresh cached answer cuts the transfer short: the cache's expiry is renewed and the stored
    // copy answers.
    if (auto cache = m_download_cache.lock(); cache && cache->canUseCachedDataForRequest(*this)) {
        cache->updateExpiryForRequest(*this, secondsToCache);
        endTransferForCachedResponse();
        useDataFromCache();
        return;
    }
    // 401 asks for server credentials, 407 for proxy credentials.
    if (m_response_status_code == 401)
        m_authentication_needed = HttpAuthHTTPNeeded;
    else if (m_response_status_code == 407)
        m_authentication_needed = HttpAuthProxyNeeded;
    // Basic credentials that worked unasked are saved for the session when session persistence is
    // on.
    if (!m_authentication_needed && !m_request_authentication && authenticationScheme == "Basic" && !username.empty() && !password.empty()
        && useSessionPersistence && m_response_status_code != 401) {
        SessionCredentials entry;
        entry.credentials = std::make_shared<net::HTTPCredentials>(net::HTTPCredentials { username, password, std::nullopt });
        entry.url = m_url;
        entry.authenticationScheme = "Basic";
        storeAuthenticationCredentialsInSessionStore(entry);
    }
    parseStringEncodingFromHeaders();
    m_response_cookies.clear();
    // One cookie per Set-Cookie line: a comma inside one value never starts another cookie.
    if (auto fields = head->headerFieldValues("Set-Cookie"); !fields.empty()) {
        double time = ns::currentTime();
        for (const auto& field : fields) {
            if (auto cookie = net::HTTPCookie::fromSetCookie(field, *m_url, time))
                m_response_cookies.push_back(*cookie);
        }
        if (useCookiePersistence) {
            for (const auto& cookie : net::HTTPCookieStorage::sharedHTTPCookieStorage().setCookies(m_response_cookies, *m_url))
                addSessionCookie(cookie);
        }
    }
    if (!willRedirect()) {
        auto main = m_main_request.lock();
        HttpRequest& target = main ? *main : *this;
        // The flags asked are this request's own: a HEAD request counts for the request it serves.
        if (auto length = headerValue(m_response_headers, "Content-Length")) {
            unsigned long long parsed = std::strtoull(length->c_str(), nullptr, 0);
            // A HEAD answer with Content-Length exactly 20 while compression is allowed is handled
            // like a missing length: the main request drops accurate progress and counts 1.
            if (main && allowCompressedResponse && parsed == 20 && showAccurateProgress && shouldResetDownloadProgress) {
                main->showAccurateProgress = false;
                main->incrementDownloadSizeBy(1);
            } else {
                // The size includes a resumed file: 4000 left plus 1000 saved grows the download
                // size by 5000.
                target.m_content_length = parsed;
                if (showAccurateProgress && shouldResetDownloadProgress)
                    target.incrementDownloadSizeBy(static_cast<int64_t>(target.m_content_length + target.m_partial_download_size));
            }
        } else if (showAccurateProgress && shouldResetDownloadProgress) {
            target.showAccurateProgress = false;
            target.incrementDownloadSizeBy(1);
        }
    }
    if (shouldAttemptPersistentConnection) {
        auto connection = asciiLowercased(headerValue(m_response_headers, "Connection").value_or(""));
        // HTTP/1.1 keeps the connection unless it says close; HTTP/1.0 keeps it only with
        // keep-alive.
        if ((head->version() != net::HTTPVersion1_0 || connection == "keep-alive") && connection != "close") {
            // With a Keep-Alive header the connection is reused only when max exceeds 5, and its
            // timeout sets the expiry: "timeout=15, max=100" gives 15 s; "max=3" gives no reuse;
            // no timeout gives 0.
            if (auto keepAlive = headerValue(m_response_headers, "Keep-Alive")) {
                int timeout = 0, max = 0;
                auto at = keepAlive->find("timeout=");
                if (at != std::string::npos)
                    timeout = std::atoi(keepAlive->c_str() + at + 8);
                at = keepAlive->find("max=");
                if (at != std::string::npos)
                    max = std::atoi(keepAlive->c_str() + at + 4);
                if (max > 5) {
                    m_connection_can_be_reused = true;
                    persistentConnectionTimeoutSeconds = timeout;
                }
            } else {
                m_connection_can_be_reused = true;
            }
        }
    }
    auto request = self();
    auto headers = m_response_headers;
    // A copy of the headers goes to the main thread, so the report does not read fields this
    // thread may change.
    performOnMain([request, headers] { request->requestReceivedResponseHeaders(headers); });
}

bool HttpRequest::willRedirect()
{
    // Only these four statuses redirect, and only with a Location the current URL can resolve.
    if (!shouldRedirect)
        return false;
    auto location = headerValue(m_response_headers, "Location");
    if (!location)
        return false;
    int status = m_response_status_code;
    if (status != 301 && status != 302 && status != 303 && status != 307)
        return false;
    // A relative Location is resolved against the current URL; one that cannot be parsed means no
    // redirect.
    auto next = ns::URL::URLWithString(*location, m_url);
    if (!next)
        return false;
    auto request = self();
    performOnMain([request] { request->requestRedirected(); });
    // A 307, or a 301 or 302 under RFC 2616 behaviour, keeps method, body and headers.
    if (status == 307 || (status != 303 && shouldUseRFC2616RedirectBehaviour)) {
        // The headers stay; the Cookie field is chosen again once the next address is known
        // (performRedirect). One the cookie list wrote goes now; one the caller wrote stays.
        auto main = m_main_request.lock();
        if (!(main ? main->requestCookies : requestCookies).empty())
            std::erase_if(m_request_headers, [](const auto& field) { return net::headerNamesEqual(field.first, "Cookie"); });
    } else {
        // Otherwise the redirect becomes a GET without a body, keeping only User-Agent and Accept;
        // the other headers are built anew.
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
    // The cookie list is cleared: the next address's cookies come from the store when headers are
    // applied.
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
    // setURL drops the built message and authentication state, so main rebuilds them for the new
    // address.
    setURL(next);
    // A redirect that keeps its headers sends the cookies of the address it goes to.
    if (m_have_built_request_headers)
        applyCookieHeader();
    m_complete = true;
    m_needs_redirect = false;
    ++m_redirect_count;
    m_have_examined_headers = false;
    // Five redirects are followed; the sixth fails with too many redirects.
    if (m_redirect_count < 6) {
        lock.unlock();
        // main runs again on this thread with the lock released.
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
    m_credentials_supplied = false;
    m_authentication_retry_count = 0;
}

void HttpRequest::redirectToURL(std::shared_ptr<ns::URL> target)
{
    {
        std::lock_guard lock(m_cancelled_lock);
        // A receiver supplies the address here; performRedirect follows it on the request's own
        // loop.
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
    // The pending address is taken away, so the redirect goes on only when a receiver calls
    // redirectToURL.
    auto target = m_redirect_url;
    m_redirect_url = nullptr;
    auto request = self();
    performOnMain([request, target] { request->requestWillRedirectToURL(target); });
    return true;
}

void HttpRequest::parseStringEncodingFromHeaders()
{
    // Without a charset in Content-Type the default encoding is kept.
    unsigned encoding = defaultResponseEncoding;
    std::string mime;
    auto contentType = headerValue(m_response_headers, "Content-Type");
    parseMimeType(&mime, &encoding, contentType);
    m_response_encoding = encoding;
    m_response_charset = convertibleCharset(contentType).value_or("");
}

bool HttpRequest::isResponseCompressed() const
{
    auto encoding = headerValue(m_response_headers, "Content-Encoding");
    // A substring test: "x-gzip" counts as compressed too.
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::shared_ptr<ns::Data> HttpRequest::responseData() const
{
    if (!m_raw_response_data)
        return nullptr;
    // A body kept compressed is inflated on every call; nothing is cached.
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses)
        return HttpDataDecompressor::uncompressData(*m_raw_response_data, nullptr);
    return m_raw_response_data;
}

std::optional<std::string> HttpRequest::responseString() const
{
    auto data = responseData();
    if (!data)
        return std::nullopt;
    // Decoded with the encoding the headers named, else the default.
    return decodeText(*data, m_response_encoding ? m_response_encoding : defaultResponseEncoding, m_response_charset);
}

// ---------------------------------------------------------------------------------------------
// Headers and body.

void HttpRequest::addRequestHeader(std::string name, std::string value)
{
    // The first field whose name matches without case has its value replaced in place; otherwise
    // the field is appended, so order is kept.
    for (auto& field : m_request_headers) {
        if (net::headerNamesEqual(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    m_request_headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::setupPostBody()
{
    // A disk body gets one temporary file, made once and marked for removal.
    if (m_stream_from_disk) {
        if (m_post_body_file_path.empty()) {
            m_post_body_file_path = uniqueTemporaryPath();
            m_did_create_temporary_post_data_file = true;
        }
        if (!m_post_body_write_stream) {
            m_post_body_write_stream = net::OutputStream::outputStreamToFileAtPath(m_post_body_file_path, false);
            m_post_body_write_stream->open();
        }
    } else if (!m_post_body) {
        m_post_body = ns::MutableData::create();
    }
}

void HttpRequest::appendPostData(const std::shared_ptr<const ns::Data>& data)
{
    setupPostBody();
    if (!data || data->length() == 0)
        return;
    if (m_stream_from_disk) {
        // Only the first write error is kept; buildPostBody fails the request with it.
        if (m_post_body_write_stream->write(data->bytes(), data->length()) < 0 && !m_body_error)
            m_body_error = httpError(HttpErrorFileManagement, "Failed to write to file at path '" + m_post_body_file_path + "'", m_post_body_write_stream->streamError());
    } else {
        m_post_body->appendData(*data);
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& path)
{
    setupPostBody();
    auto input = net::InputStream::inputStreamWithFileAtPath(path);
    auto fail = [&](std::shared_ptr<ns::Error> underlying) {
        // A cut body is never sent: the request fails when it starts.
        if (!m_body_error)
            m_body_error = httpError(HttpErrorFileManagement, "Failed to read file at path '" + path + "'", std::move(underlying));
    };
    if (!input->open()) {
        fail(input->streamError());
        return;
    }
    // Read in 256 KiB pieces; a read error stops the loop but keeps what was appended, and
    // m_body_error fails the request.
    std::vector<uint8_t> buffer(262144);
    for (;;) {
        long got = input->read(buffer.data(), buffer.size());
        if (got < 0) {
            fail(input->streamError());
            break;
        }
        if (got == 0)
            break;
        appendPostData(ns::Data::withBytes(buffer.data(), static_cast<size_t>(got)));
    }
    input->close();
}

void HttpRequest::buildPostBody()
{
    // Built once per request; redirects and retries reuse the result.
    if (m_have_built_post_body)
        return;
    if (m_body_error) {
        failWithError(m_body_error);
        return;
    }
    // A disk body's writer is closed and checked, the file compressed once into a second file if
    // wanted, and the length taken from the file sent.
    if (!m_post_body_file_path.empty()) {
        if (m_post_body_write_stream) {
            m_post_body_write_stream->close();
            if (auto failure = m_post_body_write_stream->streamError()) {
                m_post_body_write_stream = nullptr;
                failWithError(httpError(HttpErrorFileManagement, "Failed to write to file at path '" + m_post_body_file_path + "'", failure));
                return;
            }
            m_post_body_write_stream = nullptr;
        }
        std::string measured = m_post_body_file_path;
        if (shouldCompressRequestBody) {
            if (m_compressed_post_body_file_path.empty()) {
                m_compressed_post_body_file_path = uniqueTemporaryPath();
                std::shared_ptr<ns::Error> failure;
                if (!HttpDataCompressor::compressDataFromFile(m_post_body_file_path, m_compressed_post_body_file_path, &failure)) {
                    failWithError(failure);
                    return;
                }
            }
            measured = m_compressed_post_body_file_path;
        }
        std::shared_ptr<ns::Error> failure;
        auto size = fileSize(measured, &failure);
        if (!size) {
            failWithError(httpError(HttpErrorFileManagement, "Failed to get attributes for file at path '" + measured + "'", failure));
            return;
        }
        m_post_length = *size;
    } else {
        if (shouldCompressRequestBody && m_post_body && m_post_body->length()) {
            std::shared_ptr<ns::Error> failure;
            m_compressed_post_body = HttpDataCompressor::compressData(*m_post_body, &failure);
            if (failure) {
                failWithError(failure);
                return;
            }
            m_post_length = m_compressed_post_body ? m_compressed_post_body->length() : 0;
        } else {
            m_post_length = m_post_body ? m_post_body->length() : 0;
        }
    }
    // A body turns GET, DELETE or HEAD into POST and sets Content-Length; an empty body adds
    // neither.
    if (m_post_length > 0) {
        if (m_method == "GET" || m_method == "DELETE" || m_method == "HEAD")
            setRequestMethod("POST");
        addRequestHeader("Content-Length", ns::format("%llu", static_cast<unsigned long long>(m_post_length)));
    }
    m_have_built_post_body = true;
}

void HttpRequest::buildRequestHeaders()
{
    if (m_have_built_request_headers)
        return;
    // Set first, so a failure below does not build the headers twice.
    m_have_built_request_headers = true;
    // A HEAD request only copies its main request's headers.
    if (auto main = m_main_request.lock()) {
        for (const auto& [name, value] : main->m_request_headers)
            addRequestHeader(name, value);
        return;
    }
    applyCookieHeader();
    // A caller's User-Agent header stays; otherwise the request's own agent, else the default.
    if (!headerValue(m_request_headers, "User-Agent")) {
        if (!userAgent.empty())
            addRequestHeader("User-Agent", userAgent);
        else if (auto agent = defaultUserAgentString())
            addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse)
        addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody)
        addRequestHeader("Content-Encoding", "gzip");
    // A saved partial file is resumed with a Range from its size: 1000 saved bytes give
    // "bytes=1000-".
    updatePartialDownloadSize();
    if (m_partial_download_size > 0)
        addRequestHeader("Range", ns::format("bytes=%llu-", static_cast<unsigned long long>(m_partial_download_size)));
}

void HttpRequest::applyCookieHeader()
{
    // Stored cookies for the address are appended to the request's own list.
    if (useCookiePersistence && m_url) {
        for (const auto& cookie : net::HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*m_url))
            requestCookies.push_back(cookie);
    }
    auto main = m_main_request.lock();
    // A HEAD request sends its main request's cookies.
    const auto& cookies = main ? main->requestCookies : requestCookies;
    if (cookies.empty())
        return;
    // Within the field's bound: a site that set too many cookies still gets the rest.
    if (auto field = net::HTTPCookieStorage::cookieFieldValue(cookies))
        addRequestHeader("Cookie", *field);
}

void HttpRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& secret)
{
    // "user:secret" in base64 after "Basic ".
    auto pair = ns::Data::withString(user + ":" + secret);
    addRequestHeader("Authorization", "Basic " + base64forData(*pair));
    authenticationScheme = "Basic";
}

void HttpRequest::applyAuthorizationHeader()
{
    // Nothing goes out before a challenge unless asked for.
    if (!shouldPresentCredentialsBeforeChallenge)
        return;
    if (!headerValue(m_request_headers, "Authorization") && !username.empty() && !password.empty() && authenticationScheme == "Basic")
        addBasicAuthenticationHeaderWithUsername(username, password);
    // The session's server entry only where no Authorization went out; its proxy entry always.
    applySessionCredentialsBeforeChallenge();
}

void HttpRequest::updatePartialDownloadSize()
{
    // Only with resuming on, a destination and an existing temporary file.
    if (!allowResumeForFileDownloads || downloadDestinationPath.empty() || temporaryFileDownloadPath.empty() || !fileExists(temporaryFileDownloadPath))
        return;
    std::shared_ptr<ns::Error> failure;
    auto size = fileSize(temporaryFileDownloadPath, &failure);
    if (!size) {
        failWithError(httpError(HttpErrorFileManagement, "Failed to get attributes for file at path '" + temporaryFileDownloadPath + "'", failure));
        return;
    }
    m_partial_download_size = *size;
}

// ---------------------------------------------------------------------------------------------
// Reports, on the main thread.

void HttpRequest::callDelegate(HttpSelector selector, const std::function<void(HttpRequestDelegate&)>& call)
{
    // The delegate is taken under the lock and called without it, so its code may call back into
    // the request.
    std::shared_ptr<HttpRequestDelegate> held;
    {
        std::lock_guard lock(m_cancelled_lock);
        held = m_delegate.lock();
    }
    // An empty selector, or one the delegate does not answer, calls nothing.
    if (held && selector != HttpSelector::None && held->respondsToSelector(selector))
        call(*held);
}

// Calls the delegate method a selector slot names.
void invokeSelector(HttpRequestDelegate& target, HttpSelector selector, HttpRequest& request)
{
    // A selector with no case here calls nothing.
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
    // A failed request, or a HEAD request, reports no start; the order is delegate, block, queue.
    if (error() || !m_main_request.expired())
        return;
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
    callDelegate(didReceiveResponseHeadersSelector, [&](HttpRequestDelegate& target) { target.requestDidReceiveResponseHeaders(*this, headers); });
    if (auto block = currentBlock(&Blocks::headersReceived))
        block(headers);
    if (auto held = queue())
        held->requestDidReceiveResponseHeaders(*this, headers);
}

void HttpRequest::requestWillRedirectToURL(std::shared_ptr<ns::URL> target)
{
    // Reported for HEAD requests too; the queue hears only if it answers the selector.
    if (error())
        return;
    callDelegate(willRedirectSelector, [&](HttpRequestDelegate& receiver) { receiver.requestWillRedirectToURL(*this, target); });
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
    if (error() || !m_main_request.expired())
        return;
    // The finish is reported on the main thread.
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
    // Delegate, block, then queue, like the other reports.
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
    // The slots are emptied under the lock and the blocks released on the main thread.
    auto held = std::make_shared<Blocks>();
    {
        std::lock_guard lock(m_blocks_mutex);
        *held = std::move(m_blocks);
        m_blocks = Blocks {};
    }
    performOnMain([held]() mutable { held.reset(); });
}

// ---------------------------------------------------------------------------------------------
// Progress.

void HttpRequest::callProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    std::weak_ptr<HttpRequest> weak = self();
    auto read = [weak, upload]() -> std::shared_ptr<HttpProgressDelegate> {
        auto request = weak.lock();
        if (!request)
            return nullptr;
        return upload ? request->uploadProgressDelegate() : request->downloadProgressDelegate();
    };
    // Checked here to skip the main-thread hop; read again there, so a receiver cleared meanwhile
    // hears nothing.
    auto first = read();
    if (!first || !first->respondsToProgressSelector(selector))
        return;
    // Read again on the main thread: a receiver cleared meanwhile hears nothing.
    auto request = self();
    performOnMain([request, read, selector, call] {
        auto target = read();
        if (target && target->respondsToProgressSelector(selector))
            call(*target);
    });
}

void HttpRequest::callQueueProgress(HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    // The queue is asked on the main thread whether it answers the selector.
    if (!queue())
        return;
    auto request = self();
    performOnMain([request, selector, call] {
        auto held = request->queue();
        if (held && held->respondsToProgressSelector(selector))
            call(*held);
    });
}

void HttpRequest::tellProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call)
{
    callQueueProgress(selector, call);
    callProgress(upload, selector, call);
}

template <class B>
B HttpRequest::currentBlock(B Blocks::*field) const
{
    // A copy is returned, so a block may replace blocks while it runs.
    std::lock_guard lock(m_blocks_mutex);
    return m_blocks.*field;
}

template <class B, class... Args>
void HttpRequest::callBlockOnMain(B Blocks::*field, Args... args)
{
    if (!currentBlock(field))
        return;
    auto request = self();
    // The arguments are captured by value, so they hold this moment's numbers.
    performOnMain([request, field, args...] {
        if (auto current = request->currentBlock(field))
            current(args...);
    });
}

void HttpRequest::updateProgressIndicator(bool upload, uint64_t progress, uint64_t total)
{
    // An empty total means nothing to wait for: 0 until complete, then 1.
    float fraction = total == 0 ? (m_complete ? 1.0f : 0.0f) : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    // E.g. 250 of 1000 gives 0.25.
    std::lock_guard lock(progressIndicatorLock());
    callProgress(upload, HttpProgressSelector::SetProgress, [fraction](HttpProgressDelegate& target) { target.setProgress(fraction); });
}

void HttpRequest::incrementDownloadSizeBy(int64_t amount)
{
    incrementSizeBy(false, amount);
}

void HttpRequest::incrementUploadSizeBy(int64_t amount)
{
    incrementSizeBy(true, amount);
}

void HttpRequest::incrementSizeBy(bool upload, int64_t amount)
{
    // Only the upload size is tracked, so a restarted body can take back exactly what it added.
    if (upload)
        m_upload_size_reported += amount;
    auto request = self();
    tellProgress(upload, upload ? HttpProgressSelector::IncrementUploadSize : HttpProgressSelector::IncrementDownloadSize,
        [request, amount, upload](HttpProgressDelegate& target) {
            if (upload)
                target.requestIncrementUploadSizeBy(*request, amount);
            else
                target.requestIncrementDownloadSizeBy(*request, amount);
        });
    callBlockOnMain(upload ? &Blocks::uploadSizeIncremented : &Blocks::downloadSizeIncremented, amount);
}

void HttpRequest::updateProgressIndicators()
{
    if (!m_main_request.expired())
        return;
    // Without accurate progress, indicators move only once, at completion.
    if (showAccurateProgress || (m_complete && !m_updated_progress)) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

void HttpRequest::updateDownloadProgress()
{
    // Nothing before headers, during a redirect, or with an unknown length before completion.
    if (!m_have_examined_headers || m_needs_redirect || (m_content_length == 0 && !m_complete))
        return;
    // A resumed file counts as received: 500 read plus 1000 saved is 1500; with length 4000 the
    // indicator shows 1500 of 5000, 0.3.
    uint64_t soFar = m_total_bytes_read + m_partial_download_size;
    int64_t step;
    if (showAccurateProgress && m_content_length > 0) {
        step = static_cast<int64_t>(soFar) - static_cast<int64_t>(m_last_bytes_read);
        if (step == 0)
            return;
    } else {
        // Without accurate progress one step of 1 is reported, once.
        if (m_updated_progress)
            return;
        step = 1;
        m_updated_progress = true;
    }
    auto request = self();
    tellProgress(false, HttpProgressSelector::DidReceiveBytes, [request, step](HttpProgressDelegate& target) { target.requestDidReceiveBytes(*request, step); });
    uint64_t total = m_content_length + m_partial_download_size;
    updateProgressIndicator(false, soFar, total);
    callBlockOnMain(&Blocks::bytesReceived, static_cast<uint64_t>(step), total);
    m_last_bytes_read = soFar;
}

void HttpRequest::updateUploadProgress()
{
    // A cancelled request, or one that has sent nothing, reports nothing.
    if (m_cancelled || m_total_bytes_sent == 0)
        return;
    // What the platform took in at once before the first count is buffered, not sent: it comes
    // off the size, so that the steps that follow add up to it.
    if (m_upload_buffer_size == 0 && m_total_bytes_sent != m_post_length) {
        m_upload_buffer_size = m_total_bytes_sent;
        if (showAccurateProgress)
            incrementUploadSizeBy(-static_cast<int64_t>(m_upload_buffer_size));
    }
    int64_t step;
    if (showAccurateProgress) {
        // The first count after the buffer is skipped: sent 131072 of 1000000 reports nothing;
        // sent 500000 later steps 368928, shown as 368928 of 868928.
        if (!(m_total_bytes_sent == m_post_length || m_last_bytes_sent > 0))
            return;
        step = static_cast<int64_t>(m_total_bytes_sent) - static_cast<int64_t>(m_last_bytes_sent);
    } else {
        step = 1;
        m_updated_progress = true;
    }
    if (step == 0)
        return;
    m_upload_sent_reported += step;
    auto request = self();
    tellProgress(true, HttpProgressSelector::DidSendBytes, [request, step](HttpProgressDelegate& target) { target.requestDidSendBytes(*request, step); });
    uint64_t base = m_upload_buffer_size;
    // The indicator counts from the end of the buffered part, so it runs from 0 to 1.
    updateProgressIndicator(true, m_total_bytes_sent > base ? m_total_bytes_sent - base : 0, m_post_length > base ? m_post_length - base : 0);
    uint64_t total = m_post_length;
    callBlockOnMain(&Blocks::bytesSent, static_cast<uint64_t>(step), total);
}

void HttpRequest::removeUploadProgressSoFar()
{
    // Exactly what was reported: with the buffered part taken off, that is less than was sent.
    int64_t step = -m_upload_sent_reported;
    m_upload_sent_reported = 0;
    auto request = self();
    tellProgress(true, HttpProgressSelector::DidSendBytes, [request, step](HttpProgressDelegate& target) { target.requestDidSendBytes(*request, step); });
    updateProgressIndicator(true, 0, m_post_length);
    callBlockOnMain(&Blocks::bytesSent, static_cast<uint64_t>(step), m_post_length);
    // The size this request added is taken back too.
    if (m_upload_size_reported != 0)
        incrementUploadSizeBy(-m_upload_size_reported);
}

std::shared_ptr<ns::Error> sharedHttpError(long code)
{
    // The shared error for the code.
    return sharedErrorFor(code);
}

} // namespace http
