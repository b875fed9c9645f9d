/*
 * Tests URLConnection and the curl engine beneath it against loopback HTTP servers, so no load
 * leaves the machine. Most tests serve the canned paths in route, send through load, which spins
 * the main run loop until the completion has run, and compare what the client got with what the
 * server logged. Replies built by heldReply wait on a Gate, which lets a test cancel, drop its
 * reference or check progress while a load is still in flight. RecordingDelegate logs each
 * delegate call with its thread, for the tests that check order and thread. Test hooks such as
 * setReachabilityFlags and setWholeBodyLimit are process-wide, so each test puts them back when it
 * ends.
 */
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/url.h"
#include "platform/net/curl_engine.h"
#include "platform/net/reachability.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/stalled_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace net;
using diru::testing::Gate;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Real seconds a load may take on a loaded machine; passing tests take a fraction of it.
constexpr double Patience = 30;

// Builds a reply; headers keep their order, and the same name may appear twice.
Server::Reply reply(int status, std::string body, Server::HeaderFields headers = {})
{
    Server::Reply result;
    result.status = status;
    result.body = std::move(body);
    result.headers = std::move(headers);
    return result;
}

// With no pause count the gate holds the whole reply; with one, that many body bytes go out first
// and the rest waits for the gate to open.
Server::Reply heldReply(std::string body, const std::shared_ptr<Gate>& gate, std::optional<size_t> pauseAfterBodyBytes = std::nullopt)
{
    auto result = reply(200, std::move(body));
    result.gate = gate;
    result.pauseAfterBodyBytes = pauseAfterBodyBytes;
    return result;
}

// Returns a mutable request, so tests can set its method, body, policy and headers.
std::shared_ptr<MutableURLRequest> requestFor(const std::string& url)
{
    return MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
}

// Returns false when the predicate is still false after Patience seconds.
bool spinMainLoop(const std::function<bool()>& predicate)
{
    return ns::RunLoop::main()->runUntil(predicate, Patience);
}

// The paths every loading test can ask for.
Server::Reply route(const Server::Request& request)
{
    // Drops the query, so /text?x=1 is served as /text while the logged target keeps it.
    std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/text")
        return reply(200, "hi", { { "Content-Type", "text/plain; charset=utf-8" }, { "X-Multi", "a" }, { "x-multi", "b" } });
    if (path == "/echo")
        return reply(201, request.body, { { "Content-Type", "application/octet-stream" } });
    if (path == "/fail")
        return reply(500, "boom");
    if (path == "/old" || path == "/form")
        return reply(path == "/old" ? 302 : 303, "moved", { { "Location", "/text" } });
    if (path == "/loop")
        return reply(302, "", { { "Location", "/loop" } });
    if (path == "/ftp")
        return reply(302, "", { { "Location", "ftp://127.0.0.1/file" } });
    if (path == "/partial") {
        auto result = reply(200, std::string(1000, 'x'));
        // Promises 1000 bytes but closes after 10, so the client sees the connection end partway
        // through the body.
        result.closeAfterBodyBytes = 10;
        return result;
    }
    if (path == "/nothing" || path == "/garbage") {
        Server::Reply result;
        // raw replaces the whole reply: empty means closing with nothing sent, and the other text
        // is not a status line.
        result.raw = path == "/nothing" ? "" : "hello there\r\n\r\n";
        return result;
    }
    // Any other path gets 404 with an empty body.
    return reply(404, "");
}

struct Outcome {
    std::shared_ptr<URLResponse> response;
    std::shared_ptr<ns::Data> data;
    std::shared_ptr<ns::Error> error;
    // Both of these fields are recorded inside the completion, so they describe where it ran.
    bool onMainThread = false;
    std::shared_ptr<ns::OperationQueue> currentQueue;
};

