// The client's life: the retry pack and its resending, the caches read at start-up, the
// update loop on the virtual clock, the creation of local orders, and the upgrade from the
// previous version's store.
#include "tests/core/service/service_fixture.h"

#include "core/service/service_endpoint.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace core::testing {
namespace {

using Bodies = std::vector<std::string>;

Bodies storedPack()
{
    Bodies bodies;
    auto stored = ns::Array::arrayWithContentsOfFile(RetryPackage::filePath());
    for (size_t i = 0; stored && i < stored->count(); ++i)
        bodies.push_back(ns::describe(stored->objectAtIndex(i)));
    return bodies;
}

void storePack(const Bodies& bodies)
{
    auto array = ns::MutableArray::create();
    for (const auto& body : bodies)
        array->addObject(ns::str(body));
    ASSERT_TRUE(array->writeToFile(RetryPackage::filePath()));
}

bool exists(const std::string& path)
{
    return ns::FileManager::defaultManager()->fileExistsAtPath(path);
}

size_t countOf(const Bodies& bodies, const std::string& body)
{
    return std::count(bodies.begin(), bodies.end(), body);
}

TEST_F(ServiceTest, RetryPackLosesNothingAppendedWhileResending)
{
    RetryPackage pack;
    pack.append("a");
    pack.append("b");
    auto taken = pack.takeForResend();
    Bodies takenBodies;
    for (const auto& sending : taken)
        takenBodies.push_back(sending.body);
    EXPECT_EQ(takenBodies, (Bodies { "a", "b" }));
    pack.append("c");  // a reply thread fails meanwhile
    EXPECT_EQ(pack.bodies(), Bodies { "c" });
    // What is being resent stays in the file until it went through.
    EXPECT_EQ(storedPack(), (Bodies { "a", "b", "c" }));
    RetryPackage restarted;
    EXPECT_TRUE(restarted.load());
    EXPECT_EQ(restarted.bodies(), (Bodies { "a", "b", "c" }));

    EXPECT_TRUE(pack.finishSend(taken[0].id, false));
    EXPECT_TRUE(pack.finishSend(taken[1].id, true));  // the transfer failed again: back in the pack
    EXPECT_EQ(pack.bodies(), (Bodies { "c", "b" }));
    EXPECT_EQ(storedPack(), (Bodies { "c", "b" }));
    for (const auto& sending : pack.takeForResend())
        pack.finishSend(sending.id, false);
    EXPECT_TRUE(pack.isEmpty());
    EXPECT_FALSE(exists(RetryPackage::filePath()));
}

// A body is in the file from the moment it is sent; a newer one of its key supersedes it whether
// it waits or is being sent, and an equal body sent again is told apart from it.
TEST_F(ServiceTest, RetryPackKeepsWhatIsOnItsWayAndTheLatestOfAKey)
{
    RetryPackage pack;
    uint64_t first = pack.beginSend("t1", "update.order|17");
    uint64_t again = pack.beginSend("t1", "update.order|17");
    uint64_t other = pack.beginSend("d", "");
    EXPECT_EQ(storedPack(), (Bodies { "t1", "t1", "d" }));
    EXPECT_TRUE(pack.finishSend(first, true));
    EXPECT_EQ(pack.bodies(), Bodies { "t1" });
    pack.supersede("update.order|17");
    EXPECT_TRUE(pack.isEmpty());
    EXPECT_EQ(storedPack(), Bodies { "d" });
    // A superseded send that fails is not kept.
    EXPECT_FALSE(pack.finishSend(again, true));
    EXPECT_TRUE(pack.isEmpty());
    EXPECT_TRUE(pack.finishSend(other, false));
    EXPECT_FALSE(exists(RetryPackage::filePath()));
}

// A deletion or an order update whose answer never came because the client ended (the
// application closed meanwhile) is sent again at the next start, the latest update only.
TEST_F(ServiceTest, KeptRequestsCutByTheEndOfTheClientAreSentAtTheNextStart)
{
    // Long enough that no transfer fails while the replies are held.
    auto engine = startSteadyEngine(3600);
    auto gate = std::make_shared<diru::testing::Gate>();
    ScriptedService::Reply held;
    held.body = R"({"code":0,"msg":"","cmd":"delete.order","data":{},"time":1378000000})";
    held.gate = gate;
    m_service.setReply("delete.order", held);
    held.body = R"({"code":0,"msg":"","cmd":"update.order","data":{},"time":1378000000})";
    m_service.setReply("update.order", held);
    auto header = OrderObject::create();
    header->setOrderID(ns::str("17"));
    header->setTitle(ns::str("礼物乙二"));
    engine->RequestUpdateOrder(header);
    header->setTitle(ns::str("礼物丙三"));
    engine->RequestUpdateOrder(header);
    engine->PostDeleteOrder(ns::str("18"));
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.order") == 1 && m_service.count("update.order") >= 1; }));
    ServerEngine::resetSharedServerEngine();
    gate->open();
    settle();
    EXPECT_EQ(storedPack().size(), 2u);

    m_service.setReply("delete.order", { 200, {}, R"({"code":0,"msg":"","cmd":"delete.order","data":{},"time":1378000000})" });
    m_service.setReply("update.order", { 200, {}, R"({"code":0,"msg":"","cmd":"update.order","data":{},"time":1378000000})" });
    engine = startEngine(m_service.url());
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.order") == 2 && m_service.count("update.order") == 2; }));
    settle();
    auto updates = m_service.envelopes("update.order");
    EXPECT_EQ(ns::describe(ns::as<ns::Dictionary>(updates.back()->objectForKey("param"))->objectForKey("title")), "礼物丙三");
    auto deletes = m_service.envelopes("delete.order");
    EXPECT_EQ(ns::describe(ns::as<ns::Dictionary>(deletes.back()->objectForKey("param"))->objectForKey("order_id")), "18");
    EXPECT_EQ(m_service.count("update.order"), 2u);
    EXPECT_FALSE(exists(RetryPackage::filePath()));
}

// A number deleted just before the application closed, its delete not yet through: at the next
// start an answer about its order (the number among the order's further numbers, read before the
// delete reached the service) neither brings it back nor asks for it, which would cancel the
// delete still waiting to be sent.
TEST_F(ServiceTest, ANumberWhoseDeleteWasCutByTheEndOfTheClientStaysRemovedAtTheNextStart)
{
    auto engine = startSteadyEngine(3600);
    auto number = [](const char* exnum) {
        auto express = SubExpress::create();
        express->setExid(ns::str("sf"));
        express->setExnum(ns::str(exnum));
        return express;
    };
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str("31"));
    order->setSubExpressArray(ns::Array::create({ number("SF1"), number("SF2") }));
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    auto gate = std::make_shared<diru::testing::Gate>();
    m_service.setReply("delete.exnum", { 200, {}, R"({"code":0,"msg":"","cmd":"delete.exnum","data":{},"time":1378000000})", gate });
    order->removeSubExpress(ns::str("sf"), ns::str("SF2"));
    engine->PostDeleteExnum(ns::str("SF2"), ns::str("31"), ns::str("sf"));
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.exnum") == 1; }));
    OrderCatalog::sharedOrderCatalog()->saveList();
    ServerEngine::resetSharedServerEngine();
    gate->open();
    settle();

