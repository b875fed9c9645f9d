// Requests against real peers on loopback: headers, bodies, redirects, connections, time-outs,
// cancelling, downloads to files, and reports on the main thread.
#include "http/http_data_compressor.h"
#include "http/http_request.h"
#include "platform/foundation/date.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/stalled_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace http;
using diru::testing::Gate;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds each wait on the main run loop may take before the awaited condition counts as not met;
// the test then goes on with a failed expectation.
constexpr double Patience = 30;

// Builds a plain answer for the loopback server from a status, a body and headers. The other reply
// fields used below, such as raw, stall, gate and the byte limits, keep their defaults.
Server::Reply reply(int status, std::string body, Server::HeaderFields headers = {})
{
    Server::Reply result;
    result.status = status;
    result.body = std::move(body);
    result.headers = std::move(headers);
    return result;
}

std::shared_ptr<ns::URL> url(const std::string& text)
{
    return ns::URL::URLWithString(text);
}

// Records what reaches it, and on which thread.
class Recorder : public HttpRequestDelegate {
public:
    // Only these callbacks are claimed. Data callbacks are claimed only when wantsData is set, so
    // by default the delegate is not told about data chunks.
    bool respondsToSelector(HttpSelector selector) const override
    {
        return selector == HttpSelector::RequestStarted || selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed
            || selector == HttpSelector::RequestDidReceiveResponseHeaders || (wantsData && selector == HttpSelector::RequestDidReceiveData);
    }
    void requestStarted(HttpRequest&) override { note("started"); }
    void requestDidReceiveResponseHeaders(HttpRequest&, const HeaderFields&) override { note("headers"); }
    void requestFinished(HttpRequest&) override { note("finished"); }
    void requestFailed(HttpRequest&) override { note("failed"); }
    void requestDidReceiveData(HttpRequest&, const std::shared_ptr<ns::Data>& data) override { received += data->view(); }
    // Each lifecycle callback goes through here. Any call off the main thread sets offMain, which
    // run() checks after the request ends, so a report from a worker thread fails the test even
    // when the order is right.
    void note(std::string what)
    {
        if (!ns::isMainThread())
            offMain = true;
        events.push_back(std::move(what));
    }
    // A request has ended once its last recorded event is finished or failed; an empty list means
    // it has not even started.
    bool ended() const { return !events.empty() && (events.back() == "finished" || events.back() == "failed"); }
    std::vector<std::string> events;
    std::string received;
    bool wantsData = false;
    // Atomic because it is written from whatever thread delivers a callback and read by the test
    // thread.
    std::atomic<bool> offMain { false };
};

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::RunLoop::setMainThread();
        // Clears shared request state before each test, since the session, connection pool and
        // counters live across tests in one process.
        HttpRequest::clearSession();
        // The scratch directory name carries the process id, so separate runs of the test binary
        // at the same time do not remove each other's files. It is wiped and made again before
        // every test.
        m_dir = ::testing::TempDir() + "/http-" + std::to_string(::getpid());
        std::system(("rm -rf " + m_dir + " && mkdir -p " + m_dir).c_str());
    }
    void TearDown() override
    {
        // Host entries added by a test are dropped so they cannot affect the next one.
        net::HostMap::shared().clearEntries();
        std::system(("rm -rf " + m_dir).c_str());
    }
    // Starts `request` on the shared queue and waits for its report.
    std::shared_ptr<Recorder> run(const std::shared_ptr<HttpRequest>& request)
    {
        auto recorder = std::make_shared<Recorder>();
        request->setDelegate(recorder);
        request->startAsynchronous();
        // Spins the main run loop, where reports are delivered, until the recorder sees finished
        // or failed or Patience runs out. A time-out fails the expectation, but the test carries
        // on with whatever has been recorded.
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return recorder->ended(); }, Patience));
        EXPECT_FALSE(recorder->offMain.load());
        // Holding the recorder in the fixture keeps it alive until the test ends, whatever kind of
        // reference the request keeps to its delegate.
        m_recorders.push_back(recorder);
        return recorder;
    }
    std::string m_dir;
    std::vector<std::shared_ptr<Recorder>> m_recorders;
};

TEST_F(HttpRequestTest, AGetReportsInOrderOnTheMainThreadWithItsDefaultHeaders)
{
    // The charset in Content-Type is what makes responseEncoding UTF-8 below.
    Server server([](const Server::Request&) { return reply(200, "hello", { { "Content-Type", "text/plain; charset=utf-8" } }); });
    auto request = HttpRequest::requestWithURL(url(server.url("/a")));
    request->userAgent = "Tester 1.0";
    std::vector<std::string> order;
    // The blocks write to their own list, so the checks below show the delegate's order and the
    // blocks' order separately.
    request->setStartedBlock([&] { order.push_back("started block"); });
    request->setCompletionBlock([&] { order.push_back("completion block"); });
    auto recorder = run(request);
    // The delegate hears started, then headers, then finished; the started block runs before the
    // completion block.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "started", "headers", "finished" }));
    EXPECT_EQ(order, (std::vector<std::string> { "started block", "completion block" }));
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_EQ(request->responseString(), "hello");
    EXPECT_EQ(request->responseEncoding(), StringEncodingUTF8);
    // The five bytes of "hello".
    EXPECT_EQ(request->contentLength(), 5u);
    EXPECT_FALSE(request->error());
    // This is what the server actually received. A GET with no body carries the default
    // Accept-Encoding of gzip and the user agent that was set, and has no Content-Length header at
    // all.
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("User-Agent"), "Tester 1.0");
    EXPECT_EQ(seen.header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(seen.header("Content-Length"));
}