// Sends asynchronously and runs the main loop until the completion has run.
Outcome load(const std::shared_ptr<URLRequest>& request, const std::shared_ptr<ns::OperationQueue>& queue = ns::OperationQueue::mainQueue())
{
    // Shared with the completion, for the same reason as in remote_host_test's load: it may run
    // after a timed-out wait.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    URLConnection::sendAsynchronousRequest(request, queue, [outcome, done](const auto& response, const auto& data, const auto& error) {
        outcome->response = response;
        outcome->data = data;
        outcome->error = error;
        outcome->onMainThread = ns::isMainThread();
        outcome->currentQueue = ns::OperationQueue::currentQueue();
        done->store(true);
    });
    EXPECT_TRUE(spinMainLoop([&] { return done->load(); })) << "no completion for " << request->description();
    // After a timeout an empty Outcome is returned, so callers see null fields rather than a copy
    // the completion might still be writing to.
    return done->load() ? *outcome : Outcome {};
}

// Records what a delegate connection reports, and on which thread.
class RecordingDelegate final : public URLConnectionDelegate {
public:
    // Runs after each piece is recorded and counted; tests use it to open a gate.
    std::function<void()> on_data;
    // Set by both finish and fail; atomic because a waiting loop on another thread reads it.
    std::atomic<bool> ended { false };
    std::atomic<size_t> bytesReceived { 0 };

    void didReceiveResponse(const std::shared_ptr<URLConnection>&, const std::shared_ptr<URLResponse>& response) override
    {
        // note takes the same mutex, so it must run before the lock below, since std::mutex is not
        // recursive.
        note("response");
        std::lock_guard lock(m_mutex);
        m_response = response;
    }
    void didReceiveData(const std::shared_ptr<URLConnection>&, const std::shared_ptr<ns::Data>& data) override
    {
        note("data");
        {
            std::lock_guard lock(m_mutex);
            m_body += data->view();
        }
        bytesReceived += data->length();
        if (on_data)
            on_data();
    }
    void didFinishLoading(const std::shared_ptr<URLConnection>&) override
    {
        note("finish");
        ended = true;
    }
    void didFailWithError(const std::shared_ptr<URLConnection>&, const std::shared_ptr<ns::Error>&) override
    {
        note("fail");
        ended = true;
    }

    // Each accessor returns a copy made under the lock, so callers never touch shared state
    // unlocked.
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    std::string body() const
    {
        std::lock_guard lock(m_mutex);
        return m_body;
    }

private:
    // Adds an event and its thread id under one lock, so index i of both lists describes the same
    // call.
    void note(const char* event)
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(event);
        m_threads.push_back(std::this_thread::get_id());
    }

    // mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
    std::string m_body;
    std::shared_ptr<URLResponse> m_response;
};

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::main(); } // the test thread is the main thread
    // Clears any reachability override a test set, so an offline case cannot leak into later
    // tests.
    void TearDown() override { net::testing::setReachabilityFlags(std::nullopt); }
    // Loads read the device's host map and cookies: this test's own, not the user's.
    diru::testing::TemporarySandbox m_sandbox;
};

