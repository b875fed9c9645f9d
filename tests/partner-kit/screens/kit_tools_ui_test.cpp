// The kit's tools that work on the screen: one window's slide, a block after a delay, and the
// top-most controller of a chain of presented ones.
#include "tests/partner-kit/screens/screens_support.h"

#include "partner-kit/screens/kit_windows.h"

#include "platform/ui/layer.h"
#include "platform/ui/navigation_controller.h"

namespace corvo::testing {
namespace {

using KitToolsOnScreenTest = ScreensTest;

// Only animation id 0 moves the window; the move takes the duration given.
TEST_F(KitToolsOnScreenTest, AWindowSlidesToItsFrameForAnimationZeroOnly)
{
    // The target frame is the start moved 320 points to the right.
    const cg::Rect start = m_app_window->frame(), aside = cg::RectOffset(start, 320, 0);
    // Animation id 1 leaves the frame untouched.
    KitWindows::MoveWindowAnimation(*m_app_window, 1, aside, 0.3, "move", nullptr);
    EXPECT_EQ(m_app_window->frame(), start);
    KitWindows::MoveWindowAnimation(*m_app_window, 0, aside, 0.3, "move", nullptr);
    // The model frame changes at once, while the layer's presentation state carries the animation.
    EXPECT_EQ(m_app_window->frame(), aside) << "the model value at once";
    ui::testing::advanceClock(0.15);
    // At 0.15 s, half of the 0.3 s move, the presented origin lies strictly between start and
    // target.
    const double halfWay = m_app_window->layer()->presentationState().frame().origin.x;
    EXPECT_GT(halfWay, start.origin.x);
    EXPECT_LT(halfWay, aside.origin.x);
    // At 0.35 s in all the move is over and the presented frame matches the target.
    ui::testing::advanceClock(0.2);
    EXPECT_EQ(m_app_window->layer()->presentationState().frame(), aside);
}

TEST_F(KitToolsOnScreenTest, ABlockRunsAfterItsDelay)
{
    int runs = 0;
    // The block is tied to this. At 0.49 s it has not run; at 0.5 s it runs once and never again.
    performBlockAfterDelay(this, [&] { ++runs; }, 0.5);
    ui::testing::advanceClock(0.49);
    EXPECT_EQ(runs, 0);
    ui::testing::advanceClock(0.01);
    EXPECT_EQ(runs, 1);
    ui::testing::advanceClock(1);
    EXPECT_EQ(runs, 1) << "once";
}

TEST_F(KitToolsOnScreenTest, TheEndOfThePresentedChainANavigationStackStandingForItsTop)
{
    auto root = ui::ViewController::create();
    m_app_window->setRootViewController(root);
    // A null root gives a null top.
    EXPECT_EQ(KitWindows::topViewController(nullptr), nullptr);
    EXPECT_EQ(KitWindows::topViewController(root), root) << "nothing presented";

    auto first = ui::ViewController::create();
    root->presentModalViewController(first, false);
    EXPECT_EQ(KitWindows::topViewController(root), first);

    auto below = ui::ViewController::create(), onTop = ui::ViewController::create();
    auto stack = ui::NavigationController::createWithRootViewController(below);
    stack->pushViewController(onTop, false);
    first->presentModalViewController(stack, false);
    // A navigation stack counts as its top pushed controller, so the chain ends at onTop whether
    // it starts from root or from first.
    EXPECT_EQ(KitWindows::topViewController(root), onTop);
    EXPECT_EQ(KitWindows::topViewController(first), onTop);

    auto last = ui::ViewController::create();
    stack->presentModalViewController(last, false);
    // Once the stack presents another controller, the chain goes past the stack to that one.
    EXPECT_EQ(KitWindows::topViewController(root), last) << "the stack presents the next one";
    EXPECT_EQ(KitWindows::topViewController(last), last);
}

} // namespace
} // namespace corvo::testing
