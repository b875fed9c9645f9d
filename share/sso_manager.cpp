/*
 * Signs the user in through a partner application, Pipit or KK through a Corvo session, and turns
 * the partner's answer into a stored share-service token. doSSOWithShareType hands off to the
 * partner and parks the caller's handler in m_callback. The answer comes back through
 * handleOpenURL into didReceivePipitResponse or one of the corvo callbacks. Each of those takes
 * the handler with takeCallback before reporting or passing it to exchangeToken. exchangeToken
 * asks the internal request service to convert the token and writes the result into the shared
 * user store.
 */
#include "share/sso_manager.h"

#include "share/internal_request.h"
#include "share/share_config.h"
#include "share/share_request.h"
#include "share/share_utility.h"
#include "share/user_vector.h"

#include "connectors/pipit/transfer_objects.h"
#include "partner-kit/oauth/corvo_oauth.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"

#include <cstdlib>
#include <mutex>

namespace share {

namespace {

// Guards creation and reset of the shared manager only; the session below has its own lock in the
// manager.
std::mutex s_manager_lock;
std::shared_ptr<VVSocialShareSSOManager> s_manager;
// The Corvo session lives with the manager and goes when it does.
std::shared_ptr<corvo::CorvoOAuth> s_kk_session;

// Reads the leading number of a version text, so "2.1" gives 2.1, and an absent version gives 0.
double versionNumber(const Text& version) { return version ? std::strtod(version->c_str(), nullptr) : 0; }

// False both when the text does not parse as a URL and when no installed application takes its
// scheme.
bool canOpen(const char* url)
{
    auto parsed = ns::URL::URLWithString(url);
    return parsed && ui::Application::sharedApplication().canOpenURL(parsed);
}

} // namespace

// Made on first call and kept until destroyManager; every caller shares the one instance.
std::shared_ptr<VVSocialShareSSOManager> VVSocialShareSSOManager::shareSSOManager()
{
    std::lock_guard lock(s_manager_lock);
    if (!s_manager)
        s_manager = std::make_shared<VVSocialShareSSOManager>();
    return s_manager;
}

// Dropping the last reference runs the destructor, which also drops the Corvo session.
void VVSocialShareSSOManager::destroyManager()
{
    std::lock_guard lock(s_manager_lock);
    s_manager.reset();
}

std::string VVSocialShareSSOManager::pipitRedirectURI() { return openApiURL(false, "/social/oauth/2.0/receiver"); }

// The session is file-wide, so it is released here rather than by a member destructor.
VVSocialShareSSOManager::~VVSocialShareSSOManager() { s_kk_session.reset(); }

std::shared_ptr<ns::Array> VVSocialShareSSOManager::kkPermissions()
{
    std::vector<ns::Id> names;
    for (const char* name : { "get_user_info", "get_simple_userinfo", "add_album", "add_idol", "add_one_blog", "add_pic_t", "add_share", "add_topic",
             "check_page_fans", "del_idol", "del_t", "get_fanslist", "get_idollist", "get_info", "get_other_info", "get_repost_list", "list_album",
             "upload_pic", "get_vip_info", "get_vip_rich_info", "get_intimate_friends_pipit", "match_nick_tips_pipit" })
        names.push_back(ns::str(name));
    return ns::Array::create(names);
}

// The session is created once; if the app id is missing or empty it stays null, and a later call
// tries again. Once made, a changed app id does not replace it.
std::shared_ptr<corvo::CorvoOAuth> VVSocialShareSSOManager::getKKSSOObj()
{
    std::lock_guard lock(m_session_lock);
    auto id = VVSocialShareConfig::currentConfig()->kkAppId;
    if (!s_kk_session && id && !id->empty())
        s_kk_session = corvo::CorvoOAuth::initWithAppId(ns::str(*id), weak_from_this());
    return s_kk_session;
}

// Either of the two KK URL schemes counts as an installed client.
bool VVSocialShareSSOManager::isInstalledKKClient() const { return canOpen("mkkOpensdkSSoLogin://") || canOpen("mkzoneopensdkapi://"); }

// Routes the answer URL by which partner the last hand-off set in the configuration.
bool VVSocialShareSSOManager::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    switch (VVSocialShareConfig::currentConfig()->handleApp) {
    case VVSocialShareHandlePipit:
        return pipit::PipitSDK::handleOpenURL(url, this);
    case VVSocialShareHandleKK:
        return corvo::CorvoOAuth::HandleOpenURL(url);
    default:
        // With no partner hand-off recorded, the URL is reported as handled.
        return true;
    }
}

