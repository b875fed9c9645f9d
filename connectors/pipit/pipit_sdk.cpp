/*
 * Carries out the application side of the exchange with the Pipit client. It keeps a process-wide
 * registered key behind a mutex, probes and opens URL schemes, and passes transfer objects between
 * the two programs on persistent named pasteboards. Sending writes an object to its pasteboard and
 * then opens the client's scheme with the object's id. When the client is old or missing,
 * authorization falls back to a web view and other requests are answered inside this application
 * with status -99. Receiving works the other way: handleOpenURL takes the id from a callback URL,
 * reads that object from its pasteboard, checks it and hands it to the delegate.
 */
#include "connectors/pipit/pipit_sdk.h"

#include "connectors/pipit/authorize_web_view.h"
#include "connectors/pipit/coding_internal.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/character_set.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"

#include <atomic>
#include <mutex>

namespace pipit {

namespace {

// Guards only registeredKey; debugMode is atomic, so debug() reads it without taking this lock.
std::mutex stateLock;
// Empty until registerApp is given a key, and again after reset; registerApp sets it before
// touching the pasteboard, so it stays set even when registerApp then returns false.
Text registeredKey;
std::atomic<bool> debugMode { false };

void debug(const std::string& line)
{
    if (debugMode.load())
        ns::log(line);
}

// A received object that passes its checks goes on to `accept`; one that fails, to `refuse`.
template <class Object, class Refuse, class Accept>
void receive(const std::shared_ptr<Object>& object, const char* refusedLine, const char* acceptedLine, Refuse refuse, Accept accept)
{
    // validateAfterReceive returns a message on failure and nullopt on success, so a filled
    // optional means the object is refused.
    if (auto message = object->validateAfterReceive()) {
        debug(refusedLine + *message + " (" + std::string(object->className()) + ")");
        refuse(object);
    } else {
        debug(acceptedLine + std::string(object->className()));
        accept(object);
    }
}

// Text the URL parser rejects counts as not openable and never reaches the scheme registry.
bool canOpen(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    return url && ui::URLSchemeRegistry::shared().canOpenURL(url);
}

// Same null check as canOpen; the result is whether the application reports that it opened the
// URL.
bool open(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    return url && ui::Application::sharedApplication().openURL(url);
}

std::shared_ptr<ui::Pasteboard> persistentPasteboard(const std::string& name)
{
    // Writers pass true as the second argument, while the pasteboard readers in
    // transfer_objects.cpp pass false; persistence lets the data outlive this process so the other
    // program can read it after the switch.
    auto pasteboard = ui::Pasteboard::pasteboardWithName(name, true);
    if (pasteboard)
        pasteboard->setPersistent(true);
    return pasteboard;
}

bool writeObject(const PPDataTransferObject& object)
{
    // The name comes from the object's transfer type and id, the same name readObject rebuilds
    // from the id in a callback URL. The result of setItems is passed through, but callers here
    // ignore it.
    auto pasteboard = persistentPasteboard(object.pasteboardName());
    return pasteboard && pasteboard->setItems(object.transferObjectsForPasteboard());
}

std::string endpointHost(std::string_view name)
{
    // A linear search of the endpoint table; the first entry with the name wins.
    for (const auto& endpoint : base::endpoints::All) {
        if (endpoint.name == name)
            return std::string(endpoint.host);
    }
    return {};
}

// For example, 'b' gives 11, 'F' gives 15, and 'g' gives -1, which makes unescape reject the
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent escapes removed, the bytes read in `encoding`; nullopt when either fails.
Text unescape(std::string_view text, ns::StringEncoding encoding)
{
    // Raw bytes are collected first, so a multi-byte character spread over several escapes is
    // joined before the encoding reads it.
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Two characters must follow '%'. In "a%4" (size 3), i=1 gives 3 >= 3, so the whole text
        // is rejected; in "%41", i=0 gives 2 < 3 and the escape is read.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2F" becomes 2*16+15 = 47. A '+' is copied as it is and not turned into a space.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Fails when the collected bytes are not valid in `encoding`, and the whole value is then
    // nullopt.
    auto string = ns::String::withBytes(bytes.data(), bytes.size(), encoding);
    if (!string)
        return std::nullopt;
    return string->utf8();
}

} // namespace

// ---- PipitSDK3rdApp

bool PipitSDK3rdApp::isEqual(const ns::Object& other) const
{
    // Identity comes first, which saves the dynamic_cast.
    if (this == &other)
        return true;
    auto app = dynamic_cast<const PipitSDK3rdApp*>(&other);
    // Only the key and the bundle identifier are compared. The name and icon data are ignored, so
    // an app read back from a pasteboard with a different icon still matches.
    return app && app->appKey == appKey && app->bundleID == bundleID;
}

std::shared_ptr<PipitSDK3rdApp> PipitSDK3rdApp::currentApp()
{
    auto app = std::make_shared<PipitSDK3rdApp>();
    // Without a bundle or an info dictionary, the app carries only the registered key.
    auto bundle = ui::Application::sharedApplication().bundle();
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    if (info) {
        if (auto name = info->objectForKeyAs<ns::String>("CFBundleDisplayName"))
            app->name = name->utf8();
        if (auto identifier = info->objectForKeyAs<ns::String>("CFBundleIdentifier"))
            app->bundleID = identifier->utf8();
        // The flat icon list is tried first, then the nested primary-icon form.
        auto icons = info->objectForKeyAs<ns::Array>("CFBundleIconFiles");
        if (!icons) {
            auto all = info->objectForKeyAs<ns::Dictionary>("CFBundleIcons");
            auto primary = all ? all->objectForKeyAs<ns::Dictionary>("CFBundlePrimaryIcon") : nullptr;
            icons = primary ? primary->objectForKeyAs<ns::Array>("CFBundleIconFiles") : nullptr;
        }
        std::shared_ptr<ns::String> icon;
        // With two or more names the second is taken, and with one the only one; an empty or
        // missing list leaves no icon.
        if (icons && icons->count() >= 2)
            icon = ns::as<ns::String>(icons->objectAtIndex(1));
        else if (icons && icons->count() == 1)
            icon = ns::as<ns::String>(icons->objectAtIndex(0));
        // Names only: a name that climbs out of the bundle is no icon of it.
        if (icon && !icon->utf8().empty() && icon->utf8().find('/') == std::string::npos)
            app->iconData = ns::Data::dataWithContentsOfFile(bundle->bundlePath() + "/" + icon->utf8());
    }
    // Read under the lock. registerApp stores the key before calling here, so the app it archives
    // carries the new key.
    app->appKey = PipitSDK::registeredAppKey();
    return app;
}

std::shared_ptr<ns::Dictionary> PipitSDK3rdApp::dictionaryWithApp(const PipitSDK3rdApp& app)
{
    // iconData goes in only when present; appWithDictionary reads the same four keys back.
    auto dictionary = ns::MutableDictionary::create();
    putText(*dictionary, "name", app.name);
    putText(*dictionary, "appKey", app.appKey);
    putText(*dictionary, "bundleID", app.bundleID);
    if (app.iconData)
        dictionary->setObject(app.iconData, "iconData");
    return dictionary;
}

std::shared_ptr<PipitSDK3rdApp> PipitSDK3rdApp::appWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // A null dictionary gives a null app; missing keys leave the matching fields empty.
    if (!dictionary)
        return nullptr;
    auto app = std::make_shared<PipitSDK3rdApp>();
    app->name = textIn(*dictionary, "name");
    app->appKey = textIn(*dictionary, "appKey");
    app->bundleID = textIn(*dictionary, "bundleID");
    app->iconData = dictionary->objectForKeyAs<ns::Data>("iconData");
    return app;
}

