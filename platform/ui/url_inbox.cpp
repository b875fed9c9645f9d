#include "platform/ui/url_inbox.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ui {

namespace {

constexpr const char* RunningFdVariable = "DIRU_INBOX_RUNNING_FD";
constexpr size_t NumberDigits = 20;
constexpr std::string_view EntrySuffix = ".url";

std::string runningPath(const std::string& folder)
{
    return folder + "/.running";
}

// The number an entry's file name starts with (also for entries set aside); nullopt for others.
std::optional<uint64_t> entryNumber(std::string_view name)
{
    if (name.size() < NumberDigits + EntrySuffix.size() || name.substr(NumberDigits, EntrySuffix.size()) != EntrySuffix)
        return std::nullopt;
    uint64_t number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + NumberDigits, number);
    if (error != std::errc() || end != name.data() + NumberDigits)
        return std::nullopt;
    return number;
}

bool isWaitingEntry(std::string_view name)
{
    return entryNumber(name) && name.size() == NumberDigits + EntrySuffix.size();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

std::string entryName(uint64_t number)
{
    char digits[NumberDigits + 1];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(number));
    return std::string(digits) + std::string(EntrySuffix);
}

int openRunningFile(const std::string& folder)
{
    return ::open(runningPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ns::PrivateFileMode);
}

// Starts `command` detached (its own session; the intermediate child is reaped at once), with
// `runningFd` inherited and named in the environment. False, with a log line, when it could not
// be executed.
bool launchDetached(const LaunchCommand& command, int runningFd, const std::string& logPath)
{
    if (command.executable.empty())
        return false;
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> arguments { command.executable };
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environment;
    auto overridden = [&](std::string_view entry) {
        if (entry.starts_with(std::string(RunningFdVariable) + "="))
            return true;
        return std::any_of(command.environment.begin(), command.environment.end(),
            [&](auto& variable) { return entry.starts_with(variable.first + "="); });
    };
    for (char** variable = environ; variable && *variable; ++variable)
        if (!overridden(*variable))
            environment.emplace_back(*variable);
    for (auto& [name, value] : command.environment)
        environment.push_back(name + "=" + value);
    environment.push_back(std::string(RunningFdVariable) + "=" + std::to_string(runningFd));
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, ns::PrivateFileMode);
    int report[2];
    if (input < 0 || output < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        if (input >= 0)
            ::close(input);
        if (output >= 0)
            ::close(output);
        ns::log("openURL: cannot prepare to start " + command.executable);
        return false;
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::fcntl(runningFd, F_SETFD, 0);
        ::execve(argv[0], argv.data(), envp.data());
        int error = errno;
        // The mark is free again before the poster hears of the failure.
        ::close(runningFd);
        ssize_t written = ::write(report[1], &error, sizeof error);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(input);
    ::close(output);
    bool started = child > 0;
    if (started) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // The pipe closes at exec; an errno arrives when exec failed.
        int error = 0;
        ssize_t got;
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
        if (got == static_cast<ssize_t>(sizeof error)) {
            ns::log("openURL: cannot start " + command.executable + ": " + std::strerror(error));
            started = false;
        }
    }
    ::close(report[0]);
    return started;
}

// The inbox's ".lock", taken exclusively, only while the folder is there; -1 when it is not. The
// file is made relative to the folder opened, so a folder removed meanwhile takes no new file.
int lockExistingInbox(const std::string& folder)
{
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    int fd = ::openat(directory, ".lock", O_RDWR | O_CREAT | O_CLOEXEC, ns::PrivateFileMode);
    ::close(directory);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

std::function<void()>& lastLookHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

LaunchCommand LaunchCommand::currentProcess(std::vector<std::string> arguments)
{
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return { ec ? std::string() : executable.string(), std::move(arguments),
        { { "DIRU_HOME", ns::sandbox::root() }, { "DIRU_DEVICE_DIR", ns::sandbox::deviceDirectory() } } };
}

std::shared_ptr<ns::Data> InboxEntry::data() const
{
    if (!url)
        return nullptr;
    auto dictionary = ns::MutableDictionary::create();
    dictionary->setObject(ns::str(url->absoluteString()), "url");
    dictionary->setObject(ns::str(sourceApplication), "sourceApplication");
    if (annotation) {
        auto annotated = ns::MutableDictionary::create();
        annotated->addEntriesFromDictionary(*dictionary);
        annotated->setObject(annotation, "annotation");
        if (auto bytes = ns::PropertyListSerialization::dataWithPropertyList(annotated, ns::PropertyListFormat::Binary))
            return bytes;
    }
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(dictionary, ns::PropertyListFormat::Binary);
    if (bytes && annotation)
        ns::log("openURL: the annotation for " + url->absoluteString() + " is no property list; it is left out");
    return bytes;
}

std::optional<InboxEntry> InboxEntry::fromData(std::span<const uint8_t> bytes)
{
    auto root = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(
        *ns::Data::create(std::vector<uint8_t>(bytes.begin(), bytes.end()))));
    auto text = root ? root->objectForKeyAs<ns::String>("url") : nullptr;
    // Text with U+0000 reads from a file but cannot be written, nor passed on as a C string.
    auto writable = [](const std::string& value) { return value.find('\0') == std::string::npos; };
    auto url = text && writable(text->utf8()) ? ns::URL::URLWithString(text->utf8()) : nullptr;
    if (!url || !url->scheme() || url->scheme()->empty())
        return std::nullopt;
    auto source = root->objectForKeyAs<ns::String>("sourceApplication");
    return InboxEntry { url, source && writable(source->utf8()) ? source->utf8() : std::string(), root->objectForKey("annotation") };
}

