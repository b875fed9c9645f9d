// installAppearance: puts the toolkit's look on every platform controller and bar at once —
// the white title label of every controller, the fixed bottom tab bar without the platform's
// buttons, and the navigation bar's subview insertion.
//
// For: the application, once at start-up before the first screen is made; tests, in their
// fixtures. Calling it again changes nothing.
// Not for: a single screen's look (custom_tracker.h, the base controllers).
// Rules: main thread only. The hooks stay for the life of the process.
#pragma once

namespace toolkit {

void installAppearance();

} // namespace toolkit