bool PipitSDK3rdApp::isAppInstalled() const
{
    // Without a key there is no callback scheme to probe.
    if (!appKey) {
        debug("PipitSDK3rdApp isAppInstalled appKey 为空，默认返回未安装！");
        return false;
    }
    // Installed here means the system can open this app's callback scheme.
    return canOpen(callbackScheme());
}

// ---- PipitSDK

std::string PipitSDK::webAuthorizeHost() { return "https://" + endpointHost("pipit.oauth"); }

void PipitSDK::enableDebugMode(bool enabled) { debugMode.store(enabled); }

// This is the same base scheme that getPipitAppSupportMaxSDKVersion uses for its "1.0" fallback.
bool PipitSDK::isPipitAppInstalled() { return canOpen("strandpipit://"); }

bool PipitSDK::openPipitApp() { return open("strandpipit://"); }

// The host comes from the endpoint table and is empty when "pipit.install" is not listed.
std::string PipitSDK::getPipitAppInstallUrl() { return "http://" + endpointHost("pipit.install") + "/cn/app/id350962117?mt=8"; }

Text PipitSDK::getPipitAppSupportMaxSDKVersion()
{
    for (const char* version : { "2.1" }) {
        if (canOpen(std::string("pipitsdk") + version + "://"))
            return version;
    }
    if (canOpen("strandpipit://"))
        return "1.0";
    return std::nullopt;
}

