#include "platform/foundation/sandbox.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/object.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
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

// Folders are made on first ask, so callers can write into them at once.
std::string ensure(std::string path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
}

} // namespace

std::string root()
{
    std::lock_guard lock(g_lock);
    return g_root ? *g_root : environmentRoot();
}

std::string documentsDirectory() { return ensure(root() + "/Documents"); }
std::string cachesDirectory() { return ensure(root() + "/Library/Caches"); }
// The defaults kept there hold the kits' sign-in tokens: the folder is the application's alone.
std::string preferencesDirectory()
{
    std::string path = root() + "/Library/Preferences";
    createPrivateFolder(path, ExistingFolder::MakePrivate);
    return path;
}
std::string temporaryDirectory() { return ensure(root() + "/tmp"); }

std::string deviceDirectory()
{
    {
        std::lock_guard lock(g_lock);
        if (g_device)
            return ensure(*g_device);
    }
    if (const char* dir = std::getenv("DIRU_DEVICE_DIR"); dir && *dir)
        return ensure(dir);
    auto parent = std::filesystem::path(root()).parent_path();
    return ensure((parent / "device").string());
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
