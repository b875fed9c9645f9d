#include "platform/net/curl_engine.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/reachability.h"
#include "platform/net/trust_anchors.h"
#include "platform/net/url_error.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net::detail {

namespace {

// One RAII owner per curl handle.
class EasyHandle {
public:
    EasyHandle() : m_handle(curl_easy_init()) { }
    ~EasyHandle()
    {
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return m_handle; }

private:
    CURL* m_handle;
};

class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    bool append(const std::string& line)
    {
        curl_slist* list = curl_slist_append(m_list, line.c_str());
        if (!list)
            return false;
        m_list = list;
        return true;
    }
    curl_slist* get() const { return m_list; }
    void clear()
    {
        curl_slist_free_all(m_list);
        m_list = nullptr;
    }

private:
    curl_slist* m_list = nullptr;
};

class MultiHandle {
public:
    MultiHandle() : m_handle(curl_multi_init()) { }
    ~MultiHandle()
    {
        if (m_handle)
            curl_multi_cleanup(m_handle);
    }
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;
    CURLM* get() const { return m_handle; }

private:
    CURLM* m_handle;
};

constexpr long MaximumRedirects = 16;
// Longer than anyone waits; keeps the millisecond arithmetic inside a long.
constexpr double LongestTimeout = 1e6;

std::string lowercasedName(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string bareHost(const std::string& host)
{
    std::string name = lowercasedName(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.ends_with('.'))
        name.pop_back();
    return name;
}

bool isLoopbackHost(const std::string& host)
{
    std::string name = bareHost(host);
    if (name == "localhost" || name.ends_with(".localhost") || name == "::1")
        return true;
    in_addr address {};
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// RFC 6761: names under "invalid" never resolve, and resolvers should not be asked. Names under
// "test" are ours: they reach a service only through the host map, so an unmapped one is
// answered here too, and no query about it leaves the machine.
bool isUnresolvableName(const std::string& host)
{
    std::string name = bareHost(host);
    for (std::string_view domain : { "invalid", "test" }) {
        if (name == domain || (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.'))
            return true;
    }
    return false;
}

int defaultPort(const std::string& scheme)
{
    return scheme == "https" ? 443 : 80;
}

// `stopping` is the engine's flag: no handshake starts once the process exits.
CURLcode addTrustAnchors(CURL*, void* sslContext, void* stopping)
{
    if (static_cast<const std::atomic<bool>*>(stopping)->load())
        return CURLE_ABORTED_BY_CALLBACK;
    addExtraTrustAnchors(sslContext);
    return CURLE_OK;
}

// Scheme, host and port: what a redirect must keep for the caller's credentials to go along.
std::string origin(const ns::URL& url)
{
    std::string scheme = url.scheme() ? lowercasedName(*url.scheme()) : std::string();
    return scheme + "://" + bareHost(url.host().value_or("")) + ":" + std::to_string(url.port().value_or(defaultPort(scheme)));
}

bool isRedirectStatus(long status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool generalNetworkReachable()
{
    auto flags = NetworkReachability::createWithAddress(in_addr { INADDR_ANY })->flags();
    // Without a reading there is no evidence of being offline.
    return !flags || (*flags & ReachabilityFlagsReachable);
}

// Proxies from the environment are for the outside world, never for this machine (nor for a
// mapped host, whose bytes go to loopback).
const std::string& noProxyList()
{
    // Never destroyed: the network thread may first ask for it after the engine's exit handler
    // was registered, and the static's destructor would then run before that handler.
    static const auto* list = new std::string([] {
        std::string hosts = "127.0.0.1,localhost,::1";
        for (const char* name : { "no_proxy", "NO_PROXY" }) {
            if (const char* value = std::getenv(name); value && *value) {
                hosts += ',';
                hosts += value;
                break;
            }
        }
        return hosts;
    }());
    return *list;
}

std::mutex idleClockMutex;
std::shared_ptr<const std::function<std::chrono::steady_clock::time_point()>> idleClock;

// The instant on the idle time-out's clock.
std::chrono::steady_clock::time_point idleNow()
{
    std::shared_ptr<const std::function<std::chrono::steady_clock::time_point()>> clock;
    {
        std::lock_guard lock(idleClockMutex);
        clock = idleClock;
    }
    return clock ? (*clock)() : std::chrono::steady_clock::now();
}

bool isTransportFailure(int curlCode)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

} // namespace

long URLErrorCodeForCurlResult(int curlCode, int osErrno, bool receivedStatusLine, bool networkReachable)
{
    if (isTransportFailure(curlCode) && !networkReachable)
        return URLErrorNotConnectedToInternet;
    switch (curlCode) {
    case CURLE_OK:
        return 0;
    case CURLE_ABORTED_BY_CALLBACK:
        return URLErrorCancelled;
    case CURLE_COULDNT_RESOLVE_HOST:
        return URLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH ? URLErrorNotConnectedToInternet : URLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorTimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return URLErrorNetworkConnectionLost;
    case CURLE_URL_MALFORMAT:
        return URLErrorUnsupportedURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only http(s) loads start, so this is either a redirect to another scheme or a reply
        // that is not HTTP at all (curl takes it for HTTP/0.9).
        return receivedStatusLine ? URLErrorUnsupportedURL : URLErrorBadServerResponse;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLErrorBadServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return URLErrorServerCertificateUntrusted;
    default:
        return URLErrorUnknown;
    }
}

// One load, hop by hop: redirects are followed here rather than inside curl, so that each hop
// sends the cookies of its own URL and stores the ones its reply sets. Lives on the network
// thread only.
struct Transfer {
    CurlEngine::TransferId id = 0;
    std::shared_ptr<URLRequest> request;
    std::shared_ptr<TransferObserver> observer;
    // The URL asked for, which failures name.
    std::string url;
    bool loopback = false;

    // The hop being loaded: its URL, method and whether the request's body still goes along.
    std::shared_ptr<ns::URL> hop;
    std::string hopText;
    std::string method;
    bool sendsBody = true;
    long redirects = 0;

    // The header fields of the latest reply head; redirects and interim replies start anew.
    HTTPHeaderFields headerFields;
    // The latest head's Set-Cookie values as sent: joined into one field they could not be split again.
    std::vector<std::string> setCookies;
    int statusLines = 0;
    // The latest head is a redirect this load follows: its body is skipped.
    bool redirecting = false;
    bool responseDelivered = false;
    // The body bytes last reported as sent.
    int64_t bodySent = 0;

    // The idle timeout: the load fails once this long passes without a byte moving either way.
    std::chrono::steady_clock::duration idleLimit {};
    std::chrono::steady_clock::time_point lastActivity {};
    curl_off_t bytesMoved = 0;
    // Set as the process exits: the load stops at its next progress report.
    const std::atomic<bool>* stopping = nullptr;

    // Declared before the easy handle, which refers to them until cleaned up.
    HeaderList requestHeaders;
    HeaderList connectTo;
    std::string noProxy;
    EasyHandle easy;
    // Set while the easy handle is in the multi handle.
    CURLM* multi = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (multi)
            curl_multi_remove_handle(multi, easy.get());
    }

    void deliverResponseIfNeeded()
    {
        if (responseDelivered)
            return;
        responseDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        auto finalURL = effective ? ns::URL::URLWithString(effective) : nullptr;
        if (!finalURL)
            finalURL = request->URL();
        observer->transferDidReceiveResponse(HTTPURLResponse::create(finalURL, static_cast<int>(status), headerFields));
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* context)
    {
        size_t length = size * count;
        static_cast<Transfer*>(context)->lastActivity = idleNow();
        try {
            static_cast<Transfer*>(context)->readHeaderLine(std::string_view(buffer, length));
        } catch (const std::exception& error) {
            ns::log(std::string("URL loading: ") + error.what());
            return 0;
        }
        return length;
    }

    void readHeaderLine(std::string_view line)
    {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (responseDelivered)
            return; // trailers
        if (line.starts_with("HTTP/")) {
            headerFields = {};
            setCookies.clear();
            redirecting = false;
            ++statusLines;
        } else if (line.empty()) {
            endOfHead();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            // A folded continuation of the previous field.
            if (!headerFields.isEmpty() && HTTPHeaderFields::isValidValue(line)) {
                auto last = headerFields.fields().back();
                headerFields.setValue(last.first, last.second + " " + std::string(trimmed(line)));
            }
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            std::string_view value = trimmed(line.substr(colon + 1));
            // A malformed field is dropped; the rest of the reply still counts.
            if (HTTPHeaderFields::isValidName(name) && HTTPHeaderFields::isValidValue(value)) {
                headerFields.addValue(name, value);
                if (lowercasedName(name) == "set-cookie")
                    setCookies.emplace_back(value);
            }
        }
    }

    void endOfHead()
    {
        if (statusLines == 0)
            return;
        HTTPCookieStorage::sharedHTTPCookieStorage().setCookiesFromResponse(setCookies, *hop);
        setCookies.clear();
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        redirecting = request->followsRedirects() && isRedirectStatus(status) && headerFields.valueForHTTPHeaderField("Location");
    }

    static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded)
    {
        auto& transfer = *static_cast<Transfer*>(context);
        if (transfer.stopping && transfer.stopping->load())
            return 1;
        // Counted here as well as in the header and data callbacks: request bodies move only here.
        if (downloaded + uploaded != transfer.bytesMoved) {
            transfer.bytesMoved = downloaded + uploaded;
            transfer.lastActivity = idleNow();
        }
        if (uploadTotal <= 0 || uploaded <= transfer.bodySent)
            return 0;
        transfer.bodySent = uploaded;
        transfer.observer->transferDidSendBodyData(uploaded, uploadTotal);
        return 0;
    }

    static size_t onData(char* buffer, size_t size, size_t count, void* context)
    {
        auto& transfer = *static_cast<Transfer*>(context);
        size_t length = size * count;
        transfer.lastActivity = idleNow();
        if (transfer.redirecting)
            return length;
        try {
            transfer.deliverResponseIfNeeded();
            transfer.observer->transferDidReceiveData(reinterpret_cast<const uint8_t*>(buffer), length);
        } catch (const std::exception& error) {
            ns::log(std::string("URL loading: an observer failed: ") + error.what());
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    }

    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }
};

struct CurlEngine::Impl {
    struct Pending {
        TransferId id;
        std::shared_ptr<URLRequest> request;
        std::shared_ptr<TransferObserver> observer;
    };

    std::mutex mutex;
    std::vector<Pending> adds;
    std::vector<TransferId> cancels;
    TransferId nextId = 1;

    MultiHandle multi;
    // Network thread only.
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;

    std::thread thread;
    std::atomic<bool> stopping { false };

    void run();
    // Called as the process exits, before the TLS library's own exit handler: loads in flight
    // stop where they are (no observer hears of them again) and the network thread is joined.
    void stopForExit();
    // Ends the loads that have been idle for their whole timeout; answers how long until the
    // next one would, in milliseconds, at most `longest`.
    int endIdleTransfers(int longest);
    void start(Pending pending);
    // The error code that ends a load of `url` before any byte is sent, or 0.
    long refusal(const ns::URL* url, Transfer& transfer);
    // Configures the easy handle for the transfer's hop; false when it cannot be loaded at all.
    bool configure(Transfer& transfer);
    // Puts the transfer's next hop in the multi handle, or ends the transfer with an error.
    void launch(std::unique_ptr<Transfer> transfer);
    void followRedirect(std::unique_ptr<Transfer> transfer);
    void complete(std::unique_ptr<Transfer> transfer, CURLcode result);
    void finish(std::unique_ptr<Transfer> transfer, const std::shared_ptr<ns::Error>& error);
    std::unique_ptr<Transfer> take(TransferId id);
};

CurlEngine& CurlEngine::shared()
{
    // Never destroyed: the network thread serves until the process ends.
    static CurlEngine* engine = new CurlEngine;
    return *engine;
}

CurlEngine::CurlEngine()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_impl = std::make_unique<Impl>();
    if (!m_impl->multi.get())
        ns::Exception::raise(ns::NSInternalInconsistencyException, "URL loading: curl could not start");
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    // The TLS library frees its tables in an exit handler it registered during curl's start above;
    // a handshake still running on the network thread would then read freed memory. Handlers run
    // in reverse order, so this one ends the thread first.
    static Impl* running = nullptr;
    running = m_impl.get();
    std::atexit([] { running->stopForExit(); });
}

void CurlEngine::Impl::stopForExit()
{
    if (!thread.joinable() || std::this_thread::get_id() == thread.get_id())
        return;
    stopping = true;
    curl_multi_wakeup(multi.get());
    // Not bounded: giving up on the thread is what let it read the TLS library's freed tables.
    // It never blocks: sockets are non-blocking, observers hand their work on, and with
    // `stopping` set no new handshake starts and every load aborts at its next progress report.
    thread.join();
}

CurlEngine::~CurlEngine() = default;

CurlEngine::TransferId CurlEngine::addTransfer(const std::shared_ptr<URLRequest>& request, std::shared_ptr<TransferObserver> observer)
{
    auto snapshot = request ? ns::as<URLRequest>(request->copy()) : nullptr;
    TransferId id;
    {
        std::lock_guard lock(m_impl->mutex);
        id = m_impl->nextId++;
        ns::detail::beginWork();
        m_impl->adds.push_back({ id, std::move(snapshot), std::move(observer) });
    }
    curl_multi_wakeup(m_impl->multi.get());
    return id;
}

void CurlEngine::cancelTransfer(TransferId id)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->cancels.push_back(id);
    }
    curl_multi_wakeup(m_impl->multi.get());
}

