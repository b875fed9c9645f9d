/*
 * Builds the KK content objects and gives the message, ad item and coder wrapper their keyed
 * archives. A message archives its type, plus a separate archive of a KKApiObjectCoderImpl that
 * wraps its content object. The wrapper writes the object's class name under "objectType" and its
 * fields by class branch. Reading looks that name up in objectOfType, builds an empty object of
 * that class and fills the fields again. Every decode goes through unarchiveSafely, which
 * registers the classes itself, limits decoding to an allowed class set and turns a raised
 * ns::Exception into nil.
 */
#include "partner-kit/kk-messaging/kk_api_object.h"

#include "partner-kit/kk-messaging/kk_coding_internal.h"

#include "platform/foundation/number.h"

#include <functional>

namespace kk {

namespace {

using coding::encodeText;
using coding::objectFor;
using coding::registerCoding;
using coding::textFor;

// A value that is not data, or is missing, reads as nil, so one bad field leaves only that field
// empty.
std::shared_ptr<ns::Data> dataFor(ns::KeyedUnarchiver& coder, std::string_view key)
{
    return ns::as<ns::Data>(objectFor(coder, key));
}

// Same as dataFor, for links: anything but a URL reads as nil.
std::shared_ptr<ns::URL> urlFor(ns::KeyedUnarchiver& coder, std::string_view key)
{
    return ns::as<ns::URL>(objectFor(coder, key));
}

// A value that is not a number reads as 0 rather than failing the whole record.
int64_t integerFor(const ns::KeyedUnarchiver& coder, std::string_view key)
{
    try {
        return coder.decodeInt64ForKey(key);
    } catch (const ns::Exception&) {
        return 0;
    }
}

// Used for the "layoutType" entry of the common-content dictionary.
std::shared_ptr<ns::Number> unsignedNumber(unsigned value)
{
    return ns::Number::numberWithUnsignedInt(value);
}

} // namespace

std::shared_ptr<KKApiTextObject> KKApiTextObject::objectWithText(Text text)
{
    auto object = std::make_shared<KKApiTextObject>();
    object->text = std::move(text);
    return object;
}

// Shared by the extend and image factories; it is protected, so only the class and its image
// subclass call it. Each argument is moved in, so the caller's values are consumed.
void KKApiExtendObject::fill(std::shared_ptr<ns::Data> bytes, std::shared_ptr<ns::Data> preview, Text newTitle, Text newDescription)
{
    data = std::move(bytes);
    previewImageData = std::move(preview);
    title = std::move(newTitle);
    description = std::move(newDescription);
}

std::shared_ptr<KKApiExtendObject> KKApiExtendObject::objectWithData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Data> previewImageData, Text title, Text description)
{
    auto object = std::make_shared<KKApiExtendObject>();
    object->fill(std::move(data), std::move(previewImageData), std::move(title), std::move(description));
    return object;
}

std::shared_ptr<KKApiImageObject> KKApiImageObject::objectWithData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Data> previewImageData, Text title, Text description)
{
    auto object = std::make_shared<KKApiImageObject>();
    object->fill(std::move(data), std::move(previewImageData), std::move(title), std::move(description));
    return object;
}

void KKApiURLObject::fill(std::shared_ptr<ns::URL> link, Text newTitle, Text newDescription, std::shared_ptr<ns::Data> preview, int64_t type)
{
    url = std::move(link);
    title = std::move(newTitle);
    description = std::move(newDescription);
    previewImageData = std::move(preview);
    targetContentType = type;
}

// Leaves title, description and preview empty and targetContentType at 0, the plain-link kind.
std::shared_ptr<KKApiURLObject> KKApiURLObject::objectWithURL(std::shared_ptr<ns::URL> url)
{
    auto object = std::make_shared<KKApiURLObject>();
    object->url = std::move(url);
    return object;
}

std::shared_ptr<KKApiURLObject> KKApiURLObject::objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData, int64_t targetContentType)
{
    auto object = std::make_shared<KKApiURLObject>();
    object->fill(std::move(url), std::move(title), std::move(description), std::move(previewImageData), targetContentType);
    return object;
}

