// The reply parser and the requests it leads to: base information and its flags, register,
// the unread list, the notifications of each command, and the queries of local orders.
#include "tests/core/service/service_fixture.h"

#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "base/json/svc_json_parser.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/number.h"
#include "platform/foundation/user_defaults.h"

#include <algorithm>

namespace core::testing {
namespace {

// Wraps data in a successful reply with code 0, the given cmd and a fixed time. The data is
// spliced in as raw JSON, so invalid data makes the whole parse fail and the EXPECT reports the
// data.
std::shared_ptr<ns::Dictionary> reply(std::string_view cmd, std::string_view data)
{
    auto parsed = ns::as<ns::Dictionary>(base::JSONValue(R"({"code":0,"msg":"","cmd":")" + std::string(cmd) + R"(","data":)" + std::string(data) + R"(,"time":1378000000})"));
    EXPECT_TRUE(parsed) << data;
    return parsed;
}

// Builds an order with the given id, a fixed title and one sub-express per (exid, exnum) pair. It
// registers the order in the shared order catalog and returns it, so tests can inspect its numbers
// afterwards.
std::shared_ptr<OrderBindObject> addOrder(std::string_view orderID, std::vector<std::pair<const char*, const char*>> numbers)
{
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str(orderID));
    order->order()->setTitle(ns::str("运单"));
    auto list = ns::MutableArray::create();
    for (auto [exid, exnum] : numbers) {
        auto number = SubExpress::create();
        number->setExid(ns::str(exid));
        number->setExnum(ns::str(exnum));
        list->addObject(number);
    }
    order->setSubExpressArray(list);
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    return order;
}

using Commands = std::vector<std::string>;

// Requests sent at once arrive in any order.
Commands sorted(Commands commands)
{
    std::sort(commands.begin(), commands.end());
    return commands;
}

// The commands the client sent from `from` on, sorted.
Commands sentSince(const ScriptedService& service, size_t from)
{
    auto all = service.commands();
    // std::min keeps an out-of-range `from` from making an invalid iterator, so it yields an empty
    // list instead.
    return sorted({ all.begin() + std::min(from, all.size()), all.end() });
}

TEST_F(ServiceTest, FirstBaseInformationAfterInstallationFetchesBothListsAndTheNews)
{
    // startEngine rather than startSteadyEngine gives an engine as after a fresh install, with no
    // stored flags, so all three flags count as changed.
    auto engine = startEngine(m_service.url());
    engine->setUid(ns::str("1234"));
    engine->parserServerPackage(reply("get.baseinfo", R"({"app_ver":"1.0","forwardex_flag":1,"standardex_flag":1,"infolist_flag":1})"));
    settle();
    // The commands are compared sorted because the three requests go out together.
    EXPECT_EQ(sentSince(m_service, 0), sorted({ "query.forwardex.list", "query.standardex.list", "get.info.list" }));
    // Handling a base-information reply stamps lastUpdateTime with the test clock's start time.
    EXPECT_DOUBLE_EQ(engine->lastUpdateTime(), TestStartTime);
    // The base information is also persisted as a file in the documents folder.
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile(ServerEngine::BaseInfoFileName)));
    EXPECT_EQ(engine->baseInfo()->forwardex()->intValue(), 1);
}

