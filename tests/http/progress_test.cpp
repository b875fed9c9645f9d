// Progress and the ways of running a request: synchronous runs, read sizes, indicators that
// never divide by zero, HEAD requests ahead of a queue's GETs, and receivers cleared midway.
#include "http/http_download_cache.h"
#include "http/http_network_queue.h"
#include "http/http_request.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/application.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

using namespace http;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

constexpr double Patience = 30;

class Indicator : public HttpProgressDelegate {
public:
    bool respondsToProgressSelector(HttpProgressSelector) const override { return true; }
    void setProgress(float value) override { values.push_back(value); }
    void requestDidReceiveBytes(HttpRequest&, int64_t bytes) override
    {
        received += bytes;
        takenBack += bytes < 0;
    }
    void requestIncrementDownloadSizeBy(HttpRequest&, int64_t amount) override { expected += amount; }
    void requestDidSendBytes(HttpRequest&, int64_t bytes) override { sent += bytes; }
    void requestIncrementUploadSizeBy(HttpRequest&, int64_t amount) override { toSend += amount; }
    std::vector<float> values;
    int64_t received = 0;
    int64_t expected = 0;
    int64_t sent = 0;
    int64_t toSend = 0;
    // Steps that took bytes back.
    int takenBack = 0;
};

// What the size and step blocks of one direction add up to.
struct BlockTally {
    // Taken as the block declares it: a step taken back must arrive as a negative number, never
    // as one larger than anything that could be sent.
    auto stepCounter()
    {
        return [this](auto step, uint64_t total) {
            EXPECT_LE(std::fabs(static_cast<long double>(step)), static_cast<long double>(total)) << "step " << step << " of " << total;
            steps += static_cast<int64_t>(step);
            lastTotal = total;
        };
    }
    HttpRequest::AmountBlock sizeCounter()
    {
        return [this](int64_t amount) { size += amount; };
    }
    int64_t steps = 0;
    int64_t size = 0;
    uint64_t lastTotal = 0;
};

class Ender : public HttpRequestDelegate {
public:
    bool respondsToSelector(HttpSelector selector) const override { return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed; }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    bool ended = false;
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::setMainThread(); }
    void run(const std::shared_ptr<HttpRequest>& request)
    {
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended; }, Patience));
        ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
    }
};

TEST_F(ProgressTest, ASynchronousRequestRunsOnTheCallersThreadAndReportsThere)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "sync" }; });
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/s")));
    std::vector<std::string> heard;
    request->setStartedBlock([&] { heard.push_back("started"); });
    request->setCompletionBlock([&] { heard.push_back("finished"); });
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), "sync");
    EXPECT_TRUE(request->complete());
    EXPECT_FALSE(request->isExecuting());
    EXPECT_EQ(heard, (std::vector<std::string> { "started", "finished" }));

    auto nowhere = HttpRequest::requestWithURL(nullptr);
    nowhere->startSynchronous();
    ASSERT_TRUE(nowhere->error());
    EXPECT_EQ(nowhere->error()->code(), HttpErrorBadRequest);
    EXPECT_EQ(nowhere->error()->localizedDescription(), "Unable to create request (bad url?)");
}

TEST_F(ProgressTest, ReadsAreSizedByTheAnnouncedLength)
{
    struct Case {
        size_t length;
        size_t largestRead;
    };
    const Case cases[] = { { 65536, 16384 }, { 65537, 65536 }, { 262145, 262144 } };
    for (const auto& testCase : cases) {
        Server server([&](const Server::Request&) { return Server::Reply { .body = std::string(testCase.length, 'r') }; });
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/r")));
        size_t largest = 0, total = 0;
        request->setDataReceivedBlock([&](const std::shared_ptr<ns::Data>& data) {
            largest = std::max(largest, data->length());
            total += data->length();
        });
        run(request);
        EXPECT_EQ(total, testCase.length);
        EXPECT_LE(largest, testCase.largestRead) << testCase.length;
        // Passed on to a receiver, the body is not kept.
        EXPECT_EQ(request->rawResponseData()->length(), 0u);
    }
}

