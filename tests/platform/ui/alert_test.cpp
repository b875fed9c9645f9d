/*
 * Drives alert views and action sheets through the testing driver: they are created, shown,
 * pressed by button title or index, and dismissed as the driver's clock moves past their
 * animations. Recording delegates log each callback with its index, so the tests can check both
 * the order of calls and how buttons are numbered. Other checks cover which window becomes key
 * again after dismissal, that long messages keep the buttons on screen, and where a sheet rests
 * and how it slides in. A parameterised suite compares rendered alerts and sheets with reference
 * pictures at scales 1 and 2.
 */
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::ActionSheet;
using ui::AlertView;

// Writes down every delegate call as "<call> <index>".
class RecordingAlertDelegate : public ui::AlertViewDelegate {
public:
    void clickedButtonAtIndex(AlertView&, long index) override { calls.push_back("clicked " + std::to_string(index)); }
    void willDismissWithButtonIndex(AlertView&, long index) override { calls.push_back("willDismiss " + std::to_string(index)); }
    void didDismissWithButtonIndex(AlertView&, long index) override { calls.push_back("didDismiss " + std::to_string(index)); }
    // The calls are kept in order, so the tests can check that "clicked" comes before
    // "willDismiss" and that "didDismiss" comes last.
    std::vector<std::string> calls;
};

// Records only clicks and the final dismissal; the sheet tests expect no "willDismiss" entries.
class RecordingSheetDelegate : public ui::ActionSheetDelegate {
public:
    void clickedButtonAtIndex(ActionSheet&, long index) override { calls.push_back("clicked " + std::to_string(index)); }
    void didDismissWithButtonIndex(ActionSheet&, long index) override { calls.push_back("didDismiss " + std::to_string(index)); }
    std::vector<std::string> calls;
};

class AlertTest : public ::testing::Test {
protected:
    // Sets the folders used by the reference-picture comparisons to the two folder macros.
    void SetUp() override { ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR); }

    ui::testing::Session m_session;
    // Shared pointers, because the alerts and sheets are created with the delegate as a shared
    // pointer.
    std::shared_ptr<RecordingAlertDelegate> m_alert_delegate = std::make_shared<RecordingAlertDelegate>();
    std::shared_ptr<RecordingSheetDelegate> m_sheet_delegate = std::make_shared<RecordingSheetDelegate>();
};

TEST_F(AlertTest, PressingAButtonTellsTheDelegateThenDismisses)
{
    auto screen = ui::Window::create();
    screen->makeKeyAndVisible();
    {
        // The cancel title takes index 0, and the other titles are numbered after it, from 1.
        auto alert = AlertView::create("提示", "确定要删除这个订单吗？", m_alert_delegate, "取消", { "删除" });
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
        alert->show();
        EXPECT_TRUE(alert->isVisible());
        EXPECT_TRUE(alert->window()->isKeyWindow());
    }
    // The window keeps the alert alive while it shows.
    auto shown = ui::testing::visibleAlertView();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), "提示");
    EXPECT_TRUE(ui::testing::findViewWithText("确定要删除这个订单吗？"));

    // A press reports the click and "willDismiss" at once; "didDismiss" only comes once the 0.3 s
    // dismissal has run on the clock.
    ASSERT_TRUE(ui::testing::pressAlertButton("删除"));
    EXPECT_EQ(m_alert_delegate->calls, (std::vector<std::string> { "clicked 1", "willDismiss 1" }));
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(m_alert_delegate->calls, (std::vector<std::string> { "clicked 1", "willDismiss 1", "didDismiss 1" }));
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(ui::testing::visibleAlertView(), nullptr);
    EXPECT_TRUE(screen->isKeyWindow()) << "the window below becomes key again";
    // Once no alert shows, pressing by title finds no button and returns false.
    EXPECT_FALSE(ui::testing::pressAlertButton("删除"));
}

TEST_F(AlertTest, WhenTheWindowBelowWentAwayTheFrontNormalWindowGetsTheKey)
{
    auto screen = ui::Window::create();
    screen->makeKeyAndVisible();
    auto overlay = ui::Window::create();
    overlay->makeKeyAndVisible();
    // An empty delegate and only a cancel button. The overlay that was key when the alert appeared
    // is hidden before the alert is dismissed, so the key cannot go back to it.
    AlertView::create("提示", "分享失败", {}, "确定")->show();
    overlay->setHidden(true);
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    ui::testing::advanceClock(0.3);
    EXPECT_TRUE(screen->isKeyWindow());
}

