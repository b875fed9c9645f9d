#include "connectors/palaver/app_communicate_data.h"

#include "platform/foundation/string.h"
#include "platform/graphics/image.h"

#include <charconv>

namespace palaver {

size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

namespace {

bool over(const Text& value, size_t limit) { return value && utf16Length(*value) > limit; }
bool over(const Bytes& value, size_t limit) { return value && value->length() > limit; }

// The integer prefix of a decimal string, as the peer writes it; 0 when there is none.
long long integerOf(const std::string& text)
{
    auto string = ns::String::create(text);
    return string->longLongValue();
}

// A media object's values by its class, the same on writing and reading.
struct MediaFields {
    uint32_t type = 0;
    Text mediaUrl, mediaLowBandUrl, mediaDataUrl, extInfo;
    Bytes fileData;
};

std::optional<MediaFields> fieldsOf(const PVMediaObject& object)
{
    MediaFields fields;
    if (auto image = dynamic_cast<const PVImageObject*>(&object)) {
        fields.type = 2;
        fields.mediaUrl = image->imageUrl;
        fields.fileData = image->imageData;
    } else if (auto music = dynamic_cast<const PVMusicObject*>(&object)) {
        // Of the two low-band addresses only one has a key: the low-band page, the one a
        // listener on a slow link opens, as a video sends its low-band page. The low-band data
        // address stays behind.
        fields.type = 3;
        fields.mediaUrl = music->musicUrl;
        fields.mediaLowBandUrl = music->musicLowBandUrl;
        fields.mediaDataUrl = music->musicDataUrl;
    } else if (auto video = dynamic_cast<const PVVideoObject*>(&object)) {
        fields.type = 4;
        fields.mediaUrl = video->videoUrl;
        fields.mediaLowBandUrl = video->videoLowBandUrl;
    } else if (auto page = dynamic_cast<const PVWebpageObject*>(&object)) {
        fields.type = 5;
        fields.mediaUrl = page->webpageUrl;
    } else if (auto extend = dynamic_cast<const PVAppExtendObject*>(&object)) {
        fields.type = 7;
        fields.mediaUrl = extend->url;
        fields.extInfo = extend->extInfo;
        fields.fileData = extend->fileData;
    } else if (auto emoticon = dynamic_cast<const PVEmoticonObject*>(&object)) {
        fields.type = 8;
        fields.fileData = emoticon->emoticonData;
    } else {
        return std::nullopt;
    }
    return fields;
}

std::shared_ptr<PVMediaObject> objectOf(const MediaFields& fields)
{
    switch (fields.type) {
    case 2: {
        auto image = PVImageObject::object();
        image->imageUrl = fields.mediaUrl;
        image->imageData = fields.fileData;
        return image;
    }
    case 3: {
        auto music = PVMusicObject::object();
        music->musicUrl = fields.mediaUrl;
        music->musicLowBandUrl = fields.mediaLowBandUrl;
        music->musicDataUrl = fields.mediaDataUrl;
        return music;
    }
    case 4: {
        auto video = PVVideoObject::object();
        video->videoUrl = fields.mediaUrl;
        video->videoLowBandUrl = fields.mediaLowBandUrl;
        return video;
    }
    case 5: {
        auto page = PVWebpageObject::object();
        page->webpageUrl = fields.mediaUrl;
        return page;
    }
    case 7: {
        auto extend = PVAppExtendObject::object();
        extend->url = fields.mediaUrl;
        extend->extInfo = fields.extInfo;
        extend->fileData = fields.fileData;
        return extend;
    }
    case 8: {
        auto emoticon = PVEmoticonObject::object();
        emoticon->emoticonData = fields.fileData;
        return emoticon;
    }
    default:
        return nullptr;
    }
}

bool isImage(const ns::Data& data) { return cg::Image::imageWithData(data) != nullptr; }

} // namespace

std::shared_ptr<AppCommunicateData> AppCommunicateData::initWithPropertList(const std::shared_ptr<ns::Dictionary>& dictionary)
{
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
    auto returnFlag = dictionary->objectForKey("returnFromApp");
    if (auto flag = ns::as<ns::String>(returnFlag))
        object->m_returnFromApp = flag->utf8() == "1";
    else
        object->m_returnFromApp = true;
    if (auto result = ns::as<ns::String>(dictionary->objectForKey("result")))
        object->m_result = static_cast<int>(result->intValue());
    if (auto scene = ns::as<ns::String>(dictionary->objectForKey("scene")))
        object->m_scene = scene->intValue();
    object->m_dictionary = ns::as<ns::MutableDictionary>(dictionary->mutableCopy());
    return object;
}

void AppCommunicateData::put(std::string_view key, const Text& value)
{
    if (value)
        m_dictionary->setObject(ns::str(*value), key);
}

Text AppCommunicateData::text(std::string_view key) const
{
    if (!m_dictionary)
        return std::nullopt;
    if (auto value = ns::as<ns::String>(m_dictionary->objectForKey(key)))
        return value->utf8();
    return std::nullopt;
}

Bytes AppCommunicateData::bytes(std::string_view key) const
{
    return m_dictionary ? ns::as<ns::Data>(m_dictionary->objectForKey(key)) : nullptr;
}

void AppCommunicateData::initCommonField(uint32_t command)
{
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
        if (send->bText) {
            initCommonField(CommandTextMessage);
            made = MakeTextMessage(send->text);
        } else {
            initCommonField(CommandMediaMessage);
            made = MakeMediaMessage(send->message);
        }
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
    if (!m_dictionary || !value || value->empty() || over(value, limits::text))
        return false;
    put("title", value);
    return true;
}

bool AppCommunicateData::MakeMediaMessage(const std::shared_ptr<PVMediaMessage>& message)
{
    if (!m_dictionary || !message)
        return false;
    if (over(message->title, limits::title) || over(message->description, limits::description) || over(message->thumbData, limits::thumbnail))
        return false;
    if (message->thumbData && !isImage(*message->thumbData))
        return false;
    put("title", message->title);
    put("description", message->description);
    if (message->thumbData)
        m_dictionary->setObject(message->thumbData, "thumbData");
    return MakeLinkObject(message->mediaObject);
}

bool AppCommunicateData::MakeLinkObject(const std::shared_ptr<PVMediaObject>& object)
{
    if (!m_dictionary || !object)
        return false;
    auto fields = fieldsOf(*object);
    if (!fields)
        return false;
    if (!fields->mediaUrl && !fields->fileData && !fields->extInfo)
        return false;
    if (over(fields->extInfo, limits::extInfo) || over(fields->mediaUrl, limits::url) || over(fields->mediaLowBandUrl, limits::url)
        || over(fields->mediaDataUrl, limits::url) || over(fields->fileData, limits::fileData))
        return false;
    put("objectType", std::to_string(fields->type));
    put("mediaUrl", fields->mediaUrl);
    put("mediaLowBandUrl", fields->mediaLowBandUrl);
    put("mediaDataUrl", fields->mediaDataUrl);
    put("extInfo", fields->extInfo);
    m_fileData = fields->fileData;
    return true;
}

bool AppCommunicateData::MakeMediaInternalMessage(const std::shared_ptr<PVMediaInternalMessage>& message)
{
    if (!message)
        return false;
    initCommonField(CommandMediaMessage);
    put("title", message->title);
    put("description", message->description);
    if (message->thumbData)
        m_dictionary->setObject(message->thumbData, "thumbData");
    put("objectType", std::to_string(message->objectType));
    put("mediaUrl", message->mediaUrl);
    put("mediaLowBandUrl", message->mediaLowBandUrl);
    put("mediaDataUrl", message->mediaDataUrl);
    put("mediaLowBandDataUrl", message->mediaLowBandDataUrl);
    put("extInfo", message->extInfo);
    put("fileExt", message->fileExt);
    m_fileData = message->fileData;
    return true;
}

bool AppCommunicateData::MakeAuthRequest(const std::shared_ptr<SendAuthReq>& request)
{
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
    response->errCode = m_result;
    return response;
}

std::shared_ptr<PVMediaMessage> AppCommunicateData::mediaMessage() const
{
    if (!m_dictionary || m_command != CommandMediaMessage)
        return nullptr;
    auto type = text("objectType");
    if (!type)
        return nullptr;
    MediaFields fields;
    fields.type = static_cast<uint32_t>(integerOf(*type));
    fields.mediaUrl = text("mediaUrl");
    fields.mediaLowBandUrl = text("mediaLowBandUrl");
    fields.mediaDataUrl = text("mediaDataUrl");
    fields.extInfo = text("extInfo");
    fields.fileData = m_fileData;
    auto object = objectOf(fields);
    if (!object)
        return nullptr;
    if (auto music = ns::as<PVMusicObject>(object))
        music->musicLowBandDataUrl = text("mediaLowBandDataUrl");
    auto message = PVMediaMessage::message();
    message->title = text("title");
    message->description = text("description");
    message->thumbData = bytes("thumbData");
    message->mediaObject = object;
    return message;
}

std::shared_ptr<PVMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const
{
    if (!m_dictionary || m_command != CommandMediaMessage)
        return nullptr;
    auto type = text("objectType");
    if (!type)
        return nullptr;
    auto message = PVMediaInternalMessage::message();
    message->title = text("title");
    message->description = text("description");
    message->thumbData = bytes("thumbData");
    message->objectType = static_cast<uint32_t>(integerOf(*type));
    message->extInfo = text("extInfo");
    message->fileData = m_fileData;
    message->mediaUrl = text("mediaUrl");
    message->mediaLowBandUrl = text("mediaLowBandUrl");
    message->mediaDataUrl = text("mediaDataUrl");
    message->mediaLowBandDataUrl = text("mediaLowBandDataUrl");
    message->fileExt = text("fileExt");
    if (over(message->title, limits::title) || over(message->description, limits::description) || over(message->thumbData, limits::thumbnail))
        return nullptr;
    if (!message->mediaUrl && !message->fileData && !message->extInfo)
        return nullptr;
    if (over(message->extInfo, limits::extInfo) || over(message->mediaUrl, limits::url) || over(message->mediaLowBandUrl, limits::url)
        || over(message->mediaDataUrl, limits::url) || over(message->mediaLowBandDataUrl, limits::url) || over(message->fileData, limits::fileData))
        return nullptr;
    return message;
}

Text AppCommunicateData::textMessage() const
{
    if (!m_dictionary || m_command != CommandTextMessage)
        return std::nullopt;
    auto title = text("title");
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
    if (!request->scope || over(request->scope, limits::scope) || over(request->state, limits::state))
        return nullptr;
    return request;
}

std::shared_ptr<SendAuthResp> AppCommunicateData::authResp() const
{
    if (!m_dictionary || m_command != CommandAuthRequest)
        return nullptr;
    auto state = text("state");
    if (over(state, limits::state))
        return nullptr;
    auto response = std::make_shared<SendAuthResp>();
    response->state = state;
    return response;
}

} // namespace palaver
