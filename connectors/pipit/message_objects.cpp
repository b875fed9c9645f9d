/*
 * Checks, stores and rebuilds Pipit message objects: an image, a media attachment of one of three
 * kinds, the message holding them, and the request and response that carry a message. Each object
 * writes itself into a dictionary, and rebuilding goes the other way. Messages and media also
 * write their class name under "__class", and the rebuild makes an object only when that name is
 * registered in the expected family. Registration is triggered by the first rebuild, before any
 * name is looked up. Checks return the first refusal text or nothing, and a message's check runs
 * through to its image and media.
 */
#include "connectors/pipit/message_objects.h"

#include "connectors/pipit/coding_internal.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"
#include "platform/graphics/image.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>

namespace pipit {

namespace {

// The length ns::String reports for the text, 0 when absent. The required form fails on absence
// and the optional form passes it, and both fail only when the length is strictly above the limit.
size_t units(const Text& text) { return text ? ns::String::create(*text)->length() : 0; }
bool missingOrOver(const Text& text, size_t limit) { return !text || units(text) > limit; }
bool over(const Text& text, size_t limit) { return text && units(text) > limit; }

// A new object of the class `name` names when it is registered and of the family `base`.
template <class T>
std::shared_ptr<T> instanceOf(const Text& name, std::string_view base)
{
    // Registering here means a dictionary can be decoded before anything else has registered the
    // classes. After the first call, call_once makes this a no-op.
    registerMessageClasses();
    if (!name)
        return nullptr;
    // A missing name, an unregistered one or one outside the `base` family gives nil rather than
    // an object of some other class.
    return ns::as<T>(createDescendant(*name, base));
}

bool isBlankAbove127(char16_t unit)
{
    // One fixed UTF-8 locale, so that the count does not follow the process's locale.
    static locale_t utf8 = [] {
        // If neither locale can be made, `utf8` stays null and the fixed list below is used for
        // every call.
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return made ? made : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    }();
    // A lone surrogate half is never blank, so each half of a pair counts as a wide unit in
    // pp_wordCount.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return false;
    if (utf8)
        return ::iswblank_l(static_cast<wint_t>(unit), utf8);
    // Fallback set: ideographic space, no-break space, ogham space mark, U+2000–U+200A, narrow
    // no-break space and medium mathematical space.
    return unit == 0x3000 || unit == 0x00A0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x202F || unit == 0x205F;
}

} // namespace

// Units are classed one by one. Example: u"ab 你" has narrow 2, blank 1 and wide 1, giving 1 +
// (1+2+1)/2 = 3.
size_t pp_wordCount(std::u16string_view text)
{
    size_t wide = 0, narrow = 0, blank = 0;
    for (char16_t unit : text) {
        bool isBlank = unit == u' ' || unit == u'\t' || (unit > 127 && isBlankAbove127(unit));
        if (isBlank)
            ++blank;
        else if (unit > 127)
            ++wide;
        else
            ++narrow;
    }
    // Text that is empty or all blanks counts 0, rather than the (blank+1)/2 the formula would
    // give.
    if (wide == 0 && narrow == 0)
        return 0;
    return wide + (blank + narrow + 1) / 2;
}

// Runs once per process and is thread-safe. The request and response classes are filed under
// PPBaseRequest and PPBaseResponse, so only the message and media families are checked by this
// file's rebuilds.
void registerMessageClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerOne<PPMessageObject>("PPMessageObject", "");
        registerOne<PPBaseMediaObject>("PPBaseMediaObject", "");
        registerOne<PPMusicObject>("PPMusicObject", "PPBaseMediaObject");
        registerOne<PPVideoObject>("PPVideoObject", "PPBaseMediaObject");
        registerOne<PPWebpageObject>("PPWebpageObject", "PPBaseMediaObject");
        registerOne<PPSendMessageToPipitRequest>("PPSendMessageToPipitRequest", "PPBaseRequest");
        registerOne<PPProvideMessageForPipitRequest>("PPProvideMessageForPipitRequest", "PPBaseRequest");
        registerOne<PPSendMessageToPipitResponse>("PPSendMessageToPipitResponse", "PPBaseResponse");
        registerOne<PPProvideMessageForPipitResponse>("PPProvideMessageForPipitResponse", "PPBaseResponse");
    });
}