TEST_F(ServiceTest, BaseInformationAsksOnlyForWhatChanged)
{
    // The first case sends nothing, which shows this steady engine already holds all three flags
    // at 1 and has a filled express database.
    auto engine = startSteadyEngine();
    struct Case {
        const char* name;
        const char* flags;
        std::function<void()> before;
        Commands sent;
    } cases[] = {
        { "nothing changed", R"({"forwardex_flag":1,"standardex_flag":1,"infolist_flag":1})", nullptr, {} },
        { "forwarding list", R"({"forwardex_flag":2,"standardex_flag":1,"infolist_flag":1})", nullptr, { "query.forwardex.list" } },
        { "standard list", R"({"forwardex_flag":2,"standardex_flag":2,"infolist_flag":1})", nullptr, { "query.standardex.list" } },
        { "news", R"({"forwardex_flag":2,"standardex_flag":2,"infolist_flag":"3"})", nullptr, { "get.info.list" } },
        { "flags missing count as 0", R"({})", nullptr, { "query.forwardex.list", "query.standardex.list", "get.info.list" } },
        { "database missing", R"({})", [] { ns::FileManager::defaultManager()->removeItemAtPath(ExpressCatalog::databasePath()); },
            { "query.forwardex.list", "query.standardex.list" } },
        { "database empty", R"({})", [] {
             // Removing the file and then asking isDataExisted leaves an empty database behind,
             // which must trigger both list requests just as a missing one does.
             ns::FileManager::defaultManager()->removeItemAtPath(ExpressCatalog::databasePath());
             EXPECT_FALSE(ExpressCatalog::sharedExpressCatalog()->isDataExisted());  // leaves an empty database
         },
            { "query.forwardex.list", "query.standardex.list" } },
        // A version is compared whole: 4294967296 is not its low 32 bits, 0.
        { "flag past 32 bits", R"({"forwardex_flag":4294967296})", nullptr, { "query.forwardex.list" } },
        { "flag past 32 bits again", R"({"forwardex_flag":4294967296})", nullptr, {} },
        // Past the 64-bit range a version is none, never held at the range's end.
        { "flag at the 64-bit end", R"({"forwardex_flag":-9223372036854775808})", nullptr, { "query.forwardex.list" } },
        { "flag past the 64-bit end", R"({"forwardex_flag":-9223372036854775809})", nullptr, { "query.forwardex.list" } },
    };
    // Each case runs on the state the previous one left. For example, "standard list" repeats
    // forwardex_flag 2 from the case before, so only the standard list is asked for. The quoted
    // "3" for infolist_flag still counts as a new version. After "flags missing" stores 0s, the
    // next empty replies ask only for the express lists, because the database is gone or empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settling before taking `from` keeps requests left over from the previous case out of
        // this case's comparison.
        settle();
        if (c.before)
            c.before();
        // Only commands logged after this index count for the case.
        size_t from = m_service.commands().size();
        engine->parserServerPackage(reply("get.baseinfo", c.flags));
        settle();
        EXPECT_EQ(sentSince(m_service, from), sorted(c.sent));
    }
}

TEST_F(ServiceTest, RegisterStoresTheUidOrLeavesTheRetryToTheLoop)
{
    // Any uid that is missing, "0" or empty is ignored: it stays "(null)" and nothing is sent. A
    // numeric uid is stored as text both in the engine and in user defaults, and it triggers a
    // base-information request.
    struct Case {
        const char* data;
        const char* uid;
        Commands sent;
    } cases[] = {
        { R"({})", "(null)", {} },
        { R"({"uid":"0"})", "(null)", {} },
        { R"({"uid":""})", "(null)", {} },
        { R"({"uid":8765})", "8765", { "get.baseinfo" } },
    };
    // Refused, so that the base information leads no further.
    ScriptedService::Reply refusal;
    // Refusing get.baseinfo stops the chain there, so a successful register sends just that one
    // command.
    refusal.body = R"({"code":7,"msg":"later","cmd":"get.baseinfo"})";
    m_service.setReply("get.baseinfo", refusal);
    // The engine starts without a uid, so register is what sets one.
    auto engine = startEngine(m_service.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        size_t from = m_service.commands().size();
        engine->parserServerPackage(reply("register", c.data));
        settle();
        EXPECT_EQ(sentSince(m_service, from), c.sent);
        EXPECT_EQ(ns::describe(engine->uid()), c.uid);
        // The uid must also be persisted, not only held by the engine.
        EXPECT_EQ(ns::describe(ns::UserDefaults::standardUserDefaults()->objectForKey("uid")), c.uid);
    }
}

