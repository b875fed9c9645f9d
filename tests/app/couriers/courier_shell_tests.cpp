// The courier tab inside the whole application: the shell makes it the third tab's root, and its
// title bar's add button starts a new order on that tab.
#include "tests/app/couriers/couriers_fixture.h"

#include "app/detail/order_info_view_controller.h"
#include "app/shell/app_delegate.h"

#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"

namespace app::testing {
namespace {

class CourierShellTest : public CouriersTest {
protected:
    void launch()
    {
        // The first-launch guide overlays have shown before.
        auto defaults = ns::UserDefaults::standardUserDefaults();
        defaults->setObject(ns::str("1"), AppDelegate::FirstLaunchKey);
        defaults->setObject(ns::str("1"), AppDelegate::FirstAddOrderLaunchKey);
        ASSERT_TRUE(launchApplication());
        settle();
    }
};

TEST_F(CourierShellTest, AddingAnOrderFromTheCourierTabPushesTheDetailOntoThatTab)
{
    startService();
    launch();
    auto tabs = m_delegate->tabBarController();
    ASSERT_TRUE(tabs);
    // The courier tab's button, tapped where the tab bar draws it.
    ASSERT_TRUE(ui::testing::tap(*tabs->buttons()[AppDelegate::ExpressTab]));
    settle();
    EXPECT_EQ(tabs->selectedIndex(), AppDelegate::ExpressTab);
    auto express = m_delegate->expressViewController();
    ASSERT_TRUE(express && express->isViewLoaded());
    EXPECT_EQ(express->menuBar()->selectedItemIndex(), ExpressViewController::ForwardingMenuIndex);
    EXPECT_GT(express->myTable()->numberOfRowsInSection(0), 0);

    ASSERT_TRUE(express->rightBarButton());
    ASSERT_TRUE(ui::testing::tap(*express->rightBarButton()));
    settle(1);
    auto* navigation = express->navigationController();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    EXPECT_EQ(tabs->selectedIndex(), AppDelegate::ExpressTab);
}

} // namespace
} // namespace app::testing
