// One application over one home: a second diru started where one runs stops at once, naming the
// first, and what the first saved stays as it saved it; ./run ends the application it finds on its
// home before it starts its own, and signals no other process; a home, a device folder or a folder
// in either that another user made stops the application, ./run and the partner programs before
// anything is written into it.
#include "tests/app/shell/application_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include "platform/foundation/file_io.h"
#include "platform/ui/url_inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <csignal>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using app::testing::applicationEnvironment;
using app::testing::Child;
using app::testing::contentsOf;
using app::testing::waitUntil;
using app::testing::waitUntilReady;

// ./run from this build as it is, over `home` (and `device` when not empty), writing the first
// screen to `picture`.
std::string runCommand(const std::string& home, const std::string& device, const std::string& picture, const std::string& log)
{
    return "env -u DIRU_SERVICE_URL -u DIRU_PUSH_URL -u DIRU_DEVICE_DIR -u XDG_DATA_HOME DIRU_HOME='" + home + "' "
        + (device.empty() ? std::string() : "DIRU_DEVICE_DIR='" + device + "' ") + "DIRU_SKIP_BUILD=1 DIRU_BUILD_DIR='" DIRU_BUILD_ROOT "' '"
        + diru::testing::sourceDirectory() + "/run' --headless --screenshot '" + picture + "' >'" + log + "' 2>&1";
}

// Every entry below `folder`.
std::vector<std::string> entriesBelow(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(entry.path().string());
    return entries;
}

// Makes `path` a folder another user made, open to everyone, as one in /tmp could be.
void makeForeignFolder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
}

struct FileIdentity {
    ino_t inode = 0;
    timespec changed {};
    std::string bytes;
    bool operator==(const FileIdentity& other) const
    {
        return inode == other.inode && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec && bytes == other.bytes;
    }
};

FileIdentity identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return { info.st_ino, info.st_mtim, contentsOf(path) };
}

// A second application started over the home of a first, at each moment of the first's life: while
// the first holds the home (running, or on its way out with its list still to save) the second
// stops at once, naming it, and what the first saves stays as it saved it; once the first is gone
// (ended, or killed and its pid left behind) the second starts.
TEST(OneHomeTest, ASecondApplicationStartsOnlyOnceTheFirstHasLeftTheHome)
{
    enum class First { Running, Ending, Killed, Ended };
    struct Case {
        const char* name;
        First first;
        bool second_starts;
    };
    const Case cases[] = {
        { "while the first runs", First::Running, false },
        { "while the first ends", First::Ending, false },
        { "after the first was killed", First::Killed, true },
        { "after the first ended", First::Ended, true },
    };
    diru::testing::TemporaryDirectory service_folder;
    diru::testing::TrackingServiceProcess::Options options;
    options.databasePath = service_folder.file("tracking.sqlite");
    options.logPath = service_folder.file("service.log");
    auto service = diru::testing::startTrackingService(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        diru::testing::TemporaryDirectory folder;
        const auto environment = applicationEnvironment({
            "DIRU_HOME=" + folder.file("home"),
            "DIRU_DEVICE_DIR=" + folder.file("device"),
            "DIRU_SERVICE_URL=" + service->url(),
            "DIRU_ASSUME_NETWORK=1",
        });
        Child first({ DIRU_BUILD_ROOT "/app/diru", "--headless" }, environment, folder.file("first.log"));
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(waitUntilReady(first)) << contentsOf(folder.file("first.log"));
        switch (c.first) {
        case First::Running:
            break;
        case First::Ending: {
            // Held stopped with the signal that ends it waiting: it has its list still to save.
            ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
            int stopped = 0;
            ASSERT_EQ(::waitpid(first.pid(), &stopped, WUNTRACED), first.pid());
            ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
            break;
        }
        case First::Killed:
            ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
            ASSERT_TRUE(first.waitFor(60));
            break;
        case First::Ended: {
            ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
            auto ended = first.waitFor(60);
            ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << contentsOf(folder.file("first.log"));
            break;
        }
        }

        Child second({ DIRU_BUILD_ROOT "/app/diru", "--headless" }, environment, folder.file("second.log"));
        ASSERT_TRUE(second.started());
        if (c.second_starts) {
            ASSERT_TRUE(waitUntilReady(second)) << contentsOf(folder.file("second.log"));
            ASSERT_EQ(::kill(second.pid(), SIGTERM), 0);
            auto ended = second.waitFor(60);
            EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << contentsOf(folder.file("second.log"));
            continue;
        }
        auto refused = second.waitFor(60);
        const std::string said = contentsOf(folder.file("second.log"));
        EXPECT_TRUE(refused && WIFEXITED(*refused) && WEXITSTATUS(*refused) == 1) << "the second one still runs or ended otherwise:\n" << said;
        EXPECT_NE(said.find("pid " + std::to_string(first.pid())), std::string::npos) << said;
        EXPECT_NE(said.find(folder.file("home")), std::string::npos) << said;

        // The first one ends as usual and saves its list; nothing comes over it afterwards.
        ASSERT_EQ(::kill(first.pid(), c.first == First::Ending ? SIGCONT : SIGTERM), 0);
        auto ended = first.waitFor(60);
        ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << contentsOf(folder.file("first.log"));
        const std::string list = folder.file("home/Documents/orderlist.info");
        const FileIdentity saved = identityOf(list);
        ASSERT_NE(saved.inode, 0u) << "the first one saved no list";
        if (second.isRunning()) {
            ::kill(second.pid(), SIGTERM);
            second.waitFor(60);
        }
        EXPECT_TRUE(identityOf(list) == saved) << "what the first one saved was written over";
    }
}

