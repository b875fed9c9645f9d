// CorvoOAuth: the kit's one public object. It converts the caller's app id, starts the kit's
// policy and statistics, signs the user in through the KK or KZone program on the device (else
// through the web login page), keeps the session (token, open id, expiry, permissions) and hands
// every result to its session delegate. Main thread only.
#pragma once

#include "partner-kit/oauth/corvo_delegates.h"
#include "partner-kit/open-api/api_base.h"
#include "partner-kit/open-api/corvo_request.h"
#include "partner-kit/web-login/cr_login_view_kit.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/url.h"
#include "platform/graphics/image.h"
#include "platform/net/url_request.h"
#include "platform/ui/alert_view.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvo {

class CROSDKReachability;
class CRUiKit;
class CRWebViewKit;
class SetHeadImageViewController;

// The permission names a client may ask for.
namespace permission {
inline constexpr const char* AddTopic = "add_topic";
inline constexpr const char* AddOneBlog = "add_one_blog";
inline constexpr const char* AddAlbum = "add_album";
inline constexpr const char* UploadPic = "upload_pic";
inline constexpr const char* ListAlbum = "list_album";
inline constexpr const char* AddShare = "add_share";
inline constexpr const char* CheckPageFans = "check_page_fans";
inline constexpr const char* AddPicT = "add_pic_t";
inline constexpr const char* DelT = "del_t";
inline constexpr const char* GetRepostList = "get_repost_list";
inline constexpr const char* GetInfo = "get_info";
inline constexpr const char* GetOtherInfo = "get_other_info";
inline constexpr const char* GetFansList = "get_fanslist";
inline constexpr const char* GetIdolList = "get_idollist";
inline constexpr const char* AddIdol = "add_idol";
inline constexpr const char* DelIdol = "del_idol";
inline constexpr const char* GetIntimateFriends = "get_intimate_friends_pipit";
inline constexpr const char* MatchNickTips = "match_nick_tips_pipit";
inline constexpr const char* GetVipInfo = "get_vip_info";
inline constexpr const char* GetVipRichInfo = "get_vip_rich_info";
inline constexpr const char* GetUserInfo = "get_user_info";
inline constexpr const char* GetSimpleUserInfo = "get_simple_userinfo";
} // namespace permission

// Where the open platform lives: its home host (redirect target, reachability probe) and the
// https bases of its open API and of its sign-on pages.
namespace open_platform {
std::string homeHost();
std::string openApiBase();  // "https://<open API host>/"
std::string oauthBase();    // "https://<sign-on host>/oauth2.0/"
} // namespace open_platform

inline constexpr const char* CorvoNetworkAlertTitle = "网络错误";
inline constexpr const char* CorvoNetworkAlertMessage = "网络连接不可用。";
inline constexpr const char* CorvoConfigAlertTitle = "配置错误";
inline constexpr const char* CorvoConfigAlertMessage = "应用工程配置错误，scheme没有配置，请参考SDK使用文档";
inline constexpr const char* CorvoAlertButton = "我知道啦";
inline constexpr const char* CorvoStoryTitle = "分享";
inline constexpr const char* CorvoStoryAlertTitle = "分享失败";
inline constexpr const char* CorvoStoryAlertMessage = "标题不能为空";