void CurlEngine::Impl::run()
{
    pthread_setname_np(pthread_self(), "url-loading");
    for (;;) {
        if (stopping) {
            releaseThreadTlsState();
            return;
        }
        try {
            std::vector<Pending> newTransfers;
            std::vector<TransferId> cancelled;
            {
                std::lock_guard lock(mutex);
                newTransfers.swap(adds);
                cancelled.swap(cancels);
            }
            // Adds first, so that a cancel arriving with its own add finds the transfer.
            for (auto& pending : newTransfers)
                start(std::move(pending));
            for (TransferId id : cancelled) {
                if (auto transfer = take(id)) {
                    auto error = URLErrorWithCode(URLErrorCancelled, transfer->url);
                    finish(std::move(transfer), error);
                }
            }

            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                char* context = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &context);
                auto* done = reinterpret_cast<Transfer*>(context);
                CURLcode result = message->data.result;
                if (auto transfer = done ? take(done->id) : nullptr)
                    complete(std::move(transfer), result);
            }
            curl_multi_poll(multi.get(), nullptr, 0, endIdleTransfers(1000), nullptr);
        } catch (const std::exception& error) {
            ns::log(std::string("URL loading: ") + error.what());
        }
    }
}

IdleCheck checkIdleLoads(std::chrono::steady_clock::time_point now, const std::vector<IdleLoad>& loads, int longestMilliseconds)
{
    IdleCheck check;
    auto next = now + std::chrono::milliseconds(longestMilliseconds);
    for (const auto& load : loads) {
        if (now - load.lastActivity >= load.idleLimit)
            check.idle.push_back(load.id);
        else
            next = std::min(next, load.lastActivity + load.idleLimit);
    }
    if (check.idle.empty())
        check.waitMilliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    return check;
}

