// Response bodies against a real peer: gzip bodies of several members or with bytes after their
// end, attempts retried after a lost connection or a time-out, and bodies past their bound — in
// memory, in a file, or handed to a receiver, inflated at the end or as they come.
#include "http/http_data_compressor.h"
#include "http/http_download_cache.h"
#include "http/http_request.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace http;
using diru::testing::Gate;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

constexpr double Patience = 30;

std::string gzip(const std::string& text)
{
    auto compressor = HttpDataCompressor::compressor();
    return std::string(compressor->compressBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, true)->view());
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Text that does not compress: a bound on what is kept is reached by the bytes themselves.
std::string noise(size_t size)
{
    std::string text(size, '\0');
    uint32_t state = 2463534242u;
    for (auto& c : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return text;
}

class Receiver : public HttpRequestDelegate {
public:
    bool wantsData = false;
    bool respondsToSelector(HttpSelector selector) const override
    {
        return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed || (wantsData && selector == HttpSelector::RequestDidReceiveData);
    }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    void requestDidReceiveData(HttpRequest&, const std::shared_ptr<ns::Data>& data) override { received += data->view(); }
    bool ended = false;
    std::string received;
};

// Where a body goes and when it is inflated.
struct Mode {
    const char* name;
    bool waitToInflate;
    bool toFile;
    bool toReceiver;
};
const Mode Modes[] = {
    { "memory, inflated at the end", true, false, false },
    { "memory, inflated as it comes", false, false, false },
    { "file, inflated at the end", true, true, false },
    { "file, inflated as it comes", false, true, false },
    { "receiver, inflated as it comes", false, false, true },
};

class ResponseBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::RunLoop::setMainThread();
        HttpRequest::clearSession();
    }
    void TearDown() override { http::testing::setBodyLimits(std::nullopt, std::nullopt); }

    struct Outcome {
        std::shared_ptr<HttpRequest> request;
        // What the caller got: the body in memory, the file's bytes, or what the receiver heard.
        std::string body;
        long error = 0;
        std::string description;
    };
    // With `whileWaiting`, the case runs the request's time-outs on a virtual clock that only it
    // moves: the wait looks again and again without moving it, calling `whileWaiting` between looks.
    Outcome fetch(const std::string& address, const Mode& mode, const std::function<void(HttpRequest&)>& configure = {},
        const std::function<void(HttpRequest&)>& whileWaiting = {})
    {
        std::string destination = m_dir.file("destination");
        std::ofstream(destination) << "old";
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(address));
        request->timeOutSeconds = Patience;
        request->shouldWaitToInflateCompressedResponses = mode.waitToInflate;
        if (mode.toFile)
            request->downloadDestinationPath = destination;
        auto receiver = std::make_shared<Receiver>();
        receiver->wantsData = mode.toReceiver;
        if (configure)
            configure(*request);
        request->setDelegate(receiver);
        request->startAsynchronous();
        if (whileWaiting) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
            while (!receiver->ended && std::chrono::steady_clock::now() < deadline) {
                whileWaiting(*request);
                ns::RunLoop::main()->runUntil([&] { return receiver->ended; }, 0);
            }
            EXPECT_TRUE(receiver->ended) << address;
        } else {
            EXPECT_TRUE(diru::testing::runUntilPeerAnswers([&] { return receiver->ended; }, Patience)) << address;
        }
        Outcome outcome;
        outcome.request = request;
        if (auto error = request->error()) {
            outcome.error = error->code();
            outcome.description = error->localizedDescription();
        }
        if (mode.toFile) {
            outcome.body = readFile(destination);
        } else if (mode.toReceiver) {
            outcome.body = receiver->received;
        } else if (auto data = request->responseData()) {
            outcome.body = std::string(data->view());
        }
        return outcome;
    }
    // The request library's temporary files left in the sandbox.
    static std::vector<std::string> leftovers()
    {
        std::vector<std::string> names;
        if (DIR* folder = ::opendir(ns::sandbox::temporaryDirectory().c_str())) {
            while (auto* entry = ::readdir(folder)) {
                std::string name = entry->d_name;
                if (name.rfind("http-", 0) == 0)
                    names.push_back(name);
            }
            ::closedir(folder);
        }
        return names;
    }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_dir;
};

