/*
 * Runs each HTTPReadStream's exchange through curl on one background thread and hands the response
 * head and body to the stream's client on its run loop. Public methods change State under its
 * mutex and post commands (start, abort, resume, closeConnection) to the Driver, which runs them
 * on its thread. curl's callbacks fill State's head and buffer under the same mutex and call
 * postPumpLocked, which schedules pump to report HasBytesAvailable, then EndEncountered or
 * ErrorOccurred. Data flows only while the stream is scheduled; otherwise the callbacks pause the
 * transfer until scheduleInRunLoop or read resumes it.
 */
#include "platform/net/http_read_stream.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/net/host_map.h"
#include "platform/net/trust_anchors.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace net {

namespace {

// The most response bytes a stream holds before the transfer waits for its reader: two of the
// library's largest reads.
constexpr size_t BufferLimit = 2 * 262144;

// Sums CURLINFO_NUM_CONNECTS over every finished transfer in Driver::complete; connectionsOpened
// reads it.
std::atomic<uint64_t> g_connections_opened { 0 };

std::string lowercasedScheme(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Owns a curl share handle through which transfers of one connection ID reuse connections; copying
// is deleted so each handle is cleaned up once.
struct Share {
    CURLSH* handle = curl_share_init();
    Share() { curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT); }
    ~Share() { curl_share_cleanup(handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
};

// Owns a curl header list, freed together with the stream's State; append keeps the list head that
// curl returns.
struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void append(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// `stopping` is the transfer thread's flag: no handshake starts once the process exits.
CURLcode addStreamTrustAnchors(CURL*, void* sslContext, void* stopping)
{
    if (static_cast<const std::atomic<bool>*>(stopping)->load())
        return CURLE_ABORTED_BY_CALLBACK;
    // Runs as curl sets up each TLS connection, adding the extra trust anchors to that
    // connection's context.
    addExtraTrustAnchors(sslContext);
    return CURLE_OK;
}

std::shared_ptr<ns::Error> errorFor(const char* domain, long code, const std::string& what)
{
    return ns::Error::withDescription(domain, code, what);
}

std::string withoutUserInfo(const std::string& url)
{
    auto start = url.find("://");
    if (start == std::string::npos)
        return url;
    start += 3;
    auto end = url.find_first_of("/?#", start);
    auto at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace

// Secure-transport code for an OpenSSL verification result.
static long secureTransportCode(long verifyResult)
{
    switch (verifyResult) {
    case 10: // certificate has expired
        return SecureTransportCertExpired;
    case 62: // host name mismatch
        return SecureTransportHostNameMismatch;
    // Every other verification result reads as an unknown root certificate.
    default:
        return SecureTransportUnknownRootCert;
    }
}

// Maps a finished transfer's curl result to an error in the domains the stream's clients check,
// using curl's error-buffer text when it has any; CURLE_OK gives no error.
static std::shared_ptr<ns::Error> streamErrorForCurlResult(CURLcode result, long verifyResult, long osErrno, const char* message)
{
    std::string text = message && *message ? message : curl_easy_strerror(result);
    switch (result) {
    case CURLE_OK:
        return nullptr;
    case CURLE_COULDNT_RESOLVE_HOST:
        return errorFor(StreamErrorDomainCFNetwork, -1003, text);
    case CURLE_COULDNT_CONNECT:
        return errorFor(ns::NSPOSIXErrorDomain, POSIXErrorConnectionRefused, text);
    case CURLE_SEND_ERROR:
        // A send failure reads as "not connected" when the socket's errno is ENOTCONN, otherwise
        // as a broken pipe.
        return errorFor(ns::NSPOSIXErrorDomain, osErrno == ENOTCONN ? POSIXErrorNotConnected : POSIXErrorBrokenPipe, text);
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return errorFor(StreamErrorDomainCFNetwork, StreamErrorNetworkConnectionLost, text);
    case CURLE_PEER_FAILED_VERIFICATION:
        // curl checks the name itself, after a chain OpenSSL accepted; only its text tells.
        if (verifyResult == 0 || text.find("host name") != std::string::npos || text.find("subject name") != std::string::npos)
            return errorFor(OSStatusErrorDomain, SecureTransportHostNameMismatch, text);
        return errorFor(OSStatusErrorDomain, secureTransportCode(verifyResult), text);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        // A handshake failure carries a certificate code when OpenSSL recorded a verification
        // result, else a generic handshake failure.
        return errorFor(OSStatusErrorDomain, verifyResult ? secureTransportCode(verifyResult) : SecureTransportHandshakeFailed, text);
    default:
        // Every other curl result falls into one generic stream error.
        return errorFor(StreamErrorDomainCFNetwork, -1, text);
    }
}

// Everything one stream shares between the caller's thread, its run loop and the transfer thread.
// The mutex guards fields that the client side and the callbacks both touch; fields marked as the
// transfer thread's are touched only there. m_transfers and every posted command hold a shared_ptr
// to it, so it outlives an HTTPReadStream closed mid-transfer.
struct HTTPReadStream::State : std::enable_shared_from_this<HTTPReadStream::State> {
    mutable std::mutex mutex;
    std::shared_ptr<HTTPMessage> request;
    std::shared_ptr<InputStream> body;
    Client client;
    std::weak_ptr<ns::RunLoop> loop;
    std::string mode;
    bool scheduled = false;
    std::optional<uint64_t> connectionId;
    bool persistent = true;
    bool validates = true;
    std::string certificateFile, keyFile;
    std::optional<HTTPReadStream::ProxyKind> proxyKind;
    std::string proxyHost;
    int proxyPort = 0;
    // An https exchange through an HTTP proxy: the proxy's answer to CONNECT comes first.
    bool awaitingTunnel = false;
    // The transfer's thread only: it answers the proxy's Digest or NTLM challenges itself.
    bool proxyAnsweredByTransfer = false;
    bool opened = false;
    bool closed = false;

    // Received body bytes; those before offset were already read and are dropped lazily, in
    // onWrite or when read empties the buffer.
    std::vector<uint8_t> buffer;
    size_t offset = 0;
    // The head being built, or the latest complete one; a new status line replaces it.
    std::shared_ptr<HTTPMessage> head;
    bool headAnnounced = false;
    // The transfer answers challenges itself: a head is final only once its body starts or the
    // transfer ends, since a challenge's head is followed by the next round's.
    bool holdsHeads = false;
    bool bodyStarted = false;
    // Challenge heads of this transfer; a peer that keeps challenging (a Digest nonce that goes
    // stale at every answer) is stopped at the third, which then stands as the answer.
    int challengeHeads = 0;
    bool challengesStopped = false;
    // Set when the transfer ends or fails to start; error then holds why, or nullptr for a clean
    // end.
    bool done = false;
    std::shared_ptr<ns::Error> error;
    bool endReported = false;
    // Keeps at most one pump waiting on the run loop.
    bool pumpPosted = false;
    bool writePaused = false;
    bool readPaused = false;
    // Request body bytes handed to curl so far; atomic so requestBytesWritten needs no lock.
    std::atomic<uint64_t> bytesWritten { 0 };

    // The transfer's thread only.
    CURL* easy = nullptr;
    SList headers, proxyHeaders, connectTo;
    std::shared_ptr<Share> share;
    bool bodyOpened = false;
    std::string url;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    size_t buffered() const { return buffer.size() - offset; }
    // Callers hold the mutex; with held heads a 401 that curl answers never becomes final, since
    // the next round's head replaces it before any body byte.
    bool headFinalLocked() const { return head && head->isHeaderComplete() && (!holdsHeads || bodyStarted || done); }
    // Whether pump has anything to report: unread bytes, a final head not yet announced, or an end
    // not yet reported.
    bool pendingLocked() const
    {
        return buffered() > 0 || (headFinalLocked() && !headAnnounced) || (done && !endReported);
    }
    void postPumpLocked();
    void pump();

    static size_t onHeader(char* data, size_t size, size_t count, void* context);
    static size_t onWrite(char* data, size_t size, size_t count, void* context);
    static size_t onRead(char* data, size_t size, size_t count, void* context);
};

namespace {

// Owns the curl multi handle and the one thread that drives every transfer; every curl call on an
// easy handle happens on that thread, and other threads reach it only through post. It is created
// on first use and never deleted, so a posted command always has a Driver to run on.
class Driver {
public:
    static Driver& shared()
    {
        static Driver* driver = new Driver;
        return *driver;
    }

    // Queues under m_mutex, then wakes curl_multi_poll so the command runs at the next turn
    // instead of after up to a second.
    void post(std::function<void()> command)
    {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
        curl_multi_wakeup(m_multi);
    }

    void start(const std::shared_ptr<HTTPReadStream::State>& state);
    void abort(const std::shared_ptr<HTTPReadStream::State>& state);
    void resume(const std::shared_ptr<HTTPReadStream::State>& state);
    // Drops the Driver's hold on that ID's share; a transfer still using it keeps it through
    // State::share.
    void closeConnection(uint64_t id) { m_shares.erase(id); }

private:
    Driver()
    {
        // curl's global setup must come before the multi handle is made.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { run(); });
        // The TLS library frees its tables in an exit handler registered by curl's start above;
        // exit handlers run in reverse order, so this one ends the transfer thread first.
        std::atexit([] { shared().stopForExit(); });
    }
    // Exchanges in flight stop where they are (their clients hear nothing more) and the
    // transfer thread is joined. It never blocks: sockets are non-blocking, callbacks only
    // move bytes, and no handshake starts once `m_stopping` is set.
    void stopForExit()
    {
        // Does nothing when the thread is already joined, or when exit runs on the transfer
        // thread, which cannot join itself.
        if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id())
            return;
        m_stopping = true;
        curl_multi_wakeup(m_multi);
        m_thread.join();
    }
    void run();
    void complete(CURL* easy, CURLcode result);
    bool configure(HTTPReadStream::State& state);

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands;
    CURLM* m_multi = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    // The transfer thread's own.
    std::map<CURL*, std::shared_ptr<HTTPReadStream::State>> m_transfers;
    std::map<uint64_t, std::shared_ptr<Share>> m_shares;
};

// Each turn runs the queued commands, lets curl move data, completes finished transfers, then
// waits up to one second for socket activity or a wakeup from post.
void Driver::run()
{
    pthread_setname_np(pthread_self(), "http-streams");
    for (;;) {
        // Checked first, so no command or transfer step runs after exit began; the thread releases
        // its TLS state before it ends.
        if (m_stopping) {
            releaseThreadTlsState();
            return;
        }
        std::vector<std::function<void()>> commands;
        {
            std::lock_guard lock(m_mutex);
            // Swapping takes the whole queue at once: commands posted while these run wait for the
            // next turn, and post never waits on them.
            commands.swap(m_commands);
        }
        for (auto& command : commands) {
            // A command that throws is logged and the rest still run.
            try {
                command();
            } catch (const std::exception& error) {
                ns::log(std::string("HTTP streams: ") + error.what());
            }
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                complete(message->easy_handle, message->data.result);
        }
        ns::UntimedWait idle;
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
}

// Sets every option of one transfer from State and the request message. ok stays true only while
// each curl_easy_setopt succeeds, and a false answer makes start fail the stream.
bool Driver::configure(HTTPReadStream::State& state)
{
    CURL* easy = state.easy;
    const HTTPMessage& message = *state.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, state.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    if (state.proxyKind) {
        // The proxy's name goes through the host map like any other.
        std::string host = state.proxyHost;
        int port = state.proxyPort;
        if (auto mapped = HostMap::shared().lookup(host, port)) {
            host = mapped->targetHost;
            port = mapped->targetPort;
        }
        set(CURLOPT_PROXY, (host + ":" + std::to_string(port)).c_str());
        set(CURLOPT_PROXYTYPE, *state.proxyKind == HTTPReadStream::ProxyKind::SOCKS5 ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP);
        // An https URL through ProxyKind::HTTP sets it; http through the same proxy, or any URL
        // through SOCKS5, does not.
        state.awaitingTunnel = *state.proxyKind == HTTPReadStream::ProxyKind::HTTP && lowercasedScheme(state.url).starts_with("https:");
    } else {
        set(CURLOPT_PROXY, "");
    }
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    set(CURLOPT_HTTP_VERSION, message.version() == HTTPVersion1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    set(CURLOPT_ERRORBUFFER, state.errorBuffer);
    set(CURLOPT_PRIVATE, static_cast<void*>(&state));
    // Through an HTTP proxy the proxy resolves the URL's name: mapping it here would turn the
    // request into a tunnel to the mapped address.
    if (state.proxyKind != HTTPReadStream::ProxyKind::HTTP) {
        for (const auto& line : curlConnectToList())
            state.connectTo.append(line);
        set(CURLOPT_CONNECT_TO, state.connectTo.list);
    }
    set(CURLOPT_SSL_VERIFYPEER, state.validates ? 1L : 0L);
    set(CURLOPT_SSL_VERIFYHOST, state.validates ? 2L : 0L);
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &addStreamTrustAnchors);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&m_stopping));
    // The key file goes with the certificate only when a certificate was given.
    if (!state.certificateFile.empty()) {
        set(CURLOPT_SSLCERT, state.certificateFile.c_str());
        set(CURLOPT_SSLKEY, state.keyFile.c_str());
    }
    set(CURLOPT_HEADERFUNCTION, &HTTPReadStream::State::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
    set(CURLOPT_WRITEFUNCTION, &HTTPReadStream::State::onWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&state));

    const std::string& method = message.method();
    std::optional<long long> length;
    // Content-Length counts only when the whole value is a non-negative decimal: "12" gives 12,
    // while "12 " or "-1" leave the upload size unknown (-1).
    if (auto value = message.headerField("Content-Length")) {
        char* end = nullptr;
        long long parsed = std::strtoll(value->c_str(), &end, 10);
        if (end && *end == '\0' && parsed >= 0)
            length = parsed;
    }
    // HEAD asks for no body. With a body stream the method is named outright, since CURLOPT_UPLOAD
    // alone sends PUT. A plain GET uses curl's GET, and any other method is named as it is.
    if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (state.body) {
        set(CURLOPT_UPLOAD, 1L);
        set(CURLOPT_READFUNCTION, &HTTPReadStream::State::onRead);
        set(CURLOPT_READDATA, static_cast<void*>(&state));
        set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length.value_or(-1)));
        set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // The message's own fields only; curl adds Host (and the body's framing).
    state.headers.append("Accept:");
    // A name with a colon and no value tells curl to drop a field it would otherwise add itself.
    state.headers.append("Expect:");
    // Through a tunnel the proxy hears only CONNECT, and its credentials go there alone: the
    // server behind it never sees them, nor does the proxy see the request's own fields.
    bool tunnel = state.proxyKind == HTTPReadStream::ProxyKind::HTTP && lowercasedScheme(state.url).starts_with("https:");
    for (const auto& [name, value] : message.allHeaderFields()) {
        // With a body, curl derives Content-Length from CURLOPT_INFILESIZE_LARGE, and
        // Transfer-Encoding is always curl's to choose, so neither is copied.
        if (headerNamesEqual(name, "Content-Length") && state.body)
            continue;
        if (headerNamesEqual(name, "Transfer-Encoding"))
            continue;
        // An empty value is written as "Name;", curl's form for a field with no value, since
        // "Name:" would remove the field instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (tunnel && headerNamesEqual(name, "Proxy-Authorization"))
            state.proxyHeaders.append(line);
        else
            state.headers.append(line);
    }
    set(CURLOPT_HTTPHEADER, state.headers.list);
    if (tunnel) {
        set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
        set(CURLOPT_PROXYHEADER, state.proxyHeaders.list);
    }
    if (const auto& server = message.transferCredentials(false)) {
        set(CURLOPT_HTTPAUTH, server->scheme == "NTLM" ? CURLAUTH_NTLM : CURLAUTH_DIGEST);
        std::string user = server->domain.empty() ? server->username : server->domain + "\\" + server->username;
        set(CURLOPT_USERNAME, user.c_str());
        set(CURLOPT_PASSWORD, server->password.c_str());
    }
    if (const auto& proxy = message.transferCredentials(true)) {
        // A 407 during the tunnel is then answered by curl, so onHeader keeps waiting for the next
        // CONNECT answer.
        state.proxyAnsweredByTransfer = true;
        set(CURLOPT_PROXYAUTH, proxy->scheme == "NTLM" ? CURLAUTH_NTLM : CURLAUTH_DIGEST);
        std::string user = proxy->domain.empty() ? proxy->username : proxy->domain + "\\" + proxy->username;
        set(CURLOPT_PROXYUSERNAME, user.c_str());
        set(CURLOPT_PROXYPASSWORD, proxy->password.c_str());
    }

    // A persistent stream with a connection ID uses one Share per ID, so exchanges with the same
    // ID can reuse a connection; any other transfer opens a new connection and never leaves it for
    // reuse.
    if (state.connectionId && state.persistent) {
        auto& share = m_shares[*state.connectionId];
        if (!share)
            share = std::make_shared<Share>();
        state.share = share;
        set(CURLOPT_SHARE, share->handle);
    } else {
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
    }
    return ok;
}

void Driver::start(const std::shared_ptr<HTTPReadStream::State>& state)
{
    {
        std::lock_guard lock(state->mutex);
        // A stream closed before its start command runs is never started.
        if (state->closed)
            return;
    }
    state->easy = curl_easy_init();
    // Any failure in creating, configuring or adding the handle ends the stream with a generic
    // error, reported through the run loop.
    if (!state->easy || !configure(*state) || curl_multi_add_handle(m_multi, state->easy) != CURLM_OK) {
        if (state->easy)
            curl_easy_cleanup(state->easy);
        state->easy = nullptr;
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->error = errorFor(StreamErrorDomainCFNetwork, -1, "the transfer could not be set up");
        state->postPumpLocked();
        return;
    }
    // m_transfers keeps State alive while curl may call back with its raw pointer.
    m_transfers.emplace(state->easy, state);
}

// Runs on the transfer thread for each finished transfer: records the connections opened, turns
// curl's result into the stream's error, frees the handle and reports the end.
void Driver::complete(CURL* easy, CURLcode result)
{
    auto found = m_transfers.find(easy);
    // An aborted transfer has already left m_transfers and is ignored.
    if (found == m_transfers.end())
        return;
    auto state = found->second;
    m_transfers.erase(found);
    long verify = 0, osErrno = 0, connects = 0;
    // These details are read before the handle is freed below.
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    g_connections_opened.fetch_add(static_cast<uint64_t>(connects));
    auto error = streamErrorForCurlResult(result, verify, osErrno, state->errorBuffer);
    // A proxy that refuses to open a tunnel without credentials: its 407 is the answer, to be
    // challenged like any other, not a failed transfer.
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (error && connectCode == 407) {
        std::lock_guard lock(state->mutex);
        // The refusal stands as the answer only when the 407 head itself was kept as the complete
        // head.
        if (state->head && state->head->isHeaderComplete() && state->head->statusCode() == 407)
            error = nullptr;
    }
    // The handle is removed and freed before the body stream is closed, so curl can no longer call
    // onRead on it.
    curl_multi_remove_handle(m_multi, easy);
    curl_easy_cleanup(easy);
    state->easy = nullptr;
    state->share.reset();
    if (state->body && state->bodyOpened)
        state->body->close();
    std::lock_guard lock(state->mutex);
    state->done = true;
    // A transfer stopped at the third challenge ends cleanly, and its last challenge head stands
    // as the response.
    state->error = state->challengesStopped ? nullptr : error;
    state->postPumpLocked();
}

// Runs after close: takes the transfer out of curl without setting done or reporting anything,
// since close already cleared the client.
void Driver::abort(const std::shared_ptr<HTTPReadStream::State>& state)
{
    auto found = m_transfers.find(state->easy);
    if (!state->easy || found == m_transfers.end())
        return;
    m_transfers.erase(found);
    curl_multi_remove_handle(m_multi, state->easy);
    curl_easy_cleanup(state->easy);
    state->easy = nullptr;
    state->share.reset();
}

// Clears both pause flags and lets curl go on; the callbacks pause again at once if the stream is
// still unscheduled or its buffer still full.
void Driver::resume(const std::shared_ptr<HTTPReadStream::State>& state)
{
    if (!state->easy || !m_transfers.contains(state->easy))
        return;
    {
        std::lock_guard lock(state->mutex);
        state->writePaused = false;
        state->readPaused = false;
    }
    curl_easy_pause(state->easy, CURLPAUSE_CONT);
}

} // namespace

// Posts at most one pump to the scheduled run loop in its mode, holding State weakly so a stream
// freed meanwhile is skipped. Nothing is posted while unscheduled, closed or without a live loop;
// scheduleInRunLoop posts again when rescheduled.
void HTTPReadStream::State::postPumpLocked()
{
    if (pumpPosted || !scheduled || closed)
        return;
    auto target = loop.lock();
    if (!target)
        return;
    pumpPosted = true;
    std::weak_ptr<State> weak = weak_from_this();
    target->perform([weak] {
        if (auto state = weak.lock())
            state->pump();
    }, mode);
}

// Reports one event per run: bytes or a newly final head before the end, and the end only once the
// buffer is empty, so EndEncountered never comes ahead of unread data. The client is called
// outside the lock so it can call read and the other locking methods.
void HTTPReadStream::State::pump()
{
    Client call;
    Event event;
    size_t before;
    {
        std::lock_guard lock(mutex);
        pumpPosted = false;
        if (!scheduled || closed || !client)
            return;
        if (buffered() > 0 || (headFinalLocked() && !headAnnounced)) {
            event = HasBytesAvailable;
            headAnnounced = headAnnounced || headFinalLocked();
        } else if (done && !endReported) {
            event = error ? ErrorOccurred : EndEncountered;
            endReported = true;
        } else {
            return;
        }
        before = buffered();
        call = client;
    }
    // Keeps State alive through the callback, which may release the last HTTPReadStream.
    auto self = shared_from_this();
    call(event);
    std::lock_guard lock(mutex);
    // Again only when the reader took something (new bytes post by themselves), or the end waits.
    if ((buffered() > 0 && buffered() < before) || (done && !endReported && buffered() == 0))
        postPumpLocked();
}

// curl hands over one head line at a time, for CONNECT answers, interim and challenge heads and
// the final head alike; returning 0 stops the transfer.
size_t HTTPReadStream::State::onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* state = static_cast<State*>(context);
    size_t length = size * count;
    std::lock_guard lock(state->mutex);
    if (state->closed)
        return 0;
    if (state->head && state->head->isHeaderComplete()) {
        // Trailer fields of a chunked body are not part of the head.
        if (!std::string_view(data, length).starts_with("HTTP/"))
            return length;
        // A status line after a complete head starts a fresh head, e.g. the next round's head
        // after a 401 that curl answered.
        state->head = nullptr;
    }
    if (!state->head)
        state->head = HTTPMessage::createEmptyResponse();
    // A line the head cannot take (curl passes on what it accepted) is dropped, not fatal.
    state->head->appendResponseHeadLine(std::string_view(data, length));
    if (state->head->isHeaderComplete() && state->awaitingTunnel) {
        // A tunnel that opened is not the response; a refusal (a 407) is, unless the transfer
        // answers the proxy's challenge itself and asks again.
        if (state->head->statusCode() / 100 == 2) {
            state->awaitingTunnel = false;
            state->head = nullptr;
            return length;
        }
        // When curl answers proxy challenges itself, the next CONNECT answer is still awaited.
        if (!state->proxyAnsweredByTransfer)
            state->awaitingTunnel = false;
    }
    if (state->head->isHeaderComplete()) {
        // Each newly complete head is announced, even after an earlier one was.
        state->headAnnounced = false;
        int status = state->head->statusCode();
        // With held heads, challenge heads count 1, 2, 3; at the third the transfer stops, and
        // complete then drops the resulting error.
        if (state->holdsHeads && (status == 401 || status == 407) && ++state->challengeHeads >= 3) {
            state->challengesStopped = true;
            return 0;
        }
        state->postPumpLocked();
    }
    return length;
}

// Takes one chunk of body bytes, or pauses curl without taking any when the stream is unscheduled
// or already holds BufferLimit unread bytes; curl then delivers the chunk again after read or
// scheduleInRunLoop resumes it.
size_t HTTPReadStream::State::onWrite(char* data, size_t size, size_t count, void* context)
{
    auto* state = static_cast<State*>(context);
    size_t length = size * count;
    std::lock_guard lock(state->mutex);
    if (state->closed)
        return 0;
    if (!state->scheduled || state->buffered() >= BufferLimit) {
        state->writePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Read bytes are dropped only once they make up at least half the buffer, e.g. 300 read of 500
    // held, so each erase moves no more than was read.
    if (state->offset > 0 && state->offset >= state->buffer.size() / 2) {
        state->buffer.erase(state->buffer.begin(), state->buffer.begin() + static_cast<std::ptrdiff_t>(state->offset));
        state->offset = 0;
    }
    state->buffer.insert(state->buffer.end(), data, data + length);
    // Body bytes make the current head final for held heads.
    state->bodyStarted = true;
    state->postPumpLocked();
    return length;
}

// Feeds the request body to curl: pauses while unscheduled, opens the body stream at the first
// call, and aborts the transfer for a closed stream or a failed open or read. The body is read
// outside the lock, on the transfer thread only.
size_t HTTPReadStream::State::onRead(char* data, size_t size, size_t count, void* context)
{
    auto* state = static_cast<State*>(context);
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return CURL_READFUNC_ABORT;
        if (!state->scheduled) {
            state->readPaused = true;
            return CURL_READFUNC_PAUSE;
        }
    }
    if (!state->bodyOpened) {
        state->bodyOpened = true;
        if (!state->body->open())
            return CURL_READFUNC_ABORT;
    }
    long got = state->body->read(reinterpret_cast<uint8_t*>(data), size * count);
    if (got < 0)
        return CURL_READFUNC_ABORT;
    state->bytesWritten.fetch_add(static_cast<uint64_t>(got));
    return static_cast<size_t>(got);
}

HTTPReadStream::HTTPReadStream(Token, std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

std::shared_ptr<HTTPReadStream> HTTPReadStream::create(std::shared_ptr<HTTPMessage> request, std::shared_ptr<InputStream> body)
{
    // Only a request message can be sent; a null body means no upload.
    if (!request || !request->isRequest())
        return nullptr;
    auto state = std::make_shared<State>();
    state->request = std::move(request);
    state->body = std::move(body);
    return std::make_shared<HTTPReadStream>(Token {}, std::move(state));
}

HTTPReadStream::~HTTPReadStream()
{
    // Destruction closes the stream, aborting a transfer still running.
    close();
}

void HTTPReadStream::setClient(Client client)
{
    std::lock_guard lock(m_state->mutex);
    m_state->client = std::move(client);
}

void HTTPReadStream::scheduleInRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string mode)
{
    bool resume;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->loop = loop;
        m_state->mode = std::move(mode);
        m_state->scheduled = true;
        // A transfer paused while unscheduled moves again only after a resume command on the
        // transfer thread.
        resume = m_state->writePaused || m_state->readPaused;
        // Anything that arrived while unscheduled is reported on the new loop.
        if (m_state->pendingLocked())
            m_state->postPumpLocked();
    }
    if (resume) {
        auto state = m_state;
        Driver::shared().post([state] { Driver::shared().resume(state); });
    }
}

