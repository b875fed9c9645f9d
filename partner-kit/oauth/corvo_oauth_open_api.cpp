// The session's open-API calls: user and VIP information, albums and photos, shares, blogs,
// topics, fan check, friend lists, the avatar change with its screen, the story share and the
// cancelling of running calls. Every answer reaches the session delegate as an APIResponse.
#include "partner-kit/oauth/corvo_oauth.h"

#include "partner-kit/oauth/open_api.h"
#include "partner-kit/open-api/cr_open_sdk_error_util.h"
#include "partner-kit/open-api/url_escaping.h"
#include "partner-kit/policy/cr_data_report.h"
#include "partner-kit/screens/cr_ui_kit.h"
#include "partner-kit/web-login/url_extend.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/window.h"

namespace corvo {

namespace {

// The largest picture the avatar change takes, in pixels (3264 x 2448).
constexpr double LargestAvatarPixels = 7990272;
// A PNG above this many bytes goes as JPEG instead.
constexpr size_t LargestAvatarPNG = 102400;

// Builds the story page address on the host of the "corvo.kzone" endpoint. Only sendStory uses it,
// and only when kzoneVersion is below 2.
std::string storyPage()
{
    return "https://" + std::string(base::endpoints::find("corvo.kzone")->host) + "/open/mobile/sendstory/sdk_sendstory_v1.3.html";
}

// Callers' dictionaries are never changed: each call adds keys to its own copy. A null params
// gives a fresh empty dictionary, so the copy can always be written to.
std::shared_ptr<ns::MutableDictionary> copied(const std::shared_ptr<ns::Dictionary>& params)
{
    return params ? ns::as<ns::MutableDictionary>(params->mutableCopy()) : ns::MutableDictionary::create();
}

// Forces retCode to 1 on top of the error-code response, so a delegate that checks only retCode
// sees a failure.
std::shared_ptr<APIResponse> failure(int code)
{
    auto response = CROpenSDKErrorUtil::apiResponseFromErrorCode(code);
    response->retCode = 1;
    return response;
}

} // namespace

// The delegate ends the screens and the calls hold weakly; each passes on to the session while
// it lives.
struct CorvoOAuth::OpenApiHooks final : CRWebViewKitDelegate, APIBaseDelegate {
    // The session holds the hooks strongly through m_open_api_hooks, and calls and the UI kit hold
    // them too. A weak way back keeps the hooks from keeping the session alive.
    std::weak_ptr<CorvoOAuth> owner;
    // Created with the hooks. Its two callbacks are filled in once by hooks().
    std::shared_ptr<SetHeadImageDelegate> avatar = std::make_shared<SetHeadImageDelegate>();

