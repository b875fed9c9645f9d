// What becomes of a reply before the parser: failures of every kind from a hostile peer turn
// into one "error" with the right code and change no store, a refusal carries the reply, and
// failed deletions and order updates (only those) wait in the retry pack, the latest update of an
// order standing for the older ones.
#include "tests/core/service/service_fixture.h"

#include "core/stores/order_catalog.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/sandbox.h"
#include "platform/net/url_error.h"

#include <atomic>
#include <map>

namespace core::testing {
namespace {

using Reply = ScriptedService::Reply;

// Builds a scripted reply with the given body and HTTP status, 200 unless stated.
Reply withBody(std::string body, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Every file of the documents folder with its bytes.
std::map<std::string, std::string> documentsSnapshot()
{
    // A file that cannot be read is recorded under a marker, so comparing two snapshots still
    // notices it.
    std::map<std::string, std::string> files;
    auto folder = ns::sandbox::documentsDirectory();
    auto names = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(folder);
    // A null listing, as for a missing folder, gives an empty map.
    for (size_t i = 0; names && i < names->count(); ++i) {
        auto name = ns::describe(names->objectAtIndex(i));
        auto data = ns::Data::dataWithContentsOfFile(ns::path::appendingPathComponent(folder, name));
        files[name] = data ? std::string(data->view()) : std::string("(unreadable)");
    }
    return files;
}

class ReplyHandlingTest : public ServiceTest {
protected:
    // Every test starts with order 17 holding one sf number with a message, saved to disk. Any
    // later change to that order therefore shows both in memory and in the documents snapshot.
    ReplyHandlingTest()
    {
        auto order = OrderBindObject::create();
        order->order()->setOrderID(ns::str("17"));
        auto number = SubExpress::create();
        number->setExid(ns::str("sf"));
        number->setExnum(ns::str("SF1001"));
        number->setMsg(ns::str("已揽收"));
        order->setSubExpressArray(ns::Array::create({ number }));
        OrderCatalog::sharedOrderCatalog()->addBindObject(order);
        OrderCatalog::sharedOrderCatalog()->saveList();
        m_order = order;
    }

    std::shared_ptr<OrderBindObject> m_order;
};

TEST_F(ReplyHandlingTest, HostileRepliesBecomeOneErrorAndChangeNothing)
{
    // Short, so that the stall runs into it; the network counts as up, so it is a time-out.
    auto engine = startSteadyEngine(1.0);
    // This prefix cuts the JSON off inside the first sub item, leaving both the string and the
    // brackets unterminated.
    auto truncatedLength = std::string(R"({"code":0,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9")").size();
    Reply stall;
    stall.stall = true;
    Reply cut = withBody(R"({"code":0,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9","title":"x"}]}})");
    // The server closes the connection after sending 10 bytes of the body.
    cut.closeAfterBodyBytes = 10;

    struct Case {
        const char* name;
        const char* cmd;  // the command asked and answered
        Reply reply;
        long code;
    } cases[] = {
        { "truncated JSON", "get.info.list", withBody(std::string(R"({"code":0,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9","title":"x"}]}})").substr(0, truncatedLength)), net::URLErrorBadServerResponse },
        { "top-level array", "get.info.list", withBody(R"([{"code":0,"cmd":"get.info.list"}])"), net::URLErrorBadServerResponse },
        { "code of the wrong type", "get.info.list", withBody(R"({"code":"none","cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "code below the 64-bit range", "get.info.list", withBody(R"({"code":-9223372036854775809,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "code far below the 64-bit range", "get.info.list", withBody(R"({"code":-9999999999999999999,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "code past the 64-bit range", "get.info.list", withBody(R"({"code":9223372036854775808,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "boolean code", "get.info.list", withBody(R"({"code":false,"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "no code", "get.info.list", withBody(R"({"cmd":"get.info.list","data":{"sub_items":[{"sub_id":"9"}]}})"), net::URLErrorBadServerResponse },
        { "cmd of the wrong type", "get.info.list", withBody(R"({"code":0,"cmd":["get.info.list"],"data":{}})"), net::URLErrorBadServerResponse },
        { "data of the wrong type", "get.info.list", withBody(R"({"code":0,"cmd":"get.info.list","data":"sub_items"})"), net::URLErrorBadServerResponse },
        { "query reply without an order", "query.exnum", withBody(R"({"code":0,"cmd":"query.exnum","data":{"exid":"sf","exnum":"SF1001","status":3}})"), net::URLErrorBadServerResponse },
        { "query reply with data of the wrong type", "query.exnum", withBody(R"({"code":0,"cmd":"query.exnum","data":[1,2]})"), net::URLErrorBadServerResponse },
        { "10 MB of text", "get.info.list", withBody(std::string(10 << 20, 'x')), net::URLErrorBadServerResponse },
        { "10 MB of nesting", "get.info.list", withBody(std::string(10 << 20, '[')), net::URLErrorBadServerResponse },
        { "garbage ciphertext", "get.info.list", withBody(std::string("\x8f\xff\x00\xc3\x28\x01\xfe", 7) + std::string(4000, '\xa7')), net::URLErrorBadServerResponse },
        { "HTTP 500 page", "get.info.list", withBody("<html><body>Internal Server Error</body></html>", 500), net::URLErrorBadServerResponse },
        { "empty body", "get.info.list", withBody(""), net::URLErrorBadServerResponse },
        { "connection cut in the body", "get.info.list", cut, net::URLErrorNetworkConnectionLost },
        { "stall past the time-out", "get.info.list", stall, net::URLErrorTimedOut },
    };

    // Both captures are taken once, before any case, and each case must leave them exactly as they
    // were.
    auto infoList = engine->infoList();
    auto snapshot = documentsSnapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.setReply(c.cmd, c.reply);
        // Success notifications are recorded too, so any one posted alongside the error fails the
        // names check.
        NotificationRecorder recorder({ "error", "get.info.list", "query.exnum", "RequestExpressInfoDidFinish" });
        if (std::string_view(c.cmd) == "query.exnum")
            engine->RequestQueryExpress(ns::str("17"), ns::str("sf"), ns::str("SF1001"));
        else
            engine->RequestInfomation();
        // The test waits for the error, then settles, so anything posted afterwards is still
        // caught.
        ASSERT_TRUE(runUntil([&] { return recorder.count("error") > 0; }));
        settle();
        EXPECT_EQ(recorder.names(), std::vector<std::string> { "error" });
        EXPECT_EQ(errorCode(recorder.last("error")), c.code) << ns::describe(recorder.last("error"));
        EXPECT_EQ(engine->infoList(), infoList);
        EXPECT_EQ(documentsSnapshot(), snapshot);
        // The order's update state is reset between cases so each query of order 17 starts like
        // the first.
        m_order->resetUpdateState();
    }
    auto number = m_order->subExpressArray()->objectAtIndexAs<SubExpress>(0);
    EXPECT_EQ(ns::describe(number->msg()), "已揽收");
    // None of these failed requests may end up in the retry pack.
    EXPECT_TRUE(engine->retryPackage().empty());
}

TEST_F(ReplyHandlingTest, RefusalCarriesTheReplyAndReachesNoParser)
{
    auto engine = startSteadyEngine();
    struct Case {
        int code;
        std::vector<std::string> notified;
        const char* cachedSid;
    } cases[] = {
        { 5, { "error" }, "1" },
        { 0, { "get.info.list" }, "7" },
    };
    for (const auto& c : cases) {
        m_service.setReply("get.info.list", withBody(R"({"code":)" + std::to_string(c.code) + R"(,"msg":"no","cmd":"get.info.list","data":{"sub_items":[{"sub_id":"7","title":"新"}]}})"));
        NotificationRecorder recorder({ "error", "get.info.list" });
        engine->RequestInfomation();
        ASSERT_TRUE(runUntil([&] { return !recorder.names().empty(); }));
        settle();
        EXPECT_EQ(recorder.names(), c.notified);
        auto reply = ns::as<ns::Dictionary>(recorder.last("error"));
        // A reply dictionary is attached to the error only for the refusal.
        EXPECT_EQ(reply != nullptr, c.code != 0);
        if (reply) {
            EXPECT_EQ(ns::describe(reply->objectForKey("msg")), "no");
        }
        EXPECT_EQ(ns::describe(ns::as<InfoObject>(engine->infoList()->firstObject())->sid()), c.cachedSid);
    }
}

TEST_F(ReplyHandlingTest, FailedDeletionsAndOrderUpdatesWaitInTheRetryPack)
{
    // Nobody listens there: every transfer fails.
    auto engine = startEngine("http://127.0.0.1:9/api");
    engine->setUid(ns::str("1234"));
    auto other = OrderObject::create();
    other->setOrderID(ns::str("18"));
    other->setTitle(ns::str("礼物戊五"));
    auto local = OrderObject::create();
    local->setOrderID(ns::str("$5"));
    auto retitled = [&](const char* title) {
        m_order->order()->setTitle(ns::str(title));
        engine->RequestUpdateOrder(m_order->order());
    };
    struct Case {
        const char* name;
        std::function<void()> request;
        std::vector<std::string> titles;  // of the update.order bodies kept
        size_t kept;
    } cases[] = {
        { "delete.order", [&] { engine->PostDeleteOrder(ns::str("17")); }, {}, 1 },
        { "delete.exnum", [&] { engine->PostDeleteExnum(ns::str("SF1001"), ns::str("17"), ns::str("sf")); }, {}, 2 },
        { "query.exnum", [&] { engine->RequestQueryExpress(ns::str("17"), ns::str("dhl"), ns::str("DH1")); }, {}, 2 },
        { "update.order", [&] { retitled("礼物乙二"); }, { "礼物乙二" }, 3 },
        // A newer update of the order stands for the older one, which is never sent again.
        { "update.order again", [&] { retitled("礼物丙三"); }, { "礼物丙三" }, 3 },
        { "update.order of another order", [&] { engine->RequestUpdateOrder(other); }, { "礼物丙三", "礼物戊五" }, 4 },
        // The service never had a local order: its creation carries its title.
        { "update.order of a local order", [&] { engine->RequestUpdateOrder(local); }, { "礼物丙三", "礼物戊五" }, 4 },
        // Asking for a deleted number again is newer than its delete.
        { "query.exnum of the deleted number", [&] { engine->RequestQueryExpress(ns::str("17"), ns::str("sf"), ns::str("SF1001")); }, { "礼物丙三", "礼物戊五" }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationRecorder recorder({ "error" });
        c.request();
        ASSERT_TRUE(runUntil([&] { return recorder.count("error") == 1; }));
        settle();
        EXPECT_EQ(recorder.count("error"), 1u);
        EXPECT_NE(errorCode(recorder.last("error")), 0);
        EXPECT_EQ(engine->retryPackage().size(), c.kept);
        // The pack is also written to a file, whose count must match the in-memory pack.
        auto stored = ns::Array::arrayWithContentsOfFile(documentsFile(RetryPackage::FileName));
        // A missing file counts as zero kept bodies.
        EXPECT_EQ(stored ? stored->count() : 0, c.kept);
        std::vector<std::string> titles;
        // Only update.order bodies contribute titles, in the order the pack holds them.
        for (const auto& body : engine->retryPackage()) {
            auto envelope = openRequestBody(body);
            if (envelope && ns::describe(envelope->objectForKey("cmd")) == "update.order")
                titles.push_back(ns::describe(ns::as<ns::Dictionary>(envelope->objectForKey("param"))->objectForKey("title")));
        }
        EXPECT_EQ(titles, c.titles);
    }
    // Kept as the finished bodies, envelope and all.
    auto kept = openRequestBody(engine->retryPackage().front());
    ASSERT_TRUE(kept);
    EXPECT_EQ(ns::describe(kept->objectForKey("cmd")), "delete.order");
    EXPECT_EQ(ns::describe(kept->objectForKey("uid")), "1234");
}

// The updates of one order reach the service one at a time in the order asked, the latest last:
// asked for while one is on its way, the newest waits for it and the ones between are not sent.
TEST_F(ReplyHandlingTest, UpdatesOfAnOrderGoOneAtATimeTheLatestLast)
{
    auto engine = startSteadyEngine();
    auto header = m_order->order();
    std::atomic<bool> asked { false };
    // The hook runs when the service receives a request. The first update.order, while still in
    // flight, triggers two more updates of the same order.
    m_service.setRequestHook([&](const std::string& cmd) {
        // exchange makes the hook act only on the first update.order it sees, even if two requests
        // reach it at once.
        if (cmd != "update.order" || asked.exchange(true))
            return;
        for (const char* title : { "礼物丙三", "礼物丁四" }) {
            header->setTitle(ns::str(title));
            engine->RequestUpdateOrder(header);
        }
    });
    header->setTitle(ns::str("礼物乙二"));
    engine->RequestUpdateOrder(header);
    // Waits until a second update has reached the service.
    ASSERT_TRUE(runUntil([&] { return m_service.count("update.order") >= 2; }));
    settle();
    // The hook is cleared before the captured locals go out of scope.
    m_service.setRequestHook(nullptr);
    std::vector<std::string> titles;
    for (auto& envelope : m_service.envelopes("update.order"))
        titles.push_back(ns::describe(ns::as<ns::Dictionary>(envelope->objectForKey("param"))->objectForKey("title")));
    // "礼物丙三" must never be sent: the latest title follows the first one directly.
    EXPECT_EQ(titles, (std::vector<std::string> { "礼物乙二", "礼物丁四" }));
    EXPECT_TRUE(engine->retryPackage().empty());
    // Nothing is left pending, and no retry file remains in the documents folder.
    EXPECT_FALSE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile(RetryPackage::FileName)));
}

// A number added to an order made here while the service was away has the order created first;
// when that creation comes to nothing the screen waiting for the number must still hear of it.
TEST_F(ReplyHandlingTest, ACreationForANumberThatComesToNothingIsReported)
{
    auto engine = startSteadyEngine();
    // The local order "$3" has no numbers, so querying a number for it must first create the
    // order.
    auto local = OrderBindObject::create();
    local->order()->setOrderID(ns::str("$3"));
    OrderCatalog::sharedOrderCatalog()->addBindObject(local);
    struct Case {
        const char* name;
        Reply reply;
        long code; // of the error; 0 for the refused reply itself
    } cases[] = {
        { "refused", withBody(R"({"code":5,"msg":"no","cmd":"create.order","data":{}})"), 0 },
        { "unreadable", withBody("<html>busy</html>"), net::URLErrorBadServerResponse },
        { "without an order id", withBody(R"({"code":0,"msg":"","cmd":"create.order","data":{}})"), net::URLErrorBadServerResponse },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.setReply("create.order", c.reply);
        NotificationRecorder recorder({ "error", "create.order", "query.exnum" });
        // The count taken beforehand lets the wait below see this case's own creation request.
        const size_t asked = m_service.count("create.order");
        engine->RequestQueryExpress(ns::str("$3"), ns::str("sf"), ns::str("SF3"));
        ASSERT_TRUE(runUntil([&] { return m_service.count("create.order") > asked; }));
        // This wait is not asserted, so a missing error shows up in the names check below with its
        // details.
        runUntil([&] { return recorder.count("error") > 0; }, 5);
        settle();
        ASSERT_EQ(recorder.names(), std::vector<std::string> { "error" });
        EXPECT_EQ(errorCode(recorder.last("error")), c.code);
        // Only the refusal delivers its reply dictionary, with its "msg". The others deliver an
        // error carrying a code.
        if (auto reply = ns::as<ns::Dictionary>(recorder.last("error")))
            EXPECT_EQ(ns::describe(reply->objectForKey("msg")), "no");
        else
            EXPECT_EQ(c.code, net::URLErrorBadServerResponse) << "a refusal carries the reply";
        // A failed creation leaves the local id unchanged.
        EXPECT_EQ(ns::describe(local->order()->orderID()), "$3");
        // No query is sent for the number while its order is still uncreated.
        EXPECT_EQ(m_service.count("query.exnum"), 0u);
    }
}

} // namespace
} // namespace core::testing
