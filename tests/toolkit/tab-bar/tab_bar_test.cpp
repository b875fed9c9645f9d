/*
 * Tests the rotable tab bar controller and its vertical buttons on top of the platform tab bar.
 * The RotableTabBar fixture builds what the application delegate builds: four view controllers, a
 * background image, one VerticalButton per tab from the titles and icons tables, then selection of
 * the first tab. That selection already tells the recording delegate. The tests check the bar's
 * place, the button frames, selection, touchability, delegate calls and logged precondition
 * failures. They also check button replacement, badges, portrait-only rotation, the sliding
 * selection view and a per-scale rendered picture compared with a reference.
 */
#include "toolkit/controllers/appearance.h"
#include "toolkit/tab-bar/rotable_tab_bar_controller.h"
#include "toolkit/tab-bar/tab_bar_sugar.h"
#include "toolkit/tab-bar/vertical_button.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/log.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using toolkit::RotableTabBarController;
using toolkit::VerticalButton;

namespace {

// Index-aligned with icons; build(n) uses the first n entries of each, so n can be at most 4.
const char* const titles[] = { "运单", "资讯", "快递", "设置" };
const char* const icons[] = { "tab_orders_icon.png", "tab_info_icon.png", "tab_express_icon.png", "tab_icon_setting_icon.png" };

class Delegate : public ui::TabBarControllerDelegate {
public:
    Delegate()
    {
        // Records each call's controller in order; the setSelectedIndex in build already adds one.
        didSelectViewController = [this](ui::TabBarController&, ui::ViewController& controller) { m_told.push_back(&controller); };
    }
    std::vector<ui::ViewController*> m_told;
};

class RotableTabBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolkit::installAppearance();
        ui::testing::setPictureFolders(TAB_BAR_REFERENCES_DIR, TAB_BAR_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
        m_tabs = RotableTabBarController::create();
        m_tabs->setDelegate(m_delegate);
        for (int i = 0; i < 4; ++i)
            m_controllers.push_back(ui::ViewController::create());
    }
    // The device record is process-wide, and the picture tests change its scale.
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    // What the application delegate does: controllers, background, `buttons` buttons in order,
    // then the first tab; the controller's view fills the screen.
    void build(int buttons = 4)
    {
        // Controllers come first, because setButton with no controllers is refused, as the
        // precondition test shows.
        m_tabs->setViewControllers(m_controllers);
        m_tabs->view()->setFrame(ui::Screen::mainScreen().bounds());
        m_window->addSubview(m_tabs->view());
        m_tabs->setBackgroundView(ui::ImageView::createWithImage(ui::imageNamed("tab_bg.png")));
        for (int i = 0; i < buttons; ++i) {
            auto button = VerticalButton::initWithFrame(cg::RectZero);
            button->setNormalImage(ui::imageNamed(icons[i]));
            button->setSelectedImage(ui::imageNamed("tabs_btn_bg_pressed_e.png"));
            button->setTitle(titles[i]);
            button->setTitleColor(cg::Color(0.31640625, 0.36328125, 0.40234375));
            // Buttons go in slot order, so each index is the next free one; a gap would be
            // refused.
            m_tabs->setButton(button, i);
        }
        m_tabs->setSelectedIndex(0);
    }

    const std::vector<std::shared_ptr<VerticalButton>>& buttons() { return m_tabs->buttons(); }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<RotableTabBarController> m_tabs;
    std::shared_ptr<Delegate> m_delegate = std::make_shared<Delegate>();
    std::vector<std::shared_ptr<ui::ViewController>> m_controllers;
};

} // namespace