TEST_F(HttpRequestTest, MethodAndLengthRules)
{
    // Echoes the method the server saw and the body, so each case shows what the request turned
    // the method into.
    Server server([](const Server::Request& request) { return reply(200, request.method + ":" + request.body); });
    struct Case {
        std::string method;
        std::string body;
        std::string expected;
    };
    // A body turns GET and DELETE into POST, while PUT keeps its method. A GET without a body
    // stays a GET, with an empty echo after the colon.
    const Case cases[] = {
        { "GET", "abc", "POST:abc" },
        { "PUT", "abc", "PUT:abc" },
        { "DELETE", "x", "POST:x" },
        { "GET", "", "GET:" },
    };
    for (const auto& testCase : cases) {
        auto request = HttpRequest::requestWithURL(url(server.url("/m")));
        request->setRequestMethod(testCase.method);
        // Empty bodies are not appended, so the last case sends no body at all.
        if (!testCase.body.empty())
            request->appendPostData(ns::Data::withString(testCase.body));
        run(request);
        EXPECT_EQ(request->responseString(), testCase.expected) << testCase.method << " " << testCase.body;
        // Any request with a body carries a Content-Length equal to the body's size, here 3 or 1.
        // Such a request also has its persistent connection attempt switched off.
        if (!testCase.body.empty()) {
            EXPECT_EQ(headerValue(request->requestHeaders(), "Content-Length"), std::to_string(testCase.body.size()));
            EXPECT_FALSE(request->shouldAttemptPersistentConnection);
        }
    }
}

TEST_F(HttpRequestTest, CookiesFromTheStoreAndByHandGoOutJoinedAndResponsesFillTheStore)
{
    // /set hands out two cookies in two separate Set-Cookie headers. Every other path echoes the
    // Cookie header it got, or "(none)".
    Server server([](const Server::Request& request) {
        if (request.target == "/set")
            return reply(200, "", { { "Set-Cookie", "s1=one; Expires=Wed, 09 Jun 2038 10:18:14 GMT; Path=/" }, { "Set-Cookie", "s2=two; Path=/" } });
        return reply(200, request.header("Cookie").value_or("(none)"));
    });
    auto setter = HttpRequest::requestWithURL(url(server.url("/set")));
    run(setter);
    // Both Set-Cookie headers are parsed, in the order they were sent.
    ASSERT_EQ(setter->responseCookies().size(), 2u);
    EXPECT_EQ(setter->responseCookies()[0].name, "s1");
    EXPECT_EQ(setter->responseCookies()[1].value, "two");

    auto reader = HttpRequest::requestWithURL(url(server.url("/read")));
    net::HTTPCookie mine;
    mine.name = "c";
    mine.value = "3";
    // The hand-added cookie comes first in the joined header. The stored s1 and s2 follow in the
    // order they were set, all joined with "; ".
    reader->requestCookies.push_back(mine);
    run(reader);
    EXPECT_EQ(reader->responseString(), "c=3; s1=one; s2=two");

    auto without = HttpRequest::requestWithURL(url(server.url("/read")));
    // With the store turned off, the stored s1 and s2 are not added, and a hand-written Cookie
    // header goes out exactly as given.
    without->useCookiePersistence = false;
    without->addRequestHeader("Cookie", "kept=1");
    run(without);
    EXPECT_EQ(without->responseString(), "kept=1");
    // The shared cookie store outlives the test, so the cookies set here are removed to keep them
    // out of later tests.
    net::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookiesForURL(*url(server.url("/")));
}

