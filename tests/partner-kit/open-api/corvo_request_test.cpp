/*
 * Exercises CorvoRequest in three groups: building requests (URL queries, multipart bodies,
 * pictures sent as JPEG), parsing replies (a table of JSON texts and a GB 18030 reply), and
 * loading against a loopback HTTP server or a peer that never stops sending. In the loading tests
 * a Recorder delegate logs each callback in order, and the test spins the main run loop until the
 * recorder has a result or an error. Loading also covers the cookie built from uin and skey, the
 * bound on a reply's length, line breaks refused in cookie fields, cancelling, and transport
 * failures.
 */
#include "partner-kit/open-api/corvo_request.h"

#include "tests/support/endless_peer.h"
#include "tests/support/loopback_http_server.h"

#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/net/url_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvo {
namespace {

using diru::testing::LoopbackHTTPServer;

// The length is passed explicitly, so bytes such as 0xFF or NUL are copied as they are.
std::string bodyOf(const std::shared_ptr<ns::Data>& data) { return std::string(reinterpret_cast<const char*>(data->bytes()), data->length()); }

// Records what the request tells it.
class Recorder : public CorvoRequestDelegate {
public:
    // When false, both implements* calls say no, and the request reports neither loads nor
    // failures to this delegate.
    bool takesLoads = true;
    bool implementsDidLoad() const override { return takesLoads; }
    bool implementsDidFailWithError() const override { return takesLoads; }
    void requestLoading(CorvoRequest&) override { events.push_back("loading"); }
    void requestDidReceiveResponse(CorvoRequest&, const std::shared_ptr<net::URLResponse>&) override { events.push_back("response"); }
    void requestDidLoadRawResponse(CorvoRequest&, const std::shared_ptr<ns::Data>& data) override { events.push_back("raw " + bodyOf(data)); }
    void requestDidLoad(CorvoRequest&, const ns::Id& result, const std::shared_ptr<ns::Data>&) override
    {
        loaded = result;
        events.push_back("load");
    }
    void requestDidFailWithError(CorvoRequest&, const std::shared_ptr<ns::Error>& e) override
    {
        error = e;
        events.push_back("fail");
    }
    // A delegate with takesLoads false never becomes done, so tests using one wait on its event
    // count instead.
    bool done() const { return loaded || error; }

