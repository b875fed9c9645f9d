// ./run on a machine without a display: it starts the local tracking service and the
// application on a fresh sandbox, writes the first screen and ends, leaving no service behind;
// what it and the programs it starts write stays in its home, the owner's alone; a signal sent to
// ./run alone (as a script or a service manager sends it) ends everything it started.
#include "tests/app/shell/application_process.h"
#include "tests/support/png_compare.h"
#include "tests/support/sandbox.h"

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace {

using app::testing::Clock;

// ./run from this build as it is, with `home` as its DIRU_HOME.
std::string runCommand(const std::string& home, const std::string& arguments, const std::string& log)
{
    return "env -u DIRU_SERVICE_URL -u DIRU_PUSH_URL -u DIRU_DEVICE_DIR -u XDG_DATA_HOME DIRU_HOME='" + home + "' DIRU_SKIP_BUILD=1 DIRU_BUILD_DIR='" DIRU_BUILD_ROOT
        "' TZ=Asia/Shanghai DIRU_STATUS_BAR_TIME=14:30 '"
        + diru::testing::sourceDirectory() + "/run' " + arguments + " >'" + log + "' 2>&1";
}

// Every entry at or below `folder` that others may read, write or enter, with its mode.
std::string openToOthers(const std::string& folder)
{
    std::string found;
    auto check = [&](const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            found += path.string() + " " + mode + "\n";
        }
    };
    check(folder);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        check(it->path());
    return found;
}

TEST(RunScriptTest, HeadlessScreenshotShowsTheOrdersTabWithItsGuide)
{
    diru::testing::TemporaryDirectory home;
    std::string picture = home.file("first.png");
    std::string command = runCommand(home.path(), "--headless --screenshot '" + picture + "'", home.file("run.log"));
    int status = std::system(command.c_str());
    std::ifstream log(home.file("run.log"));
    std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << output;
    // Standard error stays quiet about requests: no envelopes, no device identifiers.
    for (const char* traced : { "UID == 0", "qua = ", "cmd = " })
        EXPECT_EQ(output.find(traced), std::string::npos) << traced << " in:\n" << output;

    auto image = cg::Image::imageWithContentsOfFile(picture);
    ASSERT_TRUE(image) << output;
    EXPECT_EQ(image->size(), (cg::Size { 640, 960 }));
    // The first screen: the orders tab under its guide overlay, below the status bar (its clock
    // held still).
    EXPECT_TRUE(diru::testing::pngMatchesReference(picture, std::string(SHELL_REFERENCES_DIR) + "/run_headless_first_screen.png", { 0, 0 }));

    // The service went with the application: nobody listens on its port any more.
    std::ifstream portFile(home.path() + "/tracking-service.port");
    std::string line;
    std::getline(portFile, line);
    constexpr std::string_view prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    int port = std::stoi(line.substr(prefix.size()));
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_NE(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(probe);
    // The sandbox is the one named, with the order list's folder in it.
    EXPECT_TRUE(std::ifstream(home.path() + "/tracking-service.db").good());
}

// The push token, the test authority's key, the cookies and the services' records are secrets
// of the user: with DIRU_HOME in a folder every user reaches (here /tmp), nothing lands beside it,
// and nothing in it is open to others, also when an older ./run made the home open to everyone.
TEST(RunScriptTest, WhatItWritesStaysInItsHomeAndIsTheOwnersAlone)
{
    diru::testing::TemporaryDirectory folder;
    const std::string home = folder.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    const std::string log = folder.file("run.log");
    int status = std::system(runCommand(home, "--headless --screenshot '" + home + "/first.png'", log).c_str());
    ASSERT_EQ(status, 0) << app::testing::contentsOf(log);
    EXPECT_TRUE(std::filesystem::exists(home + "/device/push-token")) << "the device folder is in the home";

    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string> { "home", "run.log" }));
    EXPECT_EQ(openToOthers(home), "");
}

// A file of /proc, empty when its process ended meanwhile (a read then fails rather than ends).
std::string procText(const std::string& path)
{
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n < 0 ? std::string() : text;
}

// The processes below `ancestor`, by pid, with their names.
std::map<pid_t, std::string> descendantsOf(pid_t ancestor)
{
    std::map<pid_t, std::pair<pid_t, std::string>> all;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = procText(entry.path().string() + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        pid_t parent = std::atoi(stat.c_str() + close + 4);
        all[std::stoi(name)] = { parent, stat.substr(open + 1, close - open - 1) };
    }
    std::map<pid_t, std::string> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, about] : all) {
            if ((about.first == ancestor || found.contains(about.first)) && !found.contains(pid)) {
                found[pid] = about.second;
                grew = true;
            }
        }
    }
    return found;
}