TEST_F(ResponseBodyTest, AGzipBodyOfSeveralMembersInflatesWholeAndBytesAfterItsEndFailIt)
{
    struct Body {
        const char* name;
        std::string bytes;
        // Nothing when the request must fail.
        std::optional<std::string> inflated;
    };
    const Body bodies[] = {
        { "two members", gzip("first member|") + gzip("second member"), std::string("first member|second member") },
        { "three members, one of them empty", gzip("a") + gzip("") + gzip("b"), std::string("ab") },
        { "zeros after the end", gzip("padded") + std::string(7, '\0'), std::string("padded") },
        { "text after the end", gzip("whole") + "and then some", std::nullopt },
        { "a second member cut short", gzip("whole") + gzip("cut short").substr(0, 12), std::nullopt },
    };
    std::string served;
    Server server([&](const Server::Request&) { return Server::Reply { .headers = { { "Content-Encoding", "gzip" } }, .body = served }; });
    for (const auto& body : bodies) {
        served = body.bytes;
        for (const auto& mode : Modes) {
            SCOPED_TRACE(std::string(body.name) + ", " + mode.name);
            auto outcome = fetch(server.url("/body"), mode);
            if (body.inflated) {
                EXPECT_EQ(outcome.error, 0) << outcome.description;
                EXPECT_EQ(outcome.body, *body.inflated);
                continue;
            }
            EXPECT_EQ(outcome.error, HttpErrorCompression) << outcome.body;
            if (mode.toFile) {
                EXPECT_EQ(outcome.body, "old");
            } else if (!mode.toReceiver) {
                EXPECT_FALSE(outcome.request->responseData());
            }
            EXPECT_EQ(leftovers(), std::vector<std::string> {});
        }
    }
}

TEST_F(ResponseBodyTest, ARetriedAttemptInflatesWithADecompressorOfItsOwn)
{
    const std::string content = noise(3000) + std::string(60000, 'z') + noise(3000);
    const std::string packed = gzip(content);
    const size_t half = packed.size() / 2;
    // Each path misbehaves on its first request and answers whole on the next.
    std::mutex mutex;
    std::set<std::string> seen;
    auto never = std::make_shared<Gate>();
    Server server([&](const Server::Request& request) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = seen.insert(request.target).second;
        }
        Server::Reply reply { .headers = { { "Content-Encoding", "gzip" } }, .body = packed };
        auto range = request.header("Range");
        if (range && *range == "bytes=" + std::to_string(half) + "-") {
            reply.status = 206;
            reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(half) + "-" + std::to_string(packed.size() - 1) + "/" + std::to_string(packed.size()));
            reply.body = packed.substr(half);
            return reply;
        }
        if (!first)
            return reply;
        if (request.target.starts_with("/lost-midway")) {
            reply.closeAfterBodyBytes = half;
        } else if (request.target.starts_with("/lost-after-the-end")) {
            // The whole body came, then the connection went before the length announced.
            reply.headers.emplace_back("Content-Length", std::to_string(packed.size() + 5));
            reply.body = packed + "12345";
            reply.closeAfterBodyBytes = packed.size();
        } else {
            reply.gate = never;
            reply.pauseAfterBodyBytes = half;
        }
        return reply;
    });
    struct Case {
        const char* path;
        bool resume;
    };
    const Case cases[] = { { "/lost-midway", false }, { "/lost-after-the-end", false }, { "/stalled-midway", false }, { "/stalled-midway-resumed", true } };
    // The time-out is on the process clock, which moves only when a stalled attempt has read its
    // half: a lost connection has used the one retry, and its retry must not time out however
    // slowly it runs.
    ns::testing::VirtualClock clock;
    int run = 0;
    for (const auto& testCase : cases) {
        for (const auto& mode : Modes) {
            if (testCase.resume && !mode.toFile)
                continue;
            SCOPED_TRACE(std::string(testCase.path) + ", " + mode.name);
            auto cache = std::make_shared<HttpDownloadCache>();
            cache->setStoragePath(m_dir.file("cache"));
            std::string address = server.url(std::string(testCase.path) + "?" + std::to_string(++run));
            auto outcome = fetch(address, mode, [&](HttpRequest& request) {
                request.timeOutSeconds = 0.5;
                request.numberOfTimesToRetryOnTimeout = 1;
                request.allowResumeForFileDownloads = testCase.resume;
                if (testCase.resume)
                    request.temporaryFileDownloadPath = m_dir.file("partial");
                if (!mode.toReceiver)
                    request.setDownloadCache(cache);
            }, [&, stalled = std::string(testCase.path).starts_with("/stalled")](HttpRequest& request) {
                // Stalled at half: time passes, past the time-out and the status check that sees it.
                if (stalled && request.retryCount() == 0 && request.totalBytesRead() >= half)
                    clock.advance(1);
            });
            EXPECT_EQ(outcome.error, 0) << outcome.description;
            EXPECT_EQ(outcome.request->retryCount(), 1);
            // A receiver keeps what the cut attempt handed it; the retry hands it the whole body.
            EXPECT_TRUE(mode.toReceiver ? outcome.body.ends_with(content) : outcome.body == content) << outcome.body.size() << " bytes instead of " << content.size();
            // A partial answer is never stored, so only whole ones are looked at in the cache.
            if (!mode.toReceiver && !testCase.resume) {
                auto cached = cache->cachedResponseDataForURL(*ns::URL::URLWithString(address));
                EXPECT_TRUE(cached && cached->view() == content) << (cached ? cached->length() : 0) << " bytes cached instead of " << content.size();
            }
        }
    }
    never->open();
}