TEST_F(ProgressTest, IndicatorsReachOneAndNeverShowNaN)
{
    Server server([](const Server::Request& request) {
        if (request.target == "/empty")
            return Server::Reply { .body = "" };
        return Server::Reply { .body = std::string(1000, 'p') };
    });
    for (std::string path : { "/empty", "/full" }) {
        auto indicator = std::make_shared<Indicator>();
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url(path)));
        request->setDownloadProgressDelegate(indicator);
        run(request);
        ASSERT_FALSE(indicator->values.empty()) << path;
        for (float value : indicator->values)
            EXPECT_FALSE(std::isnan(value)) << path;
        EXPECT_FLOAT_EQ(indicator->values.back(), 1.0f) << path;
        if (path == "/full") {
            EXPECT_EQ(indicator->received, 1000);
            EXPECT_EQ(indicator->expected, 1000);
        }
    }
    // Without accurate progress a download counts one unit, once.
    auto indicator = std::make_shared<Indicator>();
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/full")));
    request->showAccurateProgress = false;
    request->setDownloadProgressDelegate(indicator);
    run(request);
    EXPECT_EQ(indicator->received, 1);
}

TEST_F(ProgressTest, AThrottledUploadEndsAtExactlyOneAndARedirectThatResendsItStartsAgainFromNothing)
{
    Server server([](const Server::Request& request) {
        if (request.target == "/moved")
            return Server::Reply { .status = 307, .headers = { { "Location", "/up" } }, .body = "" };
        // Sent again twice: by two redirects, or by a redirect and then a challenge.
        if (request.target == "/moved-twice")
            return Server::Reply { .status = 307, .headers = { { "Location", "/moved" } }, .body = "" };
        if (request.target == "/moved-to-private")
            return Server::Reply { .status = 307, .headers = { { "Location", "/private" } }, .body = "" };
        if (request.target == "/private" && !request.header("Authorization"))
            return Server::Reply { .status = 401, .headers = { { "WWW-Authenticate", "Basic realm=\"up\"" } }, .body = "" };
        return Server::Reply { .body = std::to_string(request.body.size()) };
    });
    // Slow enough for the status checks to see the body go out in several steps; on a virtual
    // clock the throttle's sleeps take no time. That clock runs ahead of bytes in flight on
    // loopback, so neither the request's time-out nor the wait for it may count on it.
    ns::testing::VirtualClock clock;
    HttpRequest::resetBandwidthAccountingForTesting();
    HttpRequest::setMaxBandwidthPerSecond(40000);
    const std::string body(100000, 'u');
    struct Case {
        std::string path;
        int resent;
    };
    const Case cases[] = { { "/up", 0 }, { "/moved", 1 }, { "/moved-twice", 2 }, { "/moved-to-private", 2 } };
    for (const auto& [path, resent] : cases) {
        SCOPED_TRACE(path);
        HttpRequest::clearSession();
        auto indicator = std::make_shared<Indicator>();
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url(path)));
        request->appendPostData(ns::Data::withString(body));
        // Given once the server asks; only /private asks.
        request->username = "reader";
        request->password = "secret";
        request->setUploadProgressDelegate(indicator);
        BlockTally blocks;
        request->setBytesSentBlock(blocks.stepCounter());
        request->setUploadSizeIncrementedBlock(blocks.sizeCounter());
        request->timeOutSeconds = 0;
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return ender->ended; }));
        ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
        EXPECT_EQ(request->responseString(), std::to_string(body.size()));

        // The indicator rises to exactly 1; a resent body starts again from 0 once.
        ASSERT_FALSE(indicator->values.empty());
        EXPECT_EQ(indicator->values.back(), 1.0f);
        int restarts = 0;
        for (size_t i = 1; i < indicator->values.size(); ++i) {
            float before = indicator->values[i - 1], now = indicator->values[i];
            if (now < before) {
                EXPECT_EQ(now, 0.0f) << "value " << i;
                ++restarts;
            }
        }
        EXPECT_EQ(restarts, resent);
        // Bytes reported sent add up to the size reported, for the delegate and the blocks alike.
        EXPECT_GT(indicator->toSend, 0);
        EXPECT_EQ(indicator->sent, indicator->toSend);
        EXPECT_EQ(blocks.steps, blocks.size);
        EXPECT_EQ(blocks.lastTotal, body.size());
    }
    HttpRequest::resetBandwidthAccountingForTesting();
}

