// The objects an application exchanges with the Palaver client: requests, responses, the media
// message and its media objects, and the flat records of the codec's internal readers.
//
// Rules: plain values, no behaviour beyond the thumbnail helper; strings are counted in UTF-16
// units by the codec (app_communicate_data.h), which alone decides what travels.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cg {
// Only declared here; pv_objects.cpp includes the graphics header that the thumbnail helper needs.
class Image;
}

namespace palaver {

using Text = std::optional<std::string>;
using Bytes = std::shared_ptr<ns::Data>;

// Base of every request; type is a plain integer, 0 until set.
class BaseReq : public ns::Object {
public:
    std::string_view className() const override { return "BaseReq"; }
    int type = 0;
};

// Base of every response: errCode starts at 0 and errStr absent, with type as in BaseReq.
class BaseResp : public ns::Object {
public:
    std::string_view className() const override { return "BaseResp"; }
    int errCode = 0;
    Text errStr;
    int type = 0;
};

// Common base of the media objects; it holds no fields, and each subclass overrides className with
// its own name.
class PVMediaObject : public ns::Object {
public:
    std::string_view className() const override { return "PVMediaObject"; }
};

class PVImageObject final : public PVMediaObject {
public:
    // The static factory returns a fresh default instance owned by a shared_ptr; the other media
    // objects and the messages have the same kind of factory.
    static std::shared_ptr<PVImageObject> object() { return std::make_shared<PVImageObject>(); }
    std::string_view className() const override { return "PVImageObject"; }
    // Image bytes and image address are both optional; nothing here requires either one to be set.
    Bytes imageData;
    Text imageUrl;
};

class PVMusicObject final : public PVMediaObject {
public:
    static std::shared_ptr<PVMusicObject> object() { return std::make_shared<PVMusicObject>(); }
    std::string_view className() const override { return "PVMusicObject"; }
    // Four optional addresses, all absent by default.
    Text musicUrl, musicLowBandUrl, musicDataUrl, musicLowBandDataUrl;
};

class PVVideoObject final : public PVMediaObject {
public:
    static std::shared_ptr<PVVideoObject> object() { return std::make_shared<PVVideoObject>(); }
    std::string_view className() const override { return "PVVideoObject"; }
    Text videoUrl, videoLowBandUrl;
};

class PVWebpageObject final : public PVMediaObject {
public:
    static std::shared_ptr<PVWebpageObject> object() { return std::make_shared<PVWebpageObject>(); }
    std::string_view className() const override { return "PVWebpageObject"; }
    Text webpageUrl;
};

class PVAppExtendObject final : public PVMediaObject {
public:
    static std::shared_ptr<PVAppExtendObject> object() { return std::make_shared<PVAppExtendObject>(); }
    std::string_view className() const override { return "PVAppExtendObject"; }
    Text extInfo;
    Bytes fileData;
    Text url;
};

class PVEmoticonObject final : public PVMediaObject {
public:
    static std::shared_ptr<PVEmoticonObject> object() { return std::make_shared<PVEmoticonObject>(); }
    std::string_view className() const override { return "PVEmoticonObject"; }
    Bytes emoticonData;
};

// Title, description, thumbnail and one media object, any of which can be absent; mediaObject is
// typed by the base so it can hold any PVMediaObject subclass.
class PVMediaMessage final : public ns::Object {
public:
    static std::shared_ptr<PVMediaMessage> message() { return std::make_shared<PVMediaMessage>(); }
    std::string_view className() const override { return "PVMediaMessage"; }
    // The image's JPEG encoding at quality 0.6; nil leaves the thumbnail as it was.
    void setThumbImage(const std::shared_ptr<cg::Image>& image);

    Text title;
    Text description;
    // Filled by setThumbImage from an image, or set directly with bytes already encoded.
    Bytes thumbData;
    std::shared_ptr<PVMediaObject> mediaObject;
};

// Request carrying text or a media message; bText and scene are plain values, false and 0 until
// set.
class SendMessageToPVReq final : public BaseReq {
public:
    std::string_view className() const override { return "SendMessageToPVReq"; }
    Text text;
    std::shared_ptr<PVMediaMessage> message;
    bool bText = false;
    int scene = 0;
};

class SendMessageToPVResp final : public BaseResp {
public:
    std::string_view className() const override { return "SendMessageToPVResp"; }
};

class SendAuthReq final : public BaseReq {
public:
    std::string_view className() const override { return "SendAuthReq"; }
    Text scope, state;
};

// Answer to an authorization: user name, token, expiry date and state, each optional; expireDate
// is null until set.
class SendAuthResp final : public BaseResp {
public:
    std::string_view className() const override { return "SendAuthResp"; }
    Text userName, token;
    std::shared_ptr<ns::Date> expireDate;
    Text state;
};

class GetMessageFromPVReq final : public BaseReq {
public:
    std::string_view className() const override { return "GetMessageFromPVReq"; }
};

// Response carrying content back in the same text, message and bText shape as SendMessageToPVReq,
// without a scene.
class GetMessageFromPVResp final : public BaseResp {
public:
    std::string_view className() const override { return "GetMessageFromPVResp"; }
    Text text;
    std::shared_ptr<PVMediaMessage> message;
    bool bText = false;
};

// Request that holds only a message.
class ShowMessageFromPVReq final : public BaseReq {
public:
    std::string_view className() const override { return "ShowMessageFromPVReq"; }
    std::shared_ptr<PVMediaMessage> message;
};

class ShowMessageFromPVResp final : public BaseResp {
public:
    std::string_view className() const override { return "ShowMessageFromPVResp"; }
};

// Flat record of the codec's internal reader: the message's title, description and thumbnail side
// by side with the media fields, the media kind held as the number objectType, 0 by default.
class PVMediaInternalMessage final : public ns::Object {
public:
    static std::shared_ptr<PVMediaInternalMessage> message() { return std::make_shared<PVMediaInternalMessage>(); }
    std::string_view className() const override { return "PVMediaInternalMessage"; }
    Text title, description;
    Bytes thumbData;
    uint32_t objectType = 0;
    Text extInfo;
    Bytes fileData;
    Text mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl, fileExt;
};

// Flat record of scope and state, the same two fields as SendAuthReq but without the request base.
class PVAuthInternal final : public ns::Object {
public:
    std::string_view className() const override { return "PVAuthInternal"; }
    Text scope, state;
};

} // namespace palaver