TEST_F(ResponseBodyTest, ABodyPastItsBoundFailsTheRequestAndLeavesNothing)
{
    const uint64_t inMemory = 1 << 20;
    const uint64_t inflatedFile = 2 << 20;
    http::testing::setBodyLimits(inMemory, inflatedFile);
    const std::string plain = noise(3 << 20);
    const std::string bomb = gzip(std::string(5 << 20, '\0'));
    Server server([&](const Server::Request& request) {
        if (request.target == "/plain")
            return Server::Reply { .body = plain };
        return Server::Reply { .headers = { { "Content-Encoding", "gzip" } }, .body = bomb };
    });
    const std::string memoryBound = "The response body is past its bound of 1048576 bytes";
    const std::string inflatedBound = "Decompression of data stopped: the data inflates past its bound of ";
    for (const auto& mode : Modes) {
        SCOPED_TRACE(mode.name);
        // Sent without end or inflating without end: what is kept stops at its bound. What a
        // receiver is handed is not kept, and a file as received is what was asked for.
        auto sent = fetch(server.url("/plain"), mode);
        auto inflated = fetch(server.url("/bomb"), mode);
        if (mode.toReceiver) {
            EXPECT_EQ(sent.error, 0) << sent.description;
            EXPECT_EQ(sent.body.size(), plain.size());
            EXPECT_EQ(inflated.error, 0) << inflated.description;
            EXPECT_EQ(inflated.body.size(), size_t(5) << 20);
            continue;
        }
        if (mode.toFile) {
            EXPECT_EQ(sent.error, 0) << sent.description;
            EXPECT_TRUE(sent.body == plain) << sent.body.size() << " bytes";
            EXPECT_EQ(inflated.error, HttpErrorCompression);
            EXPECT_EQ(inflated.description, inflatedBound + std::to_string(inflatedFile) + " bytes");
            EXPECT_TRUE(inflated.body == "old") << inflated.body.size() << " bytes";
        } else {
            EXPECT_EQ(sent.error, HttpErrorConnectionFailure);
            EXPECT_EQ(sent.description, memoryBound);
            EXPECT_FALSE(sent.request->rawResponseData());
            EXPECT_EQ(inflated.error, HttpErrorCompression);
            EXPECT_EQ(inflated.description, inflatedBound + std::to_string(inMemory) + " bytes");
            EXPECT_FALSE(inflated.request->responseData());
            EXPECT_FALSE(inflated.request->rawResponseData());
        }
        EXPECT_EQ(leftovers(), std::vector<std::string> {});
    }

    // A body the download cache keeps in a file is no smaller when it is asked for in memory.
    auto cache = std::make_shared<HttpDownloadCache>();
    cache->setStoragePath(m_dir.file("cache"));
    auto stored = fetch(server.url("/plain"), Modes[2], [&](HttpRequest& request) { request.setDownloadCache(cache); });
    EXPECT_EQ(stored.error, 0) << stored.description;
    ASSERT_TRUE(cache->cachedResponseHeadersForURL(*ns::URL::URLWithString(server.url("/plain"))));
    size_t asked = server.requests().size();
    auto fromCache = fetch(server.url("/plain"), Modes[0], [&](HttpRequest& request) {
        request.setDownloadCache(cache);
        request.cachePolicy = HttpCachePolicyUseCacheIfPresent;
    });
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(fromCache.error, HttpErrorConnectionFailure);
    EXPECT_EQ(fromCache.description, memoryBound);
    EXPECT_FALSE(fromCache.request->rawResponseData());
}

