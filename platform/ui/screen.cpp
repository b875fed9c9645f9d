#include "platform/ui/screen.h"

#include "platform/graphics/context.h"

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
    return cg::RectMake(0, statusBarHeight, width, height - statusBarHeight);
}

cg::CGFloat Screen::scale() const
{
    double recorded = ns::DeviceRecord::current().screenScale();
    cg::CGFloat scale = recorded == 1 ? 1 : 2;
    cg::setMainScreenScale(scale);
    return scale;
}

} // namespace ui