    // The next start: the orders are read again; the delete goes again and its answer waits.
    OrderCatalog::resetSharedOrderCatalog();
    auto again = std::make_shared<diru::testing::Gate>();
    m_service.setReply("delete.exnum", { 200, {}, R"({"code":0,"msg":"","cmd":"delete.exnum","data":{},"time":1378000000})", again });
    m_service.setData("query.exnum", R"({"order_id":"31","exid":"sf","exnum":"SF1","msg":"派送中","status":2,"progress":[],"exts":[{"exid":"sf","exnum":"SF2"}]})");
    engine = startEngine(m_service.url(), 3600);
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.exnum") == 2; }));
    auto reread = OrderCatalog::sharedOrderCatalog()->objectForOrderID(ns::str("31"));
    ASSERT_TRUE(reread);
    engine->RequestQueryExpress(ns::str("31"), ns::str("sf"), ns::str("SF1"));
    auto answered = [&] {
        auto list = reread->subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto express = list->objectAtIndexAs<SubExpress>(i);
            if (ns::describe(express->exnum()) == "SF1" && ns::describe(express->msg()) == "派送中")
                return true;
        }
        return false;
    };
    // The answer is taken while the delete still waits for its own.
    ASSERT_TRUE(runUntil(answered));
    EXPECT_EQ(storedPack().size(), 1u);
    again->open();
    ASSERT_TRUE(runUntil([&] { return storedPack().empty(); }));
    settle();
    EXPECT_FALSE(reread->isExistedOrderID(ns::str("sf"), ns::str("SF2")));
    EXPECT_EQ(m_service.count("query.exnum"), 1u);
}

