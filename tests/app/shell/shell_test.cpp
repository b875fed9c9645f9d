// The application shell as a person meets it, against the local tracking service: the first
// launch and a returning one, the guide overlays, the unread mark, the routing of failures
// (network failures reach only the screen whose request failed), the push token, and going to
// the background.
#include "tests/app/shell/app_fixture.h"

#include "tests/support/port_hold.h"

#include "app/couriers/express_view_controller.h"
#include "app/detail/order_info_view_controller.h"
#include "app/news/information_view_controller.h"
#include "app/orders/order_list_view_controller.h"
#include "app/settings/setting_view_controller.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_error.h"
#include "platform/ui/button.h"
#include "platform/ui/push_service.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace app::testing {
namespace {

class ShellTest : public AppTest {
protected:
    ShellTest() : AppTest(SHELL_REFERENCES_DIR, SHELL_RENDERED_DIR) { }

    // Records the notifications of one name posted on the main thread.
    struct Heard {
        explicit Heard(std::string name)
        {
            ns::NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this](const auto& n) { objects.push_back(n->object()); });
        }
        ~Heard() { ns::NotificationCenter::defaultCenter()->removeObserver(this); }
        std::vector<ns::Id> objects;
    };

    // An order the application holds, with one number of the courier "xunchi" when given.
    static std::shared_ptr<core::OrderBindObject> storedOrder(const std::string& id, int32_t step, const std::string& exnum = {})
    {
        auto order = core::OrderBindObject::create();
        order->order()->setOrderID(ns::str(id));
        order->order()->setTitle(ns::str("运单" + id));
        order->setStep(step);
        if (!exnum.empty()) {
            auto number = core::SubExpress::create();
            number->setExid(ns::str("xunchi"));
            number->setExnum(ns::str(exnum));
            order->setSubExpressArray(ns::Array::create({ number }));
        }
        core::OrderCatalog::sharedOrderCatalog()->addBindObject(order);
        return order;
    }

    static long errorCode(const ns::Id& object)
    {
        auto error = ns::as<ns::Error>(object);
        return error ? error->code() : 0;
    }

    // Takes the first launch's guide away through its "I know" button, as a person does.
    static void dismissFirstGuide()
    {
        auto overlay = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag);
        ASSERT_TRUE(overlay);
        ASSERT_TRUE(ui::testing::tap(*overlay->subviews().back()));
        ASSERT_FALSE(ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag));
    }
};

TEST_F(ShellTest, AFirstLaunchRegistersFetchesEverythingAndShowsFourTabsWithTheGuide)
{
    auto delegate = launchAndSettle();
    auto log = served();
    // The token goes out once the user id is known; its place among the rest is not fixed.
    std::erase(log, "report.pushid=0");
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "register=0");
    EXPECT_EQ(log[1], "get.baseinfo=0");
    for (auto entry : { "query.forwardex.list=0", "query.standardex.list=0", "get.info.list=0" })
        EXPECT_EQ(served(entry), 1u) << entry;
    EXPECT_EQ(served("get.unread.list=0"), 0u);

    auto tabs = delegate->tabBarController();
    ASSERT_EQ(tabs->viewControllers().size(), 4u);
    std::vector<std::string> roots;
    for (auto& tab : tabs->viewControllers())
        roots.emplace_back(std::dynamic_pointer_cast<ui::NavigationController>(tab)->viewControllers().front()->className());
    EXPECT_EQ(roots, (std::vector<std::string> { "OrderListViewController", "InformationViewController", "ExpressViewController", "SettingViewController" }));
    EXPECT_EQ(tabs->selectedIndex(), AppDelegate::OrdersTab);
    for (auto& root : { std::static_pointer_cast<DIruViewController>(delegate->orderListViewController()),
             std::static_pointer_cast<DIruViewController>(delegate->informationViewController()),
             std::static_pointer_cast<DIruViewController>(delegate->expressViewController()),
             std::static_pointer_cast<DIruViewController>(delegate->settingViewController()) })
        EXPECT_TRUE(root->enableSnapShotGesture());
    EXPECT_EQ(delegate->informationViewController()->data(), core::ServerEngine::sharedServerEngine()->infoList());

    EXPECT_EQ(ui::testing::findViewsOfType<ui::View>(tabs->view().get()).empty(), false);
    EXPECT_TRUE(ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey("firstLaunch")->utf8(), "1");

    // The push token came from the stand-in and was reported once the user id was known.
    EXPECT_TRUE(waitForTokenReport());
    EXPECT_EQ(served("report.pushid=0"), 1u);
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::screenMatchesReference("first_launch_guide", scale));
}