class CorvoOAuth final : public CorvoSessionDelegate,
                         public CorvoRequestDelegate,
                         public APIBasePermissionTarget,
                         public CRLoginViewDelegate,
                         public ui::AlertViewDelegate,
                         public std::enable_shared_from_this<CorvoOAuth> {
public:
    // Converts the app id (either form); a rejected id leaves the object unconfigured: nothing
    // registered, no policy fetch, no statistics.
    static std::shared_ptr<CorvoOAuth> initWithAppId(const std::shared_ptr<ns::String>& appId, const std::weak_ptr<CorvoSessionDelegate>& delegate);
    ~CorvoOAuth() override;

    // Every URL opened while a sign-on is pending comes here.
    static bool HandleOpenURL(const std::shared_ptr<ns::URL>& url);
    // A URL that is no app reply: the web login's.
    bool handleOpenURL(const std::shared_ptr<ns::URL>& url);

    void setSessionDelegate(const std::weak_ptr<CorvoSessionDelegate>& delegate);
    std::shared_ptr<CorvoSessionDelegate> sessionDelegate() const { return m_session_delegate.lock(); }

    // Sign-on. YES when an app or web sign-on was started; exactly one outcome follows.
    bool authorize(const std::shared_ptr<ns::Array>& permissions, bool inSafari);
    bool authorize(const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<ns::String>& localAppId, bool inSafari);
    bool authorizeWithPermissions(std::shared_ptr<ns::Array> permissions, const std::shared_ptr<ns::Dictionary>& extraParams,
        const std::shared_ptr<CorvoLoginDelegate>& delegate, bool inSafari);
    bool authorizeWithCorvoAppAuthInSafari(bool inSafari, const std::shared_ptr<ns::Array>& permissions,
        const std::shared_ptr<ns::Dictionary>& extraParams, const std::shared_ptr<CorvoLoginDelegate>& delegate);
    bool authorizeWithCorvoAppAuthInSafari(bool inSafari, const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<CorvoLoginDelegate>& delegate)
    {
        return authorizeWithCorvoAppAuthInSafari(inSafari, permissions, nullptr, delegate);
    }
    // Asks the signed-in user for more permissions ("isadd" with the session's token); NO without
    // permissions or a token. The session delegate hears corvoDidUpdate or corvoFailedUpdate.
    bool incrAuthWithPermissions(const std::shared_ptr<ns::Array>& permissions);
    // A fresh sign-on with a new permission list, reported the same way.
    bool reauthorizeWithPermissions(const std::shared_ptr<ns::Array>& permissions);
    // Ends the session; `object` hears corvoDidLogout when the session delegate does not take it.
    void logout(CorvoSessionDelegate* object);
    bool isSessionValid() const;
    bool isOpenIdValid() const { return m_open_id != nullptr; }

    // The open id of a web sign-on's token; NO without a valid session or for serial 0.
    bool getOpenId(const std::shared_ptr<ns::String>& serial);
    void getOpenIdResponse(const std::shared_ptr<APIResponse>& response);
    // The reply of an app sign-on sets these.
    void setEncryToken(const std::shared_ptr<ns::String>& token);

    // Legacy sign-on with a token got elsewhere: asks "m_me" for its open id.
    void corvoDialogLogin(const std::shared_ptr<ns::String>& token, const std::shared_ptr<ns::Date>& expirationDate);

    // Network watch of a web sign-on: a probe of the home host, a one-second timer and the
    // probe's change notifications. NO when the network is not there or cannot be watched.
    bool StartNotifyNetWork();
    void StopNotifyNetWork();
    void reachabilityChanged();
    void onTimer();
    bool isWatchingNetwork() const { return m_timer != nullptr; }

    // Generic graph requests: no SDK facts, "format", app id, token and open id added here.
    std::shared_ptr<CorvoRequest> openUrl(const std::string& url, const std::shared_ptr<ns::Dictionary>& params, const std::string& httpMethod,
        const std::shared_ptr<CorvoRequestDelegate>& delegate);
    std::shared_ptr<CorvoRequest> requestWithParams(const std::shared_ptr<ns::Dictionary>& params, const std::shared_ptr<CorvoRequestDelegate>& delegate);
    std::shared_ptr<CorvoRequest> requestWithMethodName(const std::string& methodName, const std::shared_ptr<ns::Dictionary>& params,
        const std::string& httpMethod, const std::shared_ptr<CorvoRequestDelegate>& delegate);
    std::shared_ptr<CorvoRequest> requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<CorvoRequestDelegate>& delegate);
    std::shared_ptr<CorvoRequest> requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<ns::Dictionary>& params,
        const std::shared_ptr<CorvoRequestDelegate>& delegate);
    std::shared_ptr<CorvoRequest> requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<ns::Dictionary>& params,
        const std::string& httpMethod, const std::shared_ptr<CorvoRequestDelegate>& delegate);

    std::shared_ptr<ns::String> getOwnBaseUrl() const;
    // Query pieces split at "&", keys as they stand, values (all after the first "=") unescaped.
    static std::shared_ptr<ns::MutableDictionary> parseURLParams(const std::string& query);
    static ns::Id JSONValue(const std::shared_ptr<ns::String>& text);
    static std::shared_ptr<ns::String> stringByTCOSDKReplacingHtmlEscapes(const std::shared_ptr<ns::String>& text);
    // The misspelt getter beside encryToken(); always nil.
    std::shared_ptr<ns::String> encrytoken() const { return nullptr; }

    // CorvoSessionDelegate: the kit's own sign-ons report here and are passed on.
    void corvoDidLogin() override;
    void corvoDidNotLogin(bool cancelled) override;
    void corvoDidNotNetWork() override;
    bool implementsCorvoDidUpdate() const override { return true; }
    void corvoDidUpdate(CorvoOAuth* oauth) override;
    bool implementsCorvoFailedUpdate() const override { return true; }
    void corvoFailedUpdate(int reason) override;
    bool implementsCorvoNeedPerformIncrAuth() const override { return true; }
    bool corvoNeedPerformIncrAuth(CorvoOAuth* oauth, const std::shared_ptr<ns::Array>& permissions) override;
    bool implementsCorvoNeedPerformReAuth() const override { return true; }
    bool corvoNeedPerformReAuth(CorvoOAuth* oauth) override;

    // APIBasePermissionTarget: a call refused for want of a permission asks the session delegate.
    bool needPerformIncrAuth(const std::shared_ptr<ns::Array>& permissions) override { return corvoNeedPerformIncrAuth(nullptr, permissions); }

    // CorvoRequestDelegate (the legacy sign-on's reply)
    bool implementsDidLoad() const override { return true; }
    bool implementsDidFailWithError() const override { return true; }
    void requestDidLoad(CorvoRequest&, const ns::Id& result, const std::shared_ptr<ns::Data>& data) override;

    // Accessors
    const std::shared_ptr<ns::String>& accessToken() const { return m_access_token; }
    void setAccessToken(std::shared_ptr<ns::String> token) { m_access_token = std::move(token); }
    const std::shared_ptr<ns::Date>& expirationDate() const { return m_expiration_date; }
    void setExpirationDate(std::shared_ptr<ns::Date> date) { m_expiration_date = std::move(date); }
    const std::shared_ptr<ns::String>& openId() const { return m_open_id; }
    void setOpenId(std::shared_ptr<ns::String> openId) { m_open_id = std::move(openId); }
    const std::shared_ptr<ns::Array>& permissions() const { return m_permissions; }
    void setPermissions(std::shared_ptr<ns::Array> permissions) { m_permissions = std::move(permissions); }
    const std::shared_ptr<ns::String>& localAppId() const { return m_local_app_id; }
    const std::shared_ptr<ns::String>& redirectURI() const { return m_redirect_uri; }
    const std::shared_ptr<ns::String>& appId() const { return m_app_id; }
    const std::shared_ptr<ns::String>& encryToken() const { return m_encry_token; }
    const std::shared_ptr<ns::String>& userNick() const { return m_user_nick; }
    const std::shared_ptr<CorvoRequest>& request() const { return m_request; }

    // CRLoginViewDelegate: how the web sign-on under a serial ended. Only our own kit's reports
    // count, and only the first for a serial.
    void loginViewKitDidSucceedLogin(CRLoginViewKit& kit, const std::shared_ptr<ns::String>& serial) override;
    void loginViewKitDidFailuredWithError(CRLoginViewKit& kit, const std::shared_ptr<ns::Error>& error, const std::shared_ptr<ns::String>& serial) override;
    const std::shared_ptr<CRLoginViewKit>& loginViewKit() const { return m_login_view_kit; }

    // Sign-ons whose outcome is still to come, by serial (tests).
    size_t pendingSignOns() const { return m_login_dict.size(); }

    // The open-API calls. Each answers NO, with no callback, unless the session is valid and the
    // open id known; otherwise it starts the call and its answer reaches the session delegate.
    bool getUserInfo();
    bool getListAlbum();
    bool getListPhotoWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool addShareWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool uploadPicWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool addAlbumWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool addOneBlogWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool checkPageFansWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool addTopicWithParams(const std::shared_ptr<ns::Dictionary>& params);
    bool getVipInfo();
    bool getVipRichInfo();
    bool matchNickTips(const std::shared_ptr<ns::Dictionary>& params);
    bool getIntimateFriends(const std::shared_ptr<ns::Dictionary>& params);

    // The avatar change: {"pic": picture, "filename": name}. The first shows the avatar screen
    // in the kit's window; the second hands it out through `screen` for the caller to present.
    bool setUserHeadpic(const std::shared_ptr<ns::Dictionary>& params);
    bool setUserHeadpic(const std::shared_ptr<ns::Dictionary>& params, std::shared_ptr<SetHeadImageViewController>* screen);
    // The avatar screen's upload; the call's sequence number, -1 without a picture or its bytes.
    int didFinishedSetUserLocalPic(SetHeadImageViewController& screen, const std::shared_ptr<cg::Image>& image,
        const std::shared_ptr<ns::String>& fileName);
    bool didCancelled(int seq);
    void onTimerCloseTcWindow();

    // A story for the user's friends (their open ids), through the story page or KZone.
    bool sendStory(const std::shared_ptr<ns::Dictionary>& params, const std::shared_ptr<ns::Array>& friendList);
    bool checkSendStoryParam(const std::shared_ptr<ns::Dictionary>& params, const std::shared_ptr<ns::Array>& friendList);

    // Cancels the first running call whose user data is this very object.
    bool cancel(const ns::Id& userData);
    void deleteAPIRequestBySeq(const std::shared_ptr<ns::String>& seq);

    // The calls' answers (the session delegate's callbacks of the same names are this object's
    // too, as it stands in for its own delegate).
    void getUserInfoResponse(const std::shared_ptr<APIResponse>& response) override;
    void getUserInfoNotUserResponse(const std::shared_ptr<APIResponse>& response);
    void getListAlbumResponse(const std::shared_ptr<APIResponse>& response) override;
    void getListPhotoResponse(const std::shared_ptr<APIResponse>& response) override;
    void addShareResponse(const std::shared_ptr<APIResponse>& response) override;
    void uploadPicResponse(const std::shared_ptr<APIResponse>& response) override;
    void addAlbumResponse(const std::shared_ptr<APIResponse>& response) override;
    void addOneBlogResponse(const std::shared_ptr<APIResponse>& response) override;
    void checkPageFansResponse(const std::shared_ptr<APIResponse>& response) override;
    void addTopicResponse(const std::shared_ptr<APIResponse>& response) override;
    void setUserHeadpicResponse(const std::shared_ptr<APIResponse>& response) override;
    void getVipInfoResponse(const std::shared_ptr<APIResponse>& response) override;
    void getVipRichInfoResponse(const std::shared_ptr<APIResponse>& response) override;
    void matchNickTipsResponse(const std::shared_ptr<APIResponse>& response) override;
    void getIntimateFriendsResponse(const std::shared_ptr<APIResponse>& response) override;

    // The story page's loads: a result URL closes the page and answers the story.
    bool webViewKitShouldStartLoadWithRequest(CRWebViewKit& kit, const std::shared_ptr<net::URLRequest>& request);
    // Upload progress of a call, passed on with its user data.
    void apiBaseDidSendBodyData(APIBase& call, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected);

    // Running calls by decimal sequence number, oldest first.
    struct BySequence {
        bool operator()(const std::string& a, const std::string& b) const { return a.size() != b.size() ? a.size() < b.size() : a < b; }
    };
    const std::map<std::string, std::shared_ptr<APIBase>, BySequence>& apiRequests() const { return m_api_requests; }
    const std::shared_ptr<CRUiKit>& tcUiKit() const { return m_tc_ui_kit; }
    uint8_t userGetUserInfo() const { return m_user_get_user_info; }

    struct Token { };
    explicit CorvoOAuth(Token) { }