TEST_F(HttpRequestTest, RedirectRules)
{
    // 302, 303 and 307 all point at /landed. The 301 has no Location, and /chain/n always points
    // to /chain/n+1, so the chain never ends. Any other path echoes the method, body, X-Custom and
    // User-Agent, separated by spaces.
    Server server([](const Server::Request& request) {
        const auto& t = request.target;
        if (t == "/302")
            return reply(302, "moved body", { { "Location", "/landed" } });
        if (t == "/303")
            return reply(303, "", { { "Location", "/landed" } });
        if (t == "/307")
            return reply(307, "", { { "Location", "/landed" } });
        if (t == "/301-no-location")
            return reply(301, "stay");
        if (t.rfind("/chain/", 0) == 0) {
            int n = std::stoi(t.substr(7));
            return reply(302, "", { { "Location", "/chain/" + std::to_string(n + 1) } });
        }
        return reply(200, request.method + " " + request.body + " " + request.header("X-Custom").value_or("-") + " " + request.header("User-Agent").value_or("-"));
    });
    struct Case {
        std::string path;
        bool rfc2616;
        std::string expected;
    };
    // Every case sends the body "data" with X-Custom and User-Agent. A 302 followed the default
    // way becomes a GET that drops the body and the custom header but keeps the user agent, hence
    // the two spaces in "GET  - UA". With RFC 2616 behaviour a 302 keeps all of them, a 303
    // becomes a GET even then, and a 307 keeps everything even without it.
    const Case cases[] = {
        { "/302", false, "GET  - UA" },
        { "/302", true, "POST data x UA" },
        { "/303", true, "GET  - UA" },
        { "/307", false, "POST data x UA" },
    };
    for (const auto& testCase : cases) {
        auto request = HttpRequest::requestWithURL(url(server.url(testCase.path)));
        request->appendPostData(ns::Data::withString("data"));
        request->addRequestHeader("X-Custom", "x");
        request->addRequestHeader("User-Agent", "UA");
        request->shouldUseRFC2616RedirectBehaviour = testCase.rfc2616;
        auto recorder = run(request);
        EXPECT_EQ(request->responseString(), testCase.expected) << testCase.path << " " << testCase.rfc2616;
        // url() reports where the request landed, while originalURL() keeps the first address.
        EXPECT_EQ(request->url()->path(), "/landed");
        EXPECT_EQ(request->originalURL()->path(), testCase.path);
    }
    // A redirect answer's own body never reaches a data receiver.
    auto streamed = HttpRequest::requestWithURL(url(server.url("/302")));
    std::string passedOn;
    // The data block sees bytes as they arrive. Only the final answer's echo, which begins with
    // the method, may reach it.
    streamed->setDataReceivedBlock([&](const std::shared_ptr<ns::Data>& data) { passedOn += data->view(); });
    run(streamed);
    EXPECT_EQ(passedOn.find("moved body"), std::string::npos);
    EXPECT_EQ(passedOn.rfind("GET", 0), 0u);

    // A redirect status without a Location is not followed, so the 301 answer, body included, is
    // the result.
    auto stay = HttpRequest::requestWithURL(url(server.url("/301-no-location")));
    run(stay);
    EXPECT_EQ(stay->responseStatusCode(), 301);
    EXPECT_EQ(stay->responseString(), "stay");

    auto off = HttpRequest::requestWithURL(url(server.url("/302")));
    // With redirects off, the 302 itself is the final response.
    off->shouldRedirect = false;
    run(off);
    EXPECT_EQ(off->responseStatusCode(), 302);

    // The chain never ends, so the request gives up with a too-many-redirects error after six
    // redirects. It reports failed, not finished.
    auto chain = HttpRequest::requestWithURL(url(server.url("/chain/0")));
    auto recorder = run(chain);
    ASSERT_TRUE(chain->error());
    EXPECT_EQ(chain->error()->code(), HttpErrorTooManyRedirects);
    EXPECT_EQ(chain->redirectCount(), 6);
    EXPECT_EQ(recorder->events.back(), "failed");
}

TEST_F(HttpRequestTest, ARedirectToAnotherOriginDropsCredentialsAndCookiesOfTheFirst)
{
    // other is declared before first so that it outlives first, whose handler refers to it to
    // build the cross-origin Location.
    Server other([](const Server::Request& request) {
        return reply(200, request.header("Authorization").value_or("no-auth") + "|" + request.header("Cookie").value_or("no-cookie"));
    });
    // /same redirects with a 307 to its own /echo. Any other path redirects with a 307 to the
    // other server, which has a different port and so a different origin.
    Server first([&](const Server::Request& request) {
        if (request.target == "/same")
            return reply(307, "", { { "Location", "/echo" } });
        if (request.target == "/echo")
            return reply(200, request.header("Authorization").value_or("no-auth") + "|" + request.header("Cookie").value_or("no-cookie"));
        return reply(307, "", { { "Location", other.url("/echo") } });
    });
    // A 307 keeps the method and headers, so only the origin differs between the two paths. On the
    // same origin, the Basic credentials built from username and password and the hand-set cookie
    // both arrive; on another origin, neither does.
    for (const std::string path : { "/same", "/away" }) {
        auto request = HttpRequest::requestWithURL(url(first.url(path)));
        request->username = "user";
        request->password = "secret";
        request->authenticationScheme = "Basic";
        request->addRequestHeader("Cookie", "session=abc");
        // Persistence off keeps the store out of it, so the only Cookie header seen is the
        // hand-set one.
        request->useCookiePersistence = false;
        run(request);
        if (path == "/same")
            EXPECT_EQ(request->responseString(), "Basic dXNlcjpzZWNyZXQ=|session=abc");
        else
            EXPECT_EQ(request->responseString(), "no-auth|no-cookie");
    }
}

TEST_F(HttpRequestTest, KeptAliveConnectionsAreReusedPerOriginAndKeepAliveRulesDecide)
{
    // Each path sends a different connection signal: a Keep-Alive max of 5 or of 100, Connection:
    // close, or a raw HTTP/1.0 answer with no keep-alive header at all.
    Server server([](const Server::Request& request) {
        if (request.target == "/max5")
            return reply(200, "m", { { "Keep-Alive", "timeout=15, max=5" } });
        if (request.target == "/max100")
            return reply(200, "m", { { "Keep-Alive", "timeout=15, max=100" } });
        if (request.target == "/close")
            return reply(200, "c", { { "Connection", "close" } });
        if (request.target == "/old") {
            Server::Reply raw;
            raw.raw = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
            return raw;
        }
        return reply(200, "ok");
    });
    // The counter is process-wide and is not reset between tests, so only its growth during this
    // test is compared.
    uint64_t before = net::HTTPReadStream::connectionsOpened();
    // Three requests, one after another, to the same origin share a single connection.
    for (int i = 0; i < 3; ++i)
        run(HttpRequest::requestWithURL(url(server.url("/plain"))));
    EXPECT_EQ(net::HTTPReadStream::connectionsOpened() - before, 1u);

    auto max100 = HttpRequest::requestWithURL(url(server.url("/max100")));
    run(max100);
    // max=100 allows reuse, and its timeout=15 becomes the request's persistent connection
    // timeout.
    EXPECT_TRUE(max100->connectionCanBeReused());
    EXPECT_EQ(max100->persistentConnectionTimeoutSeconds, 15);
    auto max5 = HttpRequest::requestWithURL(url(server.url("/max5")));
    run(max5);
    // With max=5 the connection is not offered for reuse, unlike with max=100 above.
    EXPECT_FALSE(max5->connectionCanBeReused());
    auto closing = HttpRequest::requestWithURL(url(server.url("/close")));
    run(closing);
    // Connection: close and an HTTP/1.0 answer both rule out reuse.
    EXPECT_FALSE(closing->connectionCanBeReused());
    auto old = HttpRequest::requestWithURL(url(server.url("/old")));
    old->setUseHTTPVersionOne(true);
    run(old);
    EXPECT_EQ(old->responseString(), "ok");
    EXPECT_FALSE(old->connectionCanBeReused());
}

