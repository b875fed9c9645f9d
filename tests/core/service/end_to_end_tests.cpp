// The client against the local tracking service on loopback: the first run, an order's life
// from creation to deletion, and a deletion that fails while the service is down and is sent
// once when the network is back.
#include "tests/core/service/service_fixture.h"

#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "tests/support/port_hold.h"
#include "tests/support/tracking_service.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/user_defaults.h"

#include <algorithm>

namespace core::testing {
namespace {

class EndToEndTest : public ServiceTest {
protected:
    // The options are built from m_folder in the member initializers, which run before this body,
    // so the service keeps its files and log inside this test's own folder.
    EndToEndTest() { m_tracking = diru::testing::startTrackingService(m_options); }
    ~EndToEndTest() override
    {
        // Before the service goes.
        ServerEngine::resetSharedServerEngine();
        // Waits for work left by the reset to finish before the members, m_tracking among them,
        // are destroyed after this body.
        settle();
    }

    // The commands the service answered, in order, with their reply codes ("register=0").
    std::vector<std::string> served() const { return diru::testing::servedCommands(m_options.logPath); }
    // How often one entry, such as "delete.order=0", appears in the service log; tests wait on
    // this count rising rather than on a fixed delay.
    size_t served(const std::string& entry) const { return diru::testing::servedCount(m_options.logPath, entry); }

    // A first start with the network up, until the catalogues and the news are in.
    std::shared_ptr<ServerEngine> firstRun(NotificationRecorder& recorder)
    {
        // The network is reported up and settled before the engine starts, so the engine begins
        // online and goes straight to registering.
        setOnline(true);
        settle();
        auto engine = startEngine(m_tracking->url());
        // Each of the three list notifications must arrive at least once. This is EXPECT, not
        // ASSERT, so a timeout is reported but the engine is still returned.
        EXPECT_TRUE(runUntil([&] {
            return recorder.count("query.forwardex.list") && recorder.count("query.standardex.list") && recorder.count("get.info.list");
        }));
        settle();
        return engine;
    }

    // Declared before m_options so that it already exists when serviceOptionsIn reads it.
    diru::testing::TemporaryDirectory m_folder;
    diru::testing::TrackingServiceProcess::Options m_options { diru::testing::serviceOptionsIn(m_folder) };
    std::unique_ptr<diru::testing::TrackingServiceProcess> m_tracking;
};

TEST_F(EndToEndTest, FirstRunRegistersFetchesTheCataloguesAndThenStaysQuiet)
{
    NotificationRecorder recorder({ "error", "query.forwardex.list", "query.standardex.list", "get.info.list" });
    auto engine = firstRun(recorder);
    auto first = served();
    // Five commands: register and base info come first in that order, then the three lists, whose
    // order is not fixed; hence the sort from index 2 onward.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0], "register=0");
    EXPECT_EQ(first[1], "get.baseinfo=0");
    std::sort(first.begin() + 2, first.end());
    EXPECT_EQ(std::vector<std::string>(first.begin() + 2, first.end()), (std::vector<std::string> { "get.info.list=0", "query.forwardex.list=0", "query.standardex.list=0" }));

    EXPECT_EQ(recorder.count("error"), 0u);
    EXPECT_TRUE(ns::isEqual(ns::UserDefaults::standardUserDefaults()->objectForKey("uid"), engine->uid()));
    EXPECT_TRUE(ExpressCatalog::sharedExpressCatalog()->isDataExisted());
    EXPECT_GT(engine->infoList()->count(), 0u);
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile(ServerEngine::BaseInfoFileName)));
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile(ServerEngine::InfoListFileName)));

    // The same flags again: nothing more is asked.
    engine->RequestBaseInfo();
    // A second "get.baseinfo=0" shows the repeated request was answered. A total of 6 then shows
    // that it alone was sent and no list was fetched again.
    ASSERT_TRUE(runUntil([&] { return served("get.baseinfo=0") == 2; }));
    settle();
    EXPECT_EQ(served().size(), 6u);
}