// Builds a media subclass and fills its inherited link fields through the base class. The kind
// becomes targetContentType, so the class and that number both record the media kind.
template <class Media>
std::shared_ptr<Media> KKApiURLObject::makeMedia(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData, int64_t kind)
{
    auto object = std::make_shared<Media>();
    static_cast<KKApiURLObject&>(*object).fill(std::move(url), std::move(title), std::move(description), std::move(previewImageData), kind);
    return object;
}

std::shared_ptr<KKApiAudioObject> KKApiAudioObject::objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData)
{
    // Kind 1, audio in the targetContentType table.
    return makeMedia<KKApiAudioObject>(std::move(url), std::move(title), std::move(description), std::move(previewImageData), 1);
}

std::shared_ptr<KKApiVideoObject> KKApiVideoObject::objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData)
{
    // Kind 2, video.
    return makeMedia<KKApiVideoObject>(std::move(url), std::move(title), std::move(description), std::move(previewImageData), 2);
}

std::shared_ptr<KKApiNewsObject> KKApiNewsObject::objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData)
{
    // Kind 3, news.
    return makeMedia<KKApiNewsObject>(std::move(url), std::move(title), std::move(description), std::move(previewImageData), 3);
}

std::shared_ptr<KKApiCommonContentObject> KKApiCommonContentObject::objectWithLayoutType(unsigned layoutType, std::shared_ptr<ns::Array> textArray, std::shared_ptr<ns::Array> pictureArray, std::shared_ptr<ns::Data> previewImageData)
{
    auto object = std::make_shared<KKApiCommonContentObject>();
    object->layoutType = layoutType;
    object->textArray = std::move(textArray);
    object->pictureDataArray = std::move(pictureArray);
    object->previewImageData = std::move(previewImageData);
    return object;
}

// A null dictionary, or one with neither array, gives nil. "layoutType" may be a number or a
// numeric string; any other value leaves layout at 0. The preview key is spelled
// "previewimageData", the same as in toDictionary, and the two must keep matching.
std::shared_ptr<KKApiCommonContentObject> KKApiCommonContentObject::objectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    if (!dictionary)
        return nullptr;
    auto texts = dictionary->objectForKeyAs<ns::Array>("textArray");
    auto pictures = dictionary->objectForKeyAs<ns::Array>("pictureArray");
    if (!texts && !pictures)
        return nullptr;
    unsigned layout = 0;
    auto value = dictionary->objectForKey("layoutType");
    if (auto number = ns::as<ns::Number>(value))
        layout = static_cast<unsigned>(number->longLongValue());
    else if (auto text = ns::as<ns::String>(value))
        layout = static_cast<unsigned>(text->integerValue());
    return objectWithLayoutType(layout, texts, pictures, dictionary->objectForKeyAs<ns::Data>("previewimageData"));
}

// "layoutType" is always written. A common content with neither array therefore writes a
// dictionary that objectWithDictionary reads back as nil.
std::shared_ptr<ns::Dictionary> KKApiCommonContentObject::toDictionary() const
{
    auto dictionary = ns::MutableDictionary::create();
    if (textArray)
        dictionary->setObject(textArray, "textArray");
    if (pictureDataArray)
        dictionary->setObject(pictureDataArray, "pictureArray");
    dictionary->setObject(unsignedNumber(layoutType), "layoutType");
    if (previewImageData)
        dictionary->setObject(previewImageData, "previewimageData");
    return dictionary;
}

// Ad items use their own short keys ("desc", "imgdata"), unlike the content objects'
// "description".
void KKApiAdItem::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    coder.encodeInt64(1, "version");
    encodeText(coder, title, "title");
    encodeText(coder, description, "desc");
    coder.encodeObject(imageData, "imgdata");
    coder.encodeObject(target, "target");
}

void KKApiAdItem::initWithCoder(ns::KeyedUnarchiver& coder)
{
    // Only version exactly 1 is read. Any other version leaves every field at its default rather
    // than failing the decode.
    if (integerFor(coder, "version") != 1)
        return;
    title = textFor(coder, "title");
    description = textFor(coder, "desc");
    imageData = dataFor(coder, "imgdata");
    target = urlFor(coder, "target");
}