void HTTPReadStream::unscheduleFromRunLoop()
{
    std::lock_guard lock(m_state->mutex);
    // New pumps stop, and the callbacks pause the transfer at their next call; bytes already
    // buffered stay.
    m_state->scheduled = false;
}

bool HTTPReadStream::isScheduled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->scheduled;
}

void HTTPReadStream::setConnectionID(uint64_t id)
{
    std::lock_guard lock(m_state->mutex);
    // Read when the transfer is configured at start, so it belongs before open.
    m_state->connectionId = id;
}

std::optional<uint64_t> HTTPReadStream::connectionID() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connectionId;
}

void HTTPReadStream::setAttemptPersistentConnection(bool persistent)
{
    std::lock_guard lock(m_state->mutex);
    m_state->persistent = persistent;
}

void HTTPReadStream::setValidatesCertificateChain(bool validates)
{
    std::lock_guard lock(m_state->mutex);
    m_state->validates = validates;
}

void HTTPReadStream::setClientCertificate(std::string certificateFile, std::string keyFile)
{
    std::lock_guard lock(m_state->mutex);
    m_state->certificateFile = std::move(certificateFile);
    m_state->keyFile = std::move(keyFile);
}

void HTTPReadStream::setProxy(ProxyKind kind, std::string host, int port)
{
    std::lock_guard lock(m_state->mutex);
    m_state->proxyKind = kind;
    m_state->proxyHost = std::move(host);
    m_state->proxyPort = port;
}