Text PipitSDK::registeredAppKey()
{
    // Returns a copy taken under the lock, so callers never hold a reference to the shared value.
    std::lock_guard lock(stateLock);
    return registeredKey;
}

std::string PipitSDK::callbackSchemePrefix() { return "pp" + registeredAppKey().value_or("") + "://"; }

void PipitSDK::reset()
{
    std::lock_guard lock(stateLock);
    registeredKey.reset();
    debugMode.store(false);
    // Also clears the transfer object the install alert holds, so no object from before the reset
    // stays reachable through it.
    installAlert()->setTransferObject(nullptr);
}

bool PipitSDK::registerApp(const Text& appKey)
{
    // Only an empty optional is refused; an empty string passes.
    if (!appKey) {
        debug("PipitSDK registerApp error : appKey不能为空");
        return false;
    }
    {
        // The scoped lock is released before currentApp runs. currentApp calls registeredAppKey,
        // which would otherwise try to lock this non-recursive mutex a second time.
        std::lock_guard lock(stateLock);
        registeredKey = appKey;
    }
    auto pasteboard = persistentPasteboard(registedAppsPasteboardName());
    auto archive = archivePlain(PipitSDK3rdApp::dictionaryWithApp(*PipitSDK3rdApp::currentApp()));
    // Returning false here still leaves the key registered.
    if (!pasteboard || !archive)
        return false;
    // Each item maps one app key to that app's archived dictionary.
    auto item = ns::Dictionary::create({ { *appKey, archive } });
    // Every item is looked at: another application may have put its item before ours.
    return pasteboard->updateItems([&](ui::Pasteboard::Items& items) {
        // If an item already has this key it is replaced where it stands, which keeps one entry
        // per key; otherwise the new item goes to the front.
        for (auto& existing : items) {
            if (existing->objectForKey(*appKey)) {
                existing = item;
                return;
            }
        }
        items.insert(items.begin(), item);
    });
}

void PipitSDK::directlySendResponseToCurrentApp(const std::shared_ptr<PPBaseResponse>& response)
{
    // Replaces any app already on the response with this application's own description, so the
    // callback URL uses our own key.
    response->app = PipitSDK3rdApp::currentApp();
    writeObject(*response);
    // This builds "pp<key>://<type>?id=<id>", the form that handleOpenURL accepts; the result of
    // writeObject is not checked first.
    auto url = ns::URL::URLWithString(response->open3rdAppSchemeWithAppKey(response->app->appKey.value_or("")));
    // Runs later on the main queue, so the caller finishes before the delegate sees the URL. A
    // null URL or a delegate that no longer exists drops the response silently.
    ns::dispatch::async(ns::dispatch::mainQueue(), [url] {
        auto& application = ui::Application::sharedApplication();
        if (auto delegate = application.delegate().lock(); delegate && url)
            delegate->openURL(application, url, "com.strand.pipit", nullptr);
    });
}

void PipitSDK::didReceiveUnSupportedRequest(const std::shared_ptr<PPBaseRequest>& request)
{
    // The app is copied from the request, so openAppWithTransferObject's app check passes only if
    // the request carried one.
    auto response = std::make_shared<PPBaseResponse>();
    response->app = request->app;
    // -99 marks the request as not understood. A nonzero status skips PPBaseResponse's validation,
    // so this otherwise empty response can still be sent.
    response->statusCode = -99;
    // Sent half a second later on the main queue, after the current URL handling has returned.
    ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [response] { openAppWithTransferObject(response); });
}

