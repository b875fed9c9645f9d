// partner-palaver: the Palaver client on the device, for tests and measurements. It is the
// platform without a display, under the scheme "palaver"; it links nothing of the connector
// and reads and writes the exchange formats on its own.
//   partner-palaver --install [--sdk-version V] [--idle-exit SECONDS]
//       registers "palaver" with how to start it (the device starts it on demand) and writes
//       "palaver_sdk_infomation" {"version": V}, or removes it when no version is given.
//   partner-palaver --uninstall
//       removes its scheme and "palaver_sdk_infomation".
//   partner-palaver [--idle-exit SECONDS]
//       runs, answering URLs, until none came for SECONDS (default 10).
//   partner-palaver --send-show APPID | --send-get APPID
//       starts an exchange itself: an app-extension message (1010) or a request for a message
//       (2000) under APPID, then opens "APPID://pvapi".
// When opened with "palaver://app/APPID/" it takes APPID's entry from "palaver_data" and the
// bytes in "palaver_file" (removing only what it read), checks them, appends what it got as one
// JSON line to "partner-palaver.jsonl" in the device folder, and answers. Its answers follow
// "partner-palaver.mode" in the device folder, lines "key=value", read at every URL:
//   result=N       the result of a message (2020) answer; default 0. A message that fails its
//                  checks is answered -3 whatever the mode.
//   auth=allow|deny, expires_in=N   how a sign-on request (1030) is answered: the allow URL
//                  (username, access_token, state and, when set, expires_in) or the deny URL.
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_scheme_registry.h"
#include "partner_support.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace {

const std::string Program = "partner-palaver";

constexpr std::string_view Content = "content";

int usage()
{
    std::fprintf(stderr, "usage: partner-palaver [--install [--sdk-version V]] [--uninstall] [--idle-exit SECONDS] [--send-show|--send-get APPID]\n");
    return 2;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

size_t utf16Units(std::string_view text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::shared_ptr<ns::Data> encode(const ns::Id& plist)
{
    return ns::PropertyListSerialization::dataWithPropertyList(plist, ns::PropertyListFormat::Binary);
}

ui::Pasteboard::Items contentItems(const ns::Id& value) { return { ns::Dictionary::create({ { Content, value } }) }; }

std::shared_ptr<ns::Dictionary> decodeContent(const ui::Pasteboard::Items& items)
{
    if (items.empty())
        return nullptr;
    auto data = ns::as<ns::Data>(items.front()->objectForKey(Content));
    return data ? ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*data)) : nullptr;
}

std::shared_ptr<ui::Pasteboard> pasteboard(const char* name)
{
    auto board = ui::Pasteboard::pasteboardWithName(name, true);
    if (board)
        board->setPersistent(true);
    return board;
}

// Takes APPID's entry and leaves the rest; nil when there is none (or it is no dictionary).
std::shared_ptr<ns::Dictionary> takeEntry(const std::string& appID)
{
    auto board = pasteboard("palaver_data");
    std::shared_ptr<ns::Dictionary> taken;
    if (!board)
        return nullptr;
    board->updateItems([&](ui::Pasteboard::Items& items) {
        auto all = decodeContent(items);
        if (!all || !all->objectForKey(appID))
            return;
        taken = ns::as<ns::Dictionary>(all->objectForKey(appID));
        auto rest = ns::as<ns::MutableDictionary>(all->mutableCopy());
        rest->removeObjectForKey(appID);
        if (auto data = encode(rest))
            items = contentItems(data);
    });
    return taken;
}

std::shared_ptr<ns::Data> takeFile()
{
    auto board = pasteboard("palaver_file");
    std::shared_ptr<ns::Data> data;
    if (board) {
        board->updateItems([&](ui::Pasteboard::Items& items) {
            if (!items.empty())
                data = ns::as<ns::Data>(items.front()->objectForKey(Content));
            items = contentItems(ns::Data::create());
        });
    }
    return data;
}