TEST_F(URLConnectionTest, RoundTripsRequestsAndReplies)
{
    Server server(route);
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        std::string body;
        Server::HeaderFields headers;
        URLRequestCachePolicy policy;
        // What the server must have seen in the first request.
        Server::HeaderFields expectedHeaders;
        int expectedStatus;
        const char* expectedPath;
        std::string expectedData;
        std::vector<std::string> expectedMethods;
    };
    using enum URLRequestCachePolicy;
    // The length is given because of the embedded NUL, which would otherwise end the string after
    // one byte; hence Content-Length 8 below.
    const std::string binary("a\0b=c&d\xff", 8);
    // expectedPath is where the last request went after redirects; expectedMethods lists every
    // request the server logs for the case.
    const Case cases[] = {
        { "get with query and header", "GET", "/text?x=1&y=%20", "", { { "X-Token", "abc" } }, UseProtocolCachePolicy, { { "X-Token", "abc" } }, 200, "/text?x=1&y=%20", "hi", { "GET" } },
        { "post binary body", "POST", "/echo", binary, { { "Content-Type", "application/octet-stream" } }, UseProtocolCachePolicy, { { "Content-Length", "8" } }, 201, "/echo", binary, { "POST" } },
        { "put with body", "PUT", "/echo", "payload", {}, UseProtocolCachePolicy, {}, 201, "/echo", "payload", { "PUT" } },
        { "server error is a response", "GET", "/fail", "", {}, UseProtocolCachePolicy, {}, 500, "/fail", "boom", { "GET" } },
        { "redirect followed", "GET", "/old", "", {}, UseProtocolCachePolicy, {}, 200, "/text", "hi", { "GET", "GET" } },
        { "post answered by see-other becomes get", "POST", "/form", "k=v", {}, UseProtocolCachePolicy, {}, 200, "/text", "hi", { "POST", "GET" } },
        { "reload past remote caches", "GET", "/text", "", {}, ReloadIgnoringLocalAndRemoteCacheData, { { "Cache-Control", "no-cache" }, { "Pragma", "no-cache" } }, 200, "/text", "hi", { "GET" } },
    };
    // The server's log grows across cases; seen is where this case's requests start, for example 4
    // before "redirect followed", whose two requests then fill indexes 4 and 5.
    size_t seen = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto request = requestFor(server.url(testCase.path));
        request->setHTTPMethod(testCase.method);
        request->setCachePolicy(testCase.policy);
        // An empty body in a case means no body is set at all.
        if (!testCase.body.empty())
            request->setHTTPBody(ns::Data::withString(testCase.body));
        for (const auto& [name, value] : testCase.headers)
            request->setValue(value, name);

        Outcome outcome = load(request);
        ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
        auto response = ns::as<HTTPURLResponse>(outcome.response);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), testCase.expectedStatus);
        // After a redirect, the response names the final URL, not the one requested.
        EXPECT_EQ(response->URL()->absoluteString(), server.url(testCase.expectedPath));
        EXPECT_EQ(response->expectedContentLength(), static_cast<long long>(testCase.expectedData.size()));
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.data->view(), testCase.expectedData);

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), seen + testCase.expectedMethods.size());
        for (size_t i = 0; i < testCase.expectedMethods.size(); ++i)
            EXPECT_EQ(requests[seen + i].method, testCase.expectedMethods[i]);
        // The first logged request is the one the client built; any later one is a redirect it
        // followed.
        const auto& first = requests[seen];
        EXPECT_EQ(first.target, testCase.path);
        EXPECT_EQ(first.body, testCase.body);
        for (const auto& [name, value] : testCase.expectedHeaders)
            EXPECT_EQ(first.header(name), value) << name;
        seen = requests.size();
    }
    // Replies describe their body, and repeated fields read as one.
    auto text = ns::as<HTTPURLResponse>(load(requestFor(server.url("/text"))).response);
    ASSERT_TRUE(text);
    // The MIME type excludes the charset parameter, which is reported on its own as the encoding
    // name.
    EXPECT_EQ(text->MIMEType(), "text/plain");
    EXPECT_EQ(text->textEncodingName(), "utf-8");
    // Field lookup ignores the case of the name and returns the value as sent.
    EXPECT_EQ(text->valueForHTTPHeaderField("CONTENT-TYPE"), "text/plain; charset=utf-8");
    EXPECT_EQ(text->valueForHTTPHeaderField("x-multi"), "a, b");
}

TEST_F(URLConnectionTest, CompletionRunsOnTheNamedQueue)
{
    Server server(route);
    // A queue of its own, so its completion must run on a thread that is not the main one.
    auto background = ns::OperationQueue::create();
    struct Case {
        const char* name;
        std::shared_ptr<ns::OperationQueue> queue;
        bool onMainThread;
    };
    const Case cases[] = {
        { "main queue", ns::OperationQueue::mainQueue(), true },
        { "background queue", background, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Outcome outcome = load(requestFor(server.url("/text")), testCase.queue);
        EXPECT_EQ(outcome.onMainThread, testCase.onMainThread);
        // The queue current inside the completion must be the very queue the load was given.
        EXPECT_EQ(outcome.currentQueue, testCase.queue);
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.data->view(), "hi");
    }
}

