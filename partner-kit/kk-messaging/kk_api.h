// The application's side of the KK messaging exchange: registration with KK on the shared
// registration pasteboard, sending a message to KK as an "mkkapi" URL, and turning a URL KK
// opens on the application back into a message, a request (`onReq`) or a response (`onResp`).
//
// Rules: failures are result codes, false or nil, with a line in the KK API log; nothing is
// shown and nothing raises. Registration writes the one piece of state, the datastore's
// scheme. Main thread only.
#pragma once

#include "partner-kit/kk-messaging/kk_api_object.h"

#include "platform/foundation/object.h"
#include "platform/foundation/url.h"

#include <memory>
#include <string>
#include <vector>

namespace kk {

// Result codes of sending.
enum KKApiSendResult : int {
    KKApiSendOpenFailed = -1,       // not opened, or the request or response is not of the expected kind
    KKApiSendSuccess = 0,
    KKApiSendNotInstalled = 1,
    KKApiSendNotSupported = 2,
    KKApiSendIllegalType = 3,
    KKApiSendNilObject = 4,
    KKApiSendIllegalObject = 5,
    KKApiSendNotRegistered = 6,
};

class KKBaseReq : public ns::Object {
public:
    std::string_view className() const override { return "KKBaseReq"; }
    int type = 0;
};

class GetMessageFromKKReq final : public KKBaseReq {
public:
    std::string_view className() const override { return "GetMessageFromKKReq"; }
    static std::shared_ptr<GetMessageFromKKReq> req();
};

class SendMessageToKKReq final : public KKBaseReq {
public:
    std::string_view className() const override { return "SendMessageToKKReq"; }
    static std::shared_ptr<SendMessageToKKReq> reqWithContent(std::shared_ptr<KKApiObject> message);
    std::shared_ptr<KKApiObject> message;
};

class ShowMessageFromKKReq final : public KKBaseReq {
public:
    std::string_view className() const override { return "ShowMessageFromKKReq"; }
    static std::shared_ptr<ShowMessageFromKKReq> reqWithContent(std::shared_ptr<KKApiObject> message);
    std::shared_ptr<KKApiObject> message;
};

class KKBaseResp : public ns::Object {
public:
    std::string_view className() const override { return "KKBaseResp"; }
    Text result;
    Text errorDescription;
    int type = 0;
};

// Its type stays 0.
class ShowMessageFromKKResp final : public KKBaseResp {
public:
    std::string_view className() const override { return "ShowMessageFromKKResp"; }
    static std::shared_ptr<ShowMessageFromKKResp> respWithResult(Text result, Text errorDescription);
};

class GetMessageFromKKResp final : public KKBaseResp {
public:
    std::string_view className() const override { return "GetMessageFromKKResp"; }
    static std::shared_ptr<GetMessageFromKKResp> respWithContent(std::shared_ptr<KKApiObject> message);
    std::shared_ptr<KKApiObject> message;
};

class SendMessageToKKResp final : public KKBaseResp {
public:
    std::string_view className() const override { return "SendMessageToKKResp"; }
    static std::shared_ptr<SendMessageToKKResp> respWithResult(Text result, Text errorDescription);
};

// What the application hears of KK; both calls are optional.
class KKApiDelegate {
public:
    virtual ~KKApiDelegate() = default;
    virtual void onReq(const std::shared_ptr<KKBaseReq>&) { }
    virtual void onResp(const std::shared_ptr<KKBaseResp>&) { }
};

class KKApi {
public:
    // Writes the application's record (scheme = `pluginId`, bundle identifier, version, display
    // name and at most two icons) to the registration pasteboard, replacing its earlier record in
    // place, and keeps `pluginId` as the scheme KK answers on.
    static void registerPluginWithId(const std::string& pluginId);
    static int sendMessage(const std::shared_ptr<KKApiMessage>& message);
    static std::shared_ptr<KKApiMessage> handleOpenURL(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation);
    static std::shared_ptr<KKApiMessage> handleOpenURL(const std::shared_ptr<ns::URL>& url) { return handleOpenURL(url, {}, nullptr); }
    static std::vector<std::shared_ptr<KKApiAdItem>> getAdItemArray();
    static bool isKKInstalled();
    static bool isKKSupportApi();
    static std::string getKKInstallURL();
    static bool openKKApp();
};

class KKApiInterface {
public:
    static void showMessageRequestFromKK(const std::shared_ptr<KKApiObject>& object, const std::shared_ptr<KKApiDelegate>& delegate);
    static void getMessageRequestFromKK(const std::shared_ptr<KKApiDelegate>& delegate);
    static int SendMessageToKKRequest(const std::shared_ptr<KKApiMessage>& message);
    static int responseToGetMessageFromKK(const std::shared_ptr<KKApiMessage>& message);
    static int responseToShowMessageFromKK(const std::shared_ptr<KKApiMessage>& message);
    static bool responseToSendMessageToKK(const std::shared_ptr<KKApiObject>& object, const std::shared_ptr<KKApiDelegate>& delegate);
    static bool handleOpenURL(const std::shared_ptr<ns::URL>& url, const std::shared_ptr<KKApiDelegate>& delegate);
    static int sendMessageToKKWithReq(const std::shared_ptr<KKBaseReq>& req);
    static int sendReq(const std::shared_ptr<KKBaseReq>& req);
    static int sendGetMessageFromKKResp(const std::shared_ptr<KKBaseResp>& resp);
    static int sendShowMessageFromKKResp(const std::shared_ptr<KKBaseResp>& resp);
    static int sendResp(const std::shared_ptr<KKBaseResp>& resp);
    static bool isKKInstalled() { return KKApi::isKKInstalled(); }
    static bool isKKSupportApi() { return KKApi::isKKSupportApi(); }
    static bool openKK() { return KKApi::openKKApp(); }
    static std::string getKKInstallUrl() { return KKApi::getKKInstallURL(); }
};

} // namespace kk
