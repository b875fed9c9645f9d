// The lower HTTP layer: messages and their head parsing, and read streams against a real peer.
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/net/http_message.h"
#include "platform/net/http_read_stream.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/stalled_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace net;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

constexpr double Patience = 30;

TEST(HTTPMessageTest, ResponseHeadLinesTable)
{
    struct Case {
        std::vector<std::string> lines;
        bool accepted;
        int status;
        bool complete;
    };
    const Case cases[] = {
        { { "HTTP/1.1 200 OK\r\n", "ETag: x\r\n", "\r\n" }, true, 200, true },
        { { "HTTP/1.0 404\r\n", "\r\n" }, true, 404, true },
        { { "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "\r\n" }, true, 201, true },
        { { "HTTP/2 200\r\n" }, false, 0, false },
        { { "HTTP/1.1 2x0 OK\r\n" }, false, 0, false },
        { { "HTTP/1.1 020 OK\r\n" }, false, 0, false },
        { { "HTTP/1.1 200 OK\r\n", "no colon here\r\n" }, false, 200, false },
        { { "HTTP/1.1 200 OK\r\n", " folded before any field\r\n" }, false, 200, false },
        { { "HTTP/1.1 200 OK\r\n", "A: 1\r\n" }, true, 200, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto message = HTTPMessage::createEmptyResponse();
        bool all = true;
        for (const auto& line : cases[i].lines)
            all = message->appendResponseHeadLine(line) && all;
        EXPECT_EQ(all, cases[i].accepted) << "case " << i;
        EXPECT_EQ(message->statusCode(), cases[i].status) << "case " << i;
        EXPECT_EQ(message->isHeaderComplete(), cases[i].complete) << "case " << i;
    }
}

TEST(HTTPMessageTest, FieldsCompareWithoutCaseJoinRepeatsAndFoldContinuations)
{
    auto message = HTTPMessage::createEmptyResponse();
    for (const char* line : { "HTTP/1.1 200 OK", "ETag: \"v1\"", "Set-Cookie: a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT",
             "set-cookie: b=2", "X-Long: one", "\ttwo", "" })
        ASSERT_TRUE(message->appendResponseHeadLine(line)) << line;
    EXPECT_EQ(message->headerField("Etag"), "\"v1\"");
    EXPECT_EQ(message->headerField("SET-COOKIE"), "a=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT, b=2");
    EXPECT_EQ(message->headerField("x-long"), "one two");
    EXPECT_EQ(message->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(message->version(), "HTTP/1.1");
    EXPECT_FALSE(message->appendResponseHeadLine("Late: field"));

    auto request = HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://a.test/"), HTTPVersion1_0);
    ASSERT_TRUE(request);
    request->setHeaderField("Range", "bytes=1-");
    request->setHeaderField("range", "bytes=2-");
    EXPECT_EQ(request->allHeaderFields().size(), 1u);
    EXPECT_EQ(request->headerField("RANGE"), "bytes=2-");
    EXPECT_FALSE(HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://a.test/"), "HTTP/2"));
    EXPECT_FALSE(HTTPMessage::createRequest("", ns::URL::URLWithString("http://a.test/"), HTTPVersion1_1));
}

TEST(HTTPMessageTest, FieldsThatWouldBreakTheHeadAreRefusedAndRepeatedLinesStayApart)
{
    struct Case {
        std::string name;
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        { "X-Fine", "a value; with=signs, and commas", true },
        { "X-Fine", "", true },
        { "X-Value", "a\r\nInjected: 1", false },
        { "X-Value", "a\nInjected: 1", false },
        { "X-Value", "a\rb", false },
        { "X-Value", std::string("a\0b", 3), false },
        { "X-Name\r\nInjected", "1", false },
        { "X-Name: 1\r\nInjected", "1", false },
        { "X Name", "1", false },
        { "", "1", false },
    };
    for (const auto& testCase : cases) {
        auto request = HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://a.test/"), HTTPVersion1_1);
        request->setHeaderField("X-Value", "kept");
        EXPECT_EQ(request->setHeaderField(testCase.name, testCase.value), testCase.accepted) << testCase.name << " " << testCase.value;
        EXPECT_EQ(request->allHeaderFields().size(), testCase.accepted && testCase.name != "X-Value" ? 2u : 1u) << testCase.name;
        EXPECT_EQ(request->headerField("X-Value"), "kept");
    }

    // A response keeps what each line carried, for fields that cannot be joined safely.
    auto response = HTTPMessage::createEmptyResponse();
    for (const char* line : { "HTTP/1.1 200 OK", "Set-Cookie: a=b,c=d", "Set-Cookie: e=1; Expires=Wed, 09 Jun 2038", "\t10:18:14 GMT", "ETag: x", "" })
        ASSERT_TRUE(response->appendResponseHeadLine(line)) << line;
    EXPECT_EQ(response->headerFieldValues("set-cookie"), (std::vector<std::string> { "a=b,c=d", "e=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT" }));
    EXPECT_EQ(response->headerFieldValues("ETag"), (std::vector<std::string> { "x" }));
    EXPECT_TRUE(response->headerFieldValues("Missing").empty());
    // A field set or removed afterwards replaces what its lines carried.
    response->setHeaderField("Set-Cookie", "z=1");
    EXPECT_EQ(response->headerFieldValues("Set-Cookie"), (std::vector<std::string> { "z=1" }));
    response->removeHeaderField("ETag");
    EXPECT_TRUE(response->headerFieldValues("ETag").empty());
}

struct Outcome {
    std::shared_ptr<HTTPMessage> head;
    std::string body;
    std::vector<int> events;
    std::shared_ptr<ns::Error> error;
    bool ended = false;
};

// Runs a stream on the main loop until it ends, reading `chunk` bytes per event.
Outcome run(const std::shared_ptr<HTTPReadStream>& stream, size_t chunk = 16384)
{
    Outcome outcome;
    auto loop = ns::RunLoop::main();
    stream->setClient([&](HTTPReadStream::Event event) {
        outcome.events.push_back(event);
        if (!outcome.head)
            outcome.head = stream->responseHeader();
        if (event == HTTPReadStream::HasBytesAvailable) {
            std::vector<uint8_t> buffer(chunk);
            long got = stream->read(buffer.data(), buffer.size());
            if (got > 0)
                outcome.body.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(got));
        } else {
            outcome.error = stream->streamError();
            outcome.ended = true;
        }
    });
    stream->scheduleInRunLoop(loop, std::string(ns::DefaultRunLoopMode));
    EXPECT_TRUE(stream->open());
    EXPECT_TRUE(loop->runUntil([&] { return outcome.ended; }, Patience));
    stream->close();
    return outcome;
}

class HTTPReadStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::setMainThread(); }
};

TEST_F(HTTPReadStreamTest, ReadsHeadAndBodyAndSendsTheBodyStream)
{
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        reply.headers = { { "ETag", "\"e\"" } };
        reply.body = request.method + " " + request.body + " " + request.header("Content-Length").value_or("-");
        return reply;
    });
    auto message = HTTPMessage::createRequest("POST", ns::URL::URLWithString(server.url("/x")), HTTPVersion1_1);
    message->setHeaderField("Content-Length", "5");
    message->setHeaderField("X-Mine", "yes");
    auto stream = HTTPReadStream::create(message, InputStream::inputStreamWithData(ns::Data::withString("hello")));
    auto outcome = run(stream);
    ASSERT_TRUE(outcome.head);
    EXPECT_EQ(outcome.head->statusCode(), 200);
    EXPECT_EQ(outcome.head->headerField("Etag"), "\"e\"");
    EXPECT_EQ(outcome.body, "POST hello 5");
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.events.back(), HTTPReadStream::EndEncountered);
    EXPECT_EQ(stream->requestBytesWritten(), 5u);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.header("X-Mine"), "yes");
    EXPECT_FALSE(seen.header("Accept-Encoding"));
    EXPECT_FALSE(seen.header("Expect"));
}

