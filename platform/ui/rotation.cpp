#include "platform/ui/rotation.h"

#include "platform/ui/device.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

namespace ui {

namespace {

// The interface's landscape right is the device's landscape left (home button on the right),
// so the numbers agree.
DeviceOrientation deviceOrientationFor(InterfaceOrientation orientation)
{
    return static_cast<DeviceOrientation>(static_cast<int>(orientation));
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
    }
    Device::currentDevice().setOrientation(deviceOrientationFor(orientation));
    if (turns)
        controller->didRotateFromInterfaceOrientation(old);
    return turns;
}

} // namespace ui