    std::vector<std::string> events;
    ns::Id loaded;
    std::shared_ptr<ns::Error> error;
};

std::shared_ptr<ns::Data> bytes(std::string_view text) { return ns::Data::withString(text); }

LoopbackHTTPServer::Reply answer(std::string body)
{
    LoopbackHTTPServer::Reply reply;
    reply.body = std::move(body);
    return reply;
}

TEST(CorvoRequestBuilding, QueriesEscapeReservedCharactersAndLeaveOutBinaryValues)
{
    // The Data value "pic" is left out of the query; the number 7 goes as "7".
    auto params = ns::Dictionary::create({
        { "b", ns::str("a b&c='x'@/?#[]!*();:+$,%") },
        { "pic", bytes("\xff\xd8") },
        { "n", ns::Number::numberWithInt(7) },
        { "cn", ns::str("中文\u2019") },
    });
    // Every reserved character is percent-encoded, a space as %20 rather than '+', and non-ASCII
    // text as percent-encoded UTF-8.
    EXPECT_EQ(CorvoRequest::serializeURL("http://h.test/p", params),
        "http://h.test/p?b=a%20b%26c%3D%27x%27%40%2F%3F%23%5B%5D%21%2A%28%29%3B%3A%2B%24%2C%25&n=7&cn=%E4%B8%AD%E6%96%87%E2%80%99");
    // A URL that already has a query gets '&' before the new parameters.
    EXPECT_EQ(CorvoRequest::serializeURL("http://h.test/p?x=1", ns::Dictionary::create({ { "a", ns::str("1") } })), "http://h.test/p?x=1&a=1");
    // An empty dictionary still leaves a trailing '?'.
    EXPECT_EQ(CorvoRequest::serializeURL("http://h.test/p", ns::Dictionary::create()), "http://h.test/p?");
}

TEST(CorvoRequestBuilding, MultipartBodiesFollowTheFirstFieldRuleAndEscapeHeaderText)
{
    auto build = [](std::shared_ptr<ns::Dictionary> params) {
        // Builds the POST body with no delegate.
        return bodyOf(CorvoRequest::getRequestWithParams(params, "POST", nullptr, "http://h.test/")->generatePostBody());
    };
    // The same boundary constant appears in the multipart Content-Type header checked further
    // down.
    const std::string b = CorvoMultipartBoundary;
    // Fields first in order, "filename" taken as the file name and not sent, files after.
    EXPECT_EQ(build(ns::Dictionary::create({ { "a", ns::str("1") }, { "pic", bytes("JPG") }, { "filename", ns::str("me.jpg") }, { "c", ns::str("3") } })),
        "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n3"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"me.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJPG"
        "\r\n--" + b + "--\r\n");
    // Only "filename" and a file: the file part comes straight after the opening boundary;
    // an empty file name becomes "picture".
    EXPECT_EQ(build(ns::Dictionary::create({ { "filename", ns::str("") }, { "pic", bytes("X") } })),
        "--" + b + "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"picture\"\r\nContent-Type: image/jpeg\r\n\r\nX"
        "\r\n--" + b + "--\r\n");
    // CR, LF and '"' cannot end the quoted names or start a forged header.
    EXPECT_EQ(build(ns::Dictionary::create({ { "x\"\r\nEvil: 1", ns::str("v") }, { "f", bytes("") }, { "filename", ns::str("a\".jpg\r\n") } })),
        "--" + b + "\r\nContent-Disposition: form-data; name=\"x%22%0D%0AEvil: 1\"\r\n\r\nv"
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a%22.jpg%0D%0A\"\r\nContent-Type: image/jpeg\r\n\r\n"
        "\r\n--" + b + "--\r\n");
}

TEST(CorvoRequestBuilding, PicturesAreSentAsJPEG)
{
    // An 8×8 bitmap with no alpha, wrapped as a picture object.
    auto bitmap = cg::Bitmap::create(8, 8, cg::BitmapFormat::RGBNoAlpha);
    ASSERT_NE(bitmap, nullptr);
    auto picture = media::ImageObject::create(cg::Image::imageWithCGImage(bitmap));
    auto body = bodyOf(CorvoRequest::getRequestWithParams(ns::Dictionary::create({ { "pic", picture } }), "POST", nullptr, "http://h.test/")->generatePostBody());
    // The only part's headers end at the first blank line, so the picture's data starts four bytes
    // after it.
    auto start = body.find("\r\n\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(body.substr(start + 4, 2), "\xff\xd8"); // a JPEG stream starts here
}

TEST(CorvoRequestReplies, ParsingTable)
{
    struct Case {
        std::string reply;
        bool hasValue;
        long errorCode; // 0: no error
    };
    // "true" becomes a dictionary; "false" and an "error" key give no value and the generic code
    // 10000; error_code becomes the error's code; error_msg or error_reason alone give both the
    // dictionary and an error; text that is no JSON, or none at all, gives neither a value nor an
    // error.
    const std::vector<Case> cases = {
        { R"({"ret":0,"a":"b"})", true, 0 },
        { R"([1,2])", true, 0 },
        { "true", true, 0 },
        { "false", false, 10000 },
        { R"({"error":"x"})", false, 10000 },
        { R"({"error_code":100030,"error_msg":"m"})", false, 100030 },
        // A code that is no whole number is the generic one; one past the int range is kept whole.
        { R"({"error_code":4294967296})", false, 4294967296 },
        { R"({"error_code":0.5})", false, 10000 },
        { R"({"error_msg":"m"})", true, 10000 },    // the dictionary comes back with its error
        { R"({"error_reason":"r"})", true, 10000 },
        { "not json", false, 0 },
        { "", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::shared_ptr<ns::Error> error;
        ns::Id value = CorvoRequest::parseJsonResponse(bytes(c.reply), &error);
        EXPECT_EQ(value != nullptr, c.hasValue);
        if (c.errorCode) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), "corvoErrDomain");
            EXPECT_EQ(error->code(), c.errorCode);
        } else {
            EXPECT_EQ(error, nullptr);
        }
        EXPECT_EQ(CorvoRequest::parseJsonResponse(bytes(c.reply), nullptr) != nullptr, c.hasValue); // no error wanted
    }
    auto yes = ns::as<ns::Dictionary>(CorvoRequest::parseJsonResponse(bytes("true"), nullptr));
    // A bare "true" reply is wrapped as {"result":"true"}.
    EXPECT_EQ(yes->objectForKeyAs<ns::String>("result")->utf8(), "true");
    std::shared_ptr<ns::Error> error;
    CorvoRequest::parseJsonResponse(bytes("false"), &error);
    // A bare "false" reply comes with this fixed message in the error's userInfo.
    EXPECT_EQ(error->userInfo()->objectForKeyAs<ns::String>("error_msg")->utf8(), "This operation can not be completed");
}