TEST_F(ServiceTest, UnreadNumberSharedByTwoOrdersIsReadAndQueriedInBoth)
{
    auto engine = startSteadyEngine();
    // Orders 18 and 17 both hold sf/SF1, and order 16 holds only SF2. The unread list also carries
    // a pair that matches no order and a non-dictionary entry; both must be skipped without a
    // request.
    auto first = addOrder("18", { { "sf", "SF1" }, { "ems", "E9" } });
    auto second = addOrder("17", { { "sf", "SF1" } });
    addOrder("16", { { "sf", "SF2" } });
    size_t from = m_service.commands().size();
    engine->parserServerPackage(reply("get.unread.list", R"({"unread":[{"exid":"sf","exnum":"SF1"},{"exid":"yt","exnum":"nowhere"},"junk"]})"));
    settle();
    // One query is sent per order holding the unread number, so there are two.
    EXPECT_EQ(sentSince(m_service, from), (Commands { "query.exnum", "query.exnum" }));
    Commands queried;
    for (const auto& envelope : m_service.envelopes("query.exnum"))
        queried.push_back(ns::describe(ns::as<ns::Dictionary>(envelope->objectForKey("param"))->objectForKey("order_id")));
    EXPECT_EQ(sorted(queried), (Commands { "17", "18" }));
    // The shared number is marked both read and updating in each order.
    for (auto& order : { first, second }) {
        auto number = order->subExpressArray()->objectAtIndexAs<SubExpress>(0);
        EXPECT_EQ(number->read(), 1);
        EXPECT_EQ(number->updating(), 1);
    }
    // The ems number of order 18 is not in the unread list, so it stays unread.
    EXPECT_EQ(first->subExpressArray()->objectAtIndexAs<SubExpress>(1)->read(), 0);
}

TEST_F(ServiceTest, EachReplyNotifiesWhatTheScreensWaitFor)
{
    auto engine = startSteadyEngine();
    using Check = std::function<void(const ns::Id&)>;
    // Builds a check comparing the notified object's text with an expected string.
    auto text = [](const char* expected) -> Check { return [expected](const ns::Id& object) { EXPECT_EQ(ns::describe(object), expected); }; };
    struct Case {
        const char* cmd;
        const char* data;
        std::vector<std::string> notified;
        Check check;
    } cases[] = {
        { "create.order", R"({"order_id":42})", { "create.order" }, text("42") },
        { "create.order", R"({})", { "error" }, [](const ns::Id& object) { EXPECT_EQ(errorCode(object), -1011); } },
        { "get.info.sub", R"({"sub_id":"3","items":[{"title":"甲"},{"title":"乙"}]})", { "get.info.sub" }, [](const ns::Id& object) {
             auto dict = ns::as<ns::Dictionary>(object);
             ASSERT_TRUE(dict);
             EXPECT_EQ(ns::describe(dict->objectForKey("sid")), "3");
             EXPECT_EQ(dict->objectForKeyAs<ns::Array>("obj")->count(), 2u);
         } },
        { "get.info.sub", R"({"sub_id":"3","items":[]})", {}, nullptr },
        { "get.goods_info.list", R"({"info_list":[],"minid":9})", { "get.goods_info.list" }, [](const ns::Id& object) {
             auto dict = ns::as<ns::Dictionary>(object);
             ASSERT_TRUE(dict);
             EXPECT_EQ(dict->objectForKeyAs<ns::Array>("product")->count(), 0u);
             // The notification's "maxid" is taken from the reply's "minid".
             EXPECT_EQ(ns::describe(dict->objectForKey("maxid")), "9");
         } },
        { "get.goods_info.list", R"({"info_list":[{"gid":"g1","title":"伞"}],"minid":4})", { "get.goods_info.list" }, [](const ns::Id& object) {
             auto products = ns::as<ns::Dictionary>(object)->objectForKeyAs<ns::Array>("product");
             EXPECT_EQ(ns::describe(products->objectAtIndexAs<ProductObject>(0)->gid()), "g1");
         } },
        { "goods.unread.check", R"({"count":3})", { "goods.unread.check" }, text("3") },
        { "query.standardex.list", R"({"items":[{"exid":"sf","name":"顺丰速运","type":0}]})", { "query.standardex.list" }, text("") },
        { "query.forwardex.list", R"({})", { "query.forwardex.list" }, text("") },
        { "get.info.list", R"({"sub_items":[]})", {}, nullptr },
        { "update.order", R"({})", {}, nullptr },
        { "delete.exnum", R"({})", {}, nullptr },
        { "no.such.command", R"({})", {}, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cmd) + " " + c.data);
        // Only "error" and the case's own command are recorded, so unrelated notifications do not
        // disturb the names check.
        NotificationRecorder recorder({ "error", c.cmd });
        engine->parserServerPackage(reply(c.cmd, c.data));
        settle();
        // This is an ASSERT because the check below reads front(), and every case that has a check
        // expects at least one record.
        ASSERT_EQ(recorder.names(), c.notified);
        // Every notification must be posted on the main thread.
        for (const auto& record : recorder.records())
            EXPECT_TRUE(record.onMainThread);
        if (c.check)
            c.check(recorder.records().front().object);
    }
}