TEST_F(AlertTest, ALongMessageLeavesTheButtonsOnTheScreen)
{
    std::string notice;
    // 40 copies of a 12-character sentence make a message far taller than the screen.
    for (int i = 0; i < 40; ++i)
        notice += "您的包裹已到达派送站点。";
    for (long buttons : { 1L, 2L, 3L }) {
        SCOPED_TRACE(buttons);
        std::vector<std::string> others { "查看", "稍后" };
        // Keeps the first buttons-1 other titles: none for 1, "查看" for 2, and both for 3.
        others.resize(static_cast<size_t>(buttons - 1));
        auto alert = AlertView::create("通知", notice, m_alert_delegate, "确定", others);
        alert->show();
        cg::Rect screen = alert->window()->bounds();
        EXPECT_TRUE(cg::RectContainsRect(screen, alert->frame()));
        // Cleared before each press, so each round compares only its own three calls.
        m_alert_delegate->calls.clear();
        ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
        ui::testing::advanceClock(0.3);
        EXPECT_EQ(m_alert_delegate->calls, (std::vector<std::string> { "clicked 0", "willDismiss 0", "didDismiss 0" }));
    }
}

TEST_F(AlertTest, CancelIndexAndButtonsAddedLater)
{
    // With no cancel title, the cancel index is -1 and buttons added later are numbered from 0.
    auto alert = AlertView::create("标题", "", m_alert_delegate, std::nullopt);
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    EXPECT_EQ(alert->addButtonWithTitle("好"), 0);
    EXPECT_EQ(alert->addButtonWithTitle("以后再说"), 1);
    alert->setCancelButtonIndex(1);
    EXPECT_EQ(alert->cancelButtonIndex(), 1);
    // With cancel at 1, the first other button is "好" at 0.
    EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
    alert->setCancelButtonIndex(7);
    EXPECT_EQ(alert->cancelButtonIndex(), -1) << "an index without a button means none";
    alert->setCancelButtonIndex(1);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "以后再说");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "");

    alert->show();
    // The long literal picks the press-by-index overload rather than the one taking a title.
    ASSERT_TRUE(ui::testing::pressAlertButton(1L));
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(m_alert_delegate->calls, (std::vector<std::string> { "clicked 1", "willDismiss 1", "didDismiss 1" }));

    // Dismissing from code tells no click, and without animation it is over at once.
    m_alert_delegate->calls.clear();
    // The same alert is shown again after its dismissal. Without animation, both dismissal calls
    // arrive during the call itself.
    alert->show();
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(m_alert_delegate->calls, (std::vector<std::string> { "willDismiss 0", "didDismiss 0" }));
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(m_alert_delegate->calls.size(), 2u) << "a hidden alert does not dismiss again";
}

TEST_F(AlertTest, TheFrontAlertTakesTheTouches)
{
    auto first = AlertView::create("第一个", "", m_alert_delegate, "好");
    auto second = AlertView::create("第二个", "", m_alert_delegate, "好");
    first->show();
    // The second alert shows in front, so the press on "好" goes to it and not to the first.
    second->show();
    EXPECT_EQ(ui::testing::visibleAlertView(), second);
    ASSERT_TRUE(ui::testing::pressAlertButton("好"));
    ui::testing::advanceClock(0.3);
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(ui::testing::visibleAlertView(), first);
    EXPECT_EQ(AlertView::shownAlertViews().size(), 2u);
}

