// Controllers driven as the screens drive them: the order of the appearance callbacks on push,
// pop, modal presentation and tab switches (with and without animation, on the virtual clock),
// the delegates, memory warnings, rotation and the title hook.
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

using Log = std::vector<std::string>;

// Entries are joined with single spaces, and an empty log gives an empty string.
std::string joined(const Log& log)
{
    std::string text;
    for (auto& entry : log)
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

// Records its callbacks as "<name>.<callback>".
class Probe : public ViewController {
public:
    // The log is held by pointer, so it must outlive the probe.
    Probe(std::string name, Log& log) : m_name(std::move(name)), m_log(&log) { }
    static std::shared_ptr<Probe> make(std::string name, Log& log) { return std::make_shared<Probe>(std::move(name), log); }

    void viewDidLoad() override { add("load"); }
    void viewDidUnload() override { add("unload"); }
    void viewWillAppear(bool) override
    {
        add("willAppear");
        // The height is recorded at willAppear, so tests can check the view was already sized
        // before it showed.
        heightWhenAppearing = view()->frame().size.height;
    }
    void viewDidAppear(bool) override { add("didAppear"); }
    double heightWhenAppearing = 0;
    void viewWillDisappear(bool) override { add("willDisappear"); }
    void viewDidDisappear(bool) override { add("didDisappear"); }

private:
    void add(const char* what) { m_log->push_back(m_name + "." + what); }
    std::string m_name;
    Log* m_log;
};

class ControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = Window::create();
        m_window->makeKeyAndVisible();
    }

    // A navigation controller with root A, shown in the window; the log starts empty.
    std::shared_ptr<NavigationController> shownNavigation()
    {
        m_a = Probe::make("A", m_log);
        auto navigation = NavigationController::createWithRootViewController(m_a);
        m_window->addSubview(navigation->view());
        // Clearing drops A's load and appear entries from adding to the window, so every test
        // starts from an empty log.
        m_log.clear();
        return navigation;
    }

    // Returns the log since the last take and clears it, so each expectation sees only the calls
    // made since then.
    std::string take()
    {
        auto text = joined(m_log);
        m_log.clear();
        return text;
    }

    // Declared first, the session outlives the window and every controller the test shows.
    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    Log m_log;
    std::shared_ptr<Probe> m_a;
};

TEST_F(ControllersTest, containerInWindowMakesItsTopAppear)
{
    auto a = Probe::make("A", m_log);
    auto navigation = NavigationController::createWithRootViewController(a);
    // Making the container does not load its root's view; adding the container to the window does.
    EXPECT_FALSE(a->isViewLoaded());
    m_window->addSubview(navigation->view());
    EXPECT_EQ(take(), "A.load A.willAppear A.didAppear");
    EXPECT_EQ(navigation->view()->className(), "UILayoutContainerView");
    EXPECT_EQ(a->view()->superview(), navigation->transitionView().get());
    EXPECT_EQ(navigation->transitionView()->className(), "UINavigationTransitionView");
    // The transition view sits under the 44-point bar and takes the 416 points below it.
    EXPECT_EQ(navigation->transitionView()->frame(), cg::RectMake(0, 44, 320, 416));
    EXPECT_TRUE(navigation->toolbar()->isHidden());
    navigation->view()->removeFromSuperview();
    // Removing the container from the window sends its top the disappear pair.
    EXPECT_EQ(take(), "A.willDisappear A.didDisappear");
}

struct PushCase {
    bool animated;
};

class PushPop : public ControllersTest, public ::testing::WithParamInterface<bool> { };

