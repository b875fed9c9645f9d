/*
 * Builds the application's half of the KK exchange: request and response factories, registration
 * of the plug-in's bundle record, sending a message as a URL, and routing a URL opened from KK to
 * a delegate. Registration reads the main bundle's information dictionaries and icon resources,
 * then stores the record and the scheme in the `KKApiDatastore` singleton. `sendMessage` needs
 * that scheme, so `registerPluginWithId` must run first or every send returns
 * `KKApiSendNotRegistered`. `KKApiInterface` sorts requests and responses by their `type` field
 * and exact class, then funnels every outgoing case into `KKApi::sendMessage`.
 */
#include "partner-kit/kk-messaging/kk_api.h"

#include "partner-kit/kk-messaging/kk_api_converter.h"
#include "partner-kit/kk-messaging/kk_api_log.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"

#include <typeinfo>

namespace kk {

namespace {

// Caps the number of stored icons, not the number of names tried; names whose resource is missing
// don't use up a slot.
constexpr size_t MaxIcons = 2;

// True only when the dynamic type is exactly `T`, so a subclass of `T` is rejected; a null pointer
// also gives false.
template <class T, class Base>
bool isExactly(const std::shared_ptr<Base>& object)
{
    return object && typeid(*object) == typeid(T);
}

// Gives nullopt when the dictionary is null, the key is absent or the value isn't a string.
Text textIn(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view key)
{
    auto value = dictionary ? dictionary->objectForKeyAs<ns::String>(key) : nullptr;
    return value ? Text(value->utf8()) : std::nullopt;
}

// The localised dictionary's text first, then the information dictionary's.
Text infoText(const std::shared_ptr<ns::Dictionary>& localized, const std::shared_ptr<ns::Dictionary>& info, std::string_view key)
{
    if (auto text = textIn(localized, key))
        return text;
    return textIn(info, key);
}

// The icon names one dictionary lists, under the keys in the order the system looks them up.
std::vector<std::string> iconNamesIn(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // The plural keys are tried first, and the first one holding a non-empty list wins outright,
    // even if the single-name keys are also set.
    std::vector<std::string> names;
    if (!dictionary)
        return names;
    for (std::string_view key : { "CFBundleIconFiles", "Icon files" }) {
        auto list = dictionary->objectForKeyAs<ns::Array>(key);
        if (!list || list->count() == 0)
            continue;
        // A non-string entry becomes an empty name so that positions are kept; `iconFilesOf` later
        // skips empty names.
        for (const auto& entry : *list)
            if (auto name = ns::as<ns::String>(entry))
                names.push_back(name->utf8());
            else
                names.emplace_back();
        return names;
    }
    // Reached only when neither list key holds anything; an empty single name is treated as
    // absent.
    for (std::string_view key : { "CFBundleIconFile", "Icon file" }) {
        auto name = textIn(dictionary, key);
        if (name && !name->empty())
            return { *name };
    }
    return names;
}

// Returns nullptr when the resource isn't found, can't be read or is zero bytes long.
std::shared_ptr<ns::Data> resourceBytes(const ns::Bundle& bundle, std::string_view name, std::string_view type)
{
    auto path = bundle.pathForResource(name, type);
    auto data = path ? ns::Data::dataWithContentsOfFile(*path) : nullptr;
    return data && data->length() > 0 ? data : nullptr;
}

// Returns an empty dictionary for a null bundle; otherwise keys are the listed file names and
// values their bytes, with "icon.png" as the last resort.
std::shared_ptr<ns::Dictionary> iconFilesOf(const std::shared_ptr<ns::Bundle>& bundle, const std::shared_ptr<ns::Dictionary>& localized,
    const std::shared_ptr<ns::Dictionary>& info)
{
    auto icons = ns::MutableDictionary::create();
    if (!bundle)
        return icons;
    // The localised list replaces the unlocalised one entirely when it has any name; the two are
    // never merged.
    auto names = iconNamesIn(localized);
    if (names.empty())
        names = iconNamesIn(info);
    for (const auto& name : names) {
        // Checked before each name, so once two resources are stored the rest aren't even looked
        // up; a repeated name overwrites its own key and doesn't raise the count.
        if (icons->count() >= MaxIcons)
            break;
        // Names without a point, such as "Icon", are skipped because there is no type to search
        // by.
        auto dot = name.find('.');
        if (name.empty() || dot == std::string::npos)
            continue;
        // The name before the first point and the part after it up to the next.
        std::string_view base = std::string_view(name).substr(0, dot);
        std::string_view rest = std::string_view(name).substr(dot + 1);
        std::string_view type = rest.substr(0, rest.find('.'));
        if (auto bytes = resourceBytes(*bundle, base, type))
            icons->setObject(bytes, name);
    }
    // Runs only when no listed name produced bytes, including when no names were listed at all.
    if (icons->count() == 0) {
        if (auto bytes = resourceBytes(*bundle, "icon", "png"))
            icons->setObject(bytes, "icon.png");
    }
    return icons;
}

std::shared_ptr<ns::URL> kkURL(std::string_view text) { return ns::URL::URLWithString(text); }

} // namespace

// The request `type` values 0, 1 and 2 set here are what `sendReq` checks; only 1 is accepted
// there.
std::shared_ptr<GetMessageFromKKReq> GetMessageFromKKReq::req()
{
    auto req = std::make_shared<GetMessageFromKKReq>();
    req->type = 0;
    return req;
}

std::shared_ptr<SendMessageToKKReq> SendMessageToKKReq::reqWithContent(std::shared_ptr<KKApiObject> message)
{
    auto req = std::make_shared<SendMessageToKKReq>();
    req->type = 1;
    req->message = std::move(message);
    return req;
}

std::shared_ptr<ShowMessageFromKKReq> ShowMessageFromKKReq::reqWithContent(std::shared_ptr<KKApiObject> message)
{
    auto req = std::make_shared<ShowMessageFromKKReq>();
    req->type = 2;
    req->message = std::move(message);
    return req;
}

// Leaves `type` at its default 0, which is the value `sendResp` routes to
// `sendShowMessageFromKKResp`.
std::shared_ptr<ShowMessageFromKKResp> ShowMessageFromKKResp::respWithResult(Text result, Text errorDescription)
{
    auto resp = std::make_shared<ShowMessageFromKKResp>();
    resp->result = std::move(result);
    resp->errorDescription = std::move(errorDescription);
    return resp;
}

// Type 1 is what `sendResp` routes to `sendGetMessageFromKKResp`.
std::shared_ptr<GetMessageFromKKResp> GetMessageFromKKResp::respWithContent(std::shared_ptr<KKApiObject> message)
{
    auto resp = std::make_shared<GetMessageFromKKResp>();
    resp->type = 1;
    resp->message = std::move(message);
    return resp;
}

// Type 2 matches no case in `sendResp`, which then returns `KKApiSendOpenFailed`.
std::shared_ptr<SendMessageToKKResp> SendMessageToKKResp::respWithResult(Text result, Text errorDescription)
{
    auto resp = std::make_shared<SendMessageToKKResp>();
    resp->type = 2;
    resp->result = std::move(result);
    resp->errorDescription = std::move(errorDescription);
    return resp;
}

// ---- KKApi

void KKApi::registerPluginWithId(const std::string& pluginId)
{
    // A missing bundle leaves both dictionaries null, so every text field becomes nullopt and the
    // icons empty, but the record is still stored.
    auto bundle = ui::Application::sharedApplication().bundle();
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    auto localized = bundle ? bundle->localizedInfoDictionary() : nullptr;
    auto record = std::make_shared<KKPluginMetadata>();
    record->ApiVersion = 1;
    record->scheme = pluginId;
    // The identifier is read only from the unlocalised dictionary, while version and display name
    // prefer the localised one.
    record->bundleIdentifier = textIn(info, "CFBundleIdentifier");
    record->version = infoText(localized, info, "CFBundleVersion");
    record->displayName = infoText(localized, info, "CFBundleDisplayName");
    record->iconFiles = iconFilesOf(bundle, localized, info);
    // The scheme set here is what `sendMessage` and `openKKApp` later read back.
    auto& store = KKApiDatastore::instance();
    store.registerWithMetadata(record);
    store.setScheme(pluginId);
}

// The checks run in a fixed order: installed, API supported, registered, message type, object
// present, object kind, URL built; the first failure decides the code returned.
int KKApi::sendMessage(const std::shared_ptr<KKApiMessage>& message)
{
    if (!isKKInstalled())
        return KKApiSendNotInstalled;
    if (!isKKSupportApi())
        return KKApiSendNotSupported;
    if (!KKApiDatastore::instance().scheme())
        return KKApiSendNotRegistered;
    // A null message yields type 0 and is rejected here, so `message` is known to be non-null from
    // this point on.
    unsigned type = message ? message->type : 0;
    if (type != 2 && type != 4 && type != 5) {
        KKAPI_LOG("parame error: illegal message type");
        return KKApiSendIllegalType;
    }
    const auto& object = message->object;
    if (!object) {
        KKAPI_LOG("param error: nil object");
        return KKApiSendNilObject;
    }
    // Text, file and image objects must match their class exactly, while URL and common-content
    // objects also pass as subclasses.
    bool sendable = isExactly<KKApiTextObject>(object) || isExactly<KKApiExtendObject>(object) || isExactly<KKApiImageObject>(object)
        || dynamic_cast<const KKApiURLObject*>(object.get()) || dynamic_cast<const KKApiCommonContentObject*>(object.get());
    if (!sendable) {
        KKAPI_LOG("param error: illegal object type");
        return KKApiSendIllegalObject;
    }
    auto url = KKApiMessageUtil::URLWithMessage(message);
    if (!url) {
        KKAPI_LOG("param error: illegal object param");
        return KKApiSendIllegalObject;
    }
    // Any non-zero result from `openURL`, including a failed `canOpenURL`, maps to
    // `KKApiSendOpenFailed`.
    return KKOpenApiUtility::openURL(url) == 0 ? KKApiSendSuccess : KKApiSendOpenFailed;
}

// The source application and annotation are ignored; only the URL decides the message.
std::shared_ptr<KKApiMessage> KKApi::handleOpenURL(const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&)
{
    return KKApiMessageUtil::messageWithURL(url);
}

std::vector<std::shared_ptr<KKApiAdItem>> KKApi::getAdItemArray() { return KKApiDatastore::instance().getAdItemArray(); }

// Each probe only asks whether the system can open the scheme; nothing is launched.
bool KKApi::isKKInstalled() { return KKOpenApiUtility::canOpenURL(kkURL("mkk://")); }

bool KKApi::isKKSupportApi() { return KKOpenApiUtility::canOpenURL(kkURL("mkkapi://")); }

std::string KKApi::getKKInstallURL()
{
    auto endpoint = base::endpoints::find("kk.install");
    return "http://" + std::string(endpoint->host) + "/";
}

bool KKApi::openKKApp()
{
    // Without registration the scheme is empty and the URL ends in "sourceScheme="; a URL the
    // platform won't parse gives false.
    auto url = kkURL("mkk://sourceScheme=" + KKApiDatastore::instance().scheme().value_or(""));
    return url && ui::Application::sharedApplication().openURL(url);
}

// ---- KKApiInterface

void KKApiInterface::showMessageRequestFromKK(const std::shared_ptr<KKApiObject>& object, const std::shared_ptr<KKApiDelegate>& delegate)
{
    // With no delegate the request is dropped silently.
    if (delegate)
        delegate->onReq(ShowMessageFromKKReq::reqWithContent(object));
}

void KKApiInterface::getMessageRequestFromKK(const std::shared_ptr<KKApiDelegate>& delegate)
{
    if (delegate)
        delegate->onReq(GetMessageFromKKReq::req());
}

int KKApiInterface::SendMessageToKKRequest(const std::shared_ptr<KKApiMessage>& message) { return KKApi::sendMessage(message); }

int KKApiInterface::responseToGetMessageFromKK(const std::shared_ptr<KKApiMessage>& message) { return KKApi::sendMessage(message); }

int KKApiInterface::responseToShowMessageFromKK(const std::shared_ptr<KKApiMessage>& message) { return KKApi::sendMessage(message); }

bool KKApiInterface::responseToSendMessageToKK(const std::shared_ptr<KKApiObject>& object, const std::shared_ptr<KKApiDelegate>& delegate)
{
    // Only an exact `KKApiResultObject` counts; the return is true even when there's no delegate
    // to tell.
    if (!isExactly<KKApiResultObject>(object))
        return false;
    const auto& result = static_cast<const KKApiResultObject&>(*object);
    if (delegate)
        delegate->onResp(SendMessageToKKResp::respWithResult(result.error, result.errorDescription));
    return true;
}

bool KKApiInterface::handleOpenURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<KKApiDelegate>& delegate)
{
    // Message types 1, 3 and 6 go to the delegate, types 2, 4 and 5 are sent back through
    // `sendMessage` and count as handled only on `KKApiSendSuccess`; a null message or any other
    // type gives false.
    auto message = KKApi::handleOpenURL(url);
    if (!message)
        return false;
    switch (message->type) {
    case 1:
        showMessageRequestFromKK(message->object, delegate);
        return true;
    case 2:
        return responseToShowMessageFromKK(message) == KKApiSendSuccess;
    case 3:
        getMessageRequestFromKK(delegate);
        return true;
    case 4:
        return responseToGetMessageFromKK(message) == KKApiSendSuccess;
    case 5:
        return SendMessageToKKRequest(message) == KKApiSendSuccess;
    case 6:
        return responseToSendMessageToKK(message->object, delegate);
    default:
        return false;
    }
}