    bool webViewKitShouldStartLoadWithRequest(CRWebViewKit& kit, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType) override
    {
        auto self = owner.lock();
        // Once the session is gone, loads go on unhindered.
        return self ? self->webViewKitShouldStartLoadWithRequest(kit, request) : true;
    }
    bool webViewKitShouldAutorotateToInterfaceOrientation(CRWebViewKit&, ui::InterfaceOrientation) override { return true; }
    // Reached only for calls that startCall gave the hooks as delegate, that is, calls started
    // with withProgress.
    void apiBaseDidSendBodyData(APIBase& call, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected) override
    {
        if (auto self = owner.lock())
            self->apiBaseDidSendBodyData(call, bytesWritten, totalWritten, totalExpected);
    }
};

// Created lazily, once per session. weak_from_this is empty unless the session is owned by a
// shared_ptr, and then every forward here does nothing. The avatar callbacks return -1 and false
// without a session, the same values the session returns on failure.
std::shared_ptr<CorvoOAuth::OpenApiHooks> CorvoOAuth::hooks()
{
    if (!m_open_api_hooks) {
        m_open_api_hooks = std::make_shared<OpenApiHooks>();
        m_open_api_hooks->owner = weak_from_this();
        std::weak_ptr<CorvoOAuth> weak = weak_from_this();
        m_open_api_hooks->avatar->didFinishedSetUserLocalPic = [weak](SetHeadImageViewController& screen, const std::shared_ptr<cg::Image>& image,
                                                                   const std::shared_ptr<ns::String>& fileName) {
            auto self = weak.lock();
            return self ? self->didFinishedSetUserLocalPic(screen, image, fileName) : -1;
        };
        m_open_api_hooks->avatar->didCancelled = [weak](int seq) {
            auto self = weak.lock();
            return self ? self->didCancelled(seq) : false;
        };
    }
    return m_open_api_hooks;
}

// Wraps one open-API call. The result handler is a member-function pointer, invoked only while the
// session lives. The running entry is keyed by the decimal seq string, the same key that answer
// and deleteAPIRequestBySeq build from response->seq. Returns the seq, which only
// didFinishedSetUserLocalPic passes on.
int CorvoOAuth::startCall(const char* path, const char* httpMethod, const std::shared_ptr<ns::Dictionary>& params, ResponseHandler handler,
    bool withProgress, bool reported)
{
    auto call = APIBase::create(httpMethod);
    std::weak_ptr<CorvoOAuth> weak = weak_from_this();
    call->setTarget(weak, [weak, handler](const std::shared_ptr<APIResponse>& response) {
        if (auto self = weak.lock())
            ((*self).*handler)(response);
    });
    call->setPermissionTarget(weak);
    if (withProgress)
        call->setDelegate(hooks());
    call->setSeq(APIBase::getApiBaseSeq());
    // In the running calls before it starts: a reply can never come before its entry.
    m_api_requests[std::to_string(call->seq())] = call;
    // The request goes to openApiBase() plus path, with the session's token, open id and app id.
    // Calls that pass nullptr, such as getUserInfo, send an empty dictionary.
    call->openUrl(open_platform::openApiBase() + path, m_access_token, m_open_id, m_app_id, params ? params : ns::Dictionary::create());
    if (reported)
        CRDataReport::cmaReportApi(ns::str(path));
    return call->seq();
}

// The common end of a response. The running entry is removed before the delegate check, so
// finished calls leave the map even when nobody listens. A null response is ignored and leaves its
// entry in place. Conversion runs only on success (retCode 0) and only when asked.
void CorvoOAuth::answer(const std::shared_ptr<APIResponse>& response, DelegateCallback callback, bool converted)
{
    if (!response)
        return;
    deleteAPIRequestBySeq(ns::str(std::to_string(response->seq)));
    auto delegate = sessionDelegate();
    if (!delegate)
        return;
    if (converted && response->retCode == 0)
        CROpenSDKErrorUtil::apiResponseConvert(response);
    ((*delegate).*callback)(response);
}

// A null seq does nothing, and an unknown one erases nothing.
void CorvoOAuth::deleteAPIRequestBySeq(const std::shared_ptr<ns::String>& seq)
{
    if (seq)
        m_api_requests.erase(seq->utf8());
}

// Linear scan for the first call whose userData matches. It returns right after erase because the
// iterator is then invalid, so later calls with the same userData stay running. The result is true
// even when the call has no request to cancel. A reply that still arrives finds no entry, and its
// delete is a no-op.
bool CorvoOAuth::cancel(const ns::Id& userData)
{
    for (auto it = m_api_requests.begin(); it != m_api_requests.end(); ++it) {
        if (it->second->userData() != userData)
            continue;
        auto call = it->second;
        m_api_requests.erase(it);
        if (call->request())
            call->request()->cancel();
        return true;
    }
    return false;
}

// User information --------------------------------------------------------------------------

bool CorvoOAuth::getUserInfo()
{
    if (!canCall())
        return false;
    ResponseHandler handler = &CorvoOAuth::getUserInfoResponse;
    // m_user_get_user_info works as a switch. When it is not 1, this one call is answered to the
    // avatar screen instead of the delegate, and the switch is set to 1 so later calls reach the
    // delegate again. presentAvatarScreen sets it back to 0.
    if (m_user_get_user_info != 1) {
        handler = &CorvoOAuth::getUserInfoNotUserResponse;
        m_user_get_user_info = 1;
    }
    startCall("user/get_simple_userinfo", "GET", nullptr, handler, false, false);
    return true;
}

// The nickname is stored unescaped. The delegate gets the response whatever its outcome, and
// without the conversion answer can apply.
void CorvoOAuth::getUserInfoResponse(const std::shared_ptr<APIResponse>& response)
{
    if (!response)
        return;
    deleteAPIRequestBySeq(ns::str(std::to_string(response->seq)));
    if (response->retCode == 0 && response->jsonResponse) {
        if (auto nick = response->jsonResponse->objectForKeyAs<ns::String>("nickname"))
            m_user_nick = stringByTCOSDKReplacingHtmlEscapes(nick);
    }
    if (auto delegate = sessionDelegate())
        delegate->getUserInfoResponse(response);
}

// The internal answer for the avatar screen. The delegate never hears of it, and a failed or
// nickname-less reply is dropped silently.
void CorvoOAuth::getUserInfoNotUserResponse(const std::shared_ptr<APIResponse>& response)
{
    if (!response)
        return;
    deleteAPIRequestBySeq(ns::str(std::to_string(response->seq)));
    if (response->retCode != 0 || !response->jsonResponse)
        return;
    auto nick = response->jsonResponse->objectForKeyAs<ns::String>("nickname");
    if (!nick)
        return;
    // Shown on the avatar screen as the user reads it, the same as the delegate's copy.
    m_user_nick = stringByTCOSDKReplacingHtmlEscapes(nick);
    if (m_tc_ui_kit)
        m_tc_ui_kit->setViewControllerData(ns::Dictionary::create({ { "nick", m_user_nick } }));
}

// The plain calls ---------------------------------------------------------------------------

bool CorvoOAuth::getListAlbum()
{
    // Each plain call returns false only when canCall refuses. True means the call started, and
    // its answer comes later through the delegate.
    if (!canCall())
        return false;
    startCall("photo/list_album", "GET", nullptr, &CorvoOAuth::getListAlbumResponse, false, false);
    return true;
}

bool CorvoOAuth::getListPhotoWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("photo/list_photo", "GET", copied(params), &CorvoOAuth::getListPhotoResponse, false, false);
    return true;
}