TEST_F(RotableTabBar, theBarSitsAtTheBottomAndTheButtonsShareIt)
{
    build();
    auto& bar = m_tabs->tabBar();
    // The bar is 45 tall at the bottom of the 480-point screen: 480 - 45 = 435. The transition
    // view above it ends where the bar begins.
    EXPECT_EQ(bar->frame(), cg::RectMake(0, 435, 320, 45));
    EXPECT_DOUBLE_EQ(m_tabs->transitionView()->frame().size.height, 435);
    EXPECT_TRUE(m_tabs->transitionView()->clipsToBounds());
    // The platform's own tab buttons are taken out of the bar, leaving only the VerticalButtons.
    EXPECT_FALSE(ui::testing::findViewByClassName("UITabBarButton", bar.get()));
    EXPECT_FALSE(bar->backgroundImage());
    EXPECT_EQ(bar->backgroundColor(), cg::Color::clearColor());
    EXPECT_FALSE(bar->clipsToBounds());
    // One point above the bar and 47 tall, 45 + 2, so it overhangs the bar by a point at the top
    // and bottom.
    EXPECT_EQ(m_tabs->backgroundView()->frame(), cg::RectMake(0, -1, 320, 47));
    ASSERT_EQ(buttons().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Four buttons share 320 points, 80 each at x = 80 * i, tagged 100 + i.
        EXPECT_EQ(buttons()[i]->frame(), cg::RectMake(80.0 * i, 0, 80, 45)) << i;
        EXPECT_EQ(buttons()[i]->tag(), 100 + static_cast<long>(i));
        EXPECT_EQ(buttons()[i]->superview(), bar.get());
    }
    auto& selection = m_tabs->selectionView();
    ASSERT_TRUE(selection);
    // As wide as a button and 9 tall, at y 35 (49 - 14).
    EXPECT_EQ(selection->frame(), cg::RectMake(0, 49 - 14, 80, 9));

    // Switching tabs lets the platform place the bar its own way; it is put back at once.
    m_tabs->setSelectedIndex(3);
    EXPECT_EQ(bar->frame(), cg::RectMake(0, 435, 320, 45));
    // Drawing runs the same fixing step on any bar.
    auto plain = ui::TabBarController::create();
    plain->setViewControllers({ ui::ViewController::create(), ui::ViewController::create() });
    ui::renderView(*plain->view(), 1);
    EXPECT_EQ(plain->tabBar()->frame(), cg::RectMake(0, 435, 320, 45));
    EXPECT_FALSE(ui::testing::findViewByClassName("UITabBarButton", plain->tabBar().get()));
}

TEST_F(RotableTabBar, theBarStaysAtTheScreensBottomUnderAControllerInTheApplicationFrame)
{
    build();
    // The application frame is 20 points shorter, so the bar sits at 460 - 45 = 415 in the
    // controller's view and still reaches the screen's bottom.
    m_tabs->view()->setFrame(ui::Screen::mainScreen().applicationFrame());
    m_tabs->setSelectedIndex(1);
    auto& bar = m_tabs->tabBar();
    EXPECT_EQ(bar->frame(), cg::RectMake(0, 415, 320, 45));
    EXPECT_DOUBLE_EQ(m_tabs->transitionView()->frame().size.height, 415);
    // x 200 lies in the third button's span, 160 to 240, and y 470 lies inside the bar's 435 to
    // 480 on screen.
    ui::View* hit = ui::WindowServer::shared().hitTest({ 200, 470 }).get();
    EXPECT_TRUE(hit && (hit == buttons()[2].get() || hit->isDescendantOfView(buttons()[2].get()))) << "the third tab's button is drawn at the bottom";
}

TEST_F(RotableTabBar, tappingATabMovesTheSelectionAndTellsTheDelegate)
{
    build();
    // Selecting the first tab at start-up tells the delegate too.
    ASSERT_EQ(m_delegate->m_told, std::vector<ui::ViewController*> { m_controllers[0].get() });
    // The platform had selected it already: selected again, its button stays touchable.
    EXPECT_TRUE(buttons()[0]->isSelected());
    EXPECT_TRUE(buttons()[0]->isUserInteractionEnabled());

    ASSERT_TRUE(ui::testing::tap(*buttons()[2]));
    EXPECT_EQ(m_tabs->selectedIndex(), 2);
    EXPECT_FALSE(buttons()[0]->isSelected());
    EXPECT_TRUE(buttons()[0]->isUserInteractionEnabled());
    EXPECT_TRUE(buttons()[2]->isSelected());
    // The selected button takes no touches, which is why the next tap sends nothing.
    EXPECT_FALSE(buttons()[2]->isUserInteractionEnabled());
    ASSERT_EQ(m_delegate->m_told.size(), 2u);
    EXPECT_EQ(m_delegate->m_told[1], m_controllers[2].get());

    // The selected tab takes no more taps.
    ui::testing::tap(*buttons()[2]);
    EXPECT_EQ(m_delegate->m_told.size(), 2u);

    // Selecting the selected tab by program keeps its button selected and touchable.
    m_tabs->setSelectedIndex(2);
    EXPECT_TRUE(buttons()[2]->isSelected());
    EXPECT_TRUE(buttons()[2]->isUserInteractionEnabled());
    EXPECT_EQ(m_delegate->m_told.size(), 3u);
}