URLInbox URLInbox::forProgram(const std::string& program)
{
    // The folder of inboxes names the device's programs: private like each inbox in it.
    const std::string inboxes = ns::sandbox::deviceDirectory() + "/inboxes";
    // One another user made would hand them our URLs (sign-in answers among them).
    if (!ns::createPrivateFolder(inboxes))
        ns::Exception::raise(ns::NSInternalInconsistencyException, inboxes + " is not this user's own folder; no URL is kept in it");
    return URLInbox(inboxes + "/" + detail::escapedFileName(program));
}

bool URLInbox::post(const InboxEntry& entry, const std::optional<LaunchCommand>& launch, bool* ownerRunning)
{
    auto bytes = entry.data();
    if (!bytes)
        return false;
    int runningFd = -1;
    {
        ns::FolderLock lock(m_folder, ".lock", LOCK_EX);
        if (!lock.isLocked())
            return false;
        uint64_t last = 0;
        for (auto& name : namesIn(m_folder))
            last = std::max(last, entryNumber(name).value_or(0));
        // Only a planted name reaches the end of the numbers; going round would reorder.
        if (last == UINT64_MAX) {
            ns::log(m_folder + ": no entry number left");
            return false;
        }
        // The mark is looked at before the entry is in place: looked at after, it could be free
        // because the owner had taken this very entry and left, and a second owner would start
        // for nothing.
        runningFd = openRunningFile(m_folder);
        // A mark that cannot be looked at counts as held: better a URL waiting than two owners.
        // Holding it ourselves means nobody watches: the new owner inherits it.
        bool running = runningFd < 0 || ::flock(runningFd, LOCK_EX | LOCK_NB) != 0;
        if (ownerRunning)
            *ownerRunning = running;
        bool written = ns::writeFileAtomically(m_folder + "/" + entryName(last + 1), bytes->span(), ns::PrivateFileMode);
        if (!written || running || !launch) {
            if (runningFd >= 0)
                ::close(runningFd);
            return written;
        }
    }
    ns::trace("openURL: starting " + launch->executable + " for " + m_folder);
    launchDetached(*launch, runningFd, m_folder + "/launch.log");
    ::close(runningFd);
    return true;
}

