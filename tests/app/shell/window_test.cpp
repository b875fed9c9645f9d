// The diru executable in its real SDL window, under a private X server (Xvfb), against the local
// tracking service on a fresh sandbox: the first launch's guide drawn where the in-process picture
// has it (the ringed add button over the real one), a mouse click on the first guide overlay's button takes
// the overlay away, and the screenshot written on closing shows the orders tab without it.
// Skipped where Xvfb cannot start.
#include "tests/app/shell/application_process.h"
#include "tests/app/shell/window_manager.h"
#include "tests/support/png_compare.h"
#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"
#include "tests/support/xvfb_server.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using app::testing::applicationEnvironment;
using app::testing::Child;
using app::testing::contentsOf;
using app::testing::waitUntil;
using diru::testing::XvfbServer;

// Runs an xdotool command on `display`; answers its output, or nullopt when it failed.
std::optional<std::string> xdotool(const std::string& display, const std::string& arguments)
{
    std::string command = "DISPLAY='" + display + "' timeout 20 xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return output;
}

// Writes the window's pixels, as the X server shows them, to `path` as a PNG.
bool captureWindow(const std::string& display, const std::string& window, const std::string& path)
{
    std::string command = "DISPLAY='" + display + "' timeout 20 import -window " + window + " 'png:" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A private X server and the local tracking service on a fresh folder; cases skip where Xvfb
// cannot start.
class ApplicationWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "Xvfb cannot start here";
        options.databasePath = folder.file("tracking.sqlite");
        options.logPath = folder.file("service.log");
        service = diru::testing::startTrackingService(options);
    }

    XvfbServer xvfb;
    diru::testing::TemporaryDirectory folder;
    diru::testing::TrackingServiceProcess::Options options;
    std::unique_ptr<diru::testing::TrackingServiceProcess> service;
};

TEST_F(ApplicationWindowTest, AClickOnTheFirstGuideTakesItAwayInTheRealWindow)
{

    std::string picture = std::string(SHELL_RENDERED_DIR) + "/window_guide_dismissed.png";
    std::filesystem::create_directories(SHELL_RENDERED_DIR);
    std::filesystem::remove(picture);
    Child application({ DIRU_BUILD_ROOT "/app/diru", "--screenshot", picture },
        applicationEnvironment({
            "DISPLAY=" + xvfb.display(),
            "DIRU_HOME=" + folder.file("home"),
            "DIRU_DEVICE_DIR=" + folder.file("device"),
            "DIRU_SERVICE_URL=" + service->url(),
            // The service is on loopback: the network counts as up without a default route.
            "DIRU_ASSUME_NETWORK=1",
            "TZ=Asia/Shanghai",
            // The status bar's clock stands still, so that the picture repeats.
            "DIRU_STATUS_BAR_TIME=14:30",
            // SDL would move an accelerated window to a new X window at the first frame, and a
            // click that comes with the window's focus would be dropped; the pointer then has no
            // window to aim at, or its click is lost. Neither is the application's concern.
            "SDL_FRAMEBUFFER_ACCELERATION=0",
            "SDL_MOUSE_FOCUS_CLICKTHROUGH=1",
        }),
        folder.file("diru.log"));
    ASSERT_TRUE(application.started());

    // The first launch's start-up talk is over once the news list was served; by then the
    // window shows the orders tab under its first guide.
    ASSERT_TRUE(waitUntil([&] { return contentsOf(options.logPath).find(" cmd=get.info.list ") != std::string::npos || !application.isRunning(); }, 60))
        << contentsOf(folder.file("diru.log"));
    ASSERT_TRUE(application.isRunning()) << contentsOf(folder.file("diru.log"));
    auto window = xdotool(xvfb.display(), "search --sync --onlyvisible --name '^diru$'");
    ASSERT_TRUE(window && !window->empty()) << "no diru window on " << xvfb.display();
    std::string id = window->substr(0, window->find('\n'));

    // Before the click the window shows the first launch exactly as the in-process picture does:
    // the guide's ringed add button over the title bar's own, its veil under the status bar.
    // Frames keep coming, and a window mapped but not yet drawn is steady too (all black): captures
    // go on until one shows the picture, or the time is up and the last one is compared.
    std::string guide = std::string(SHELL_RENDERED_DIR) + "/window_first_launch_guide.png";
    std::string reference = std::string(SHELL_REFERENCES_DIR) + "/first_launch_guide@2x.png";
    bool captured = false;
    waitUntil([&] {
        if (!captureWindow(xvfb.display(), id, guide))
            return false;
        captured = true;
        return static_cast<bool>(diru::testing::pngMatchesReference(guide, reference, { 0, 0 }));
    }, 30);
    ASSERT_TRUE(captured) << "the window could not be captured";
    EXPECT_TRUE(diru::testing::pngMatchesReference(guide, reference, { 0, 0 }));

    // The guide's "I know" button: 100 x 36 points at (185, 130) in the tab bar controller's
    // view, which starts under the 20-point status bar; the window shows two pixels a point. The pointer's location asked afterwards is a round trip, so the click has reached
    // the application's connection before it is told to close.
    ASSERT_TRUE(xdotool(xvfb.display(), "mousemove --window " + id + " 470 336 click 1"));
    ASSERT_TRUE(xdotool(xvfb.display(), "getmouselocation"));
    // Closing (SIGTERM becomes the window's quit event) writes the screenshot.
    ASSERT_EQ(kill(application.pid(), SIGTERM), 0);
    auto status = application.waitFor(60);
    ASSERT_TRUE(status) << "diru did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << contentsOf(folder.file("diru.log"));

    auto image = cg::Image::imageWithContentsOfFile(picture);
    ASSERT_TRUE(image) << contentsOf(folder.file("diru.log"));
    EXPECT_EQ(image->size(), (cg::Size { 640, 960 }));
    // Without the overlay's dark veil the title strip keeps its light colour.
    cg::Color strip = image->CGImage()->colorAtPixel(40, 60);
    EXPECT_GT(strip.red + strip.green + strip.blue, 1.5) << "the guide overlay is still there";
    // The orders tab as drawn under the status bar.
    EXPECT_TRUE(diru::testing::pngMatchesReference(picture, std::string(SHELL_REFERENCES_DIR) + "/window_guide_dismissed.png", { 0, 0 }));
    EXPECT_TRUE(std::filesystem::exists(folder.file("home") + "/Library/Preferences"));
}

