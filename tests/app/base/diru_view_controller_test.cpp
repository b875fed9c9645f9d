// The base screen: its title bar (logo or text), the content view under it, the back button of
// pushed and presented screens and what back does, the memory-warning unload, the long press
// on a tab root's title bar, and how the bar looks.
#include "app/base/diru_view_controller.h"

#include "platform/foundation/device_record.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using app::DIruViewController;
using cg::RectMake;
using ui::testing::advanceClock;

// Counts the unload callbacks.
class Screen final : public DIruViewController {
public:
    static std::shared_ptr<Screen> create() { return std::shared_ptr<Screen>(new Screen); }
    void viewWillUnload() override { ++willUnload; }
    // Counts first, then calls the base class so its unload work still runs; the memory-warning
    // test relies on that to see the title bar dropped.
    void viewDidUnload() override
    {
        ++didUnload;
        DIruViewController::viewDidUnload();
    }
    int willUnload = 0;
    int didUnload = 0;
};

class DIruViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets where the reference pictures are read and the rendered ones written for
        // expectMatchesReference in the look test.
        ui::testing::setPictureFolders(BASE_REFERENCES_DIR, BASE_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    // Undoes the system version set in the memory-warning test so it does not carry into later
    // tests.
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    // A root screen in a navigation controller in a tab bar controller, shown.
    std::shared_ptr<Screen> shownTabRoot()
    {
        auto root = Screen::create();
        // The navigation and tab controllers are kept as members so tests can push onto the stack
        // and read the tab bar's height.
        m_navigation = ui::NavigationController::createWithRootViewController(root);
        m_tabs = ui::TabBarController::create();
        m_tabs->setViewControllers({ m_navigation });
        m_window->addSubview(m_tabs->view());
        return root;
    }

    // Declared first, so it is built before the window and controllers and destroyed after them.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<ui::TabBarController> m_tabs;
};

TEST_F(DIruViewControllerTest, ATabRootGetsTheLogoTheContentViewAndNoBackButton)
{
    auto root = shownTabRoot();
    // Lets the work the screen schedules on a delay run before anything is checked.
    advanceClock(0.2);
    // The system bar is hidden; the screen draws its own 50-point title bar instead.
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
    ASSERT_TRUE(root->titleView());
    EXPECT_EQ(root->titleView()->frame(), RectMake(0, 0, 320, 50));
    EXPECT_TRUE(root->titleView()->layer()->contents());
    auto logo = std::dynamic_pointer_cast<ui::ImageView>(root->titleView()->viewWithTag(DIruViewController::LogoTag));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->center(), root->titleView()->center());
    EXPECT_FALSE(root->titleView()->viewWithTag(DIruViewController::TitleLabelTag));

    // 43 from the top; the root view's height less 43 less the tab bar's.
    cg::CGFloat tabBar = m_tabs->tabBar()->bounds().size.height;
    // The title bar is 50 high but the content starts at 43, so the bar covers the top 7 points of
    // the content; with a 49-point tab bar the height is 460 - 43 - 49 = 368.
    EXPECT_EQ(root->contentView()->frame(), RectMake(0, 43, 320, 460 - 43 - tabBar));
    auto& subviews = root->view()->subviews();
    ASSERT_GE(subviews.size(), 2u);
    // The content view sits just under the title bar in the subview order, so the overlap draws
    // the bar on top.
    EXPECT_EQ(subviews[subviews.size() - 2], root->contentView());
    EXPECT_EQ(subviews.back(), root->titleView());
    EXPECT_FALSE(root->leftBarButton());
}