TEST_F(URLConnectionTest, ProxyFromTheEnvironmentIsNotUsedForLoopback)
{
    Server server(route);
    Server proxy([](const Server::Request&) { return reply(502, "from the proxy"); });
    // Copies the current value, since getenv's pointer need not stay valid once setenv runs.
    const char* previous = std::getenv("http_proxy");
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    Outcome outcome = load(requestFor(server.url("/text")));
    // Restored before any assertion, so an ASSERT that returns early cannot leave the proxy set
    // for later tests.
    saved ? ::setenv("http_proxy", saved->c_str(), 1) : ::unsetenv("http_proxy");

    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->view(), "hi");
    // The proxy logged nothing, so the loopback load went straight to the server.
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(URLConnectionTest, LoadsATenMegabyteBody)
{
    std::string body(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    Server server([&](const Server::Request&) { return reply(200, body); });

    Outcome outcome = load(requestFor(server.url("/big")));
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->length(), body.size());
    // Compared with == inside EXPECT_TRUE, so a failure prints a short note instead of ten
    // megabytes.
    EXPECT_TRUE(outcome.data->view() == body) << "the body arrived changed";
    EXPECT_EQ(outcome.response->expectedContentLength(), static_cast<long long>(body.size()));
}

// A body handed over whole is held in memory: one past the bound fails its load, whether it is
// answered on a queue or to a waiting thread, and a body within it still arrives.
TEST_F(URLConnectionTest, AWholeBodyPastItsBoundFailsTheLoad)
{
    // 3 << 20 is 3 MiB, three times the limit set below.
    const std::string body(3 << 20, 'x');
    Server server([&](const Server::Request&) { return reply(200, body); });
    struct Restore {
        // Clears the limit even when an ASSERT leaves the test early.
        ~Restore() { net::testing::setWholeBodyLimit(std::nullopt); }
    } restore;
    net::testing::setWholeBodyLimit(size_t(1) << 20);

    Outcome outcome = load(requestFor(server.url("/big")));
    EXPECT_EQ(outcome.data, nullptr);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), URLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(outcome.error->localizedDescription(), "resource exceeds maximum size");

    std::shared_ptr<ns::Data> data;
    std::shared_ptr<ns::Error> error;
    // The synchronous load runs on another thread, since the main one here owns the main loop, and
    // must hit the same limit.
    std::thread worker([&] { data = URLConnection::sendSynchronousRequest(requestFor(server.url("/big")), nullptr, &error); });
    worker.join();
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), URLErrorDataLengthExceedsMaximum);

    // A limit equal to the body's size lets it through: only a body past the bound fails.
    net::testing::setWholeBodyLimit(body.size());
    outcome = load(requestFor(server.url("/big")));
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->description();
    EXPECT_EQ(outcome.data->length(), body.size());
}

