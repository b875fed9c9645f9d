// ui::URLSchemeRegistry: which program on the device opens which URL scheme, and the hand-over
// of opened URLs to it.
//
// For: openURL/canOpenURL (Application), the browser stand-in handing a non-http redirect on,
// and tests that play a partner program: a program registers its schemes with a handler, and a
// URL opened for one of them reaches that handler later on the main run loop.
// Not for: deciding what a URL means (the receiving program does).
// Rules:
//  - Main thread only for opening and handlers; the registry file may be read from anywhere.
//  - The registry is one binary property list in the device folder
//    (`ns::sandbox::deviceDirectory()/url-schemes.plist`): {"schemes": {scheme: program},
//    "programs": {program: {"inbox", "launch": {"executable", "arguments", "environment"}}}}.
//    It is read afresh at every question and replaced atomically under a lock on the folder's
//    lock file, so that separate processes see each other's schemes. A file of the earlier form
//    {scheme: program} still reads. Schemes compare without regard to case; a later
//    registration of a scheme takes it over. A program counts as installed while it has schemes.
//  - A damaged registry is set aside ("url-schemes.plist.corrupt", with a log line) and reads as
//    empty; a damaged entry in it is skipped and the others stay.
//  - http and https always belong to the browser stand-in (browser_stand_in.h), tel to the phone
//    stand-in (phone_stand_in.h).
//  - openURL answers at once whether some program takes the scheme. A program with a handler in
//    this process gets the URL on the main loop's next pass (ui's pending work, which
//    ui::testing drops between cases); any other program gets it through its inbox (url_inbox.h),
//    and is started from its launch command when it is not running.
//  - Every URL opened is recorded, with the program that opened it and the one it went to.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/url.h"
#include "platform/ui/url_inbox.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The program name the browser stand-in registers under and opens URLs as.
inline constexpr std::string_view BrowserProgramName = "device.browser";

class URLSchemeRegistry {
public:
    static URLSchemeRegistry& shared();

    // Receives a URL another program opened; `annotation` may be nil.
    using Handler = std::function<void(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation)>;

    // Writes the program's schemes, its inbox and its launch command (none: it is not started
    // on demand) to the device registry, taking over the schemes another program had, and,
    // when `handler` is set, receives their URLs in this process. False when the registry
    // cannot be written; the handler is kept either way.
    bool registerProgram(const std::string& program, const std::vector<std::string>& schemes, Handler handler,
        const std::optional<LaunchCommand>& launch = std::nullopt);
    // Removes the program's schemes and record from the registry and its handler from this process.
    void unregisterProgram(const std::string& program);

    // The launch command recorded for the program; nullopt when none.
    std::optional<LaunchCommand> launchCommandForProgram(const std::string& program) const;

    // The program registered for the scheme; nullopt when none (or the registry is unreadable).
    std::optional<std::string> programForScheme(std::string_view scheme) const;
    bool canOpenURL(const std::shared_ptr<ns::URL>& url) const;
    // Answers at once whether a program takes the URL's scheme and, if so, delivers later.
    bool openURL(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation = nullptr);

    struct OpenedURL {
        std::shared_ptr<ns::URL> url;
        std::string sourceApplication;
        // Empty when no program took it.
        std::string receiver;
    };
    std::vector<OpenedURL> openedURLs() const { return m_opened; }
    void forgetOpenedURLs() { m_opened.clear(); }

    // For tests: drops every in-process handler and the record (the file stays with its folder).
    void reset();

    URLSchemeRegistry(const URLSchemeRegistry&) = delete;
    URLSchemeRegistry& operator=(const URLSchemeRegistry&) = delete;

private:
    URLSchemeRegistry() = default;

    std::map<std::string, Handler> m_handlers;
    std::vector<OpenedURL> m_opened;
};

} // namespace ui
