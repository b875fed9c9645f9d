// The demo's tree of controllers on the screen: the waybill table, the message screen reached by
// a tap on its tab, an alert and an action sheet over them, each compared with a reference
// picture at scale 1 and 2; and the alert and sheet going away when a button is pressed.
#include "platform/graphics/text.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "tools/ui-demo/demo_tree.h"

#include <gtest/gtest.h>

namespace {

class DemoTreeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ui::testing::setPictureFolders(DEMO_REFERENCES_DIR, DEMO_RENDERED_DIR); }

    // Taps a tab the way a person would: on its button in the tab bar.
    bool tapTab(size_t index)
    {
        auto& controllers = m_tree.tabs->viewControllers();
        if (index >= controllers.size())
            return false;
        auto button = m_tree.tabs->tabBar()->buttonForItem(*controllers[index]->tabBarItem());
        return button && ui::testing::tap(*button);
    }

    std::string pictureName(const char* state) const { return std::string("demo_tree_") + state; }

    ui::testing::Session m_session;
    ui_demo::DemoTree m_tree = ui_demo::showDemoTree();
};

TEST_P(DemoTreeTest, waybillTableUnderANavigationBarWithFourTabs)
{
    EXPECT_EQ(m_tree.tabs->viewControllers().size(), 4u);
    EXPECT_EQ(ui::testing::findViewsByClassName("UITabBarButton", m_tree.tabs->tabBar().get()).size(), 4u);
    EXPECT_EQ(m_tree.messages->tabBarItem()->badgeValue(), "3");
    EXPECT_TRUE(ui::testing::findViewWithText("我的运单"));
    EXPECT_TRUE(ui::testing::findViewWithText("运单 1024338812"));
    EXPECT_TRUE(ui::testing::screenMatchesReference(pictureName("table"), GetParam()));
}

TEST_P(DemoTreeTest, messageScreenWithWrappedTextAStretchedButtonAndAShadowedGradient)
{
    ASSERT_TRUE(tapTab(1));
    EXPECT_EQ(m_tree.tabs->selectedIndex(), 1);
    ASSERT_TRUE(m_tree.wrappedLabel->window()) << "the message screen shows";
    auto& label = *m_tree.wrappedLabel;
    cg::Size text = cg::sizeWithFont(label.text(), label.font(), { label.bounds().size.width, 1000 }, cg::LineBreakMode::WordWrap);
    EXPECT_GE(text.height, 3 * label.font().lineHeight()) << "the text wraps over several lines";
    EXPECT_LE(text.height, label.bounds().size.height) << "and fits the label";
    EXPECT_TRUE(ui::testing::screenMatchesReference(pictureName("messages"), GetParam()));
}

TEST_P(DemoTreeTest, alertOverTheTable)
{
    auto alert = ui_demo::showDemoAlert();
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(ui::testing::visibleAlertView(), alert);
    EXPECT_TRUE(ui::testing::screenMatchesReference(pictureName("alert"), GetParam()));
    ASSERT_TRUE(ui::testing::pressAlertButton("取消"));
    ui::testing::advanceClock(0.3);
    EXPECT_FALSE(ui::testing::visibleAlertView());
}

TEST_P(DemoTreeTest, actionSheetOverTheMessages)
{
    ASSERT_TRUE(tapTab(1));
    auto sheet = ui_demo::showDemoActionSheet(m_tree);
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(ui::testing::visibleActionSheet(), sheet);
    EXPECT_TRUE(ui::testing::screenMatchesReference(pictureName("sheet"), GetParam()));
    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(ui::testing::visibleActionSheet());
}

INSTANTIATE_TEST_SUITE_P(Scales, DemoTreeTest, ::testing::Values(1, 2), [](const auto& info) {
    return "scale" + std::to_string(info.param);
});

} // namespace
