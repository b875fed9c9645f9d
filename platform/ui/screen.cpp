/*
 * Serves one static main screen with fixed 320 x 480 bounds. applicationFrame takes away the
 * status bar's strip. scale reads the device record and passes the result to the graphics layer at
 * every call.
 */
#include "platform/ui/screen.h"

#include "platform/graphics/context.h"
#include "platform/ui/status_bar.h"

namespace ui {

Screen& Screen::mainScreen()
{
    static Screen screen;
    return screen;
}

cg::Rect Screen::bounds() const
{
    return cg::RectMake(0, 0, width, height);
}

cg::Rect Screen::applicationFrame() const
{
    // The screen less the strip the bar takes, on whichever edge it lies.
    cg::Rect bar = StatusBar::frame();
    cg::Rect frame = bounds();
    if (cg::RectIsEmpty(bar))
        return frame;
    // A bar as wide as the screen lies at the top or bottom and takes height; otherwise it is a
    // side strip and takes width. The origin moves only when the bar sits at the 0 edge: bar {0,
    // 0, 320, 20} gives {0, 20, 320, 460}.
    if (bar.size.width >= frame.size.width) {
        frame.size.height -= bar.size.height;
        if (bar.origin.y == 0)
            frame.origin.y = bar.size.height;
    } else {
        frame.size.width -= bar.size.width;
        if (bar.origin.x == 0)
            frame.origin.x = bar.size.width;
    }
    return frame;
}

cg::CGFloat Screen::scale() const
{
    double recorded = ns::DeviceRecord::current().screenScale();
    // Any recorded value other than 1 gives 2.
    cg::CGFloat scale = recorded == 1 ? 1 : 2;
    cg::setMainScreenScale(scale);
    return scale;
}

} // namespace ui