TEST_F(RotableTabBar, anIndexWithoutAButtonSelectsOnlyThePlatformsTab)
{
    build(3);
    m_delegate->m_told.clear();
    // With three buttons, index 3 has none. The platform's tab changes, button 0 stays selected
    // and the delegate hears nothing.
    m_tabs->setSelectedIndex(3);
    EXPECT_EQ(m_tabs->selectedIndex(), 3);
    EXPECT_TRUE(buttons()[0]->isSelected());
    EXPECT_TRUE(m_delegate->m_told.empty());
}

TEST_F(RotableTabBar, brokenPreconditionsAreReportedAndChangeNothing)
{
    struct Case {
        const char* what;
        bool withControllers;
        std::function<void(RotableTabBarController&)> call;
        const char* check;
    };
    auto button = [] { return VerticalButton::initWithFrame(cg::RectZero); };
    // With no buttons placed, index 0 is already past the end for a badge. setButton accepts only
    // an index up to the button count, so 2 is refused when the count is 0.
    const Case cases[] = {
        { "no button", true, [](auto& tabs) { tabs.setButton(nullptr, 0); }, "btn!=nil" },
        { "no controllers", false, [&](auto& tabs) { tabs.setButton(button(), 0); }, "[self.viewControllers count]> 0" },
        { "a gap before the index", true, [&](auto& tabs) { tabs.setButton(button(), 2); }, "index <= [buttonArray count]" },
        { "a negative index", true, [&](auto& tabs) { tabs.setButton(button(), -1); }, "index <= [buttonArray count]" },
        { "badge past the end", true, [](auto& tabs) { tabs.addNewTipAtIndex(0); }, "index < [buttonArray count]" },
        { "badge removed past the end", true, [](auto& tabs) { tabs.removeTipAtIdnex(4); }, "index < [buttonArray count]" },
        { "badge at a negative index", true, [](auto& tabs) { tabs.addNewTipAtIndex(-1); }, "index < [buttonArray count]" },
    };
    for (const Case& c : cases) {
        auto tabs = RotableTabBarController::create();
        if (c.withControllers)
            tabs->setViewControllers({ ui::ViewController::create(), ui::ViewController::create() });
        size_t barSubviews = tabs->tabBar()->subviews().size();
        // Made after the controllers are set, so it counts only the messages the call under test
        // logs; each bad call must log exactly one.
        ns::testing::LogCapture log;
        c.call(*tabs);
        ASSERT_EQ(log.messages().size(), 1u) << c.what;
        EXPECT_NE(log.messages()[0].find(c.check), std::string::npos) << c.what << ": " << log.messages()[0];
        EXPECT_TRUE(tabs->buttons().empty()) << c.what;
        EXPECT_EQ(tabs->tabBar()->subviews().size(), barSubviews) << c.what;
    }
}

TEST_F(RotableTabBar, aButtonPlacedAgainReplacesTheOneThere)
{
    build();
    // Held so the old button can be checked after it is replaced.
    auto old = buttons()[1];
    auto replacement = VerticalButton::initWithFrame(cg::RectZero);
    m_tabs->setButton(replacement, 1);
    ASSERT_EQ(buttons().size(), 4u);
    EXPECT_EQ(buttons()[1], replacement);
    // The replacement takes the slot's frame, x 80, and the old button leaves the bar.
    EXPECT_EQ(replacement->frame(), cg::RectMake(80, 0, 80, 45));
    EXPECT_FALSE(old->superview());
    ASSERT_TRUE(ui::testing::tap(*replacement));
    EXPECT_EQ(m_tabs->selectedIndex(), 1);
}