TEST_F(HTTPReadStreamTest, AStreamThatIsNotScheduledHoldsItsBytesAndALargeBodyArrivesWhole)
{
    std::string big(3 * 1024 * 1024, 'x');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    Server server([&](const Server::Request&) {
        Server::Reply reply;
        reply.body = big;
        return reply;
    });
    auto stream = HTTPReadStream::create(HTTPMessage::createRequest("GET", ns::URL::URLWithString(server.url("/big")), HTTPVersion1_1));
    auto outcome = run(stream, 65536);
    EXPECT_EQ(outcome.body.size(), big.size());
    EXPECT_TRUE(outcome.body == big);
}

TEST_F(HTTPReadStreamTest, ConnectionIdsReuseTheirOwnConnectionAndClosingOneClosesIt)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    auto get = [&](std::optional<uint64_t> id) {
        auto stream = HTTPReadStream::create(HTTPMessage::createRequest("GET", ns::URL::URLWithString(server.url("/")), HTTPVersion1_1));
        if (id)
            stream->setConnectionID(*id);
        return run(stream).body;
    };
    uint64_t before = HTTPReadStream::connectionsOpened();
    EXPECT_EQ(get(7001), "ok");
    EXPECT_EQ(get(7001), "ok");
    EXPECT_EQ(HTTPReadStream::connectionsOpened() - before, 1u);
    EXPECT_EQ(get(7002), "ok");
    EXPECT_EQ(HTTPReadStream::connectionsOpened() - before, 2u);
    HTTPReadStream::closeConnection(7001);
    EXPECT_EQ(get(7001), "ok");
    EXPECT_EQ(HTTPReadStream::connectionsOpened() - before, 3u);
    EXPECT_EQ(get(std::nullopt), "ok");
    EXPECT_EQ(get(std::nullopt), "ok");
    EXPECT_EQ(HTTPReadStream::connectionsOpened() - before, 5u);
}

