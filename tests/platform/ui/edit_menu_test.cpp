// The edit menu driven as a person would: shown over a pressed line, its items tapped where
// they are drawn and their actions sent along the responder chain, hidden by a tap elsewhere,
// placed by the room around its target; and how it and the keyboard look over a screen.
#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/menu_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;
using cg::RectMake;

// A line that can be copied, as a screen's pressed row would be.
class CopyableLine final : public Label {
public:
    static std::shared_ptr<CopyableLine> create(const cg::Rect& frame)
    {
        // The constructor is private, so make_shared cannot reach it, and create calls new inside
        // the class instead.
        return std::shared_ptr<CopyableLine>(new CopyableLine(frame));
    }
    bool canBecomeFirstResponder() const override { return true; }
    // Only CopyAction is taken, so every other item is left to responders further along the chain.
    bool canPerformAction(std::string_view action, ns::Object*) const override { return action == CopyAction; }
    // Records each action name, so a test can tell who received a tapped item and how many times.
    void performAction(std::string_view action, ns::Object*) override { performed.emplace_back(action); }
    std::vector<std::string> performed;

private:
    explicit CopyableLine(const cg::Rect& frame)
        : Label(frame)
    {
    }
};

// The line's container, further along the chain, takes a custom item.
class ForwardingPanel final : public View {
public:
    static std::shared_ptr<ForwardingPanel> create(const cg::Rect& frame)
    {
        return std::shared_ptr<ForwardingPanel>(new ForwardingPanel(frame));
    }
    // The panel takes only forward:, and it receives that action as the line's superview along the
    // chain.
    bool canPerformAction(std::string_view action, ns::Object*) const override { return action == "forward:"; }
    void performAction(std::string_view action, ns::Object*) override { performed.emplace_back(action); }
    std::vector<std::string> performed;

private:
    explicit ForwardingPanel(const cg::Rect& frame)
        : View(frame)
    {
    }
};

class EditMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Folders used by screenMatchesReference in the two picture tests.
        ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
        m_window = Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        // The panel starts at y 20, so the line at y 200 inside it has its top at screen y 220.
        // The menu-frame cases are worked from that number.
        m_panel = ForwardingPanel::create(RectMake(0, 20, 320, 460));
        m_line = CopyableLine::create(RectMake(10, 200, 300, 24));
        m_line->setText("2012-06-01 10:20 快件已签收，签收人：本人");
        m_line->setFont(cg::Font::systemFontOfSize(14));
        m_panel->addSubview(m_line);
        m_window->addSubview(m_panel);
        m_window->makeKeyAndVisible();
        // Observes every notification name and keeps only those that start with the menu
        // controller's prefix.
        ns::NotificationCenter::defaultCenter()->addObserver(this, std::nullopt, nullptr, [this](const std::shared_ptr<ns::Notification>& n) {
            // substr drops the 16-character prefix and the last 16 characters, leaving the short
            // part that the tests compare, such as WillShow.
            if (n->name().starts_with("UIMenuController"))
                m_posted.push_back(n->name().substr(16, n->name().size() - 16 - 16));
        });
    }
    void TearDown() override
    {
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
        ns::DeviceRecord::current().reset();
    }

    MenuController& menu() { return MenuController::sharedMenuController(); }
    void showOver(const cg::Rect& target, bool animated = false)
    {
        // The line must be first responder before showing, because the menu asks the chain from
        // the first responder. With animated false, both WillShow and DidShow are posted before
        // this returns.
        ASSERT_TRUE(m_line->becomeFirstResponder());
        menu().setTargetRect(target, m_line);
        menu().setMenuVisible(true, animated);
    }

    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<ForwardingPanel> m_panel;
    std::shared_ptr<CopyableLine> m_line;
    std::vector<std::string> m_posted;
};