TEST_F(ServiceTest, UnreadablePackIsSetAsideKeepingItsTexts)
{
    struct Case {
        std::string contents;
        Bodies kept;
    } cases[] = {
        { "not a property list", {} },
        { R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict/></plist>)", {} },
        { R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>x</string><integer>3</integer></array></plist>)", { "x" } },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ns::Data::withString(c.contents)->writeToFile(RetryPackage::filePath()));
        RetryPackage pack;
        EXPECT_EQ(pack.load(), !c.kept.empty());
        EXPECT_EQ(pack.bodies(), c.kept);
        EXPECT_EQ(ns::Data::dataWithContentsOfFile(RetryPackage::filePath() + ".corrupt")->view(), c.contents);
        EXPECT_EQ(storedPack(), c.kept);
    }
}

TEST_F(ServiceTest, StoredPackIsResentOnceWhenTheNetworkIsUp)
{
    for (bool onlineAtStart : { true, false }) {
        SCOPED_TRACE(onlineAtStart ? "online at start" : "offline at start");
        size_t from = m_service.bodies().size();
        auto sent = [&](const std::string& body) {
            auto all = m_service.bodies();
            return countOf({ all.begin() + from, all.end() }, body);
        };
        storePack({ "data=first&vkey=kvr", "data=second&vkey=kvr" });
        setOnline(onlineAtStart);
        startEngine(m_service.url());
        settle();
        if (!onlineAtStart) {
            EXPECT_EQ(sent("data=first&vkey=kvr"), 0u);
            EXPECT_EQ(storedPack().size(), 2u);
            setOnline(true);
            settle();
        }
        EXPECT_EQ(sent("data=first&vkey=kvr"), 1u);
        EXPECT_EQ(sent("data=second&vkey=kvr"), 1u);
        EXPECT_FALSE(exists(RetryPackage::filePath()));
        // A second reachable event has nothing left to send.
        setOnline(true);
        settle();
        EXPECT_EQ(sent("data=first&vkey=kvr"), 1u);

        ServerEngine::resetSharedServerEngine();
        settle();
        setOnline(false);
    }
}

TEST_F(ServiceTest, FailedResendWaitsForTheNextReachableEvent)
{
    storePack({ "data=first&vkey=kvr" });
    setOnline(true);
    // Nobody listens there.
    auto engine = startEngine("http://127.0.0.1:9/api");
    settle();
    EXPECT_EQ(engine->retryPackage(), Bodies { "data=first&vkey=kvr" });
    EXPECT_EQ(storedPack(), Bodies { "data=first&vkey=kvr" });

    ServiceEndpoint::setCurrentForTesting(ServiceEndpoint { m_service.url(), 30 });
    setOnline(true);
    settle();
    EXPECT_EQ(countOf(m_service.bodies(), "data=first&vkey=kvr"), 1u);
    EXPECT_TRUE(engine->retryPackage().empty());
    EXPECT_FALSE(exists(RetryPackage::filePath()));
}

