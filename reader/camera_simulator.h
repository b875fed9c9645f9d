// CodeCameraSimulator: would stand in for the camera on machines without one. It is switched off
// in this system: its only initialiser answers nil, so no instance ever exists; the reader screen
// keeps a place for one and lets go of it if set.
#pragma once

#include "platform/ui/view_controller.h"

#include <memory>

namespace reader {

class CodeCameraSimulator {
public:
    // Always nil: the simulator is off.
    static std::shared_ptr<CodeCameraSimulator> initWithViewController(ui::ViewController* viewController);

private:
    CodeCameraSimulator() = default;
};

} // namespace reader