bool VVSocialShareSSOManager::doSSOWithShareType(const Text& shareType, ShareResultHandler handler)
{
    auto config = VVSocialShareConfig::currentConfig();
    // Each refusal below returns before anything is changed, so the caller can fall back to the
    // web page.
    if (shareType == "strandpipit") {
        if (!pipit::PipitSDK::isPipitAppInstalled())
            return false;
        // Refuses when this SDK is newer than the installed Pipit app supports, compared as
        // leading numbers.
        if (versionNumber(pipit::PipitSDK::getSDKVersion()) > versionNumber(pipit::PipitSDK::getPipitAppSupportMaxSDKVersion()))
            return false;
        if (!config->strandPipitAppId || config->strandPipitAppId->empty())
            return false;
        pipit::PipitSDK::registerApp(*config->strandPipitAppId);
        auto request = pipit::PPBaseRequest::request<pipit::PPAuthorizeRequest>();
        request->redirectURI = pipitRedirectURI();
        // A hand-off that did not go out leaves everything as it was: the caller opens the web page.
        if (!pipit::PipitSDK::sendRequest(request))
            return false;
        // The routing and the handler are set only after the request went out.
        config->handleApp = VVSocialShareHandlePipit;
        m_callback = std::move(handler);
        return true;
    }
    if (shareType == "kkdenglu") {
        if (!isInstalledKKClient())
            return false;
        auto session = getKKSSOObj();
        if (!session)
            return false;
        // The old routing and handler are kept so a failed hand-off can put them back.
        int previousApp = config->handleApp;
        // The handler is copied, not moved, because it is put in place before authorize and may be
        // consumed synchronously by a corvo callback.
        auto previousHandler = std::exchange(m_callback, handler);
        config->handleApp = VVSocialShareHandleKK;
        // Any earlier KK login is ended first so authorize asks again.
        session->logout(nullptr);
        if (session->authorize(kkPermissions(), false))
            return true;
        // Nothing went out. When the session has already reported (no network), the handler
        // was called and the caller is done; otherwise it falls back to the web page.
        if (!m_callback)
            return true;
        config->handleApp = previousApp;
        m_callback = std::move(previousHandler);
        return false;
    }
    return false;
}

// Responses of any other kind are ignored and leave the handler waiting.
void VVSocialShareSSOManager::didReceivePipitResponse(const std::shared_ptr<pipit::PPBaseResponse>& response)
{
    auto authorize = ns::as<pipit::PPAuthorizeResponse>(response);
    if (!authorize)
        return;
    // Status 0 is success, -1 is a cancel, and any other status is reported as an auth failure
    // with code 1.
    if (authorize->statusCode == 0) {
        exchangeToken("strandpipit", authorize->accessToken, authorize->userID);
        return;
    }
    auto handler = takeCallback();
    if (authorize->statusCode == -1) {
        if (handler)
            handler(VVSocialShareResultCancel, std::string("strandpipit"), nullptr, nullptr);
        return;
    }
    reportFailure(handler, std::string("strandpipit"), VVSocialShareError::errorWithErrorCode(1, VVSocialShareErrorTypeAuth));
}

// A token or open id the session lacks is passed on as absent; the exchange is still attempted.
void VVSocialShareSSOManager::corvoDidLogin()
{
    auto session = s_kk_session;
    Text token, openId;
    if (session && session->accessToken())
        token = session->accessToken()->utf8();
    if (session && session->openId())
        openId = session->openId()->utf8();
    exchangeToken("kkdenglu", token, openId);
}

void VVSocialShareSSOManager::corvoDidNotLogin(bool cancelled)
{
    auto handler = takeCallback();
    if (cancelled) {
        if (handler)
            handler(VVSocialShareResultCancel, std::string("kkdenglu"), nullptr, nullptr);
        return;
    }
    reportFailure(handler, std::string("kkdenglu"), VVSocialShareError::errorWithErrorCode(1, VVSocialShareErrorTypeAuth));
}

// Reported as a local error with code 1001; taking the handler here lets doSSOWithShareType see
// that it was consumed.
void VVSocialShareSSOManager::corvoDidNotNetWork()
{
    reportFailure(takeCallback(), std::string("kkdenglu"), VVSocialShareError::errorWithErrorCode(1001, VVSocialShareErrorTypeLocal));
}

void VVSocialShareSSOManager::exchangeToken(const std::string& shareType, const Text& token, const Text& uid)
{
    // The sign-on's handler goes with its own exchange, so a second answer finds none.
    auto handler = takeCallback();
    // The handler and share type are captured by value, so the reply is reported even if the
    // manager has been destroyed meanwhile.
    VVSocialShareInternalRequest::shareInternalRequest()->convertThirdPlatformTokenWithMediaType(shareType, token, uid,
        [handler, shareType](int state, const Text&, const ns::Id& response, const std::shared_ptr<ns::Error>&) {
            auto reply = ns::as<ns::Dictionary>(response);
            // A reply without a token in text stores nothing: it counts as a failed exchange.
            if (state != VVSocialShareResultSuccess || !reply || !reply->objectForKeyAs<ns::String>("access_token")) {
                reportFailure(handler, shareType, VVSocialShareError::errorWithErrorCode(1, VVSocialShareErrorTypeAuth));
                return;
            }
            // A fresh record replaces the earlier one for this type, both in the defaults and in
            // memory.
            auto info = std::make_shared<VVSocialShareUserInfo>();
            info->storeTokenInfo(reply);
            VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, shareType);
            if (handler)
                handler(VVSocialShareResultSuccess, shareType, nullptr, nullptr);
        });
}

} // namespace share