TEST(CorvoRequestReplies, GB18030RepliesAreReadWhenNotUTF8)
{
    // {"msg":"中文"} in GB 18030: 中 D6D0, 文 CEC4.
    auto dict = ns::as<ns::Dictionary>(CorvoRequest::parseJsonResponse(bytes("{\"msg\":\"\xd6\xd0\xce\xc4\"}"), nullptr));
    // The bytes are no valid UTF-8, so the parse falls back to GB 18030.
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->objectForKeyAs<ns::String>("msg")->utf8(), "中文");
}

class CorvoRequestLoading : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::main(); }
    // Every wait in this fixture is capped at 30 seconds.
    bool runUntil(const std::function<bool()>& done) { return ns::RunLoop::main()->runUntil(done, 30); }
};

TEST_F(CorvoRequestLoading, GetSendsTheQueryWithTheKitsHeadersAndDeliversTheParsedReply)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer(R"({"ret":0})"); });
    auto recorder = std::make_shared<Recorder>();
    auto params = ns::Dictionary::create({ { "uin", ns::str("12") }, { "skey", ns::str("@k") }, { "q", ns::str("a b") } });
    auto request = CorvoRequest::getRequestWithParams(params, "GET", recorder, server.url("/api"));
    request->connect();
    // connect() starts loading at once; the callbacks come only as the run loop turns.
    EXPECT_TRUE(request->loading());
    ASSERT_TRUE(runUntil([&] { return recorder->done(); }));
    // The delegate hears loading, then the response, then the raw bytes, then the parsed result.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "loading", "response", R"(raw {"ret":0})", "load" }));
    EXPECT_FALSE(request->loading());
    auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    // In the query '@' becomes %40, while the cookie below carries the skey raw.
    EXPECT_EQ(sent.target, "/api?uin=12&skey=%40k&q=a%20b");
    EXPECT_EQ(sent.header("User-Agent"), "CorvoConnect");
    EXPECT_EQ(sent.header("Cookie"), "_uin=12;_oskey=@k");
}

TEST_F(CorvoRequestLoading, PostsFormsWithoutContentTypeAndMultipartWithTheBoundary)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer("true"); });
    auto recorder = std::make_shared<Recorder>();
    auto form = CorvoRequest::getRequestWithParams(ns::Dictionary::create({ { "a", ns::str("1 2") }, { "uin", ns::str("") }, { "skey", ns::str("k") } }),
        "POST", recorder, server.url("/form"));
    form->connect();
    ASSERT_TRUE(runUntil([&] { return recorder->done(); }));
    auto sent = server.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    // A form POST sends the parameters URL-encoded in the body; the empty uin still goes as
    // "uin=".
    EXPECT_EQ(sent.body, "a=1%202&uin=&skey=k");
    EXPECT_EQ(sent.header("Cookie"), std::nullopt); // an empty uin sends no cookie
    // The platform's loader may add its own default; the kit sets none.
    EXPECT_EQ(form->lastURLRequest()->valueForHTTPHeaderField("Content-Type"), std::nullopt);

    auto second = std::make_shared<Recorder>();
    // A Data value makes the body multipart.
    auto multipart = CorvoRequest::getRequestWithParams(ns::Dictionary::create({ { "a", ns::str("1") }, { "f", bytes("data") } }), "POST", second, server.url("/mp"));
    multipart->connect();
    ASSERT_TRUE(runUntil([&] { return second->done(); }));
    auto mp = server.requests().at(1);
    EXPECT_EQ(mp.header("Content-Type"), std::string("multipart/form-data; boundary=") + CorvoMultipartBoundary);
    // The body sent equals a second generatePostBody call, so generating it gives the same bytes
    // each time.
    EXPECT_EQ(mp.body, bodyOf(multipart->generatePostBody()));
}

// A reply held in memory is bounded: a peer that sends without end fails the load, which lets
// its connection go rather than reading on, and the delegate hears of it once. The peer's pieces
// are far smaller than the bound, so only a bound kept on the whole reply fails the load before
// twice the bound went out; one checked on each piece alone, or at the end, reads on.
TEST_F(CorvoRequestLoading, AReplyWithoutEndFailsTheLoadAndLetsItsConnectionGo)
{
    diru::testing::EndlessPeer peer;
    auto recorder = std::make_shared<Recorder>();
    auto request = CorvoRequest::getRequestWithParams(nullptr, "GET", recorder, peer.url("/report/report"));
    request->connect();
    // Twice the bound: a load still running by then counts as reading on.
    const uint64_t readingOn = 2 * CorvoRequest::MaximumReplyLength;
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return recorder->done() || peer.bytesSent() >= readingOn; }, 120));
    ASSERT_TRUE(recorder->error) << "no answer after " << peer.bytesSent() << " bytes";
    EXPECT_LT(peer.bytesSent(), readingOn);
    EXPECT_EQ(recorder->error->domain(), ns::NSURLErrorDomain);
    EXPECT_EQ(recorder->error->code(), net::URLErrorDataLengthExceedsMaximum);
    // After the failure no raw reply and no load are reported.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "loading", "response", "fail" }));
    EXPECT_FALSE(request->loading());
    // The peer sees its connection closed once the load fails.
    EXPECT_TRUE(peer.waitForClosedConnections(1));
}