int CurlEngine::Impl::endIdleTransfers(int longest)
{
    std::vector<IdleLoad> loads;
    loads.reserve(transfers.size());
    for (const auto& [id, transfer] : transfers)
        loads.push_back({ id, transfer->lastActivity, transfer->idleLimit });
    auto check = checkIdleLoads(idleNow(), loads, longest);
    for (TransferId id : check.idle) {
        if (auto transfer = take(id))
            complete(std::move(transfer), CURLE_OPERATION_TIMEDOUT);
    }
    return check.waitMilliseconds;
}

std::unique_ptr<Transfer> CurlEngine::Impl::take(TransferId id)
{
    auto it = transfers.find(id);
    if (it == transfers.end())
        return nullptr;
    auto transfer = std::move(it->second);
    transfers.erase(it);
    return transfer;
}

void CurlEngine::Impl::start(Pending pending)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->id = pending.id;
    transfer->stopping = &stopping;
    transfer->request = std::move(pending.request);
    transfer->observer = std::move(pending.observer);
    const auto& url = transfer->request ? transfer->request->URL() : nullptr;
    transfer->url = url ? url->absoluteString() : std::string();
    if (transfer->request && transfer->request->cachePolicy() == URLRequestCachePolicy::ReturnCacheDataDontLoad && refusal(url.get(), *transfer) != URLErrorUnsupportedURL) {
        auto error = URLErrorWithCode(URLErrorResourceUnavailable, transfer->url);
        return finish(std::move(transfer), error);
    }
    transfer->hop = url;
    transfer->method = transfer->request ? transfer->request->HTTPMethod() : std::string();
    launch(std::move(transfer));
}