TEST_F(ShellTest, ANewerVersionOnTheServiceIsOfferedAndOpensItsAddress)
{
    // The service started again, announcing a version newer than this build's.
    m_tracking->stop();
    m_options.extraArguments = { "--announce-version", "2.0" };
    m_tracking = diru::testing::startTrackingService(m_options);
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_tracking->url(), 30 });

    launch();
    ASSERT_TRUE(runUntil([] { return ui::testing::visibleAlertView() != nullptr; }));
    auto alert = ui::testing::visibleAlertView();
    EXPECT_EQ(alert->tag(), core::ServerEngine::UpdateAlertTag);
    EXPECT_EQ(alert->title(), "");
    EXPECT_NE(alert->message().find("2.0"), std::string::npos) << alert->message();
    auto& application = ui::Application::sharedApplication();
    size_t opened = application.openedURLs().size();
    ASSERT_TRUE(ui::testing::pressAlertButton("立即更新"));
    settle();
    ASSERT_EQ(application.openedURLs().size(), opened + 1);
    auto address = core::ServerEngine::sharedServerEngine()->baseInfo()->updateURL();
    ASSERT_TRUE(address);
    EXPECT_EQ(application.openedURLs().back()->absoluteString(), address->utf8());
}

TEST_F(ShellTest, AReturningLaunchAsksForUnreadItemsAtOnceAndShowsNoGuide)
{
    launchAndSettle();
    quit();
    launch();
    EXPECT_TRUE(runUntil([&] { return served("get.unread.list=0") == 1 && served("goods.unread.check=0") == 1; }));
    settle();
    EXPECT_EQ(served("register=0"), 1u);
    EXPECT_FALSE(ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag));

    // The black status bar over the top 20 points; the tabs' view in the application frame, the
    // orders screen from under the bar to the tab bar fixed at the screen's bottom.
    auto& app = ui::Application::sharedApplication();
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
    ASSERT_TRUE(ui::StatusBar::window());
    EXPECT_EQ(ui::WindowServer::shared().hitTest({ 160, 10 })->window(), ui::StatusBar::window().get());
    auto tabs = AppDelegate::current()->tabBarController();
    EXPECT_EQ(tabs->view()->frame(), cg::RectMake(0, 20, 320, 460));
    auto orders = AppDelegate::current()->orderListViewController()->view();
    EXPECT_EQ(orders->convertRectToView(orders->bounds(), nullptr), cg::RectMake(0, 20, 320, 415));
    auto bar = tabs->tabBar();
    EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr), cg::RectMake(0, 435, 320, 45));
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::screenMatchesReference("returning_launch", scale));
}

TEST_F(ShellTest, TheGuidesRingTheButtonsTheyPointAt)
{
    auto text = [](const cg::Rect& r) {
        return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " + std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
    };
    auto delegate = launchAndSettle();
    // The first guide's picture draws the orders tab's add button at (its width - 52, 0, 52, 43).
    auto overlay = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(text(overlay->convertRectToView(overlay->bounds(), nullptr)), text(cg::RectMake(0, 20, 320, 480))) << "under the status bar";
    auto ringed = overlay->subviews().front();
    cg::Rect drawn = ringed->convertRectToView(cg::RectMake(ringed->bounds().size.width - 52, 0, 52, 43), nullptr);
    auto add = delegate->orderListViewController()->rightBarButton();
    ASSERT_TRUE(add);
    EXPECT_EQ(text(drawn), text(add->convertRectToView(add->bounds(), nullptr)));
    ASSERT_TRUE(ui::testing::tap(ui::testing::screenCenterOf(*ringed)));
    settle();

    // The second guide's picture draws the detail screen's add button at (3, 8, 48, 48).
    ASSERT_TRUE(ui::testing::tap(*add));
    settle();
    auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(delegate->visibleViewControllerOfSelectedTab());
    ASSERT_TRUE(detail && detail->addButton());
    overlay = ui::testing::findViewWithTag(AppDelegate::FirstAddOrderGuideTag);
    ASSERT_TRUE(overlay);
    ringed = overlay->subviews().front();
    drawn = ringed->convertRectToView(cg::RectMake(3, 8, 48, 48), nullptr);
    EXPECT_EQ(text(drawn), text(detail->addButton()->convertRectToView(detail->addButton()->bounds(), nullptr)));
    EXPECT_TRUE(ui::testing::screenMatchesReference("guide_add_order_over_detail", 2));
}