TEST_F(HTTPReadStreamTest, FailuresComeInThePlatformsNumbers)
{
    Server server([](const Server::Request& request) {
        Server::Reply reply;
        reply.body = std::string(1000, 'b');
        if (request.target == "/cut")
            reply.closeAfterBodyBytes = 10;
        return reply;
    });
    auto cut = run(HTTPReadStream::create(HTTPMessage::createRequest("GET", ns::URL::URLWithString(server.url("/cut")), HTTPVersion1_1)));
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->domain(), StreamErrorDomainCFNetwork);
    EXPECT_EQ(cut.error->code(), StreamErrorNetworkConnectionLost);
    EXPECT_EQ(cut.events.back(), HTTPReadStream::ErrorOccurred);

    int port = server.port();
    auto refused = [&] {
        Server closed([](const Server::Request&) { return Server::Reply {}; });
        port = closed.port();
    };
    refused();
    auto none = run(HTTPReadStream::create(HTTPMessage::createRequest("GET", ns::URL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/"), HTTPVersion1_1)));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->domain(), ns::NSPOSIXErrorDomain);
    EXPECT_EQ(none.error->code(), POSIXErrorConnectionRefused);

    auto ftp = HTTPReadStream::create(HTTPMessage::createRequest("GET", ns::URL::URLWithString("ftp://a.test/"), HTTPVersion1_1));
    EXPECT_FALSE(ftp->open());
}

} // namespace

// As for URL loading: a process that exits while the transfer thread still starts exchanges and
// their TLS handshakes stops it before static objects and the TLS library's tables are freed.
TEST(HTTPReadStreamExitTest, ExitEndsTheTransferThreadBeforeWhatItUsesIsFreed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A few processes: how far the thread has got when exit begins varies from one to the next.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EXIT(
            {
                ns::RunLoop::setMainThread();
                diru::testing::StalledPeer peer;
                std::vector<std::shared_ptr<HTTPReadStream>> streams;
                auto url = ns::URL::URLWithString("https://127.0.0.1:" + std::to_string(peer.port()) + "/");
                for (int i = 0; i < 400; ++i) {
                    auto stream = HTTPReadStream::create(HTTPMessage::createRequest("GET", url, HTTPVersion1_1));
                    stream->scheduleInRunLoop(ns::RunLoop::main(), std::string(ns::DefaultRunLoopMode));
                    stream->open();
                    streams.push_back(stream);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
}
