// partner-corvo: the KK and KZone programs on the device, for tests. The platform without a
// display; it links nothing of the kit and reads and writes the formats itself.
//   partner-corvo --install none|kk|kk-mkk|kk-api|kzone|kzone-old[,...] [--first-call] [--idle-exit SECONDS]
//       none removes both programs; kk registers KK ("mkkOpensdkSSoLogin"), kk-mkk a KK that
//       also opens ("mkk") without the messaging interface, kk-api one with it ("mkk" and
//       "mkkapi", see kk_messaging.h); kzone a KZone that
//       takes requests ("mkzoneopensdkapi" and "mkzoneopensdk"); kzone-old one that only opens
//       ("mkzoneopensdk"). --first-call adds "newkzonesdk" to the first program named. The
//       device starts a program on demand with the idle time given here.
//   partner-corvo --app kk|kzone [--idle-exit SECONDS]
//       runs as that program, answering sign-on URLs until none came for SECONDS (default 10).
// A sign-on URL ("mkkOpensdkSSoLogin://SSoLogin/<scheme>/<pasteboard>" or
// "mkzoneopensdkapi://qzapp/<scheme>/<pasteboard>/<command>?...") names the caller's scheme and
// the pasteboard holding the request's archive under "qzappDataType". The answer follows
// "partner-corvo.mode" in the device folder, lines key=value: "answer" allow (default), deny,
// none or garbage; "expires_in" (default 7776000; "-" leaves it out), "openid", "access_token".
// The reply replaces the request in the same pasteboard and "<scheme>://qzapp/<app>/<command>"
// is opened. What came goes as a JSON line to "partner-corvo.jsonl" in the device folder.
// KK's own "mkk" URL (KK opened by another program) brings KK to the front; it is recorded with
// the caller and "front": true.
// KZone's command 1 is a story share: the request's story is recorded and the answer, by the mode's
// "story" (success by default, cancel or fail), replaces it as {"response_data": the archive of an
// APIResponse} before "<scheme>://qzapp/kzone/1" is opened.
#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/url_scheme_registry.h"
#include "kk_messaging.h"
#include "partner_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* PasteboardType = "qzappDataType";
const std::string Program = "partner-corvo";

using partner_support::quoted;
using partner_support::textAt;

int usage()
{
    std::fprintf(stderr, "usage: partner-corvo --install none|kk|kk-mkk|kk-api|kzone|kzone-old[,...] [--first-call] | --app kk|kzone [--idle-exit SECONDS]\n");
    return 2;
}

std::string bundleIdentifier(const std::string& app) { return app == "kk" ? "com.corvo.kk" : "com.corvo.kzone"; }

std::shared_ptr<ns::Dictionary> readRequest(const std::shared_ptr<ui::Pasteboard>& board)
{
    return partner_support::unarchiveDictionary(board ? board->dataForPasteboardType(PasteboardType) : nullptr);
}

// The kit's call result as KZone archives it for a story: the same class name and keys, written
// by this program itself.
class StoryResult final : public ns::Object, public ns::Coding {
public:
    std::string_view className() const override { return "APIResponse"; }
    void encodeWithCoder(ns::KeyedArchiver& coder) const override
    {
        coder.encodeInt(detailRetCode, "detailRetCode");
        coder.encodeInt(retCode, "retCode");
        coder.encodeInt(0, "seq");
        coder.encodeObject(ns::str(errorMsg), "errorMsg");
        coder.encodeObject(json, "jsonResponse");
        coder.encodeObject(nullptr, "message");
    }
    int detailRetCode = 0;
    int retCode = 0;
    std::string errorMsg;
    std::shared_ptr<ns::Dictionary> json;
};

std::shared_ptr<ns::Data> storyAnswer(const std::string& outcome)
{
    auto result = ns::makeObject<StoryResult>();
    if (outcome == "cancel") {
        result->retCode = 1;
        result->detailRetCode = 2;
        result->errorMsg = "用户取消";
    } else if (outcome == "fail") {
        result->retCode = 1;
        result->detailRetCode = 12;
        result->errorMsg = "服务器端错误";
    } else {
        result->errorMsg = "操作成功";
    }
    result->json = ns::Dictionary::create({ { "ret", ns::Number::numberWithInt(outcome == "fail" ? 100000 : 0) },
        { "msg", ns::str(outcome == "cancel" ? "cancelled" : outcome == "fail" ? "share failed" : "ok") } });
    return ns::KeyedArchiver::archivedDataWithRootObject(ns::Dictionary::create({ { "response_data", ns::KeyedArchiver::archivedDataWithRootObject(result) } }));
}

