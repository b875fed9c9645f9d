#include "platform/foundation/sandbox.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ns::sandbox {

namespace {

std::mutex g_lock;
std::optional<std::string> g_root;
std::optional<std::string> g_device;

// Without HOME the user's own home from the password database: a shared folder such as /tmp
// would hand the sandbox (its keys, cookies and caches) to every user of the machine.
std::string userHome()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    int failure;
    while ((failure = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (failure != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
        Exception::raise("NSInternalInconsistencyException",
            "No folder for the application's sandbox: HOME is not set and user " + std::to_string(::getuid()) + " has no home folder; set HOME or DIRU_HOME");
    return found->pw_dir;
}

std::string environmentRoot()
{
    if (const char* home = std::getenv("DIRU_HOME"); home && *home)
        return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/diru";
    const char* home = std::getenv("HOME");
    return (home && *home ? std::string(home) : userHome()) + "/.local/share/diru";
}

// Why `path` cannot be one of our folders, for a person to read.
std::string refusal(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "cannot make the folder " + path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != ::geteuid())
        return "the folder " + path + " belongs to another user (uid " + std::to_string(info.st_uid) + "); nothing is kept in it";
    return "cannot make the folder " + path + " this user's alone";
}

// Folders are made on first ask, so callers can write into them at once. The sandbox holds the
// user's secrets (sign-in tokens, cookies, stored passwords, the push token): it and every folder
// the platform makes in it are the user's alone, also those an older version made open. A folder
// that cannot be made so (another user made it first) is refused, loudly: answered, it would be
// written into.
std::string ensure(std::string path)
{
    if (!createPrivateFolder(path))
        Exception::raise(NSInternalInconsistencyException, refusal(path));
    return path;
}

} // namespace

std::string root()
{
    std::string path;
    {
        std::lock_guard lock(g_lock);
        path = g_root ? *g_root : environmentRoot();
    }
    // Callers make their own folders below it: one that is there must be ours already.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()))
        Exception::raise(NSInternalInconsistencyException, refusal(path));
    return path;
}

namespace {

std::string inRoot(const std::string& folder)
{
    std::string base = root();
    ensure(base);
    if (folder.starts_with("Library/"))
        ensure(base + "/Library");
    return ensure(base + "/" + folder);
}

} // namespace

std::string documentsDirectory() { return inRoot("Documents"); }
std::string cachesDirectory() { return inRoot("Library/Caches"); }
std::string preferencesDirectory() { return inRoot("Library/Preferences"); }
std::string temporaryDirectory() { return inRoot("tmp"); }

std::string deviceDirectory()
{
    {
        std::lock_guard lock(g_lock);
        if (g_device)
            return ensure(*g_device);
    }
    if (const char* dir = std::getenv("DIRU_DEVICE_DIR"); dir && *dir)
        return ensure(dir);
    // Inside the sandbox's folder, never beside it: beside a sandbox in a shared folder (/tmp) it
    // would be a folder every user of the machine reaches, or makes first.
    return inRoot("device");
}

namespace {

// The first folder below `top` (not itself) that another user made, as why it is refused; empty
// when there is none. Links are not followed: what is checked is what is there.
std::string foreignFolderBelow(const std::string& top)
{
    namespace fs = std::filesystem;
    std::vector<std::string> pending { top };
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->symlink_status(typeError).type() != fs::file_type::directory)
                continue;
            const std::string path = it->path().string();
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            if (info.st_uid != ::geteuid())
                return refusal(path);
            pending.push_back(path);
        }
    }
    return {};
}

} // namespace

std::string checkForProcess()
{
    try {
        const std::string home = ensure(root());
        const std::string device = deviceDirectory();
        // A folder another user made inside ours, made open by an older version, is refused before
        // anything is written into either.
        for (const auto& top : { home, device }) {
            if (std::string foreign = foreignFolderBelow(top); !foreign.empty())
                return foreign;
        }
        documentsDirectory();
        cachesDirectory();
        preferencesDirectory();
        temporaryDirectory();
    } catch (const Exception& exception) {
        return exception.reason();
    }
    return {};
}

namespace {

constexpr const char* HolderFileName = ".running";

// The pid the holder wrote, once it has (it writes just after it took the lock).
std::optional<long> holderPid(int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char text[32] = {};
        ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        long pid = 0;
        auto [end, error] = std::from_chars(text, text + (got > 0 ? got : 0), pid);
        if (error == std::errc() && pid > 0 && end < text + got && *end == '\n')
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace

std::string holdForProcess()
{
    static std::mutex holding;
    static int heldFd = -1;
    std::lock_guard once(holding);
    if (heldFd >= 0)
        return {};
    if (std::string refused = checkForProcess(); !refused.empty())
        return refused;
    std::string home;
    try {
        home = root();
    } catch (const Exception& exception) {
        return exception.reason();
    }
    const std::string path = home + "/" + HolderFileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode);
    if (fd < 0)
        return "cannot open " + path + ": " + std::strerror(errno);
    // The kernel lets the lock go when the process ends, however it ends: a pid left in the file
    // by a crash keeps nobody out.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        std::string holder;
        if (errno == EWOULDBLOCK) {
            auto pid = holderPid(fd);
            holder = "another copy of the application (" + (pid ? "pid " + std::to_string(*pid) : std::string("its pid unknown")) + ") runs over the home "
                + home + "; end it first, or give this one another home (DIRU_HOME)";
        } else {
            holder = "cannot lock " + path + ": " + std::strerror(errno);
        }
        ::close(fd);
        return holder;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        log(path + ": cannot write our pid");
    heldFd = fd;
    return {};
}

void setRoot(std::optional<std::string> root)
{
    std::lock_guard lock(g_lock);
    g_root = std::move(root);
}

void setDeviceDirectory(std::optional<std::string> directory)
{
    std::lock_guard lock(g_lock);
    g_device = std::move(directory);
}

} // namespace ns::sandbox