long CurlEngine::Impl::refusal(const ns::URL* url, Transfer& transfer)
{
    auto scheme = url && url->scheme() ? lowercasedName(*url->scheme()) : std::string();
    auto host = url ? url->host().value_or("") : std::string();
    if ((scheme != "http" && scheme != "https") || host.empty())
        return URLErrorUnsupportedURL;
    bool mapped = HostMap::shared().lookup(bareHost(host), url->port().value_or(defaultPort(scheme))).has_value();
    transfer.loopback = mapped || isLoopbackHost(host);
    if (!mapped && isUnresolvableName(host))
        return URLErrorCodeForCurlResult(CURLE_COULDNT_RESOLVE_HOST, 0, false, generalNetworkReachable());
    return 0;
}

void CurlEngine::Impl::launch(std::unique_ptr<Transfer> transfer)
{
    auto fail = [&](long code) {
        auto error = URLErrorWithCode(code, transfer->url);
        finish(std::move(transfer), error);
    };
    if (!transfer->request)
        return fail(URLErrorUnsupportedURL);
    if (long code = refusal(transfer->hop.get(), *transfer))
        return fail(code);
    transfer->hopText = transfer->hop->absoluteString();
    if (!transfer->easy.get() || !configure(*transfer) || curl_multi_add_handle(multi.get(), transfer->easy.get()) != CURLM_OK)
        return fail(URLErrorUnknown);
    transfer->multi = multi.get();
    TransferId id = transfer->id;
    transfers.emplace(id, std::move(transfer));
}