TEST_F(ShellTest, TheGuideOverlaysGoOnATapAndComeOncePerInstallation)
{
    auto delegate = launch();
    auto overlay = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag);
    ASSERT_TRUE(overlay);
    ASSERT_EQ(overlay->subviews().size(), 3u);
    EXPECT_TRUE(ui::testing::tap(*overlay->subviews()[2]));
    EXPECT_FALSE(ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag));
    delegate->showGuideScene(AppDelegate::FirstLaunchKey);
    EXPECT_FALSE(ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag));

    auto before = delegate->tabBarController()->view()->subviews().size();
    delegate->showGuideScene("somethingElse");
    EXPECT_EQ(delegate->tabBarController()->view()->subviews().size(), before);
    delegate->showGuideScene(AppDelegate::FirstAddOrderLaunchKey);
    ASSERT_EQ(delegate->tabBarController()->view()->subviews().size(), before + 1);
    auto addGuide = delegate->tabBarController()->view()->subviews().back();
    EXPECT_EQ(addGuide->frame(), cg::RectMake(0, 0, 320, 480));
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*addGuide, "guide_add_order", scale));
    // Never tapped, still once.
    delegate->showGuideScene(AppDelegate::FirstAddOrderLaunchKey);
    EXPECT_EQ(delegate->tabBarController()->view()->subviews().size(), before + 1);
}

TEST_F(ShellTest, UnreadCountsAreStoredAndMarkTheNewsTabUnlessItShows)
{
    auto delegate = launch();
    auto& newsButton = delegate->tabBarController()->buttons()[AppDelegate::NewsTab];
    struct Case {
        const char* what;
        ns::Id count;
        long selected;
        long stored;
        bool marked;
    } cases[] = {
        { "missing", nullptr, AppDelegate::OrdersTab, 0, false },
        { "null", ns::Null::null(), AppDelegate::OrdersTab, 0, false },
        { "zero", ns::Number::numberWithInt(0), AppDelegate::OrdersTab, 0, false },
        { "three, news showing", ns::Number::numberWithInt(3), AppDelegate::NewsTab, 3, false },
        { "three", ns::Number::numberWithInt(3), AppDelegate::OrdersTab, 3, true },
    };
    for (auto& c : cases) {
        delegate->tabBarController()->removeTipAtIdnex(AppDelegate::NewsTab);
        delegate->tabBarController()->setSelectedIndex(c.selected);
        ns::NotificationCenter::defaultCenter()->postNotification("goods.unread.check", c.count);
        ASSERT_TRUE(delegate->unread()) << c.what;
        EXPECT_EQ(delegate->unread()->integerValue(), c.stored) << c.what;
        EXPECT_EQ(delegate->informationViewController()->unread(), c.stored) << c.what;
        EXPECT_EQ(newsButton->badgeImage() != nullptr, c.marked) << c.what;
    }
    // Showing the news tab takes the mark away.
    if (auto guide = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag))
        guide->removeFromSuperview();
    ASSERT_TRUE(ui::testing::tap(*newsButton));
    EXPECT_FALSE(newsButton->badgeImage());
}

TEST_F(ShellTest, ARefusedConnectionSettlesRefreshingOrdersAndOtherFailuresLeaveThemAlone)
{
    launchAndSettle();
    dismissFirstGuide();
    auto refreshing = storedOrder("101", OrderInfoViewController::StepSettled, "XC101");
    auto& list = *AppDelegate::current()->orderListViewController();
    list.reloadData();
    settle();
    Heard errors("error");

    // The client pointed at an address the service has no answer for: the row's refresh fails
    // with an unreadable reply, which leaves the order refreshing.
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_tracking->baseUrl() + "/nothing-here", 30 });
    auto cell = list.myTable()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    auto refresh = cell->viewWithTag(OrderListViewController::RefreshButtonTag);
    ASSERT_TRUE(refresh && ui::testing::tap(*refresh));
    EXPECT_EQ(refreshing->step(), OrderInfoViewController::StepUpdating);
    ASSERT_TRUE(runUntil([&] { return !errors.objects.empty(); }));
    settle();
    EXPECT_EQ(errorCode(errors.objects.back()), net::URLErrorBadServerResponse);
    EXPECT_EQ(refreshing->step(), OrderInfoViewController::StepUpdating);

    // The service's process gone and its port refusing: pulling the list down settles it.
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_tracking->url(), 30 });
    int port = m_tracking->port();
    m_tracking->stop();
    diru::testing::PortHold hold(port);
    ASSERT_TRUE(hold.held());
    // The failure's tip takes the touches below the bars until it goes: a person waits.
    ASSERT_TRUE(runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10));
    auto& table = *list.myTable();
    cg::Point top = table.convertPointToView({ 160, 20 }, nullptr);
    ui::testing::drag(top, { top.x, top.y + 200 }, 20, 2);
    ASSERT_TRUE(runUntil([&] { return refreshing->step() == OrderInfoViewController::StepSettled; }));
    EXPECT_EQ(errorCode(errors.objects.back()), net::URLErrorCannotConnectToHost);
}