TEST_F(ServiceTest, QueryReplyMergesThenNotifiesEvenForAnOrderGoneMeanwhile)
{
    auto engine = startSteadyEngine();
    // Order 17 starts with no numbers, so the first reply adds SF1.
    auto order = addOrder("17", {});
    struct Case {
        const char* orderID;
        std::vector<std::string> notified;
        const char* flag;
    } cases[] = {
        { "17", { "RequestExpressInfoDidFinish", "query.exnum" }, "1" },
        { "17", { "RequestExpressInfoDidFinish", "query.exnum" }, "0" },  // the number is known now
        { "99", { "query.exnum" }, "0" },
    };
    for (const auto& c : cases) {
        NotificationRecorder recorder({ "RequestExpressInfoDidFinish", "query.exnum" });
        engine->parserServerPackage(reply("query.exnum", std::string(R"({"order_id":")") + c.orderID
            + R"(","exid":"sf","exnum":"SF1","msg":"派送中","status":2,"isnew":1,"progress":[{"text":"派送中","time":1377999000}],"exts":[]})"));
        settle();
        EXPECT_EQ(recorder.names(), c.notified);
        auto result = ns::as<ns::Dictionary>(recorder.last("query.exnum"));
        ASSERT_TRUE(result);
        EXPECT_EQ(ns::describe(result->objectForKey("flag")), c.flag);
        EXPECT_EQ(ns::describe(result->objectForKey("order_id")), c.orderID);
    }
    // After three replies for the same number, the order holds it once, with the reply's message
    // merged in.
    ASSERT_EQ(order->subExpressArray()->count(), 1u);
    EXPECT_EQ(ns::describe(order->subExpressArray()->objectAtIndexAs<SubExpress>(0)->msg()), "派送中");
}

