// The orders tab: how its rows look in every state, the list pulled down with its refresh
// header showing, pulling to refresh (orders that are done or
// have no numbers stay out), refreshing one row, the warning when nothing can be refreshed,
// deleting by swiping, and opening an order.
#include "tests/app/shell/app_fixture.h"

#include "app/detail/order_info_view_controller.h"
#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/file_manager.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window_server.h"
#include "toolkit/tables/state_view.h"

namespace app::testing {
namespace {

using Step = OrderInfoViewController::Step;

class OrderListTest : public AppTest {
protected:
    OrderListTest() : AppTest(ORDERS_REFERENCES_DIR, ORDERS_RENDERED_DIR) { }

    struct Line {
        const char* text;
        int32_t time;
    };

    static std::shared_ptr<core::SubExpress> number(const char* exid, const char* exnum, std::vector<Line> lines = {}, int32_t status = 0)
    {
        auto number = core::SubExpress::create();
        number->setExid(ns::str(exid));
        number->setExnum(ns::str(exnum));
        number->setStatus(status);
        number->setTime(1378000000);
        auto progress = ns::MutableArray::create();
        for (auto& line : lines) {
            auto entry = core::ExProgress::create();
            entry->setText(ns::str(line.text));
            entry->setTime(line.time);
            progress->addObject(entry);
        }
        number->setExProgress(progress);
        return number;
    }

    static std::shared_ptr<core::OrderBindObject> order(const char* title, std::vector<std::shared_ptr<core::SubExpress>> numbers, const char* id = nullptr)
    {
        auto order = core::OrderBindObject::create();
        order->order()->setTitle(ns::str(title));
        if (id)
            order->order()->setOrderID(ns::str(id));
        auto array = ns::MutableArray::create();
        for (auto& n : numbers)
            array->addObject(n);
        order->setSubExpressArray(array);
        order->setStep(Step::StepSettled);
        return order;
    }

    // Launches, settles and takes away the first launch's guide overlay, which covers the list.
    void launchList()
    {
        launchAndSettle();
        if (auto guide = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag))
            guide->removeFromSuperview();
    }

    OrderListViewController& list() { return *m_delegate->orderListViewController(); }
    std::vector<std::shared_ptr<core::OrderBindObject>> orders() { return core::OrderCatalog::sharedOrderCatalog()->orderList(); }

    // Pulls the list down far enough to ask for a refresh, and lets go.
    void pull()
    {
        auto& table = *list().myTable();
        cg::Point top = table.convertPointToView({ 160, 20 }, nullptr);
        ui::testing::drag(top, { top.x, top.y + 200 }, 20, 2);
        settle();
    }

    // Creates the order on the service (which also queries its numbers) and waits for the replies.
    void createOnService(const std::shared_ptr<core::OrderBindObject>& order)
    {
        core::OrderCatalog::sharedOrderCatalog()->addBindObject(order);
        core::ServerEngine::sharedServerEngine()->syncOrderBindObject(order);
        settle();
        settle();
    }
};

TEST_F(OrderListTest, AnEmptyListLooksClean)
{
    launchList();
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*list().view(), "orders_empty", scale));
}

