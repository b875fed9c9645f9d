// ui::StatusBar: the 20-point strip at the top of the screen that the device draws over every
// application (time, signal, Wi-Fi, battery), and its orientation.
//
// For: drawing the bar in its own window at the status-bar level while the application runs
// and has not hidden it, in the style the application set (Default: light grey with dark
// glyphs; BlackOpaque: black; BlackTranslucent: half-transparent black, both with white
// glyphs); where the bar lies and so where the application frame lies; the interface
// orientation the bar follows, with the platform's will/did-change notifications and the
// animation duration kits read.
// Not for: the application's settings themselves (ui::Application keeps style and hidden and
// calls update when they change) or the screen's geometry (Screen).
// Rules:
//  - Main thread only. The bar shows from the application's launch on; update() shows, hides
//    or redraws it. Touches on the bar stop there, as on the phone.
//  - The bar has no carrier name: signal bars, Wi-Fi, the time in the device language's form
//    ("下午2:30" for Chinese, "2:30 PM" otherwise), a full battery.
//  - The time is the process clock's (ns::currentTime(), local time) at every drawing, unless
//    frozen: by setFrozenTime, or for a whole process by $DIRU_STATUS_BAR_TIME ("HH:MM",
//    24-hour), so that screenshots repeat.
//  - Orientation changes post the will notification (user info: the new orientation) and the
//    did notification (user info: the old one); setting the same orientation posts nothing.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class Window;

inline constexpr std::string_view ApplicationWillChangeStatusBarOrientationNotification
    = "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr std::string_view ApplicationDidChangeStatusBarOrientationNotification
    = "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr std::string_view ApplicationStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";

class StatusBar {
public:
    static constexpr cg::CGFloat height = 20;
    static constexpr double defaultOrientationAnimationDuration = 0.3;

    // Where the bar lies on the screen for the current orientation: {0, 0, 320, 20} upright,
    // {0, 0, 20, 480} landscape left; the zero rect while the application hides it.
    static cg::Rect frame();
    static bool isShown();
    // Follows the application's launch state, hidden flag and style.
    static void update();
    // The bar's window while it is on the screen; nil otherwise.
    static std::shared_ptr<Window> window();

    static InterfaceOrientation orientation();
    static void setOrientation(InterfaceOrientation orientation);
    static double orientationAnimationDuration();
    // Test hook: how long the device says an orientation change animates.
    static void setOrientationAnimationDuration(double seconds);

    // The time the bar shows now, e.g. "下午2:30".
    static std::string timeText();
    // Test hook: the bar shows this time of day (minutes after midnight) instead of the clock's;
    // nullopt follows the clock again.
    static void setFrozenTime(std::optional<int> minutesAfterMidnight);

    // For tests: portrait, the default duration, the bar taken away. A frozen time stays (the
    // test driver's session holds it across application resets).
    static void reset();
};

} // namespace ui