TEST_F(ServiceTest, EachCacheIsReadOnItsOwn)
{
    auto writeCaches = [] {
        auto info = InfoObject::create();
        info->setSid(ns::str("5"));
        ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::Array::create({ info }), documentsFile(ServerEngine::InfoListFileName)));
        auto base = BaseInfoObject::create();
        base->setUpdateURL(ns::str("http://u"));
        ASSERT_TRUE(ns::KeyedArchiver::archiveRootObject(base, documentsFile(ServerEngine::BaseInfoFileName)));
        storePack({ "data=kept&vkey=kvr" });
    };
    struct Case {
        std::string_view damaged;
        bool infoList;
        bool baseInfo;
        size_t pack;
    } cases[] = {
        { "", true, true, 1 },
        { ServerEngine::InfoListFileName, false, true, 1 },
        { ServerEngine::BaseInfoFileName, true, false, 1 },
        { RetryPackage::FileName, true, true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damaged);
        writeCaches();
        if (!c.damaged.empty()) {
            ASSERT_TRUE(ns::Data::withString("\x01\x02 damaged")->writeToFile(documentsFile(c.damaged)));
        }
        auto engine = startEngine(m_service.url());
        EXPECT_EQ(engine->infoList() != nullptr, c.infoList);
        EXPECT_EQ(engine->baseInfo() != nullptr, c.baseInfo);
        EXPECT_EQ(engine->retryPackage().size(), c.pack);
        ServerEngine::resetSharedServerEngine();
        settle();
    }
}

TEST_F(ServiceTest, OfflineLoopOnlySleepsThenAsksAtItsFirstPassOnline)
{
    m_service.setData("register", R"({"uid":"77"})");
    ScriptedService::Reply refusal;
    refusal.body = R"({"code":7,"msg":"later","cmd":"get.baseinfo"})";
    m_service.setReply("get.baseinfo", refusal);
    startEngine(m_service.url());
    // An hour offline: the loop sleeps in steps of 20 seconds and sends nothing.
    EXPECT_FALSE(runUntil([&] { return !m_service.commands().empty(); }, 3600));

    double online = m_clock.now();
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    ASSERT_TRUE(runUntil([&] { return m_service.count("get.baseinfo") == 1; }));
    // The first pass online comes within one offline pause; a new client registers first.
    EXPECT_LE(m_clock.now() - online, ServerEngine::OfflinePause);
    auto commands = m_service.commands();
    auto registered = std::find(commands.begin(), commands.end(), "register");
    auto asked = std::find(commands.begin(), commands.end(), "get.baseinfo");
    EXPECT_LT(registered, asked);
    EXPECT_EQ(m_service.count("register"), 1u);
}

TEST_F(ServiceTest, LoopAsksAgainForAUidAndLeavesLocalOrdersWithoutOne)
{
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str("$1"));
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    // The service gives no user id: each pass asks once more, every 120 seconds, and the
    // local order waits for a user id.
    startEngine(m_service.url());
    setOnline(true);
    ASSERT_TRUE(runUntil([&] { return m_service.count("register") == 1; }));
    runUntil([] { return false; }, 2 * ServerEngine::IdlePause + 1);
    EXPECT_EQ(m_service.count("register"), 3u);
    EXPECT_EQ(m_service.count("create.order"), 0u);
}

