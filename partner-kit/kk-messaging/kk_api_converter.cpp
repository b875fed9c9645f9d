/*
 * Converts between messages and "mkkapi" URLs in both directions, and provides the base64, URL
 * opening and pasteboard helpers that conversion needs. Outgoing, `urlWithMessage` checks limits
 * shared by all objects, picks a builder by the object's exact class, and each builder starts from
 * `baseQuery`, adds base64 text fields and puts bulky bytes in the datastore's large-data
 * dictionary instead of the URL. Incoming, a decoded URL's host and path choose a request or
 * response message; its object is rebuilt from query text and, for data kinds, from that same
 * large-data dictionary. The datastore singleton is the state both directions share, so outgoing
 * large data and incoming lookups meet there.
 */
#include "partner-kit/kk-messaging/kk_api_converter.h"

#include "partner-kit/kk-messaging/kk_api_log.h"
#include "partner-kit/kk-messaging/kk_base64.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/string.h"
#include "platform/ui/application.h"

#include <typeinfo>

namespace kk {

namespace {

// Counts the length of the platform string made from the text, not the UTF-8 byte size of the
// `std::string`; an absent text counts as 0.
size_t unitsOf(const Text& text)
{
    return text ? ns::str(*text)->length() : 0;
}

size_t bytesOf(const std::shared_ptr<ns::Data>& data)
{
    return data ? data->length() : 0;
}

void put(ns::MutableDictionary& query, std::string_view key, std::string_view value)
{
    query.setObject(ns::str(value), key);
}

// The entries every URL towards KK starts with.
std::shared_ptr<ns::MutableDictionary> baseQuery(std::string_view fileType)
{
    // Every outgoing query carries these four fixed entries; only the file type varies between
    // builders.
    auto query = ns::MutableDictionary::create();
    put(*query, "src_type", "app");
    put(*query, "version", "1");
    put(*query, "file_type", fileType);
    put(*query, "callback_type", "scheme");
    // The callback name is added only once a scheme has been registered.
    if (const auto& scheme = KKApiDatastore::instance().scheme())
        put(*query, "callback_name", *scheme);
    return query;
}

// Gives nullopt when the decoder has no query, the key is missing or its value isn't a string.
std::optional<std::string> queryText(const KKApiURLDecoder& decoder, std::string_view key)
{
    if (auto value = decoder.queryItem ? decoder.queryItem->objectForKeyAs<ns::String>(key) : nullptr)
        return value->utf8();
    return std::nullopt;
}

// Exact class match, so an image object, which `urlWithImageObject` passes on as a
// `KKApiExtendObject`, is never taken for the file kind.
template <class T>
bool isExactKind(const KKApiObject& object)
{
    return typeid(object) == typeid(T);
}

} // namespace

bool KKOpenApiUtility::canOpenURL(const std::shared_ptr<ns::URL>& url)
{
    return url && ui::Application::sharedApplication().canOpenURL(url);
}

// Returns 0 on success and -1 otherwise; only the case where `canOpenURL` refuses is logged.
int KKOpenApiUtility::openURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return -1;
    if (canOpenURL(url))
        return ui::Application::sharedApplication().openURL(url) ? 0 : -1;
    KKAPI_LOG("unable to open url:%s", url->absoluteString().c_str());
    return -1;
}

std::optional<std::string> KKOpenApiUtility::base64EncodedStringWithData(const std::shared_ptr<ns::Data>& data)
{
    if (!data)
        return std::nullopt;
    return kkBase64Encode(data->bytes(), data->length());
}

// Encodes the raw UTF-8 bytes; only a missing text gives nullopt, so an empty string encodes as an
// empty result.
std::optional<std::string> KKOpenApiUtility::base64EncodedStringWithUTF8String(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return kkBase64Encode(reinterpret_cast<const uint8_t*>(text->data()), text->size());
}

std::shared_ptr<ns::Data> KKOpenApiUtility::dataWithBase64EncodedString(const std::optional<std::string>& text)
{
    if (!text)
        return nullptr;
    auto bytes = kkBase64Decode(*text);
    return bytes ? ns::Data::create(std::move(*bytes)) : nullptr;
}