bool CorvoOAuth::addShareWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    // Shares, uploads and topics are reported by path; the other plain calls are not.
    startCall("share/add_share", "POST", copied(params), &CorvoOAuth::addShareResponse, false, true);
    return true;
}

bool CorvoOAuth::uploadPicWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    // The only plain call that reports upload progress to the delegate.
    startCall("photo/upload_pic", "POST", copied(params), &CorvoOAuth::uploadPicResponse, true, true);
    return true;
}

bool CorvoOAuth::addAlbumWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("photo/add_album", "POST", copied(params), &CorvoOAuth::addAlbumResponse, false, false);
    return true;
}

bool CorvoOAuth::addOneBlogWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("blog/add_one_blog", "POST", copied(params), &CorvoOAuth::addOneBlogResponse, false, false);
    return true;
}

bool CorvoOAuth::checkPageFansWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("user/check_page_fans", "GET", copied(params), &CorvoOAuth::checkPageFansResponse, false, false);
    return true;
}

bool CorvoOAuth::addTopicWithParams(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("shuoshuo/add_topic", "POST", copied(params), &CorvoOAuth::addTopicResponse, false, true);
    return true;
}

bool CorvoOAuth::getVipInfo()
{
    if (!canCall())
        return false;
    startCall("user/get_vip_info", "GET", nullptr, &CorvoOAuth::getVipInfoResponse, false, false);
    return true;
}

bool CorvoOAuth::getVipRichInfo()
{
    if (!canCall())
        return false;
    startCall("user/get_vip_rich_info", "GET", nullptr, &CorvoOAuth::getVipRichInfoResponse, false, false);
    return true;
}

bool CorvoOAuth::matchNickTips(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("friends/match_nick_tips_pipit", "GET", copied(params), &CorvoOAuth::matchNickTipsResponse, false, false);
    return true;
}

bool CorvoOAuth::getIntimateFriends(const std::shared_ptr<ns::Dictionary>& params)
{
    if (!canCall())
        return false;
    startCall("friends/get_intimate_friends_pipit", "GET", copied(params), &CorvoOAuth::getIntimateFriendsResponse, false, false);
    return true;
}

