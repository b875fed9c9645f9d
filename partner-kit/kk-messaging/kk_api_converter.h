// Messages to and from KK as URLs: a message becomes an "mkkapi://share/to_fri" URL whose
// query carries the small values as base64, the bulky ones riding on the large-data pasteboard;
// URLs KK opens on the application ("request_from_kk", "response_from_kk") become messages.
//
// Rules: every refusal writes one line to the KK API log and answers nil; lengths of text
// count UTF-16 units, of data bytes. Reading never raises.
#pragma once

#include "partner-kit/kk-messaging/kk_api_object.h"
#include "partner-kit/kk-messaging/kk_api_url_coding.h"

#include <memory>
#include <optional>
#include <string>

namespace kk {

inline constexpr size_t KKTitleLimit = 128;
inline constexpr size_t KKDescriptionLimit = 512;
inline constexpr size_t KKTextLimit = 1536;
inline constexpr size_t KKLinkLimit = 512;
inline constexpr size_t KKDataLimit = 5242880;
inline constexpr size_t KKPreviewLimit = 1048576;

class KKOpenApiUtility {
public:
    static bool canOpenURL(const std::shared_ptr<ns::URL>& url);
    // 0 when the URL was opened, -1 otherwise.
    static int openURL(const std::shared_ptr<ns::URL>& url);
    static std::optional<std::string> base64EncodedStringWithData(const std::shared_ptr<ns::Data>& data);
    static std::optional<std::string> base64EncodedStringWithUTF8String(const std::optional<std::string>& text);
    static std::shared_ptr<ns::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);
    // nullopt when the text does not decode or its bytes are not UTF-8.
    static std::optional<std::string> UTF8StringWithBase64String(const std::optional<std::string>& text);
};

class KKApiMessageAndUrlConverter {
public:
    static std::shared_ptr<ns::URL> urlWithMessage(const std::shared_ptr<KKApiMessage>& message);
    static std::shared_ptr<KKApiMessage> messageWithUrl(const std::shared_ptr<ns::URL>& url) { return messageWithUrlNoClipboard(url); }
    static std::shared_ptr<KKApiMessage> messageWithUrlNoClipboard(const std::shared_ptr<ns::URL>& url);
    static std::shared_ptr<KKApiMessage> messageWithRequestFromKK(const KKApiURLDecoder& decoder);
    static std::shared_ptr<KKApiMessage> messageWithResponseFromKK(const KKApiURLDecoder& decoder);
    // The message on the message pasteboard when the URL's query says "NeedToGetData=true".
    static std::shared_ptr<KKApiMessage> messageWithUrlUsedClipboard(const std::shared_ptr<ns::URL>& url);

    static std::shared_ptr<ns::URL> urlWithTextObject(const KKApiTextObject& object, unsigned type);
    static std::shared_ptr<ns::URL> urlWithExtendObject(const KKApiExtendObject& object, unsigned type);
    static std::shared_ptr<ns::URL> urlWithImageObject(const KKApiImageObject& object, unsigned type);
    static std::shared_ptr<ns::URL> urlWithURLObject(const KKApiURLObject& object, unsigned type);
    static std::shared_ptr<ns::URL> urlWithCommonContentObject(const KKApiCommonContentObject& object, unsigned type);

    static void setTitle(const Text& title, const Text& description, ns::MutableDictionary& queryItem);
    static void setPreviewImageData(const std::shared_ptr<ns::Data>& data, ns::MutableDictionary& queryItem);
    // Replaces the large-data pasteboard with the entries given.
    static void setPasteBoardPrevImageData(const std::shared_ptr<ns::Data>& preview, const std::shared_ptr<ns::Data>& fileData);
    static std::string smartURLString(const std::shared_ptr<ns::URL>& url);
    static std::shared_ptr<KKApiObject> getObjectByUrl(const KKApiURLDecoder& decoder);
    static std::shared_ptr<ns::URL> urlWithQueryItem(const std::shared_ptr<ns::MutableDictionary>& queryItem, unsigned type);
};

class KKApiMessageUtil {
public:
    static std::shared_ptr<KKApiMessage> messageWithURL(const std::shared_ptr<ns::URL>& url) { return KKApiMessageAndUrlConverter::messageWithUrl(url); }
    static std::shared_ptr<ns::URL> URLWithMessage(const std::shared_ptr<KKApiMessage>& message) { return KKApiMessageAndUrlConverter::urlWithMessage(message); }
};

} // namespace kk