TEST_F(ProgressTest, AResumedDownloadCountsThePartOnDiskInItsProgress)
{
    const std::string content(1000, 'd');
    Server server([&](const Server::Request& request) {
        if (request.header("Range") == "bytes=400-")
            return Server::Reply { .status = 206, .headers = { { "Content-Range", "bytes 400-999/1000" } }, .body = content.substr(400) };
        return Server::Reply { .body = content };
    });
    std::string dir = ::testing::TempDir() + "/resumed-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    {
        std::FILE* partial = std::fopen((dir + "/partial").c_str(), "wb");
        ASSERT_TRUE(partial);
        std::fwrite(content.data(), 1, 400, partial);
        std::fclose(partial);
    }
    auto indicator = std::make_shared<Indicator>();
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/file")));
    request->downloadDestinationPath = dir + "/file";
    request->temporaryFileDownloadPath = dir + "/partial";
    request->allowResumeForFileDownloads = true;
    request->setDownloadProgressDelegate(indicator);
    BlockTally blocks;
    request->setBytesReceivedBlock(blocks.stepCounter());
    request->setDownloadSizeIncrementedBlock(blocks.sizeCounter());
    run(request);
    std::system(("rm -rf " + dir).c_str());
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->partialDownloadSize(), 400u);
    // (bytes read + 400) of (content length + 400): never below the part on disk, ending at 1.
    ASSERT_FALSE(indicator->values.empty());
    EXPECT_GE(*std::min_element(indicator->values.begin(), indicator->values.end()), 0.4f);
    EXPECT_EQ(indicator->values.back(), 1.0f);
    EXPECT_EQ(indicator->expected, 1000);
    EXPECT_EQ(indicator->received, 1000);
    EXPECT_EQ(blocks.size, 1000);
    EXPECT_EQ(blocks.steps, 1000);
    EXPECT_EQ(blocks.lastTotal, 1000u);
}

// A download cut short is asked again once on a new connection: what its first attempt told the
// receivers is taken back, so the bytes received end equal to the size, not at half of it.
TEST_F(ProgressTest, ADownloadRetriedOnANewConnectionCountsItsSizeOnce)
{
    const std::string content(1000, 'r');
    std::atomic<int> seen { 0 };
    Server server([&](const Server::Request&) {
        Server::Reply answer { .body = content };
        if (seen++ == 0)
            answer.closeAfterBodyBytes = 300;
        return answer;
    });
    auto indicator = std::make_shared<Indicator>();
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/cut")));
    request->allowCompressedResponse = false;
    request->setDownloadProgressDelegate(indicator);
    BlockTally blocks;
    request->setBytesReceivedBlock(blocks.stepCounter());
    request->setDownloadSizeIncrementedBlock(blocks.sizeCounter());
    run(request);
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->responseString(), content);
    EXPECT_EQ(seen.load(), 2);
    EXPECT_EQ(indicator->expected, 1000);
    EXPECT_EQ(indicator->received, 1000);
    EXPECT_EQ(blocks.size, 1000);
    EXPECT_EQ(blocks.steps, 1000);
    ASSERT_FALSE(indicator->values.empty());
    EXPECT_EQ(indicator->values.back(), 1.0f);
}

TEST_F(ProgressTest, AnAccurateQueueAsksHeadFirstForGetsAddedBeforeGo)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = std::string(3000, 'q') }; });
    auto queue = HttpNetworkQueue::queue();
    queue->showAccurateProgress = true;
    auto indicator = std::make_shared<Indicator>();
    queue->setDownloadProgressDelegate(indicator);
    auto before = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/before")));
    before->allowCompressedResponse = false;
    queue->addOperation(before);
    queue->go();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return before->isFinished(); }, Patience));
    auto after = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/after")));
    queue->addOperation(after);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return after->isFinished(); }, Patience));
    ns::RunLoop::main()->runUntil([] { return false; }, 0.05);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "HEAD /before");
    EXPECT_EQ(seen[1].method + " " + seen[1].target, "GET /before");
    EXPECT_EQ(seen[2].method + " " + seen[2].target, "GET /after");
    EXPECT_EQ(queue->totalBytesToDownload(), 6000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 6000u);
}

