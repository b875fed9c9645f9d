// The time from opening a URL for another program to its answer arriving back, through the
// device folder's inboxes: to a partner program that runs already, and to one the device has to
// start from its launch command first (the partner is told to quit between those rounds, outside
// the timing). The partner is tools/echo-partner; the opener is this process, a headless
// application with its own scheme.
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_inbox.h"
#include "tools/folder-support/temporary_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Copied into the partner's environment after the two variables the device sets.
extern char** environ;

namespace {

// The application hands every URL it opens to this delegate; the echo answers arrive here.
class Opener : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>&, const std::string&, const ns::Id& annotation) override
    {
        // Counted before the annotation is read, so an answer without a pid still ends a wait in
        // roundTrip.
        ++answers;
        if (auto values = ns::as<ns::Dictionary>(annotation))
            if (auto pid = values->objectForKeyAs<ns::Number>("pid"))
                partner = static_cast<pid_t>(pid->longLongValue());
        return true;
    }
    long answers = 0;
    pid_t partner = 0;
};

struct Device {
    std::string folder;
    std::shared_ptr<Opener> opener = std::make_shared<Opener>();

    Device()
    {
        // The device lives as long as the program: its folder goes at exit with this owner.
        static const folder_support::TemporaryFolder owner("diru-bench");
        folder = owner.path();
        // The sandbox root and device folder are set before the application launches.
        ns::sandbox::setRoot(folder + "/opener");
        ns::sandbox::setDeviceDirectory(folder + "/device");
        std::filesystem::create_directories(folder + "/bundle");
        // Declares diru-bench as this bundle's URL scheme, the one the ping asks the partner to
        // reply on.
        std::ofstream(folder + "/bundle/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.diru.bench</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>diru-bench</string></array></dict></array>
</dict></plist>
)";
        // The partner gets its own home and the shared device folder, ahead of the whole inherited
        // environment.
        std::string home = "DIRU_HOME=" + folder + "/partner";
        std::string device = "DIRU_DEVICE_DIR=" + folder + "/device";
        std::vector<char*> envp { home.data(), device.data() };
        for (char** variable = environ; *variable; ++variable)
            envp.push_back(*variable);
        envp.push_back(nullptr);
        const char* argv[] = { ECHO_PARTNER_PATH, "--register", "--idle-exit", "60", nullptr };
        pid_t pid = 0;
        int status = 0;
        // A failed spawn or a registration run that exits non-zero throws, so no benchmark runs
        // against an unregistered partner.
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0 || ::waitpid(pid, &status, 0) != pid || status != 0)
            throw std::runtime_error("cannot register the partner");
        auto& application = ui::Application::sharedApplication();
        application.setBundle(ns::Bundle::bundleWithPath(folder + "/bundle"));
        // The delegate is installed before launch so no answer is delivered without the opener
        // counting it.
        application.setDelegate(opener);
        application.launchWithOptions();
    }

    ~Device()
    {
        quitPartner();
        ui::Application::sharedApplication().terminate();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void roundTrip()
    {
        // Snapshot of the count; the wait ends once any new answer has arrived, with 30 passed as
        // the limit.
        long before = opener->answers;
        ui::Application::sharedApplication().openURL(ns::URL::URLWithString("diru-echo://ping?reply=diru-bench"));
        if (!ns::RunLoop::main()->runUntil([&] { return opener->answers > before; }, 30))
            throw std::runtime_error("no answer");
    }

    void quitPartner()
    {
        // Nothing to do when the partner's inbox has no running owner or no pid has been learned
        // yet.
        if (!ui::URLInbox::forProgram("org.diru.echo-partner").isOwnerRunning() || opener->partner <= 0)
            return;
        // The pidfd is opened before the quit URL is sent, so the process's exit can be watched
        // even if it ends at once; it turns readable when the process ends.
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, opener->partner, 0));
        ui::Application::sharedApplication().openURL(ns::URL::URLWithString("diru-echo://quit"));
        // Without a pidfd the quit is still sent but not waited for; otherwise the wait lasts at
        // most 30000 ms.
        if (fd >= 0) {
            pollfd ended { fd, POLLIN, 0 };
            ::poll(&ended, 1, 30000);
            ::close(fd);
        }
    }
};

Device& device()
{
    // Runs once, on the first call; the main thread is set before the device launches the
    // application.
    static Device* shared = [] {
        ns::RunLoop::setMainThread();
        return new Device();
    }();
    return *shared;
}

void BM_RoundTripToRunningProgram(benchmark::State& state)
{
    Device& d = device();
    // An untimed first round starts the partner if needed, so the loop measures a program that is
    // already running.
    d.roundTrip();
    for (auto _ : state)
        d.roundTrip();
}
BENCHMARK(BM_RoundTripToRunningProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoundTripStartingTheProgram(benchmark::State& state)
{
    Device& d = device();
    for (auto _ : state) {
        // Quitting is kept out of the timing, so each timed round includes the device starting the
        // partner from its launch command.
        state.PauseTiming();
        d.quitPartner();
        state.ResumeTiming();
        d.roundTrip();
    }
}
// Fixed at 30 iterations because every round restarts the partner.
BENCHMARK(BM_RoundTripStartingTheProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace
