/*
 * Sends the given window the WM_DELETE_WINDOW client message that a window manager sends, over a
 * short-lived connection of its own to the display.
 */
#include "tests/app/shell/window_manager.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace app::testing {

bool closeWindowAsWindowManager(const std::string& display, const std::string& window)
{
    ::Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event) != 0;
    // Flushes the request and waits until the server has processed it, so closing the connection
    // cannot drop it.
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent;
}

} // namespace app::testing