TEST_F(ServiceTest, RequestsCarryTheirParameters)
{
    auto engine = startSteadyEngine();
    auto done = OrderObject::create();
    done->setOrderID(ns::str("17"));
    done->setTitle(ns::str("书"));
    done->setDone(1);
    // goods.unread.check sends this stored "pid" as its tagid, as text: "12".
    ns::UserDefaults::standardUserDefaults()->setInteger(12, "pid");
    struct Case {
        const char* cmd;
        std::function<void()> request;
        const char* param;  // the param's JSON, keys in the order sent
    } cases[] = {
        { "update.order", [&] { engine->RequestUpdateOrder(done); }, R"({"order_id":"17","status":true,"title":"书"})" },
        { "get.goods_info.list", [&] { engine->RequestRecInfo(-3); }, R"({"tagid":"-3"})" },
        { "goods.unread.check", [&] { engine->RequestGoodUnread(); }, R"({"tagid":"12"})" },
        { "goods.collect", [&] { engine->RequestfSetProudct(ns::str("g1"), true); }, R"({"gid":"g1"})" },
        { "goods.uncollect", [&] { engine->RequestfSetProudct(ns::str("g1"), false); }, R"({"gid":"g1"})" },
        { "report.pushid", [&] { engine->RequestServerPush(ns::str("tok")); }, R"({"client_id":"tok","status":1})" },
        { "delete.exnum", [&] { engine->PostDeleteExnum(ns::str("SF1"), ns::str("17"), ns::str("sf")); }, R"({"order_id":"17","exid":"sf","exnum":"SF1"})" },
        { "get.info.sub", [&] { engine->RequestSubInfo(ns::str("3")); }, R"({"sub_id":"3"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        c.request();
        settle();
        auto sent = m_service.envelopes(c.cmd);
        ASSERT_FALSE(sent.empty());
        // The param is compared as parsed JSON, so key order does not matter to the check.
        EXPECT_TRUE(ns::isEqual(sent.back()->objectForKey("param"), base::JSONValue(c.param))) << ns::describe(sent.back()->objectForKey("param"));
    }
    // This checks separately that "status" decoded as a boolean value.
    auto status = ns::as<ns::Number>(ns::as<ns::Dictionary>(m_service.envelopes("update.order").back()->objectForKey("param"))->objectForKey("status"));
    EXPECT_TRUE(status && status->isBoolean());
}

TEST_F(ServiceTest, LocalOrderIsCreatedInsteadOfQueriedAndKeepsItsNewId)
{
    auto engine = startSteadyEngine();
    // The scripted create.order reply hands out order id "501".
    m_service.setData("create.order", R"({"order_id":"501"})");
    // An id starting with "$" marks an order the service has not seen, so querying it creates it
    // first.
    auto order = addOrder("$1", { { "sf", "SF1" }, { "ems", "E9" } });
    size_t from = m_service.commands().size();
    engine->RequestQueryExpress(ns::str("$1"), ns::str("sf"), ns::str("SF1"));
    settle();
    // Created, then each number queried under the new id; never the local id.
    EXPECT_EQ(sentSince(m_service, from), (Commands { "create.order", "query.exnum", "query.exnum" }));
    for (const auto& envelope : m_service.envelopes("query.exnum"))
        EXPECT_EQ(ns::describe(ns::as<ns::Dictionary>(envelope->objectForKey("param"))->objectForKey("order_id")), "501");
    // The order's local id is replaced in place by the service's id.
    EXPECT_EQ(ns::describe(order->order()->orderID()), "501");
    // Saved at once, so a restart does not create it again.
    OrderCatalog::resetSharedOrderCatalog();
    EXPECT_TRUE(OrderCatalog::sharedOrderCatalog()->objectForOrderID(ns::str("501")));
    // After the reload, peekIlegalBindObj finds no order left over.
    EXPECT_FALSE(OrderCatalog::sharedOrderCatalog()->peekIlegalBindObj());
}

TEST_F(ServiceTest, LocalOrderWhileOfflineIsQueriedAsItIs)
{
    // Unlike the steady engine, this one never handled base information. Here the local order is
    // not created first: the query is the only command sent.
    auto engine = startEngine(m_service.url());
    engine->setUid(ns::str("1234"));
    addOrder("$1", { { "sf", "SF1" } });
    engine->RequestQueryExpress(ns::str("$1"), ns::str("sf"), ns::str("SF1"));
    settle();
    EXPECT_EQ(m_service.commands(), Commands { "query.exnum" });
}

} // namespace
} // namespace core::testing