// Processes held by pidfd, so that a signal never reaches another process that took a pid over.
class HeldProcesses {
public:
    void hold(pid_t pid, const std::string& name)
    {
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0)
            m_held.push_back({ fd, name });
    }
    ~HeldProcesses()
    {
        for (const auto& process : m_held) {
            ::syscall(SYS_pidfd_send_signal, process.fd, SIGKILL, nullptr, 0);
            ::close(process.fd);
        }
    }
    // The names of those still running `seconds` from now, waiting for each to end.
    std::string stillRunningAfter(int seconds)
    {
        std::string running;
        auto deadline = app::testing::Clock::now() + std::chrono::seconds(seconds);
        for (const auto& process : m_held) {
            pollfd ready { process.fd, POLLIN, 0 };
            int left = static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - app::testing::Clock::now()).count()));
            if (::poll(&ready, 1, left) != 1)
                running += process.name + " ";
        }
        return running;
    }
    std::string names() const
    {
        std::string text;
        for (const auto& process : m_held)
            text += process.name + " ";
        return text;
    }

private:
    struct Process {
        int fd;
        std::string name;
    };
    std::vector<Process> m_held;
};

TEST(RunScriptTest, ASignalToRunAloneEndsEverythingItStarted)
{
    for (int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(signal));
        diru::testing::TemporaryDirectory folder;
        const std::string log = folder.file("run.log");
        // Started as a script or a service manager starts it: the signal goes to ./run, not to a
        // whole process group as a terminal's Ctrl+C does.
        app::testing::Child run({ "/bin/sh", "-c", "exec " + runCommand(folder.file("home"), "--headless", log) }, app::testing::applicationEnvironment({}), log);
        ASSERT_TRUE(run.started());
        HeldProcesses started;
        bool ready = app::testing::waitUntil(
            [&] {
                for (const auto& [pid, name] : descendantsOf(run.pid())) {
                    if (name == "diru" && app::testing::catches(pid, { SIGTERM, SIGINT }))
                        return true;
                }
                return !run.isRunning();
            },
            120);
        for (const auto& [pid, name] : descendantsOf(run.pid()))
            started.hold(pid, name);
        ASSERT_TRUE(ready && run.isRunning()) << "the application did not start:\n" << app::testing::contentsOf(log);

        ASSERT_EQ(::kill(run.pid(), signal), 0);
        auto status = run.waitFor(60);
        ASSERT_TRUE(status) << "./run still runs 60 s after the signal, with " << started.names();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal) << "status " << *status << "\n" << app::testing::contentsOf(log);
        EXPECT_EQ(started.stillRunningAfter(30), "") << "still running after ./run ended";
    }
}

// The processes whose environment names `home`, or a folder in it, as DIRU_HOME: what a ./run
// given that home started, wherever it went (its own session, another parent).
std::map<pid_t, std::string> startedFor(const std::string& home)
{
    const std::string exact = "DIRU_HOME=" + home, inside = exact + "/";
    std::map<pid_t, std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string environment = procText(it->path().string() + "/environ");
        for (size_t start = 0; start < environment.size();) {
            size_t end = environment.find('\0', start);
            std::string_view entry = std::string_view(environment).substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (entry == exact || entry.starts_with(inside)) {
                std::string comm = procText(it->path().string() + "/comm");
                found[std::stoi(name)] = comm.substr(0, comm.find('\n'));
                break;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return found;
}

// Whether the process is ./run's shell (not yet the shell that started it, nor env) and takes
// SIGINT, as its SigIgn says.
bool runShellTakesInterrupts(pid_t pid, const std::string& script)
{
    std::string command = procText("/proc/" + std::to_string(pid) + "/cmdline");
    size_t first = command.find('\0');
    if (first == std::string::npos || command.compare(first + 1, script.size() + 1, script + '\0') != 0)
        return false;
    std::string program = command.substr(0, first);
    if (program.substr(program.rfind('/') + 1) != "bash")
        return false;
    std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigIgn:");
    return at != std::string::npos && !(std::stoull(status.substr(at + 7), nullptr, 16) & (uint64_t(1) << (SIGINT - 1)));
}

// The programs ./run starts itself: none may start once it has a signal. (What they start as they
// end, such as the leak checker's tracer a sanitized program forks at exit, is theirs.)
bool startedByRun(const std::string& name)
{
    static const std::set<std::string> names = { "diru", "tracking-servic", "stats-collector", "corvo-collector", "corvo-open-plat",
        "share-open-api", "partner-palaver", "partner-pipit", "partner-corvo", "openssl", "cmake", "install-deps" };
    return names.contains(name);
}

// When the process started, in clock ticks since the machine started, and its parent; zeros once
// it is gone.
struct Started {
    uint64_t ticks = 0;
    pid_t parent = 0;
};
Started startOf(pid_t pid)
{
    std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    Started started;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 4)
            started.parent = std::atoi(field.c_str());
    }
    started.ticks = std::strtoull(field.c_str(), nullptr, 10);
    return started;
}