void CurlEngine::Impl::followRedirect(std::unique_ptr<Transfer> transfer)
{
    auto fail = [&](long code) {
        auto error = URLErrorWithCode(code, transfer->url);
        finish(std::move(transfer), error);
    };
    char* location = nullptr;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_REDIRECT_URL, &location);
    auto next = location ? ns::URL::URLWithString(location) : nullptr;
    if (!next)
        return fail(URLErrorBadServerResponse);
    if (++transfer->redirects > MaximumRedirects)
        return fail(URLErrorHTTPTooManyRedirects);
    long status = 0;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // As browsers do: 303 makes any method a GET, and 301 and 302 make a POST one.
    if ((status == 303 && transfer->method != "HEAD") || ((status == 301 || status == 302) && transfer->method == "POST")) {
        transfer->method = "GET";
        transfer->sendsBody = false;
    }
    curl_multi_remove_handle(multi.get(), transfer->easy.get());
    transfer->multi = nullptr;
    curl_easy_reset(transfer->easy.get());
    transfer->requestHeaders.clear();
    transfer->connectTo.clear();
    transfer->headerFields = {};
    transfer->redirecting = false;
    transfer->hop = next;
    launch(std::move(transfer));
}

bool CurlEngine::Impl::configure(Transfer& transfer)
{
    CURL* easy = transfer.easy.get();
    const URLRequest& request = *transfer.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };

    set(CURLOPT_URL, transfer.hopText.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);

    // Mapped hosts keep their names in the URL, the Host field and TLS; only the connection
    // goes to the mapped loopback port.
    transfer.noProxy = noProxyList();
    for (const auto& line : curlConnectToList()) {
        ok = ok && transfer.connectTo.append(line);
        transfer.noProxy += "," + line.substr(0, line.find(':'));
    }
    set(CURLOPT_CONNECT_TO, transfer.connectTo.get());
    set(CURLOPT_NOPROXY, transfer.noProxy.c_str());
    // Certificates are always verified, against the system's authorities and the extra anchors;
    // no cached store, so that every handshake sees the anchors in force.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &addTrustAnchors);
    set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(transfer.stopping)));
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &Transfer::onData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));

    // An idle timeout: connecting may take the whole interval, and afterwards the load fails
    // once a whole interval passes without a byte. Timed here (run() checks it) rather than by
    // curl's low-speed check, which averages over a trailing window and so ends a stall late.
    double seconds = request.timeoutInterval();
    if (std::isnan(seconds) || seconds <= 0)
        seconds = URLRequest::DefaultTimeoutInterval;
    seconds = std::min(seconds, LongestTimeout);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000)));
    transfer.idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    transfer.lastActivity = idleNow();
    transfer.bytesMoved = 0;
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);

    const std::string& method = transfer.method;
    const auto& body = transfer.sendsBody ? request.HTTPBody() : nullptr;
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (body || method == "POST") {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->length() : 0));
            set(CURLOPT_POSTFIELDS, body && body->length() ? reinterpret_cast<const char*>(body->bytes()) : "");
        }
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const auto& fields = request.allHTTPHeaderFields();
    // Credentials the caller wrote are for the origin it asked; a redirect elsewhere does not get them.
    bool sameOrigin = transfer.hop == request.URL() || origin(*transfer.hop) == origin(*request.URL());
    auto isCredential = [](const std::string& name) { return lowercasedName(name) == "authorization" || lowercasedName(name) == "cookie"; };
    for (const auto& [name, value] : fields.fields()) {
        if (!sameOrigin && isCredential(name))
            continue;
        // "Name;" is how curl sends a field with an empty value.
        ok = ok && transfer.requestHeaders.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // A request that names the encodings it accepts gets its body decoded, as the platform's
    // loading does; without one nothing is asked for and nothing decoded.
    if (auto encodings = fields.valueForHTTPHeaderField("Accept-Encoding"))
        set(CURLOPT_ACCEPT_ENCODING, encodings->c_str());
    // Our peers never answer "100 Continue"; waiting for it would only delay bodies.
    if (!fields.valueForHTTPHeaderField("Expect"))
        ok = ok && transfer.requestHeaders.append("Expect:");
    // The stored cookies of this hop's URL, unless the caller wrote the field itself.
    if (!sameOrigin || !fields.valueForHTTPHeaderField("Cookie")) {
        if (auto cookies = HTTPCookieStorage::sharedHTTPCookieStorage().cookieHeaderForURL(*transfer.hop))
            ok = ok && transfer.requestHeaders.append("Cookie: " + *cookies);
    }
    if (request.cachePolicy() == URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
        if (!fields.valueForHTTPHeaderField("Cache-Control"))
            ok = ok && transfer.requestHeaders.append("Cache-Control: no-cache");
        if (!fields.valueForHTTPHeaderField("Pragma"))
            ok = ok && transfer.requestHeaders.append("Pragma: no-cache");
    }
    set(CURLOPT_HTTPHEADER, transfer.requestHeaders.get());
    return ok;
}

