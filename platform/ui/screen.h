// The device's screen as views see it (the platform's UIScreen); the device's own facts are in
// device.h.
//
// For: the 320 x 480 point screen, its scale (1 or 2 pixels a point, from the device record) and
// the 20 point status bar.
// Not for: pixels (render.h draws the screen) or windows (window.h).
// Rules: reads ns::DeviceRecord::current() at every ask, so a test that changes the record
// sees the change at once; a recorded scale other than 1 or 2 reads as 2 (the phone's).
#pragma once

#include "platform/foundation/device_record.h"
#include "platform/ui/device.h"
#include "platform/graphics/geometry.h"

#include <string>

namespace ui {

class Screen {
public:
    static Screen& mainScreen();

    static constexpr cg::CGFloat width = 320;
    static constexpr cg::CGFloat height = 480;
    static constexpr cg::CGFloat statusBarHeight = 20;

    // {0, 0, 320, 480}.
    cg::Rect bounds() const;
    // The bounds less the status bar where it lies: {0, 20, 320, 460} upright; the whole
    // bounds while the application hides the bar.
    cg::Rect applicationFrame() const;
    // 1 or 2. Also tells the drawing layer, so image contexts of scale 0 follow the screen.
    cg::CGFloat scale() const;

private:
    Screen() = default;
};

} // namespace ui
