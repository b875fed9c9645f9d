/*
 * Converts between request and response objects and the flat dictionary exchanged with the Palaver
 * client, in both directions. To send, an encoder first calls initCommonField, then a Make* method
 * checks limits and writes its keys; a false answer means the dictionary is to be discarded. To
 * receive, initWithPropertList copies a dictionary and its command, and a reader (DataToReq,
 * mediaMessage, authRequest...) rebuilds objects from it. Media objects go through MediaFields,
 * one shared set of fields that linkFields maps to each kind's own members for both directions.
 * File data never enters the dictionary; it lives in m_fileData.
 */
#include "connectors/palaver/app_communicate_data.h"

#include "platform/foundation/string.h"
#include "platform/graphics/image.h"

#include <charconv>
#include <type_traits>

namespace palaver {

size_t utf16Length(std::string_view text)
{
    // Counts UTF-16 units by skipping UTF-8 continuation bytes (10xxxxxx) and counting 2 for each
    // 4-byte lead (0xF0 and above), which needs a surrogate pair. Example: "é" (C3 A9) gives 1,
    // and an emoji (F0 9F 98 80) gives 2.
    size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

namespace {

// Absent values are never over a limit, so optional fields pass the checks when missing.
bool over(const Text& value, size_t limit) { return value && utf16Length(*value) > limit; }
bool over(const Bytes& value, size_t limit) { return value && value->length() > limit; }

// The integer prefix of a decimal string, as the peer writes it; 0 when there is none.
long long integerOf(const std::string& text)
{
    // Parses through the platform string, so "1010abc" gives 1010 and "abc" gives 0, which matches
    // no Command.
    auto string = ns::String::create(text);
    return string->longLongValue();
}

// A media object's values by its class, under the names the exchange's keys have.
struct MediaFields {
    uint32_t objectType = 0;
    Text mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl, extInfo;
    Bytes fileData;
};

// No kind maps to 0, so a received "objectType" of 0, or of any number not listed below, makes
// objectOf find no kind.
template <class Kind> constexpr uint32_t objectTypeOf = 0;
template <> constexpr uint32_t objectTypeOf<PVImageObject> = 2;
template <> constexpr uint32_t objectTypeOf<PVMusicObject> = 3;
template <> constexpr uint32_t objectTypeOf<PVVideoObject> = 4;
template <> constexpr uint32_t objectTypeOf<PVWebpageObject> = 5;
template <> constexpr uint32_t objectTypeOf<PVAppExtendObject> = 7;
template <> constexpr uint32_t objectTypeOf<PVEmoticonObject> = 8;

// Which of a kind's own fields carries which shared one. `link(own, shared)` runs for each pair,
// so writing (own into shared) and reading (shared into own) walk the same list.
template <class Object, class Fields, class Link>
void linkFields(Object& object, Fields& fields, Link link)
{
    using Kind = std::remove_const_t<Object>;
    // Object may be const when reading from an existing object; remove_const lets the same branch
    // test match both cases. The static_assert at the end stops any seventh kind from compiling
    // until it gets a branch here.
    if constexpr (std::is_same_v<Kind, PVImageObject>) {
        link(object.imageUrl, fields.mediaUrl);
        link(object.imageData, fields.fileData);
    } else if constexpr (std::is_same_v<Kind, PVMusicObject>) {
        // Of the two low-band addresses only one is written: the low-band page, the one a
        // listener on a slow link opens, as a video sends its low-band page. The low-band data
        // address stays behind (a received one is read from its own key).
        link(object.musicUrl, fields.mediaUrl);
        link(object.musicLowBandUrl, fields.mediaLowBandUrl);
        link(object.musicDataUrl, fields.mediaDataUrl);
    } else if constexpr (std::is_same_v<Kind, PVVideoObject>) {
        link(object.videoUrl, fields.mediaUrl);
        link(object.videoLowBandUrl, fields.mediaLowBandUrl);
    } else if constexpr (std::is_same_v<Kind, PVWebpageObject>) {
        link(object.webpageUrl, fields.mediaUrl);
    } else if constexpr (std::is_same_v<Kind, PVAppExtendObject>) {
        link(object.url, fields.mediaUrl);
        link(object.extInfo, fields.extInfo);
        link(object.fileData, fields.fileData);
    } else {
        static_assert(std::is_same_v<Kind, PVEmoticonObject>);
        link(object.emoticonData, fields.fileData);
    }
}

// Calls `visit` with each kind in turn until one answers true.
template <class Visit>
bool anyKind(Visit visit)
{
    return visit(std::type_identity<PVImageObject>{}) || visit(std::type_identity<PVMusicObject>{}) || visit(std::type_identity<PVVideoObject>{})
        || visit(std::type_identity<PVWebpageObject>{}) || visit(std::type_identity<PVAppExtendObject>{}) || visit(std::type_identity<PVEmoticonObject>{});
}

std::optional<MediaFields> fieldsOf(const PVMediaObject& object)
{
    MediaFields fields;
    bool known = anyKind([&](auto kind) {
        using Kind = typename decltype(kind)::type;
        // The first kind in anyKind order whose dynamic_cast succeeds wins. An object of none of
        // the six kinds leaves known false.
        auto own = dynamic_cast<const Kind*>(&object);
        if (!own)
            return false;
        fields.objectType = objectTypeOf<Kind>;
        linkFields(*own, fields, [](const auto& from, auto& to) { to = from; });
        return true;
    });
    if (!known)
        return std::nullopt;
    return fields;
}

std::shared_ptr<PVMediaObject> objectOf(const MediaFields& fields)
{
    std::shared_ptr<PVMediaObject> made;
    anyKind([&](auto kind) {
        using Kind = typename decltype(kind)::type;
        if (fields.objectType != objectTypeOf<Kind>)
            return false;
        // A fresh object of the kind named by objectType; the shared fields are copied into its
        // own members, the reverse of fieldsOf.
        auto object = Kind::object();
        linkFields(*object, fields, [](auto& to, const auto& from) { to = from; });
        made = object;
        return true;
    });
    return made;
}

template <class Message>
bool headFits(const Message& message)
{
    // Only the title, description and thumbnail are checked; the message's object is checked
    // separately by linkFits.
    return !over(message.title, limits::title) && !over(message.description, limits::description) && !over(message.thumbData, limits::thumbnail);
}

// Something to open, and every part within its limit.
template <class Link>
bool linkFits(const Link& link)
{
    // Needs at least one of the three to be present. A webpage with only a URL passes; an object
    // with only a low-band URL does not.
    if (!link.mediaUrl && !link.fileData && !link.extInfo)
        return false;
    return !over(link.extInfo, limits::extInfo) && !over(link.mediaUrl, limits::url) && !over(link.mediaLowBandUrl, limits::url)
        && !over(link.mediaDataUrl, limits::url) && !over(link.mediaLowBandDataUrl, limits::url) && !over(link.fileData, limits::fileData);
}

// The thumbnail counts as valid only if it fully decodes as an image.
bool isImage(const ns::Data& data) { return cg::Image::imageWithData(data) != nullptr; }

} // namespace

std::shared_ptr<AppCommunicateData> AppCommunicateData::initWithPropertList(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // A received object's result starts at 0, overriding the class default of 1. When the
    // dictionary or "command" is missing, the object is returned with no m_dictionary, so every
    // reader afterwards answers nil.
    auto object = std::make_shared<AppCommunicateData>();
    object->m_result = 0;
    if (!dictionary)
        return object;
    auto command = ns::as<ns::String>(dictionary->objectForKey("command"));
    if (!command)
        return object;
    object->m_command = static_cast<uint32_t>(integerOf(command->utf8()));
    if (auto account = ns::as<ns::String>(dictionary->objectForKey("account")))
        object->m_account = account->utf8();
    // Only the string "1" reads as false-or-true; "0" or any other string gives false. A missing
    // value or a non-string value gives true.
    auto returnFlag = dictionary->objectForKey("returnFromApp");
    if (auto flag = ns::as<ns::String>(returnFlag))
        object->m_returnFromApp = flag->utf8() == "1";
    else
        object->m_returnFromApp = true;
    if (auto result = ns::as<ns::String>(dictionary->objectForKey("result")))
        object->m_result = static_cast<int>(result->intValue());
    if (auto scene = ns::as<ns::String>(dictionary->objectForKey("scene")))
        object->m_scene = scene->intValue();
    // The copy keeps every key, including ones this class does not read, so the reader methods can
    // look them up later.
    object->m_dictionary = ns::as<ns::MutableDictionary>(dictionary->mutableCopy());
    return object;
}

void AppCommunicateData::put(std::string_view key, const Text& value)
{
    // An absent value leaves the key out rather than writing an empty string. Requires
    // m_dictionary to exist, which initCommonField ensures.
    if (value)
        m_dictionary->setObject(ns::str(*value), key);
}

Text AppCommunicateData::text(std::string_view key) const
{
    if (!m_dictionary)
        return std::nullopt;
    // A value of another type under the key reads as absent.
    if (auto value = ns::as<ns::String>(m_dictionary->objectForKey(key)))
        return value->utf8();
    return std::nullopt;
}

Bytes AppCommunicateData::bytes(std::string_view key) const
{
    return m_dictionary ? ns::as<ns::Data>(m_dictionary->objectForKey(key)) : nullptr;
}

template <class Message>
void AppCommunicateData::putHead(const Message& message)
{
    put("title", message.title);
    put("description", message.description);
    // The thumbnail is the one value stored as data rather than as a string.
    if (message.thumbData)
        m_dictionary->setObject(message.thumbData, "thumbData");
}

template <class Message>
void AppCommunicateData::readHead(Message& message) const
{
    message.title = text("title");
    message.description = text("description");
    message.thumbData = bytes("thumbData");
}

template <class Link>
void AppCommunicateData::putLink(const Link& link)
{
    // The type number is written as a decimal string, like every other number.
    put("objectType", std::to_string(link.objectType));
    put("mediaUrl", link.mediaUrl);
    put("mediaLowBandUrl", link.mediaLowBandUrl);
    put("mediaDataUrl", link.mediaDataUrl);
    put("mediaLowBandDataUrl", link.mediaLowBandDataUrl);
    put("extInfo", link.extInfo);
    // File data stays beside the dictionary; the caller stores it on its own pasteboard.
    m_fileData = link.fileData;
}

template <class Link>
bool AppCommunicateData::readLink(Link& link) const
{
    // Link fields are read only from media-message exchanges, and only when "objectType" is
    // present. The file data comes from m_fileData, which the receiving side sets after
    // construction.
    if (!m_dictionary || m_command != CommandMediaMessage)
        return false;
    auto type = text("objectType");
    if (!type)
        return false;
    link.objectType = static_cast<uint32_t>(integerOf(*type));
    link.mediaUrl = text("mediaUrl");
    link.mediaLowBandUrl = text("mediaLowBandUrl");
    link.mediaDataUrl = text("mediaDataUrl");
    link.mediaLowBandDataUrl = text("mediaLowBandDataUrl");
    link.extInfo = text("extInfo");
    link.fileData = m_fileData;
    return true;
}

void AppCommunicateData::initCommonField(uint32_t command)
{
    // Replaces any earlier dictionary, so keys from a previous encode are dropped.
    // m_returnFromApp, m_result and m_account must already be set because they are copied here:
    // sendResp sets them before RespToData runs.
    m_command = command;
    m_dictionary = ns::MutableDictionary::create();
    put("command", std::to_string(command));
    put("returnFromApp", m_returnFromApp ? "1" : "0");
    put("result", std::to_string(m_result));
    put("account", m_account);
    put("sdkver", PalaverSDKVersion);
}

bool AppCommunicateData::ReqToData(const std::shared_ptr<BaseReq>& request)
{
    if (auto send = ns::as<SendMessageToPVReq>(request)) {
        bool made;
        // bText selects the text branch; the message object is ignored in that case, and the
        // reverse.
        if (send->bText) {
            initCommonField(CommandTextMessage);
            made = MakeTextMessage(send->text);
        } else {
            initCommonField(CommandMediaMessage);
            made = MakeMediaMessage(send->message);
        }
        // Written even when the message did not encode; the false answer then makes the caller
        // discard the whole dictionary.
        put("scene", std::to_string(send->scene));
        return made;
    }
    if (auto auth = ns::as<SendAuthReq>(request)) {
        initCommonField(CommandAuthRequest);
        return MakeAuthRequest(auth);
    }
    if (ns::isKind<GetMessageFromPVReq>(request)) {
        initCommonField(CommandGetMessageRequest);
        return true;
    }
    return false;
}

bool AppCommunicateData::RespToData(const std::shared_ptr<BaseResp>& response)
{
    if (auto get = ns::as<GetMessageFromPVResp>(response)) {
        if (get->bText) {
            initCommonField(CommandTextMessage);
            return MakeTextMessage(get->text);
        }
        initCommonField(CommandMediaMessage);
        return MakeMediaMessage(get->message);
    }
    if (ns::isKind<ShowMessageFromPVResp>(response)) {
        initCommonField(CommandShowMessageResponse);
        return true;
    }
    if (ns::isKind<SendMessageToPVResp>(response)) {
        initCommonField(CommandSendMessageResponse);
        return true;
    }
    if (auto auth = ns::as<SendAuthResp>(response)) {
        initCommonField(CommandAuthResponse);
        return MakeAuthResp(auth);
    }
    return false;
}

bool AppCommunicateData::MakeTextMessage(const Text& value)
{
    // Empty text is rejected here, although textMessage accepts an empty title when reading. The
    // text travels under "title".
    if (!m_dictionary || !value || value->empty() || over(value, limits::text))
        return false;
    put("title", value);
    return true;
}

bool AppCommunicateData::MakeMediaMessage(const std::shared_ptr<PVMediaMessage>& message)
{
    if (!m_dictionary || !message || !headFits(*message))
        return false;
    // A thumbnail that is present but does not decode as an image fails the whole message.
    if (message->thumbData && !isImage(*message->thumbData))
        return false;
    // The head is written before the object is checked. If the object fails, the head keys remain,
    // and the false answer tells the caller to discard them.
    putHead(*message);
    return MakeLinkObject(message->mediaObject);
}

bool AppCommunicateData::MakeLinkObject(const std::shared_ptr<PVMediaObject>& object)
{
    if (!m_dictionary || !object)
        return false;
    // An object of an unknown kind fails here, as does one with nothing to open or a field over
    // its limit.
    auto fields = fieldsOf(*object);
    if (!fields || !linkFits(*fields))
        return false;
    putLink(*fields);
    return true;
}

bool AppCommunicateData::MakeMediaInternalMessage(const std::shared_ptr<PVMediaInternalMessage>& message)
{
    if (!message)
        return false;
    // Starts its own dictionary and checks no limits while writing; mediaInternalMessage checks
    // them on reading.
    initCommonField(CommandMediaMessage);
    putHead(*message);
    putLink(*message);
    put("fileExt", message->fileExt);
    return true;
}

bool AppCommunicateData::MakeAuthRequest(const std::shared_ptr<SendAuthReq>& request)
{
    // A scope is required and a state is optional; each is checked against its own 1024-unit
    // limit.
    if (!m_dictionary || !request || !request->scope || over(request->scope, limits::scope) || over(request->state, limits::state))
        return false;
    put("scope", request->scope);
    put("state", request->state);
    return true;
}

bool AppCommunicateData::MakeAuthResp(const std::shared_ptr<SendAuthResp>& response)
{
    if (!m_dictionary || !response || over(response->state, limits::state))
        return false;
    put("state", response->state);
    return true;
}

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const
{
    if (!m_dictionary)
        return nullptr;
    // A get-message request carries nothing beyond its command. A media message becomes a show
    // request only when its object is an app-extend object; any other kind gives nil.
    if (m_command == CommandGetMessageRequest)
        return std::make_shared<GetMessageFromPVReq>();
    if (m_command != CommandMediaMessage)
        return nullptr;
    auto message = mediaMessage();
    if (!message || !ns::isKind<PVAppExtendObject>(message->mediaObject))
        return nullptr;
    auto request = std::make_shared<ShowMessageFromPVReq>();
    request->message = message;
    return request;
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const
{
    if (!m_dictionary)
        return nullptr;
    std::shared_ptr<BaseResp> response;
    if (m_command == CommandAuthResponse)
        response = std::make_shared<SendAuthResp>();
    else if (m_command == CommandSendMessageResponseOld || m_command == CommandSendMessageResponse)
        response = std::make_shared<SendMessageToPVResp>();
    else
        return nullptr;
    // The peer's "result", which defaults to 0 when it was missing.
    response->errCode = m_result;
    return response;
}

std::shared_ptr<PVMediaMessage> AppCommunicateData::mediaMessage() const
{
    MediaFields fields;
    if (!readLink(fields))
        return nullptr;
    auto object = objectOf(fields);
    if (!object)
        return nullptr;
    // linkFields does not map the music low-band data address, so it is restored here from its own
    // key.
    if (auto music = ns::as<PVMusicObject>(object))
        music->musicLowBandDataUrl = fields.mediaLowBandDataUrl;
    auto message = PVMediaMessage::message();
    readHead(*message);
    message->mediaObject = object;
    return message;
}

std::shared_ptr<PVMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const
{
    auto message = PVMediaInternalMessage::message();
    // The internal message holds the link fields directly, so readLink fills it without going
    // through MediaFields. Unlike mediaMessage, both the head and the link limits are checked
    // before the message is returned.
    if (!readLink(*message))
        return nullptr;
    readHead(*message);
    message->fileExt = text("fileExt");
    if (!headFits(*message) || !linkFits(*message))
        return nullptr;
    return message;
}

Text AppCommunicateData::textMessage() const
{
    if (!m_dictionary || m_command != CommandTextMessage)
        return std::nullopt;
    auto title = text("title");
    // A missing title gives nullopt from text() and passes the check, so the answer is still
    // nullopt.
    if (over(title, limits::text))
        return std::nullopt;
    return title;
}

std::shared_ptr<PVAuthInternal> AppCommunicateData::authRequest() const
{
    if (!m_dictionary || m_command != CommandAuthRequest)
        return nullptr;
    auto request = std::make_shared<PVAuthInternal>();
    request->scope = text("scope");
    request->state = text("state");
    // Mirrors MakeAuthRequest: a missing scope, or either field over its limit, rejects the
    // request.
    if (!request->scope || over(request->scope, limits::scope) || over(request->state, limits::state))
        return nullptr;
    return request;
}

std::shared_ptr<SendAuthResp> AppCommunicateData::authResp() const
{
    if (!m_dictionary || m_command != CommandAuthRequest)
        return nullptr;
    // A missing state passes and gives a response whose state is absent.
    auto state = text("state");
    if (over(state, limits::state))
        return nullptr;
    auto response = std::make_shared<SendAuthResp>();
    response->state = state;
    return response;
}

} // namespace palaver