// ---- image

Text PPImageObject::validate() const
{
    // The limit is 10 × 1024 × 1024 bytes, so exactly 10 MiB passes. Missing data is refused as
    // well.
    if (!imageData || imageData->length() > 10485760)
        return "消息的图片内容中，图片数据不能为空并且大小不能超过10M";
    return std::nullopt;
}

std::shared_ptr<ns::Dictionary> PPImageObject::dictionaryWithImageObject(const PPImageObject& image)
{
    auto dictionary = ns::MutableDictionary::create();
    if (image.imageData)
        dictionary->setObject(image.imageData, "imageData");
    return dictionary;
}

std::shared_ptr<PPImageObject> PPImageObject::imageObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // A null dictionary or one without data under "imageData" gives nil. An image with no data
    // therefore does not survive a round trip.
    auto data = dictionary ? dictionary->objectForKeyAs<ns::Data>("imageData") : nullptr;
    if (!data)
        return nullptr;
    auto image = object();
    image->imageData = data;
    return image;
}

std::shared_ptr<cg::Image> PPImageObject::image() const
{
    return imageData ? cg::Image::imageWithData(*imageData) : nullptr;
}

// ---- media

Text PPBaseMediaObject::validate() const
{
    // Every subclass overrides className, so only a bare base object is refused here. The checks
    // after this one run in order, and the first failure is returned.
    if (className() == "PPBaseMediaObject")
        return "不能直接发送 PPBaseMediaObject 类型的多媒体对象";
    if (missingOrOver(objectID, 255))
        return "多媒体对象ID不能为空且长度不能超过255";
    if (missingOrOver(title, 1024))
        return "多媒体内容中标题不能为空且长度不能大于1K";
    if (over(description, 1024))
        return "多媒体内容中描述长度不能大于1K";
    // 32768 bytes is 32 KiB. A missing thumbnail is allowed.
    if (thumbnailData && thumbnailData->length() > 32768)
        return "多媒体内容中缩略图大小不能大于32K";
    if (over(scheme, 255))
        return "多媒体点击打开第三方应用的scheme长度不能大于255";
    return std::nullopt;
}

void PPBaseMediaObject::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    putText(dictionary, "objectID", objectID);
    putText(dictionary, "title", title);
    putText(dictionary, "description", description);
    if (thumbnailData)
        dictionary.setObject(thumbnailData, "thumbnailData");
    putText(dictionary, "scheme", scheme);
}

void PPBaseMediaObject::loadFromDictionary(const ns::Dictionary& dictionary)
{
    // Every field is overwritten, so a key that is absent, or holds a non-string, clears any
    // earlier value.
    objectID = textIn(dictionary, "objectID");
    title = textIn(dictionary, "title");
    description = textIn(dictionary, "description");
    thumbnailData = dictionary.objectForKeyAs<ns::Data>("thumbnailData");
    scheme = textIn(dictionary, "scheme");
}

std::shared_ptr<ns::Dictionary> PPBaseMediaObject::dictionaryWithMediaObject(const PPBaseMediaObject& object)
{
    auto dictionary = ns::MutableDictionary::create();
    object.storeToDictionary(*dictionary);
    // The class name stored here is what mappedMediaObjectWithDictionary reads to pick the
    // subclass to make.
    dictionary->setObject(ns::str(object.className()), "__class");
    return dictionary;
}

std::shared_ptr<PPBaseMediaObject> PPBaseMediaObject::mappedMediaObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    if (!dictionary)
        return nullptr;
    // PPBaseMediaObject itself is registered in the family, so a dictionary naming it rebuilds a
    // base object, which validate later refuses.
    auto object = instanceOf<PPBaseMediaObject>(textIn(*dictionary, "__class"), "PPBaseMediaObject");
    if (object)
        object->loadFromDictionary(*dictionary);
    return object;
}

