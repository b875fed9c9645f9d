// diru: the parcel-tracking application.
//   diru                                   the application in a window (scale 2)
//   diru --screenshot PATH                 the same; the screen is written to PATH on closing
//   diru --headless                        no window: runs until stopped
//   diru --headless --screenshot PATH      no window: writes the first screen once drawn and exits
// The tracking service is $DIRU_SERVICE_URL, push payloads come from $DIRU_PUSH_URL and the
// sandbox is $DIRU_HOME (else the user's data folder): one application runs over it at a time (a
// second one stops at once, naming the first), and only when it and the device folder are the
// user's own. SIGTERM and Ctrl+C end the application as closing its window does; a second one,
// while it ends, ends it at once.
// The process ends once the application has terminated (its list saved, its session sent), with
// threads of the platform and of the screens perhaps still at work: it ends them with it instead
// of destroying static objects under them.
#include "app/shell/app_delegate.h"

#include "platform/display/display.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: diru [--headless] [--screenshot PATH]\n");
    return 2;
}

// Lets the start-up's posted work run and lays the screen out, so that the first picture shows
// what the first frame of the window would.
void settleFirstScreen()
{
    auto loop = ns::RunLoop::main();
    loop->runUntil([] { return false; }, 0.02);
    ui::layoutPendingViews();
}

int g_signal_pipe = -1;
std::atomic<int> g_signals_noted { 0 };

void defaultAction(int number)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

void noteSignal(int number)
{
    // Only what is safe in a signal handler. A second SIGTERM or Ctrl+C, while the first one's
    // ending still runs, ends the process at once, as it would have without us.
    if (g_signals_noted.fetch_add(1) > 0) {
        defaultAction(number);
        raise(number); // blocked inside its own handler: delivered as it returns
        return;
    }
    defaultAction(SIGTERM);
    defaultAction(SIGINT);
    int saved = errno;
    char byte = 1;
    if (::write(g_signal_pipe, &byte, 1) < 0) {
    }
    errno = saved;
}

// SIGTERM and SIGINT stop the display from the main run loop, so that the application then ends
// as it does when its window is closed; a second one ends it at once. Installed before SDL
// starts, which leaves handlers it finds in place.
std::shared_ptr<ns::FileDescriptorSource> endOnSignal(display::Display& display)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    g_signal_pipe = fds[1];
    auto source = ns::FileDescriptorSource::create(fds[0]);
    source->on_readable = [fd = fds[0], &display] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        display.stop();
    };
    source->scheduleInRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes);
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return source;
}

int run(int argc, char** argv)
{
    bool headless = false;
    std::string screenshotPath;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--headless")
            headless = true;
        else if (arg == "--screenshot" && i + 1 < argc && argv[i + 1][0] != '\0')
            screenshotPath = argv[++i];
        else
            return usage();
    }

    // Before anything is read or written there: the home is ours alone, and ours only.
    if (std::string refusal = ns::sandbox::holdForProcess(); !refusal.empty()) {
        std::fprintf(stderr, "diru: %s\n", refusal.c_str());
        return 1;
    }

    ns::RunLoop::setMainThread();
    auto delegate = app::AppDelegate::create();
    auto& application = ui::Application::sharedApplication();
    application.setDelegate(delegate);
    // A URL another program opens for us while we are not running starts us as we run now.
    application.setLaunchCommand(ui::LaunchCommand::currentProcess(headless ? std::vector<std::string> { "--headless" } : std::vector<std::string> {}));
    display::Display display;
    auto signals = endOnSignal(display);
    application.launchWithOptions();

    int status = 0;
    if (headless) {
        if (screenshotPath.empty()) {
            display.runHeadless();
        } else {
            settleFirstScreen();
            status = display.screenshot(screenshotPath) ? 0 : 1;
        }
    } else {
        std::string error;
        if (!display.openWindow("diru", error)) {
            std::fprintf(stderr, "diru: cannot open a window (%s); try --headless\n", error.c_str());
            application.terminate();
            return 1;
        }
        display.run();
        if (!screenshotPath.empty() && !display.screenshot(screenshotPath))
            status = 1;
    }
    application.terminate();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    ns::Thread::exitProcess(run(argc, argv));
}