// A partner's answer opens a URL for the application through the device: with the application
// running it reaches that one and none is started; started for it while another copy still holds
// the home (one on its way out), the new one stops, and the URL waits for the next start.
TEST(OneHomeTest, AURLForTheApplicationReachesTheOneRunningAndStartsNoSecond)
{
    diru::testing::TemporaryDirectory folder;
    diru::testing::TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.sqlite");
    options.logPath = folder.file("service.log");
    auto service = diru::testing::startTrackingService(options);
    const std::string home = folder.file("home"), device = folder.file("device");
    const auto environment = applicationEnvironment(
        { "DIRU_HOME=" + home, "DIRU_DEVICE_DIR=" + device, "DIRU_SERVICE_URL=" + service->url(), "DIRU_ASSUME_NETWORK=1" });
    const ui::LaunchCommand launch { DIRU_BUILD_ROOT "/app/diru", { "--headless" },
        { { "DIRU_HOME", home }, { "DIRU_DEVICE_DIR", device }, { "DIRU_SERVICE_URL", service->url() }, { "DIRU_ASSUME_NETWORK", "1" } } };
    ui::URLInbox inbox(device + "/inboxes/com.diru.app");
    auto waiting = [&] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(inbox.folder()))
            count += entry.path().extension() == ".url" && entry.path().filename().string().size() == 24;
        return count;
    };
    const ui::InboxEntry answer { ns::URL::URLWithString("pv3c90b5e81fa2d647://response?state=1"), "com.example.palaver", nullptr };

    {
        Child running({ DIRU_BUILD_ROOT "/app/diru", "--headless" }, environment, folder.file("running.log"));
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(waitUntilReady(running)) << contentsOf(folder.file("running.log"));
        ASSERT_TRUE(waitUntil([&] { return inbox.isOwnerRunning(); }, 60)) << "it does not watch its inbox";
        bool ownerRunning = false;
        ASSERT_TRUE(inbox.post(answer, launch, &ownerRunning));
        EXPECT_TRUE(ownerRunning);
        EXPECT_TRUE(waitUntil([&] { return waiting() == 0; }, 60)) << "the running one did not take the URL";
        EXPECT_FALSE(std::filesystem::exists(inbox.folder() + "/launch.log")) << "a second one was started";
        ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
        ASSERT_TRUE(running.waitFor(60));
    }

    // A copy on its way out: it let its inbox go, but still holds the home while it saves.
    int held = ::open((home + "/.running").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::ftruncate(held, 0), 0);
    ASSERT_EQ(::pwrite(held, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
    bool ownerRunning = true;
    ASSERT_TRUE(inbox.post(answer, launch, &ownerRunning));
    EXPECT_FALSE(ownerRunning);
    const std::string launched = inbox.folder() + "/launch.log";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(launched).find("pid " + std::to_string(::getpid())) != std::string::npos && !inbox.isOwnerRunning(); }, 60))
        << "the one started for the URL did not stop:\n" << contentsOf(launched);
    if (inbox.isOwnerRunning()) {
        // Detached, it is no child of ours: ended through the pid its inbox names.
        ::kill(std::atoi(contentsOf(inbox.folder() + "/.running").c_str()), SIGKILL);
        waitUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    EXPECT_EQ(waiting(), 1u) << "the URL does not wait for the next start";
    ::close(held);

    // The next start takes it.
    Child next({ DIRU_BUILD_ROOT "/app/diru", "--headless" }, environment, folder.file("next.log"));
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(waitUntilReady(next)) << contentsOf(folder.file("next.log"));
    EXPECT_TRUE(waitUntil([&] { return waiting() == 0; }, 60)) << "the waiting URL was not taken";
    ASSERT_EQ(::kill(next.pid(), SIGTERM), 0);
    auto ended = next.waitFor(60);
    EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << contentsOf(folder.file("next.log"));
}