TEST_F(EditMenuTest, CopyTappedWhereDrawnReachesTheFirstResponderThatCanCopy)
{
    // delete: is offered, but no responder along the chain takes it.
    menu().setMenuItems({ MenuItem::create("转发", "forward:"), MenuItem::create("删除", "delete:") });
    // Animated, so WillShow is posted at once and DidShow only after fadeDuration on the test
    // clock.
    showOver(m_line->bounds(), true);
    EXPECT_TRUE(menu().isMenuVisible());
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillShow" }));
    ui::testing::advanceClock(MenuController::fadeDuration);
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillShow", "DidShow" }));
    // Nobody along the chain deletes, so that item stays out.
    EXPECT_EQ(ui::testing::visibleMenuItemTitles(), (std::vector<std::string> { "复制", "转发" }));

    m_posted.clear();
    // pressMenuItem returns false when no visible item has that title.
    ASSERT_TRUE(ui::testing::pressMenuItem("复制"));
    EXPECT_EQ(m_line->performed, (std::vector<std::string> { "copy:" }));
    EXPECT_TRUE(m_panel->performed.empty());
    // Hiding begins as soon as an item is pressed; the fade only delays DidHide.
    EXPECT_FALSE(menu().isMenuVisible());
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillHide" }));
    ui::testing::advanceClock(MenuController::fadeDuration);
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillHide", "DidHide" }));
    // Hit-testing the line's screen centre reaches the app window again, so no menu window lies
    // over it once the fade is done.
    EXPECT_EQ(WindowServer::shared().hitTest(ui::testing::screenCenterOf(*m_line))->window(), m_window.get()) << "the menu's window is gone";

    // A custom item goes to the first responder along the chain that takes it.
    showOver(m_line->bounds());
    ASSERT_TRUE(ui::testing::pressMenuItem("转发"));
    EXPECT_EQ(m_panel->performed, (std::vector<std::string> { "forward:" }));
    // The count is still one: the line declined forward:, so the action went on to the panel.
    EXPECT_EQ(m_line->performed.size(), 1u);
}

TEST_F(EditMenuTest, TapElsewhereOnlyHides)
{
    showOver(m_line->bounds());
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillShow", "DidShow" })) << "not animated: did at once";
    // The point (160,400) lies well below the menu, which sits over the line between about y 172
    // and 220.
    auto touched = ui::testing::tap({ 160, 400 });
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->className(), "UIMenuWindow") << "the tap is the menu's, not the screen's";
    EXPECT_FALSE(menu().isMenuVisible());
    ui::testing::advanceClock(1);
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillShow", "DidShow", "WillHide", "DidHide" }));
    EXPECT_TRUE(m_line->performed.empty());
    // Pressing fails once the menu is hidden, because no item is drawn.
    EXPECT_FALSE(ui::testing::pressMenuItem("复制"));
}

TEST_F(EditMenuTest, ShowsNothingWithoutAResponderThatTakesAnItem)
{
    // A target is set, but nothing is first responder yet.
    menu().setTargetRect(m_line->bounds(), m_line);
    menu().setMenuVisible(true);
    EXPECT_FALSE(menu().isMenuVisible()) << "no first responder";

    auto field = TextField::create(RectMake(10, 100, 200, 31));
    m_window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    menu().setMenuVisible(true);
    EXPECT_FALSE(menu().isMenuVisible()) << "a first responder whose chain takes no item";
    // A refused show posts nothing, not even WillShow.
    EXPECT_TRUE(m_posted.empty());

    // The chain is asked again on update: the items follow the first responder.
    menu().setMenuItems({ MenuItem::create("转发", "forward:") });
    showOver(m_line->bounds());
    EXPECT_EQ(ui::testing::visibleMenuItemTitles(), (std::vector<std::string> { "复制", "转发" }));
    // Clearing the custom items leaves only the copy item, because update asks the chain again
    // with the new list.
    menu().setMenuItems({});
    menu().update();
    EXPECT_EQ(ui::testing::visibleMenuItemTitles(), (std::vector<std::string> { "复制" }));
    // After the record's language changes, update redraws the system item's title in English.
    ns::DeviceRecord::current().setLanguage("en");
    menu().update();
    EXPECT_EQ(ui::testing::visibleMenuItemTitles(), (std::vector<std::string> { "Copy" }));
}

