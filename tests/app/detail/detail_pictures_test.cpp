// Pictures of the order detail screen with stored numbers, its rows collapsed and one expanded,
// and of the screen's layout rules that the pictures rest on.
#include "tests/app/detail/detail_test_support.h"

#include "app/base/diru_view_controller.h"
#include "app/detail/order_info_view_controller.h"

#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "toolkit/tips/tip_window.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/testing/typing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace detail_testing {
namespace {

using app::OrderInfoViewController;

// Shows one fixed order with three numbers on a detail screen, pushed on a navigation stack in the
// suite's window. Every case starts from the same rows and heights.
class DetailPicturesTest : public ViewTest {
protected:
    DetailPicturesTest()
    {
        // Three couriers with types 0, 1 and 2, registered so that each number's exid resolves to
        // a name.
        auto list = ns::MutableArray::create();
        list->addObject(makeExpressInfo("xunchi", "迅驰速运", 0));
        list->addObject(makeExpressInfo("huanqiu", "环球速运", 1));
        list->addObject(makeExpressInfo("haitao", "海淘转运", 2));
        core::ExpressCatalog::sharedExpressCatalog()->addExpressInfo(*list);

        // Times are offsets from sessionNow. For example, the first number was updated 300 s
        // before now, and its lines are 2 days, 1 day and 1 hour older than now.
        long long now = sessionNow();
        auto numbers = ns::MutableArray::create();
        auto first = makeSubExpress("xunchi", "XC20130901", now - 300,
            { { now - 86400 * 2, "【上海】已揽收" }, { now - 86400, "【上海转运中心】已发出，下一站【北京转运中心】" }, { now - 3600, "【北京】派送中，派送员：王师傅 13800000000" } });
        first->setRemark(ns::str("外套"));
        numbers->addObject(first);
        auto second = makeSubExpress("huanqiu", "HQ88001234US", now - 3 * 86400, { { now - 4 * 86400, "Shipment picked up" }, { now - 3 * 86400, "已签收，签收人：本人" } });
        // The second number gets status 1 and two lines.
        second->setStatus(1);
        numbers->addObject(second);
        numbers->addObject(makeSubExpress("haitao", "HT5566", now - 20, {}, "网络连失败，请检查后重试"));
        m_order = core::OrderBindObject::create();
        m_order->order()->setTitle(ns::str("Amazon牛仔裤"));
        m_order->order()->setOrderID(ns::str("1001"));
        m_order->setSubExpressArray(numbers);
        m_order->setStep(OrderInfoViewController::StepSettled);
        // Put in the shared catalog so that later cases can see whether leaving the screen removed
        // it.
        core::OrderCatalog::sharedOrderCatalog()->addBindObject(m_order);

        m_navigation = ui::NavigationController::createWithRootViewController(app::DIruViewController::create());
        m_window->addSubview(m_navigation->view());
        m_detail = OrderInfoViewController::initWithOrder(m_order);
        m_navigation->pushViewController(m_detail, false);
        // Runs the virtual clock so the push and its layout are done before each case starts.
        ui::testing::advanceClock(0.5);
    }
    // Takes the navigation view out of the window before ViewTest's destructor hides and releases
    // that window.
    ~DetailPicturesTest() override
    {
        m_navigation->view()->removeFromSuperview();
    }

    std::shared_ptr<core::OrderBindObject> m_order;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<OrderInfoViewController> m_detail;
};

TEST_F(DetailPicturesTest, CollapsedAndExpandedRows)
{
    auto table = m_detail->myTable();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    double collapsed = m_detail->contentView()->frame().size.height;
    // The collapsed content height is fixed pieces plus the order's calRowHeight. The pictures at
    // scales 1 and 2 depend on this value.
    EXPECT_DOUBLE_EQ(collapsed, 22 + 24 + 61 + m_order->calRowHeight() - 30);
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*m_detail->view(), "detail_collapsed", scale);

    // A row without lines does not expand; one with lines does, and the card grows.
    ASSERT_TRUE(ui::testing::tap(*table->cellForRowAtIndexPath({ 0, 2 })));
    ui::testing::advanceClock(0.6);
    // Tapping the lineless row leaves the list of expanded cells empty.
    EXPECT_TRUE(m_detail->expandCellArrray().empty());
    ASSERT_TRUE(ui::testing::tap(*table->cellForRowAtIndexPath({ 0, 0 })));
    ui::testing::advanceClock(0.6);
    ASSERT_EQ(m_detail->expandCellArrray().size(), 1u);
    EXPECT_GT(m_detail->contentView()->frame().size.height, collapsed);
    auto cell = std::dynamic_pointer_cast<app::OrderInfoCell>(table->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(cell && cell->detailView());
    // The highlighted arrow marks the expanded row.
    EXPECT_TRUE(cell->arrowView()->isHighlighted());
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*m_detail->view(), "detail_expanded", scale);

