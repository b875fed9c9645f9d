#include "platform/ui/rotation.h"

#include "platform/ui/device.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <numbers>

namespace ui {

namespace {

// The interface's landscape right is the device's landscape left (home button on the right),
// so the numbers agree.
DeviceOrientation deviceOrientationFor(InterfaceOrientation orientation)
{
    return static_cast<DeviceOrientation>(static_cast<int>(orientation));
}

// The turn of the interface in `orientation`, as the window applies it to its root view.
double angleFor(InterfaceOrientation orientation)
{
    switch (orientation) {
    case InterfaceOrientation::LandscapeLeft: return -std::numbers::pi / 2;
    case InterfaceOrientation::LandscapeRight: return std::numbers::pi / 2;
    case InterfaceOrientation::PortraitUpsideDown: return std::numbers::pi;
    case InterfaceOrientation::Portrait: break;
    }
    return 0;
}

// The root view stands upright in the new orientation: turned, its bounds the other way round in
// landscape, over the application frame (the whole screen for a full-screen layout).
void turnRootView(Window& window, ViewController& controller, InterfaceOrientation orientation)
{
    const auto& view = controller.view();
    cg::Rect area = controller.wantsFullScreenLayout() ? Screen::mainScreen().bounds() : Screen::mainScreen().applicationFrame();
    bool landscape = orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
    view->setTransform(cg::AffineTransformMakeRotation(angleFor(orientation)));
    view->setBounds(cg::RectMake(0, 0, landscape ? area.size.height : area.size.width, landscape ? area.size.width : area.size.height));
    view->setCenter(window.convertPointFromScreen({ cg::RectGetMidX(area), cg::RectGetMidY(area) }));
}

} // namespace

bool controllerAllowsOrientation(const ViewController& controller, InterfaceOrientation orientation)
{
    return controller.shouldAutorotate() && (controller.supportedInterfaceOrientations() & interfaceOrientationMaskFor(orientation))
        && controller.shouldAutorotateToInterfaceOrientation(orientation);
}

bool rotateInterface(InterfaceOrientation orientation)
{
    InterfaceOrientation old = StatusBar::orientation();
    auto window = WindowServer::shared().keyWindow();
    auto controller = window ? window->rootViewController() : nullptr;
    bool turns = orientation != old && controller && controllerAllowsOrientation(*controller, orientation);
    if (turns) {
        controller->willRotateToInterfaceOrientation(orientation, StatusBar::orientationAnimationDuration());
        StatusBar::setOrientation(orientation);
        turnRootView(*window, *controller, orientation);
    }
    Device::currentDevice().setOrientation(deviceOrientationFor(orientation));
    if (turns)
        controller->didRotateFromInterfaceOrientation(old);
    return turns;
}

} // namespace ui