TEST_F(URLConnectionTest, FailuresMapToURLErrorCodes)
{
    Server server(route);
    // A port that is bound but never listens refuses connections, and no one else can take it.
    int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zero port lets the kernel pick one; getsockname reads it back. The socket never calls
    // listen, so connecting to it is refused.
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string refusedURL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // https to the plain HTTP server, whose reply cannot complete a handshake.
    std::string secureURL = "https://127.0.0.1:" + std::to_string(server.port()) + "/text";

    struct Case {
        const char* name;
        std::string url;
        bool offline;
        long expected;
        URLRequestCachePolicy policy = URLRequestCachePolicy::UseProtocolCachePolicy;
    };
    // offline forces the reachability flags to 0 for that case; the refused loopback case still
    // reports a refusal rather than offline.
    const Case cases[] = {
        { "connection refused", refusedURL, false, URLErrorCannotConnectToHost },
        { "connection refused on loopback while offline", refusedURL, true, URLErrorCannotConnectToHost },
        // Names under .invalid are answered without asking any resolver.
        { "unknown host", "http://no-such-host.invalid/", false, URLErrorCannotFindHost },
        { "unknown host while offline", "http://no-such-host.invalid/", true, URLErrorNotConnectedToInternet },
        { "unsupported scheme", "ftp://127.0.0.1/file", false, URLErrorUnsupportedURL },
        { "file URL", "file:///etc/hostname", false, URLErrorUnsupportedURL },
        { "no URL", "", false, URLErrorUnsupportedURL },
        { "redirect to another scheme", server.url("/ftp"), false, URLErrorUnsupportedURL },
        { "endless redirects", server.url("/loop"), false, URLErrorHTTPTooManyRedirects },
        { "closed in the middle of the body", server.url("/partial"), false, URLErrorNetworkConnectionLost },
        { "closed without a reply", server.url("/nothing"), false, URLErrorNetworkConnectionLost },
        { "a reply that is not HTTP", server.url("/garbage"), false, URLErrorBadServerResponse },
        { "TLS to a plain server", secureURL, false, URLErrorServerCertificateUntrusted },
        { "cache only, and we keep no cache", server.url("/text"), false, URLErrorResourceUnavailable, URLRequestCachePolicy::ReturnCacheDataDontLoad },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        net::testing::setReachabilityFlags(testCase.offline ? std::optional<ReachabilityFlags>(0) : std::nullopt);
        // An empty url stands for a request with no URL at all.
        auto request = MutableURLRequest::requestWithURL(testCase.url.empty() ? nullptr : ns::URL::URLWithString(testCase.url), testCase.policy, Patience);
        Outcome outcome = load(request);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), ns::NSURLErrorDomain);
        EXPECT_EQ(outcome.error->code(), testCase.expected) << outcome.error->description();
        // The description must be the one URLErrorWithCode gives that code.
        EXPECT_EQ(outcome.error->localizedDescription(), URLErrorWithCode(testCase.expected, "")->localizedDescription());
        auto failing = outcome.error->userInfo()->objectForKeyAs<ns::String>(URLErrorFailingURLStringErrorKey);
        // Every failure names the URL that was asked for; a request with no URL gives none, read
        // here as the empty string.
        EXPECT_EQ(failing ? failing->utf8() : "", testCase.url);
        EXPECT_EQ(outcome.response, nullptr);
        EXPECT_EQ(outcome.data, nullptr);
    }
    ::close(refusing);
}