TEST_F(CorvoRequestLoading, ASessionKeyOrAccountWithALineBreakFailsTheCallInsteadOfRaising)
{
    // The cookie is built from these: a line break would end its header line.
    struct Case {
        const char* uin;
        const char* skey;
    };
    // A CR LF in skey, a lone LF in uin, and a lone CR at the end of skey.
    const Case cases[] = { { "12", "k\r\nX-Forged: 1" }, { "12\nX-Forged: 1", "k" }, { "12", "k\r" } };
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer(R"({"ret":0})"); });
    for (const auto& c : cases) {
        for (const char* method : { "GET", "POST" }) {
            SCOPED_TRACE(std::string(method) + " uin=" + c.uin + " skey=" + c.skey);
            auto recorder = std::make_shared<Recorder>();
            auto params = ns::Dictionary::create({ { "uin", ns::str(c.uin) }, { "skey", ns::str(c.skey) } });
            auto request = CorvoRequest::getRequestWithParams(params, method, recorder, server.url("/api"));
            EXPECT_NO_THROW(request->connect());
            // The error is already set right after connect, with no turn of the run loop.
            ASSERT_NE(recorder->error, nullptr);
            EXPECT_EQ(recorder->error->domain(), CorvoErrorDomain);
            EXPECT_FALSE(request->loading());
        }
    }
    // None of the six refused calls reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CorvoRequestLoading, ErrorRepliesAndTransportFailuresReachTheDelegateAsFailures)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& r) {
        // An error_code given as a string still becomes the numeric code 100031.
        auto reply = answer(R"({"error_code":"100031"})");
        // Requests under "/stall" are held and never answered, so the one below is still loading
        // when cancelled.
        reply.stall = r.target.starts_with("/stall");
        return reply;
    });
    auto recorder = std::make_shared<Recorder>();
    CorvoRequest::getRequestWithParams(nullptr, "GET", recorder, server.url("/e"))->connect(); // kept alive by its load
    ASSERT_TRUE(runUntil([&] { return recorder->done(); }));
    ASSERT_NE(recorder->error, nullptr);
    EXPECT_EQ(recorder->error->code(), 100031);
    EXPECT_EQ(recorder->events.back(), "fail");

    // A delegate that takes neither loads nor failures hears only the raw reply.
    auto rawOnly = std::make_shared<Recorder>();
    rawOnly->takesLoads = false;
    CorvoRequest::getRequestWithParams(nullptr, "GET", rawOnly, server.url("/e"))->connect();
    // Three events: loading, response and the raw reply, with no load or failure after them.
    ASSERT_TRUE(runUntil([&] { return rawOnly->events.size() == 3; }));
    EXPECT_EQ(rawOnly->events.back(), R"(raw {"error_code":"100031"})");

    // Cancelled: nothing more is heard and the request no longer loads.
    auto cancelled = std::make_shared<Recorder>();
    auto stalled = CorvoRequest::getRequestWithParams(nullptr, "GET", cancelled, server.url("/stall"));
    stalled->connect();
    // Two "/e" calls and the stalled one, so the cancel comes after the server has the request.
    ASSERT_TRUE(server.waitForRequests(3));
    stalled->cancel();
    EXPECT_FALSE(stalled->loading());
    EXPECT_EQ(cancelled->events, std::vector<std::string> { "loading" });

    // Nothing listens on a port the server gave up.
    std::string gone;
    {
        // The server is destroyed at the end of this block, so nothing listens on its port
        // afterwards.
        LoopbackHTTPServer closed([](const LoopbackHTTPServer::Request&) { return LoopbackHTTPServer::Reply {}; });
        gone = closed.url("/x");
    }
    auto failed = std::make_shared<Recorder>();
    CorvoRequest::getRequestWithParams(nullptr, "GET", failed, gone)->connect();
    ASSERT_TRUE(runUntil([&] { return failed->done(); }));
    EXPECT_EQ(failed->error->domain(), ns::NSURLErrorDomain);

    auto bad = std::make_shared<Recorder>();
    // A text that is no URL fails inside connect, before the run loop turns, with the error code
    // checked below.
    CorvoRequest::getRequestWithParams(nullptr, "POST", bad, "not a url")->connect();
    ASSERT_NE(bad->error, nullptr);
    EXPECT_EQ(bad->error->code(), -1000);
}

} // namespace
} // namespace corvo
