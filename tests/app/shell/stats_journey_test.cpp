// The application's usage statistics as a user makes them, over two launches on one device: the
// first launch taps every control that logs an event, hears a push from the service, and goes
// to the background and back; the second launch uploads that log, gzipped, to the local
// statistics collector, which must hold each event with its label and count, and the sessions.
#include "tests/app/shell/app_fixture.h"

#include "app/base/diru_view_controller.h"
#include "app/couriers/express_guide_view_controller.h"
#include "app/couriers/express_view_controller.h"
#include "app/detail/order_info_view_controller.h"
#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/host_map.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/push_service.h"
#include "platform/ui/tab_bar_controller.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_log_manager.h"
#include "toolkit/tips/tip_window.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace app::testing {
namespace {

class StatsJourneyTest : public AppTest {
protected:
    StatsJourneyTest() : AppTest(SHELL_REFERENCES_DIR, SHELL_RENDERED_DIR)
    {
        stats::VavarMobStat::resetForTesting();
        diru::testing::TrackingServiceProcess::Options options;
        options.seed = std::nullopt;
        options.extraArguments = { "--record", m_folder.file("collector.jsonl") };
        m_collector = diru::testing::TrackingServiceProcess::start(STATS_COLLECTOR_PATH, options);
        net::HostMap::shared().setEntry({ "stats.diru.test", 80, "127.0.0.1", m_collector->port() });
    }
    ~StatsJourneyTest() override
    {
        stats::VavarMobStat::resetForTesting();
        net::HostMap::shared().clearEntries();
    }

    // The uploads the collector took, in order.
    std::vector<nlohmann::ordered_json> uploads()
    {
        std::vector<nlohmann::ordered_json> lines;
        std::ifstream in(m_folder.file("collector.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::ordered_json::parse(line));
        return lines;
    }
    static void idle() { stats::VavarMobStatLogManager::sharedManager()->waitUntilIdle(); }

    // The guide overlays are dismissed with their "I know" button, the last one they hold.
    static void dismissGuide(long tag)
    {
        auto guide = ui::testing::findViewWithTag(tag);
        ASSERT_TRUE(guide);
        ASSERT_TRUE(ui::testing::tap(*guide->subviews().back()));
        settle();
        ASSERT_FALSE(ui::testing::findViewWithTag(tag));
    }
    static bool tipGone()
    {
        return runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10);
    }
    void tapTab(long tab)
    {
        ASSERT_TRUE(ui::testing::tap(*m_delegate->tabBarController()->buttons()[tab])) << tab;
        settle();
    }
    // Back through the navigation bar's back button of the screen on top.
    void goBack(ui::NavigationController& navigation)
    {
        auto top = std::dynamic_pointer_cast<DIruViewController>(navigation.topViewController());
        ASSERT_TRUE(top && top->leftBarButton());
        ASSERT_TRUE(ui::testing::tap(*top->leftBarButton()));
        settle();
        ASSERT_EQ(navigation.viewControllers().size(), 1u);
    }
    // Ties the device's push channel to the user on the service, as the push network would.
    bool registerChannel(const std::string& uid)
    {
        auto request = net::MutableURLRequest::requestWithURL(ns::URL::URLWithString(m_tracking->baseUrl() + "/push/register"));
        request->setHTTPMethod("POST");
        request->setValue("application/x-www-form-urlencoded", "Content-Type");
        request->setHTTPBody(ns::Data::withString("token=" + ui::PushService::shared().deviceTokenHex() + "&uid=" + uid));
        std::shared_ptr<net::URLResponse> response;
        std::shared_ptr<ns::Error> error;
        net::URLConnection::sendSynchronousRequest(request, &response, &error);
        auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
        return http && http->statusCode() == 200;
    }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_collector;
};

TEST_F(StatsJourneyTest, EveryEventOfTheFirstLaunchReachesTheCollectorWithTheSecond)
{
    const double journeyStart = TestStartTime + 978307200; // seconds since 1970
    auto& push = ui::PushService::shared();
    push.setPushURL(m_tracking->baseUrl() + "/push/pending");
    launchAndSettle();
    idle();
    ASSERT_TRUE(waitForTokenReport());
    auto engine = core::ServerEngine::sharedServerEngine();
    ASSERT_TRUE(engine->uid());
    ASSERT_TRUE(registerChannel(engine->uid()->utf8()));
    ASSERT_NO_FATAL_FAILURE(dismissGuide(AppDelegate::FirstLaunchGuideTag));
    const size_t launchUploads = uploads().size();
    EXPECT_GE(launchUploads, 1u) << "the first launch sends at start too";

    // An order kept on the service with one number, shown on the orders tab.
    auto order = core::OrderBindObject::create();
    order->order()->setTitle(ns::str("新书"));
    auto number = core::SubExpress::create();
    number->setExid(ns::str("xunchi"));
    number->setExnum(ns::str("XC900001"));
    auto numbers = ns::MutableArray::create();
    numbers->addObject(number);
    order->setSubExpressArray(numbers);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(order);
    engine->syncOrderBindObject(order);
    ASSERT_TRUE(runUntil([&] { return order->order()->isLegal() && served("query.exnum=0") >= 1; }));
    settle();
    const std::string orderID = order->order()->orderID()->utf8();
    auto& list = *m_delegate->orderListViewController();
    list.reloadData();
    settle();
    ASSERT_TRUE(tipGone());

    // The four tabs, back to the orders.
    for (long tab : { AppDelegate::NewsTab, AppDelegate::ExpressTab, AppDelegate::SettingsTab, AppDelegate::OrdersTab })
        ASSERT_NO_FATAL_FAILURE(tapTab(tab));

    // Pulling the list refreshes it.
    auto& table = *list.myTable();
    cg::Point top = table.convertPointToView({ 160, 20 }, nullptr);
    ui::testing::drag(top, { top.x, top.y + 200 }, 20, 2);
    ASSERT_TRUE(runUntil([&] { return !table.onRefresh(); }, 30));
    settle();
    ASSERT_TRUE(tipGone());

    // The order's row opens its detail screen.
    auto navigation = m_delegate->selectedNavigationController();
    ASSERT_TRUE(ui::testing::tap(*table.cellForRowAtIndexPath({ 0, 0 })));
    settle();
    ASSERT_NO_FATAL_FAILURE(dismissGuide(AppDelegate::FirstAddOrderGuideTag));
    auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);