TEST_F(EndToEndTest, OrderIsCreatedQueriedUpdatedAndDeleted)
{
    NotificationRecorder recorder({ "error", "query.forwardex.list", "query.standardex.list", "get.info.list", "create.order",
        "RequestExpressInfoDidFinish", "query.exnum" });
    auto engine = firstRun(recorder);

    engine->RequestOrderID(ns::str("我的运单0901"));
    ASSERT_TRUE(runUntil([&] { return recorder.count("create.order") == 1; }));
    auto orderID = ns::as<ns::String>(recorder.last("create.order"));
    ASSERT_TRUE(orderID && orderID->length() > 0);

    std::shared_ptr<ExpressInfo> courier;
    auto domestic = ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(ExpressInfo::Domestic);
    // Takes the first domestic courier that reports itself queryable; the loop stops as soon as
    // one is found.
    for (size_t i = 0; domestic && i < domestic->count() && !courier; ++i) {
        auto info = domestic->objectAtIndexAs<ExpressInfo>(i);
        if (info->queryable())
            courier = info;
    }
    ASSERT_TRUE(courier);
    auto order = OrderBindObject::create();
    order->order()->setOrderID(orderID);
    order->order()->setTitle(ns::str("我的运单0901"));
    auto number = SubExpress::create();
    number->setExid(courier->exid());
    number->setExnum(ns::str("7712345678"));
    order->setSubExpressArray(ns::Array::create({ number }));
    // The order must be in the shared catalogue before the query, because the checks on number
    // below expect the reply to be written into this SubExpress.
    OrderCatalog::sharedOrderCatalog()->addBindObject(order);

    engine->RequestQueryExpress(orderID, courier->exid(), number->exnum());
    ASSERT_TRUE(runUntil([&] { return recorder.count("query.exnum") == 1; }));
    // Only the two names of interest are kept, each with the thread it was posted on.
    auto records = recorder.records();
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& record : records) {
        if (record.name == "RequestExpressInfoDidFinish" || record.name == "query.exnum")
            seen.emplace_back(record.name, record.onMainThread);
    }
    // The merge announces the number on the reply queue, then the result reaches the main thread.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>> { { "RequestExpressInfoDidFinish", false }, { "query.exnum", true } }));
    auto result = ns::as<ns::Dictionary>(recorder.last("query.exnum"));
    EXPECT_EQ(ns::describe(result->objectForKey("order_id")), orderID->utf8());
    // updating back at 0 and a non-empty msg show the reply was merged into the bound number, not
    // only announced.
    EXPECT_EQ(number->updating(), 0);
    EXPECT_TRUE(number->msg() && number->msg()->length() > 0);

    // Time passes for the shipment whenever the unread list is asked; its news is queried.
    for (int ask = 0; ask < 20 && recorder.count("query.exnum") == 1; ++ask) {
        engine->RequestNewExpressList();
        ASSERT_TRUE(runUntil([&] { return served("get.unread.list=0") == size_t(ask + 1); }));
        settle();
    }
    EXPECT_EQ(recorder.count("query.exnum"), 2u);
    // read is 1 once the news for this number has been queried.
    EXPECT_EQ(number->read(), 1);

    order->order()->setDone(1);
    // The update and the number deletion are sent together and waited on as a pair. The order
    // itself is deleted only after both are answered.
    engine->RequestUpdateOrder(order->order());
    engine->PostDeleteExnum(number->exnum(), orderID, courier->exid());
    ASSERT_TRUE(runUntil([&] { return served("update.order=0") == 1 && served("delete.exnum=0") == 1; }));
    engine->PostDeleteOrder(orderID);
    ASSERT_TRUE(runUntil([&] { return served("delete.order=0") == 1; }));
    settle();
    EXPECT_EQ(recorder.count("error"), 0u);

    // Gone from the service: a query now comes back refused.
    engine->RequestQueryExpress(orderID, courier->exid(), number->exnum());
    ASSERT_TRUE(runUntil([&] { return recorder.count("error") == 1; }));
    auto refusal = ns::as<ns::Dictionary>(recorder.last("error"));
    ASSERT_TRUE(refusal);
    // Any non-zero code counts as the refusal here.
    EXPECT_NE(ns::describe(refusal->objectForKey("code")), "0");
    // A refusal from a running service leaves nothing queued for retry, unlike the failed
    // connection in the last test.
    EXPECT_TRUE(engine->retryPackage().empty());
}

TEST_F(EndToEndTest, AStoppedServiceWithTheNetworkUpIsARefusedConnection)
{
    NotificationRecorder recorder({ "error", "query.forwardex.list", "query.standardex.list", "get.info.list", "create.order" });
    auto engine = firstRun(recorder);
    // The port is taken before stopping the service, and PortHold keeps it occupied, so the
    // engine's request fails to connect.
    int port = m_tracking->port();
    m_tracking->stop();
    diru::testing::PortHold hold(port);
    ASSERT_TRUE(hold.held());
    engine->RequestOrderID(ns::str("退货"));
    ASSERT_TRUE(runUntil([&] { return recorder.count("error") == 1; }));
    // -1004 is the cannot-connect error expected for a refused connection while the network is
    // reported up.
    EXPECT_EQ(errorCode(recorder.last("error")), -1004);
}

TEST_F(EndToEndTest, DeletionFailingWhileTheServiceIsDownIsSentOnceWhenTheNetworkIsBack)
{
    NotificationRecorder recorder({ "error", "query.forwardex.list", "query.standardex.list", "get.info.list", "create.order" });
    auto engine = firstRun(recorder);
    engine->RequestOrderID(ns::str("退货"));
    ASSERT_TRUE(runUntil([&] { return recorder.count("create.order") == 1; }));
    auto orderID = ns::as<ns::String>(recorder.last("create.order"));

    int port = m_tracking->port();
    m_tracking->stop();
    diru::testing::PortHold hold(port);
    EXPECT_TRUE(hold.held());
    // Going offline before the deletion lets either the offline error or the cannot-connect error
    // arrive, so both are accepted below.
    setOnline(false);
    engine->PostDeleteOrder(orderID);
    ASSERT_TRUE(runUntil([&] { return recorder.count("error") == 1; }));
    long code = errorCode(recorder.last("error"));
    EXPECT_TRUE(code == -1009 || code == -1004) << code;
    // The failed deletion is queued once in memory and also written to the retry file in
    // Documents.
    EXPECT_EQ(engine->retryPackage().size(), 1u);
    auto stored = ns::Array::arrayWithContentsOfFile(documentsFile(RetryPackage::FileName));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 1u);

    // The service comes back where it was, with its store; then the network.
    m_options.port = port;
    m_options.logPath = m_folder.file("service-again.log");
    // The hold is released just before the restart, so the port is free for the service to bind.
    hold.release();
    m_tracking = diru::testing::startTrackingService(m_options);
    // The network coming back is what sends the queued deletion.
    setOnline(true);
    ASSERT_TRUE(runUntil([&] { return served("delete.order=0") == 1; }));
    settle();
    // A repeated online event must not resend it; the count stays at 1 and both the queue and its
    // file are gone.
    setOnline(true);  // a second event finds nothing left
    settle();
    EXPECT_EQ(served("delete.order=0"), 1u);
    EXPECT_TRUE(engine->retryPackage().empty());
    EXPECT_FALSE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile(RetryPackage::FileName)));
}

} // namespace
} // namespace core::testing
