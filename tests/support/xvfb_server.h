// A private X server (Xvfb) for tests that show a real window.
//
// Rules: it takes the display number it picks itself and reports once it accepts clients
// (-displayfd), so nothing polls for its socket; display() is empty when Xvfb could not start,
// and such tests skip. The server stops with the object.
#pragma once

#include <string>
#include <sys/types.h>

namespace diru::testing {

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace diru::testing