bool putEntry(const std::string& appID, const std::shared_ptr<ns::Dictionary>& entry, const std::shared_ptr<ns::Data>& file)
{
    auto board = pasteboard("palaver_data");
    if (!board)
        return false;
    bool ok = board->updateItems([&](ui::Pasteboard::Items& items) {
        auto all = ns::MutableDictionary::create();
        if (auto earlier = decodeContent(items))
            all->addEntriesFromDictionary(*earlier);
        all->setObject(entry, appID);
        if (auto data = encode(all))
            items = contentItems(data);
    });
    auto fileBoard = pasteboard("palaver_file");
    return ok && fileBoard && fileBoard->setItems(contentItems(file ? file : ns::Data::create()));
}

bool openAs(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    auto& application = ui::Application::sharedApplication();
    // Straight to the registry: opening through the application would send us to the back.
    return url && ui::URLSchemeRegistry::shared().openURL(url, application.bundleIdentifier());
}

std::string stringAt(const ns::Dictionary& entry, std::string_view key, bool* present = nullptr)
{
    auto value = ns::as<ns::String>(entry.objectForKey(key));
    if (present)
        *present = value != nullptr;
    return value ? value->utf8() : std::string();
}

// The checks the client makes of a message; empty when it passes, else why not.
std::string checkMessage(const ns::Dictionary& entry, long command, const std::shared_ptr<ns::Data>& file)
{
    bool present = false;
    auto title = stringAt(entry, "title", &present);
    if (command == 1020)
        return present && !title.empty() && utf16Units(title) <= 10240 ? "" : "text";
    if (utf16Units(title) > 512)
        return "title";
    if (utf16Units(stringAt(entry, "description")) > 1024)
        return "description";
    if (auto thumb = entry.objectForKey("thumbData")) {
        auto data = ns::as<ns::Data>(thumb);
        if (!data || data->length() > 32768 || !cg::Image::imageWithData(*data))
            return "thumbnail";
    }
    for (auto key : { "mediaUrl", "mediaLowBandUrl", "mediaDataUrl" }) {
        if (utf16Units(stringAt(entry, key)) > 10240)
            return key;
    }
    if (utf16Units(stringAt(entry, "extInfo")) > 2048)
        return "extInfo";
    if (file && file->length() > 10485760)
        return "file";
    stringAt(entry, "objectType", &present);
    return present ? "" : "objectType";
}

class PalaverDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) override
    {
        const std::string& text = url->absoluteString();
        constexpr std::string_view prefix = "palaver://app/";
        if (!text.starts_with(prefix))
            return true; // a probe or a plain opening
        std::string appID = text.substr(prefix.size());
        if (auto slash = appID.find('/'); slash != std::string::npos)
            appID.resize(slash);
        if (appID.empty())
            return false;
        auto mode = partner_support::readMode(Program);
        auto entry = takeEntry(appID);
        if (!entry) {
            partner_support::record(Program, "{\"from\":" + jsonString(appID) + ",\"source\":" + jsonString(source) + ",\"entry\":false}");
            return true;
        }
        auto file = takeFile();
        bool hasCommand = false;
        auto commandText = stringAt(*entry, "command", &hasCommand);
        long command = hasCommand ? std::atol(commandText.c_str()) : 0;
        std::ostringstream line;
        line << "{\"from\":" << jsonString(appID) << ",\"source\":" << jsonString(source) << ",\"entry\":true,\"command\":" << command;
        for (auto key : { "scene", "title", "description", "objectType", "mediaUrl", "account", "sdkver", "result", "returnFromApp", "scope", "state" }) {
            bool present = false;
            auto value = stringAt(*entry, key, &present);
            if (present)
                line << "," << jsonString(key) << ":" << jsonString(value);
        }
        auto thumb = ns::as<ns::Data>(entry->objectForKey("thumbData"));
        line << ",\"thumbBytes\":" << (thumb ? thumb->length() : 0) << ",\"fileBytes\":" << (file ? file->length() : 0);

        if (command == 1030) {
            auto state = stringAt(*entry, "state");
            std::string answer;
            if (mode["auth"] == "deny") {
                answer = appID + "://timeline/auth/deny?reason=" + ns::stringByAddingPercentEscapes("user denied") + "&state=" + ns::stringByAddingPercentEscapes(state);
            } else {
                answer = appID + "://timeline/auth/allow?username=partner&access_token=" + ns::stringByAddingPercentEscapes(mode.count("token") ? mode["token"] : "tok=en==")
                    + "&state=" + ns::stringByAddingPercentEscapes(state);
                if (mode.count("expires_in"))
                    answer += "&expires_in=" + mode["expires_in"];
            }
            line << ",\"answer\":" << jsonString(answer) << "}";
            partner_support::record(Program, line.str());
            return openAs(answer);
        }
        std::string problem = command == 1010 || command == 1020 ? checkMessage(*entry, command, file) : "command";
        int result = problem.empty() ? (mode.count("result") ? std::atoi(mode["result"].c_str()) : 0) : -3;
        line << ",\"problem\":" << jsonString(problem) << ",\"answered\":" << result << "}";
        partner_support::record(Program, line.str());
        auto answer = ns::Dictionary::create({ { "command", ns::str("2020") }, { "returnFromApp", ns::str("1") },
            { "result", ns::str(std::to_string(result)) }, { "sdkver", ns::str("1.2") } });
        return putEntry(appID, answer, nullptr) && openAs(appID + "://pvapi");
    }
};