std::string receivers(const std::shared_ptr<ns::Dictionary>& request)
{
    auto list = request ? request->objectForKeyAs<ns::Array>("receiver") : nullptr;
    if (!list)
        return "null";
    std::string out = "[";
    for (size_t i = 0; i < list->count(); ++i) {
        auto id = ns::as<ns::String>(list->objectAtIndex(i));
        out += (i ? "," : "") + quoted(id ? id->utf8() : std::string());
    }
    return out + "]";
}

std::string lower(const std::optional<std::string>& text)
{
    std::string out = text.value_or("");
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

class CorvoPartner : public ui::ApplicationDelegate {
public:
    explicit CorvoPartner(std::string app) : m_app(std::move(app)) { }

    bool openURL(ui::Application& application, const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) override
    {
        if (m_app == "kk" && partner_corvo::handleMessagingURL(url, source, application.bundleIdentifier()))
            return true;
        // KK's own scheme opens KK itself: it comes to the front at its first screen.
        if (m_app == "kk" && lower(url->scheme()) == "mkk") {
            bool front = application.applicationState() == ui::ApplicationState::Active;
            partner_support::record(Program, "{\"app\":" + quoted(m_app) + ",\"url\":" + quoted(url->absoluteString()) + ",\"source\":" + quoted(source)
                    + ",\"front\":" + (front ? "true" : "false") + "}");
            return true;
        }
        // The path: "/", the caller's scheme, the pasteboard and, for KZone, the command.
        auto parts = url->pathComponents();
        bool kk = lower(url->scheme()) == "mkkopensdkssologin" && lower(url->host()) == "ssologin" && parts.size() == 3;
        bool kzone = lower(url->scheme()) == "mkzoneopensdkapi" && lower(url->host()) == "qzapp" && parts.size() == 4;
        if (!kk && !kzone) {
            partner_support::record(Program, "{\"app\":" + quoted(m_app) + ",\"url\":" + quoted(url->absoluteString()) + ",\"understood\":false}");
            return false;
        }
        std::string scheme = parts[1], name = parts[2], command = kzone ? parts[3] : "0";
        auto board = ui::Pasteboard::pasteboardWithName(name, false);
        auto request = readRequest(board);
        auto mode = partner_support::readMode(Program);
        if (kzone && command == "1")
            return shareStory(application, url, source, scheme, board, request, mode.count("story") ? mode["story"] : "success");
        std::string answer = mode.count("answer") ? mode["answer"] : "allow";
        std::ostringstream line;
        line << "{\"app\":" << quoted(m_app) << ",\"url\":" << quoted(url->absoluteString()) << ",\"source\":" << quoted(source)
             << ",\"command\":" << quoted(command) << ",\"found\":" << (request ? "true" : "false");
        for (const char* key : { "scope", "app_id", "client_id", "app_name", "response_type" })
            line << ",\"" << key << "\":" << quoted(textAt(request, key));
        line << ",\"answer\":" << quoted(answer) << "}";
        partner_support::record(Program, line.str());
        if (!board || answer == "none")
            return true;

        if (answer == "garbage") {
            board->setData(ns::Data::withString("bplist00 not an archive"), PasteboardType);
        } else {
            auto reply = ns::MutableDictionary::create();
            if (answer == "deny") {
                reply->setObject(ns::str("YES"), "user_cancelled");
            } else {
                reply->setObject(ns::str("NO"), "user_cancelled");
                reply->setObject(ns::str(mode.count("openid") ? mode["openid"] : "A1B2C3D4E5F60718293A4B5C6D7E8F90"), "openid");
                reply->setObject(ns::str(mode.count("access_token") ? mode["access_token"] : "5F1E2D3C4B5A69788796A5B4C3D2E1F0"), "access_token");
                std::string expires = mode.count("expires_in") ? mode["expires_in"] : "7776000";
                if (expires != "-")
                    reply->setObject(ns::str(expires), "expires_in");
                reply->setObject(ns::str("enc-" + m_app + "-token"), "encrytoken");
            }
            board->setData(ns::KeyedArchiver::archivedDataWithRootObject(reply), PasteboardType);
        }
        auto back = ns::URL::URLWithString(scheme + "://qzapp/" + m_app + "/" + command);
        // Straight to the registry: opening through the application would send us to the back.
        return back && ui::URLSchemeRegistry::shared().openURL(back, application.bundleIdentifier());
    }

private:
    bool shareStory(ui::Application& application, const std::shared_ptr<ns::URL>& url, const std::string& source, const std::string& scheme,
        const std::shared_ptr<ui::Pasteboard>& board, const std::shared_ptr<ns::Dictionary>& request, const std::string& outcome)
    {
        std::ostringstream line;
        line << "{\"app\":" << quoted(m_app) << ",\"url\":" << quoted(url->absoluteString()) << ",\"source\":" << quoted(source)
             << ",\"command\":\"1\",\"found\":" << (request ? "true" : "false");
        for (const char* key : { "title", "summary", "description", "act", "source", "keystr", "keytype", "hopenid", "platform", "appid", "type" })
            line << ",\"" << key << "\":" << quoted(textAt(request, key));
        line << ",\"receiver\":" << receivers(request) << ",\"story\":" << quoted(outcome) << "}";
        partner_support::record(Program, line.str());
        if (!board || !request)
            return true;
        board->setData(storyAnswer(outcome), PasteboardType);
        auto back = ns::URL::URLWithString(scheme + "://qzapp/" + m_app + "/1");
        return back && ui::URLSchemeRegistry::shared().openURL(back, application.bundleIdentifier());
    }

    std::string m_app;
};

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    return parts;
}

