// ui::URLInbox: the folder in the device folder where URLs opened for one program wait for it,
// and ui::InboxWatcher, which hands them to the program while it runs.
//
// For: URL delivery between processes (URLSchemeRegistry posts, Application watches its own
// inbox), and starting a program that is not running from its launch command.
// Not for: deciding who owns a scheme (URLSchemeRegistry), or what a URL means.
// Rules:
//  - One entry is one file, a binary property list {"url", "sourceApplication", "annotation"},
//    written to a hidden temporary file and renamed into place: a reader sees an entry whole or
//    not at all. Entries are named by a number taken under the inbox's lock file (".lock"), one
//    above every entry there, so reading them in name order reads them in the order posted.
//  - An annotation that is no property list travels as nothing (with a log line).
//  - A running owner holds an exclusive flock on the inbox's ".running" file (which names its
//    pid) for as long as it watches. A poster holds ".lock" while it writes and looks at the
//    mark, and an owner that leaves when idle takes ".lock" for its last look and gives up the
//    mark before it lets go of the lock: so a URL is either seen by the owner that runs or finds
//    no owner and starts one. What waits when an owner ends otherwise stays for its next start,
//    and comes first then.
//  - Starting: the poster takes the running mark itself and hands it to the new process (an
//    inherited descriptor named by DIRU_INBOX_RUNNING_FD), so no second poster starts a second
//    copy meanwhile. The process is detached (its own session, reaped at once), so it outlives
//    the poster; its input is /dev/null and its output goes to "launch.log" in the inbox.
//  - The inbox folder is 0700, its entries and marks 0600.
//  - A damaged entry, or one larger than any exchange (read no further), is set aside
//    ("<entry>.corrupt", with a log line) and the others are still delivered. Each entry is delivered once: it is removed before it is handed on, one at a
//    time, so that a program ending on one URL leaves those after it waiting.
//  - The watcher runs on the main run loop (inotify on the inbox folder through a file
//    descriptor source) and calls its handler there.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/url.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ns {
class Data;
class FileDescriptorSource;
}

namespace ui {

// How the device starts a program that is not running.
struct LaunchCommand {
    std::string executable;
    std::vector<std::string> arguments;
    // Set over the opener's environment; DIRU_HOME and DIRU_DEVICE_DIR place the program's
    // sandbox and device folder.
    std::vector<std::pair<std::string, std::string>> environment;

    // This process's executable with `arguments`, in the sandbox and device folder it uses now.
    static LaunchCommand currentProcess(std::vector<std::string> arguments = {});
};

struct InboxEntry {
    std::shared_ptr<ns::URL> url;
    std::string sourceApplication;
    // nil when none.
    ns::Id annotation;

    // The entry file's bytes; nil only without a URL.
    std::shared_ptr<ns::Data> data() const;
    // nullopt unless the bytes are a dictionary with a URL that has a scheme.
    static std::optional<InboxEntry> fromData(std::span<const uint8_t> bytes);
};

class URLInbox {
public:
    // The inbox of `program` in the current device folder. Raises NSInternalInconsistencyException
    // when that folder, or its folder of inboxes, is not the user's own (see sandbox.h).
    static URLInbox forProgram(const std::string& program);
    explicit URLInbox(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    const std::string& folder() const { return m_folder; }

    // Adds the entry after every waiting one. `ownerRunning`, when given, is set to whether an
    // owner watched the inbox at that moment; when none did and `launch` is given, the owner is
    // started from it. False when the entry could not be written.
    bool post(const InboxEntry& entry, const std::optional<LaunchCommand>& launch = std::nullopt, bool* ownerRunning = nullptr);
    // Removes and answers the waiting entries, in order, at most `limit`; damaged ones are set aside.
    std::vector<InboxEntry> take(size_t limit = SIZE_MAX);
    bool isOwnerRunning() const;

private:
    std::string m_folder;
};

class InboxWatcher {
public:
    using Handler = std::function<void(InboxEntry)>;

    // Takes the running mark of the inbox (or the one handed down by the process that started
    // us) and watches it; entries already waiting come on the main loop's next pass. nullptr,
    // with a log line, when another process holds the mark, the folder is not the user's own or
    // it cannot be watched.
    static std::unique_ptr<InboxWatcher> start(URLInbox inbox, Handler handler);
    ~InboxWatcher();
    InboxWatcher(const InboxWatcher&) = delete;
    InboxWatcher& operator=(const InboxWatcher&) = delete;

    // Delivers what waits now.
    void drain();
    // For a program about to end: under the inbox's lock, gives up the mark unless entries wait
    // (they are delivered instead, and the watcher stays). Answers whether it gave it up; the
    // watcher then delivers nothing more.
    bool stopIfIdle();
    // Test hook: called by stopIfIdle when its last look found nothing, just before the watcher
    // gives up the mark. Empty: none.
    static void setLastLookHookForTesting(std::function<void()> hook);

    struct Token { };
    InboxWatcher(Token, URLInbox inbox, Handler handler, int runningFd, int inotifyFd);

private:
    void release();

    URLInbox m_inbox;
    Handler m_handler;
    int m_running_fd;
    int m_inotify_fd;
    std::shared_ptr<ns::FileDescriptorSource> m_source;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ui
