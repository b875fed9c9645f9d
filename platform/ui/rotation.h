// ui::rotateInterface: turning the phone, and the interface with it where the screen on top agrees.
//
// For: tests and the display turning the device: the device's orientation (and its change
// notification), then the questions to the key window's root controller, and, when it agrees,
// the interface's turn: willRotateToInterfaceOrientation, the status bar's orientation (with its
// will/did notifications), the root view turned upright (bounds the other way round in
// landscape, over the application frame), didRotateFromInterfaceOrientation.
// Not for: laying screens out; screens read the status bar's orientation themselves.
// Rules:
//  - Main thread only.
//  - The controller agrees when shouldAutorotate, its supportedInterfaceOrientations and
//    shouldAutorotateToInterfaceOrientation all allow the orientation. With no key window or
//    no root controller the interface stays as it is.
//  - The status bar turns before the device's notification posts, so that observers of the
//    device read the new interface orientation.
#pragma once

#include "platform/ui/view_controller.h"

namespace ui {

// Turns the device; returns whether the interface turned with it.
bool rotateInterface(InterfaceOrientation orientation);

// Whether `controller` lets the interface turn to `orientation`.
bool controllerAllowsOrientation(const ViewController& controller, InterfaceOrientation orientation);

} // namespace ui