// A process that exits while the network thread still starts loads and their TLS handshakes
// stops it before anything it uses is freed: static objects destroyed on the way out, or the TLS
// library's tables, which that library's exit handler frees.
TEST(URLLoadingExitTest, ExitEndsTheNetworkThreadBeforeWhatItUsesIsFreed)
{
    // gtest's threadsafe style runs the child as a new run of the test binary, so it starts
    // without the parent's threads. Each child queues 400 TLS transfers to a peer that never
    // answers and exits at once; it passes only by exiting with code 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A few processes: how far the thread has got when exit begins varies from one to the next.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EXIT(
        {
            diru::testing::StalledPeer peer;
            class Quiet final : public detail::TransferObserver {
            public:
                // Ignores everything: only how exit goes matters here.
                void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>&) override { }
                void transferDidReceiveData(const uint8_t*, size_t) override { }
                void transferDidComplete(const std::shared_ptr<ns::Error>&) override { }
            };
            auto& engine = detail::CurlEngine::shared();
            std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/";
            for (int i = 0; i < 400; ++i)
                engine.addTransfer(MutableURLRequest::requestWithURL(ns::URL::URLWithString(url)), std::make_shared<Quiet>());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(URLConnectionTest, CancelledTransferCompletesOnceWithCancelled)
{
    auto gate = std::make_shared<Gate>();
    Server server([&](const Server::Request&) { return heldReply("late", gate); });
    // Shared by the test and the observer; the mutex guards the event list.
    struct Record {
        std::mutex mutex;
        std::vector<std::string> events;
        std::shared_ptr<ns::Error> error;
    };
    class Observer final : public detail::TransferObserver {
    public:
        explicit Observer(std::shared_ptr<Record> record) : m_record(std::move(record)) { }
        void transferDidReceiveResponse(const std::shared_ptr<HTTPURLResponse>&) override { note("response"); }
        void transferDidReceiveData(const uint8_t*, size_t) override { note("data"); }
        void transferDidComplete(const std::shared_ptr<ns::Error>& error) override
        {
            note("complete");
            m_record->error = error;
        }

    private:
        void note(const char* event)
        {
            std::lock_guard lock(m_record->mutex);
            m_record->events.emplace_back(event);
        }
        std::shared_ptr<Record> m_record;
    };

    auto record = std::make_shared<Record>();
    auto observer = std::make_shared<Observer>(record);
    // A weak reference, to learn when the engine has let the observer go.
    std::weak_ptr<Observer> held = observer;
    auto& engine = detail::CurlEngine::shared();
    // The engine now holds the observer's only strong reference, so held expires exactly when the
    // engine releases it.
    auto id = engine.addTransfer(requestFor(server.url("/held")), std::move(observer));
    // Waiting until the server has the request means the cancel hits a transfer already in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    engine.cancelTransfer(id);
    // The engine lets an observer go only after its completion, so once it is gone nothing more comes.
    ASSERT_TRUE(spinMainLoop([&] { return held.expired(); }));
    // The reply is let go only after the observer is gone, so anything it sends has nowhere to be
    // delivered.
    gate->open();
    engine.cancelTransfer(id); // finished: ignored

    std::lock_guard lock(record->mutex);
    // Cancelling before any reply leaves exactly one call: the completion.
    EXPECT_EQ(record->events, std::vector<std::string> { "complete" });
    ASSERT_TRUE(record->error);
    EXPECT_EQ(record->error->code(), URLErrorCancelled);
    EXPECT_EQ(record->error->localizedDescription(), "cancelled");
}

TEST_F(URLConnectionTest, CancelledConnectionCallsNothingMore)
{
    auto gate = std::make_shared<Gate>();
    // 200000 bytes, of which the first 1000 go out before the gate holds the rest.
    Server server([&](const Server::Request&) { return heldReply(std::string(200000, 'x'), gate, 1000); });
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/slow")), delegate);
    std::weak_ptr<URLConnection> alive = connection;
    // Waits until part of the body has been delivered, so the cancel falls in the middle of the
    // load.
    ASSERT_TRUE(spinMainLoop([&] { return delegate->bytesReceived > 0; }));

    connection->cancel();
    auto eventsAtCancel = delegate->events();
    // Drops the test's own reference; the expiry check below shows nothing else keeps the
    // cancelled connection alive.
    connection.reset();
    // The load stops at once: the connection is let go while the rest of the reply is still held.
    ASSERT_TRUE(spinMainLoop([&] { return alive.expired(); }));
    gate->open();
    // No call after cancel, though the rest of the reply was sent once the gate opened.
    EXPECT_EQ(delegate->events(), eventsAtCancel);
    EXPECT_EQ(eventsAtCancel.front(), "response");
}

TEST_F(URLConnectionTest, DelegateHearsResponseDataAndFinishInOrderOnItsLoop)
{
    std::string body(300000, '\0');
    // 251 is prime, so the pattern's period divides no power-of-two piece size, and a shifted or
    // repeated piece no longer matches.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    auto gate = std::make_shared<Gate>();
    Server server([&](const Server::Request&) { return heldReply(body, gate, 1000); });
    auto delegate = std::make_shared<RecordingDelegate>();
    // The rest of the body is sent only once the first piece was delivered: at least two pieces.
    delegate->on_data = [gate] { gate->open(); };

    // Hands the worker's run loop to the test thread, which must schedule the connection on it.
    std::promise<std::shared_ptr<ns::RunLoop>> loopReady;
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        auto loop = ns::RunLoop::current();
        loopReady.set_value(loop);
        // The worker runs its loop until the delegate hears finish or fail, or Patience seconds
        // pass.
        loop->runUntil([&] { return delegate->ended.load(); }, Patience);
    });
    auto loop = loopReady.get_future().get();
    // false keeps the connection from starting, so it can be scheduled on the worker's loop first.
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/body")), delegate, false);
    connection->scheduleInRunLoop(loop, ns::DefaultRunLoopMode);
    connection->start();
    // The test keeps no reference; the connection must stay alive by itself until it ends.
    connection.reset();
    worker.join();

    auto events = delegate->events();
    // response, at least two pieces of data and finish make at least four events.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "response");
    EXPECT_EQ(events.back(), "finish");
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i], "data") << "event " << i;
    // Every call, including the response and finish, ran on the worker's thread.
    for (auto id : delegate->threads())
        EXPECT_EQ(id, workerId);
    EXPECT_TRUE(delegate->body() == body) << "the body arrived changed";
}

