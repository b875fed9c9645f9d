// Opening the window: a display that does not answer is reported with the window system's own
// reason, and one that answers opens the window launch after launch.
#include "platform/display/display.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Sets (or, with nullopt, unsets) an environment variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A display no X server here has taken.
std::string unusedDisplay()
{
    for (int n = 500; n < 600; ++n) {
        std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) && !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return ":599";
}

TEST(DisplayOpening, WithoutADisplayTheErrorSaysWhy)
{
    std::string absent = unusedDisplay();
    struct Case {
        std::optional<std::string> display;
        std::string says;
    } cases[] = {
        // The X11 driver's own reason, after trying again for a moment.
        { absent, "no display found (x11 on DISPLAY=" + absent + ": x11 not available)" },
        { std::nullopt, "no display named (DISPLAY and WAYLAND_DISPLAY are unset)" },
    };
    ScopedVariable driver("SDL_VIDEODRIVER", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.value_or("unset"));
        ScopedVariable display("DISPLAY", c.display);
        display::Display screen;
        std::string error;
        EXPECT_FALSE(screen.openWindow("diru", error));
        EXPECT_FALSE(screen.hasWindow());
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

// Launches that open the window and end at once, ten at a time against one server, all get
// their window.
TEST(DisplayOpening, FiftyLaunchesAgainstOneServerAllOpenTheirWindow)
{
    diru::testing::XvfbServer xvfb;
    if (xvfb.display().empty())
        GTEST_SKIP() << "Xvfb cannot start here";
    ScopedVariable display("DISPLAY", xvfb.display());
    ScopedVariable driver("SDL_VIDEODRIVER", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    char* argv[] = { const_cast<char*>(DISPLAY_LAUNCH_PROBE), nullptr };
    int opened = 0;
    // How each launch that did not open its window ended, for the failure's message.
    std::string failures;
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> launches;
        for (int i = 0; i < 10; ++i) {
            pid_t pid = 0;
            if (int failed = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ); failed == 0)
                launches.push_back(pid);
            else
                failures += "spawn: " + std::string(std::strerror(failed)) + "; ";
        }
        for (pid_t pid : launches) {
            int status = 0;
            pid_t ended = 0;
            do
                ended = waitpid(pid, &status, 0);
            while (ended < 0 && errno == EINTR);
            if (ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                ++opened;
            else if (ended != pid)
                failures += "waitpid: " + std::string(std::strerror(errno)) + "; ";
            else
                failures += (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status))) + "; ";
        }
    }
    EXPECT_EQ(opened, 50) << failures;
}

} // namespace