TEST_F(OrderListTest, RowsShowEveryState)
{
    launchList();
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    auto withNews = number("xunchi", "XC2013090101", { { "已揽收 上海浦东网点", 1377990000 }, { "运输中 已到达上海转运中心", 1378000000 } });
    withNews->setIsnew(1);
    auto withMessage = number("anda", "AD778899", {}, 0);
    withMessage->setMsg(ns::str("暂无物流信息"));
    auto open = order("冬季外套", { withNews, withMessage }, "11");
    auto updating = order("相机镜头", { number("huayou", "HY5566", { { "派送中 快递员 138****0000", 1378003600 } }) }, "12");
    updating->setStep(Step::StepUpdating);
    auto delivered = order("书架", { number("jietong", "JT1234", { { "已签收 本人签收", 1377900000 } }, 1) }, "13");
    delivered->order()->setDone(1);
    auto empty = order("还没有单号的运单", {}, "14");
    for (auto& o : { delivered, empty, updating, open })
        catalog->addBindObject(o);
    list().reloadData();
    settle();

    auto& table = *list().myTable();
    ASSERT_EQ(table.numberOfRowsInSection(0), 4);
    auto cell = [&](long row) { return std::dynamic_pointer_cast<OrderListCell>(table.cellForRowAtIndexPath({ 0, row })); };
    // Open: the refresh button; updating: the spinner; done: "已完成"; no numbers: neither.
    EXPECT_FALSE(cell(0)->viewWithTag(OrderListViewController::RefreshButtonTag)->isHidden());
    EXPECT_TRUE(cell(0)->viewWithTag(OrderListViewController::DoneLabelTag)->isHidden());
    EXPECT_TRUE(cell(1)->viewWithTag(OrderListViewController::RefreshButtonTag)->isHidden());
    EXPECT_TRUE(cell(1)->refreshView()->isAnimating());
    EXPECT_FALSE(cell(3)->viewWithTag(OrderListViewController::DoneLabelTag)->isHidden());
    EXPECT_TRUE(cell(2)->viewWithTag(OrderListViewController::RefreshButtonTag)->isHidden());
    EXPECT_TRUE(cell(2)->viewWithTag(OrderListViewController::DoneLabelTag)->isHidden());
    EXPECT_FALSE(cell(2)->refreshView()->isAnimating());
    EXPECT_EQ(cell(0)->titleLabel()->text(), "冬季外套");
    // Row and inner view share one formula.
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath({ 0, 0 })->size.height, OrderListCellInnerView::numbersHeight(2) + 70);
    EXPECT_DOUBLE_EQ(cell(0)->innerView()->frame().size.height, OrderListCellInnerView::numbersHeight(2));

    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::matchesReference(*list().view(), "orders_states", scale));
}

TEST_F(OrderListTest, PullingRefreshesUnfinishedOrdersWithNumbersOnly)
{
    launchList();
    auto open = order("运动鞋", { number("xunchi", "XC300001") });
    createOnService(open);
    auto done = order("已收的书", { number("anda", "AD300002") });
    createOnService(done);
    done->order()->setDone(1);
    auto empty = order("空运单", {});
    createOnService(empty);
    ASSERT_TRUE(open->order()->isLegal() && empty->order()->isLegal());
    size_t queriesBefore = served("query.exnum=0");
    ns::FileManager::defaultManager()->removeItemAtPath(documentsFile("orderlist.info"));

    pull();
    // Ended by the reply (the save comes with it), well before the table's own time-out; the
    // order without numbers was never put in the updating state it could not leave.
    ASSERT_TRUE(runUntil([&] { return !list().myTable()->onRefresh(); }, 5));
    EXPECT_EQ(open->step(), Step::StepSettled);
    EXPECT_NE(empty->step(), Step::StepUpdating);
    EXPECT_NE(done->step(), Step::StepUpdating);
    EXPECT_EQ(served("query.exnum=0"), queriesBefore + 1);
    EXPECT_TRUE(ns::FileManager::defaultManager()->fileExistsAtPath(documentsFile("orderlist.info")));
}

TEST_F(OrderListTest, APulledListShowsItsRefreshHeaderUnderTheTitleBar)
{
    launchList();
    auto open = order("运动鞋", { number("xunchi", "XC300011") });
    createOnService(open);
    // What the row shows, fixed for the picture: the service stamps its lines with today's time.
    open->setSubExpressArray(ns::Array::create({ number("xunchi", "XC300011", { { "已揽收 上海浦东网点", 1377990000 } }) }));
    list().reloadData();
    settle();

    // A finger pulls the list down and stays on the glass.
    auto& table = *list().myTable();
    auto& server = ui::WindowServer::shared();
    constexpr int finger = 41;
    cg::Point top = table.convertPointToView({ 160, 20 }, nullptr);
    cg::Point pulled = top;
    server.sendTouches({ { finger, top, ui::TouchPhase::Began } });
    for (int step = 1; step <= 20; ++step) {
        m_clock.advance(0.05);
        pulled = { top.x, top.y + 10 * step };
        server.sendTouches({ { finger, pulled, ui::TouchPhase::Moved } });
    }
    EXPECT_EQ(table.headerView()->currentState(), toolkit::StateView::ReleaseToRefresh);
    // The header lies between the title bar and the first row, whole.
    cg::Rect header = table.headerView()->convertRectToView(table.headerView()->bounds(), nullptr);
    auto bar = list().navigationController()->navigationBar();
    EXPECT_GE(header.origin.y, cg::RectGetMaxY(bar->convertRectToView(bar->bounds(), nullptr)));
    for (double scale : { 1.0, 2.0 })
        EXPECT_TRUE(ui::testing::screenMatchesReference("orders_pulled", scale));

    // Let go: the refresh runs and ends with the reply.
    server.sendTouches({ { finger, pulled, ui::TouchPhase::Ended } });
    EXPECT_EQ(table.headerView()->currentState(), toolkit::StateView::Loading);
    ASSERT_TRUE(runUntil([&] { return !table.onRefresh(); }, 5));
    EXPECT_EQ(open->step(), Step::StepSettled);
}