namespace {

// A music or video object's four addresses, each under the key that also names it in a refusal;
// the first must be there.
template <class Object>
using Urls = std::array<std::pair<const char*, Text Object::*>, 4>;

// Order matters: checkUrls treats index 0 as required and the other three as optional.
constexpr Urls<PPMusicObject> musicUrls = { { { "musicUrl", &PPMusicObject::musicUrl },
    { "musicLowBandUrl", &PPMusicObject::musicLowBandUrl },
    { "musicStreamUrl", &PPMusicObject::musicStreamUrl },
    { "musicLowBandStreamUrl", &PPMusicObject::musicLowBandStreamUrl } } };

constexpr Urls<PPVideoObject> videoUrls = { { { "videoUrl", &PPVideoObject::videoUrl },
    { "videoLowBandUrl", &PPVideoObject::videoLowBandUrl },
    { "videoStreamUrl", &PPVideoObject::videoStreamUrl },
    { "videoLowBandStreamUrl", &PPVideoObject::videoLowBandStreamUrl } } };

template <class Object>
Text checkUrls(std::string_view kind, const Object& object, const Urls<Object>& urls)
{
    // Example: a music object with musicUrl set and a 300-unit musicStreamUrl fails at i = 2, and
    // the refusal names "musicStreamUrl" with the length-only wording.
    for (size_t i = 0; i < urls.size(); ++i) {
        const Text& value = object.*urls[i].second;
        if (i == 0 ? missingOrOver(value, 255) : over(value, 255))
            return std::string(kind) + "多媒体内容的" + urls[i].first + (i == 0 ? "不能为空并且长度不能超过255" : "长度不能超过255");
    }
    return std::nullopt;
}

template <class Object>
void storeUrls(ns::MutableDictionary& dictionary, const Object& object, const Urls<Object>& urls)
{
    for (const auto& [key, member] : urls)
        putText(dictionary, key, object.*member);
}

template <class Object>
void loadUrls(const ns::Dictionary& dictionary, Object& object, const Urls<Object>& urls)
{
    for (const auto& [key, member] : urls)
        object.*member = textIn(dictionary, key);
}

} // namespace

Text PPMusicObject::validate() const
{
    // The base checks come first, so a missing title is reported before any address.
    if (auto message = PPBaseMediaObject::validate())
        return message;
    return checkUrls("Music", *this, musicUrls);
}

void PPMusicObject::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseMediaObject::storeToDictionary(dictionary);
    storeUrls(dictionary, *this, musicUrls);
}

void PPMusicObject::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseMediaObject::loadFromDictionary(dictionary);
    loadUrls(dictionary, *this, musicUrls);
}

Text PPVideoObject::validate() const
{
    if (auto message = PPBaseMediaObject::validate())
        return message;
    return checkUrls("Video", *this, videoUrls);
}

void PPVideoObject::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseMediaObject::storeToDictionary(dictionary);
    storeUrls(dictionary, *this, videoUrls);
}

void PPVideoObject::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseMediaObject::loadFromDictionary(dictionary);
    loadUrls(dictionary, *this, videoUrls);
}

Text PPWebpageObject::validate() const
{
    if (auto message = PPBaseMediaObject::validate())
        return message;
    if (missingOrOver(webpageUrl, 255))
        return "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255";
    return std::nullopt;
}

void PPWebpageObject::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseMediaObject::storeToDictionary(dictionary);
    putText(dictionary, "webpageUrl", webpageUrl);
}

void PPWebpageObject::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseMediaObject::loadFromDictionary(dictionary);
    webpageUrl = textIn(dictionary, "webpageUrl");
}

// ---- message

Text PPMessageObject::validate() const
{
    // Checks run in order: something present, not both image and media, text count, then the
    // attachment's own check.
    if (!text && !imageObject && !mediaObject)
        return "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空";
    if (imageObject && mediaObject)
        return "消息中图片内容和多媒体内容不能共存";
    // The limit is on pp_wordCount, not length: 280 ASCII letters count 140 and pass, 281 count
    // 141 and fail.
    if (text && pp_wordCount(ns::String::create(*text)->utf16()) > 140)
        return "消息文本内容长度必须小于140个汉字";
    if (imageObject) {
        if (auto message = imageObject->validate())
            return message;
    }
    // The media check's result, refusal or nothing, is returned as is.
    if (mediaObject)
        return mediaObject->validate();
    return std::nullopt;
}