void CurlEngine::Impl::complete(std::unique_ptr<Transfer> transfer, CURLcode result)
{
    if (result == CURLE_OK && transfer->redirecting)
        return followRedirect(std::move(transfer));
    if (result == CURLE_OK) {
        try {
            transfer->deliverResponseIfNeeded();
        } catch (const std::exception& error) {
            ns::log(std::string("URL loading: an observer failed: ") + error.what());
        }
        return finish(std::move(transfer), nullptr);
    }
    long osErrno = 0;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    bool reachable = transfer->loopback || !isTransportFailure(result) || generalNetworkReachable();
    long code = URLErrorCodeForCurlResult(result, static_cast<int>(osErrno), transfer->statusLines > 0, reachable);
    auto error = URLErrorWithCode(code, transfer->url);
    finish(std::move(transfer), error);
}

void CurlEngine::Impl::finish(std::unique_ptr<Transfer> transfer, const std::shared_ptr<ns::Error>& error)
{
    auto observer = std::move(transfer->observer);
    transfer.reset();
    try {
        observer->transferDidComplete(error);
    } catch (const std::exception& failure) {
        ns::log(std::string("URL loading: an observer failed: ") + failure.what());
    }
    observer.reset();
    // The completion is handed on; the load no longer holds a virtual clock still.
    ns::detail::endWork();
}

} // namespace net::detail

namespace net::testing {

void setIdleClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    std::lock_guard lock(detail::idleClockMutex);
    detail::idleClock = clock ? std::make_shared<const std::function<std::chrono::steady_clock::time_point()>>(std::move(clock)) : nullptr;
}

} // namespace net::testing
