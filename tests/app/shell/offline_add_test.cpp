// Adding an order while the tracking service is away, as a person does it: the application
// launched with its delegate, the network counted as up, the service process stopped and its
// port refusing connections; every step a tap where things are drawn.
#include "tests/app/shell/app_fixture.h"

#include "tests/support/port_hold.h"

#include "app/detail/order_info_cell.h"
#include "app/detail/order_info_view_controller.h"
#include "app/orders/order_list_view_controller.h"
#include "app/picker/express_list_view_controller.h"

#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/ui/testing/typing.h"

#include <fstream>
#include <iterator>

namespace app::testing {
namespace {

class OfflineAddTest : public AppTest {
protected:
    OfflineAddTest() : AppTest(SHELL_REFERENCES_DIR, SHELL_RENDERED_DIR) { }

    static std::string tipText()
    {
        return toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or("");
    }

    static bool waitForTipToGo()
    {
        return runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10);
    }

    // Takes a guide overlay away through its own button.
    static void dismissGuide(long tag)
    {
        auto overlay = ui::testing::findViewWithTag(tag);
        ASSERT_TRUE(overlay);
        auto button = overlay->subviews().front();
        EXPECT_EQ(ui::testing::tap(ui::testing::screenCenterOf(*button)), button);
        EXPECT_FALSE(ui::testing::findViewWithTag(tag));
    }

    std::shared_ptr<OrderInfoViewController> visibleDetail() const
    {
        return std::dynamic_pointer_cast<OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
    }

    // From the orders tab's add button to a number confirmed in the input panel.
    void addNumber(const std::string& courier, const std::string& number)
    {
        auto list = m_delegate->orderListViewController();
        ASSERT_TRUE(list->rightBarButton());
        ASSERT_TRUE(ui::testing::tap(*list->rightBarButton()));
        settle();
        auto detail = visibleDetail();
        ASSERT_TRUE(detail);
        ASSERT_NO_FATAL_FAILURE(dismissGuide(AppDelegate::FirstAddOrderGuideTag));

        ASSERT_TRUE(ui::testing::tap(*detail->addButton()));
        settle();
        ASSERT_TRUE(ui::testing::pressActionSheetButton("国内快递"));
        settle();
        auto picker = std::dynamic_pointer_cast<ExpressListViewController>(detail->modalViewController());
        ASSERT_TRUE(picker);
        auto data = picker->data();
        long row = -1;
        for (size_t i = 0; data && i < data->count(); ++i)
            if (data->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8() == courier)
                row = static_cast<long>(i);
        ASSERT_GE(row, 0) << courier;
        picker->myTable()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
        picker->myTable()->layoutIfNeeded();
        auto cell = picker->myTable()->cellForRowAtIndexPath({ 0, row });
        ASSERT_TRUE(cell);
        ASSERT_TRUE(ui::testing::tap(*cell));
        settle();
        ASSERT_TRUE(detail->inputView());
        ASSERT_TRUE(ui::testing::type(*detail->inputView()->textField(), number));
        ASSERT_TRUE(ui::testing::tap(*detail->rightBarButton()));
    }

    static std::vector<std::string> rowTexts(OrderInfoViewController& detail)
    {
        std::vector<std::string> rows;
        auto table = detail.myTable();
        table->layoutIfNeeded();
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<OrderInfoCell>(table->cellForRowAtIndexPath({ 0, row }));
            rows.push_back(cell ? cell->nameLabel()->text() + " | " + cell->numLabel()->text() + " | " + cell->summaryLabel()->text() : "(not shown)");
        }
        return rows;
    }

    std::string archive()
    {
        settle();
        std::ifstream file(core::OrderCatalog::archivePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
};

TEST_F(OfflineAddTest, ANumberAddedWhileTheServiceIsAwayIsKeptAndQueriedWhenItReturns)
{
    launchAndSettle();
    ASSERT_NO_FATAL_FAILURE(dismissGuide(AppDelegate::FirstLaunchGuideTag));
    // The push token goes out once the user id is known; sent after the service went, its
    // failure tip would cover the screen.
    ASSERT_TRUE(waitForTokenReport());
    // So must every other launch request, answered and handled: one still on its way when the
    // service goes would fail, and its tip would take the taps meant for the guide below.
    ASSERT_TRUE(runUntil([] { return toolkit::CSUtil::mainQueue()->operationCount() == 0; }, 10));
    settle();
    ASSERT_TRUE(waitForTipToGo());

    int port = m_tracking->port();
    m_tracking->stop();
    diru::testing::PortHold hold(port);
    ASSERT_TRUE(hold.held());

    ASSERT_NO_FATAL_FAILURE(addNumber("迅驰速运", "XC20131201"));
    auto detail = visibleDetail();
    ASSERT_TRUE(detail);
    auto order = detail->data();
    ASSERT_TRUE(runUntil([&] { return order->step() == OrderInfoViewController::StepOffline; }, 30));
    EXPECT_EQ(tipText(), "网络请求失败，请检查后重试");
    settle();
    auto localID = order->order()->orderID()->utf8();
    ASSERT_FALSE(localID.empty());
    EXPECT_EQ(localID[0], '$');
    auto rows = rowTexts(*detail);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "迅驰速运 | 快递号:XC20131201 | 状态:网络连失败，请检查后重试");
    // Stored with its local id and the number, in the offline state.
    auto stored = archive();
    EXPECT_NE(stored.find(localID), std::string::npos);
    EXPECT_NE(stored.find("XC20131201"), std::string::npos);
    EXPECT_EQ(served("create.order=0"), 0u);

    // The service returns where it was: the update loop creates the order and queries the number.
    hold.release();
    m_options.port = port;
    m_tracking = diru::testing::startTrackingService(m_options);
    ASSERT_TRUE(runUntil([&] { return order->order()->isLegal() && served("query.exnum=0") == 1; }, 300));
    ASSERT_TRUE(runUntil([&] {
        auto now = rowTexts(*detail);
        return now.size() == 1 && now[0].find("网络连失败") == std::string::npos;
    }, 30));
    settle();
    EXPECT_EQ(served("create.order=0"), 1u);
    rows = rowTexts(*detail);
    ASSERT_EQ(rows.size(), 1u) << "the number is not added twice";
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20131201 | 状态:", 0), 0u) << rows[0];
    auto serviceID = order->order()->orderID()->utf8();
    stored = archive();
    EXPECT_NE(stored.find(serviceID), std::string::npos);
    EXPECT_EQ(stored.find(localID), std::string::npos);
}

} // namespace
} // namespace app::testing