bool PipitSDK::openAppWithTransferObject(const std::shared_ptr<PPDataTransferObject>& object)
{
    debug("PipitSDK openAppWithTransferObject");
    if (!object)
        return false;
    std::string name(object->className());
    // The checks run in order: registration, then the object's own validation, then the app. The
    // first one that fails logs and returns false.
    if (!registeredAppKey()) {
        debug("PipitSDK send " + name + " error : 尚未注册第三方应用，请先调用 [PipitSDK registerApp:] 方法注册");
        return false;
    }
    if (auto message = object->validateBeforeSend()) {
        debug("PipitSDK send " + name + " error : " + *message);
        return false;
    }
    if (!object->app) {
        debug("PipitSDK send " + name + " error : object.app 不能为空");
        return false;
    }
    // Written before any branch, so the pasteboard holds the object even when the web view, the
    // local answer or the install alert is used.
    writeObject(*object);
    auto version = getPipitAppSupportMaxSDKVersion();
    // Any version other than "1.0" is a client that handles the new scheme, so the object's id is
    // passed through its URL.
    if (version && *version != "1.0") {
        debug("PipitSDK sending " + name + " bundleID=(" + object->app->bundleID.value_or("(null)") + ")");
        return open(object->openPipitAppScheme());
    }
    // Signing on goes to the application's own web page when the client is too old or missing.
    auto authorizeInPage = [&] {
        auto view = PPAuthorizeWebView::initWithAuthorizeRequest(ns::as<PPAuthorizeRequest>(object));
        view->show();
        return true;
    };
    // Here the version is "1.0": the client is installed but older.
    if (version) {
        debug("PipitSDK 当前微博客户端不支持新版PipitSDK");
        if (ns::isKind<PPAuthorizeRequest>(object))
            return authorizeInPage();
        // An object that is not a request, such as a response, is neither sent nor answered, and
        // the call still reports true.
        auto request = ns::as<PPBaseRequest>(object);
        if (!request)
            return true;
        // The request gets the response class that matches it, with status -99 and the same
        // requestID, sent back into this application so the caller's response handling runs.
        auto response = request->associateResponse();
        response->statusCode = -99;
        response->requestID = request->requestID;
        directlySendResponseToCurrentApp(response);
        return true;
    }
    debug("PipitSDK send " + name + " : 尚未安装微博客户端程序");
    if (ns::isKind<PPAuthorizeRequest>(object))
        return authorizeInPage();
    // The object decides whether a missing client leads to the install prompt or to a plain false.
    if (!object->shouldOpenPipitAppInstallPageIfNotInstalled)
        return false;
    debug("PipitSDK 将询问是否打开微博客户端程序的安装页面");
    // The alert keeps the object; reset clears it.
    installAlert()->alertWithTransferObject(object);
    return true;
}

const std::shared_ptr<InstallPipitAppAlert>& PipitSDK::installAlert()
{
    // A function-local static: built once, initialized in a thread-safe way, and kept for the
    // whole process.
    static const auto alert = std::make_shared<InstallPipitAppAlert>();
    return alert;
}

void PipitSDK::didReceiveAuthorizeResponse(const std::shared_ptr<PPAuthorizeResponse>& response, const std::shared_ptr<PPAuthorizeWebView>& view)
{
    // The view may be null, for example when the response did not come from a web view.
    if (view)
        view->hide();
    directlySendResponseToCurrentApp(response);
}

bool PipitSDK::sendRequest(const std::shared_ptr<PPBaseRequest>& request)
{
    if (!request)
        return false;
    // The sender's identity is set here, replacing whatever the caller put on the request.
    request->app = PipitSDK3rdApp::currentApp();
    return openAppWithTransferObject(request);
}

bool PipitSDK::sendResponse(const std::shared_ptr<PPBaseResponse>& response)
{
    if (!response)
        return false;
    response->app = PipitSDK3rdApp::currentApp();
    return openAppWithTransferObject(response);
}

bool PipitSDK::handleOpenURL(const std::shared_ptr<ns::URL>& url, PipitSDKDelegate* delegate)
{
    if (!url)
        return false;
    const std::string& text = url->absoluteString();
    debug("PipitSDK handleOpenURL " + text);
    // Nothing is read before registration. The prefix check is case-sensitive, while the id lookup
    // below ignores case.
    if (!registeredAppKey() || !text.starts_with(callbackSchemePrefix()))
        return false;
    // A URL of ours with no readable id is turned down.
    auto id = queryValueWithName("id", text);
    if (!id)
        return false;
    // The host chooses the family; an unknown host reads nothing but still returns true.
    auto host = url->host();
    if (host == "request") {
        // An accepted request stays on its pasteboard; a refused one is answered with a -99
        // response through didReceiveUnSupportedRequest.
        if (auto request = PPBaseRequest::objectFromPasteboardWithID(*id)) {
            receive(request, "PipitSDK didReceiveUnSupportedRequest error : ", "PipitSDK didReceivePipitRequest ", didReceiveUnSupportedRequest,
                [&](const auto& accepted) {
                    if (delegate)
                        delegate->didReceivePipitRequest(accepted);
                });
        }
    } else if (host == "response") {
        if (auto response = PPBaseResponse::objectFromPasteboardWithID(*id)) {
            receive(response, "PipitSDK didReceiveUnSupportedResponse error : ", "PipitSDK didReceivePipitResponse ", didReceiveUnSupportedResponse,
                [&](const auto& accepted) {
                    if (delegate)
                        delegate->didReceivePipitResponse(accepted);
                });
            // Runs after delivery or refusal. PPBaseResponse::removeFromPasteboard also removes
            // the pasteboard of the request it answers.
            response->removeFromPasteboard();
        }
    }
    // True means the URL belonged to this application, not that anything was delivered.
    return true;
}