TEST_F(AlertTest, SheetNumbersDestructiveFirstAndCancelLast)
{
    auto screen = ui::Window::create();
    screen->makeKeyAndVisible();
    // A sheet numbers its destructive button 0, then the other titles (1 and 2), and puts cancel
    // last (3), making 4 buttons.
    auto sheet = ActionSheet::create("分享到", m_sheet_delegate, "取消", "删除订单", { "微博", "短信" });
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->numberOfButtons(), 4);

    sheet->showInView(screen);
    // 0.4 s lets the slide-in finish before the frame is checked.
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(ui::testing::visibleActionSheet(), sheet);
    // 480 is the screen height in points here.
    EXPECT_DOUBLE_EQ(sheet->frame().origin.y + sheet->frame().size.height, 480) << "it rests on the bottom edge";

    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(m_sheet_delegate->calls, (std::vector<std::string> { "clicked 3", "didDismiss 3" }));
    EXPECT_FALSE(sheet->isVisible());

    m_sheet_delegate->calls.clear();
    sheet->showInView(screen);
    ui::testing::advanceClock(0.4);
    // Index 0 is the destructive button "删除订单".
    ASSERT_TRUE(ui::testing::pressActionSheetButton(0L));
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(m_sheet_delegate->calls, (std::vector<std::string> { "clicked 0", "didDismiss 0" }));
}

TEST_F(AlertTest, SheetSlidesUpFromTheBottom)
{
    auto screen = ui::Window::create();
    screen->makeKeyAndVisible();
    auto sheet = ActionSheet::create("", m_sheet_delegate, "取消", std::nullopt, { "拍照" });
    sheet->showInView(screen);
    double height = sheet->frame().size.height;
    // For example, a sheet 100 high would rest with its top at 380. Midway through the slide its
    // top must lie between 380 and the bottom edge at 480.
    double restingTop = 480 - height;
    // The top edge on the screen now (the position is the centre).
    auto shownTop = [&] { return sheet->layer()->presentationState().position.y - height / 2; };
    ui::testing::advanceClock(0.15);
    double midway = shownTop();
    EXPECT_GT(midway, restingTop);
    EXPECT_LT(midway, 480);
    // 0.15 + 0.2 = 0.35 s is past the end of the slide-in, so the sheet is at rest.
    ui::testing::advanceClock(0.2);
    EXPECT_DOUBLE_EQ(shownTop(), restingTop);
}

// The integer parameter is the drawing scale for the reference pictures.
class AlertPictureTest : public AlertTest, public ::testing::WithParamInterface<int> { };

TEST_P(AlertPictureTest, AlertsAndSheetsLookRight)
{
    double scale = GetParam();
    auto screen = ui::Window::create();
    screen->setBackgroundColor(cg::Color(0.93, 0.93, 0.9, 1));
    // Text all over the screen behind: none of it may show through a panel, all of it dimmed.
    for (int row = 0; row < 15; ++row) {
        auto line = ui::Label::create(cg::RectMake(0, 20 + row * 30, 320, 30));
        line->setText("顺丰速运 SF1234567890 已签收");
        line->setFont(cg::Font::boldSystemFontOfSize(22));
        // No label background, so the text draws straight over the window's colour, and any of it
        // showing through a panel would spoil the pictures.
        line->setBackgroundColor(std::nullopt);
        screen->addSubview(line);
    }
    screen->makeKeyAndVisible();

    auto two = AlertView::create("网络错误", "无法连接到服务器，请检查网络设置后重试。", m_alert_delegate, "取消", { "重试" });
    two->show();
    // First compares the alert alone, then the whole screen with the dimmed text behind it.
    EXPECT_TRUE(ui::testing::matchesReference(*two, "alert_two_buttons", scale));
    EXPECT_TRUE(ui::testing::screenMatchesReference("alert_two_buttons_screen", scale));
    // Dismissed without animation, so the next alert is alone on the screen when it is compared.
    two->dismissWithClickedButtonIndex(0, false);

    auto three = AlertView::create("给我们评分", "喜欢这个应用吗？花一分钟给我们评个分吧。", m_alert_delegate, "不，谢谢", { "去评分", "以后提醒我" });
    three->show();
    EXPECT_TRUE(ui::testing::matchesReference(*three, "alert_three_buttons", scale));
    three->dismissWithClickedButtonIndex(0, false);

    auto sheet = ActionSheet::create("分享这个快递单号", m_sheet_delegate, "取消", "删除", { "微博", "短信", "邮件" });
    sheet->showInView(screen);
    ui::testing::advanceClock(0.4);
    EXPECT_TRUE(ui::testing::screenMatchesReference("sheet_share_screen", scale));
}

// Runs the picture test at scales 1 and 2.
INSTANTIATE_TEST_SUITE_P(Scales, AlertPictureTest, ::testing::Values(1, 2));

} // namespace