    // The more menu, opened and closed again by a tap beside it.
    ASSERT_TRUE(ui::testing::tap(*detail->rightBarButton()));
    settle();
    ASSERT_TRUE(detail->moreMenu());
    ui::testing::tap(cg::Point { 60, 400 });
    settle();
    ASSERT_FALSE(detail->moreMenu());

    // The number's action button, then "立即更新": the query moves the number on at the
    // service, which pushes it to the device.
    ASSERT_TRUE(tipGone());
    auto cell = detail->myTable()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    auto action = ui::testing::findViewWithAccessibilityLabel("row action", cell.get());
    ASSERT_TRUE(action);
    const size_t queries = served("query.exnum=0");
    ASSERT_TRUE(ui::testing::tap(*action));
    settle();
    ASSERT_TRUE(ui::testing::pressActionSheetButton("立即更新"));
    ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") == queries + 1; }));
    settle();
    ui::testing::advanceClock(push.pollInterval());
    ASSERT_TRUE(runUntil([&] { return !push.deliveredPayloads().empty(); }, 30));
    settle();
    ASSERT_TRUE(tipGone());
    ASSERT_NO_FATAL_FAILURE(goBack(*navigation));

    // The add button opens a new order.
    ASSERT_TRUE(ui::testing::tap(*list.rightBarButton()));
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(goBack(*navigation));