TEST_F(RotableTabBar, badgesComeAndGo)
{
    build();
    m_tabs->addNewTipAtIndex(1);
    ASSERT_TRUE(buttons()[1]->badgeImage());
    EXPECT_EQ(buttons()[1]->badgeImage(), ui::imageNamed("new_notify"));
    EXPECT_EQ(buttons()[1]->badgeImage()->size(), (cg::Size { 20, 12 }));
    // On a button 80 wide, 5 points in from the top right.
    EXPECT_EQ(buttons()[1]->badgeRect(buttons()[1]->bounds()), cg::RectMake(55, 5, 20, 12));
    m_tabs->removeTipAtIdnex(1);
    EXPECT_FALSE(buttons()[1]->badgeImage());
}

TEST(VerticalButton, defaultsAndPlaces)
{
    auto button = VerticalButton::initWithFrame(cg::RectMake(0, 0, 80, 45));
    EXPECT_EQ(button->selectTitleColor(), cg::Color::whiteColor());
    EXPECT_DOUBLE_EQ(button->titleFont().pointSize(), 12);
    EXPECT_EQ(button->backgroundColor(), cg::Color::clearColor());
    // Without an icon the title starts 5 points above the middle.
    EXPECT_DOUBLE_EQ(button->titleRect(button->bounds()).origin.y, 45.0 / 2 - 5);
    button->setNormalImage(ui::imageNamed("tab_orders_icon.png"));
    // The 20 x 20 icon is centred across, (80 - 20) / 2 = 30, and sits 7.5 from the top. The title
    // starts right under it at 7.5 + 20 = 27.5.
    EXPECT_EQ(button->iconRect(), cg::RectMake(30, 7.5, 20, 20));
    EXPECT_DOUBLE_EQ(button->titleRect(button->bounds()).origin.y, 27.5);
    EXPECT_DOUBLE_EQ(button->titleRect(button->bounds()).size.height, button->titleFont().lineHeight());
}

TEST_F(RotableTabBar, staysInPortraitAndSlidesTheSelection)
{
    // Only portrait is accepted; the other three orientations are refused.
    EXPECT_TRUE(m_tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    for (auto orientation : { ui::InterfaceOrientation::PortraitUpsideDown, ui::InterfaceOrientation::LandscapeLeft,
             ui::InterfaceOrientation::LandscapeRight })
        EXPECT_FALSE(m_tabs->shouldAutorotateToInterfaceOrientation(orientation));

    build();
    m_tabs->setSelectedIndex(2);
    m_tabs->animateSelectionToItemAtIndex(0);
    auto& selection = m_tabs->selectionView();
    EXPECT_DOUBLE_EQ(selection->frame().origin.x, 160);
    // From x 0 (centre 40) to x 160 (centre 200) over 0.3 s, eased out: past half way at half time.
    ui::testing::advanceClock(RotableTabBarController::selectionAnimationDuration / 2);
    // The presentation state, not the model frame, shows where the running animation is.
    double midway = selection->layer()->presentationState().position.x;
    EXPECT_GT(midway, 120);
    EXPECT_LT(midway, 200);
    // Past the full duration by 0.05 s, the animation has ended at its final position.
    ui::testing::advanceClock(RotableTabBarController::selectionAnimationDuration / 2 + 0.05);
    EXPECT_DOUBLE_EQ(selection->layer()->presentationState().position.x, 200);
}

// Reuses the whole fixture, with the screen scale as parameter.
class TabBarPicture : public RotableTabBar, public ::testing::WithParamInterface<int> { };

TEST_P(TabBarPicture, showsTheButtonsTheSelectionAndTheBadge)
{
    int scale = GetParam();
    ns::DeviceRecord::current().setScreenScale(scale);
    build();
    m_tabs->setSelectedIndex(2);
    m_tabs->addNewTipAtIndex(1);
    // Rendered with tab 2 selected and a badge on tab 1, then compared with the reference for this
    // scale.
    ui::testing::expectMatchesReference(*m_tabs->tabBar(), "tab_bar_badge", scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, TabBarPicture, ::testing::Values(1, 2));