TEST_F(HttpRequestTest, AStallTimesOutAfterItsRetriesWithoutLeavingItsConnectionBusy)
{
    std::atomic<int> seen { 0 };
    // Every attempt is counted and never answered, so each one ends in a time-out.
    Server server([&](const Server::Request&) {
        ++seen;
        Server::Reply stalled;
        stalled.stall = true;
        return stalled;
    });
    auto request = HttpRequest::requestWithURL(url(server.url("/slow")));
    // A 0.3 s time-out with two retries means one first attempt plus two retries. That gives three
    // server hits and three started reports before the single failed report.
    request->timeOutSeconds = 0.3;
    request->numberOfTimesToRetryOnTimeout = 2;
    auto recorder = run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorTimedOut);
    EXPECT_EQ(request->error()->localizedDescription(), "The request timed out");
    // retryCount counts only the retries, so 2 here while the server saw 3.
    EXPECT_EQ(request->retryCount(), 2);
    EXPECT_EQ(seen.load(), 3);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "started", "started", "started", "failed" }));
    // No stalled record stays busy in the pool.
    for (const auto& record : HttpRequest::connectionPoolSnapshot())
        EXPECT_NE(record.request, request->requestID());
}

TEST_F(HttpRequestTest, AStalledDownloadResumesWithRangeWhenItRetries)
{
    // 1000 bytes cycling from a to z, so a range placed at the wrong offset would show up in the
    // final comparison.
    std::string body(1000, 'd');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    auto never = std::make_shared<Gate>();
    // A request without Range gets the full 200 but stalls after 100 body bytes, behind a gate
    // that stays shut while the request runs. A request with any Range header gets the remaining
    // 900 bytes as a 206 starting at offset 100.
    Server server([&](const Server::Request& request) {
        if (auto range = request.header("Range"))
            return reply(206, body.substr(100), { { "Content-Range", "bytes 100-999/1000" } });
        auto stalled = reply(200, body);
        stalled.gate = never;
        stalled.pauseAfterBodyBytes = 100;
        return stalled;
    });
    auto request = HttpRequest::requestWithURL(url(server.url("/file")));
    request->downloadDestinationPath = m_dir + "/resumed";
    request->allowResumeForFileDownloads = true;
    request->allowCompressedResponse = false;
    request->timeOutSeconds = 0.3;
    // One retry is enough: the first attempt times out with 100 bytes written, and the retry asks
    // for the rest.
    request->numberOfTimesToRetryOnTimeout = 1;
    run(request);
    // Opens the gate only after the request has ended, so the stalled server thread stops waiting.
    never->open();
    EXPECT_FALSE(request->error());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].header("Range"));
    // The retry asks from byte 100, the count already written. The file ends up as the whole body,
    // with no bytes lost or repeated.
    EXPECT_EQ(seen[1].header("Range"), "bytes=100-");
    std::ifstream file(m_dir + "/resumed", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(text.str() == body);
}

TEST_F(HttpRequestTest, ExactBytesFromAScriptedPeer)
{
    Server server([](const Server::Request& request) {
        Server::Reply raw;
        // Raw replies are sent byte for byte. The chunked one has chunks of 5 and 7 bytes, which
        // join into the 12 bytes of "hello, world".
        if (request.target == "/chunked")
            raw.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n";
        else if (request.target == "/hex-length")
            raw.raw = "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\nConnection: close\r\n\r\n0123456789abcdef";
        else
            raw.raw = "this is not an answer\r\n\r\n";
        return raw;
    });
    auto chunked = HttpRequest::requestWithURL(url(server.url("/chunked")));
    run(chunked);
    EXPECT_EQ(chunked->responseString(), "hello, world");
    EXPECT_EQ(chunked->contentLength(), 12u);

    auto hex = HttpRequest::requestWithURL(url(server.url("/hex-length")));
    run(hex);
    // The header is kept as sent, while contentLength reads 0x10 as 16, matching the sixteen body
    // bytes.
    EXPECT_EQ(headerValue(hex->responseHeaders(), "Content-Length"), "0x10");
    EXPECT_EQ(hex->contentLength(), 16u);

    auto garbage = HttpRequest::requestWithURL(url(server.url("/garbage")));
    run(garbage);
    ASSERT_TRUE(garbage->error());
    // A first line that is not a status line ends as a connection failure.
    EXPECT_EQ(garbage->error()->code(), HttpErrorConnectionFailure);
}