TEST_F(DIruViewControllerTest, TitleTextAndLogoReplaceEachOtherAndTheLabelIsReused)
{
    auto root = shownTabRoot();
    // Passing a std::string picks the text overload; the nullptr call further down brings the logo
    // back.
    root->setTitle(std::string("我的运单"));
    EXPECT_FALSE(root->titleView()->viewWithTag(DIruViewController::LogoTag));
    auto label = std::dynamic_pointer_cast<ui::Label>(root->titleView()->viewWithTag(DIruViewController::TitleLabelTag));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "我的运单");
    EXPECT_EQ(label->font(), cg::Font::systemFontOfSize(19));
    EXPECT_EQ(label->textColor(), cg::Color(0.859375, 0.32421875, 0.01171875, 1));
    EXPECT_NEAR(label->center().x, 160, 0.5);
    EXPECT_NEAR(label->center().y, 21, 0.5);
    // The text goes only to the label; the controller's own title stays empty.
    EXPECT_TRUE(root->title().empty());

    root->setTitle(std::string("快递信息"));
    // A second title reuses the same label object and only changes its text.
    EXPECT_EQ(root->titleView()->viewWithTag(DIruViewController::TitleLabelTag), label);
    EXPECT_EQ(label->text(), "快递信息");

    root->setTitle(nullptr);
    EXPECT_FALSE(root->titleView()->viewWithTag(DIruViewController::TitleLabelTag));
    EXPECT_TRUE(root->titleView()->viewWithTag(DIruViewController::LogoTag));
}

TEST_F(DIruViewControllerTest, BarButtonsArePlacedAndReplaced)
{
    auto root = shownTabRoot();
    auto right = ui::Button::create(RectMake(0, 0, 52, 40));
    root->setRightBarButton(right);
    // The button keeps its width but is made 31 high, and it sits 10 from the right edge: x = 320
    // - 52 - 10 = 258, y = 6, inside the title bar.
    EXPECT_EQ(right->frame(), RectMake(320 - 52 - 10, 6, 52, 31));
    EXPECT_EQ(right->superview(), root->titleView().get());

    auto left = ui::Button::create(RectMake(0, 0, 52, 31));
    root->setLeftBarButton(left);
    // The left button is centred in the bar less 8 points, y = (50 - 8 - 31) / 2 = 5.5, and is
    // added to the root view, not to the title bar.
    EXPECT_EQ(left->frame(), RectMake(10, (50 - 8 - 31) / 2.0, 52, 31));
    EXPECT_EQ(left->superview(), root->view().get());

    auto other = ui::Button::create(RectMake(0, 0, 40, 31));
    root->setRightBarButton(other);
    // Setting a new button takes the old one out of its superview; setting nullptr on the left
    // clears it entirely.
    EXPECT_FALSE(right->superview());
    root->setLeftBarButton(nullptr);
    EXPECT_FALSE(left->superview());
    EXPECT_FALSE(root->leftBarButton());
}

TEST_F(DIruViewControllerTest, APushedScreenGetsItsBackButtonAfterATenthOfASecondAndBackPops)
{
    shownTabRoot();
    auto pushed = Screen::create();
    pushed->setHidesBottomBarWhenPushed(true);
    m_navigation->pushViewController(pushed, false);
    pushed->view();
    EXPECT_FALSE(pushed->leftBarButton());
    // The back button is added on a delay: it is still missing at 0.05 s and present by 0.15 s.
    advanceClock(0.05);
    EXPECT_FALSE(pushed->leftBarButton());
    advanceClock(0.1);
    ASSERT_TRUE(pushed->leftBarButton());
    EXPECT_EQ(pushed->leftBarButton()->frame().size, (cg::Size { 52, 31 }));
    // Hiding the bottom bar gives the content view the tab bar's height too.
    EXPECT_EQ(pushed->contentView()->frame().size.height, 460 - 43);

    ASSERT_TRUE(ui::testing::tap(*pushed->leftBarButton()));
    // Gives the pop time to finish before the stack is counted.
    advanceClock(1);
    EXPECT_EQ(m_navigation->viewControllers().size(), 1u);
}