TEST_F(URLConnectionTest, TheBodyGoingOutIsReportedBeforeTheReply)
{
    struct Uploading : URLConnectionDelegate {
        // Each step gives the bytes just sent, the running total and the size expected in all.
        void didSendBodyData(const std::shared_ptr<URLConnection>&, int64_t bytes, int64_t total, int64_t expected) override
        {
            steps.push_back({ bytes, total, expected });
        }
        // Counts the steps heard so far when the reply arrives.
        void didReceiveResponse(const std::shared_ptr<URLConnection>&, const std::shared_ptr<URLResponse>&) override { stepsBeforeReply = steps.size(); }
        void didFinishLoading(const std::shared_ptr<URLConnection>&) override { ended = true; }
        void didFailWithError(const std::shared_ptr<URLConnection>&, const std::shared_ptr<ns::Error>&) override { ended = true; }
        std::vector<std::array<int64_t, 3>> steps;
        size_t stepsBeforeReply = 0;
        bool ended = false;
    };
    Server server(route);
    // A bit over 2 MiB, so the upload takes several steps.
    std::string body(2 * 1024 * 1024 + 17, 'b');
    auto request = requestFor(server.url("/echo"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(ns::Data::withString(body));
    auto delegate = std::make_shared<Uploading>();
    auto connection = URLConnection::connectionWithRequest(request, delegate);
    ASSERT_TRUE(spinMainLoop([&] { return delegate->ended; }));
    ASSERT_FALSE(delegate->steps.empty());
    // Every step came before the reply.
    EXPECT_EQ(delegate->stepsBeforeReply, delegate->steps.size()) << "all of it before the reply";
    int64_t sum = 0, before = 0;
    for (const auto& [bytes, total, expected] : delegate->steps) {
        EXPECT_GT(total, before);
        // Each step's bytes equal the growth of the total since the last step; for example, totals
        // 65536 then 131072 mean 65536 bytes in the second step.
        EXPECT_EQ(bytes, total - before);
        EXPECT_EQ(expected, static_cast<int64_t>(body.size()));
        sum += bytes;
        before = total;
    }
    // The steps add up to the whole body.
    EXPECT_EQ(sum, static_cast<int64_t>(body.size()));

    // A load without a body reports none.
    auto quiet = std::make_shared<Uploading>();
    // A GET without a body, which must produce no upload steps.
    auto get = URLConnection::connectionWithRequest(requestFor(server.url("/text")), quiet);
    ASSERT_TRUE(spinMainLoop([&] { return quiet->ended; }));
    EXPECT_TRUE(quiet->steps.empty());
}

TEST_F(URLConnectionTest, ConnectionLivesWithoutAnOwnerUntilItEnds)
{
    auto gate = std::make_shared<Gate>();
    Server server([&](const Server::Request&) { return heldReply("done", gate); });
    auto delegate = std::make_shared<RecordingDelegate>();
    // Only a weak reference is kept; whatever keeps the connection alive is the connection itself.
    std::weak_ptr<URLConnection> alive = URLConnection::connectionWithRequest(requestFor(server.url("/held")), delegate);

    ASSERT_TRUE(server.waitForRequests(1));
    // Still alive while the reply is held at the server.
    EXPECT_FALSE(alive.expired());
    gate->open();
    ASSERT_TRUE(spinMainLoop([&] { return delegate->ended.load(); }));
    EXPECT_EQ(delegate->events(), (std::vector<std::string> { "response", "data", "finish" }));
    EXPECT_EQ(delegate->body(), "done");
    // Let go once the load has ended.
    EXPECT_TRUE(spinMainLoop([&] { return alive.expired(); }));
}

TEST_F(URLConnectionTest, VirtualTimeWaitsForALoadInFlight)
{
    auto gate = std::make_shared<Gate>();
    Server server([&](const Server::Request&) { return heldReply("done", gate); });
    // While the clock exists, runUntil's one-second limit below is counted in virtual time.
    ns::testing::VirtualClock clock;
    auto done = std::make_shared<std::atomic<bool>>(false);
    URLConnection::sendAsynchronousRequest(requestFor(server.url("/held")), ns::OperationQueue::mainQueue(),
        [done](const auto&, const auto&, const auto&) { done->store(true); });
    // Were the load not counted as work, the one virtual second would pass before the reply is let go.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] {
        // The gate opens only once the server has the request, so the reply is held until the loop
        // has waited on a live load.
        if (!server.requests().empty())
            gate->open();
        return done->load();
    }, 1));
}

