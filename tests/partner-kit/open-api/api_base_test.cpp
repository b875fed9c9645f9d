/*
 * Exercises APIBase calls against a loopback HTTP server: call() makes an APIBase with a fresh
 * sequence number, gives it the fixture's target and a callback, opens a URL with a token, an open
 * id and an app id, and spins the main run loop until the response arrives. SetUp fixes the
 * device's system version and machine so the status_* query parameters are known, and TearDown
 * resets the device record. Further tests cover sign-on by session key, the weak target of
 * CorvoTargetSelector, reading a permission from a URL's last path segment, and archiving an
 * APIResponse.
 */
#include "partner-kit/open-api/api_base.h"
#include "partner-kit/open-api/corvo_target_selector.h"

#include "tests/support/loopback_http_server.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvo {
namespace {

using diru::testing::LoopbackHTTPServer;

// A reply with this body and every other field left at its default.
LoopbackHTTPServer::Reply answer(std::string body)
{
    LoopbackHTTPServer::Reply reply;
    reply.body = std::move(body);
    return reply;
}

class APIBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main run loop is obtained before any call; every response is delivered by spinning
        // it.
        ns::RunLoop::main();
        ns::DeviceRecord::current().setSystemVersion("6.1");
        ns::DeviceRecord::current().setMachine("iPhone5,2");
    }
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    // One call against `server`; the response it delivers.
    std::shared_ptr<APIResponse> call(LoopbackHTTPServer& server, const std::shared_ptr<ns::Dictionary>& params, std::string method = "GET")
    {
        auto api = APIBase::create(method);
        api->setSeq(APIBase::getApiBaseSeq());
        std::shared_ptr<APIResponse> got;
        // The callback stores the response in `got`, which the wait below polls.
        api->setTarget(target, [&](const std::shared_ptr<APIResponse>& r) { got = r; });
        api->openUrl(server.url("/v3/user/get_info"), ns::str("TOKEN"), ns::str("OPENID"), ns::str("100692"), params);
        // Up to 30 seconds; on timeout `got` stays null and that is what is returned.
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return got != nullptr; }, 30));
        return got;
    }

    // Held by the fixture for the whole test, so the target stays alive for every call.
    std::shared_ptr<int> target = std::make_shared<int>(0);
};

TEST_F(APIBaseTest, CallsCarryTheCommonParametersAndUserDataStaysHome)
{
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer(R"({"ret":0,"nickname":"n"})"); });
    auto response = call(server, ns::Dictionary::create({ { "sdkv", ns::str("1.3") }, { "userData", ns::str("mine") }, { "x", ns::str("1") } }));
    // The caller's sdkv of 1.3 is replaced by 1.5, userData is not sent, the caller's other
    // parameters come first, and the comma in the machine name goes as %2C; status_version carries
    // the major number of system version 6.1.
    EXPECT_EQ(server.requests().at(0).target,
        "/v3/user/get_info?sdkv=1.5&x=1&sdkp=i&status_os=6.1&status_machine=iPhone5%2C2&status_version=6"
        "&format=json&oauth_consumer_key=100692&access_token=TOKEN&openid=OPENID");
    EXPECT_EQ(response->retCode, 0);
    EXPECT_GT(response->seq, 0);
    EXPECT_EQ(response->jsonResponse->objectForKeyAs<ns::String>("nickname")->utf8(), "n");
    EXPECT_EQ(response->message->utf8(), R"({"ret":0,"nickname":"n"})");
    // userData is handed back in the response although it never went to the server.
    EXPECT_EQ(ns::as<ns::String>(response->userData)->utf8(), "mine");
}

TEST_F(APIBaseTest, EmptyOrOddRepliesAndErrorsAreFailures)
{
    // Served in order, one per call; at() throws if a sixth request comes.
    std::vector<std::string> replies = { "{}", "[1]", "true", R"({"error":"no"})", "garbage" };
    size_t next = 0;
    LoopbackHTTPServer server([&](const LoopbackHTTPServer::Request&) { return answer(replies.at(next++)); });
    // "{}" and "[1]" both fail with the same fixed error text.
    for (const char* expected : { "服务器返回内容不正确", "服务器返回内容不正确" }) {
        auto response = call(server, nullptr);
        EXPECT_EQ(response->retCode, 1);
        EXPECT_EQ(response->errorMsg->utf8(), expected);
    }
    EXPECT_EQ(call(server, nullptr)->retCode, 0); // "true" reads as {"result": "true"}
    // A reply with an "error" key fails and carries some error message.
    auto error = call(server, nullptr);
    EXPECT_EQ(error->retCode, 1);
    EXPECT_NE(error->errorMsg, nullptr);
    auto garbage = call(server, nullptr); // no JSON: the raw data is no dictionary
    EXPECT_EQ(garbage->retCode, 1);
    EXPECT_EQ(garbage->message->utf8(), "garbage");
}

TEST_F(APIBaseTest, NumbersComeFromOneSequenceAndAGoneTargetHearsNothing)
{
    // Each call takes the next number, so two calls in a row differ by one.
    int first = APIBase::getApiBaseSeq();
    EXPECT_EQ(APIBase::getApiBaseSeq(), first + 1);

    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer(R"({"ret":0})"); });
    auto api = APIBase::create();
    bool heard = false;
    {
        // The target goes out of scope before openUrl, leaving the API only a target that no
        // longer exists.
        auto gone = std::make_shared<int>(0);
        api->setTarget(gone, [&](const std::shared_ptr<APIResponse>&) { heard = true; });
    }
    api->openUrl(server.url("/x"), nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    // Waits for the request to stop loading so the callback would have run by then if it were
    // going to.
    ns::RunLoop::main()->runUntil([&] { return !api->request()->loading(); }, 30);
    EXPECT_FALSE(heard);
}