TEST_F(ResponseBodyTest, TheUsualBoundInMemoryIsThatOfURLLoading)
{
    // Some 65 kilobytes that inflate to one byte past 64 MiB: 64 members of 1 MiB and one of a byte.
    std::string bomb;
    const std::string mebibyte = gzip(std::string(size_t(1) << 20, '\0'));
    for (int i = 0; i < 64; ++i)
        bomb += mebibyte;
    bomb += gzip("x");
    Server server([&](const Server::Request&) {
        return Server::Reply { .headers = { { "Content-Encoding", "gzip" } }, .body = bomb };
    });
    for (const Mode& mode : { Modes[0], Modes[1] }) {
        SCOPED_TRACE(mode.name);
        auto outcome = fetch(server.url("/bomb"), mode);
        EXPECT_EQ(outcome.error, HttpErrorCompression);
        EXPECT_EQ(outcome.description, "Decompression of data stopped: the data inflates past its bound of 67108864 bytes");
        EXPECT_FALSE(outcome.request->responseData());
    }
}

} // namespace

// A downloaded file is as private as every other file the request library writes in the
// sandbox, whichever way it came: empty, plain, or inflated at the end or as it came.
TEST_F(ResponseBodyTest, ADownloadedFileIsTheOwnersAloneWhateverItsBody)
{
    struct Body {
        const char* name;
        std::string bytes;
        bool gzipped;
    };
    const Body bodies[] = {
        { "empty", "", false },
        { "plain", "plain text", false },
        { "gzip", gzip("inflated text"), true },
    };
    std::string served;
    bool gzipped = false;
    Server server([&](const Server::Request&) {
        Server::Reply reply { .body = served };
        if (gzipped)
            reply.headers = { { "Content-Encoding", "gzip" } };
        return reply;
    });
    int count = 0;
    for (const auto& body : bodies) {
        served = body.bytes;
        gzipped = body.gzipped;
        for (bool waitToInflate : { true, false }) {
            SCOPED_TRACE(std::string(body.name) + (waitToInflate ? ", inflated at the end" : ", inflated as it comes"));
            std::string destination = m_dir.file("download-" + std::to_string(++count));
            auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/body")));
            request->timeOutSeconds = Patience;
            request->shouldWaitToInflateCompressedResponses = waitToInflate;
            request->downloadDestinationPath = destination;
            auto receiver = std::make_shared<Receiver>();
            request->setDelegate(receiver);
            request->startAsynchronous();
            ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return receiver->ended; }, Patience));
            ASSERT_FALSE(request->error()) << request->error()->localizedDescription();
            struct stat info {};
            ASSERT_EQ(::stat(destination.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
}