std::shared_ptr<ns::Dictionary> PPMessageObject::dictionaryWithMessage(const PPMessageObject& message)
{
    auto dictionary = ns::MutableDictionary::create();
    putText(*dictionary, "text", message.text);
    if (message.imageObject)
        dictionary->setObject(PPImageObject::dictionaryWithImageObject(*message.imageObject), "imageObject");
    if (message.mediaObject)
        dictionary->setObject(PPBaseMediaObject::dictionaryWithMediaObject(*message.mediaObject), "mediaObject");
    dictionary->setObject(ns::str(message.className()), "__class");
    return dictionary;
}

std::shared_ptr<PPMessageObject> PPMessageObject::messageWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // At least one of the three keys must exist, with a value of any type, before the class
    // lookup. This rejects dictionaries that cannot hold a message.
    if (!dictionary || !(dictionary->objectForKey("text") || dictionary->objectForKey("imageObject") || dictionary->objectForKey("mediaObject")))
        return nullptr;
    auto message = instanceOf<PPMessageObject>(textIn(*dictionary, "__class"), "PPMessageObject");
    if (!message)
        return nullptr;
    message->text = textIn(*dictionary, "text");
    // A key that is absent or holds a non-dictionary passes null, leaving that attachment nil.
    message->imageObject = PPImageObject::imageObjectWithDictionary(dictionary->objectForKeyAs<ns::Dictionary>("imageObject"));
    message->mediaObject = PPBaseMediaObject::mappedMediaObjectWithDictionary(dictionary->objectForKeyAs<ns::Dictionary>("mediaObject"));
    return message;
}

// ---- message-carrying pairs

namespace {

// A nil message leaves no "message" key. On loading, messageIn then yields nil, which validate
// refuses.
void putMessage(ns::MutableDictionary& dictionary, const std::shared_ptr<PPMessageObject>& message)
{
    if (message)
        dictionary.setObject(PPMessageObject::dictionaryWithMessage(*message), "message");
}

std::shared_ptr<PPMessageObject> messageIn(const ns::Dictionary& dictionary)
{
    return PPMessageObject::messageWithDictionary(dictionary.objectForKeyAs<ns::Dictionary>("message"));
}

} // namespace

std::shared_ptr<PPSendMessageToPipitRequest> PPSendMessageToPipitRequest::requestWithMessage(std::shared_ptr<PPMessageObject> message)
{
    auto request = std::make_shared<PPSendMessageToPipitRequest>();
    request->message = std::move(message);
    return request;
}

Text PPSendMessageToPipitRequest::validate() const
{
    if (!message)
        return "请求中的消息体不能为空";
    return message->validate();
}

void PPSendMessageToPipitRequest::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    // Base fields are written first, then the message. The load below keeps the same order.
    PPBaseRequest::storeToDictionary(dictionary);
    putMessage(dictionary, message);
}

void PPSendMessageToPipitRequest::loadFromDictionary(const ns::Dictionary& dictionary)
{
    PPBaseRequest::loadFromDictionary(dictionary);
    message = messageIn(dictionary);
}

std::shared_ptr<PPProvideMessageForPipitResponse> PPProvideMessageForPipitResponse::responseWithMessage(std::shared_ptr<PPMessageObject> message)
{
    auto response = std::make_shared<PPProvideMessageForPipitResponse>();
    response->message = std::move(message);
    return response;
}

Text PPProvideMessageForPipitResponse::validate() const
{
    if (!message)
        return "响应中的消息体不能为空";
    return message->validate();
}

void PPProvideMessageForPipitResponse::storeToDictionary(ns::MutableDictionary& dictionary) const
{
    PPBaseResponse::storeToDictionary(dictionary);
    putMessage(dictionary, message);
}

void PPProvideMessageForPipitResponse::loadFromDictionary(const ns::Dictionary& dictionary)
{
    // Any earlier message is replaced, and it becomes nil when the dictionary's message cannot be
    // rebuilt.
    PPBaseResponse::loadFromDictionary(dictionary);
    message = messageIn(dictionary);
}

} // namespace pipit
