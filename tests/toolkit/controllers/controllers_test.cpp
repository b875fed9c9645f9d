/*
 * Checks the application's look through its controllers. After installAppearance, a plain
 * controller's title turns into a white, centred label in the navigation bar.
 * tracker::buildCustomUI sizes a view below the bars and adds a back button only where there is
 * somewhere to go back to. Tapping that button runs ActionBack, which pops the stack, dismisses a
 * presented stack or hides the busy tip, unless the screen takes the action over. Each test gets a
 * driver session and a key window; shown() puts a navigation stack into that window and
 * leftButton() digs the back button out of the bar item.
 */
#include "toolkit/controllers/appearance.h"
#include "toolkit/controllers/base_view_controller.h"
#include "toolkit/controllers/custom_tracker.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/device_record.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using toolkit::BaseTableViewController;
using toolkit::BaseViewController;
namespace tracker = toolkit::tracker;

namespace {

// A screen of the application's kind: the base look, with a back action it may take over.
class Screen : public BaseViewController {
public:
    Screen() = default;
    static std::shared_ptr<Screen> make() { return std::make_shared<Screen>(); }
    // Counts every back action, including ones the screen keeps for itself. Only when m_takes_back
    // is false does the base action run, and that is what pops or dismisses; with it set, the
    // takeover test expects the stack to keep both controllers.
    void ActionBack(ui::Control* sender) override
    {
        ++m_backs;
        if (!m_takes_back)
            BaseViewController::ActionBack(sender);
    }
    // Set before the back button is tapped, to keep the base action from running.
    bool m_takes_back = false;
    // Read by the tests to check that exactly one back action reached the screen.
    int m_backs = 0;
};

// A controller with a title bar of its own.
class OwnTitle : public ui::ViewController {
public:
    OwnTitle() = default;
    // Going around the base setter means no title view is built: the test expects title() to read
    // back with the prefix and navigationItem()->titleView() to stay empty.
    void setTitle(std::string title) override { platformSetTitle("own " + title); }
};

class CustomTracker : public ::testing::Test {
protected:
    // Runs before any test creates a controller, so every controller made in the test already has
    // the installed look.
    void SetUp() override
    {
        toolkit::installAppearance();
        // The picture test compares against files in the reference folder and writes what it drew
        // to the rendered folder; both folders come from build definitions.
        ui::testing::setPictureFolders(CONTROLLERS_REFERENCES_DIR, CONTROLLERS_RENDERED_DIR);
        // Controllers are added to this window, which is the key window, so their views get laid
        // out and the driver's taps can reach them.
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    // Undoes the screen scale that the picture test sets, so a scale of 2 does not carry over into
    // later tests.
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    // A navigation stack shown in the window, root first.
    std::shared_ptr<ui::NavigationController> shown(std::vector<std::shared_ptr<ui::ViewController>> stack)
    {
        auto navigation = ui::NavigationController::create();
        // Not animated, so the stack is already settled when this returns.
        navigation->setViewControllers(std::move(stack), false);
        m_window->addSubview(navigation->view());
        return navigation;
    }

    // Gives null when the controller has no left bar item, and also when the item's custom view is
    // not a ui::Button.
    std::shared_ptr<ui::Button> leftButton(ui::ViewController& controller)
    {
        auto& item = controller.navigationItem()->leftBarButtonItem();
        // The dynamic cast lets a test tell "no back button" apart from "a back button of another
        // kind".
        return item ? std::dynamic_pointer_cast<ui::Button>(item->customView()) : nullptr;
    }

    // Declared before m_window, so the window is released while the session still exists: members
    // are destroyed in reverse order.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
};

} // namespace

TEST_F(CustomTracker, titleBecomesAWhiteLabelInTheBarAndTheTitleStaysUnset)
{
    auto controller = ui::ViewController::create();
    controller->setTitle("运单详情");
    // The title is sent to the bar label rather than stored, so title() reads back empty.
    EXPECT_EQ(controller->title(), "");
    auto& container = controller->navigationItem()->titleView();
    ASSERT_TRUE(container);
    // A 160-point box centred in the 320-point bar: 80 + 160 + 80 = 320. It is 50 points tall.
    EXPECT_EQ(container->frame(), cg::RectMake(80, 0, 160, 50));
    EXPECT_FALSE(container->backgroundColor());
    ASSERT_EQ(container->subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<ui::Label>(container->subviews()[0]);
    ASSERT_TRUE(label);
    // The label starts 8 points down and fills the remaining 42 of the container's 50 points of
    // height.
    EXPECT_EQ(label->frame(), cg::RectMake(0, 8, 160, 42));
    EXPECT_EQ(label->text(), "运单详情");
    EXPECT_DOUBLE_EQ(label->font().pointSize(), 19);
    EXPECT_EQ(label->textColor(), cg::Color::whiteColor());
    EXPECT_EQ(label->shadowColor(), cg::Color::lightGrayColor());
    // The shadow lies half a point above the text.
    EXPECT_EQ(label->shadowOffset(), (cg::Size { 0, -0.5 }));
    EXPECT_EQ(label->textAlignment(), cg::TextAlignment::Center);
    EXPECT_FALSE(label->backgroundColor());

    // Installing twice changes nothing; a controller with its own setter keeps it.
    toolkit::installAppearance();
    // This controller is created after installAppearance has run a second time, so it also shows
    // that a repeated install keeps subclass setters untouched.
    auto own = std::make_shared<OwnTitle>();
    own->setTitle("设置");
    EXPECT_EQ(own->title(), "own 设置");
    EXPECT_FALSE(own->navigationItem()->titleView());
}

TEST_F(CustomTracker, buildCustomUILaysTheViewOutBelowTheBarsAndPutsTheBackButtonWhenThereIsWayBack)
{
    auto root = Screen::make();
    auto navigation = shown({ root });
    // Lets the stack finish appearing before the bar style is read.
    ui::testing::advanceClock(0.1);
    EXPECT_EQ(navigation->navigationBar()->barStyle(), ui::BarStyle::Black);
    // The root of a stack that is not presented has nothing to go back to, so it gets no button.
    EXPECT_FALSE(root->navigationItem()->leftBarButtonItem());
    auto second = Screen::make();
    // Hiding the bottom bar for this screen is why its frame below does not lose the 49-point tab
    // bar.
    second->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(second, false);

    // The stack then fits the views to itself; the frames are those the look asks for.
    tracker::buildCustomUI(*root);
    // 64 points go to the bars above and 49 to the tab bar below: 480 - 64 - 49 = 367 points of
    // height.
    EXPECT_EQ(root->view()->frame(), cg::RectMake(0, 64, 320, 480 - 64 - 49));
    tracker::buildCustomUI(*second);
    // With the bottom bar hidden, only the 64 points above are taken: 480 - 64 = 416.
    EXPECT_EQ(second->view()->frame(), cg::RectMake(0, 64, 320, 480 - 64));

    auto back = leftButton(*second);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->buttonType(), ui::ButtonType::Custom);
    // The test checks only the size; the origin is left to the bar.
    EXPECT_EQ(back->frame().size, (cg::Size { 53, 36 }));
    EXPECT_EQ(back->imageForState(ui::ControlStateNormal), ui::imageNamed("btn_return_nor.png"));
    EXPECT_EQ(back->imageForState(ui::ControlStateHighlighted), ui::imageNamed("btn_return_pressed.png"));
    // The 8-point top inset moves the image down, which matches the 8-point offset of the
    // right-hand button.
    EXPECT_EQ(back->imageEdgeInsets(), cg::EdgeInsetsMake(8, 0, 0, 0));
    EXPECT_EQ(back->titleColorForState(ui::ControlStateNormal), tracker::titleButtonColor());
}

TEST_F(CustomTracker, aControllerOutsideAnyStackGetsTheWholeScreenLessStatusAndTabBars)
{
    // With the status bar hidden, the view begins at y 0 and loses only the 49-point tab bar: 431
    // points of height.
    ui::Application::sharedApplication().setStatusBarHidden(true);
    auto alone = BaseViewController::create();
    EXPECT_EQ(alone->view()->frame(), cg::RectMake(0, 0, 320, 480 - 49));
    // Turned back on so that later tests see the usual status bar.
    ui::Application::sharedApplication().setStatusBarHidden(false);
    EXPECT_FALSE(alone->navigationItem()->leftBarButtonItem());
    // The base controller does not autorotate, not even to portrait.
    EXPECT_FALSE(alone->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
}

TEST_F(CustomTracker, theBackButtonPopsTheSecondControllerOfAStack)
{
    auto root = Screen::make();
    auto second = Screen::make();
    auto navigation = shown({ root });
    navigation->pushViewController(second, false);
    // Lets the push settle before the buttons are looked up.
    ui::testing::advanceClock(0.1);
    EXPECT_FALSE(leftButton(*root));
    auto back = leftButton(*second);
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::testing::tap(*back));
    // Waits out the whole pop transition, plus a margin, before the stack is checked.
    ui::testing::advanceClock(ui::NavigationController::transitionDuration + 0.05);
    EXPECT_EQ(second->m_backs, 1);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    // Tapping back on the second controller leaves the root on top.
    EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(CustomTracker, theBackButtonDismissesAControllerPresentedInItsOwnStack)
{
    auto presenter = ui::ViewController::create();
    m_window->addSubview(presenter->view());
    ui::testing::advanceClock(0.1);
    auto screen = Screen::make();
    // The screen is the root of its own stack, and that stack is presented modally rather than
    // pushed.
    auto navigation = ui::NavigationController::createWithRootViewController(screen);
    presenter->presentModalViewController(navigation, false);
    // Loads the screen's view; the back button is looked up only after this.
    screen->view();
    auto back = leftButton(*screen);
    // Although it is a root, a presented root has a back button, because dismissing it counts as
    // going back.
    ASSERT_TRUE(back) << "a presented root has somewhere to go back to";
    ASSERT_TRUE(ui::testing::tap(*back));
    // Waits out the modal transition before checking that the presenter holds nothing any more.
    ui::testing::advanceClock(ui::ViewController::modalTransitionDuration + 0.05);
    EXPECT_EQ(screen->m_backs, 1);
    EXPECT_FALSE(presenter->modalViewController());
}

TEST_F(CustomTracker, aScreenThatTakesTheBackActionIsCalledInstead)
{
    auto root = Screen::make();
    auto second = Screen::make();
    second->m_takes_back = true;
    auto navigation = shown({ root });
    navigation->pushViewController(second, false);
    ui::testing::advanceClock(0.1);
    ASSERT_TRUE(ui::testing::tap(*leftButton(*second)));
    // Waits well past the point where a pop would have started, so the stack count below is
    // settled.
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(second->m_backs, 1);
    // The screen took the action over, so the stack still has both controllers.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(CustomTracker, theBackActionHidesTheTip)
{
    auto root = Screen::make();
    auto second = Screen::make();
    shown({ root, second });
    ui::testing::advanceClock(0.1);
    auto tip = toolkit::TipWindow::GetInstance();
    // Shows the busy tip with the "正在查询.." message.
    tip->showProgressHUDWithMessage(std::string("正在查询.."));
    // Waits until the tip is really on screen, so hiding it is what the test sees.
    ui::testing::advanceClock(1.1);
    ASSERT_FALSE(tip->isHidden());
    // Calls the back action directly with no sender control, as a screen does when it goes back by
    // itself.
    tracker::sendActionBack(*second, nullptr);
    // The fade, then the window goes a second later; well before the busy tip's own 6 s.
    ui::testing::advanceClock(1.5);
    EXPECT_TRUE(tip->isHidden());
}

TEST_F(CustomTracker, theRightItemIsAClearButtonWithTheTitleSendingTheAction)
{
    auto screen = Screen::make();
    std::vector<ui::ViewController*> told;
    // The handler gets the controller the button belongs to, so it can act on that controller
    // without capturing it.
    screen->createRightBarButtonItemwithName("清空", [&told](ui::ViewController& controller, ui::Control&) { told.push_back(&controller); });
    auto& item = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(item);
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(button);
    // The button sits 8 points down within the bar item.
    EXPECT_EQ(button->frame(), cg::RectMake(0, 8, 53, 36));
    EXPECT_EQ(button->titleForState(ui::ControlStateNormal), "清空");
    // The same image is used for the normal and the highlighted state.
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), ui::imageNamed("icon_clear_"));
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateHighlighted), ui::imageNamed("icon_clear_"));
    EXPECT_EQ(button->contentEdgeInsets(), cg::EdgeInsetsMake(8, 0, 0, 0));
    // Fires the action without the touch driver; the screen does not need to be in a window for
    // this.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], screen.get());

    // The button does not keep its screen alive, and a gone screen is sent nothing.
    std::weak_ptr<Screen> weak = screen;
    // Drops the only strong reference the test holds, so the screen can be freed only if the
    // button does not own it.
    screen.reset();
    EXPECT_TRUE(weak.expired());
    // A second touch after the screen is gone must not reach the handler.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(CustomTracker, theBaseTableControllerIsATableWithTheLook)
{
    // The table style given at creation is passed on to the table view.
    auto root = BaseTableViewController::create(ui::TableViewStyle::Grouped);
    // Built with the default style, only to check that it gets a back button when pushed.
    auto second = BaseTableViewController::create();
    auto navigation = shown({ root });
    navigation->pushViewController(second, false);
    ASSERT_TRUE(root->tableView());
    EXPECT_EQ(root->tableView()->style(), ui::TableViewStyle::Grouped);
    EXPECT_FALSE(root->navigationItem()->leftBarButtonItem());
    auto& left = second->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(left);
    // The pushed table controller gets the same custom back button as a plain screen.
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::Button>(left->customView()));
}

// Parameterised by screen scale, so the same bar is drawn at each scale and compared with that
// scale's reference.
class TitleBarPicture : public CustomTracker, public ::testing::WithParamInterface<int> { };

TEST_P(TitleBarPicture, showsTheWhiteTitleAndTheBackButtonOnTheBlackBar)
{
    int scale = GetParam();
    // Changes the recorded device scale; the fixture's TearDown sets it back.
    ns::DeviceRecord::current().setScreenScale(scale);
    auto root = Screen::make();
    auto second = Screen::make();
    // Titled "我的运单0307" so the picture shows a title and a back button together.
    second->setTitle("我的运单0307");
    auto navigation = shown({ root });
    navigation->pushViewController(second, false);
    ui::testing::advanceClock(0.1);
    // Compares the rendered navigation bar with the reference picture stored for this scale.
    ui::testing::expectMatchesReference(*navigation->navigationBar(), "base_controller_title_bar", scale);
}

// Each test runs once at scale 1 and once at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, TitleBarPicture, ::testing::Values(1, 2));