uint64_t ticksNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t perSecond = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    return static_cast<uint64_t>(now.tv_sec) * perSecond + static_cast<uint64_t>(now.tv_nsec) * perSecond / 1000000000u;
}

// Ends what is still running with `home` as its DIRU_HOME, after it had `seconds` to end on its
// own; the names of those that had to be ended.
std::vector<std::string> endLeftovers(const std::string& home, double seconds)
{
    std::map<pid_t, std::string> left;
    app::testing::waitUntil([&] { return (left = startedFor(home)).empty(); }, seconds);
    std::vector<std::string> names;
    for (const auto& [pid, name] : left) {
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            continue;
        // Held: the pid is the one found, not another that took it over since.
        if (startedFor(home).contains(pid)) {
            ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            names.push_back(name);
        }
        ::close(fd);
    }
    app::testing::waitUntil([&] { return startedFor(home).empty(); }, 20);
    return names;
}

// ./run stopped by one signal at a random moment of its start-up, as a script, a service manager
// or a terminal stops it, many times: from its first instruction, through the build (into a fresh
// build folder: the dependencies' check, the configuration, the compilers), the certificates, the
// partners' installs, each service's start, to the application's. Each time it ends as the signal
// ends a shell, nothing of what it started is left, and nothing starts after the signal. Started
// as a background job of a script, it comes with SIGINT ignored; it takes SIGINT all the same.
// Repeat it (--gtest_repeat) for more rounds. With the build and without, each its own test: a
// loaded machine takes minutes over either.
// Each round sends the next of `sent`, with SIGINT taken or ignored at entry as the next of
// `interruptsIgnoredModes` says once every signal had its round; `rounds` times over.
void signalAtRandomMomentsOfStartUp(bool build, std::vector<int> sent, std::vector<bool> interruptsIgnoredModes, int rounds)
{
    const std::string script = diru::testing::sourceDirectory() + "/run";
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    int signals = 0, leaving = 0, processesLeft = 0, outliving = 0;
    std::vector<std::string> faults;
    {
        // How long a start-up takes here: the first round sends its signal once the application
        // takes signals (with the build, once the compilers run); the others at a random moment up
        // to then.
        std::optional<Clock::duration> span;
        const int kinds = static_cast<int>(sent.size()), modes = static_cast<int>(interruptsIgnoredModes.size());
        for (int round = 0; round <= kinds * modes * rounds; ++round) {
            const int signal = sent[static_cast<size_t>(round % kinds)];
            const bool interruptsIgnored = interruptsIgnoredModes[static_cast<size_t>(round / kinds % modes)];
            diru::testing::TemporaryDirectory folder;
            const std::string home = folder.file("home"), log = folder.file("run.log");
            std::string command = runCommand(home, "--headless", log);
            // What a program cut short leaves in the temporary folder (a compiler's assembly, say)
            // stays in the round's own folder and goes with it.
            const std::string scratch = folder.file("tmp");
            std::filesystem::create_directory(scratch);
            command.replace(command.find("DIRU_HOME='"), 0, "TMPDIR='" + scratch + "' ");
            if (build) {
                const std::string skipped = "DIRU_SKIP_BUILD=1 DIRU_BUILD_DIR='" DIRU_BUILD_ROOT "'";
                command.replace(command.find(skipped), skipped.size(), "DIRU_BUILD_DIR='" + folder.file("build") + "'");
            }
            // As a script or a service manager starts it (whatever this test was started with), or
            // as a script's background job, in which the shell ignores SIGINT.
            command = std::string("exec env ") + (interruptsIgnored ? "--default-signal=TERM,HUP --ignore-signal=INT " : "--default-signal=INT,TERM,HUP ") + command;
            std::string what = std::string(strsignal(signal)) + (build ? ", building" : ", built") + (interruptsIgnored ? ", SIGINT ignored at entry" : "");
            app::testing::Child run({ "/bin/sh", "-c", command }, app::testing::applicationEnvironment({}), log);
            ASSERT_TRUE(run.started());
            auto start = Clock::now();
            auto roundFault = [&](const std::string& fault) {
                faults.push_back(what + ": " + fault);
            };
            auto endRound = [&] {
                auto left = endLeftovers(home, 20);
                if (!left.empty()) {
                    ++leaving;
                    processesLeft += static_cast<int>(left.size());
                    std::string names;
                    for (const auto& name : left)
                        names += " " + name;
                    roundFault("left " + std::to_string(left.size()) + " running:" + names);
                }
            };
            // Ignored, SIGINT is lost until ./run has restored it, before it starts anything.
            if (interruptsIgnored && signal == SIGINT && !app::testing::waitUntil([&] { return runShellTakesInterrupts(run.pid(), script) || !run.isRunning(); }, 20)) {
                ++signals;
                roundFault("./run never took SIGINT");
                ::kill(run.pid(), SIGKILL);
                run.waitFor(60);
                endRound();
                continue;
            }
            struct Seen {
                std::string name;
                Started started;
            };
            std::map<pid_t, Seen> seen;
            auto collect = [&] {
                // A name changes as the forked shell becomes the program it runs; the start stays.
                for (const auto& [pid, name] : descendantsOf(run.pid())) {
                    auto [entry, added] = seen.try_emplace(pid, Seen { name, {} });
                    entry->second.name = name;
                    if (added)
                        entry->second.started = startOf(pid);
                }
            };
            const bool calibrating = !span;
            auto moment = calibrating ? Clock::time_point::max() : start + std::uniform_int_distribution<Clock::rep>(0, span->count())(random) * Clock::duration(1);
            bool ready = app::testing::waitUntil(
                [&] {
                    collect();
                    // The build's own compilers, not the configuration's checks.
                    const bool configured = build && std::filesystem::exists(folder.file("build/build.ninja"));
                    for (const auto& [pid, about] : seen) {
                        if (calibrating && (build ? configured && about.name == "cc1plus" && startOf(pid).ticks : about.name == "diru" && app::testing::catches(pid, { SIGTERM, SIGINT })))
                            return true;
                    }
                    return Clock::now() >= moment || !run.isRunning();
                },
                180);
            if (!ready || !run.isRunning()) {
                ::kill(run.pid(), SIGKILL);
                run.waitFor(60);
                endLeftovers(home, 0);
                FAIL() << what << ": ./run ended or did not start in time:\n" << app::testing::contentsOf(log);
            }
            if (calibrating)
                span = Clock::now() - start;
            what += " at " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) + " ms";
            const uint64_t signalled = ticksNow();
            ASSERT_EQ(::kill(run.pid(), signal), 0);
            ++signals;

            app::testing::waitUntil([&] { collect(); return !run.isRunning(); }, 60);
            auto status = run.waitFor(0);
            if (!status)
                roundFault("./run still runs 60 s after the signal");
            else if (!((WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal) || (WIFSIGNALED(*status) && WTERMSIG(*status) == signal)))
                roundFault("./run ended with status " + std::to_string(*status) + ":\n" + app::testing::contentsOf(log));
            // Half a second's margin: the shell holds signals while it forks, and a fork under way
            // when the signal came may take its time on a loaded machine (a process's start is
            // taken late in its fork).
            const uint64_t margin = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)) / 2;
            for (const auto& [pid, about] : seen) {
                if (about.started.ticks > signalled + margin && about.started.parent == run.pid() && startedByRun(about.name))
                    roundFault(about.name + " started after the signal");
            }
            if (!status) {
                ::kill(run.pid(), SIGKILL);
                run.waitFor(60);
            } else if (auto running = startedFor(home); !running.empty()) {
                // ./run ends last: what it started ended before it.
                std::string names;
                for (const auto& [pid, name] : running)
                    names += " " + name;
                ++outliving;
                roundFault(std::to_string(running.size()) + " still running as ./run ended:" + names);
            }
            endRound();
        }
    }
    std::string all;
    for (const auto& fault : faults)
        all += fault + "\n";
    EXPECT_TRUE(faults.empty()) << "seed " << seed << ": " << leaving << " of " << signals << " signals left " << processesLeft << " processes 20 s after ./run ended, "
                                << outliving << " left some running as it ended; " << faults.size() << " faults:\n" << all;
}

// Into a fresh build, one round of each signal with SIGINT taken, then (a test of its own) with it
// ignored at entry.
TEST(RunScriptSignalTest, ASignalAtAnyMomentOfTheBuildEndsAllItStarted)
{
    signalAtRandomMomentsOfStartUp(true, { SIGINT, SIGTERM, SIGHUP }, { false }, 1);
}

TEST(RunScriptSignalIgnoredTest, ASignalAtAnyMomentOfTheBuildEndsAllItStarted)
{
    signalAtRandomMomentsOfStartUp(true, { SIGINT, SIGTERM, SIGHUP }, { true }, 1);
}

// Built, three rounds of each signal, with SIGINT taken (then, a test of its own, ignored).
TEST(RunScriptSignalBuiltTest, ASignalAtAnyMomentOfStartUpEndsAllItStarted)
{
    signalAtRandomMomentsOfStartUp(false, { SIGINT, SIGTERM, SIGHUP }, { false }, 3);
}

TEST(RunScriptSignalBuiltIgnoredTest, ASignalAtAnyMomentOfStartUpEndsAllItStarted)
{
    signalAtRandomMomentsOfStartUp(false, { SIGINT, SIGTERM, SIGHUP }, { true }, 3);
}

} // namespace