// Each wrapper maps one handler to its delegate method. Only the VIP and friend answers below are
// converted on success.
void CorvoOAuth::getListAlbumResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::getListAlbumResponse, false); }
void CorvoOAuth::getListPhotoResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::getListPhotoResponse, false); }
void CorvoOAuth::addShareResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::addShareResponse, false); }
void CorvoOAuth::uploadPicResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::uploadPicResponse, false); }
void CorvoOAuth::addAlbumResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::addAlbumResponse, false); }
void CorvoOAuth::addOneBlogResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::addOneBlogResponse, false); }
void CorvoOAuth::checkPageFansResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::checkPageFansResponse, false); }
void CorvoOAuth::addTopicResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::addTopicResponse, false); }
// From here down the last argument is true, so a successful response passes through
// apiResponseConvert before the delegate sees it.
void CorvoOAuth::getVipInfoResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::getVipInfoResponse, true); }
void CorvoOAuth::getVipRichInfoResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::getVipRichInfoResponse, true); }
void CorvoOAuth::matchNickTipsResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::matchNickTipsResponse, true); }
void CorvoOAuth::getIntimateFriendsResponse(const std::shared_ptr<APIResponse>& r) { answer(r, &CorvoSessionDelegate::getIntimateFriendsResponse, true); }

// The call's userData is passed on so the delegate can tell concurrent uploads apart.
void CorvoOAuth::apiBaseDidSendBodyData(APIBase& call, int32_t bytesWritten, int32_t totalWritten, int32_t totalExpected)
{
    if (auto delegate = sessionDelegate())
        delegate->corvoOAuthDidSendBodyData(this, bytesWritten, totalWritten, totalExpected, call.userData());
}

// The avatar change -------------------------------------------------------------------------

bool CorvoOAuth::setUserHeadpic(const std::shared_ptr<ns::Dictionary>& params) { return setUserHeadpic(params, nullptr); }

// Once past canCall it returns true even when it fails, because a failure reaches the delegate as
// setUserHeadpicResponse. With screen given, the controller is handed back for the caller to
// present; without it, the kit pops its own window.
bool CorvoOAuth::setUserHeadpic(const std::shared_ptr<ns::Dictionary>& params, std::shared_ptr<SetHeadImageViewController>* screen)
{
    if (!canCall())
        return false;
    auto picture = params ? params->objectForKeyAs<media::ImageObject>("pic") : nullptr;
    auto image = picture ? picture->image() : nullptr;
    if (!image) {
        // Nothing to set is a wrong argument, not a picture too large.
        if (auto delegate = sessionDelegate())
            delegate->setUserHeadpicResponse(failure(CROpenSDKErrorParam));
        return true;
    }
    cg::Size size = image->size();
    // Counted in device pixels, each side scaled. For example, 1632 x 1224 points at scale 2 gives
    // 3264 x 2448 = 7990272, exactly the limit, which passes because the test is strictly greater.
    double pixels = size.width * image->scale() * size.height * image->scale();
    if (pixels > LargestAvatarPixels) {
        if (auto delegate = sessionDelegate())
            delegate->setUserHeadpicResponse(failure(CROpenSDKErrorUserHeadPicLarge));
        return true;
    }
    // params cannot be null here, since the image came from it.
    presentAvatarScreen(image, params->objectForKeyAs<ns::String>("filename"), screen);
    return true;
}

void CorvoOAuth::presentAvatarScreen(const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::String>& fileName,
    std::shared_ptr<SetHeadImageViewController>* screen)
{
    // The UI kit is created lazily and shared with the old-style story share.
    if (!m_tc_ui_kit)
        m_tc_ui_kit = CRUiKit::initWithAppId(m_app_id);
    // The screen is built with a null nickname meanwhile. The reply fills it in through
    // getUserInfoNotUserResponse, because the switch was reset to 0.
    if (!m_user_nick) {
        // The nickname reaches the screen when it comes.
        m_user_get_user_info = 0;
        getUserInfo();
    }
    if (screen)
        *screen = m_tc_ui_kit->getHeadImageViewController(hooks()->avatar, image, fileName, m_user_nick);
    else
        m_tc_ui_kit->popSetHeadImageViewWnd(hooks()->avatar, image, fileName, m_user_nick);
}

