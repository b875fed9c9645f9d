/*
 * Defines the objects exchanged with the Pipit client and how they travel. Each object sits on its
 * own persistent pasteboard, named from its transfer type and the upper-case MD5 of its id. It is
 * stored as separate archived items for the object's dictionary, its userInfo, the sending app and
 * the SDK version. Archiving and unarchiving accept only plain property lists with string keys, so
 * whatever another program writes can yield nothing but strings, numbers, data, dates and
 * collections of them. Reading maps the stored "__class" back to a registered class in the
 * expected family and fills it through the loadFromDictionary chain, in which each subclass calls
 * its base first.
 */
#include "connectors/pipit/transfer_objects.h"

#include "connectors/pipit/coding_internal.h"

#include "connectors/pipit/message_objects.h"

#include "platform/crypto/md5.h"
#include "platform/crypto/uuid.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "platform/foundation/whole_number.h"

#include <algorithm>
#include <cctype>

namespace pipit {

namespace {

// This is 10 × 1024 × 1024 bytes, matching the "10M" in validateUserInfo's message; it limits the
// archived size, not the raw object.
constexpr size_t UserInfoLimit = 10485760;

std::string upperHexMD5(const std::string& text)
{
    // Both sides must build exactly the same pasteboard name from an id, so the hex case is fixed
    // here.
    std::string hex = crypto::md5Hex(text);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return hex;
}

// A new object of the class `name` names, when it is registered and descends from `base`.
std::shared_ptr<PPDataTransferObject> transferInstanceOf(const std::string& name, std::string_view base)
{
    // Registration comes first so the name can be found; a registered class outside `base` still
    // gives null.
    PPDataTransferObject::registerClasses();
    return ns::as<PPDataTransferObject>(createDescendant(name, base));
}

// The object on a pasteboard, mapped within the family `base`; `empty` makes the family's
// empty object when the dictionary names no acceptable class.
std::shared_ptr<PPDataTransferObject> readObject(const std::string& type, const std::string& id, std::string_view base,
    const std::function<std::shared_ptr<PPDataTransferObject>()>& empty)
{
    // Readers pass false, unlike persistentPasteboard's writers; a missing pasteboard gives null.
    auto pasteboard = ui::Pasteboard::pasteboardWithName(PPDataTransferObject::pasteboardNameWithID(type, id), false);
    if (!pasteboard)
        return nullptr;
    std::shared_ptr<PPDataTransferObject> object;
    std::shared_ptr<PipitSDK3rdApp> app;
    Text version;
    // Items are recognized by key, not by position; if several carry the same key, the last one
    // wins.
    for (const auto& item : pasteboard->items()) {
        if (auto archived = item->objectForKeyAs<ns::Data>("transferObject")) {
            auto dictionary = ns::as<ns::Dictionary>(unarchivePlain(*archived));
            auto name = dictionary ? textIn(*dictionary, "__class") : std::nullopt;
            // An unknown or missing class name, or an archive that does not decode, still yields
            // the family's empty object, so handleOpenURL can answer it as unsupported.
            object = name ? transferInstanceOf(*name, base) : nullptr;
            if (object)
                object->loadFromDictionary(*dictionary);
            else
                object = empty();
        } else if (auto archivedApp = item->objectForKeyAs<ns::Data>("app")) {
            app = PipitSDK3rdApp::appWithDictionary(ns::as<ns::Dictionary>(unarchivePlain(*archivedApp)));
        } else if (item->objectForKey("sdkVersion")) {
            // transferObjectsForPasteboard writes the version as data; a plain string form is
            // accepted too.
            if (auto bytes = item->objectForKeyAs<ns::Data>("sdkVersion")) {
                if (auto text = ns::String::withData(*bytes))
                    version = text->utf8();
            } else {
                version = textIn(*item, "sdkVersion");
            }
        }
    }
    // With no "transferObject" item the result is null, even if app or version items were read.
    if (!object)
        return nullptr;
    object->app = app;
    object->sdkVersion = version;
    return object;
}

// Strings, numbers, data, dates, and arrays and string-keyed dictionaries of them.
bool isPlainPropertyList(const ns::Id& value, int depth = 0)
{
    // Null values, and nesting deeper than 512 levels, fail; this bounds the recursion on deeply
    // nested input.
    if (!value || depth > 512)
        return false;
    if (ns::isKind<ns::String>(value) || ns::isKind<ns::Number>(value) || ns::isKind<ns::Data>(value) || ns::isKind<ns::Date>(value))
        return true;
    if (auto array = ns::as<ns::Array>(value)) {
        for (const auto& element : *array) {
            if (!isPlainPropertyList(element, depth + 1))
                return false;
        }
        return true;
    }
    if (auto dictionary = ns::as<ns::Dictionary>(value)) {
        bool plain = true;
        // Enumeration stops at the first non-string key or the first value that is not plain.
        dictionary->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& object, bool& stop) {
            plain = ns::isKind<ns::String>(key) && isPlainPropertyList(object, depth + 1);
            stop = !plain;
        });
        return plain;
    }
    return false;
}

} // namespace

