// partner-pipit: the Pipit client on the device, for tests and measurements. The platform
// without a display; it links nothing of the connector and reads and writes the formats itself.
//   partner-pipit --install absent|old|current [--idle-exit SECONDS]
//       absent: removes its schemes; old: registers "strandpipit" only; current: "strandpipit",
//       "pipitsdk" and "pipitsdk2.1", with how to start it on demand.
//   partner-pipit --send-provide KEY
//       asks the application with key KEY for a message: a PPProvideMessageForPipitRequest on its
//       request pasteboard, announced by "ppKEY://request?id=<id>".
//   partner-pipit [--idle-exit SECONDS]
//       runs, answering URLs, until none came for SECONDS (default 10); "--schemes old" keeps
//       to the old client's one scheme (the install step puts it in the launch command).
// Opened with "pipitsdk://request?id=ID" it reads the request's pasteboard
// ("pipitsdk_request_<MD5 of ID in upper-case hex>"), finds the sender's key in the request's
// "app" item and the sender in "pipitsdk_registed_apps", writes a PPAuthorizeResponse on the
// response pasteboard and opens "pp<key>://response?id=<response id>". The answer follows
// "partner-pipit.mode" in the device folder: "status=0" (default; with user id, token and
// expiry), "status=-1" or "status=-3". What it got goes as a JSON line to
// "partner-pipit.jsonl" in the device folder.
#include "platform/crypto/md5.h"
#include "platform/crypto/uuid.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_scheme_registry.h"
#include "partner_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

const std::string Program = "partner-pipit";

using partner_support::quoted;
using partner_support::textAt;

int usage()
{
    std::fprintf(stderr, "usage: partner-pipit [--install absent|old|current] [--idle-exit SECONDS]\n");
    return 2;
}

std::string boardName(const std::string& type, const std::string& id)
{
    std::string hex = crypto::md5Hex(id);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "pipitsdk_" + type + "_" + hex;
}

std::shared_ptr<ns::Dictionary> unarchive(const ns::Id& value) { return partner_support::unarchiveDictionary(ns::as<ns::Data>(value)); }

class PipitDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application& application, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        const std::string& text = url->absoluteString();
        constexpr std::string_view prefix = "pipitsdk://request?id=";
        if (!text.starts_with(prefix))
            return true;
        std::string id = text.substr(prefix.size());
        auto board = ui::Pasteboard::pasteboardWithName(boardName("request", id), false);
        if (!board) {
            partner_support::record(Program, "{\"id\":" + quoted(id) + ",\"found\":false}");
            return true;
        }
        std::shared_ptr<ns::Dictionary> object, app;
        std::string version;
        for (const auto& item : board->items()) {
            if (item->objectForKey("transferObject"))
                object = unarchive(item->objectForKey("transferObject"));
            else if (item->objectForKey("app"))
                app = unarchive(item->objectForKey("app"));
            else if (auto bytes = item->objectForKeyAs<ns::Data>("sdkVersion"))
                version = std::string(bytes->view());
        }
        std::string key = textAt(app, "appKey");
        bool registered = false;
        if (auto apps = ui::Pasteboard::pasteboardWithName("pipitsdk_registed_apps", false)) {
            for (const auto& item : apps->items())
                registered = registered || (!key.empty() && item->objectForKey(key));
        }
        auto mode = partner_support::readMode(Program);
        int status = mode.count("status") ? std::atoi(mode["status"].c_str()) : 0;
        std::string responseID = crypto::newUuidString();
        partner_support::record(Program, "{\"id\":" + quoted(id) + ",\"found\":true,\"class\":" + quoted(textAt(object, "__class")) + ",\"redirectURI\":"
            + quoted(textAt(object, "redirectURI")) + ",\"appKey\":" + quoted(key) + ",\"bundleID\":" + quoted(textAt(app, "bundleID"))
            + ",\"registered\":" + (registered ? "true" : "false") + ",\"sdkVersion\":" + quoted(version) + ",\"status\":" + std::to_string(status) + "}");
        if (key.empty())
            return false;
        auto response = ns::MutableDictionary::create({ { "__class", ns::str("PPAuthorizeResponse") }, { "responseID", ns::str(responseID) },
            { "requestID", ns::str(id) }, { "statusCode", ns::Number::numberWithInt(status) } });
        if (status == 0) {
            response->setObject(ns::str("1234567890"), "userID");
            response->setObject(ns::str("2.00pipit-token"), "accessToken");
            response->setObject(ns::Date::withTimeIntervalSinceReferenceDate(ns::Date::now()->timeIntervalSinceReferenceDate() + 86400), "expirationDate");
        }
        auto out = ui::Pasteboard::pasteboardWithName(boardName("response", responseID), true);
        if (!out)
            return false;
        out->setPersistent(true);
        out->setItems({ ns::Dictionary::create({ { "transferObject", ns::KeyedArchiver::archivedDataWithRootObject(response) } }),
            ns::Dictionary::create({ { "sdkVersion", ns::Data::withString("2.1") } }) });
        auto answer = ns::URL::URLWithString("pp" + key + "://response?id=" + responseID);
        // Straight to the registry: opening through the application would send us to the back.
        return answer && ui::URLSchemeRegistry::shared().openURL(answer, application.bundleIdentifier());
    }
};