// Each launch of the application on one device, against the local statistics collector, sends at
// start what the launch before it logged: the session that ended when it was closed, whichever
// way it was closed (the window manager's close button, SIGTERM, Ctrl+C in the terminal).
TEST_F(ApplicationWindowTest, EveryWayOfClosingEndsTheSessionTheNextLaunchSends)
{
    diru::testing::TrackingServiceProcess::Options collectorOptions;
    collectorOptions.seed = std::nullopt;
    collectorOptions.extraArguments = { "--record", folder.file("collector.jsonl") };
    auto collector = diru::testing::TrackingServiceProcess::start(STATS_COLLECTOR_PATH, collectorOptions);
    auto uploads = [&] {
        std::vector<nlohmann::json> lines;
        std::ifstream in(folder.file("collector.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    };
    auto environment = applicationEnvironment({
        "DISPLAY=" + xvfb.display(),
        "DIRU_HOME=" + folder.file("home"),
        "DIRU_DEVICE_DIR=" + folder.file("device"),
        "DIRU_SERVICE_URL=" + service->url(),
        "DIRU_HOST_MAP=stats.diru.test:80=127.0.0.1:" + std::to_string(collector->port()),
        "DIRU_ASSUME_NETWORK=1",
        "SDL_FRAMEBUFFER_ACCELERATION=0",
    });

    struct Closing {
        const char* name;
        std::function<bool(Child&, const std::string& window)> close;
    };
    const Closing closings[] = {
        { "the window manager's close", [&](Child&, const std::string& window) { return app::testing::closeWindowAsWindowManager(xvfb.display(), window); } },
        { "SIGTERM", [](Child& child, const std::string&) { return kill(child.pid(), SIGTERM) == 0; } },
        { "Ctrl+C", [](Child& child, const std::string&) { return kill(child.pid(), SIGINT) == 0; } },
    };
    double lastEnd = 0;
    for (size_t launch = 0; launch <= std::size(closings); ++launch) {
        SCOPED_TRACE(launch);
        Child application({ DIRU_BUILD_ROOT "/app/diru" }, environment, folder.file("diru.log"));
        ASSERT_TRUE(application.started());
        // Every launch sends at start: the first an empty log, the others the session before.
        ASSERT_TRUE(waitUntil([&] { return uploads().size() > launch || !application.isRunning(); }, 60)) << contentsOf(folder.file("diru.log"));
        ASSERT_TRUE(application.isRunning()) << contentsOf(folder.file("diru.log"));
        auto upload = uploads()[launch];
        ASSERT_EQ(upload["status"], 200) << upload.dump();
        if (launch > 0) {
            SCOPED_TRACE(closings[launch - 1].name);
            const auto& sessions = upload["log"]["pr"];
            ASSERT_EQ(sessions.size(), 1u) << upload.dump();
            const auto& session = sessions[0];
            EXPECT_GT(session["s"].get<double>(), lastEnd);
            EXPECT_GT(session["e"].get<double>(), session["s"].get<double>()) << "the session has its length";
            EXPECT_TRUE(session["p"].is_array()) << session.dump();
            lastEnd = session["e"].get<double>();
        }
        if (launch == std::size(closings))
            break;
        auto window = xdotool(xvfb.display(), "search --sync --onlyvisible --name '^diru$'");
        ASSERT_TRUE(window && !window->empty()) << "no diru window on " << xvfb.display();
        ASSERT_TRUE(closings[launch].close(application, window->substr(0, window->find('\n')))) << closings[launch].name;
        auto status = application.waitFor(60);
        ASSERT_TRUE(status) << "diru did not end after " << closings[launch].name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << closings[launch].name << "\n" << contentsOf(folder.file("diru.log"));
    }
}

} // namespace