// ./run finds the application a partner's answer started again on its home, ends it (gently: it
// saves its list), and only then starts its own.
TEST(OneHomeTest, RunEndsTheApplicationRunningOnItsHomeBeforeItStartsAnother)
{
    diru::testing::TemporaryDirectory folder;
    const std::string home = folder.file("home");
    diru::testing::TrackingServiceProcess::Options options;
    options.databasePath = folder.file("tracking.sqlite");
    options.logPath = folder.file("service.log");
    auto service = diru::testing::startTrackingService(options);
    Child stray({ DIRU_BUILD_ROOT "/app/diru", "--headless" },
        applicationEnvironment({ "DIRU_HOME=" + home, "DIRU_SERVICE_URL=" + service->url(), "DIRU_ASSUME_NETWORK=1" }), folder.file("stray.log"));
    ASSERT_TRUE(stray.started());
    ASSERT_TRUE(waitUntilReady(stray)) << contentsOf(folder.file("stray.log"));

    const std::string log = folder.file("run.log");
    int status = std::system(runCommand(home, "", folder.file("first.png"), log).c_str());
    EXPECT_EQ(status, 0) << contentsOf(log);
    auto ended = stray.waitFor(0);
    ASSERT_TRUE(ended) << "the application already running was left running:\n" << contentsOf(log);
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "it was not ended gently\n" << contentsOf(folder.file("stray.log"));
    EXPECT_NE(contentsOf(log).find("pid " + std::to_string(stray.pid())), std::string::npos) << contentsOf(log);
    EXPECT_TRUE(std::filesystem::exists(folder.file("first.png"))) << contentsOf(log);

    // A pid left by one that crashed may name another program by now: with the home free, nobody
    // is signalled.
    Child bystander({ "/bin/sleep", "600" }, applicationEnvironment({}), folder.file("bystander.log"));
    ASSERT_TRUE(bystander.started());
    ASSERT_TRUE(ns::writeFileAtomically(home + "/.running", std::to_string(bystander.pid()) + "\n"));
    status = std::system(runCommand(home, "", folder.file("second.png"), log).c_str());
    EXPECT_EQ(status, 0) << contentsOf(log);
    EXPECT_TRUE(bystander.isRunning()) << "a program named by a stale pid was ended";
}

// What a process's file in /proc holds; empty once the process is gone (reading it then fails).
std::string processFile(const std::string& path)
{
    auto bytes = ns::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Whether a child of `parent` runs `name`, with `argument` among its arguments when one is given.
bool hasChildNamed(pid_t parent, const std::string& name, const std::string& argument = {})
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string number = it->path().filename().string();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = processFile(it->path().string() + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        if (stat.substr(open + 1, close - open - 1) != name || std::atoi(stat.c_str() + close + 4) != parent)
            continue;
        if (argument.empty() || processFile(it->path().string() + "/cmdline").find('\0' + argument + '\0') != std::string::npos)
            return true;
    }
    return false;
}