TEST_F(ShellTest, ANetworkFailureReachesTheDetailScreenOfTheSelectedTabOnlyForItsOwnRequest)
{
    auto delegate = launchAndSettle();
    // Sent after the service went, the token's failure would be one more error below.
    ASSERT_TRUE(waitForTokenReport());
    auto order = storedOrder("202", OrderInfoViewController::StepQuerying);
    // Opened from the courier tab, not the first one.
    delegate->tabBarController()->setSelectedIndex(AppDelegate::ExpressTab);
    auto detail = OrderInfoViewController::initWithOrder(order);
    delegate->selectedNavigationController()->pushViewController(detail, false);
    settle();
    // The screen's query of its order is under way.
    order->setStep(OrderInfoViewController::StepQuerying);
    Heard queried("query.exnum");
    Heard created("create.order");
    Heard errors("error");

    // The service's process gone and its port refusing: every request fails to connect.
    int port = m_tracking->port();
    m_tracking->stop();
    diru::testing::PortHold hold(port);
    ASSERT_TRUE(hold.held());
    auto engine = core::ServerEngine::sharedServerEngine();

    // Other requests' failures: no phantom order, no step change.
    engine->PostDeleteOrder(ns::str("17"));
    engine->RequestQueryExpress(ns::str("999"), ns::str("xunchi"), ns::str("XC999"));
    ASSERT_TRUE(runUntil([&] { return errors.objects.size() == 2; }));
    settle();
    for (auto& object : errors.objects)
        EXPECT_EQ(errorCode(object), net::URLErrorCannotConnectToHost);
    EXPECT_EQ(order->step(), OrderInfoViewController::StepQuerying);
    EXPECT_TRUE(queried.objects.empty());
    EXPECT_TRUE(created.objects.empty());

    // The query of the screen's own order fails: it goes offline, told so, and is stored.
    ns::FileManager::defaultManager()->removeItemAtPath(documentsFile("orderlist.info"));
    engine->RequestQueryExpress(ns::str("202"), ns::str("xunchi"), ns::str("XC202"));
    ASSERT_TRUE(runUntil([&] { return errors.objects.size() == 3; }));
    EXPECT_EQ(errorCode(errors.objects.back()), net::URLErrorCannotConnectToHost);
    EXPECT_EQ(order->step(), OrderInfoViewController::StepOffline);
    ASSERT_EQ(queried.objects.size(), 1u);
    auto result = ns::as<ns::Dictionary>(queried.objects[0]);
    EXPECT_EQ(ns::as<ns::String>(result->objectForKey("flag"))->utf8(), "1");
    EXPECT_EQ(ns::as<ns::String>(result->objectForKey("order_id"))->utf8(), "202");
    EXPECT_TRUE(created.objects.empty());
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile("orderlist.info")));
}

TEST_F(ShellTest, AFailedTransferNamesItsCommandAndOrder)
{
    launchAndSettle();
    Heard errors("error");
    m_tracking->stop();
    core::ServerEngine::sharedServerEngine()->RequestQueryExpress(ns::str("77"), ns::str("xunchi"), ns::str("XC1001"));
    ASSERT_TRUE(runUntil([&] { return !errors.objects.empty(); }));
    auto error = ns::as<ns::Error>(errors.objects[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), net::URLErrorCannotConnectToHost);
    ASSERT_TRUE(error->userInfo());
    EXPECT_EQ(ns::as<ns::String>(error->userInfo()->objectForKey("cmd"))->utf8(), "query.exnum");
    EXPECT_EQ(ns::as<ns::String>(error->userInfo()->objectForKey("order_id"))->utf8(), "77");
}