// An answer taken from the cache counts its size as well as its bytes: a queue that holds it
// beside one from the network ends at one, not past it, and one that holds it alone not at 0.
TEST_F(ProgressTest, AnAnswerFromTheCacheCountsItsSizeInAnAccurateQueue)
{
    Server server([](const Server::Request&) { return Server::Reply { .headers = { { "Cache-Control", "max-age=600" } }, .body = std::string(3000, 'c') }; });
    diru::testing::TemporaryDirectory folder;
    auto cache = std::make_shared<HttpDownloadCache>();
    cache->setStoragePath(folder.file("cache"));
    auto cached = [&](const std::string& path) { return HttpRequest::requestWithURL(ns::URL::URLWithString(server.url(path)), cache); };
    run(cached("/cached"));
    ASSERT_TRUE(cache->cachedResponseHeadersForURL(*ns::URL::URLWithString(server.url("/cached"))));

    for (bool withFresh : { false, true }) {
        SCOPED_TRACE(withFresh ? "beside a download" : "alone");
        auto queue = HttpNetworkQueue::queue();
        queue->showAccurateProgress = true;
        auto indicator = std::make_shared<Indicator>();
        queue->setDownloadProgressDelegate(indicator);
        queue->go();
        std::vector<std::shared_ptr<HttpRequest>> requests { cached("/cached") };
        if (withFresh)
            requests.push_back(HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/fresh"))));
        for (const auto& request : requests) {
            request->allowCompressedResponse = false;
            queue->addOperation(request);
        }
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return std::ranges::all_of(requests, [](const auto& r) { return r->isFinished(); }); }, Patience));
        ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
        EXPECT_TRUE(requests.front()->didUseCachedResponse());
        uint64_t expected = withFresh ? 6000u : 3000u;
        EXPECT_EQ(queue->bytesDownloadedSoFar(), expected);
        EXPECT_EQ(queue->totalBytesToDownload(), expected);
        ASSERT_FALSE(indicator->values.empty());
        EXPECT_FLOAT_EQ(indicator->values.back(), 1.0f);
    }
}

// A download cut part-way on both its tries and then answered from the cache: what the cut tries
// told the receivers is taken back first, so the bytes end equal to the size, counted once.
TEST_F(ProgressTest, ADownloadCutAndAnsweredFromTheCacheCountsItsBytesOnce)
{
    const std::string content(1000, 'k');
    std::atomic<bool> cut { false };
    // A cut answer holds its first 300 bytes until a progress tick has counted them, then its
    // connection goes: both attempts (the first and its retry) have told something to take back.
    std::vector<std::shared_ptr<diru::testing::Gate>> counted { std::make_shared<diru::testing::Gate>(), std::make_shared<diru::testing::Gate>() };
    std::atomic<size_t> cuts { 0 };
    Server server([&](const Server::Request&) {
        // Stale at once: each load asks the server again.
        Server::Reply answer { .headers = { { "Cache-Control", "max-age=0" } }, .body = content };
        if (cut) {
            answer.closeAfterBodyBytes = 300;
            answer.pauseAfterBodyBytes = 300;
            answer.gate = counted.at(cuts++);
        }
        return answer;
    });
    diru::testing::TemporaryDirectory folder;
    auto cache = std::make_shared<HttpDownloadCache>();
    cache->setStoragePath(folder.file("cache"));
    auto address = ns::URL::URLWithString(server.url("/kept"));
    run(HttpRequest::requestWithURL(address, cache));
    ASSERT_TRUE(cache->cachedResponseHeadersForURL(*address));

    cut = true;
    auto indicator = std::make_shared<Indicator>();
    auto request = HttpRequest::requestWithURL(address, cache);
    request->cachePolicy = HttpCachePolicyCacheOnFailure | HttpCachePolicyRevalidateIfStale;
    request->allowCompressedResponse = false;
    request->setDownloadProgressDelegate(indicator);
    BlockTally blocks;
    request->setBytesReceivedBlock(blocks.stepCounter());
    request->setDownloadSizeIncrementedBlock(blocks.sizeCounter());
    auto ender = std::make_shared<Ender>();
    request->setDelegate(ender);
    request->startAsynchronous();
    for (size_t attempt = 0; attempt < counted.size(); ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        // This attempt's 300 bytes counted, the previous attempt's taken back first.
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended || (indicator->takenBack == int(attempt) && indicator->received == 300 && blocks.steps == 300); }, Patience));
        ASSERT_FALSE(ender->ended);
        counted[attempt]->open();
    }
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended; }, Patience));
    ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
    EXPECT_FALSE(request->error());
    EXPECT_TRUE(request->didUseCachedResponse());
    EXPECT_EQ(request->responseString(), content);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(indicator->expected, 1000);
    EXPECT_EQ(indicator->received, 1000);
    EXPECT_EQ(blocks.size, 1000);
    EXPECT_EQ(blocks.steps, 1000);
    ASSERT_FALSE(indicator->values.empty());
    EXPECT_EQ(indicator->values.back(), 1.0f);
}

