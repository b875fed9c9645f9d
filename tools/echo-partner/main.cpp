// echo-partner: a partner program on the device, for tests and measurements. It is the platform
// without a display: its bundle names it and its scheme "diru-echo".
//   echo-partner [--idle-exit SECONDS]
//       launches, registers its scheme with how to start it again (this command), answers URLs
//       until none came for SECONDS (default 10), then ends.
//   echo-partner --register [--idle-exit SECONDS]
//       registers its scheme and launch command, as an installer would, and ends.
//   echo-partner --append-items PASTEBOARD COUNT TAG
//       appends COUNT items {TAG: n} to the named pasteboard, one read-modify-write each.
// Answers: "diru-echo://quit" ends it. Any other URL with a query item reply=SCHEME is opened
// back with its scheme replaced by SCHEME; the annotation carries {"pid", "received", "source",
// "home"} (this process, how many URLs it has received, who opened the URL, its sandbox).
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_scheme_registry.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: echo-partner [--register] [--idle-exit SECONDS] | --append-items PASTEBOARD COUNT TAG\n");
    return 2;
}

std::optional<std::string> queryValue(const std::string& url, std::string_view name)
{
    auto query = url.find('?');
    if (query == std::string::npos)
        return std::nullopt;
    std::string_view rest(url);
    rest.remove_prefix(query + 1);
    while (!rest.empty()) {
        auto end = rest.find('&');
        auto item = rest.substr(0, end);
        if (item.starts_with(std::string(name) + "="))
            return std::string(item.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

class EchoDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application& application, const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) override
    {
        ++m_received;
        const std::string& text = url->absoluteString();
        if (url->host() && *url->host() == "quit") {
            application.terminate();
            return true;
        }
        auto reply = queryValue(text, "reply");
        auto colon = text.find(':');
        if (!reply || reply->empty() || colon == std::string::npos)
            return false;
        auto answer = ns::URL::URLWithString(*reply + text.substr(colon));
        if (!answer)
            return false;
        // Straight to the registry: opening through the application would send us to the back.
        auto annotation = ns::Dictionary::create({ { "pid", ns::Number::numberWithLongLong(::getpid()) },
            { "received", ns::Number::numberWithLongLong(m_received) }, { "source", ns::str(source) },
            { "home", ns::str(ns::sandbox::root()) } });
        return ui::URLSchemeRegistry::shared().openURL(answer, application.bundleIdentifier(), annotation);
    }

private:
    long long m_received = 0;
};

// Before anything is read or written in the sandbox or the device folder: both are ours alone,
// with no folder another user made in them; when not, says why in one line.
bool sandboxIsOurs()
{
    if (std::string refusal = ns::sandbox::checkForProcess(); !refusal.empty()) {
        std::fprintf(stderr, "echo-partner: %s\n", refusal.c_str());
        return false;
    }
    return true;
}

int appendItems(const std::string& name, long count, const std::string& tag)
{
    auto pasteboard = ui::Pasteboard::pasteboardWithName(name, true);
    if (!pasteboard)
        return 1;
    for (long i = 0; i < count; ++i) {
        bool written = pasteboard->updateItems([&](ui::Pasteboard::Items& items) {
            items.push_back(ns::Dictionary::create({ { tag, ns::Number::numberWithLongLong(i) } }));
        });
        if (!written)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool registerOnly = false;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--register") {
            registerOnly = true;
        } else if (arg == "--idle-exit" && i + 1 < argc) {
            idleSeconds = std::atof(argv[++i]);
        } else if (arg == "--append-items" && i + 3 < argc) {
            long count = 0;
            std::string_view number = argv[i + 2];
            if (std::from_chars(number.data(), number.data() + number.size(), count).ec != std::errc())
                return usage();
            return sandboxIsOurs() ? appendItems(argv[i + 1], count, argv[i + 3]) : 1;
        } else {
            return usage();
        }
    }
    if (idleSeconds <= 0)
        return usage();
    if (!sandboxIsOurs())
        return 1;

    ns::RunLoop::setMainThread();
    auto& application = ui::Application::sharedApplication();
    application.setBundle(ns::Bundle::bundleWithPath(ECHO_PARTNER_BUNDLE_DIR));
    application.setLaunchCommand(ui::LaunchCommand::currentProcess({ "--idle-exit", std::to_string(idleSeconds) }));
    if (registerOnly) {
        bool registered = ui::URLSchemeRegistry::shared().registerProgram(application.bundleIdentifier(), application.ownURLSchemes(),
            nullptr, ui::LaunchCommand::currentProcess({ "--idle-exit", std::to_string(idleSeconds) }));
        return registered ? 0 : 1;
    }
    auto delegate = std::make_shared<EchoDelegate>();
    application.setDelegate(delegate);
    application.launchWithOptions();
    application.runHeadless(idleSeconds);
    return 0;
}