// Gives nullopt on a missing text, invalid base64 or bytes that aren't valid UTF-8, so callers see
// one "absent" result for all three.
std::optional<std::string> KKOpenApiUtility::UTF8StringWithBase64String(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto bytes = kkBase64Decode(*text);
    if (!bytes)
        return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    if (!ns::isValidUTF8(decoded))
        return std::nullopt;
    return decoded;
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithMessage(const std::shared_ptr<KKApiMessage>& message)
{
    if (!message)
        return nullptr;
    const auto& object = message->object;
    if (!object) {
        KKAPI_LOG("param error: object is nil");
        return nullptr;
    }
    // These length checks apply to every object kind before the class is known.
    if (unitsOf(object->title) > KKTitleLimit) {
        KKAPI_LOG("param error: title is too long");
        return nullptr;
    }
    if (unitsOf(object->description) > KKDescriptionLimit) {
        KKAPI_LOG("param error: description is too long");
        return nullptr;
    }
    // Exact checks come first; an image object has to be caught by its own check because it is
    // also usable as a file object.
    if (isExactKind<KKApiTextObject>(*object))
        return urlWithTextObject(static_cast<const KKApiTextObject&>(*object), message->type);
    if (isExactKind<KKApiExtendObject>(*object))
        return urlWithExtendObject(static_cast<const KKApiExtendObject&>(*object), message->type);
    if (isExactKind<KKApiImageObject>(*object))
        return urlWithImageObject(static_cast<const KKApiImageObject&>(*object), message->type);
    // The URL branch accepts subclasses, so any object derived from `KKApiURLObject` is sent
    // through `urlWithURLObject`.
    if (auto link = dynamic_cast<const KKApiURLObject*>(object.get()))
        return urlWithURLObject(*link, message->type);
    if (isExactKind<KKApiCommonContentObject>(*object))
        return urlWithCommonContentObject(static_cast<const KKApiCommonContentObject&>(*object), message->type);
    return nullptr;
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithTextObject(const KKApiTextObject& object, unsigned type)
{
    // A present but empty text is rejected just like a missing one.
    if (!object.text || object.text->empty()) {
        KKAPI_LOG("param error: text is nil");
        return nullptr;
    }
    if (unitsOf(object.text) > KKTextLimit) {
        KKAPI_LOG("param error: text is too long");
        return nullptr;
    }
    auto query = baseQuery("text");
    setTitle(object.title, object.description, *query);
    // Safe to dereference because the text was checked present, and encoding a present text always
    // gives a value.
    put(*query, "file_data", *KKOpenApiUtility::base64EncodedStringWithUTF8String(object.text));
    return urlWithQueryItem(query, type);
}

namespace {

// File and image share their checks; only the texts and file type differ.
std::shared_ptr<ns::URL> urlWithData(const KKApiExtendObject& object, unsigned type, bool image)
{
    // File and image bytes must be present and non-empty; an empty preview is allowed.
    if (!object.data || object.data->length() == 0) {
        if (image)
            KKAPI_LOG("param error: image data is nil");
        else
            KKAPI_LOG("param error: data is nil");
        return nullptr;
    }
    if (object.data->length() > KKDataLimit) {
        if (image)
            KKAPI_LOG("param error: image data is too big");
        else
            KKAPI_LOG("param error: data is too big");
        return nullptr;
    }
    if (bytesOf(object.previewImageData) > KKPreviewLimit) {
        KKAPI_LOG("param error: preview image data is too big");
        return nullptr;
    }
    // The query only records that the data waits on the pasteboard; the bytes themselves never go
    // into the URL.
    auto query = baseQuery(image ? "img" : "file");
    KKApiMessageAndUrlConverter::setTitle(object.title, object.description, *query);
    put(*query, "objectlocation", "pasteboard");
    // The preview and the file bytes are handed to the datastore together as one large-data
    // dictionary.
    KKApiMessageAndUrlConverter::setPasteBoardPrevImageData(object.previewImageData, object.data);
    return KKApiMessageAndUrlConverter::urlWithQueryItem(query, type);
}

} // namespace

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithExtendObject(const KKApiExtendObject& object, unsigned type)
{
    return urlWithData(object, type, false);
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithImageObject(const KKApiImageObject& object, unsigned type)
{
    return urlWithData(object, type, true);
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithURLObject(const KKApiURLObject& object, unsigned type)
{
    if (bytesOf(object.previewImageData) > KKPreviewLimit) {
        KKAPI_LOG("param error: preview image data is too big");
        return nullptr;
    }
    if (!object.title || object.title->empty()) {
        KKAPI_LOG("param error: title is nil");
        return nullptr;
    }
    // The link is the URL's absolute string, so a null URL gives an empty link and is rejected
    // below.
    std::string link = smartURLString(object.url);
    if (link.empty()) {
        KKAPI_LOG("param error: url is nil");
        return nullptr;
    }
    if (unitsOf(link) > KKLinkLimit) {
        KKAPI_LOG("param error: url is too long");
        return nullptr;
    }
    static constexpr std::string_view kinds[] = { "url", "audio", "video", "news" };
    // Content types 0 to 3 become "url", "audio", "video" and "news"; a negative or larger value
    // is sent as "unknown" rather than rejected.
    auto query = baseQuery(object.targetContentType >= 0 && object.targetContentType < 4 ? kinds[object.targetContentType] : "unknown");
    setTitle(object.title, object.description, *query);
    put(*query, "url", *KKOpenApiUtility::base64EncodedStringWithUTF8String(link));
    put(*query, "objectlocation", "pasteboard");
    // Only the preview goes to the large data here; passing no file bytes leaves "file_data" out
    // of the new dictionary.
    setPasteBoardPrevImageData(object.previewImageData, nullptr);
    return urlWithQueryItem(query, type);
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithCommonContentObject(const KKApiCommonContentObject& object, unsigned type)
{
    size_t texts = object.textArray ? object.textArray->count() : 0;
    size_t pictures = object.pictureDataArray ? object.pictureDataArray->count() : 0;
    // A non-empty preview plus at least one text or picture is required; both failures share one
    // log line.
    if (bytesOf(object.previewImageData) == 0 || (texts == 0 && pictures == 0)) {
        KKAPI_LOG("param error: image data is nil");
        return nullptr;
    }
    if (bytesOf(object.previewImageData) > KKPreviewLimit) {
        KKAPI_LOG("param error: preview image data is too big");
        return nullptr;
    }
    // At most one text and one picture are allowed; these and the checks below return nil without
    // a log line.
    if (unitsOf(object.title) > KKTitleLimit || texts > 1 || pictures > 1)
        return nullptr;
    // An entry that isn't a string (or, below, isn't data) is not length-checked and doesn't stop
    // the send.
    for (size_t i = 0; i < texts; ++i) {
        auto text = object.textArray->objectAtIndexAs<ns::String>(i);
        if (text && text->length() > KKTextLimit)
            return nullptr;
    }
    for (size_t i = 0; i < pictures; ++i) {
        auto picture = object.pictureDataArray->objectAtIndexAs<ns::Data>(i);
        if (picture && picture->length() > KKDataLimit)
            return nullptr;
    }
    // The whole object travels as the archived dictionary in the "file_data" slot, with no
    // separate preview entry.
    auto archive = archiveOf(object.toDictionary());
    if (!archive)
        return nullptr;
    auto query = baseQuery("common");
    setTitle(object.title, object.description, *query);
    put(*query, "objectlocation", "pasteboard");
    setPasteBoardPrevImageData(nullptr, archive);
    return urlWithQueryItem(query, type);
}

void KKApiMessageAndUrlConverter::setTitle(const Text& title, const Text& description, ns::MutableDictionary& queryItem)
{
    // Each field is added only when present, base64-encoded; an empty title still produces an
    // empty entry.
    if (title)
        put(queryItem, "title", *KKOpenApiUtility::base64EncodedStringWithUTF8String(title));
    if (description)
        put(queryItem, "description", *KKOpenApiUtility::base64EncodedStringWithUTF8String(description));
}

// Unlike the other builders' previews, this places the base64 preview in the query under
// "previewimageData" instead of on the pasteboard.
void KKApiMessageAndUrlConverter::setPreviewImageData(const std::shared_ptr<ns::Data>& data, ns::MutableDictionary& queryItem)
{
    if (auto text = KKOpenApiUtility::base64EncodedStringWithData(data))
        put(queryItem, "previewimageData", *text);
}

void KKApiMessageAndUrlConverter::setPasteBoardPrevImageData(const std::shared_ptr<ns::Data>& preview, const std::shared_ptr<ns::Data>& fileData)
{
    // A fresh dictionary is built on each call, holding only the entries passed, and handed to the
    // datastore as a whole.
    auto large = ns::MutableDictionary::create();
    if (preview)
        large->setObject(preview, "previewimagedata");
    if (fileData)
        large->setObject(fileData, "file_data");
    KKApiDatastore::instance().setApiLargeData(large);
}

std::string KKApiMessageAndUrlConverter::smartURLString(const std::shared_ptr<ns::URL>& url)
{
    return url ? url->absoluteString() : std::string();
}

std::shared_ptr<ns::URL> KKApiMessageAndUrlConverter::urlWithQueryItem(const std::shared_ptr<ns::MutableDictionary>& queryItem, unsigned type)
{
    // Type 4 is marked as a response from the application; every other type gets no marker.
    if (type == 4)
        put(*queryItem, "messagetype", "responsefromapp");
    return KKApiURLEncoder::urlWithScheme("mkkapi", "share", "/to_fri", queryItem);
}

std::shared_ptr<KKApiMessage> KKApiMessageAndUrlConverter::messageWithUrlNoClipboard(const std::shared_ptr<ns::URL>& url)
{
    auto decoder = KKApiURLDecoder::decoderWithUrl(url);
    // A URL without a host or without query entries gives nil before the host is compared.
    if (!decoder || !decoder->host || decoder->queryItem->count() == 0)
        return nullptr;
    if (*decoder->host == "request_from_kk")
        return messageWithRequestFromKK(*decoder);
    if (*decoder->host == "response_from_kk")
        return messageWithResponseFromKK(*decoder);
    return nullptr;
}

std::shared_ptr<KKApiMessage> KKApiMessageAndUrlConverter::messageWithRequestFromKK(const KKApiURLDecoder& decoder)
{
    // "/pick" becomes a type 3 message with no object, and "/view" a type 1 message whose object
    // may be nil if the query can't be turned into one.
    if (decoder.path == "/pick")
        return KKApiMessage::messageWithObject(nullptr, 3);
    if (decoder.path == "/view")
        return KKApiMessage::messageWithObject(getObjectByUrl(decoder), 1);
    return nullptr;
}

std::shared_ptr<KKApiMessage> KKApiMessageAndUrlConverter::messageWithResponseFromKK(const KKApiURLDecoder& decoder)
{
    auto result = std::make_shared<KKApiResultObject>();
    // The error code is taken as plain text, while the description is base64-decoded and becomes
    // nullopt when it won't decode.
    result->error = queryText(decoder, "error");
    if (auto text = queryText(decoder, "error_description"))
        result->errorDescription = KKOpenApiUtility::UTF8StringWithBase64String(text);
    return KKApiMessage::messageWithObject(result, 6);
}

std::shared_ptr<KKApiMessage> KKApiMessageAndUrlConverter::messageWithUrlUsedClipboard(const std::shared_ptr<ns::URL>& url)
{
    auto decoder = KKApiURLDecoder::decoderWithUrl(url);
    // Only an explicit "true" for "NeedToGetData" lets the stored message be read; a missing entry
    // gives nil.
    if (!decoder || queryText(*decoder, "NeedToGetData") != "true")
        return nullptr;
    return KKApiDatastore::instance().getApiMessage();
}

std::shared_ptr<KKApiObject> KKApiMessageAndUrlConverter::getObjectByUrl(const KKApiURLDecoder& decoder)
{
    // A URL without "file_type" yields no object at all.
    auto fileType = queryText(decoder, "file_type");
    if (!fileType)
        return nullptr;
    // Each of these fields is nullopt when absent or when it fails base64 or UTF-8 decoding, and
    // the object is built anyway.
    auto title = KKOpenApiUtility::UTF8StringWithBase64String(queryText(decoder, "title"));
    auto description = KKOpenApiUtility::UTF8StringWithBase64String(queryText(decoder, "description"));
    auto linkText = KKOpenApiUtility::UTF8StringWithBase64String(queryText(decoder, "url"));
    auto link = linkText ? ns::URL::URLWithString(*linkText) : nullptr;
    const auto& type = *fileType;
    if (type == "text") {
        // Text travels inside the URL itself, so it is the only kind built without the large-data
        // dictionary.
        auto text = KKApiTextObject::objectWithText(KKOpenApiUtility::UTF8StringWithBase64String(queryText(decoder, "file_data")));
        text->title = title;
        text->description = description;
        return text;
    }
    // Every other kind reads its bytes and preview from the datastore's large data; a missing
    // dictionary or entry gives null values.
    auto large = KKApiDatastore::instance().getApiLargeData();
    auto largeData = [&](std::string_view key) { return large ? large->objectForKeyAs<ns::Data>(key) : nullptr; };
    // Both "img" and "image" are accepted on input, although outgoing images are always sent as
    // "img".
    if (type == "img" || type == "image")
        return KKApiImageObject::objectWithData(largeData("file_data"), largeData("previewimagedata"), title, description);
    if (type == "file")
        return KKApiExtendObject::objectWithData(largeData("file_data"), largeData("previewimagedata"), title, description);
    if (type == "audio")
        return KKApiAudioObject::objectWithURL(link, title, description, largeData("previewimagedata"));
    if (type == "video")
        return KKApiVideoObject::objectWithURL(link, title, description, largeData("previewimagedata"));
    if (type == "news")
        return KKApiNewsObject::objectWithURL(link, title, description, largeData("previewimagedata"));
    // A plain URL object is rebuilt with content type 0.
    if (type == "url")
        return KKApiURLObject::objectWithURL(link, title, description, largeData("previewimagedata"), 0);
    // Common content is rebuilt from the whole large-data dictionary, not from one entry of it.
    if (type == "common")
        return KKApiCommonContentObject::objectWithDictionary(large);
    return nullptr;
}

} // namespace kk