Text PipitSDK::queryValueWithName(std::string name, const std::string& url)
{
    // Both "id" and "id=" are accepted as the name.
    if (!name.ends_with("="))
        name += "=";
    auto lower = [](std::string text) {
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Lowering case changes bytes one for one, so the lowered copies have the same length as url,
    // and an index found in haystack also indexes url.
    const std::string haystack = lower(url), needle = lower(name);
    size_t at = 0;
    while ((at = haystack.find(needle, at)) != std::string::npos) {
        // A match inside another name ("uid=" for "id=") is no match: look on.
        if (at == 0 || url[at - 1] == '?' || url[at - 1] == '&' || url[at - 1] == '#')
            break;
        ++at;
    }
    if (at == std::string::npos)
        return std::nullopt;
    // In "...?ID=a%20b&x=1" the value runs from just after "ID=" to the '&' and unescapes to "a
    // b"; one bad escape makes the whole result nullopt.
    size_t start = at + needle.size();
    // The value stops at the first '&' or '#', or runs to the end of the URL.
    size_t end = url.find_first_of("&#", start);
    return unescape(std::string_view(url).substr(start, end == std::string::npos ? std::string::npos : end - start), ns::StringEncoding::UTF8);
}

Text PipitSDK::serializeURLString(const Text& url, const ns::Dictionary& params)
{
    if (!url)
        return std::nullopt;
    // Only the text between the first and second '#' is kept as the fragment. The base leaves it
    // out, so the new parameters go before it.
    auto hash = url->find('#');
    std::string base = url->substr(0, hash);
    Text fragment;
    if (hash != std::string::npos) {
        auto rest = url->substr(hash + 1);
        fragment = rest.substr(0, rest.find('#'));
    }
    auto parsed = ns::URL::URLWithString(base);
    bool hasQuery = parsed ? parsed->query().has_value() : base.find('?') != std::string::npos;
    std::string result = base + (hasQuery ? "&" : "?");
    // Built once: the URL-legal characters minus the reserved set, so '&', '=' and '#' inside a
    // value are escaped and cannot split the query. Keys are added without escaping.
    static const auto allowed = [] {
        auto legal = ns::URLLegalCharacterSet();
        auto reserved = ns::CharacterSet::characterSetWithCharactersInString("!*'();:@&=+$,/?%#[]");
        return std::make_shared<ns::CharacterSet>(ns::CharacterSet::Token {},
            [legal, reserved](char32_t c) { return legal->characterIsMember(c) && !reserved->characterIsMember(c); });
    }();
    bool first = true;
    // Parameters appear in the order the dictionary enumerates them.
    params.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        if (!first)
            result += "&";
        first = false;
        result += ns::describe(key) + "=" + ns::percentEscape(ns::describe(value), *allowed);
    });
    if (fragment)
        result += "#" + *fragment;
    return result;
}

std::shared_ptr<ns::Dictionary> PipitSDK::queryDictionaryOfURLQuery(std::string_view query, ns::StringEncoding encoding)
{
    auto result = ns::MutableDictionary::create();
    size_t position = 0;
    // Using "<=" lets an empty query, or one ending in a separator, run once more with an empty
    // piece, which is skipped. For example, "a=1;b=x%3D&c" gives a:"1" and b:"x=", and drops c
    // because it has no '='.
    while (position <= query.size()) {
        auto end = query.find_first_of("&;", position);
        auto piece = query.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        if (!piece.empty()) {
            auto equals = piece.find('=');
            // The value runs to the piece's end: a token's Base64 padding ("==") is part of it.
            if (equals != std::string_view::npos) {
                auto key = unescape(piece.substr(0, equals), encoding);
                auto value = unescape(piece.substr(equals + 1), encoding);
                // A piece whose key or value has a bad escape is dropped without affecting the
                // rest; a repeated key keeps the later value.
                if (key && value)
                    result->setObject(ns::str(*value), *key);
            }
        }
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    // An immutable copy is returned, so callers cannot change the built dictionary.
    return ns::as<ns::Dictionary>(result->copy());
}

} // namespace pipit
