// What the application exchanges with the KK messaging program: the content objects (text,
// file data, image, link with its media kind, rich common content, result), the message that
// carries one with its type, the ad item, and their keyed archives.
//
// Rules: content objects are archived only through KKApiObjectCoderImpl, under "objectType"
// (the first of its class tests the object passes); common content goes as a plain
// "KKApiObject". Reading never raises: an archive from a peer that is corrupt, of another
// class or with values of the wrong type reads as nil or as the fields missing.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/foundation/url.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kk {

using Text = std::optional<std::string>;

class KKApiObject : public ns::Object {
public:
    std::string_view className() const override { return "KKApiObject"; }
    Text title;
    Text description;
};

class KKApiTextObject final : public KKApiObject {
public:
    std::string_view className() const override { return "KKApiTextObject"; }
    static std::shared_ptr<KKApiTextObject> objectWithText(Text text);
    Text text;
};

class KKApiExtendObject : public KKApiObject {
public:
    std::string_view className() const override { return "KKApiExtendObject"; }
    static std::shared_ptr<KKApiExtendObject> objectWithData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Data> previewImageData, Text title, Text description);
    std::shared_ptr<ns::Data> data;
    std::shared_ptr<ns::Data> previewImageData;

protected:
    void fill(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Data> previewImageData, Text title, Text description);
};

// The image's bytes are its `data`.
class KKApiImageObject final : public KKApiExtendObject {
public:
    std::string_view className() const override { return "KKApiImageObject"; }
    static std::shared_ptr<KKApiImageObject> objectWithData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Data> previewImageData, Text title, Text description);
};

class KKApiResultObject final : public KKApiObject {
public:
    std::string_view className() const override { return "KKApiResultObject"; }
    Text error;
    Text errorDescription;
};

// targetContentType: 0 plain link, 1 audio, 2 video, 3 news.
class KKApiURLObject : public KKApiObject {
public:
    std::string_view className() const override { return "KKApiURLObject"; }
    static std::shared_ptr<KKApiURLObject> objectWithURL(std::shared_ptr<ns::URL> url);
    static std::shared_ptr<KKApiURLObject> objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData, int64_t targetContentType);
    int64_t targetContentType = 0;
    std::shared_ptr<ns::URL> url;
    std::shared_ptr<ns::Data> previewImageData;

protected:
    void fill(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData, int64_t targetContentType);
    template <class Media>
    static std::shared_ptr<Media> makeMedia(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData, int64_t kind);
};

class KKApiAudioObject final : public KKApiURLObject {
public:
    std::string_view className() const override { return "KKApiAudioObject"; }
    static std::shared_ptr<KKApiAudioObject> objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData);
};

class KKApiVideoObject final : public KKApiURLObject {
public:
    std::string_view className() const override { return "KKApiVideoObject"; }
    static std::shared_ptr<KKApiVideoObject> objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData);
};

class KKApiNewsObject final : public KKApiURLObject {
public:
    std::string_view className() const override { return "KKApiNewsObject"; }
    static std::shared_ptr<KKApiNewsObject> objectWithURL(std::shared_ptr<ns::URL> url, Text title, Text description, std::shared_ptr<ns::Data> previewImageData);
};

class KKApiCommonContentObject final : public KKApiObject {
public:
    std::string_view className() const override { return "KKApiCommonContentObject"; }
    static std::shared_ptr<KKApiCommonContentObject> objectWithLayoutType(unsigned layoutType, std::shared_ptr<ns::Array> textArray, std::shared_ptr<ns::Array> pictureArray, std::shared_ptr<ns::Data> previewImageData);
    // nil unless "textArray" or "pictureArray" is there; values of the wrong type count as missing.
    static std::shared_ptr<KKApiCommonContentObject> objectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);
    // Absent values leave their keys out.
    std::shared_ptr<ns::Dictionary> toDictionary() const;

    unsigned layoutType = 0;
    // Held, not borrowed: a caller may drop its own reference right after handing it over.
    std::shared_ptr<ns::Data> previewImageData;
    std::shared_ptr<ns::Array> textArray;         // of strings
    std::shared_ptr<ns::Array> pictureDataArray;  // of data
};

class KKApiAdItem final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "KKApiAdItem";
    std::string_view className() const override { return ClassName; }
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // The fields are read only from an archive at "version" 1.
    void initWithCoder(ns::KeyedUnarchiver& coder);

    Text title;
    Text description;
    std::shared_ptr<ns::Data> imageData;
    std::shared_ptr<ns::URL> target;
};

class KKApiMessage final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "KKApiMessage";
    std::string_view className() const override { return ClassName; }
    static std::shared_ptr<KKApiMessage> messageWithObject(std::shared_ptr<KKApiObject> object) { return messageWithObject(std::move(object), 5); }
    static std::shared_ptr<KKApiMessage> messageWithObject(std::shared_ptr<KKApiObject> object, unsigned type);
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // An archive at "ApiVersion" 0 or below leaves the message empty.
    void initWithCoder(ns::KeyedUnarchiver& coder);

    unsigned type = 0;
    std::shared_ptr<KKApiObject> object;
};

// Archives a content object by its class; reads one back by the "objectType" it names.
class KKApiObjectCoderImpl final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "KKApiObjectCoderImpl";
    std::string_view className() const override { return ClassName; }
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder);
    std::shared_ptr<KKApiObject> obj;
};

// Registers the message, coder and ad-item classes with the archives' class registry.
void registerKKApiClasses();

// The archive of a message, ad item or coder; nil when it cannot be archived.
std::shared_ptr<ns::Data> archiveOf(const ns::Id& object);
// The root of an archive when it is of class T; nil for anything else, never raises.
ns::Id unarchiveSafely(const ns::Data& data);
template <class T>
std::shared_ptr<T> unarchiveAs(const std::shared_ptr<ns::Data>& data)
{
    return data ? ns::as<T>(unarchiveSafely(*data)) : nullptr;
}

} // namespace kk