TEST_P(PushPop, callbacksComeInThePlatformsOrder)
{
    bool animated = GetParam();
    auto navigation = shownNavigation();
    auto delegate = std::make_shared<NavigationControllerDelegate>();
    delegate->willShowViewController = [this](NavigationController&, ViewController& c, bool) {
        m_log.push_back("willShow:" + c.title());
    };
    delegate->didShowViewController = [this](NavigationController&, ViewController& c, bool) {
        m_log.push_back("didShow:" + c.title());
    };
    navigation->setDelegate(delegate);
    m_a->setTitle("a");
    auto b = Probe::make("B", m_log);
    b->setTitle("b");

    navigation->pushViewController(b, animated);
    EXPECT_EQ(navigation->topViewController(), b);
    EXPECT_EQ(b->navigationController(), navigation.get());
    if (animated) {
        // With animation, load and the will callbacks happen during the push call, while the did
        // callbacks wait for the slide to end.
        EXPECT_EQ(take(), "B.load willShow:b A.willDisappear B.willAppear");
        // Nothing more is logged after 0.3 s, but the slide has ended by 0.36 s, so it finishes
        // between those two times.
        ui::testing::advanceClock(0.3);
        EXPECT_EQ(take(), "");
        EXPECT_TRUE(navigation->isTransitioning());
        ui::testing::advanceClock(0.06);
    }
    EXPECT_EQ(take(), animated ? "A.didDisappear B.didAppear didShow:b"
                               : "B.load willShow:b A.willDisappear B.willAppear A.didDisappear B.didAppear didShow:b");
    // The covered controller's view leaves the hierarchy once the slide is done.
    EXPECT_EQ(m_a->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->frame(), navigation->transitionView()->bounds());

    EXPECT_EQ(navigation->popViewControllerAnimated(animated), b);
    if (animated) {
        EXPECT_EQ(take(), "willShow:a B.willDisappear A.willAppear");
        // During an animated pop, the leaving controller keeps its navigation controller until its
        // did callbacks have run.
        EXPECT_EQ(b->navigationController(), navigation.get()) << "still in the stack's care while it leaves";
        ui::testing::advanceClock(0.36);
    }
    EXPECT_EQ(take(), animated ? "B.didDisappear A.didAppear didShow:a"
                               : "willShow:a B.willDisappear A.willAppear B.didDisappear A.didAppear didShow:a");
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(b->view()->superview(), nullptr);
    // The root is never popped, and the call returns null.
    EXPECT_EQ(navigation->popViewControllerAnimated(animated), nullptr) << "the root stays";
}

// The name generator labels the runs "animated" and "immediate" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Animated, PushPop, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "animated" : "immediate"; });

TEST_F(ControllersTest, aChangeDuringASlideFinishesTheSlideFirst)
{
    auto navigation = shownNavigation();
    auto b = Probe::make("B", m_log);
    auto c = Probe::make("C", m_log);
    navigation->pushViewController(b, true);
    navigation->pushViewController(c, true);
    // The second push completes the first slide at once, with A and B's did callbacks, before C's
    // will callbacks start.
    EXPECT_EQ(take(), "B.load A.willDisappear B.willAppear A.didDisappear B.didAppear C.load B.willDisappear C.willAppear");
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(take(), "B.didDisappear C.didAppear");
    // After the second slide ends, only C's view is left in the transition view.
    EXPECT_EQ(navigation->transitionView()->subviews().size(), 1u);
}

TEST_F(ControllersTest, popToRootAndSetViewControllers)
{
    auto navigation = shownNavigation();
    auto b = Probe::make("B", m_log);
    auto c = Probe::make("C", m_log);
    navigation->setViewControllers({ m_a, b, c }, false);
    // Only the new top, C, loads; B stays unloaded. The bar still gets one item for each of the
    // three.
    EXPECT_EQ(take(), "C.load A.willDisappear C.willAppear A.didDisappear C.didAppear");
    EXPECT_EQ(navigation->navigationBar()->items().size(), 3u);

    // The popped controllers come back in stack order, bottom first, and lose their parent.
    auto popped = navigation->popToRootViewControllerAnimated(false);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], b);
    EXPECT_EQ(popped[1], c);
    EXPECT_EQ(take(), "C.willDisappear A.willAppear C.didDisappear A.didAppear") << "B never showed";
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(c->parentViewController(), nullptr);
    // Popping to the controller already on top removes nothing.
    EXPECT_TRUE(navigation->popToViewController(*m_a, false).empty());

    // A controller in another stack is refused; it is free again once that stack is gone.
    auto other = NavigationController::createWithRootViewController(b);
    navigation->pushViewController(b, false);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    other.reset();
    EXPECT_EQ(b->parentViewController(), nullptr);
    navigation->pushViewController(b, false);
    EXPECT_EQ(navigation->topViewController(), b);
}