TEST_F(HttpRequestTest, AHeadThatNeverCompletesEndsWithTheTimeOut)
{
    // The peer sends a status line and one header but never the blank line that ends the header
    // block.
    diru::testing::StalledPeer peer("HTTP/1.1 200 OK\r\nX-Partial: yes\r\n");
    auto request = HttpRequest::requestWithURL(url(peer.url("/never")));
    request->timeOutSeconds = 0.3;
    auto recorder = run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorTimedOut);
    // No headers event is recorded because the header block never finishes. The time-out is the
    // only way out, and the peer then sees the connection closed.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "started", "failed" }));
    EXPECT_TRUE(peer.waitForClosedConnections(1));
}

TEST_F(HttpRequestTest, ARequestThatContinuesInTheBackgroundHoldsATaskUntilItEndsAndIsCancelledWhenTimeRunsOut)
{
    // Background task counts are global, so the test makes sure it starts from none.
    ASSERT_EQ(ui::Application::backgroundTaskCount(), 0u);
    // A finished request gives its task back; one that did not ask takes none.
    Server server([](const Server::Request&) { return reply(200, "done"); });
    auto plain = HttpRequest::requestWithURL(url(server.url("/plain")));
    run(plain);
    EXPECT_EQ(ui::Application::backgroundTaskCount(), 0u);
    auto finishing = HttpRequest::requestWithURL(url(server.url("/finishing")));
    finishing->shouldContinueWhenAppEntersBackground = true;
    run(finishing);
    // The task may be handed back after the finished report, so the count is waited on rather than
    // read at once.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return ui::Application::backgroundTaskCount() == 0; }, Patience));
    EXPECT_EQ(finishing->backgroundTask(), ui::BackgroundTaskInvalid);

    // A stalled one keeps its task until the system's time runs out, and is then cancelled.
    diru::testing::StalledPeer peer;
    auto stalled = HttpRequest::requestWithURL(url(peer.url("/stalled")));
    stalled->shouldContinueWhenAppEntersBackground = true;
    auto recorder = std::make_shared<Recorder>();
    stalled->setDelegate(recorder);
    stalled->startAsynchronous();
    // The request is started by hand instead of through run(), which would wait for an end that
    // never comes. The task count is read once the peer has the request.
    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(ui::Application::backgroundTaskCount(), 1u);
    EXPECT_NE(stalled->backgroundTask(), ui::BackgroundTaskInvalid);
    // Expiring the tasks stands for the system's time running out. The request is then cancelled
    // and its task handle is cleared.
    ui::Application::expireBackgroundTasks();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return stalled->isFinished(); }, Patience));
    ASSERT_TRUE(stalled->error());
    EXPECT_EQ(stalled->error()->code(), HttpErrorCancelled);
    EXPECT_EQ(stalled->backgroundTask(), ui::BackgroundTaskInvalid);
    // A short idle spin lets any late hand-back of the task run before the count is checked.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.1);
    EXPECT_EQ(ui::Application::backgroundTaskCount(), 0u);
    EXPECT_TRUE(peer.waitForClosedConnections(1));
}

TEST_F(HttpRequestTest, IdleConnectionsExpireAndTheLaterOfTwoFreeRecordsIsReused)
{
    Server server([](const Server::Request&) { return reply(200, "ok"); });
    uint64_t before = net::HTTPReadStream::connectionsOpened();
    auto first = HttpRequest::requestWithURL(url(server.url("/a")));
    // The first request's idle connection may sit for only 0.1 s. The 0.3 s spin outlasts that, so
    // the second request opens a new connection, two in all.
    first->persistentConnectionTimeoutSeconds = 0.1;
    run(first);
    ns::RunLoop::main()->runUntil([] { return false; }, 0.3);
    run(HttpRequest::requestWithURL(url(server.url("/b"))));
    EXPECT_EQ(net::HTTPReadStream::connectionsOpened() - before, 2u);
    for (const auto& record : HttpRequest::connectionPoolSnapshot())
        EXPECT_NE(record.id, *first->connectionID()) << "the expired record was closed and removed";

    // Two requests at once open two records; the next request takes the later one.
    auto gate = std::make_shared<Gate>();
    // Both answers are held behind one gate until the server has both requests. Neither can finish
    // early and free its connection for the other, which forces two connections.
    Server pair([&](const Server::Request&) {
        auto held = reply(200, "p");
        held.gate = gate;
        return held;
    });
    auto one = HttpRequest::requestWithURL(url(pair.url("/1")));
    auto two = HttpRequest::requestWithURL(url(pair.url("/2")));
    auto recorderOne = std::make_shared<Recorder>();
    auto recorderTwo = std::make_shared<Recorder>();
    one->setDelegate(recorderOne);
    two->setDelegate(recorderTwo);
    one->startAsynchronous();
    two->startAsynchronous();
    ASSERT_TRUE(pair.waitForRequests(2, Patience));
    gate->open();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return recorderOne->ended() && recorderTwo->ended(); }, Patience));
    std::optional<uint64_t> later;
    // later ends as the last free record for this server in snapshot order, since each match
    // overwrites it. The third request must take exactly that record.
    for (const auto& record : HttpRequest::connectionPoolSnapshot()) {
        if (record.port == pair.port() && !record.request)
            later = record.id;
    }
    ASSERT_TRUE(later);
    auto third = HttpRequest::requestWithURL(url(pair.url("/3")));
    run(third);
    EXPECT_EQ(third->connectionID(), later);
}