    // A courier on the couriers tab.
    ASSERT_NO_FATAL_FAILURE(tapTab(AppDelegate::ExpressTab));
    auto express = m_delegate->expressViewController();
    ASSERT_TRUE(ui::testing::tap(*express->myTable()->cellForRowAtIndexPath({ 0, 0 })));
    settle();
    auto couriers = express->navigationController();
    auto guide = std::dynamic_pointer_cast<ExpressGuideViewController>(couriers->topViewController());
    ASSERT_TRUE(guide);
    const std::string courier = guide->expressInfo()->exid()->utf8();
    ASSERT_TRUE(ui::testing::tap(*guide->leftBarButton()));
    settle();

    // Every query moved the number on at the service, and each move was pushed once.
    ui::testing::advanceClock(push.pollInterval());
    settle();
    const int pushes = static_cast<int>(push.deliveredPayloads().size());
    ASSERT_GE(pushes, 1);

    // To the background and back within the resume interval (the same session), then away
    // for good.
    auto& application = ui::Application::sharedApplication();
    application.enterBackground();
    idle();
    ui::testing::advanceClock(30);
    application.enterForeground();
    settle();
    application.enterBackground();
    idle();
    ASSERT_EQ(uploads().size(), launchUploads) << "nothing is sent before the next launch";
    quit();
    stats::VavarMobStat::resetForTesting();

    // The second launch sends what the first one logged.
    launch();
    idle();
    ASSERT_TRUE(runUntil([&] { return uploads().size() > launchUploads; }, 10));
    auto upload = uploads().back();
    ASSERT_EQ(upload["status"], 200) << upload.dump();
    ASSERT_TRUE(upload.contains("log")) << upload.dump();
    const auto& log = upload["log"];

    struct Expected {
        int count;
        std::string label;
    };
    // The orders tab was chosen at launch too; choices within the same hour are merged.
    const std::map<std::string, Expected> expected = {
        { "tab_order", { 2, "" } },
        { "tab_info", { 1, "" } },
        { "tab_express", { 2, "" } },
        { "tab_setting", { 1, "" } },
        { "order_push_refresh", { 1, "" } },
        { "order_item_onclick", { 1, orderID } },
        { "od_handle_btn", { 1, "" } },
        { "order_item_refresh", { 1, "xunchi" } },
        { "od_item_refresh", { 1, "" } },
        { "push_event", { pushes, "" } },
        { "od_add_btn", { 1, "" } },
        { "ex_item_onclick", { 1, courier } },
    };
    std::map<std::string, Expected> got;
    for (const auto& event : log["ev"]) {
        std::string id = event["i"];
        EXPECT_FALSE(got.contains(id)) << id << " is stored twice";
        got[id] = { event["c"].get<int>(), event["l"].get<std::string>() };
        EXPECT_EQ(event["d"], 0) << id;
        double t = event["t"];
        EXPECT_GE(t, journeyStart * 1000) << id;
        EXPECT_LT(t, (journeyStart + 1800) * 1000) << id;
    }
    ASSERT_EQ(got.size(), expected.size()) << log["ev"].dump();
    for (const auto& [id, want] : expected) {
        ASSERT_TRUE(got.contains(id)) << id;
        EXPECT_EQ(got[id].count, want.count) << id;
        EXPECT_EQ(got[id].label, want.label) << id;
    }

    // One session for the first launch: it went on across the short stay in the background and
    // ended when the application left for good.
    ASSERT_EQ(log["pr"].size(), 1u) << log["pr"].dump();
    const auto& session = log["pr"][0];
    EXPECT_GE(session["s"].get<double>(), journeyStart * 1000);
    EXPECT_GT(session["e"].get<double>(), session["s"].get<double>());
    char id[32];
    std::snprintf(id, sizeof id, "%.0f", session["s"].get<double>());
    EXPECT_EQ(session["i"], id);
    EXPECT_EQ(session["p"], nlohmann::ordered_json::array());
    // The first launch's upload at start counted for it.
    EXPECT_EQ(session["c"], 1) << session.dump();
    EXPECT_EQ(upload["log"]["he"]["k"], "5be1f07a94");
    EXPECT_EQ(upload["log"]["he"]["c"], "1000");
}

} // namespace
} // namespace app::testing