TEST_F(ControllersTest, modalPresentationSlidesUpAndDismissalSlidesDown)
{
    auto navigation = shownNavigation();
    auto c = Probe::make("C", m_log);
    m_a->presentModalViewController(c, true);
    EXPECT_EQ(take(), "C.load A.willDisappear C.willAppear");
    EXPECT_EQ(navigation->modalViewController(), c);
    // Asking A, a child of the navigation controller, returns the container's presentation. The
    // container is also recorded as presenter and parent.
    EXPECT_EQ(m_a->modalViewController(), c) << "asked of a child, the container's presentation";
    EXPECT_EQ(c->presentingViewController(), navigation.get());
    EXPECT_EQ(c->parentViewController(), navigation.get());
    EXPECT_EQ(navigation->visibleViewController(), c);
    // The sheet's view is added straight to the window, not inside the container.
    EXPECT_EQ(c->view()->superview(), m_window.get());

    // Half way the sheet is between the bottom edge and its place.
    ui::testing::advanceClock(0.15);
    // The presentation state gives the on-screen frame in mid-animation. At 0.15 s it lies
    // strictly between the sheet's final y of 20 and the screen bottom at 480.
    double y = c->view()->layer()->presentationState().frame().origin.y;
    EXPECT_GT(y, 20);
    EXPECT_LT(y, 480);
    EXPECT_EQ(take(), "");
    // 0.15 + 0.16 = 0.31 s is past the end of the slide, so the did callbacks arrive now.
    ui::testing::advanceClock(0.16);
    EXPECT_EQ(take(), "A.didDisappear C.didAppear");
    // The sheet fills the 460 points below the 20-point strip.
    EXPECT_EQ(c->view()->frame(), cg::RectMake(0, 20, 320, 460));
    EXPECT_EQ(navigation->view()->superview(), nullptr) << "the covered screen leaves the window";

    // Presenting while C is still shown produces no callbacks at all.
    m_a->presentModalViewController(Probe::make("D", m_log), false);
    EXPECT_EQ(take(), "") << "one presentation at a time";

    c->dismissModalViewControllerAnimated(true);
    // When the dismissal starts, the will callbacks run, the presentation is cleared and the
    // covered container is put back in the window. The did callbacks wait for the clock.
    EXPECT_EQ(take(), "C.willDisappear A.willAppear");
    EXPECT_EQ(navigation->modalViewController(), nullptr);
    EXPECT_EQ(navigation->view()->superview(), m_window.get());
    ui::testing::advanceClock(0.31);
    EXPECT_EQ(take(), "C.didDisappear A.didAppear");
    EXPECT_EQ(c->view()->superview(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);

    // Without animation everything happens before the call returns.
    navigation->presentModalViewController(c, false);
    EXPECT_EQ(take(), "A.willDisappear C.willAppear A.didDisappear C.didAppear");
    navigation->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(take(), "C.willDisappear A.willAppear C.didDisappear A.didAppear");

    // One that wants the full-screen layout covers the status bar's strip too.
    c->setWantsFullScreenLayout(true);
    navigation->presentModalViewController(c, true);
    ui::testing::advanceClock(0.31);
    // With the full-screen layout the frame starts at y 0 and is the full 480 high.
    EXPECT_EQ(c->view()->frame(), cg::RectMake(0, 0, 320, 480));
    navigation->dismissModalViewControllerAnimated(false);
}

class ModalPicture : public ControllersTest, public ::testing::WithParamInterface<int> { };

// Half way through the slide the sheet covers the lower part of the screen it rises over.
TEST_P(ModalPicture, halfWayUp)
{
    // This fixture's SetUp sets no picture folders, so the picture test sets them itself.
    ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
    m_window->setBackgroundColor(cg::Color::blackColor());
    auto navigation = shownNavigation();
    m_a->setTitle("运单");
    m_a->view()->setBackgroundColor(cg::Color::whiteColor());
    auto sheet = ViewController::create();
    sheet->view()->setBackgroundColor(cg::Color(0.85, 0.9, 0.97));
    auto label = Label::create(cg::RectMake(20, 20, 280, 30));
    label->setText("添加运单");
    // Clearing the label's background lets the sheet's colour show behind the text.
    label->setBackgroundColor(std::nullopt);
    sheet->view()->addSubview(label);
    m_a->presentModalViewController(sheet, true);
    // 0.15 s into the slide, the same point the modal test above checks as lying between the
    // bottom edge and the sheet's place.
    ui::testing::advanceClock(0.15);
    ui::testing::expectMatchesReference(*m_window, "controllers_modal_half_way", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, ModalPicture, ::testing::Values(1, 2));

TEST_F(ControllersTest, tabSelectionAsksTheDelegateAndTellsIt)
{
    std::vector<std::shared_ptr<ViewController>> tabs;
    for (auto name : { "T0", "T1", "T2", "T3" }) {
        auto tab = Probe::make(name, m_log);
        tab->setTitle(name);
        tabs.push_back(tab);
    }
    auto controller = TabBarController::create();
    controller->setViewControllers(tabs);
    auto delegate = std::make_shared<TabBarControllerDelegate>();
    delegate->shouldSelectViewController = [this](TabBarController&, ViewController& c) {
        m_log.push_back("should:" + c.title());
        // Every tab is accepted except T2. The refusal is logged first, so the test can see it was
        // asked.
        return c.title() != "T2";
    };
    delegate->didSelectViewController = [this](TabBarController&, ViewController& c) { m_log.push_back("did:" + c.title()); };
    controller->setDelegate(delegate);
    m_window->addSubview(controller->view());
    // Only the first tab loads and appears, and the transition view is the container's first
    // subview.
    EXPECT_EQ(take(), "T0.load T0.willAppear T0.didAppear");
    EXPECT_EQ(controller->view()->subviews()[0]->className(), "UITransitionView");
    // The 49-high bar sits at the bottom of the 460 points: 460 - 49 = 411.
    EXPECT_EQ(controller->tabBar()->frame(), cg::RectMake(0, 411, 320, 49));

    // Layout builds the four tab buttons, which the taps below need.
    ui::layoutPendingViews();
    EXPECT_EQ(ui::testing::findViewsByClassName("UITabBarButton").size(), 4u);
    auto button = [&](size_t i) { return controller->tabBar()->buttonForItem(*tabs[i]->tabBarItem()); };
    ASSERT_TRUE(ui::testing::tap(*button(2)));
    // When the delegate refuses, only the question is logged. Nothing changes and the selection
    // stays at 0.
    EXPECT_EQ(take(), "should:T2");
    EXPECT_EQ(controller->selectedIndex(), 0);

    ASSERT_TRUE(ui::testing::tap(*button(1)));
    // An accepted tap runs the whole switch, and the delegate hears of it last.
    EXPECT_EQ(take(), "should:T1 T1.load T0.willDisappear T1.willAppear T0.didDisappear T1.didAppear did:T1");
    EXPECT_EQ(controller->selectedViewController(), tabs[1]);
    EXPECT_EQ(controller->tabBar()->selectedItem(), tabs[1]->tabBarItem());

    controller->setSelectedIndex(3);
    // Selecting in code neither asks nor tells the delegate.
    EXPECT_EQ(take(), "T3.load T1.willDisappear T3.willAppear T1.didDisappear T3.didAppear") << "asks and tells nobody";
    // An index past the last tab is ignored, and the selection stays at 3.
    controller->setSelectedIndex(7);
    EXPECT_EQ(controller->selectedIndex(), 3);
}

TEST_F(ControllersTest, tappingTheSelectedTabPopsItsStackToTheRoot)
{
    auto root = Probe::make("R", m_log);
    auto navigation = NavigationController::createWithRootViewController(root);
    auto controller = TabBarController::create();
    controller->setViewControllers({ navigation, Probe::make("S", m_log) });
    m_window->addSubview(controller->view());
    navigation->pushViewController(Probe::make("D", m_log), false);
    layoutPendingViews();
    // Tapping the tab that is already selected pops its stack, and 0.4 s lets the slide finish.
    // The selection does not change.
    ASSERT_TRUE(ui::testing::tap(*controller->tabBar()->buttonForItem(*navigation->tabBarItem())));
    ui::testing::advanceClock(0.4);
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_EQ(controller->selectedIndex(), 0);
}

TEST_F(ControllersTest, pushedControllerCanHideTheTabBar)
{
    auto root = Probe::make("R", m_log);
    auto navigation = NavigationController::createWithRootViewController(root);
    auto controller = TabBarController::create();
    controller->setViewControllers({ navigation, Probe::make("S", m_log) });
    m_window->addSubview(controller->view());
    EXPECT_EQ(root->tabBarController(), controller.get());
    EXPECT_FALSE(controller->tabBar()->isHidden());
    auto detail = Probe::make("D", m_log);
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, false);
    // Pushing a controller that asks for it hides the tab bar and gives the transition view the
    // bar's 49 points, making it 460 high.
    EXPECT_TRUE(controller->tabBar()->isHidden());
    EXPECT_EQ(controller->transitionView()->frame().size.height, 460);
    // The pushed view has the whole height under the navigation bar already when it lays itself
    // out to appear.
    EXPECT_EQ(detail->heightWhenAppearing, 460 - 44);
    EXPECT_EQ(detail->view()->frame().size.height, 460 - 44);
    navigation->popViewControllerAnimated(false);
    EXPECT_FALSE(controller->tabBar()->isHidden());
    // When the root reappears, it is sized for both bars: 460 - 44 - 49 = 367.
    EXPECT_EQ(root->heightWhenAppearing, 460 - 44 - 49);
}

TEST_F(ControllersTest, memoryWarningUnloadsOnlyHiddenViews)
{
    auto navigation = shownNavigation();
    auto b = Probe::make("B", m_log);
    navigation->pushViewController(b, false);
    take();
    // Only the covered A unloads its view; B is on top and keeps its own.
    navigation->didReceiveMemoryWarning();
    EXPECT_EQ(take(), "A.unload");
    EXPECT_FALSE(m_a->isViewLoaded());
    EXPECT_TRUE(b->isViewLoaded());
    navigation->popViewControllerAnimated(false);
    // Popping back to A loads its view again before willAppear, and puts it back in the transition
    // view.
    EXPECT_EQ(take(), "A.load B.willDisappear A.willAppear B.didDisappear A.didAppear");
    EXPECT_EQ(m_a->view()->superview(), navigation->transitionView().get());
}

TEST_F(ControllersTest, rotationIsPortraitByDefaultAndFollowsTheTop)
{
    // This subclass agrees to every orientation.
    class Turning : public ViewController {
    public:
        bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
    };
    auto plain = ViewController::create();
    // A plain controller accepts portrait and refuses landscape.
    EXPECT_TRUE(plain->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(plain->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    auto navigation = NavigationController::createWithRootViewController(std::make_shared<Turning>());
    // The navigation controller answers with its top controller's answer.
    EXPECT_TRUE(navigation->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    auto tabs = TabBarController::create();
    tabs->setViewControllers({ navigation, plain });
    // The tab bar controller says no here. One of its children agrees and the other, plain,
    // refuses.
    EXPECT_FALSE(tabs->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(plain->className(), "UIViewController");
}

TEST_F(ControllersTest, titleSetterHookReplacesThePlatformsOwn)
{
    auto controller = ViewController::create();
    // With no hook installed, the title is copied to both the navigation item and the tab bar
    // item.
    controller->setTitle("运单");
    EXPECT_EQ(controller->title(), "运单");
    EXPECT_EQ(controller->navigationItem()->title(), "运单");
    EXPECT_EQ(controller->tabBarItem()->title(), "运单");

    // The hook takes the place of the setter: it puts a titled view in the navigation item and
    // leaves the title itself alone.
    ViewController::setTitleSetter([](ViewController& c, const std::string& title) {
        auto label = View::create(cg::RectMake(0, 0, 160, 44));
        label->setAccessibilityLabel(title);
        c.navigationItem()->setTitleView(label);
    });
    controller->setTitle("设置");
    // The hook is cleared right after the one call, before any assertion that could return early,
    // so later calls and later tests use the normal setter.
    ViewController::setTitleSetter({});
    EXPECT_EQ(controller->title(), "运单") << "the hook does not set the title";
    ASSERT_TRUE(controller->navigationItem()->titleView());
    EXPECT_EQ(controller->navigationItem()->titleView()->accessibilityLabel(), "设置");
    controller->setTitle("查询");
    EXPECT_EQ(controller->title(), "查询");
}

} // namespace