TEST_F(HttpRequestTest, ALostConnectionIsRetriedOnceThenFails)
{
    std::atomic<int> seen { 0 };
    Server server([&](const Server::Request&) {
        ++seen;
        // Each answer claims 1000 bytes, but the connection is closed after 10 of them.
        auto cut = reply(200, std::string(1000, 'x'));
        cut.closeAfterBodyBytes = 10;
        return cut;
    });
    auto request = HttpRequest::requestWithURL(url(server.url("/cut")));
    run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorConnectionFailure);
    EXPECT_EQ(request->error()->localizedDescription(), "A connection failure occurred");
    // One retry, then failure: two attempts reach the server.
    EXPECT_EQ(seen.load(), 2);
}

TEST_F(HttpRequestTest, CancellingByDelegateStopsOnlyThatScreensRequestsAndItHearsNothing)
{
    auto gate = std::make_shared<Gate>();
    // /stall never answers. /other answers only once the gate opens after the cancel, so it is
    // still running when the cancel happens.
    Server server([&](const Server::Request& request) {
        if (request.target == "/stall") {
            Server::Reply stalled;
            stalled.stall = true;
            return stalled;
        }
        auto held = reply(200, "other");
        held.gate = gate;
        return held;
    });
    // A screen that is the delegate through a second base.
    struct Screen : public std::enable_shared_from_this<Screen> {
        virtual ~Screen() = default;
        int value = 0;
    };
    struct DelegateScreen : public Screen, public Recorder { };
    auto screen = std::make_shared<DelegateScreen>();
    auto other = std::make_shared<Recorder>();
    auto first = HttpRequest::requestWithURL(url(server.url("/stall")));
    first->setDelegate(std::static_pointer_cast<Recorder>(screen));
    auto second = HttpRequest::requestWithURL(url(server.url("/other")));
    second->setDelegate(other);
    first->startAsynchronous();
    second->startAsynchronous();
    ASSERT_TRUE(server.waitForRequests(2, Patience));
    // Both requests have reported started before the cancel.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return screen->events.size() == 1 && other->events.size() == 1; }, Patience));

    HttpRequest::cancelPreviousDelegate(std::static_pointer_cast<Screen>(screen));
    gate->open();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return other->ended() && first->isFinished(); }, Patience));
    // An extra idle spin gives any late report to the cancelled delegate a chance to show up
    // before its events are checked.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    // The cancelled request ends with a cancelled error, yet its delegate hears nothing after
    // started, not even failed. The other request runs to finished.
    EXPECT_EQ(screen->events, (std::vector<std::string> { "started" }));
    ASSERT_TRUE(first->error());
    EXPECT_EQ(first->error()->code(), HttpErrorCancelled);
    EXPECT_EQ(other->events.back(), "finished");
    EXPECT_EQ(second->responseString(), "other");
    // With an empty queue it does nothing.
    HttpRequest::cancelPreviousDelegate(std::static_pointer_cast<Screen>(screen));
}