TEST_F(ShellTest, AFailedQueryReplyForAnOrderNotHeldChangesNothing)
{
    launchAndSettle();
    dismissFirstGuide();
    // An order the service has never heard of: refreshing its row is refused ("no such order").
    auto unknown = storedOrder("909", OrderInfoViewController::StepSettled, "XC909");
    auto& list = *AppDelegate::current()->orderListViewController();
    list.reloadData();
    settle();
    Heard queried("query.exnum");
    Heard errors("error");
    auto refresh = list.myTable()->cellForRowAtIndexPath({ 0, 0 })->viewWithTag(OrderListViewController::RefreshButtonTag);
    ASSERT_TRUE(refresh && ui::testing::tap(*refresh));
    ASSERT_TRUE(runUntil([&] { return !errors.objects.empty(); }));
    settle();
    auto refusal = ns::as<ns::Dictionary>(errors.objects.back());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(ns::as<ns::Number>(refusal->objectForKey("code"))->integerValue(), 6);
    EXPECT_EQ(AppDelegate::current()->errorPack(), refusal);
    EXPECT_TRUE(queried.objects.empty());
    EXPECT_EQ(unknown->step(), OrderInfoViewController::StepUpdating);
    EXPECT_EQ(served("query.exnum=6"), 1u);

    // Refusals that name the order and number asked about: for an order not held nothing
    // changes; for a held one the number's state is merged, the order settles and the result is
    // posted.
    m_tracking->refuseNext("query.exnum", 1001, "单号不存在");
    core::ServerEngine::sharedServerEngine()->RequestQueryExpress(ns::str("404"), ns::str("xunchi"), ns::str("XC1"));
    ASSERT_TRUE(runUntil([&] { return errors.objects.size() == 2; }));
    settle();
    auto notHeld = ns::as<ns::Dictionary>(errors.objects.back());
    ASSERT_TRUE(notHeld);
    EXPECT_EQ(ns::as<ns::Number>(notHeld->objectForKey("code"))->integerValue(), 1001);
    EXPECT_EQ(AppDelegate::current()->errorPack(), notHeld);
    EXPECT_TRUE(queried.objects.empty());
    EXPECT_EQ(unknown->step(), OrderInfoViewController::StepUpdating);
    EXPECT_EQ(served("query.exnum=1001"), 1u);

    // The held order's row refreshed by a tap, the service refusing its number.
    auto held = storedOrder("303", OrderInfoViewController::StepSettled, "XC303");
    list.reloadData();
    settle();
    auto orders = core::OrderCatalog::sharedOrderCatalog()->orderList();
    auto heldRow = static_cast<long>(std::find(orders.begin(), orders.end(), held) - orders.begin());
    ASSERT_LT(heldRow, static_cast<long>(orders.size()));
    m_tracking->refuseNext("query.exnum", 1001, "单号不存在");
    // The failure's tip takes the touches below the bars until it goes: a person waits.
    ASSERT_TRUE(runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10));
    refresh = list.myTable()->cellForRowAtIndexPath({ 0, heldRow })->viewWithTag(OrderListViewController::RefreshButtonTag);
    // The refusal may come back within the tap itself: what it leaves is looked at below.
    ASSERT_TRUE(refresh && ui::testing::tap(*refresh));
    ASSERT_TRUE(runUntil([&] { return errors.objects.size() == 3; }));
    settle();
    EXPECT_EQ(AppDelegate::current()->errorPack(), errors.objects.back());
    EXPECT_EQ(served("query.exnum=1001"), 2u);
    ASSERT_EQ(queried.objects.size(), 1u);
    auto result = ns::as<ns::Dictionary>(queried.objects[0]);
    ASSERT_TRUE(result);
    EXPECT_EQ(ns::as<ns::String>(result->objectForKey("order_id"))->utf8(), "303");
    EXPECT_EQ(held->step(), OrderInfoViewController::StepSettled);
    auto number = held->subExpressArray()->objectAtIndexAs<core::SubExpress>(0);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->msg()->utf8(), "单号不存在");
}

TEST_F(ShellTest, TheSameDeviceTokenIsReportedOnce)
{
    auto delegate = launchAndSettle();
    ASSERT_TRUE(waitForTokenReport());
    auto& application = ui::Application::sharedApplication();
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, ui::PushService::shared().deviceToken());
    settle();
    EXPECT_EQ(served("report.pushid=0"), 1u);
    uint8_t other[32] = { 1, 2, 3 };
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, ns::Data::withBytes(other, sizeof other));
    // The report travels to the service on the network thread; running the main loop here would
    // let the virtual clock run past the request's time-out on a loaded machine.
    EXPECT_TRUE(waitForServiceLog([&] { return served("report.pushid=0") == 2; }));
    settle();
    EXPECT_EQ(served("report.pushid=0"), 2u);
}

TEST_F(ShellTest, GoingToTheBackgroundSavesTheOrdersAndClearsTheBadge)
{
    launch();
    settle();
    storedOrder("404", OrderInfoViewController::StepSettled);
    auto& application = ui::Application::sharedApplication();
    application.setApplicationIconBadgeNumber(5);
    ns::FileManager::defaultManager()->removeItemAtPath(documentsFile("orderlist.info"));
    application.enterBackground();
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile("orderlist.info")));
}

} // namespace
} // namespace app::testing