TEST_F(ServiceTest, LoopCreatesALocalOrderOnceEvenWhenAQueryCreatesItToo)
{
    auto engine = startSteadyEngine();
    m_service.setData("create.order", R"({"order_id":"600"})");
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str("$7"));
    auto number = SubExpress::create();
    number->setExid(ns::str("sf"));
    number->setExnum(ns::str("SF7"));
    order->setSubExpressArray(ns::Array::create({ number }));
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    // While the loop's creation waits for its reply, a query of the order (from another
    // thread) would create it a second time.
    m_service.setRequestHook([&](const std::string& cmd) {
        if (cmd == "create.order")
            engine->RequestQueryExpress(ns::str("$7"), ns::str("sf"), ns::str("SF7"));
    });
    ASSERT_TRUE(runUntil([&] { return m_service.count("query.exnum") == 1; }, ServerEngine::IdlePause));
    settle();
    m_service.setRequestHook(nullptr);
    EXPECT_EQ(m_service.count("create.order"), 1u);
    EXPECT_EQ(ns::describe(order->order()->orderID()), "600");
    auto query = m_service.envelopes("query.exnum").front();
    EXPECT_EQ(ns::describe(ns::as<ns::Dictionary>(query->objectForKey("param"))->objectForKey("order_id")), "600");
}

// A number asked for on an order that has only its local id is not in the order yet: once the
// order is created it is queried with the new id, whether this query created the order or waited
// for the update loop's creation.
TEST_F(ServiceTest, ANewNumberOfALocalOrderIsQueriedOnceTheOrderIsCreated)
{
    auto engine = startSteadyEngine();
    auto localOrder = [](const char* localID) {
        auto order = OrderBindObject::create();
        order->order()->setOrderID(ns::str(localID));
        auto held = SubExpress::create();
        held->setExid(ns::str("sf"));
        held->setExnum(ns::str("SF8"));
        order->setSubExpressArray(ns::Array::create({ held }));
        return order;
    };
    // The queries sent since `from`: their order ids and numbers.
    auto queriesSince = [&](size_t from) {
        std::set<std::string> sent;
        auto queries = m_service.envelopes("query.exnum");
        for (size_t i = from; i < queries.size(); ++i) {
            auto param = ns::as<ns::Dictionary>(queries[i]->objectForKey("param"));
            sent.insert(ns::describe(param->objectForKey("order_id")) + " " + ns::describe(param->objectForKey("exnum")));
        }
        return sent;
    };

    // The query creates the order.
    m_service.setData("create.order", R"({"order_id":"610"})");
    auto first = localOrder("$8");
    OrderCatalog::sharedOrderCatalog()->addBindObject(first);
    engine->RequestQueryExpress(first->order()->orderID(), ns::str("sf"), ns::str("SF9"));
    ASSERT_TRUE(runUntil([&] { return m_service.count("query.exnum") == 2; }, ServerEngine::IdlePause)) << m_service.count("query.exnum");
    settle();
    EXPECT_EQ(ns::describe(first->order()->orderID()), "610");
    EXPECT_EQ(queriesSince(0), (std::set<std::string> { "610 SF8", "610 SF9" }));

    // The user adds a number while the update loop's creation waits for its reply.
    auto gate = std::make_shared<diru::testing::Gate>();
    m_service.setReply("create.order", { 200, {}, R"({"code":0,"msg":"","cmd":"create.order","data":{"order_id":"611"}})", gate });
    auto second = localOrder("$9");
    OrderCatalog::sharedOrderCatalog()->addBindObject(second);
    ASSERT_TRUE(runUntil([&] { return m_service.count("create.order") == 2; }, 2 * ServerEngine::IdlePause));
    // The loop's creation holds the clock still until its reply: the query is asked meanwhile.
    engine->RequestQueryExpress(second->order()->orderID(), ns::str("sf"), ns::str("SF9"));
    gate->open();
    ASSERT_TRUE(runUntil([&] { return m_service.count("query.exnum") == 4; }, ServerEngine::IdlePause)) << m_service.count("query.exnum");
    settle();
    EXPECT_EQ(m_service.count("create.order"), 2u);
    EXPECT_EQ(ns::describe(second->order()->orderID()), "611");
    EXPECT_EQ(queriesSince(2), (std::set<std::string> { "611 SF8", "611 SF9" }));
}

