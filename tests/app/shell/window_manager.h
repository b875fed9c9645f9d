// What a window manager does to a client's window, for tests that drive the real window under
// a private X server.
#pragma once

#include <string>

namespace app::testing {

// Asks the window (an X window id, decimal) on `display` to close as a window manager's close
// button does: a WM_DELETE_WINDOW client message. False when the message could not be sent.
bool closeWindowAsWindowManager(const std::string& display, const std::string& window);

} // namespace app::testing