std::shared_ptr<ns::Data> archivePlain(const ns::Id& value)
{
    // Checked before archiving, so a userInfo holding any other class fails validation instead of
    // being archived.
    if (!isPlainPropertyList(value))
        return nullptr;
    // An archiver exception gives null, the same result as a value that is not plain.
    try {
        return ns::KeyedArchiver::archivedDataWithRootObject(value);
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

ns::Id unarchivePlain(const ns::Data& data)
{
    ns::Id value;
    try {
        // Any program can write the pasteboards: nothing but property-list classes is made.
        value = ns::KeyedUnarchiver::unarchivedObjectOfClasses(ns::KeyedUnarchiver::propertyListClasses(), data);
    } catch (const ns::Exception&) {
        return nullptr;
    }
    // Only plain property lists (string keys): whatever else an archive holds stays out.
    return isPlainPropertyList(value) ? value : nullptr;
}

// ---- PPDataTransferObject

std::string PPDataTransferObject::UUID() { return crypto::newUuidString(); }

std::string PPDataTransferObject::pasteboardNameWithID(const std::string& type, const std::string& id)
{
    // For example, type "request" with id "abc" gives "pipitsdk_request_" followed by 32
    // upper-case hex digits.
    return "pipitsdk_" + type + "_" + upperHexMD5(id);
}

std::string PPDataTransferObject::openPipitAppSchemeWithID(const std::string& type, const std::string& id)
{
    return "pipitsdk://" + type + "?id=" + id;
}

std::string PPDataTransferObject::open3rdAppSchemeWithID(const std::string& type, const std::string& id, const std::string& appKey)
{
    return "pp" + appKey + "://" + type + "?id=" + id;
}

void PPDataTransferObject::removeFromPasteboardWithID(const std::string& type, const std::string& id)
{
    ui::Pasteboard::removePasteboardWithName(pasteboardNameWithID(type, id));
}

void PPDataTransferObject::registerClasses()
{
    // The four transfer classes are registered once, across threads; registerMessageClasses is
    // called on every call.
    static std::once_flag once;
    std::call_once(once, [] {
        registerOne<PPBaseRequest>("PPBaseRequest", "PPDataTransferObject");
        registerOne<PPBaseResponse>("PPBaseResponse", "PPDataTransferObject");
        registerOne<PPAuthorizeRequest>("PPAuthorizeRequest", "PPBaseRequest");
        registerOne<PPAuthorizeResponse>("PPAuthorizeResponse", "PPBaseResponse");
    });
    registerMessageClasses();
}

Text PPDataTransferObject::validateUserInfo() const
{
    // An absent userInfo passes.
    if (!m_userInfo)
        return std::nullopt;
    auto archive = archivePlain(m_userInfo);
    if (!archive)
        return "userInfo中的数据必须是可序列化的";
    // The limit is checked against the archived length.
    if (archive->length() > UserInfoLimit)
        return "userInfo中的数据序列化后必须小于10M";
    return std::nullopt;
}

Text PPDataTransferObject::validateBeforeSend() const
{
    // Checks run in order: permission for this type, then userInfo, then the class's own validate.
    // The first message found is returned.
    if (!canBeSent())
        return "不允许发送此种类型的数据 " + std::string(className());
    if (auto message = validateUserInfo())
        return message;
    return validate();
}

Text PPDataTransferObject::validateAfterReceive() const
{
    if (!canBeReceived())
        return "不允许接收此种类型的数据 " + std::string(className());
    if (auto message = validateUserInfo())
        return message;
    return validate();
}

void PPDataTransferObject::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    // Every subclass chains to this method, so "__class" is present; readObject and the mapping
    // functions use it to choose the class.
    dictionary.setObject(ns::str(className()), "__class");
}

void PPDataTransferObject::loadFromDictionary(const ns::Dictionary&) { }

std::string PPDataTransferObject::pasteboardName() const
{
    // A missing type or id becomes an empty part, so all such objects share one pasteboard name.
    return pasteboardNameWithID(transferType().value_or(""), objectID().value_or(""));
}

ui::Pasteboard::Items PPDataTransferObject::transferObjectsForPasteboard() const
{
    // The items are the object, then userInfo, then app, then version. A part that fails to
    // archive is left out silently; if the object itself is left out, readObject later returns
    // null.
    ui::Pasteboard::Items items;
    auto dictionary = ns::MutableDictionary::create();
    storeToDictionary(*dictionary);
    if (auto archive = archivePlain(dictionary))
        items.push_back(ns::Dictionary::create({ { "transferObject", archive } }));
    if (m_userInfo) {
        if (auto archive = archivePlain(m_userInfo))
            items.push_back(ns::Dictionary::create({ { "userInfo", archive } }));
    }
    if (app) {
        if (auto archive = archivePlain(PipitSDK3rdApp::dictionaryWithApp(*app)))
            items.push_back(ns::Dictionary::create({ { "app", archive } }));
    }
    items.push_back(ns::Dictionary::create({ { "sdkVersion", ns::Data::withString(PipitSDKVersion) } }));
    return items;
}

std::string PPDataTransferObject::openPipitAppScheme() const
{
    return openPipitAppSchemeWithID(transferType().value_or(""), objectID().value_or(""));
}

std::string PPDataTransferObject::open3rdAppSchemeWithAppKey(const std::string& appKey) const
{
    return open3rdAppSchemeWithID(transferType().value_or(""), objectID().value_or(""), appKey);
}

void PPDataTransferObject::removeFromPasteboard() const { ui::Pasteboard::removePasteboardWithName(pasteboardName()); }

// Read lazily. A received object's userInfo stays on the pasteboard until asked for, then is
// cached; a sender's own userInfo is returned directly.
ns::Id PPDataTransferObject::userInfo() const
{
    if (m_userInfo)
        return m_userInfo;
    auto pasteboard = ui::Pasteboard::pasteboardWithName(pasteboardName(), false);
    if (!pasteboard)
        return nullptr;
    for (const auto& item : pasteboard->items()) {
        if (auto archived = item->objectForKeyAs<ns::Data>("userInfo")) {
            // A failed unarchive caches null, so the next call reads the pasteboard again.
            m_userInfo = unarchivePlain(*archived);
            break;
        }
    }
    return m_userInfo;
}

// ---- requests

std::shared_ptr<PPBaseRequest> PPBaseRequest::objectFromPasteboardWithID(const std::string& id)
{
    // An unknown class inside the request family comes back as a plain PPBaseRequest.
    return ns::as<PPBaseRequest>(readObject("request", id, "PPBaseRequest", [] { return std::make_shared<PPBaseRequest>(); }));
}

// A base request pairs with a plain response; PPAuthorizeRequest overrides this.
std::shared_ptr<PPBaseResponse> PPBaseRequest::associateResponse() const { return std::make_shared<PPBaseResponse>(); }

bool PPBaseRequest::canAssociateWithResponse(const PPBaseResponse& response) const
{
    registerClasses();
    // The response's registered class line must contain the associated class. For
    // PPAuthorizeRequest that class is PPAuthorizeResponse, so a plain PPBaseResponse does not
    // match it.
    auto line = ns::ClassRegistry::shared().classHierarchy(response.className());
    if (std::find(line.begin(), line.end(), associateResponse()->className()) == line.end())
        return false;
    // If neither side has an app, they match; if only one does, they do not; if both do, isEqual
    // compares key and bundle id.
    if (!app && !response.app)
        return true;
    return app && response.app && app->isEqual(*response.app);
}

void PPBaseRequest::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPDataTransferObject::storeToDictionary(dictionary);
    putText(dictionary, "requestID", requestID);
}