int sendItself(const std::string& appID, bool show)
{
    auto entry = ns::MutableDictionary::create({ { "returnFromApp", ns::str("0") }, { "result", ns::str("0") }, { "sdkver", ns::str("1.2") },
        { "account", ns::str("partner-account") } });
    std::shared_ptr<ns::Data> file;
    if (show) {
        entry->setObject(ns::str("1010"), "command");
        entry->setObject(ns::str("7"), "objectType");
        entry->setObject(ns::str("shown"), "title");
        entry->setObject(ns::str("ext-info"), "extInfo");
        file = ns::Data::withString("extension file");
    } else {
        entry->setObject(ns::str("2000"), "command");
    }
    return putEntry(appID, entry, file) && openAs(appID + "://pvapi") ? 0 : 1;
}

bool writeVersion(const char* version)
{
    if (!version) {
        ui::Pasteboard::removePasteboardWithName("palaver_sdk_infomation");
        return true;
    }
    auto board = pasteboard("palaver_sdk_infomation");
    auto data = encode(ns::Dictionary::create({ { "version", ns::str(version) } }));
    return board && data && board->setItems(contentItems(data));
}

} // namespace

int main(int argc, char** argv)
{
    bool install = false, uninstall = false;
    const char* version = nullptr;
    const char* sendTo = nullptr;
    bool show = false;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--install")
            install = true;
        else if (arg == "--uninstall")
            uninstall = true;
        else if (arg == "--sdk-version" && i + 1 < argc)
            version = argv[++i];
        else if (arg == "--idle-exit" && i + 1 < argc)
            idleSeconds = std::atof(argv[++i]);
        else if ((arg == "--send-show" || arg == "--send-get") && i + 1 < argc) {
            show = arg == "--send-show";
            sendTo = argv[++i];
        } else
            return usage();
    }
    if (idleSeconds <= 0)
        return usage();
    if (!partner_support::sandboxIsOurs(Program))
        return 1;

    ns::RunLoop::setMainThread();
    auto& application = ui::Application::sharedApplication();
    application.setBundle(ns::Bundle::bundleWithPath(PARTNER_PALAVER_BUNDLE_DIR));
    auto launch = ui::LaunchCommand::currentProcess({ "--idle-exit", std::to_string(idleSeconds) });
    auto& registry = ui::URLSchemeRegistry::shared();
    if (uninstall) {
        registry.unregisterProgram(application.bundleIdentifier());
        return writeVersion(nullptr) ? 0 : 1;
    }
    if (install)
        return registry.registerProgram(application.bundleIdentifier(), application.ownURLSchemes(), nullptr, launch) && writeVersion(version) ? 0 : 1;
    if (sendTo)
        return sendItself(sendTo, show);
    application.setLaunchCommand(launch);
    auto delegate = std::make_shared<PalaverDelegate>();
    application.setDelegate(delegate);
    application.launchWithOptions();
    application.runHeadless(idleSeconds);
    return 0;
}