int KKApiInterface::sendMessageToKKWithReq(const std::shared_ptr<KKBaseReq>& req)
{
    // Both the `type` check in `sendReq` and this exact-class check must pass, so a different
    // request class whose `type` was set to 1 still fails here.
    if (!isExactly<SendMessageToKKReq>(req))
        return KKApiSendOpenFailed;
    return SendMessageToKKRequest(KKApiMessage::messageWithObject(static_cast<const SendMessageToKKReq&>(*req).message, 5));
}

int KKApiInterface::sendReq(const std::shared_ptr<KKBaseReq>& req)
{
    // A null request or any type other than 1 is rejected before the class is looked at.
    if (!req || req->type != 1)
        return KKApiSendOpenFailed;
    return sendMessageToKKWithReq(req);
}

int KKApiInterface::sendGetMessageFromKKResp(const std::shared_ptr<KKBaseResp>& resp)
{
    if (!isExactly<GetMessageFromKKResp>(resp))
        return KKApiSendOpenFailed;
    return responseToGetMessageFromKK(KKApiMessage::messageWithObject(static_cast<const GetMessageFromKKResp&>(*resp).message, 4));
}

int KKApiInterface::sendShowMessageFromKKResp(const std::shared_ptr<KKBaseResp>& resp)
{
    if (!isExactly<ShowMessageFromKKResp>(resp))
        return KKApiSendOpenFailed;
    // The response's result and description are carried over as a result object and sent as
    // message type 2.
    auto result = std::make_shared<KKApiResultObject>();
    result->error = resp->result;
    result->errorDescription = resp->errorDescription;
    return responseToShowMessageFromKK(KKApiMessage::messageWithObject(result, 2));
}

int KKApiInterface::sendResp(const std::shared_ptr<KKBaseResp>& resp)
{
    if (!resp)
        return KKApiSendOpenFailed;
    // Dispatches on the `type` field; the class itself is checked again inside each branch.
    switch (resp->type) {
    case 0:
        return sendShowMessageFromKKResp(resp);
    case 1:
        return sendGetMessageFromKKResp(resp);
    default:
        return KKApiSendOpenFailed;
    }
}

} // namespace kk
