// The kit's window slide: the application's windows step one screen width aside while a kit
// screen shows and come back when it goes, and a block run after a delay.
//
// Rules: the platform's own windows (the alert and text-effects kinds, found by their
// description as the platform names them) never move, nor do the windows the caller lists. A
// move out answers the windows it moved, and a move back moves exactly those, so a window made
// or shown in between is never pushed off the screen.
#pragma once

#include "platform/graphics/geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
class Window;
}

namespace corvo {

class KitWindows {
public:
    static constexpr double slideDuration = 0.3;

    // The platform's alert and text-effects windows, which no slide touches.
    static bool isSystemWindow(const ui::Window& window);
    // True when none of the frame's four corners lies on the screen.
    static bool liesWhollyOffScreen(const ui::Window& window);

    // Every application window that is neither listed nor a system one, moved right by one
    // screen width (animated over 0.3 s); answers the windows moved.
    static std::vector<std::weak_ptr<ui::Window>> MoveAllWindowOutOfScreen(
        const std::vector<std::shared_ptr<ui::Window>>& leaveAlone, bool animated);
    // A kit's slide out: windows already wholly off the screen join `leaveAlone` and stay where
    // they are; every other one moves out as above and is added to `moved`.
    static void slideOthersOut(std::vector<std::shared_ptr<ui::Window>>& leaveAlone, std::vector<std::weak_ptr<ui::Window>>& moved,
        bool animated);
    // Moves these windows (those still alive) left by one screen width.
    static void MoveAllWindowIntoScreen(const std::vector<std::weak_ptr<ui::Window>>& moved, bool animated);
    // A named view animation that sets the window's frame when `animationId` is 0.
    static void MoveWindowAnimation(ui::Window& window, long animationId, const cg::Rect& rect, double seconds,
        const std::string& name, void* context);

    // The controller at the end of the chain that `controller` presents, a presented navigation
    // controller standing for the controller on top of its stack; `controller` itself when it
    // presents none, nil for nil.
    static std::shared_ptr<ui::ViewController> topViewController(std::shared_ptr<ui::ViewController> controller);
};

// Runs `block` on the calling thread's run loop after `seconds` (the kit's perform-after-delay).
void performBlockAfterDelay(const void* target, std::function<void()> block, double seconds);

} // namespace corvo