void PPBaseRequest::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPDataTransferObject::loadFromDictionary(dictionary);
    requestID = textIn(dictionary, "requestID");
}

std::shared_ptr<PPBaseResponse> PPAuthorizeRequest::associateResponse() const { return std::make_shared<PPAuthorizeResponse>(); }

Text PPAuthorizeRequest::validate() const
{
    // Lengths are counted in ns::String units, not in bytes.
    auto units = [](const std::string& text) { return ns::String::create(text)->length(); };
    // redirectURI is required and scope is optional; each may be at most 1024 units.
    if (!redirectURI || units(*redirectURI) > 1024)
        return "认证请求中的redirectURI不能为空且长度小于1K";
    if (scope && units(*scope) > 1024)
        return "认证请求中的scope长度小于1K";
    return std::nullopt;
}

void PPAuthorizeRequest::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseRequest::storeToDictionary(dictionary);
    putText(dictionary, "redirectURI", redirectURI);
    putText(dictionary, "scope", scope);
}

void PPAuthorizeRequest::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseRequest::loadFromDictionary(dictionary);
    redirectURI = textIn(dictionary, "redirectURI");
    scope = textIn(dictionary, "scope");
}

// ---- responses

std::shared_ptr<PPBaseResponse> PPBaseResponse::objectFromPasteboardWithID(const std::string& id)
{
    // An unknown class inside the response family comes back as a plain PPBaseResponse.
    auto response = ns::as<PPBaseResponse>(readObject("response", id, "PPBaseResponse", [] { return std::make_shared<PPBaseResponse>(); }));
    // The request's userInfo is copied from the request's pasteboard while that pasteboard still
    // exists.
    if (response && response->requestID) {
        if (auto request = PPBaseRequest::objectFromPasteboardWithID(*response->requestID))
            response->requestUserInfo = request->userInfo();
    }
    return response;
}