TEST_F(OrderListTest, PushingTheListUpDoesNotHoldOffTheNextPull)
{
    launchList();
    auto open = order("运动鞋", { number("xunchi", "XC300021") });
    createOnService(open);
    list().reloadData();
    settle();
    size_t queriesBefore = served("query.exnum=0");

    // The list pushed up past its end and let go: it has no more to load.
    auto& table = *list().myTable();
    cg::Point low = table.convertPointToView({ 160, 300 }, nullptr);
    ui::testing::drag(low, { low.x, low.y - 200 }, 20, 2);
    settle();
    EXPECT_NE(table.footerView()->currentState(), toolkit::StateView::Loading);

    // Pulled down at once, it refreshes.
    pull();
    EXPECT_TRUE(table.onRefresh() || served("query.exnum=0") > queriesBefore);
    ASSERT_TRUE(runUntil([&] { return !table.onRefresh() && served("query.exnum=0") > queriesBefore; }, 5));
    EXPECT_EQ(open->step(), Step::StepSettled);
}

TEST_F(OrderListTest, PullingWithNothingToRefreshWarns)
{
    launchList();
    auto done = order("已收的书", { number("anda", "AD400001") }, "41");
    done->order()->setDone(1);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(done);
    list().reloadData();
    pull();
    EXPECT_FALSE(list().myTable()->onRefresh());
    auto hud = toolkit::TipWindow::GetInstance()->progressHUD();
    EXPECT_EQ(hud->labelText().value_or(""), "无可更新的运单");
}

TEST_F(OrderListTest, ARowsRefreshButtonRefreshesThatOrder)
{
    launchList();
    auto first = order("耳机", { number("xunchi", "XC500001"), number("anda", "AD500002") });
    createOnService(first);
    auto second = order("台灯", { number("huayou", "HY500003") });
    createOnService(second);
    list().reloadData();
    settle();
    size_t before = served("query.exnum=0");

    auto& table = *list().myTable();
    long row = first == orders()[0] ? 0 : 1;
    auto button = table.cellForRowAtIndexPath({ 0, row })->viewWithTag(OrderListViewController::RefreshButtonTag);
    ASSERT_TRUE(ui::testing::tap(*button));
    EXPECT_TRUE(button->isHidden());
    ASSERT_TRUE(runUntil([&] { return first->step() == Step::StepSettled; }));
    // One reply settles the order; both numbers were asked for.
    EXPECT_TRUE(runUntil([&] { return served("query.exnum=0") == before + 2; }, 10));
    EXPECT_EQ(second->step(), Step::StepSettled);
}