std::shared_ptr<KKApiMessage> KKApiMessage::messageWithObject(std::shared_ptr<KKApiObject> object, unsigned type)
{
    auto message = std::make_shared<KKApiMessage>();
    message->object = std::move(object);
    message->type = type;
    return message;
}

// The content object is stored as nested archive data, not as an object, so reading it back takes
// a second decode through unarchiveSafely under the same class limits.
void KKApiMessage::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    coder.encodeInt64(1, "ApiVersion");
    coder.encodeInt64(type, "type");
    auto wrapper = std::make_shared<KKApiObjectCoderImpl>();
    wrapper->obj = object;
    coder.encodeObject(archiveOf(wrapper), "object");
}

void KKApiMessage::initWithCoder(ns::KeyedUnarchiver& coder)
{
    if (integerFor(coder, "ApiVersion") <= 0)
        return;
    // The stored 64-bit value is cut to unsigned: 4294967301 (2^32 + 5) would read as type 5.
    type = static_cast<unsigned>(integerFor(coder, "type"));
    // A missing, undecodable or wrongly typed "object" leaves object null while the type is still
    // set.
    if (auto wrapper = unarchiveAs<KKApiObjectCoderImpl>(dataFor(coder, "object")))
        object = wrapper->obj;
}

namespace {

// The archive's name for an object: the first class test it passes, in this order, so a
// subclass the list does not know goes as its nearest listed ancestor.
std::string_view objectTypeOf(const KKApiObject& object)
{
    // Subclasses must stay ahead of their bases: image before extend, audio, video and news before
    // link. Moved below their base, they would be archived under the base name and read back as
    // that base class.
    if (dynamic_cast<const KKApiTextObject*>(&object))
        return "KKApiTextObject";
    if (dynamic_cast<const KKApiImageObject*>(&object))
        return "KKApiImageObject";
    if (dynamic_cast<const KKApiExtendObject*>(&object))
        return "KKApiExtendObject";
    if (dynamic_cast<const KKApiAudioObject*>(&object))
        return "KKApiAudioObject";
    if (dynamic_cast<const KKApiVideoObject*>(&object))
        return "KKApiVideoObject";
    if (dynamic_cast<const KKApiNewsObject*>(&object))
        return "KKApiNewsObject";
    if (dynamic_cast<const KKApiURLObject*>(&object))
        return "KKApiURLObject";
    if (dynamic_cast<const KKApiResultObject*>(&object))
        return "KKApiResultObject";
    // Common content and any other type reach here. Only title and description are archived for
    // them, not their arrays.
    return "KKApiObject";
}

std::shared_ptr<KKApiObject> objectOfType(std::string_view type)
{
    // The list must hold every name objectTypeOf can produce, or such objects would read back as
    // nil. The table is built once, on first use.
    static const std::pair<std::string_view, std::function<std::shared_ptr<KKApiObject>()>> makers[] = {
        { "KKApiTextObject", [] { return std::make_shared<KKApiTextObject>(); } },
        { "KKApiImageObject", [] { return std::make_shared<KKApiImageObject>(); } },
        { "KKApiExtendObject", [] { return std::make_shared<KKApiExtendObject>(); } },
        { "KKApiAudioObject", [] { return std::make_shared<KKApiAudioObject>(); } },
        { "KKApiVideoObject", [] { return std::make_shared<KKApiVideoObject>(); } },
        { "KKApiNewsObject", [] { return std::make_shared<KKApiNewsObject>(); } },
        { "KKApiURLObject", [] { return std::make_shared<KKApiURLObject>(); } },
        { "KKApiResultObject", [] { return std::make_shared<KKApiResultObject>(); } },
        { "KKApiObject", [] { return std::make_shared<KKApiObject>(); } },
    };
    for (const auto& [name, make] : makers)
        if (name == type)
            return make();
    // An unknown name, for example from another program's archive, gives nil and the wrapper stays
    // empty.
    return nullptr;
}

} // namespace

