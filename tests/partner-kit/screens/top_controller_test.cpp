// The top-most controller of a chain of presented ones, as the kit's tools find it.
#include "tests/partner-kit/screens/screens_support.h"

#include "partner-kit/screens/kit_windows.h"

#include "platform/ui/navigation_controller.h"

namespace corvo::testing {
namespace {

using TopControllerTest = ScreensTest;

// The top is found by following presented controllers to the end of the chain. A navigation
// controller stands for its top pushed controller, unless it presents one itself. A null start
// gives null, and starting from any controller on the chain gives the same end.
TEST_F(TopControllerTest, TheEndOfThePresentedChainANavigationStackStandingForItsTop)
{
    auto root = ui::ViewController::create();
    m_app_window->setRootViewController(root);
    EXPECT_EQ(KitWindows::topViewController(nullptr), nullptr);
    EXPECT_EQ(KitWindows::topViewController(root), root) << "nothing presented";

    auto first = ui::ViewController::create();
    root->presentModalViewController(first, false);
    EXPECT_EQ(KitWindows::topViewController(root), first);

    auto below = ui::ViewController::create(), onTop = ui::ViewController::create();
    auto stack = ui::NavigationController::createWithRootViewController(below);
    stack->pushViewController(onTop, false);
    first->presentModalViewController(stack, false);
    EXPECT_EQ(KitWindows::topViewController(root), onTop);
    EXPECT_EQ(KitWindows::topViewController(first), onTop);

    auto last = ui::ViewController::create();
    stack->presentModalViewController(last, false);
    EXPECT_EQ(KitWindows::topViewController(root), last) << "the stack presents the next one";
    EXPECT_EQ(KitWindows::topViewController(last), last);
}

} // namespace
} // namespace corvo::testing