TEST_F(URLConnectionTest, SynchronousRequestBlocksABackgroundThread)
{
    Server server(route);
    struct Result {
        std::shared_ptr<ns::Data> data;
        std::shared_ptr<URLResponse> response;
        std::shared_ptr<ns::Error> error;
    };
    Result served, failed;
    // The main thread does not run its loop meanwhile: nothing here needs it.
    std::thread worker([&] {
        // An HTTP 500 is a response: it returns data and sets no error.
        served.data = URLConnection::sendSynchronousRequest(requestFor(server.url("/fail")), &served.response, &served.error);
        // An ftp URL fails with no data and no response.
        failed.data = URLConnection::sendSynchronousRequest(requestFor("ftp://127.0.0.1/"), &failed.response, &failed.error);
    });
    worker.join();

    ASSERT_TRUE(served.data);
    EXPECT_EQ(served.data->view(), "boom");
    EXPECT_EQ(served.error, nullptr);
    ASSERT_TRUE(ns::as<HTTPURLResponse>(served.response));
    EXPECT_EQ(ns::as<HTTPURLResponse>(served.response)->statusCode(), 500);
    EXPECT_EQ(failed.data, nullptr);
    EXPECT_EQ(failed.response, nullptr);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), URLErrorUnsupportedURL);
}

TEST_F(URLConnectionTest, MissingArgumentsAndLateSchedulingRaise)
{
    auto request = requestFor("ftp://127.0.0.1/");
    auto handler = [](const auto&, const auto&, const auto&) { };
    // Starts at once, since no start flag is passed.
    auto started = URLConnection::connectionWithRequest(request, nullptr);
    // A run loop that belongs to another thread, for the case that schedules onto a second loop.
    auto otherLoop = std::async(std::launch::async, [] { return ns::RunLoop::current(); }).get();
    auto scheduled = URLConnection::connectionWithRequest(request, nullptr, false);
    // The first scheduling of a connection that is not started, which must succeed; the last case
    // then schedules it on a second loop.
    scheduled->scheduleInRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "nil request", [&] { URLConnection::sendAsynchronousRequest(nullptr, ns::OperationQueue::mainQueue(), handler); } },
        { "nil queue", [&] { URLConnection::sendAsynchronousRequest(request, nullptr, handler); } },
        { "empty handler", [&] { URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(), nullptr); } },
        { "nil synchronous request", [&] { URLConnection::sendSynchronousRequest(nullptr, nullptr, nullptr); } },
        { "nil connection request", [&] { URLConnection::connectionWithRequest(nullptr, nullptr); } },
        { "scheduling after start", [&] { started->scheduleInRunLoop(ns::RunLoop::main(), ns::UITrackingRunLoopMode); } },
        { "a second run loop", [&] { scheduled->scheduleInRunLoop(otherLoop, ns::DefaultRunLoopMode); } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each call must throw ns::Exception.
        EXPECT_THROW(testCase.call(), ns::Exception);
    }
    // Cancels the connection that started, so its load ends with the test.
    started->cancel();
}

} // namespace