// Called by the screen when the user confirms the picture. Returns the upload's seq, or -1 when
// there is nothing to send.
int CorvoOAuth::didFinishedSetUserLocalPic(SetHeadImageViewController&, const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::String>& fileName)
{
    if (!image)
        return -1;
    // PNG is tried first, and only a PNG over 102400 bytes is redone as JPEG at quality 0.5; the
    // JPEG's size is not checked. For example, a 150000-byte PNG goes as JPEG. If the PNG is null,
    // no JPEG is tried and -1 is returned.
    auto data = cg::ImagePNGRepresentation(image);
    if (data && data->length() > LargestAvatarPNG)
        data = cg::ImageJPEGRepresentation(image, 0.5);
    if (!data)
        return -1;
    auto params = ns::MutableDictionary::create();
    params->setObject(data, "picture");
    // A missing or empty file name becomes "kkPic".
    params->setObject(fileName && fileName->length() > 0 ? fileName : ns::str("kkPic"), "filename");
    return startCall("user/set_user_face", "POST", params, &CorvoOAuth::setUserHeadpicResponse, true, true);
}

void CorvoOAuth::setUserHeadpicResponse(const std::shared_ptr<APIResponse>& response)
{
    if (!response)
        return;
    // The screen sees the raw response before answer removes the entry and converts a success for
    // the delegate.
    if (m_tc_ui_kit)
        m_tc_ui_kit->setViewControllerResponse(response);
    answer(response, &CorvoSessionDelegate::setUserHeadpicResponse, true);
}

bool CorvoOAuth::didCancelled(int)
{
    // A pending close is replaced, so several cancels in a row close the window once.
    if (m_close_timer)
        m_close_timer->invalidate();
    std::weak_ptr<CorvoOAuth> weak = weak_from_this();
    // Closing waits 0.1 seconds instead of running inside the screen's own callback. The result is
    // true whether or not the session still lives when the timer fires.
    m_close_timer = ns::Timer::scheduledTimerWithTimeInterval(0.1, false, [weak](ns::Timer&) {
        if (auto self = weak.lock())
            self->onTimerCloseTcWindow();
    });
    return true;
}

void CorvoOAuth::onTimerCloseTcWindow()
{
    // Cleared first, so a cancel arriving during the close schedules a new timer instead of
    // invalidating a spent one.
    m_close_timer = nullptr;
    if (!m_tc_ui_kit)
        return;
    // The delegate is handed the window's root controller when the kit has a window, otherwise the
    // head-image controller.
    std::shared_ptr<ui::ViewController> screen = m_tc_ui_kit->headImageViewController();
    if (auto window = m_tc_ui_kit->window())
        screen = window->rootViewController();
    if (auto delegate = sessionDelegate())
        delegate->corvoOAuthDoCloseViewController(this, screen);
    m_tc_ui_kit->doClose();
}

// The story share ---------------------------------------------------------------------------

bool CorvoOAuth::checkSendStoryParam(const std::shared_ptr<ns::Dictionary>& params, const std::shared_ptr<ns::Array>&)
{
    // Only a title that is non-blank after trimming passes; otherwise an alert is shown with the
    // session as its delegate. The friend list is not examined.
    auto title = params ? params->objectForKeyAs<ns::String>("title") : nullptr;
    if (title && trim(*title)->length() > 0)
        return true;
    ui::AlertView::create(CorvoStoryAlertTitle, CorvoStoryAlertMessage, weak_from_this(), std::string(CorvoAlertButton))->show();
    return false;
}

