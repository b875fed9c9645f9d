#include "tests/support/sandbox.h"

#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace diru::testing {

namespace {

// Whether process `pid` holds the mark that `fd` names locked (a flock lock, as owners take it)
// through one of its open files: a pid read from a mark may be stale, and a process that merely
// has the file open (one posting a URL) holds nothing. The kernel lists under each open file the
// locks held through it, also one taken by the parent that handed the file on.
bool holdsLocked(pid_t pid, int fd)
{
    struct stat mark {};
    if (::fstat(fd, &mark) != 0)
        return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = ::opendir(fds.c_str());
    if (!folder)
        return false;
    bool holds = false;
    while (dirent* entry = ::readdir(folder)) {
        struct stat open {};
        if (entry->d_name[0] == '.' || ::stat((fds + "/" + entry->d_name).c_str(), &open) != 0 || open.st_dev != mark.st_dev || open.st_ino != mark.st_ino)
            continue;
        // Lines "lock:\t1: FLOCK  ADVISORY  WRITE ...", one for each lock held through this file.
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        for (std::string line; !holds && std::getline(info, line);) {
            std::istringstream fields(line);
            std::string label, number, kind;
            holds = fields >> label >> number >> kind && label == "lock:" && kind == "FLOCK";
        }
        if (holds)
            break;
    }
    ::closedir(folder);
    return holds;
}

// Ends the programs that watch an inbox in `device` (partners the device started for the test,
// detached, with an idle time of their own) and waits until each has ended: one that outlived the
// test would go on writing into the folder after it is gone. An owner holds its inbox's ".running"
// mark, which names its pid, for as long as it runs (platform/ui/url_inbox.h).
void endProgramsRunningOver(const std::string& device)
{
    const std::string inboxes = device + "/inboxes";
    DIR* folder = ::opendir(inboxes.c_str());
    if (!folder)
        return;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int fd = ::open((inboxes + "/" + name + "/.running").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char digits[32] = {};
            ssize_t got = ::pread(fd, digits, sizeof digits - 1, 0);
            pid_t pid = got > 0 ? static_cast<pid_t>(std::atol(digits)) : 0;
            // The test's own application watches its inbox until the test ends it.
            if (pid == ::getpid()) {
                ::close(fd);
                continue;
            }
            // A program just started holds the mark before it writes its pid over the last
            // owner's: it is then waited for to the end of its idle time.
            // The process is held by a pidfd before it is checked, so that the signal reaches
            // the one checked even if the pid were used again meanwhile.
            int ending = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
            if (ending >= 0 && holdsLocked(pid, fd)) {
                ::syscall(SYS_pidfd_send_signal, ending, SIGTERM, nullptr, 0);
            } else if (ending >= 0) {
                ::close(ending);
                ending = -1;
            }
            // The mark is free once its holder has closed its files, on its way out; the
            // process itself has ended when its pidfd turns readable.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
            if (ending >= 0) {
                pollfd ended { ending, POLLIN, 0 };
                while (::poll(&ended, 1, -1) < 0 && errno == EINTR) { }
                ::close(ending);
            }
        }
        ::close(fd);
    }
    ::closedir(folder);
}

} // namespace

TemporarySandbox::TemporarySandbox()
{
    ns::sandbox::setRoot(path() + "/sandbox");
    ns::sandbox::setDeviceDirectory(path() + "/device");
    // The shared defaults belong to the sandbox whose file they read: whatever made them since
    // the last sandbox ended (a late reply, a statistics thread) must not carry its values here.
    ns::UserDefaults::resetStandardUserDefaults();
}

TemporarySandbox::~TemporarySandbox()
{
    endProgramsRunningOver(path() + "/device");
    ns::sandbox::setRoot(std::nullopt);
    ns::sandbox::setDeviceDirectory(std::nullopt);
    ns::UserDefaults::resetStandardUserDefaults();
}

std::string sourceDirectory()
{
    const char* dir = std::getenv("DIRU_SOURCE_DIR");
    return dir && *dir ? dir : DIRU_CONFIGURED_SOURCE_DIR;
}

std::string sharedDirectory()
{
    const char* dir = std::getenv("DIRU_SHARED_DIR");
    return dir ? dir : sourceDirectory() + "/../shared";
}

} // namespace diru::testing