int install(const std::string& list, bool firstCall, double idleSeconds)
{
    auto& registry = ui::URLSchemeRegistry::shared();
    registry.unregisterProgram(bundleIdentifier("kk"));
    registry.unregisterProgram(bundleIdentifier("kzone"));
    bool first = true;
    for (const auto& kind : split(list)) {
        if (kind == "none")
            continue;
        std::vector<std::string> schemes;
        std::string app;
        if (kind == "kk") {
            app = "kk";
            schemes = { "mkkOpensdkSSoLogin" };
        } else if (kind == "kk-mkk") {
            app = "kk";
            schemes = { "mkkOpensdkSSoLogin", "mkk" };
        } else if (kind == "kk-api") {
            app = "kk";
            schemes = { "mkkOpensdkSSoLogin", "mkk", "mkkapi" };
        } else if (kind == "kzone") {
            app = "kzone";
            schemes = { "mkzoneopensdkapi", "mkzoneopensdk" };
        } else if (kind == "kzone-old") {
            app = "kzone";
            schemes = { "mkzoneopensdk" };
        } else {
            return usage();
        }
        if (firstCall && first)
            schemes.push_back("newkzonesdk");
        first = false;
        auto launch = ui::LaunchCommand::currentProcess({ "--app", app, "--idle-exit", std::to_string(idleSeconds) });
        if (!registry.registerProgram(bundleIdentifier(app), schemes, nullptr, launch))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string installList, app;
    bool firstCall = false;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--install" && i + 1 < argc)
            installList = argv[++i];
        else if (arg == "--first-call")
            firstCall = true;
        else if (arg == "--app" && i + 1 < argc)
            app = argv[++i];
        else if (arg == "--idle-exit" && i + 1 < argc)
            idleSeconds = std::atof(argv[++i]);
        else
            return usage();
    }
    if (idleSeconds <= 0 || (installList.empty() && app != "kk" && app != "kzone"))
        return usage();
    if (!partner_support::sandboxIsOurs(Program))
        return 1;
    ns::RunLoop::setMainThread();
    if (!installList.empty())
        return install(installList, firstCall, idleSeconds);
    auto& application = ui::Application::sharedApplication();
    application.setBundle(ns::Bundle::bundleWithPath(std::string(PARTNER_CORVO_BUNDLES_DIR) + "/bundle-" + app));
    auto& registry = ui::URLSchemeRegistry::shared();
    // Started on demand by the device: keep how the install said to start us.
    if (auto known = registry.launchCommandForProgram(application.bundleIdentifier()))
        application.setLaunchCommand(known);
    auto delegate = std::make_shared<CorvoPartner>(app);
    application.setDelegate(delegate);
    application.launchWithOptions();
    application.runHeadless(idleSeconds);
    return 0;
}