bool HTTPReadStream::open()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->opened || m_state->closed)
            return false;
        const auto& url = m_state->request->url();
        auto scheme = url->scheme() ? lowercasedScheme(*url->scheme()) : std::string();
        if ((scheme != "http" && scheme != "https") || url->host().value_or("").empty())
            return false;
        // Credentials in the URL are the request library's to answer challenges with; the
        // transfer would otherwise send them unasked.
        m_state->url = withoutUserInfo(url->absoluteString());
        m_state->opened = true;
        // Transfer credentials on either side mean curl answers challenges itself, so heads are
        // held until final.
        m_state->holdsHeads = m_state->request->transferCredentials(false) || m_state->request->transferCredentials(true);
    }
    auto state = m_state;
    // The transfer starts on the Driver's thread; open answers true before any connection is
    // tried.
    Driver::shared().post([state] { Driver::shared().start(state); });
    return true;
}

void HTTPReadStream::close()
{
    bool abort;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        // Closed at once and without its client, so no event is reported after close; a running
        // transfer is then aborted on the Driver's thread.
        m_state->closed = true;
        m_state->scheduled = false;
        m_state->client = nullptr;
        abort = m_state->opened && !m_state->done;
    }
    if (abort) {
        auto state = m_state;
        Driver::shared().post([state] { Driver::shared().abort(state); });
    }
}