TEST_F(EditMenuTest, BubbleSitsAboveItsTargetWhenThereIsRoomAndStaysOnTheScreen)
{
    // Worked numbers, with the line spanning screen x 10 to 310 and a bubble 52 by 48. Above:
    // centre x 160 gives x 134, and y is 220-48=172. No room: the target spans screen y 30 to 40,
    // and above it would start at -18, under the status bar, so the bubble goes under at 40.
    // Forced under: 220+24=244. Right edge: centre 315 gives 289, pulled back to 262 so it ends at
    // 314. Left edge: centre 2 gives -24, pulled to 6. Near bottom: under at 490 would pass 480,
    // so it is pulled up to 432.
    struct Case {
        const char* name;
        cg::Rect target; // in the line's space; the line's top is at screen y 220
        MenuControllerArrowDirection direction;
        cg::Rect frame;
    } cases[] = {
        { "above", RectMake(0, 0, 300, 24), MenuControllerArrowDirection::Default, RectMake(134, 172, 52, 48) },
        { "no room under the status bar", RectMake(0, -190, 300, 10), MenuControllerArrowDirection::Default, RectMake(134, 40, 52, 48) },
        { "forced under", RectMake(0, 0, 300, 24), MenuControllerArrowDirection::Up, RectMake(134, 244, 52, 48) },
        { "at the right edge", RectMake(300, 0, 10, 24), MenuControllerArrowDirection::Default, RectMake(262, 172, 52, 48) },
        { "at the left edge", RectMake(-10, 0, 4, 24), MenuControllerArrowDirection::Default, RectMake(6, 172, 52, 48) },
        { "near the bottom", RectMake(0, 250, 300, 20), MenuControllerArrowDirection::Up, RectMake(134, 432, 52, 48) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu().setArrowDirection(c.direction);
        showOver(c.target);
        EXPECT_EQ(menu().menuFrame(), c.frame);
        // Hidden after each case, so the next showOver starts from a hidden menu.
        menu().setMenuVisible(false);
    }
}

TEST_F(EditMenuTest, HideOvertakenByAShowLeavesTheNewMenu)
{
    showOver(m_line->bounds());
    // Hides with animation and then shows again before the fade ends.
    menu().setMenuVisible(false, true);
    menu().setMenuVisible(true);
    ui::testing::advanceClock(1);
    EXPECT_TRUE(menu().isMenuVisible());
    // The first hide's DidHide still arrives after the new show's pair, yet the menu stays visible
    // and usable.
    EXPECT_EQ(m_posted, (std::vector<std::string> { "WillShow", "DidShow", "WillHide", "WillShow", "DidShow", "DidHide" }));
    ASSERT_TRUE(ui::testing::pressMenuItem("复制"));
    EXPECT_EQ(m_line->performed.size(), 1u);
}

TEST_F(EditMenuTest, PictureOverALine)
{
    m_line->setBackgroundColor(cg::Color(0.80, 0.87, 0.97, 1));
    menu().setMenuItems({ MenuItem::create("转发", "forward:") });
    showOver(m_line->bounds());
    EXPECT_TRUE(ui::testing::screenMatchesReference("edit_menu_over_line", 2));
}

TEST_F(EditMenuTest, PictureOfTheKeyboardOverAScreenUnderTheStatusBar)
{
    auto& app = Application::sharedApplication();
    // Reset before launch and again at the end, so the black opaque status bar does not carry into
    // other tests.
    app.reset();
    ASSERT_TRUE(app.launchWithOptions());
    app.setStatusBarStyle(StatusBarStyle::BlackOpaque);
    auto field = TextField::create(RectMake(10, 40, 300, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("快递单号");
    m_window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Waits out the keyboard's animation, so the picture shows the keyboard fully in place.
    ui::testing::advanceClock(Keyboard::animationDuration);
    EXPECT_TRUE(ui::testing::screenMatchesReference("keyboard_over_screen", 2));
    app.reset();
}

} // namespace