    // Tapped again, it folds.
    ASSERT_TRUE(ui::testing::tap(*table->cellForRowAtIndexPath({ 0, 0 })));
    ui::testing::advanceClock(0.6);
    EXPECT_TRUE(m_detail->expandCellArrray().empty());
    // Folding returns the content to exactly the collapsed height.
    EXPECT_DOUBLE_EQ(m_detail->contentView()->frame().size.height, collapsed);
}

TEST_F(DetailPicturesTest, AddingIsRefusedPastFiveNumbers)
{
    auto numbers = ns::MutableArray::create();
    // Numbers XC0 to XC4 fill the order to its limit.
    for (int i = 0; i < 5; ++i)
        numbers->addObject(makeSubExpress("xunchi", "XC" + std::to_string(i), sessionNow(), {}));
    m_order->setSubExpressArray(numbers);
    m_order->order()->setDone(1);
    // The count is checked before the done state.
    EXPECT_FALSE(m_detail->canAddSubExpress());
    // value_or("") reads a missing tip text as "".
    EXPECT_EQ(toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or(""), "一个运单最多包含5个快递号");
    m_order->setSubExpressArray(ns::MutableArray::create());
    // With the list emptied, the count no longer refuses, yet the call still fails, now because
    // the order is done, and the tip text changes.
    EXPECT_FALSE(m_detail->canAddSubExpress());
    EXPECT_EQ(toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or(""), "运单标记为完成，无法添加");
}

TEST_F(DetailPicturesTest, LeavingAnEmptyOrderRemovesItOnlyWhenItHasAnId)
{
    // An order with id "1001" is expected to be removed on leaving, and one without an id to be
    // kept.
    struct Case {
        const char* orderID;
        bool kept;
    } cases[] = { { "1001", false }, { nullptr, true } };
    for (auto& c : cases) {
        m_order->setSubExpressArray(ns::MutableArray::create());
        m_order->order()->setOrderID(c.orderID ? ns::str(c.orderID) : nullptr);
        // Added again on each pass, because the first pass takes the order out of the catalog.
        core::OrderCatalog::sharedOrderCatalog()->addBindObject(m_order);
        // The title cleared by hand; the first tap on back ends the editing, the second leaves.
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), std::string(20, '\b')));
        EXPECT_EQ(m_detail->titleTextFiled()->text(), "");
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        ui::testing::advanceClock(0.6);
        EXPECT_EQ(m_navigation->topViewController(), m_detail);
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        ui::testing::advanceClock(0.6);
        auto list = core::OrderCatalog::sharedOrderCatalog()->orderList();
        // The streamed text names the failing case.
        EXPECT_EQ(std::find(list.begin(), list.end(), m_order) != list.end(), c.kept) << (c.orderID ? c.orderID : "no id");
        // The last pass popped the screen, so a new one is pushed for the next pass.
        m_detail = OrderInfoViewController::initWithOrder(m_order);
        m_navigation->pushViewController(m_detail, false);
        ui::testing::advanceClock(0.5);
    }
}

TEST_F(DetailPicturesTest, SwipeDeletesANumber)
{
    auto table = m_detail->myTable();
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell);
    cg::Point centre = ui::testing::screenCenterOf(*cell);
    // A drag 120 points to the left, in 8 steps over 0.2 s, reveals the row's delete button.
    ui::testing::drag(centre, cg::Point { centre.x - 120, centre.y }, 8, 0.2);
    ui::testing::advanceClock(0.5);
    auto button = ui::testing::findViewWithText("删除", table.get());
    ASSERT_TRUE(button);
    ASSERT_TRUE(ui::testing::tap(*button));
    ui::testing::advanceClock(0.5);
    // Row 1 held HQ88001234US. After the delete, two numbers remain and HT5566 moves to index 1.
    ASSERT_EQ(m_order->subExpressArray()->count(), 2u);
    EXPECT_EQ(m_order->subExpressArray()->objectAtIndexAs<core::SubExpress>(1)->exnum()->utf8(), "HT5566");
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
}

} // namespace
} // namespace detail_testing