// A local order deleted while the update loop creates it: the service is told once the order's id
// comes (a "$" id means nothing there), and nothing of the order is queried.
// A delete of an order or of a number is told to the service only for an order it knows: one
// without an id, or with a local "$" id, sends nothing (nor waits in the retry pack).
TEST_F(ServiceTest, DeletesOfOrdersTheServiceNeverHadSendNothing)
{
    auto engine = startSteadyEngine();
    for (const auto& id : { std::shared_ptr<ns::String>(), ns::str(""), ns::str("$12") }) {
        engine->PostDeleteOrder(id);
        engine->PostDeleteExnum(ns::str("SF12"), id, ns::str("sf"));
        engine->keepDeleteExnumForNextStart(ns::str("SF12"), id, ns::str("sf"));
    }
    engine->PostDeleteExnum(ns::str("SF12"), ns::str("640"), ns::str("sf"));
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.exnum") == 1; }));
    settle();
    EXPECT_EQ(m_service.count("delete.order"), 0u);
    EXPECT_EQ(m_service.count("delete.exnum"), 1u);
    EXPECT_TRUE(storedPack().empty());
}

TEST_F(ServiceTest, ALocalOrderDeletedWhileTheLoopCreatesItIsDeletedOnTheServiceByItsNewID)
{
    auto engine = startSteadyEngine();
    m_service.setData("create.order", R"({"order_id":"620"})");
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str("$10"));
    auto number = SubExpress::create();
    number->setExid(ns::str("sf"));
    number->setExnum(ns::str("SF10"));
    order->setSubExpressArray(ns::Array::create({ number }));
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    // The person deletes the order as the detail screen and the orders tab do, while the
    // creation's reply is on its way.
    m_service.setRequestHook([&](const std::string& cmd) {
        if (cmd != "create.order")
            return;
        OrderCatalog::sharedOrderCatalog()->removeBindObject(order);
        engine->PostDeleteOrder(order->order()->orderID());
    });
    ASSERT_TRUE(runUntil([&] { return m_service.count("create.order") == 1; }, 2 * ServerEngine::IdlePause));
    ASSERT_TRUE(runUntil([&] { return m_service.count("delete.order") >= 1; }, ServerEngine::IdlePause));
    settle();
    m_service.setRequestHook(nullptr);
    std::vector<std::string> deleted;
    for (auto& envelope : m_service.envelopes("delete.order"))
        deleted.push_back(ns::describe(ns::as<ns::Dictionary>(envelope->objectForKey("param"))->objectForKey("order_id")));
    EXPECT_EQ(deleted, std::vector<std::string> { "620" });
    EXPECT_EQ(m_service.count("query.exnum"), 0u);
    EXPECT_EQ(m_service.count("create.order"), 1u);
}

// A local order retitled while the update loop creates it: the service gets the new title once
// the order has its id (the creation carried the old one).
TEST_F(ServiceTest, ALocalOrderRetitledWhileTheLoopCreatesItGetsItsNewTitleOnTheService)
{
    auto engine = startSteadyEngine();
    m_service.setData("create.order", R"({"order_id":"630"})");
    auto order = OrderBindObject::create();
    order->order()->setOrderID(ns::str("$11"));
    order->order()->setTitle(ns::str("礼物甲一"));
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    m_service.setRequestHook([&](const std::string& cmd) {
        if (cmd == "create.order")
            order->order()->setTitle(ns::str("礼物乙二"));
    });
    ASSERT_TRUE(runUntil([&] { return m_service.count("create.order") == 1; }, 2 * ServerEngine::IdlePause));
    ASSERT_TRUE(runUntil([&] { return m_service.count("update.order") == 1; }, ServerEngine::IdlePause));
    settle();
    m_service.setRequestHook(nullptr);
    auto update = ns::as<ns::Dictionary>(m_service.envelopes("update.order").front()->objectForKey("param"));
    EXPECT_EQ(ns::describe(update->objectForKey("order_id")), "630");
    EXPECT_EQ(ns::describe(update->objectForKey("title")), "礼物乙二");
}