private:
    // The login delegate of a web sign-on in flight. The object itself, when it is its own login
    // delegate, is held weakly so that a pending sign-on never keeps it alive.
    struct Waiting {
        std::shared_ptr<CorvoLoginDelegate> strong;
        std::weak_ptr<CorvoLoginDelegate> weak;
        std::shared_ptr<CorvoLoginDelegate> get() const { return strong ? strong : weak.lock(); }
    };
    Waiting waitingFor(const std::shared_ptr<CorvoLoginDelegate>& delegate);
    // Takes the delegate waiting under `serial` out; nil when none waits.
    std::shared_ptr<CorvoLoginDelegate> takeWaiting(const std::string& serial);
    // The network watch's answer, and whether the session delegate has been told already.
    struct WatchStart {
        bool started = false;
        bool sessionTold = false;
    };
    WatchStart startWatch();
    void webSignOnSucceeded(const std::string& serial, const std::shared_ptr<ns::String>& token, const std::shared_ptr<ns::Date>& expirationDate,
        const std::shared_ptr<ns::String>& openId);
    void webSignOnFailed(const std::string& serial, const std::shared_ptr<ns::Error>& error, bool ownKit);
    void showNetworkAlert();
    void showAlert(const char* title, const char* message);

    std::shared_ptr<ns::String> m_access_token;
    std::shared_ptr<ns::Date> m_expiration_date;
    std::weak_ptr<CorvoSessionDelegate> m_session_delegate;
    std::shared_ptr<ns::String> m_local_app_id;
    std::shared_ptr<ns::String> m_open_id;
    std::shared_ptr<ns::String> m_redirect_uri;
    std::shared_ptr<ns::Array> m_permissions;
    std::shared_ptr<CorvoRequest> m_request;
    std::shared_ptr<ns::String> m_user_nick;
    std::shared_ptr<CRLoginViewKit> m_login_view_kit;
    uint8_t m_user_get_user_info = 0;
    std::shared_ptr<CROSDKReachability> m_reach_host;
    std::shared_ptr<ns::Timer> m_timer;
    std::optional<ns::NotificationCenter::ObserverToken> m_reach_observer;
    std::shared_ptr<ns::String> m_app_id;
    std::map<std::string, Waiting> m_login_dict;
    std::shared_ptr<ns::String> m_encry_token;
    // Open-id requests in flight, by serial: nothing else holds them until they answer.
    std::map<int, std::shared_ptr<APIBase>> m_open_id_calls;
    // The network alert on screen, so that it is never shown twice at once.
    std::weak_ptr<ui::AlertView> m_network_alert;

    // The open-API calls.
    using ResponseHandler = void (CorvoOAuth::*)(const std::shared_ptr<APIResponse>&);
    using DelegateCallback = void (CorvoSessionDelegate::*)(const std::shared_ptr<APIResponse>&);
    struct OpenApiHooks;
    bool canCall() const { return isSessionValid() && isOpenIdValid(); }
    // Starts one call; its sequence number.
    int startCall(const char* path, const char* httpMethod, const std::shared_ptr<ns::Dictionary>& params, ResponseHandler handler,
        bool withProgress, bool reported);
    // A call's answer: out of the running calls, converted when asked, to the session delegate.
    void answer(const std::shared_ptr<APIResponse>& response, DelegateCallback callback, bool converted);
    std::shared_ptr<OpenApiHooks> hooks();
    void presentAvatarScreen(const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::String>& fileName,
        std::shared_ptr<SetHeadImageViewController>* screen);

    std::map<std::string, std::shared_ptr<APIBase>, BySequence> m_api_requests;
    std::shared_ptr<CRUiKit> m_tc_ui_kit;
    // The avatar screen's closing timer, apart from the network watch's.
    std::shared_ptr<ns::Timer> m_close_timer;
    // The avatar screen's and the story page's delegate ends (neither holds this object).
    std::shared_ptr<OpenApiHooks> m_open_api_hooks;
};

} // namespace corvo
