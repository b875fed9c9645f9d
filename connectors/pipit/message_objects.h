// What a Pipit share carries: the message with its text, image and media attachment, the two
// request/response pairs that move a message, their dictionary forms and checks, and the word
// count behind the text limit.
//
// Rules: "__class" in a peer's dictionary makes only a registered class of the expected family
// (PPMessageObject for messages, PPBaseMediaObject's kinds for media); anything else is nil.
#pragma once

#include "connectors/pipit/transfer_objects.h"

#include <memory>

namespace cg {
class Image;
}

namespace pipit {

// Wide units (above 127, not blank) count 1; narrow units and blanks half, rounded up; only
// blanks: 0. Blanks above 127 are those of a fixed UTF-8 locale, not the process's.
size_t pp_wordCount(std::u16string_view text);

class PPImageObject final : public ns::Object {
public:
    std::string_view className() const override { return "PPImageObject"; }
    static std::shared_ptr<PPImageObject> object() { return std::make_shared<PPImageObject>(); }
    Text validate() const;
    static std::shared_ptr<ns::Dictionary> dictionaryWithImageObject(const PPImageObject& image);
    static std::shared_ptr<PPImageObject> imageObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);
    // The picture `imageData` holds; nil without data or when it is no picture.
    std::shared_ptr<cg::Image> image() const;
    std::shared_ptr<ns::Data> imageData;
};

class PPBaseMediaObject : public ns::Object {
public:
    std::string_view className() const override { return "PPBaseMediaObject"; }
    virtual Text validate() const;
    virtual void storeToDictionary(ns::MutableDictionary& dictionary) const;
    virtual void loadFromDictionary(const ns::Dictionary& dictionary);
    static std::shared_ptr<ns::Dictionary> dictionaryWithMediaObject(const PPBaseMediaObject& object);
    static std::shared_ptr<PPBaseMediaObject> mappedMediaObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);

    Text objectID, title, description;
    std::shared_ptr<ns::Data> thumbnailData;
    Text scheme;
};

class PPMusicObject final : public PPBaseMediaObject {
public:
    std::string_view className() const override { return "PPMusicObject"; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    Text musicUrl, musicLowBandUrl, musicStreamUrl, musicLowBandStreamUrl;
};

class PPVideoObject final : public PPBaseMediaObject {
public:
    std::string_view className() const override { return "PPVideoObject"; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    Text videoUrl, videoLowBandUrl, videoStreamUrl, videoLowBandStreamUrl;
};

class PPWebpageObject final : public PPBaseMediaObject {
public:
    std::string_view className() const override { return "PPWebpageObject"; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    Text webpageUrl;
};

class PPMessageObject final : public ns::Object {
public:
    std::string_view className() const override { return "PPMessageObject"; }
    static std::shared_ptr<PPMessageObject> message() { return std::make_shared<PPMessageObject>(); }
    Text validate() const;
    static std::shared_ptr<ns::Dictionary> dictionaryWithMessage(const PPMessageObject& message);
    static std::shared_ptr<PPMessageObject> messageWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);

    Text text;
    std::shared_ptr<PPImageObject> imageObject;
    std::shared_ptr<PPBaseMediaObject> mediaObject;
};

class PPSendMessageToPipitResponse final : public PPBaseResponse {
public:
    std::string_view className() const override { return "PPSendMessageToPipitResponse"; }
    bool canBeReceived() const override { return true; }
};

class PPSendMessageToPipitRequest final : public PPBaseRequest {
public:
    std::string_view className() const override { return "PPSendMessageToPipitRequest"; }
    static std::shared_ptr<PPSendMessageToPipitRequest> requestWithMessage(std::shared_ptr<PPMessageObject> message);
    bool canBeSent() const override { return true; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    std::shared_ptr<PPBaseResponse> associateResponse() const override { return std::make_shared<PPSendMessageToPipitResponse>(); }
    std::shared_ptr<PPMessageObject> message;
};

class PPProvideMessageForPipitResponse final : public PPBaseResponse {
public:
    std::string_view className() const override { return "PPProvideMessageForPipitResponse"; }
    static std::shared_ptr<PPProvideMessageForPipitResponse> responseWithMessage(std::shared_ptr<PPMessageObject> message);
    bool canBeSent() const override { return true; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    std::shared_ptr<PPMessageObject> message;
};

class PPProvideMessageForPipitRequest final : public PPBaseRequest {
public:
    std::string_view className() const override { return "PPProvideMessageForPipitRequest"; }
    bool canBeReceived() const override { return true; }
    std::shared_ptr<PPBaseResponse> associateResponse() const override { return std::make_shared<PPProvideMessageForPipitResponse>(); }
};

// Registers the message, media and message-carrying classes in the platform's class registry.
void registerMessageClasses();

} // namespace pipit