// One creation per order at a time: asking again while it is on its way sends nothing, and its
// answer, or its failure, names the order it was for.
TEST_F(ServiceTest, AnOrderIsCreatedOnceAtATimeAndItsAnswerNamesIt)
{
    auto engine = startSteadyEngine();
    m_service.setData("create.order", R"({"order_id":"700"})");
    NotificationRecorder recorder({ "create.order", "error" });
    auto order = OrderBindObject::create();
    std::atomic<int> againSent { -1 };
    m_service.setRequestHook([&](const std::string& cmd) {
        if (cmd == "create.order" && againSent == -1)
            againSent = engine->RequestOrderID(ns::str("第二次"), order) ? 1 : 0;
    });
    EXPECT_TRUE(engine->RequestOrderID(ns::str("礼物"), order));
    EXPECT_TRUE(engine->isCreatingOrder(order.get()));
    ASSERT_TRUE(runUntil([&] { return recorder.count("create.order") == 1; }));
    settle();
    m_service.setRequestHook(nullptr);
    EXPECT_EQ(againSent, 0);
    EXPECT_EQ(m_service.count("create.order"), 1u);
    EXPECT_FALSE(engine->isCreatingOrder(order.get()));
    EXPECT_EQ(ns::describe(recorder.last("create.order")), "700");
    auto info = recorder.lastUserInfo("create.order");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->objectForKey(ServerEngine::OrderInfoKey), order);

    // Once answered it may be asked again; a refusal and a transfer failure name the order too.
    m_service.setReply("create.order", { 200, {}, R"({"code":5,"msg":"no","cmd":"create.order","data":{}})" });
    EXPECT_TRUE(engine->RequestOrderID(ns::str("礼物"), order));
    ASSERT_TRUE(runUntil([&] { return recorder.count("error") == 1; }));
    EXPECT_FALSE(engine->isCreatingOrder(order.get()));
    info = recorder.lastUserInfo("error");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->objectForKey(ServerEngine::OrderInfoKey), order);
    EXPECT_EQ(ns::describe(ns::as<ns::Dictionary>(recorder.last("error"))->objectForKey("msg")), "no");
}