Text PPBaseResponse::validateBeforeSend() const
{
    // A nonzero status such as -99 skips every check, so an error response with no token can still
    // be sent.
    return statusCode != 0 ? std::nullopt : PPDataTransferObject::validateBeforeSend();
}

Text PPBaseResponse::validateAfterReceive() const
{
    return statusCode != 0 ? std::nullopt : PPDataTransferObject::validateAfterReceive();
}

void PPBaseResponse::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPDataTransferObject::storeToDictionary(dictionary);
    putText(dictionary, "responseID", responseID);
    putText(dictionary, "requestID", requestID);
    // Stored as a number; loadFromDictionary converts it back and guards the range.
    dictionary.setObject(ns::Number::numberWithInt(statusCode), "statusCode");
}

void PPBaseResponse::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPDataTransferObject::loadFromDictionary(dictionary);
    responseID = textIn(dictionary, "responseID");
    requestID = textIn(dictionary, "requestID");
    auto status = dictionary.objectForKeyAs<ns::Number>("statusCode");
    // A code that is not a whole number in range is no success: cut to an int, 4294967296 and
    // 0.5 would read as 0. It is taken as a request the other side did not understand.
    statusCode = status ? ns::wholeNumber<int>(*status).value_or(-99) : 0;
}

void PPBaseResponse::removeFromPasteboard() const
{
    PPDataTransferObject::removeFromPasteboard();
    // Clears both pasteboards, so once handleOpenURL has dealt with a response, neither it nor its
    // request is left behind.
    if (requestID)
        removeFromPasteboardWithID("request", *requestID);
}

Text PPAuthorizeResponse::validate() const
{
    // Fields are checked in order and the first missing one is reported.
    if (!userID)
        return "认证响应中的userID不能为空";
    if (!accessToken)
        return "认证响应中的accessToken不能为空";
    if (!expirationDate)
        return "认证响应中的expirationDate不能为空";
    return std::nullopt;
}

void PPAuthorizeResponse::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseResponse::storeToDictionary(dictionary);
    putText(dictionary, "userID", userID);
    putText(dictionary, "accessToken", accessToken);
    if (expirationDate)
        dictionary.setObject(expirationDate, "expirationDate");
}

void PPAuthorizeResponse::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseResponse::loadFromDictionary(dictionary);
    userID = textIn(dictionary, "userID");
    accessToken = textIn(dictionary, "accessToken");
    // A value that is not a date leaves the field empty, which validate then rejects.
    expirationDate = dictionary.objectForKeyAs<ns::Date>("expirationDate");
}

} // namespace pipit