TEST_F(ProgressTest, AReceiverClearedBeforeItsCallRunsHearsNothing)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = std::string(5000, 'c') }; });
    auto indicator = std::make_shared<Indicator>();
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/c")));
    request->setDownloadProgressDelegate(indicator);
    auto ender = std::make_shared<Ender>();
    request->setDelegate(ender);
    // Cleared as soon as the request starts: calls already queued for the main thread find nobody.
    request->setStartedBlock([&] { request->setDownloadProgressDelegate(nullptr); });
    request->startAsynchronous();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended; }, Patience));
    ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
    EXPECT_EQ(indicator->received, 0);
}

TEST_F(ProgressTest, TheDefaultUserAgentGoesOutUnlessARequestHasItsOwnAndCopiesKeepTheSettings)
{
    Server server([](const Server::Request& request) { return Server::Reply { .body = request.header("User-Agent").value_or("(none)") }; });
    HttpRequest::setDefaultUserAgentString(std::string("酷瓦罗 1.0 (iPhone; iPhone OS 5.0; zh-Hans)"));
    auto plain = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/ua")));
    plain->setRequestMethod("PUT");
    plain->appendPostData(ns::Data::withString("body"));
    plain->timeOutSeconds = 3;
    plain->tag = 7;
    auto copied = plain->copy();
    run(plain);
    // The name's UTF-8 bytes go out as they are.
    EXPECT_EQ(plain->responseData()->view(), "酷瓦罗 1.0 (iPhone; iPhone OS 5.0; zh-Hans)");
    auto own = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/ua")));
    own->userAgent = "Own/2";
    run(own);
    EXPECT_EQ(own->responseString(), "Own/2");
    HttpRequest::setDefaultUserAgentString(std::nullopt);

    EXPECT_EQ(copied->requestMethod(), "PUT");
    EXPECT_EQ(copied->postBody()->view(), "body");
    EXPECT_EQ(copied->timeOutSeconds, 3);
    EXPECT_EQ(copied->tag, 7);
    EXPECT_FALSE(copied->complete());
    EXPECT_EQ(copied->responseStatusCode(), 0);
}

TEST_F(ProgressTest, TheActivityIndicatorShowsWhileRequestsTransferAndHidesHalfASecondAfterTheLast)
{
    auto gate = std::make_shared<diru::testing::Gate>();
    Server server([&](const Server::Request&) {
        Server::Reply reply;
        reply.body = "x";
        reply.gate = gate;
        return reply;
    });
    auto& application = ui::Application::sharedApplication();
    // Hides that earlier requests asked for run out first (they are never cancelled).
    ns::RunLoop::main()->runUntil([] { return false; }, 0.6);
    application.setNetworkActivityIndicatorVisible(false);
    // The half second is the process clock's: on a virtual one it passes only when nothing else
    // is left to do, so a slow moment between the end and the check cannot eat into it. Waits for
    // the peer are in real time, as that clock runs ahead of bytes in flight.
    ns::testing::VirtualClock clock;
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/held")));
    auto ender = std::make_shared<Ender>();
    request->setDelegate(ender);
    request->startAsynchronous();
    auto loop = ns::RunLoop::main();
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return application.isNetworkActivityIndicatorVisible(); }));
    EXPECT_TRUE(HttpRequest::isNetworkInUse());
    gate->open();
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return ender->ended; }));
    EXPECT_FALSE(HttpRequest::isNetworkInUse());
    auto ended = clock.now();
    ASSERT_TRUE(loop->runUntil([&] { return !application.isNetworkActivityIndicatorVisible(); }, Patience));
    EXPECT_GE(clock.now() - ended, 0.4);
    EXPECT_LE(clock.now() - ended, 0.6);

    // Told not to, the library leaves the indicator alone and still counts.
    HttpRequest::setShouldUpdateNetworkActivityIndicator(false);
    auto quiet = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/quiet")));
    auto quietEnder = std::make_shared<Ender>();
    quiet->setDelegate(quietEnder);
    quiet->startAsynchronous();
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return quietEnder->ended; }));
    EXPECT_FALSE(application.isNetworkActivityIndicatorVisible());
    HttpRequest::setShouldUpdateNetworkActivityIndicator(true);
}

} // namespace