TEST_F(ServiceTest, UpgradeRemovesTheOldStoreOnlyAfterASuccessfulFetch)
{
    const std::string rows = R"([{"order_id":"31","title":"甲","status":1,"express":[{"exid":"sf","exnum":"SF1","msg":"已签收","status":3}]},)"
                             R"({"order_id":"32","title":"乙","status":0,"express":[]}])";
    ScriptedService::Reply refusal;
    refusal.body = R"({"code":6,"msg":"no such user","cmd":"get.order.list"})";
    struct Case {
        const char* name;
        std::optional<ScriptedService::Reply> reply;  // nullopt: the transfer fails
        std::string data;
        bool oldStoreKept;
        std::vector<std::string> orders;
        const char* uid;
        size_t listsFetched;
    } cases[] = {
        { "orders", std::nullopt, R"({"uid":"4321","order_list":)" + rows + "}", false, { "32", "31" }, "4321", 2 },
        { "no orders", std::nullopt, R"({"uid":"4321","order_list":[]})", false, { "9" }, "4321", 0 },
        { "refused", refusal, "", true, { "9" }, "1234", 0 },
        { "unreachable", std::nullopt, "", true, { "9" }, "1234", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::UserDefaults::standardUserDefaults()->setObject(ns::str("1234"), "uid");
        auto held = OrderBindObject::create();
        held->order()->setOrderID(ns::str("9"));
        OrderCatalog::sharedOrderCatalog()->setOrderList({ held });
        std::string oldStore = ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "kuvra.sqlite");
        ASSERT_TRUE(ns::Data::withString("SQLite format 3")->writeToFile(oldStore));
        if (c.reply)
            m_service.setReply("get.order.list", *c.reply);
        else
            m_service.setData("get.order.list", c.data);
        size_t from = m_service.commands().size();

        startEngine(c.data.empty() && !c.reply ? "http://127.0.0.1:9/api" : m_service.url());
        auto tip = [] { return toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or(""); };
        EXPECT_EQ(tip(), "正在升级..");
        if (!c.oldStoreKept) {
            EXPECT_TRUE(runUntil([&] { return !exists(oldStore); }));
        }
        settle();
        // Said when the attempt is over, whatever it came to; a failed one runs again next start.
        EXPECT_EQ(tip(), "升级完成");
        auto sent = m_service.commands();
        sent.erase(sent.begin(), sent.begin() + from);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "query.forwardex.list") + std::count(sent.begin(), sent.end(), "query.standardex.list"), c.listsFetched);
        EXPECT_EQ(exists(oldStore), c.oldStoreKept);
        std::vector<std::string> ids;
        for (auto& order : OrderCatalog::sharedOrderCatalog()->orderList())
            ids.push_back(ns::describe(order->order()->orderID()));
        EXPECT_EQ(ids, c.orders);
        EXPECT_EQ(ns::describe(ns::UserDefaults::standardUserDefaults()->objectForKey("uid")), c.uid);
        if (c.listsFetched) {
            // Fetched, converted, stored and saved; the numbers are queried.
            EXPECT_EQ(std::count(sent.begin(), sent.end(), "query.exnum"), 1);
            OrderCatalog::resetSharedOrderCatalog();
            EXPECT_EQ(OrderCatalog::sharedOrderCatalog()->orderList().size(), 2u);
        }
        ServerEngine::resetSharedServerEngine();
        settle();
        ns::FileManager::defaultManager()->removeItemAtPath(oldStore);
    }
}

TEST_F(ServiceTest, UpgradeRunAgainKeepsOrdersMadeHereSinceTheFailedAttempt)
{
    // A first attempt failed and the user went on: the order made offline since never reached
    // the service, so the list fetched at this start cannot hold it.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::str("1234"), "uid");
    auto fetchedEarlier = OrderBindObject::create();
    fetchedEarlier->order()->setOrderID(ns::str("9"));
    auto madeOffline = OrderBindObject::create();
    madeOffline->order()->setOrderID(ns::str("$5"));
    madeOffline->order()->setTitle(ns::str("离线"));
    OrderCatalog::sharedOrderCatalog()->setOrderList({ madeOffline, fetchedEarlier });
    ASSERT_TRUE(OrderCatalog::sharedOrderCatalog()->saveList());
    std::string oldStore = ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "kuvra.sqlite");
    ASSERT_TRUE(ns::Data::withString("SQLite format 3")->writeToFile(oldStore));
    m_service.setData("get.order.list", R"({"uid":"1234","order_list":[{"order_id":"31","title":"甲","status":0,"express":[]}]})");

    startEngine(m_service.url());
    ASSERT_TRUE(runUntil([&] { return !exists(oldStore); }));
    settle();
    auto ids = [] {
        std::vector<std::string> held;
        for (auto& order : OrderCatalog::sharedOrderCatalog()->orderList())
            held.push_back(ns::describe(order->order()->orderID()));
        std::sort(held.begin(), held.end());
        return held;
    };
    EXPECT_EQ(ids(), (std::vector<std::string> { "$5", "31" }));
    // And on disk, for the next start.
    OrderCatalog::resetSharedOrderCatalog();
    EXPECT_EQ(ids(), (std::vector<std::string> { "$5", "31" }));
    ServerEngine::resetSharedServerEngine();
    settle();
}

} // namespace
} // namespace core::testing
