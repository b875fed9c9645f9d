/*
 * The simulator's only initialiser ignores its view controller and answers nil.
 */
#include "reader/camera_simulator.h"

namespace reader {

std::shared_ptr<CodeCameraSimulator> CodeCameraSimulator::initWithViewController(ui::ViewController*)
{
    return nullptr;
}

} // namespace reader