TEST_F(HttpRequestTest, DownloadsLandAtomicallyAndOnlyAMatchingPartialAnswerIsAppended)
{
    std::string content = "0123456789abcdefghij";
    // /gz sends the content gzip-packed, and /badgz claims gzip but is not. /ranged answers only
    // bytes=10- with a matching 206 for bytes 10-19, and otherwise falls through to the full 200.
    // /wrong-range always answers a 206 from byte 5, and anything else gets the whole content.
    Server server([&](const Server::Request& request) {
        if (request.target == "/gz") {
            auto packed = HttpDataCompressor::compressData(*ns::Data::withString(content), nullptr);
            return reply(200, std::string(packed->view()), { { "Content-Encoding", "gzip" } });
        }
        if (request.target == "/badgz")
            return reply(200, "this is not gzip at all", { { "Content-Encoding", "gzip" } });
        if (request.target == "/ranged") {
            auto range = request.header("Range");
            if (range == "bytes=10-")
                return reply(206, content.substr(10), { { "Content-Range", "bytes 10-19/20" } });
        }
        if (request.target == "/wrong-range")
            return reply(206, content.substr(5), { { "Content-Range", "bytes 5-19/20" } });
        return reply(200, content);
    });
    auto destination = m_dir + "/out.txt";
    // Every download targets the same destination, pre-filled with "old" so that a replaced or an
    // untouched file can be told apart.
    auto download = [&](const std::string& path, bool waitToInflate = true) {
        auto request = HttpRequest::requestWithURL(url(server.url(path)));
        request->downloadDestinationPath = destination;
        request->shouldWaitToInflateCompressedResponses = waitToInflate;
        run(request);
        return request;
    };
    auto contents = [&](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    std::ofstream(destination) << "old";
    EXPECT_FALSE(download("/plain")->error());
    EXPECT_EQ(contents(destination), content);
    // Each pass tests inflating once the whole body has arrived and inflating while it arrives.
    for (bool wait : { true, false }) {
        std::ofstream(destination) << "old";
        EXPECT_FALSE(download("/gz", wait)->error()) << wait;
        EXPECT_EQ(contents(destination), content) << wait;
        std::ofstream(destination) << "old";
        // A failed inflation leaves the earlier file in place, so the destination is replaced only
        // by a complete download.
        auto bad = download("/badgz", wait);
        ASSERT_TRUE(bad->error()) << wait;
        EXPECT_EQ(bad->error()->code(), HttpErrorCompression);
        EXPECT_EQ(contents(destination), "old") << wait;
    }

    // The partial file holds the first 10 bytes. For /ranged the 206 covers bytes 10-19, which
    // matches the 10 on disk, so they are appended and the destination gets all 20 bytes. For
    // /wrong-range the 206 starts at byte 5, so the destination holds just the 15 bytes sent.
    for (std::string path : { "/ranged", "/wrong-range" }) {
        auto partial = m_dir + "/partial";
        std::ofstream(partial) << content.substr(0, 10);
        auto request = HttpRequest::requestWithURL(url(server.url(path)));
        request->downloadDestinationPath = destination;
        request->temporaryFileDownloadPath = partial;
        request->allowResumeForFileDownloads = true;
        run(request);
        EXPECT_FALSE(request->error()) << path;
        if (path == "/ranged")
            EXPECT_EQ(contents(destination), content);
        else
            EXPECT_EQ(contents(destination), content.substr(5));
    }
}

TEST_F(HttpRequestTest, CompressedResponsesInflateAndRequestBodiesCompress)
{
    // /echo-length reports the request's Content-Encoding, its body size and its body inflated.
    // Every other path sends "squeezed" packed under the x-gzip encoding name.
    Server server([](const Server::Request& request) {
        if (request.target == "/echo-length")
            return reply(200, request.header("Content-Encoding").value_or("-") + " " + std::to_string(request.body.size()) + " "
                    + std::string(HttpDataDecompressor::uncompressData(*ns::Data::withString(request.body), nullptr)->view()));
        auto packed = HttpDataCompressor::compressData(*ns::Data::withString("squeezed"), nullptr);
        return reply(200, std::string(packed->view()), { { "Content-Encoding", "x-gzip" } });
    });
    auto compressed = HttpRequest::requestWithURL(url(server.url("/gz")));
    run(compressed);
    // x-gzip is treated as gzip.
    EXPECT_TRUE(compressed->isResponseCompressed());
    EXPECT_EQ(compressed->responseString(), "squeezed");
    // Inflated once, when the body was checked at its end: every read hands out that body.
    auto body = compressed->responseData();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->view(), "squeezed");
    // The same pointer comes back twice: the inflated body is kept and handed out again, not
    // inflated on each read.
    EXPECT_EQ(compressed->responseData().get(), body.get());

    auto upload = HttpRequest::requestWithURL(url(server.url("/echo-length")));
    upload->shouldCompressRequestBody = true;
    // 5000 identical bytes shrink well under 5000 when packed.
    upload->appendPostData(ns::Data::withString(std::string(5000, 'z')));
    run(upload);
    auto length = headerValue(upload->requestHeaders(), "Content-Length");
    ASSERT_TRUE(length);
    EXPECT_LT(std::stoul(*length), 5000u);
    // The server sees gzip, a body of the size the sent Content-Length names, and the original
    // 5000 bytes once inflated.
    EXPECT_EQ(upload->responseString(), "gzip " + *length + " " + std::string(5000, 'z'));
}

