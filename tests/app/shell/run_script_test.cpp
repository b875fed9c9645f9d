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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace {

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

} // namespace