int sendProvide(const std::string& key)
{
    std::string id = crypto::newUuidString();
    auto request = ns::Dictionary::create({ { "__class", ns::str("PPProvideMessageForPipitRequest") }, { "requestID", ns::str(id) } });
    auto board = ui::Pasteboard::pasteboardWithName(boardName("request", id), true);
    if (!board)
        return 1;
    board->setPersistent(true);
    if (!board->setItems({ ns::Dictionary::create({ { "transferObject", ns::KeyedArchiver::archivedDataWithRootObject(request) } }),
            ns::Dictionary::create({ { "sdkVersion", ns::Data::withString("2.1") } }) }))
        return 1;
    auto url = ns::URL::URLWithString("pp" + key + "://request?id=" + id);
    return url && ui::URLSchemeRegistry::shared().openURL(url, ui::Application::sharedApplication().bundleIdentifier()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string install, schemesOf = "current", provideTo;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--install" && i + 1 < argc)
            install = argv[++i];
        else if (arg == "--idle-exit" && i + 1 < argc)
            idleSeconds = std::atof(argv[++i]);
        else if (arg == "--send-provide" && i + 1 < argc)
            provideTo = argv[++i];
        else if (arg == "--schemes" && i + 1 < argc)
            schemesOf = argv[++i];
        else
            return usage();
    }
    if (idleSeconds <= 0)
        return usage();
    if (!partner_support::sandboxIsOurs(Program))
        return 1;
    ns::RunLoop::setMainThread();
    auto& application = ui::Application::sharedApplication();
    application.setBundle(ns::Bundle::bundleWithPath(PARTNER_PIPIT_BUNDLE_DIR));
    auto launch = ui::LaunchCommand::currentProcess({ "--idle-exit", std::to_string(idleSeconds), "--schemes", install.empty() ? schemesOf : install });
    auto& registry = ui::URLSchemeRegistry::shared();
    auto schemesFor = [](const std::string& kind) {
        std::vector<std::string> schemes { "strandpipit" };
        if (kind == "current")
            schemes.insert(schemes.end(), { "pipitsdk", "pipitsdk2.1" });
        return schemes;
    };
    if (install == "absent") {
        registry.unregisterProgram(application.bundleIdentifier());
        return 0;
    }
    if (install == "old" || install == "current") {
        registry.unregisterProgram(application.bundleIdentifier());
        return registry.registerProgram(application.bundleIdentifier(), schemesFor(install), nullptr, launch) ? 0 : 1;
    }
    if (!install.empty())
        return usage();
    if (!provideTo.empty())
        return sendProvide(provideTo);
    application.setLaunchCommand(launch);
    auto delegate = std::make_shared<PipitDelegate>();
    application.setDelegate(delegate);
    application.launchWithOptions();
    // Launching registers the bundle's one scheme; a current client answers to all of its own.
    if (schemesOf == "current")
        registry.registerProgram(application.bundleIdentifier(), schemesFor(schemesOf), nullptr, launch);
    application.runHeadless(idleSeconds);
    return 0;
}