TEST_F(HttpRequestTest, AMissingBodyFileFailsTheRequestInsteadOfSendingACutBody)
{
    Server server([](const Server::Request& request) { return reply(200, request.body); });
    auto request = HttpRequest::requestWithURL(url(server.url("/upload")));
    request->appendPostData(ns::Data::withString("head"));
    // The file part does not exist. The request fails with a file management error before anything
    // is sent, so the server records no request.
    request->appendPostDataFromFile(m_dir + "/missing");
    auto recorder = run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), HttpErrorFileManagement);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpRequestTest, DatesInEveryFormAnHttpRecipientReads)
{
    struct Case {
        const char* text;
        std::optional<double> seconds1970;
    };
    // Each form is given in seconds since 1970. A missing seconds field reads as zero, 37 s less.
    // +0800 subtracts eight hours and -1000 adds ten, both landing on 08:49:37 GMT. Two-digit
    // years read 30 as 2030, 70 as 1970 and 69 as 2069, and asctime allows a space-padded day.
    // Zone names other than GMT and UTC, short offsets, impossible days, hour 24, unknown months,
    // trailing text, three-digit years, a missing time and empty text all give no date.
    const Case cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", 784111777 },
        { "06 Nov 1994 08:49:37 GMT", 784111777 },
        { "Sun, 06 Nov 1994 08:49 GMT", 784111740 },
        { "Sun, 06 Nov 1994 16:49:37 +0800", 784111777 },
        { "Sat, 05 Nov 1994 22:49:37 -1000", 784111777 },
        { "Sun, 06 Nov 1994 08:49:37 UTC", 784111777 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", 784111777 },
        { "Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000 },
        // The date servers write to have a cookie or a page expire at once.
        { "Thursday, 01-Jan-70 00:00:01 GMT", 1 },
        { "Tuesday, 31-Dec-69 23:59:59 GMT", 3155759999 },
        { "Sun Nov  6 08:49:37 1994", 784111777 },
        { "Thu Feb 29 12:00:00 2024", 1709208000 },
        { "Thu, 01 Jan 2037 00:00:00 GMT", 2114380800 },
        { "Sun, 06 Nov 1994 08:49:37 PST", std::nullopt },
        { "Sun, 06 Nov 1994 08:49:37 +08", std::nullopt },
        { "Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt },
        { "Fri, 29 Feb 2023 08:49:37 GMT", std::nullopt },
        { "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt },
        { "Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt },
        { "Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt },
        { "Sunday, 06-Nov-994 08:49:37 GMT", std::nullopt },
        { "06 Nov 1994", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& testCase : cases) {
        auto date = HttpRequest::dateFromRFC1123String(testCase.text);
        ASSERT_EQ(date != nullptr, testCase.seconds1970.has_value()) << testCase.text;
        if (date) {
            // Compared as doubles, so a fraction of a second off would fail.
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), *testCase.seconds1970) << testCase.text;
        }
    }
}

TEST_F(HttpRequestTest, ResponseStringsDecodeEveryCharsetTheServerNames)
{
    using namespace std::string_literals;
    struct Case {
        std::string contentType;
        std::string body;
        std::optional<std::string> text;
    };
    // The first three cases are UTF-16: FF FE marks little-endian, FE FF big-endian, and with no
    // mark the bytes are read as big-endian. Each case's index in this list doubles as its request
    // path.
    const std::vector<Case> cases = {
        { "text/plain; charset=utf-16", "\xFF\xFEh\0i\0"s, "hi" },
        { "text/plain; charset=UTF-16", "\xFE\xFF\0h\0i"s, "hi" },
        { "text/plain; charset=utf-16", "\0h\0i"s, "hi" },
        { "text/html; charset=gbk", "\xC4\xE3\xBA\xC3", "你好" },
        { "text/html; charset=GB2312", "\xC4\xE3\xBA\xC3", "你好" },
        { "text/html; charset=gb18030", "\xC4\xE3\x95\x32\x82\x36", "你𠀀" },
        { "text/html; charset=big5", "\xA7\x41\xA6\x6E", "你好" },
        { "text/plain; charset=shift_jis", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", "こんにちは" },
        { "text/plain; charset=koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет" },
        { "text/plain; charset=windows-1252", "\x80 5", "€ 5" },
        { "text/plain; charset=utf-8", "caf\xC3\xA9", "café" },
        // Bytes the named charset does not have give no text.
        { "text/plain; charset=gbk", "\xC4", std::nullopt },
        { "text/plain; charset=utf-8", "caf\xE9", std::nullopt },
        // Names nothing knows fall back to the default encoding (Latin 1).
        { "text/plain; charset=x-no-such-charset", "caf\xE9", "café" },
        { "text/plain; charset=utf-8//IGNORE", "caf\xE9", "café" },
        { "text/plain", "caf\xE9", "café" },
    };
    // The server picks the case from the path, "/0", "/1" and so on, and sends its body with its
    // Content-Type.
    Server server([&](const Server::Request& request) {
        const auto& testCase = cases.at(std::stoul(request.target.substr(1)));
        return reply(200, testCase.body, { { "Content-Type", testCase.contentType } });
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        auto request = HttpRequest::requestWithURL(url(server.url("/" + std::to_string(i))));
        run(request);
        // responseString is optional, giving no text where the bytes do not fit the named charset.
        EXPECT_EQ(request->responseString(), cases[i].text) << cases[i].contentType << " case " << i;
    }
}

TEST_F(HttpRequestTest, ClassUtilitiesTable)
{
    // Padding: one byte gives two '=' signs, two bytes give one, and three give none. No bytes
    // give an empty string.
    EXPECT_EQ(HttpRequest::base64forData(*ns::Data::withString("a")), "YQ==");
    EXPECT_EQ(HttpRequest::base64forData(*ns::Data::withString("ab")), "YWI=");
    EXPECT_EQ(HttpRequest::base64forData(*ns::Data::withString("abc")), "YWJj");
    EXPECT_EQ(HttpRequest::base64forData(*ns::Data::create()), "");

    struct Case {
        std::optional<std::string> value;
        std::string mime;
        unsigned encoding;
    };
    // encoding starts at 99 so that an untouched value shows. Only an unquoted charset=utf-8
    // changes it, and a quoted charset leaves it as it is. Spaces around the type are trimmed, and
    // no value at all leaves both outputs unchanged.
    const Case cases[] = {
        { "text/html; charset=utf-8", "text/html", StringEncodingUTF8 },
        { "text/html", "text/html", 99 },
        { "text/html; charset=\"utf-8\"", "text/html", 99 },
        { "  text/plain  ", "text/plain", 99 },
        { std::nullopt, "unchanged", 99 },
    };
    for (const auto& testCase : cases) {
        std::string mime = "unchanged";
        unsigned encoding = 99;
        HttpRequest::parseMimeType(&mime, &encoding, testCase.value);
        EXPECT_EQ(mime, testCase.mime) << testCase.value.value_or("nil");
        EXPECT_EQ(encoding, testCase.encoding) << testCase.value.value_or("nil");
    }

    // Commas split cookies, except the comma inside each Expires date, so three cookies come back
    // with their attributes whole.
    auto split = HttpRequest::splitSetCookieHeader("a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT; Path=/, b=2, c=3; Expires=Thu, 01 Jan 2037 00:00:00 GMT");
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0], "a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT; Path=/");
    EXPECT_EQ(split[1], "b=2");
    EXPECT_EQ(split[2], "c=3; Expires=Thu, 01 Jan 2037 00:00:00 GMT");
}

} // namespace