// Asked to end once, the application no longer catches SIGTERM, and a second one would end it
// before it saved: ./run leaves one on its way out to finish, waits for the home, then starts.
TEST(OneHomeTest, RunLeavesAnApplicationOnItsWayOutToFinish)
{
    diru::testing::TemporaryDirectory folder;
    const std::string home = folder.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const std::string holderPath = home + "/.running";
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    // Stands in for the application between its first signal and its exit: it holds the home,
    // SIGTERM back to its default, until the test lets it finish.
    pid_t ending = ::fork();
    ASSERT_GE(ending, 0);
    if (ending == 0) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGTERM, &action, nullptr);
        ::close(release[1]);
        int fd = ::open(holderPath.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(2);
        char byte;
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) { }
        ::_exit(0);
    }
    ::close(release[0]);
    auto reap = [&] {
        int status = 0;
        ::waitpid(ending, &status, 0);
        return status;
    };
    int probe = ::open(holderPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (::flock(probe, LOCK_EX | LOCK_NB) != 0)
                return true;
            ::flock(probe, LOCK_UN);
            return false;
        },
        60));
    // Its pid, written into the locked file itself, as the application writes it.
    const std::string pid = std::to_string(ending) + "\n";
    ASSERT_EQ(::pwrite(probe, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
    ::close(probe);

    const std::string log = folder.file("run.log");
    Child run({ "/bin/sh", "-c", "exec " + runCommand(home, "", folder.file("first.png"), log) }, applicationEnvironment({}), log);
    ASSERT_TRUE(run.started());
    // Looked at without reaping it, so that its status stays for the end.
    auto ended = [&] {
        siginfo_t info {};
        return ::waitid(P_PID, static_cast<id_t>(ending), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == ending;
    };
    bool waiting = waitUntil([&] { return hasChildNamed(run.pid(), "flock") || ended() || !run.isRunning(); }, 120);
    ::close(release[1]);
    int status = reap();
    ASSERT_TRUE(waiting) << contentsOf(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the application on its way out was signalled again: "
        << (WIFSIGNALED(status) ? std::string(strsignal(WTERMSIG(status))) : "exit " + std::to_string(WEXITSTATUS(status))) << "\n" << contentsOf(log);
    auto ran = run.waitFor(120);
    EXPECT_TRUE(ran && WIFEXITED(*ran) && WEXITSTATUS(*ran) == 0) << contentsOf(log);
    EXPECT_TRUE(std::filesystem::exists(folder.file("first.png"))) << contentsOf(log);
}

// Whether a SIGTERM waits for `pid` (which blocks it, so that one sent stays to be seen).
bool terminationPending(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if ((line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1)
            return true;
    }
    return false;
}

// The pid in the home's ".running" may name a process that does not hold the home: one that took
// the pid over after a crash, while the lock is held by another (a second ./run looking, an
// application that has not written its pid yet). ./run signals only a process that holds the
// lock, through any of its open files (one the process that took the lock handed on to a child
// included), never one that merely has the file open with a lock of another kind; it waits for
// the home instead, and starts once it is free.
TEST(HomeHolderTest, RunSignalsOnlyTheProcessThatHoldsTheHome)
{
    enum class Named { Bystander, BystanderWithRecordLock, BystanderWithDescriptionLock, HolderThroughAnInheritedFile };
    struct Case {
        const char* name;
        Named named;
    };
    const Case cases[] = {
        { "a bystander", Named::Bystander },
        { "a bystander with an fcntl lock on the file", Named::BystanderWithRecordLock },
        { "a bystander with an OFD lock on the file", Named::BystanderWithDescriptionLock },
        { "the holder, through the file its parent locked", Named::HolderThroughAnInheritedFile },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool holder = c.named == Named::HolderThroughAnInheritedFile;
        diru::testing::TemporaryDirectory folder;
        const std::string home = folder.file("home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        const std::string holderPath = home + "/.running";
        int held = ::open(holderPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        // The holder's child gets the locked file from its parent (this process, which lets go of
        // its own copy): the kernel's table of locks names the parent, the one that took it.
        if (holder)
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        int ready[2], release[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        pid_t named = ::fork();
        ASSERT_GE(named, 0);
        if (named == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            struct sigaction action = {};
            action.sa_handler = holder ? +[](int) { ::_exit(0); } : +[](int) { };
            ::sigaction(SIGTERM, &action, nullptr);
            if (!holder) {
                // Catches SIGTERM, as the application does, but keeps one sent pending.
                ::close(held);
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                ::sigprocmask(SIG_BLOCK, &term, nullptr);
            }
            if (c.named == Named::BystanderWithRecordLock || c.named == Named::BystanderWithDescriptionLock) {
                int fd = ::open(holderPath.c_str(), O_RDWR);
                struct flock range = {};
                range.l_type = F_WRLCK;
                range.l_whence = SEEK_SET;
                if (fd < 0 || ::fcntl(fd, c.named == Named::BystanderWithRecordLock ? F_SETLK : F_OFD_SETLK, &range) != 0)
                    ::_exit(2);
            }
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(2);
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // Lets it go and reaps it, however the case ends.
        struct Reaper {
            pid_t pid;
            int release;
            int status = 0;
            int reap()
            {
                if (release >= 0) {
                    ::close(release);
                    release = -1;
                    ::waitpid(pid, &status, 0);
                }
                return status;
            }
            ~Reaper() { reap(); }
        } reaper { named, release[1] };
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        const std::string pid = std::to_string(named) + "\n";
        ASSERT_EQ(::ftruncate(held, 0), 0);
        ASSERT_EQ(::pwrite(held, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
        if (holder) {
            ::close(held);
            held = -1;
        } else {
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }

        const std::string log = folder.file("run.log");
        Child run({ "/bin/sh", "-c", "exec " + runCommand(home, "", folder.file("first.png"), log) }, applicationEnvironment({}), log);
        ASSERT_TRUE(run.started());
        if (!holder) {
            // Once ./run waits for the home, it has decided whom to signal; then the lock goes.
            bool waiting = waitUntil([&] { return hasChildNamed(run.pid(), "flock", "-w") || terminationPending(named) || !run.isRunning(); }, 120);
            EXPECT_TRUE(waiting) << contentsOf(log);
            EXPECT_FALSE(terminationPending(named)) << "a process that does not hold the home was signalled";
            ::close(held);
        }
        auto ran = run.waitFor(120);
        EXPECT_TRUE(ran && WIFEXITED(*ran) && WEXITSTATUS(*ran) == 0) << contentsOf(log);
        EXPECT_TRUE(std::filesystem::exists(folder.file("first.png"))) << contentsOf(log);
        const bool named_in_log = contentsOf(log).find("pid " + std::to_string(named)) != std::string::npos;
        if (holder) {
            // It let the home go by ending, on the signal.
            siginfo_t info {};
            EXPECT_TRUE(::waitid(P_PID, static_cast<id_t>(named), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == named)
                << "the holder was left running:\n" << contentsOf(log);
            EXPECT_TRUE(named_in_log) << contentsOf(log);
        } else {
            EXPECT_FALSE(terminationPending(named)) << "a process that does not hold the home was signalled";
            EXPECT_FALSE(named_in_log) << "a process that does not hold the home was said to have ended:\n" << contentsOf(log);
        }
        int status = reaper.reap();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// Folders another user may have made: the home and the device folder themselves (in a place
// everyone may write, such as /tmp), and any folder inside either in a home an older version left
// open to everyone.
const std::vector<std::string> ForeignFolders = { "home", "device", "home/Library", "home/Library/Caches", "home/Library/Preferences",
    "home/Library/Cookies", "home/Documents", "home/Documents/kept", "home/tmp", "device/pasteboards", "device/inboxes",
    "device/inboxes/com.diru.app", "device/photos" };

// Makes `relative` inside `folder` a folder another user made, the folders above it ours.
void makeForeignFolderIn(const diru::testing::TemporaryDirectory& folder, const std::string& relative)
{
    const std::filesystem::path path = folder.file(relative);
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(path.parent_path(), ec) || !ec);
    makeForeignFolder(path.string());
}

// Refused as a foreign home is: one line naming the folder, status 1, and the folder as it was.
void expectRefusal(const std::string& refused, const std::optional<int>& status, const std::string& said)
{
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "it did not stop as refused (" << (status ? std::to_string(*status) : std::string("still running")) << "):\n" << said;
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(entriesBelow(refused), std::vector<std::string> {});
    struct stat info {};
    ASSERT_EQ(::stat(refused.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    EXPECT_EQ(info.st_uid, 65534u);
}

// A home, a device folder or a folder inside either that another user made is refused: the
// application stops at once with the line that names it, and writes nothing into it.
TEST(ForeignFolderTest, AFolderAnotherUserMadeStopsTheApplicationBeforeItWritesThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a folder another user owns";
    for (const auto& relative : ForeignFolders) {
        SCOPED_TRACE(relative);
        diru::testing::TemporaryDirectory folder;
        ASSERT_NO_FATAL_FAILURE(makeForeignFolderIn(folder, relative));
        // With a picture to write, one that is not stopped ends by itself.
        Child application({ DIRU_BUILD_ROOT "/app/diru", "--headless", "--screenshot", folder.file("first.png") },
            applicationEnvironment({
                "DIRU_HOME=" + folder.file("home"),
                "DIRU_DEVICE_DIR=" + folder.file("device"),
                "DIRU_SERVICE_URL=http://127.0.0.1:9/api",
                "DIRU_ASSUME_NETWORK=1",
            }),
            folder.file("diru.log"));
        ASSERT_TRUE(application.started());
        auto status = application.waitFor(60);
        if (application.isRunning()) {
            ::kill(application.pid(), SIGTERM);
            application.waitFor(60);
        }
        expectRefusal(folder.file(relative), status, contentsOf(folder.file("diru.log")));
    }
}

// ./run too: it writes certificates, partner programs and records into the home, and the partner
// programs write into the device folder, so it stops before, leaving the folder as it found it.
TEST(ForeignFolderTest, RunStopsOnAFolderAnotherUserMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a folder another user owns";
    auto folders = ForeignFolders;
    folders.insert(folders.end(), { "home/test-authority", "home/partners", "home/partners/Library" });
    for (const auto& relative : folders) {
        SCOPED_TRACE(relative);
        diru::testing::TemporaryDirectory folder;
        ASSERT_NO_FATAL_FAILURE(makeForeignFolderIn(folder, relative));
        const std::string log = folder.file("run.log");
        int status = std::system(runCommand(folder.file("home"), folder.file("device"), folder.file("first.png"), log).c_str());
        expectRefusal(folder.file(relative), status, contentsOf(log));
    }
}

// The partner programs keep a sandbox of their own beside the device folder: started by ./run or
// by the device for a URL, each refuses one another user made the same way.
TEST(ForeignFolderTest, APartnerStopsOnAFolderAnotherUserMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a folder another user owns";
    const std::vector<std::vector<std::string>> partners = {
        { DIRU_BUILD_ROOT "/tools/partner-palaver/partner-palaver", "--install", "--sdk-version", "1.2" },
        { DIRU_BUILD_ROOT "/tools/partner-pipit/partner-pipit", "--install", "current" },
        { DIRU_BUILD_ROOT "/tools/partner-corvo/partner-corvo", "--install", "kk-mkk" },
        { DIRU_BUILD_ROOT "/tools/partner-corvo/partner-corvo", "--app", "kk", "--idle-exit", "1" },
        { DIRU_BUILD_ROOT "/tools/echo-partner/echo-partner", "--register" },
        { DIRU_BUILD_ROOT "/tools/echo-partner/echo-partner", "--idle-exit", "1" },
    };
    for (const auto& arguments : partners) {
        for (const char* relative : { "home", "device", "home/Library", "home/Library/Preferences", "home/Documents", "device/pasteboards", "device/inboxes" }) {
            SCOPED_TRACE(arguments[0] + " " + arguments[1] + " over " + relative);
            diru::testing::TemporaryDirectory folder;
            ASSERT_NO_FATAL_FAILURE(makeForeignFolderIn(folder, relative));
            Child partner(arguments, applicationEnvironment({ "DIRU_HOME=" + folder.file("home"), "DIRU_DEVICE_DIR=" + folder.file("device") }),
                folder.file("partner.log"));
            ASSERT_TRUE(partner.started());
            auto status = partner.waitFor(60);
            if (partner.isRunning()) {
                ::kill(partner.pid(), SIGKILL);
                partner.waitFor(60);
            }
            expectRefusal(folder.file(relative), status, contentsOf(folder.file("partner.log")));
        }
    }
}

} // namespace