bool CorvoOAuth::sendStory(const std::shared_ptr<ns::Dictionary>& given, const std::shared_ptr<ns::Array>& friendList)
{
    // canCall comes first, so no alert appears when the session cannot call at all.
    if (!canCall() || !checkSendStoryParam(given, friendList))
        return false;
    // The report is sent only when friends are named.
    if (friendList && friendList->count() > 0)
        CRDataReport::reportDataWithTime(false, ns::str("10784"), m_app_id, ns::Date::now()->timeIntervalSince1970(), nullptr);

    auto params = copied(given);
    // setObject overwrites, so any given "source" is replaced. The three texts below are sent
    // trimmed.
    params->setObject(ns::str("4"), "source");
    for (const char* key : { "title", "summary", "description" }) {
        if (auto text = params->objectForKeyAs<ns::String>(key))
            params->setObject(trim(*text), key);
    }
    // Joins string entries with commas and skips everything else. For example, ["a", 5, "b"] gives
    // "a,b". Only the old web-page path uses it.
    std::string friends;
    if (friendList) {
        for (size_t i = 0; i < friendList->count(); ++i) {
            if (auto id = ns::as<ns::String>(friendList->objectAtIndex(i)))
                friends += (friends.empty() ? "" : ",") + id->utf8();
        }
    }

    // Below version 2, the share runs as a web page in the kit, with the token in the URL's query,
    // and its result comes back through webViewKitShouldStartLoadWithRequest. At version 2, it
    // goes by pasteboard to the companion app, and the result returns through processMessage
    // command 1. shareWithKZoneWithData's result is not checked, so sendStory returns true either
    // way.
    if (OpenApi::kzoneVersion() < 2) {
        params->setObject(ns::str("iosqz"), "platform");
        params->setObject(m_access_token, "access_token");
        params->setObject(ns::str("21"), "keytype");
        params->setObject(m_open_id, "openid");
        if (m_app_id)
            params->setObject(m_app_id, "oauth_consumer_key");
        params->setObject(ns::str(friends), "receiver");
        auto url = URLTools::GetURLWithParam(ns::str(storyPage()), params);
        if (!m_tc_ui_kit)
            m_tc_ui_kit = CRUiKit::initWithAppId(m_app_id);
        m_tc_ui_kit->popWebViewWnd(url, ns::str(CorvoStoryTitle), hooks());
    } else {
        params->setObject(m_access_token, "keystr");
        params->setObject(ns::str("0x80"), "keytype");
        params->setObject(m_open_id, "hopenid");
        params->setObject(ns::str("iosqz"), "platform");
        if (m_app_id)
            params->setObject(m_app_id, "appid");
        params->setObject(ns::str("21"), "type");
        // This path sends the array itself, not the joined string.
        if (friendList)
            params->setObject(friendList, "receiver");
        OpenApi::shareWithKZoneWithData(params);
    }
    CRDataReport::cmaReportApi(ns::str("story"));
    return true;
}

// Only loads in the kit's own web view titled with the story title are examined. Only a URL
// containing both "corvo"+appId and "sendStory" ends the share; every other load goes on.
bool CorvoOAuth::webViewKitShouldStartLoadWithRequest(CRWebViewKit& kit, const std::shared_ptr<net::URLRequest>& request)
{
    if (!m_tc_ui_kit || m_tc_ui_kit->webViewKit().get() != &kit || !kit.webTitle() || kit.webTitle()->utf8() != CorvoStoryTitle)
        return true;
    auto url = request ? request->URL() : nullptr;
    auto text = ns::str(url ? url->absoluteString() : std::string());
    if (!text->containsString("corvo" + (m_app_id ? m_app_id->utf8() : std::string())) || !text->containsString("sendStory"))
        return true;
    kit.doClose();
    // Tested in this order: the last keyword found wins. A result naming none of them is still
    // an answer, not silence.
    std::shared_ptr<APIResponse> response = failure(CROpenSDKErrorUnknown);
    if (text->containsString("success")) {
        response = CROpenSDKErrorUtil::apiResponseFromErrorCode(CROpenSDKErrorSuccess);
        response->retCode = 0;
    }
    if (text->containsString("cancel"))
        response = failure(CROpenSDKErrorUserCancel);
    if (text->containsString("fail"))
        response = failure(CROpenSDKErrorServer);
    // Whatever the result, the part after "?" is parsed into jsonResponse. The delegate is told
    // only if it implements the story answer. Returning false stops the load.
    response->jsonResponse = dictionaryByParseUrlFromSeparator(text->utf8(), "?");
    if (auto delegate = sessionDelegate(); delegate && delegate->implementsSendStoryResponse())
        delegate->sendStoryResponse(response);
    return false;
}

} // namespace corvo