TEST_F(OrderListTest, ARowSaysDeliveredOnlyOnceTheServiceHasDeliveredTheParcel)
{
    launchList();
    auto parcel = number("anda", "AD510001");
    auto one = order("雨伞", { parcel });
    createOnService(one);
    list().reloadData();
    settle();

    // Refreshed by its button until the service tells of the delivery: every status before it
    // leaves the number to be refreshed, and only the delivery says 1.
    std::vector<int32_t> seen;
    for (int round = 0; round < 15 && parcel->status() != 1; ++round) {
        ASSERT_TRUE(runUntil([&] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10));
        size_t before = served("query.exnum=0");
        auto button = list().myTable()->cellForRowAtIndexPath({ 0, 0 })->viewWithTag(OrderListViewController::RefreshButtonTag);
        ASSERT_TRUE(button);
        ASSERT_TRUE(ui::testing::tap(*button));
        ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") == before + 1 && one->step() == Step::StepSettled; }));
        settle();
        seen.push_back(parcel->status());
        if (parcel->status() != 1) {
            EXPECT_TRUE(parcel->status() == 2 || parcel->status() == 3) << parcel->status();
            EXPECT_EQ(parcel->msg()->utf8().find("签收"), std::string::npos) << parcel->msg()->utf8();
        }
    }
    ASSERT_EQ(parcel->status(), 1);
    EXPECT_NE(parcel->msg()->utf8().find("签收"), std::string::npos) << parcel->msg()->utf8();
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(OrderListTest, SwipingDeletesTheOrderHereAndOnTheService)
{
    launchList();
    auto gone = order("旧运单", { number("xunchi", "XC600001") });
    createOnService(gone);
    list().reloadData();
    settle();
    auto& table = *list().myTable();
    auto cell = table.cellForRowAtIndexPath({ 0, 0 });
    cg::Point centre = ui::testing::screenCenterOf(*cell);
    ui::testing::drag({ 280, centre.y }, { 60, centre.y }, 10, 0.2);
    settle();
    auto confirm = ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl");
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(ui::testing::tap(*confirm));
    settle();
    EXPECT_TRUE(orders().empty());
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_TRUE(runUntil([&] { return served("delete.order=0") == 1; }));
}

// The swiped row slides aside for its delete button, and back when the button goes.
TEST_F(OrderListTest, ASwipedRowSlidesAsideForTheDeleteButton)
{
    launchList();
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(order("旧运单", { number("xunchi", "XC600001", { { "快件已揽收", 1378000000 } }) }));
    list().reloadData();
    settle();
    auto cell = list().myTable()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    cg::Point centre = ui::testing::screenCenterOf(*cell);
    ui::testing::drag({ 280, centre.y }, { 60, centre.y }, 10, 0.2);
    settle();
    auto confirm = ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl");
    ASSERT_TRUE(confirm);
    // Nothing the row shows lies under the button.
    cg::Rect button = confirm->convertRectToView(confirm->bounds(), nullptr);
    for (auto& shown : cell->subviews()) {
        if (shown->isHidden())
            continue;
        cg::Rect place = shown->convertRectToView(shown->bounds(), nullptr);
        EXPECT_LE(cg::RectGetMaxX(place), button.origin.x) << shown->className();
    }
    EXPECT_TRUE(ui::testing::screenMatchesReference("orders_swiped_to_delete", 1));

    // A tap beside the button puts it away; the row comes back.
    ui::testing::tap(cg::Point { 160, 400 });
    settle();
    EXPECT_FALSE(ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl"));
    EXPECT_EQ(cell->convertRectToView(cell->bounds(), nullptr).origin.x, 0);
    EXPECT_EQ(orders().size(), 1u);
}

TEST_F(OrderListTest, SelectingARowOpensTheOrderAndTheAddButtonANewOne)
{
    launchList();
    auto delegate = m_delegate;
    auto kept = order("手表", { number("xunchi", "XC700001") }, "71");
    kept->subExpressArray()->objectAtIndexAs<core::SubExpress>(0)->setIsnew(1);
    core::OrderCatalog::sharedOrderCatalog()->addBindObject(kept);
    list().reloadData();
    settle();

    ASSERT_TRUE(ui::testing::tap(*list().myTable()->cellForRowAtIndexPath({ 0, 0 })));
    settle();
    // The first detail screen brings its guide overlay, which covers the screen until dismissed.
    auto guide = ui::testing::findViewWithTag(AppDelegate::FirstAddOrderGuideTag);
    ASSERT_TRUE(guide);
    guide->removeFromSuperview();
    auto navigation = delegate->selectedNavigationController();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->data(), kept);
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    EXPECT_EQ(kept->subExpressArray()->objectAtIndexAs<core::SubExpress>(0)->isnew(), 0);
    navigation->popViewControllerAnimated(false);
    settle();

    ASSERT_TRUE(ui::testing::tap(*list().rightBarButton()));
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto added = std::dynamic_pointer_cast<OrderInfoViewController>(navigation->topViewController());
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->hidesBottomBarWhenPushed());
}

} // namespace
} // namespace app::testing
