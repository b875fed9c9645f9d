/*
 * Carries the exchange with the Palaver client over named persistent pasteboards plus URL opening.
 * The register pasteboard and the data pasteboard each hold one binary property-list dictionary
 * under the "content" key of their first item, with one entry per app ID. The file pasteboard
 * holds one data blob. Sending encodes an AppCommunicateData, writes its dictionary and then its
 * file data, and opens the Palaver URL. handleOpenURL takes the entry and the file data back
 * (removing both) and hands the rebuilt object to the delegate. The registered ID and the last
 * conversation account are shared under stateLock, and registerApp must run before any exchange.
 */
#include "connectors/palaver/pv_api.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/url_scheme_registry.h"

#include <atomic>
#include <mutex>

namespace palaver {

namespace {

constexpr std::string_view ContentType = "content";

// Guards registeredID and keptAccount; readers get copies taken under the lock.
std::mutex stateLock;
Text registeredID;
Text keptAccount;

// -1 means not yet measured. Two threads racing on the first call both store the same value.
std::atomic<int> screenScale { -1 };

Text currentID()
{
    std::lock_guard lock(stateLock);
    return registeredID;
}

std::shared_ptr<ns::Bundle> appBundle() { return ui::Application::sharedApplication().bundle(); }

// The "content" value of a pasteboard's first item.
ns::Id contentOf(const ui::Pasteboard::Items& items)
{
    // Only the first item is read; an empty list or a null first item gives nil.
    return items.empty() || !items.front() ? nullptr : items.front()->objectForKey(ContentType);
}

ui::Pasteboard::Items itemsWithContent(const ns::Id& value)
{
    return { ns::Dictionary::create({ { ContentType, value } }) };
}

// The dictionary a pasteboard's content decodes to; nil for anything else.
std::shared_ptr<ns::Dictionary> dictionaryIn(const ui::Pasteboard::Items& items)
{
    return ns::as<ns::Dictionary>(PalaverApiUtil::propertyListFromData(ns::as<ns::Data>(contentOf(items))));
}

// Sets `key` in the dictionary a pasteboard keeps, the other entries as they were; true when
// the whole was encoded and written.
bool storeEntry(ui::Pasteboard& pasteboard, const std::string& key, const ns::Id& value)
{
    bool encoded = false;
    // The read, the merge and the write happen in one updateItems call. An unreadable earlier
    // dictionary is treated as empty, so its entries are dropped. A failed encode returns without
    // touching the items, and the answer is false.
    bool written = pasteboard.updateItems([&](ui::Pasteboard::Items& items) {
        auto all = ns::MutableDictionary::create();
        if (auto earlier = dictionaryIn(items))
            all->addEntriesFromDictionary(*earlier);
        all->setObject(value, key);
        auto data = PalaverApiUtil::dataFromPropertyList(all);
        if (!data)
            return;
        encoded = true;
        items = itemsWithContent(data);
    });
    return written && encoded;
}

std::shared_ptr<ui::Pasteboard> persistentPasteboard(const std::string& name)
{
    // Created when missing (true) and marked persistent, so the contents survive after this app
    // exits.
    auto pasteboard = ui::Pasteboard::pasteboardWithName(name, true);
    if (pasteboard)
        pasteboard->setPersistent(true);
    return pasteboard;
}

bool canOpen(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    return url && ui::URLSchemeRegistry::shared().canOpenURL(url);
}

std::shared_ptr<ns::Data> readFile(const std::string& path)
{
    return ns::Data::dataWithContentsOfFile(path);
}

} // namespace

// ---- PalaverApiUtil

bool PalaverApiUtil::is2xScreen()
{
    int scale = screenScale.load();
    if (scale < 0) {
        // Only a scale of exactly 2.0 counts; a 3.0 screen is stored as 1 and answers false.
        scale = ui::Screen::mainScreen().scale() == 2.0 ? 2 : 1;
        screenScale.store(scale);
    }
    return scale == 2;
}

void PalaverApiUtil::resetScreenScale() { screenScale.store(-1); }

ns::Id PalaverApiUtil::propertyListFromData(const Bytes& data)
{
    return data ? ns::PropertyListSerialization::propertyListWithData(*data) : nullptr;
}

Bytes PalaverApiUtil::dataFromPropertyList(const ns::Id& plist)
{
    return plist ? ns::PropertyListSerialization::dataWithPropertyList(plist, ns::PropertyListFormat::Binary) : nullptr;
}

Text PalaverApiUtil::getPalaverUrl(const Text& appID)
{
    if (!appID)
        return std::nullopt;
    return "palaver://app/" + *appID + "/";
}

Text PalaverApiUtil::getAppUrl(const Text& appID)
{
    if (!appID)
        return std::nullopt;
    return *appID + "://";
}

bool PalaverApiUtil::isAppOpenUrl(const std::shared_ptr<ns::URL>& url, const Text& appID)
{
    auto prefix = getAppUrl(appID);
    // An empty ID is rejected so the prefix is never a bare "://".
    return url && prefix && !appID->empty() && url->absoluteString().starts_with(*prefix);
}

bool PalaverApiUtil::isAppInstalled(const Text& appID)
{
    auto url = getAppUrl(appID);
    return url && canOpen(*url);
}

bool PalaverApiUtil::launchApp(const Text& appID)
{
    auto url = getAppUrl(appID);
    return url && openURL(*url);
}

bool PalaverApiUtil::isPVAppSupportApi() { return canOpen("palaver://"); }

Text PalaverApiUtil::_internal_getSDKVersion()
{
    auto pasteboard = ui::Pasteboard::pasteboardWithName("palaver_sdk_infomation", false);
    if (!pasteboard)
        return std::nullopt;
    auto info = dictionaryIn(pasteboard->items());
    auto version = info ? ns::as<ns::String>(info->objectForKey("version")) : nullptr;
    if (!version)
        return std::nullopt;
    return version->utf8();
}

std::string PalaverApiUtil::getSDKVersion()
{
    if (auto version = _internal_getSDKVersion())
        return *version;
    return isPVAppSupportApi() ? "1.0" : "";
}

bool PalaverApiUtil::openURL(const std::string& text)
{
    auto url = ns::URL::URLWithString(text);
    if (!url)
        return false;
    // On the main thread the answer is the application's own open result.
    if (ns::Thread::isMainThread())
        return ui::Application::sharedApplication().openURL(url);
    // The share kit sends from a global queue; the application is main-thread only.
    bool taken = ui::URLSchemeRegistry::shared().canOpenURL(url);
    // Off the main thread, the answer is only whether the URL can be opened. The real open happens
    // later on the main queue, and its result is not reported.
    ns::dispatch::async(ns::dispatch::mainQueue(), [url] { ui::Application::sharedApplication().openURL(url); });
    return taken;
}

// ---- PVApiRegister

std::shared_ptr<ns::Dictionary> PVApiRegister::getRegisterDictionary(const std::shared_ptr<ui::Pasteboard>& pasteboard)
{
    return pasteboard ? dictionaryIn(pasteboard->items()) : nullptr;
}

Text PVApiRegister::getIconString()
{
    auto bundle = appBundle();
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    if (!info)
        return std::nullopt;
    bool twice = PalaverApiUtil::is2xScreen();
    Text name;
    if (auto files = ns::as<ns::Array>(info->objectForKey("CFBundleIconFiles"))) {
        Text last;
        for (const auto& entry : *files) {
            auto file = ns::as<ns::String>(entry);
            if (!file)
                continue;
            last = file->utf8();
            bool high = file->utf8().find("@2x") != std::string::npos;
            if (high == twice) {
                name = file->utf8();
                break;
            }
        }
        if (!name)
            name = last;
    } else if (auto file = ns::as<ns::String>(info->objectForKey("CFBundleIconFile"))) {
        name = file->utf8();
    }
    if (!name)
        name = twice ? "Icon@2x.png" : "Icon.png";
    return bundle->bundlePath() + "/" + *name;
}

std::shared_ptr<ns::Dictionary> PVApiRegister::buildAppDictionary(const std::string& appID)
{
    auto entry = ns::MutableDictionary::create();
    auto bundle = appBundle();
    Bytes icon;
    if (auto path = getIconString())
        icon = readFile(*path);
    // When the chosen icon file cannot be read, Icon.png at the bundle root is tried before the
    // icon is left out.
    if (!icon && bundle)
        icon = readFile(bundle->bundlePath() + "/Icon.png");
    if (icon)
        entry->setObject(icon, "appIcon");
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    if (info) {
        if (auto identifier = ns::as<ns::String>(info->objectForKey("CFBundleIdentifier")))
            entry->setObject(identifier, "appIdentifier");
        auto name = ns::as<ns::String>(info->objectForKey("CFBundleDisplayName"));
        // An empty display name falls back to the bundle name.
        if (!name || name->utf8().empty())
            name = ns::as<ns::String>(info->objectForKey("CFBundleName"));
        if (name)
            entry->setObject(name, "appName");
    }
    // The app ID is always present, even when the bundle or its info is missing.
    entry->setObject(ns::str(appID), "appID");
    return entry;
}

bool PVApiRegister::registerApp(const Text& appID)
{
    if (!appID)
        return false;
    auto pasteboard = persistentPasteboard(getRegisterPasteboardName());
    if (!pasteboard)
        return false;
    auto entry = buildAppDictionary(*appID);
    // Stored under the app ID, so registering again replaces the earlier entry and keeps other
    // apps' entries.
    return storeEntry(*pasteboard, *appID, entry);
}

// ---- AppCommunicate

std::shared_ptr<ui::Pasteboard> AppCommunicate::getDataPasteboard() { return persistentPasteboard(getDataPasteboardName()); }
std::shared_ptr<ui::Pasteboard> AppCommunicate::getFilePasteboard() { return persistentPasteboard(getFilePasteboardName()); }

std::shared_ptr<ns::Dictionary> AppCommunicate::takePropertyListForAppID(const Text& appID)
{
    if (!appID)
        return nullptr;
    auto pasteboard = getDataPasteboard();
    if (!pasteboard)
        return nullptr;
    std::shared_ptr<ns::Dictionary> taken;
    pasteboard->updateItems([&](ui::Pasteboard::Items& items) {
        auto all = dictionaryIn(items);
        // An unreadable pasteboard is left unchanged and nothing is taken.
        if (!all)
            return; // unreadable: left as it is
        auto mine = all->objectForKey(*appID);
        if (!mine)
            return;
        // The entry is removed even when it is not a dictionary, in which case taken stays nil.
        taken = ns::as<ns::Dictionary>(mine);
        auto rest = ns::as<ns::MutableDictionary>(all->mutableCopy());
        rest->removeObjectForKey(*appID);
        // When no entries remain, empty data is written instead of an empty dictionary. If
        // encoding fails, the items are not replaced, so the entry stays on the pasteboard.
        auto data = rest->count() ? PalaverApiUtil::dataFromPropertyList(rest) : ns::Data::create();
        if (data)
            items = itemsWithContent(data);
    });
    return taken;
}

bool AppCommunicate::setPropertyList(const std::shared_ptr<ns::Dictionary>& plist, const Text& appID)
{
    if (!appID || !plist)
        return false;
    auto pasteboard = getDataPasteboard();
    if (!pasteboard)
        return false;
    return storeEntry(*pasteboard, *appID, plist);
}

bool AppCommunicate::setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data, const Text& appID)
{
    if (!appID || !data || !data->propertList())
        return false;
    if (!setPropertyList(data->propertList(), appID))
        return false;
    // File data is always written, empty when there is none, so the receiver never finds a blob
    // left from an earlier exchange. The dictionary is written first.
    return setFileData(data->fileData() ? data->fileData() : ns::Data::create(), appID);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(const Text& appID)
{
    auto plist = takePropertyListForAppID(appID);
    if (!plist)
        return nullptr;
    auto data = AppCommunicateData::initWithPropertList(plist);
    // File data is taken only after an entry was found, so both are consumed together.
    data->setFileData(fileDataForAppID(appID));
    return data;
}

bool AppCommunicate::setFileData(const Bytes& data, const Text& appID)
{
    if (!appID)
        return false;
    auto pasteboard = getFilePasteboard();
    // Replaces every item on the file pasteboard; absent data is stored as empty data.
    return pasteboard && pasteboard->setItems(itemsWithContent(data ? data : ns::Data::create()));
}

Bytes AppCommunicate::fileDataForAppID(const Text& appID)
{
    if (!appID)
        return nullptr;
    auto pasteboard = getFilePasteboard();
    if (!pasteboard)
        return nullptr;
    Bytes data;
    pasteboard->updateItems([&](ui::Pasteboard::Items& items) {
        // Read and cleared in one update. Content that is not data gives nil but is still cleared.
        data = ns::as<ns::Data>(contentOf(items));
        items = itemsWithContent(ns::Data::create());
    });
    return data;
}

// ---- PVApi

bool PVApi::registerApp(const Text& appID)
{
    if (!appID)
        return false;
    {
        std::lock_guard lock(stateLock);
        // The ID is kept even when the registration below fails, so later sends and URL handling
        // use it.
        registeredID = appID;
    }
    return PVApiRegister::registerApp(appID);
}

bool PVApi::isPVAppInstalled()
{
    auto url = PalaverApiUtil::getPalaverUrl(currentID());
    return url && canOpen(*url);
}

bool PVApi::isPVAppSupportApi() { return PalaverApiUtil::isPVAppSupportApi(); }

std::string PVApi::getPVAppSupportMaxApiVersion() { return PalaverApiUtil::getSDKVersion(); }

std::string PVApi::getPVAppInstallUrl()
{
    constexpr auto endpoint = base::endpoints::find("palaver.install");
    // The endpoint lookup runs at compile time, so a missing "palaver.install" entry stops the
    // build.
    static_assert(endpoint.has_value());
    return "http://" + std::string(endpoint->host) + "/cn/app/id414478124?mt=8";
}

bool PVApi::openPVApp()
{
    Text id;
    {
        std::lock_guard lock(stateLock);
        // Clears the account taken from the last received exchange, so a later sendReq carries
        // none.
        keptAccount.reset();
        id = registeredID;
    }
    auto url = PalaverApiUtil::getPalaverUrl(id);
    return url && PalaverApiUtil::openURL(*url);
}

std::shared_ptr<ns::Dictionary> PVApi::parseURLParams(const Text& query)
{
    // Example: "a=1&b=x%20y&c" gives a:"1" and b:"x y". "c" has no '=' and is skipped, as is a
    // pair whose value fails to unescape. A repeated key keeps its later value, and an empty query
    // gives an empty dictionary.
    auto params = ns::MutableDictionary::create();
    if (!query)
        return params;
    std::string_view rest = *query;
    while (true) {
        auto end = rest.find('&');
        auto pair = rest.substr(0, end);
        auto equals = pair.find('=');
        if (equals != std::string_view::npos) {
            if (auto value = ns::percentUnescape(pair.substr(equals + 1)))
                params->setObject(ns::str(*value), pair.substr(0, equals));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return params;
}

bool PVApi::handleAuthOpenUrl(const std::shared_ptr<ns::URL>& url, PVApiDelegate* delegate)
{
    auto id = currentID();
    if (!url || !id || id->empty())
        return false;
    const std::string& text = url->absoluteString();
    auto query = [&]() -> Text {
        auto mark = text.find('?');
        if (mark == std::string::npos)
            return std::nullopt;
        auto end = text.find('#', mark);
        return text.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
    };
    auto value = [](const std::shared_ptr<ns::Dictionary>& params, std::string_view key) -> Text {
        if (auto string = params->objectForKeyAs<ns::String>(key))
            return string->utf8();
        return std::nullopt;
    };
    std::shared_ptr<SendAuthResp> response;
    bool answer = false;
    // The URL must begin with the registered ID's scheme plus the auth path; any other URL returns
    // false before the delegate is called.
    if (text.starts_with(*id + "://timeline/auth/allow")) {
        auto params = parseURLParams(query());
        response = std::make_shared<SendAuthResp>();
        response->userName = value(params, "username");
        response->token = value(params, "access_token");
        response->state = value(params, "state");
        auto expires = value(params, "expires_in");
        // A missing, zero or non-numeric expires_in gives a date in the distant future; otherwise
        // the expiry is now plus that many seconds.
        long long seconds = expires ? ns::String::create(*expires)->longLongValue() : 0;
        response->expireDate = seconds ? ns::Date::withTimeIntervalSinceReferenceDate(ns::Date::now()->timeIntervalSinceReferenceDate() + static_cast<double>(seconds))
                                       : ns::Date::distantFuture();
        // Only this branch answers true. The deny branch below still passes its response to the
        // delegate.
        answer = true;
    } else if (text.starts_with(*id + "://timeline/auth/deny")) {
        auto params = parseURLParams(query());
        response = std::make_shared<SendAuthResp>();
        response->errCode = -4;
        response->errStr = value(params, "reason");
        response->state = value(params, "state");
    } else {
        return false;
    }
    if (delegate)
        delegate->onResp(response);
    return answer;
}

bool PVApi::handleOpenURL(const std::shared_ptr<ns::URL>& url, PVApiDelegate* delegate)
{
    if (!delegate || !url)
        return false;
    auto id = currentID();
    if (!id || id->empty())
        return false;
    // Auth URLs are handled first; other URLs must begin with this app's scheme before the data
    // pasteboard is read.
    if (handleAuthOpenUrl(url, delegate))
        return true;
    if (!PalaverApiUtil::isAppOpenUrl(url, id))
        return false;
    // Taking the exchange removes it, so a message that is rejected below is not seen again.
    auto data = AppCommunicate::appCommunicateDataForAppID(id);
    if (!data)
        return false;
    {
        std::lock_guard lock(stateLock);
        // The peer's account is kept even when absent, which replaces an earlier one; sendReq and
        // sendResp send it back.
        keptAccount = data->conversationAccount();
    }
    switch (data->command()) {
    case CommandMediaMessage:
    case CommandGetMessageRequest: {
        auto request = data->DataToReq();
        // DataToReq returns nil for a media message whose object is not an app-extend object, so
        // that case answers false.
        if (!ns::isKind<ShowMessageFromPVReq>(request) && !ns::isKind<GetMessageFromPVReq>(request))
            return false;
        delegate->onReq(request);
        return true;
    }
    case CommandSendMessageResponseOld:
    case CommandSendMessageResponse: {
        auto response = data->DataToResp();
        if (!ns::isKind<SendMessageToPVResp>(response))
            return false;
        delegate->onResp(response);
        return true;
    }
    case CommandAuthResponse: {
        auto response = data->DataToResp();
        if (!ns::isKind<SendAuthResp>(response))
            return false;
        delegate->onResp(response);
        return true;
    }
    default:
        // An unlisted command is consumed and answers true without calling the delegate.
        return true;
    }
}

namespace {

bool send(const std::shared_ptr<AppCommunicateData>& data, const std::function<bool(AppCommunicateData&)>& encode)
{
    // Encoding happens before anything is written, so a failed encode leaves the pasteboards
    // untouched. Without a registered ID nothing is sent.
    if (!encode(*data))
        return false;
    auto id = currentID();
    if (!id || !AppCommunicate::setAppCommunicateData(data, id))
        return false;
    return PVApi::openPVApp();
}

} // namespace

bool PVApi::sendReq(const std::shared_ptr<BaseReq>& request)
{
    if (!request)
        return false;
    auto data = std::make_shared<AppCommunicateData>();
    // Sends back the account from the last received exchange, if any.
    data->setConversationAccount(conversationAccount());
    return send(data, [&](AppCommunicateData& object) { return object.ReqToData(request); });
}

bool PVApi::sendResp(const std::shared_ptr<BaseResp>& response)
{
    if (!response)
        return false;
    auto data = std::make_shared<AppCommunicateData>();
    data->setConversationAccount(conversationAccount());
    // These must be set before RespToData, because initCommonField copies them into the dictionary
    // when it runs.
    data->setReturnFromApp(true);
    data->setResult(response->errCode);
    return send(data, [&](AppCommunicateData& object) { return object.RespToData(response); });
}

void PVApi::reset()
{
    // Clears both shared values in one locked step; a later exchange needs registerApp again.
    std::lock_guard lock(stateLock);
    registeredID.reset();
    keptAccount.reset();
}

Text PVApi::registeredAppID() { return currentID(); }

Text PVApi::conversationAccount()
{
    std::lock_guard lock(stateLock);
    return keptAccount;
}

} // namespace palaver