bool HTTPReadStream::hasBytesAvailable() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->buffered() > 0;
}

long HTTPReadStream::read(uint8_t* buffer, size_t maxLength)
{
    bool resume = false;
    long count;
    {
        std::lock_guard lock(m_state->mutex);
        size_t available = m_state->buffered();
        // With nothing buffered the answer is 0, or -1 once the transfer ended with an error.
        if (available == 0)
            return m_state->done && m_state->error ? -1 : 0;
        size_t take = std::min(available, maxLength);
        std::memcpy(buffer, m_state->buffer.data() + m_state->offset, take);
        m_state->offset += take;
        if (m_state->offset == m_state->buffer.size()) {
            m_state->buffer.clear();
            m_state->offset = 0;
        }
        count = static_cast<long>(take);
        // A paused transfer resumes only once unread bytes fall below half the limit, so curl is
        // not woken for each small read.
        if (m_state->writePaused && m_state->scheduled && m_state->buffered() < BufferLimit / 2) {
            m_state->writePaused = false;
            resume = true;
        }
    }
    if (resume) {
        auto state = m_state;
        Driver::shared().post([state] { Driver::shared().resume(state); });
    }
    return count;
}

std::shared_ptr<ns::Error> HTTPReadStream::streamError() const
{
    std::lock_guard lock(m_state->mutex);
    // The error shows only after the transfer ended.
    return m_state->done ? m_state->error : nullptr;
}

std::shared_ptr<HTTPMessage> HTTPReadStream::responseHeader() const
{
    std::lock_guard lock(m_state->mutex);
    // A head counts only once its status line arrived; with held heads, only once final. The copy
    // keeps later lines from changing what the caller holds.
    if (!m_state->head || m_state->head->statusCode() == 0 || (m_state->holdsHeads && !m_state->headFinalLocked()))
        return nullptr;
    return std::make_shared<HTTPMessage>(*m_state->head);
}

uint64_t HTTPReadStream::requestBytesWritten() const
{
    return m_state->bytesWritten.load();
}

void HTTPReadStream::closeConnection(uint64_t id)
{
    // Runs on the Driver's thread, where m_shares is kept.
    Driver::shared().post([id] { Driver::shared().closeConnection(id); });
}

uint64_t HTTPReadStream::connectionsOpened()
{
    return g_connections_opened.load();
}

} // namespace net