// A call signed by session key and account number: both travel as parameters and, when both are
// given, as the request's cookie; no token or open id is sent.
TEST_F(APIBaseTest, SessionKeyCallsCarrySkeyAndUinAndTheirCookie)
{
    struct Case {
        const char* skey;
        const char* uin;
        std::string query;
        std::optional<std::string> cookie;
    };
    // The caller's x comes first, then the common parameters, with no token or open id.
    const std::string common = "/v3/user/get_info?x=1&sdkv=1.5&sdkp=i&status_os=6.1&status_machine=iPhone5%2C2&status_version=6"
                               "&format=json&oauth_consumer_key=100692";
    // Row one: '@' and '=' are percent-encoded in the query but raw in the cookie. Row two: a null
    // skey sends no skey and no cookie. Row three: an empty skey sends "skey=" but still no
    // cookie.
    const Case cases[] = {
        { "@aB3=", "10001", common + "&skey=%40aB3%3D&uin=10001", "_uin=10001;_oskey=@aB3=" },
        { nullptr, "10001", common + "&uin=10001", std::nullopt },
        { "", "10001", common + "&skey=&uin=10001", std::nullopt },
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server([](const LoopbackHTTPServer::Request&) { return answer(R"({"ret":0})"); });
        auto api = APIBase::create();
        std::shared_ptr<APIResponse> got;
        api->setTarget(target, [&](const std::shared_ptr<APIResponse>& r) { got = r; });
        api->openUrlBySkey(server.url("/v3/user/get_info"), c.skey ? ns::str(c.skey) : nullptr, ns::str(c.uin), ns::str("100692"),
            ns::Dictionary::create({ { "x", ns::str("1") } }));
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return got != nullptr; }, 30));
        EXPECT_EQ(got->retCode, 0);
        const auto request = server.requests().at(0);
        EXPECT_EQ(request.target, c.query);
        // header() gives nullopt when the request had no Cookie header.
        EXPECT_EQ(request.header("Cookie"), c.cookie) << c.query;
    }
}

TEST(CorvoTargetSelectorTest, HoldsTheCallAndTheTargetWithoutOwningIt)
{
    auto target = std::make_shared<int>(7);
    std::vector<std::string> calls;
    // The holder keeps the target and a call that records each value it gets as text.
    auto holder = CorvoTargetSelector::target(target, [&](const ns::Id& value) { calls.push_back(ns::describe(value)); });
    EXPECT_EQ(holder->target(), target);
    ASSERT_TRUE(holder->selector());
    holder->selector()(ns::str("reply"));
    EXPECT_EQ(calls, std::vector<std::string> { "reply" });
    EXPECT_NE(CorvoTargetSelector::target(target, {}), holder) << "a new holder each time";
    target.reset();
    // Resetting the only owner leaves the holder with a null target.
    EXPECT_FALSE(holder->target()) << "the target is not kept alive";
}

TEST(APIBasePermission, LastPathSegment)
{
    // Spaces around a segment are trimmed ("b " gives "b"); a blank last segment gives null rather
    // than the segment before it, and a text with no slash gives null.
    const std::vector<std::pair<std::string, const char*>> table = {
        { "https://h.test/v3/t/add_topic", "add_topic" }, { " /a/b/ ", "b" }, { "/ /a/b /", "b" }, { "/ /a/ /", nullptr },
        { "", nullptr }, { " / ", nullptr }, { "plain", nullptr },
    };
    for (const auto& [url, expected] : table) {
        auto permission = APIBase::parsePermissionFromURL(url);
        if (!expected)
            EXPECT_EQ(permission, nullptr) << url;
        else
            EXPECT_EQ(permission ? permission->utf8() : "(nil)", expected) << url;
    }
}

} // namespace
} // namespace corvo

namespace corvo {
namespace {

TEST(APIResponseArchive, RoundTripsEverythingButUserData)
{
    // Registered before unarchiving so the archive can name APIResponse as its root object's
    // class.
    APIResponse::registerClass();
    auto response = APIResponse::create();
    response->detailRetCode = 3;
    response->retCode = 1;
    response->seq = 42;
    response->errorMsg = ns::str("请重新登录");
    response->jsonResponse = ns::Dictionary::create({ { "ret", ns::Number::numberWithInt(100030) } });
    response->message = ns::str(R"({"ret":100030})");
    response->userData = ns::str("caller's");
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(response);
    // as<> gives null if the unarchived object is no APIResponse, which the ASSERT below catches.
    auto back = ns::as<APIResponse>(ns::KeyedUnarchiver::unarchiveObjectWithData(*data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->detailRetCode, 3);
    EXPECT_EQ(back->retCode, 1);
    EXPECT_EQ(back->seq, 42);
    EXPECT_EQ(back->errorMsg->utf8(), "请重新登录");
    EXPECT_TRUE(back->jsonResponse->isEqual(*response->jsonResponse));
    EXPECT_EQ(back->message->utf8(), R"({"ret":100030})");
    // userData is not archived, so it comes back null.
    EXPECT_EQ(back->userData, nullptr);

    // Missing texts stay missing.
    response->message = nullptr;
    response->errorMsg = nullptr;
    // The same response archived again after its two texts were cleared.
    auto plain = ns::as<APIResponse>(ns::KeyedUnarchiver::unarchiveObjectWithData(*ns::KeyedArchiver::archivedDataWithRootObject(response)));
    EXPECT_EQ(plain->message, nullptr);
    EXPECT_EQ(plain->errorMsg, nullptr);
}

} // namespace
} // namespace corvo