std::vector<InboxEntry> URLInbox::take(size_t limit)
{
    std::vector<std::string> names;
    for (auto& name : namesIn(m_folder))
        if (isWaitingEntry(name))
            names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    std::vector<InboxEntry> entries;
    for (auto& name : names) {
        if (entries.size() >= limit)
            break;
        std::string path = m_folder + "/" + name;
        std::string refusal;
        auto bytes = detail::readDeviceFile(path, &refusal);
        if (!refusal.empty()) {
            detail::setAsideDamaged(path, refusal);
            continue;
        }
        if (!bytes)
            continue;
        auto entry = InboxEntry::fromData(*bytes);
        if (!entry) {
            detail::setAsideDamaged(path, "not a URL entry");
            continue;
        }
        // Removed before it is handed on, so that it is handed on once.
        if (::unlink(path.c_str()) != 0)
            continue;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

bool URLInbox::isOwnerRunning() const
{
    int fd = ::open(runningPath(m_folder).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return running;
}

std::unique_ptr<InboxWatcher> InboxWatcher::start(URLInbox inbox, Handler handler)
{
    if (!ns::createPrivateFolder(inbox.folder())) {
        ns::log(inbox.folder() + ": not this user's own folder; URLs are not received through it");
        return nullptr;
    }
    int runningFd = -1;
    if (const char* handed = std::getenv(RunningFdVariable)) {
        int fd = std::atoi(handed);
        struct stat given { }, expected { };
        if (fd > 2 && ::fstat(fd, &given) == 0 && ::stat(runningPath(inbox.folder()).c_str(), &expected) == 0
            && given.st_dev == expected.st_dev && given.st_ino == expected.st_ino) {
            runningFd = fd;
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::unsetenv(RunningFdVariable);
    }
    if (runningFd < 0) {
        runningFd = openRunningFile(inbox.folder());
        if (runningFd < 0 || ::flock(runningFd, LOCK_EX | LOCK_NB) != 0) {
            ns::log(inbox.folder() + ": another process receives these URLs; this one does not");
            if (runningFd >= 0)
                ::close(runningFd);
            return nullptr;
        }
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(runningFd, 0) != 0 || ::pwrite(runningFd, pid.data(), pid.size(), 0) < 0)
        ns::log(inbox.folder() + ": cannot write the running mark's pid");
    int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0 || ::inotify_add_watch(inotifyFd, inbox.folder().c_str(), IN_MOVED_TO) < 0) {
        ns::log(inbox.folder() + ": cannot watch for URLs: " + std::strerror(errno));
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        ::close(runningFd);
        return nullptr;
    }
    return std::make_unique<InboxWatcher>(Token {}, std::move(inbox), std::move(handler), runningFd, inotifyFd);
}

InboxWatcher::InboxWatcher(Token, URLInbox inbox, Handler handler, int runningFd, int inotifyFd)
    : m_inbox(std::move(inbox))
    , m_handler(std::move(handler))
    , m_running_fd(runningFd)
    , m_inotify_fd(inotifyFd)
{
    std::weak_ptr<bool> alive = m_alive;
    m_source = ns::FileDescriptorSource::create(inotifyFd);
    m_source->on_readable = [this, alive] {
        if (alive.expired() || m_inotify_fd < 0)
            return;
        alignas(inotify_event) char events[4096];
        while (::read(m_inotify_fd, events, sizeof events) > 0) { }
        drain();
    };
    m_source->scheduleInRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes);
    ns::RunLoop::main()->perform([this, alive] {
        if (!alive.expired())
            drain();
    });
}

InboxWatcher::~InboxWatcher()
{
    release();
}

void InboxWatcher::release()
{
    if (m_source) {
        m_source->invalidate();
        m_source.reset();
    }
    if (m_inotify_fd >= 0)
        ::close(m_inotify_fd);
    if (m_running_fd >= 0)
        ::close(m_running_fd);
    m_inotify_fd = m_running_fd = -1;
}

void InboxWatcher::drain()
{
    std::weak_ptr<bool> alive = m_alive;
    // A copy: the handler may end the watcher (a program that leaves on a URL). One entry at a
    // time, so that what comes after such a URL stays in the inbox for the next start.
    Handler handler = m_handler;
    while (!alive.expired() && m_running_fd >= 0) {
        auto next = m_inbox.take(1);
        if (next.empty())
            return;
        handler(std::move(next.front()));
    }
}

void InboxWatcher::setLastLookHookForTesting(std::function<void()> hook)
{
    lastLookHook() = std::move(hook);
}

bool InboxWatcher::stopIfIdle()
{
    if (m_running_fd < 0)
        return true;
    std::vector<InboxEntry> next;
    {
        // Not made again when it is gone (the device folder removed under a running program):
        // nothing can wait in it, and the program ends rather than leave a new one behind.
        int lock = lockExistingInbox(m_inbox.folder());
        if (lock >= 0)
            next = m_inbox.take(1);
        // The mark goes while the lock is still held: a poster that comes meanwhile waits for the
        // lock and then finds no owner, and starts one. Given up after the lock, the mark would
        // still be held for a poster coming in between, whose URL would wait for an owner gone.
        if (next.empty()) {
            if (lastLookHook())
                lastLookHook()();
            release();
        }
        if (lock >= 0)
            ::close(lock);
        if (next.empty())
            return true;
    }
    // Handed on outside the lock: a handler may open URLs for us.
    std::weak_ptr<bool> alive = m_alive;
    Handler handler = m_handler;
    handler(std::move(next.front()));
    if (!alive.expired())
        drain();
    return false;
}

} // namespace ui
