/*
 * Slides the application's windows one screen width to the right while a kit screen shows, slides
 * them back afterwards, and finds the controller the user actually sees. MoveAllWindowOutOfScreen
 * answers weak references to the windows it moved, and MoveAllWindowIntoScreen moves only those
 * back, skipping any that have since been freed. slideOthersOut first adds windows already wholly
 * off the screen to the caller's list, so they are not pushed further away. Every move goes
 * through moveBy.
 */
#include "partner-kit/screens/kit_windows.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace corvo {

namespace {

// The test is half-open: a point on the right or bottom edge counts as outside. So a window whose
// left edge sits exactly at x = screen width counts as off the screen.
bool containsPoint(const cg::Rect& bounds, double x, double y)
{
    return x >= cg::RectGetMinX(bounds) && x < cg::RectGetMaxX(bounds) && y >= cg::RectGetMinY(bounds) && y < cg::RectGetMaxY(bounds);
}

// Shifts only the horizontal origin; the size and y stay as they are. An animated move passes id 0
// so that MoveWindowAnimation really sets the frame.
void moveBy(ui::Window& window, double dx, bool animated)
{
    cg::Rect frame = window.frame();
    frame.origin.x += dx;
    if (animated)
        KitWindows::MoveWindowAnimation(window, 0, frame, KitWindows::slideDuration, {}, nullptr);
    else
        window.setFrame(frame);
}

} // namespace

bool KitWindows::isSystemWindow(const ui::Window& window)
{
    std::string description = window.description();
    return description.starts_with("<UITextEffectsWindow") || description.starts_with("<_UIAlertNormalizingOverlayWindow");
}

// Only the four corners are tested, so a window larger than the screen that covers it entirely
// also counts as off the screen.
bool KitWindows::liesWhollyOffScreen(const ui::Window& window)
{
    cg::Rect screen = ui::Screen::mainScreen().bounds();
    cg::Rect f = window.frame();
    double x0 = f.origin.x, y0 = f.origin.y, x1 = f.origin.x + f.size.width, y1 = f.origin.y + f.size.height;
    return !containsPoint(screen, x0, y0) && !containsPoint(screen, x1, y0) && !containsPoint(screen, x0, y1)
        && !containsPoint(screen, x1, y1);
}

std::vector<std::weak_ptr<ui::Window>> KitWindows::MoveAllWindowOutOfScreen(
    const std::vector<std::shared_ptr<ui::Window>>& leaveAlone, bool animated)
{
    double width = ui::Screen::mainScreen().bounds().size.width;
    std::vector<std::weak_ptr<ui::Window>> moved;
    for (auto& window : ui::Application::sharedApplication().windows()) {
        if (isSystemWindow(*window) || std::find(leaveAlone.begin(), leaveAlone.end(), window) != leaveAlone.end())
            continue;
        moveBy(*window, width, animated);
        moved.push_back(window);
    }
    return moved;
}

// Both vectors belong to the caller and only grow. Example: with A on the screen and B wholly off
// it, B joins leaveAlone and only A moves and is appended to moved.
void KitWindows::slideOthersOut(std::vector<std::shared_ptr<ui::Window>>& leaveAlone, std::vector<std::weak_ptr<ui::Window>>& moved,
    bool animated)
{
    for (auto& window : ui::Application::sharedApplication().windows()) {
        if (isSystemWindow(*window) || !liesWhollyOffScreen(*window))
            continue;
        if (std::find(leaveAlone.begin(), leaveAlone.end(), window) == leaveAlone.end())
            leaveAlone.push_back(window);
    }
    auto movedNow = MoveAllWindowOutOfScreen(leaveAlone, animated);
    moved.insert(moved.end(), movedNow.begin(), movedNow.end());
}

// Reads the screen width at call time and moves each window that is still alive left by that
// width.
void KitWindows::MoveAllWindowIntoScreen(const std::vector<std::weak_ptr<ui::Window>>& moved, bool animated)
{
    double width = ui::Screen::mainScreen().bounds().size.width;
    for (auto& weak : moved) {
        if (auto window = weak.lock())
            moveBy(*window, -width, animated);
    }
}

void KitWindows::MoveWindowAnimation(ui::Window& window, long animationId, const cg::Rect& rect, double seconds,
    const std::string& name, void* context)
{
    ui::View::beginAnimations(name, context);
    ui::View::setAnimationDuration(seconds);
    if (animationId == 0)
        window.setFrame(rect);
    ui::View::commitAnimations();
}

// Example: root presents navigation controller N, whose top is T, and T presents M. Step one sets
// presenter to N and shown to T. Step two finds that N presents nothing, so it takes the
// controller T presents: presenter and shown both become M. Step three finds nothing more and
// answers M.
std::shared_ptr<ui::ViewController> KitWindows::topViewController(std::shared_ptr<ui::ViewController> controller)
{
    // `shown` is what the user sees of `presenter`: the presented controller, or the top of a
    // presented navigation stack (which may present the next one itself).
    auto presenter = controller, shown = controller;
    while (presenter) {
        auto presented = presenter->modalViewController();
        // Covers the case where the top of a navigation stack did the presenting, not the
        // navigation controller itself.
        if (!presented && shown != presenter)
            presented = shown->modalViewController();
        if (!presented)
            break;
        presenter = presented;
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented);
        shown = navigation && navigation->topViewController() ? navigation->topViewController() : presented;
    }
    return shown;
}

void performBlockAfterDelay(const void* target, std::function<void()> block, double seconds)
{
    ns::performAfterDelay(target, std::move(block), seconds);
}

} // namespace corvo