void KKApiObjectCoderImpl::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    // An empty wrapper writes no keys. Reading that back finds no "objectType" and leaves obj
    // null.
    if (!obj)
        return;
    auto type = objectTypeOf(*obj);
    coder.encodeObject(ns::str(type), "objectType");
    coder.encodeInt64(1, "ApiVersion");
    encodeText(coder, obj->title, "title");
    encodeText(coder, obj->description, "description");
    // Images take the extend branch and the media subclasses take the link branch, because
    // dynamic_cast matches base classes too.
    if (auto text = dynamic_cast<const KKApiTextObject*>(obj.get())) {
        encodeText(coder, text->text, "text");
    } else if (auto extend = dynamic_cast<const KKApiExtendObject*>(obj.get())) {
        coder.encodeObject(extend->data, "data");
        coder.encodeObject(extend->previewImageData, "previewImageData");
    } else if (auto link = dynamic_cast<const KKApiURLObject*>(obj.get())) {
        coder.encodeInt64(link->targetContentType, "targetContentType");
        coder.encodeObject(link->url, "url");
        coder.encodeObject(link->previewImageData, "previewImageData");
    } else if (auto result = dynamic_cast<const KKApiResultObject*>(obj.get())) {
        encodeText(coder, result->error, "error");
        encodeText(coder, result->errorDescription, "errorDescription");
    }
}

void KKApiObjectCoderImpl::initWithCoder(ns::KeyedUnarchiver& coder)
{
    // A missing or non-string "objectType" leaves obj null.
    auto type = ns::as<ns::String>(objectFor(coder, "objectType"));
    if (!type)
        return;
    obj = objectOfType(type->utf8());
    // obj is assigned before the version check, so an archive with "ApiVersion" below 1 reads as
    // an empty object of the named class, not as nil.
    if (!obj || integerFor(coder, "ApiVersion") < 1)
        return;
    obj->title = textFor(coder, "title");
    obj->description = textFor(coder, "description");
    // The branches mirror encodeWithCoder in order and keys. A key added on one side must be added
    // on the other.
    if (auto text = dynamic_cast<KKApiTextObject*>(obj.get())) {
        text->text = textFor(coder, "text");
    } else if (auto extend = dynamic_cast<KKApiExtendObject*>(obj.get())) {
        extend->data = dataFor(coder, "data");
        extend->previewImageData = dataFor(coder, "previewImageData");
    } else if (auto link = dynamic_cast<KKApiURLObject*>(obj.get())) {
        link->targetContentType = integerFor(coder, "targetContentType");
        link->url = urlFor(coder, "url");
        link->previewImageData = dataFor(coder, "previewImageData");
    } else if (auto result = dynamic_cast<KKApiResultObject*>(obj.get())) {
        result->error = textFor(coder, "error");
        result->errorDescription = textFor(coder, "errorDescription");
    }
}

// Called at the start of every unarchiveSafely, so callers need not register the classes before
// decoding.
void registerKKApiClasses()
{
    registerCoding<KKApiMessage>();
    registerCoding<KKApiObjectCoderImpl>();
    registerCoding<KKApiAdItem>();
}

// Any ns::Exception raised while archiving becomes nil; callers must handle a null result.
std::shared_ptr<ns::Data> archiveOf(const ns::Id& object)
{
    try {
        return ns::KeyedArchiver::archivedDataWithRootObject(object);
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

ns::Id unarchiveSafely(const ns::Data& data)
{
    registerKKApiClasses();
    // Any program writes the KK pasteboards: only what KK records are made of is decoded (their
    // classes, property lists, links and null markers), never another registered class.
    static const auto classes = [] {
        // Starts from the property-list classes and adds the null marker, links, the three coding
        // classes and the two other class names KK records contain.
        auto allowed = ns::KeyedUnarchiver::propertyListClasses();
        allowed.insert({ "NSNull", "NSURL", std::string(KKApiMessage::ClassName), std::string(KKApiObjectCoderImpl::ClassName),
            std::string(KKApiAdItem::ClassName), "KKPluginMetadata", "KKDataArray" });
        return allowed;
    }();
    // A decode that raises ns::Exception, for corrupt data or a class outside the set, answers nil
    // instead.
    try {
        return ns::KeyedUnarchiver::unarchivedObjectOfClasses(classes, data);
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

} // namespace kk