TEST_F(DIruViewControllerTest, BackOnAPresentedScreenDismissesItOrPopsItsOwnStack)
{
    auto root = shownTabRoot();
    auto presented = Screen::create();
    auto stack = ui::NavigationController::createWithRootViewController(presented);
    // The root of a presented stack also gets a back button, because it is presented.
    root->presentModalViewController(stack, false);
    advanceClock(0.2);
    ASSERT_TRUE(presented->leftBarButton());

    auto second = Screen::create();
    stack->pushViewController(second, false);
    advanceClock(0.2);
    // Deeper in the presented stack, back pops that stack and the presentation stays; on the
    // stack's root, back dismisses it.
    second->ActionBack(nullptr);
    advanceClock(1);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(root->modalViewController());

    presented->ActionBack(nullptr);
    advanceClock(1);
    EXPECT_FALSE(root->modalViewController());
}

TEST_F(DIruViewControllerTest, AMemoryWarningUnloadsOnlyAViewOffScreen)
{
    // The device is set to report system version 6.1 before any warning arrives.
    ns::DeviceRecord::current().setSystemVersion("6.1");
    auto root = shownTabRoot();
    // A view that is on screen survives the warning with no unload callbacks.
    root->didReceiveMemoryWarning();
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_EQ(root->didUnload, 0);

    auto pushed = Screen::create();
    m_navigation->pushViewController(pushed, false);
    advanceClock(0.2);
    // Once the push has covered the root, the warning unloads it: each callback runs once and the
    // title bar is dropped.
    root->didReceiveMemoryWarning();
    EXPECT_FALSE(root->isViewLoaded());
    EXPECT_EQ(root->willUnload, 1);
    EXPECT_EQ(root->didUnload, 1);
    EXPECT_FALSE(root->titleView());

    // Coming back loads it again with a fresh title bar.
    m_navigation->popViewControllerAnimated(false);
    // Popping shows the root again, which reloads its view and builds a new title bar.
    advanceClock(0.2);
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_TRUE(root->titleView());
}

TEST_F(DIruViewControllerTest, TheLongPressIsOnTheTitleBarOfATabRootOnlyWhileItShows)
{
    auto root = Screen::create();
    // The gesture is turned on before the screen is shown, with a plain navigation controller and
    // no tab bar.
    root->setEnableSnapShotGesture(true);
    m_navigation = ui::NavigationController::createWithRootViewController(root);
    m_window->addSubview(m_navigation->view());
    ASSERT_TRUE(root->screenShotGesture());
    auto& recognizers = root->titleView()->gestureRecognizers();
    // Exactly one recognizer, the long press, sits on the title bar.
    EXPECT_EQ(recognizers.size(), 1u);

    auto pushed = Screen::create();
    m_navigation->pushViewController(pushed, false);
    advanceClock(0.2);
    // Covering the root takes the long press off its title bar, and the pushed screen, which never
    // turned the gesture on, gets none.
    EXPECT_TRUE(root->titleView()->gestureRecognizers().empty());
    EXPECT_FALSE(pushed->screenShotGesture());
    EXPECT_TRUE(pushed->titleView()->gestureRecognizers().empty());
}

TEST_F(DIruViewControllerTest, TheTitleBarLooksRight)
{
    auto root = shownTabRoot();
    auto right = ui::Button::create(RectMake(0, 0, 52, 31));
    right->setBackgroundImage(ui::imageNamed("title_add_btn_nor.png"), ui::ControlStateNormal);
    root->setRightBarButton(right);
    advanceClock(0.2);
    // Each look is compared at both 1x and 2x scale against its own reference picture.
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*root->view(), "base_logo", scale);

    auto pushed = Screen::create();
    m_navigation->pushViewController(pushed, false);
    // The title is set after the push and before the clock moves on, so the picture shows the
    // title text together with the back button.
    pushed->setTitle(std::string("运单详情"));
    advanceClock(0.2);
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*pushed->view(), "base_title_back", scale);
}

} // namespace
