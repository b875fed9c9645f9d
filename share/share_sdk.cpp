/*
 * Checks each public share call against the shared configuration, then passes accepted work to the
 * service for that platform: the sign-on manager or the web sign-in page, the PV app, the publish
 * service, the user-info request, the local compose screen or one of three menus. A refusal goes
 * to the caller's handler through reportFailure, or to the kit's error alert when the call has no
 * handler. All state is read from and written to VVSocialShareConfig::currentConfig().
 * registerApiKey must set sdkIsInit before the share, sign-in and token calls are accepted, and
 * destroy tears the shared services down.
 */
#include "share/share_sdk.h"

#include "share/authorize_view_controller.h"
#include "share/internal_request.h"
#include "share/local_media_view_controller.h"
#include "share/share_calls.h"
#include "share/share_config.h"
#include "share/share_pv.h"
#include "share/share_menu_view.h"
#include "share/share_simple_menu.h"
#include "share/share_system_menu.h"
#include "share/share_utility.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"

#include <algorithm>

namespace share {

namespace {

// Every refusal in this file uses a local-type error; only registerApiKey's empty-key case uses
// the API type.
std::shared_ptr<ns::Error> localError(int code) { return VVSocialShareError::errorWithErrorCode(code, VVSocialShareErrorTypeLocal); }

void alert(int code) { VVSocialShareUtility::showErrorAlertWithError(localError(code)); }

// A type is usable when it is present, non-empty and enabled in the current configuration; a nil
// or empty Text is refused before the configuration is asked.
bool isUsableType(const Text& type) { return type && !type->empty() && VVSocialShareConfig::currentConfig()->isEnabled(type); }

bool isUsableWebType(const Text& type) { return isUsableType(type) && VVSocialShareConfig::currentConfig()->isWebPlatform(type); }

// The checks of the token calls: registered, and a usable web platform; alerts otherwise.
bool checkTokenCall(const Text& type)
{
    // Registration is checked first, so an unregistered kit alerts 1000 even when the type is also
    // unusable.
    if (!VVSocialShareConfig::currentConfig()->sdkIsInit) {
        alert(1000);
        return false;
    }
    if (!isUsableWebType(type)) {
        alert(1003);
        return false;
    }
    return true;
}

// The same checks for the calls that answer through a handler: the failure goes to it.
bool checkHandledWebCall(const Text& type, const ShareResultHandler& handler)
{
    // A registration miss reports with the type, but a refused type reports with no type
    // (nullopt), so the handler cannot tell which type was refused.
    if (!VVSocialShareConfig::currentConfig()->sdkIsInit) {
        reportFailure(handler, type, localError(1000));
        return false;
    }
    if (!isUsableWebType(type)) {
        reportFailure(handler, std::nullopt, localError(1003));
        return false;
    }
    return true;
}

} // namespace

void VVSocialShareSDK::registerApiKey(const Text& apiKey, const std::optional<std::vector<std::string>>& supportPlatforms)
{
    // An absent or empty key alerts with API error 101 and leaves the configuration untouched.
    if (!apiKey || apiKey->empty()) {
        VVSocialShareUtility::showErrorAlertWithError(VVSocialShareError::errorWithErrorCode(101, VVSocialShareErrorTypeAPI));
        return;
    }
    auto config = VVSocialShareConfig::currentConfig();
    config->apiKey = apiKey;
    // The candidate list is the third-party, PV and phone platforms, in that order; it becomes the
    // supported list when the caller gives none.
    std::vector<std::string> all = config->thirdPlatforms;
    all.insert(all.end(), config->pvPlatforms.begin(), config->pvPlatforms.end());
    all.insert(all.end(), config->phonePlatforms.begin(), config->phonePlatforms.end());
    if (!supportPlatforms) {
        config->supportPlatforms = all;
    } else {
        // A given list passes if at least one entry is known, and its unknown entries are stored
        // with it. With all = {a, b}, the list {b, z} is stored as is, while {z} alerts 1003 and
        // leaves sdkIsInit unset, even though apiKey was already stored above.
        bool known = std::any_of(supportPlatforms->begin(), supportPlatforms->end(),
            [&](const std::string& type) { return std::find(all.begin(), all.end(), type) != all.end(); });
        if (!known) {
            alert(1003);
            return;
        }
        config->supportPlatforms = supportPlatforms;
    }
    // Set last, so it turns true only once the key and the supported list are both stored.
    config->sdkIsInit = true;
}

void VVSocialShareSDK::registerPVApp(const Text& appId)
{
    // An absent or empty id alerts 1006 and leaves pvIsInit as it was.
    if (!appId || appId->empty()) {
        alert(1006);
        return;
    }
    VVSocialSharePV::sharePV()->registerApp(appId);
    VVSocialShareConfig::currentConfig()->pvIsInit = true;
}

void VVSocialShareSDK::enableStrandPipitSSOWithAppId(const Text& appId) { VVSocialShareConfig::currentConfig()->strandPipitAppId = appId; }

void VVSocialShareSDK::enableKKSSOWithAppId(const Text& appId) { VVSocialShareConfig::currentConfig()->kkAppId = appId; }

bool VVSocialShareSDK::isAccessTokenValidWithShareType(const Text& shareType)
{
    if (!checkTokenCall(shareType))
        return false;
    // After the checks, the answer is whether the store holds a user record for the type whose
    // token reports valid; no record gives false.
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(shareType);
    return info && info->isTokenInfoValid();
}

void VVSocialShareSDK::clearAuthorizeWithShareType(const Text& shareType)
{
    if (checkTokenCall(shareType))
        VVSocialShareUserVector::defaultUserVector()->clearUserInfoStoreWithMediaType(*shareType);
}

void VVSocialShareSDK::clearAllAuthorize()
{
    auto config = VVSocialShareConfig::currentConfig();
    if (!config->sdkIsInit) {
        alert(1000);
        return;
    }
    auto store = VVSocialShareUserVector::defaultUserVector();
    // Only the third-party platforms are cleared; the store keeps whatever it holds for PV and
    // phone types.
    for (const auto& type : config->thirdPlatforms)
        store->clearUserInfoStoreWithMediaType(type);
}

void VVSocialShareSDK::authorizeWithShareType(const Text& shareType, ShareResultHandler handler)
{
    if (!checkHandledWebCall(shareType, handler))
        return;
    // Without a partner application to take the sign-on, the web sign-in page does.
    if (!VVSocialShareSSOManager::shareSSOManager()->doSSOWithShareType(shareType, handler))
        VVSocialShareAuthorizeModalViewController::initWithRequestMediaType(*shareType, handler)->show(true);
}

void VVSocialShareSDK::shareWithShareType(const Text& shareType, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler)
{
    auto config = VVSocialShareConfig::currentConfig();
    if (!config->sdkIsInit) {
        reportFailure(handler, shareType, localError(1000));
        return;
    }
    if (!isUsableType(shareType)) {
        reportFailure(handler, std::nullopt, localError(1003));
        return;
    }
    if (!content) {
        reportFailure(handler, shareType, localError(1004));
        return;
    }
    // The type's kind is tested as PV, then web, then phone; a usable type that matches none of
    // them gets no report.
    if (config->isPVPlatform(shareType)) {
        auto pv = VVSocialSharePV::sharePV();
        // A PV share also needs registerPVApp to have run, then the PV app installed, before the
        // content goes out.
        if (!config->pvIsInit)
            reportFailure(handler, shareType, localError(1000));
        else if (!pv->isPVAppInstalled())
            reportFailure(handler, shareType, localError(1005));
        else
            pv->shareToPVWithShareType(*shareType, content, handler);
    } else if (config->isWebPlatform(shareType)) {
        VVSocialSharePublish::sharePublish()->singlePlatformShareWithMediaType(shareType, content, handler);
    } else if (config->isPhonePlatform(shareType)) {
        // sms and email are checked against the device's compose capability; other phone types go
        // straight to the compose screen.
        if (*shareType == "sms" && !media::MessageComposeViewController::canSendText())
            reportFailure(handler, shareType, localError(1008));
        else if (*shareType == "email" && !media::MailComposeViewController::canSendMail())
            reportFailure(handler, shareType, localError(1009));
        else
            VVSocialShareLocalMediaViewController::initWithShareType(*shareType, content, handler)->show(true);
    }
}

void VVSocialShareSDK::shareToCommunitiesWithShareTypes(const std::shared_ptr<ns::Array>& shareTypes, const std::shared_ptr<VVSocialShareContent>& content,
    ShareResultHandler handler)
{
    auto config = VVSocialShareConfig::currentConfig();
    std::vector<std::string> types;
    // valid starts false for a nil or empty array and stays false once cleared; any entry that is
    // not text, or text that is not a usable web type, clears it. Text entries are collected
    // either way, so ["a", 5, "b"] yields types a and b with valid false.
    bool valid = shareTypes && shareTypes->count();
    if (shareTypes) {
        for (size_t i = 0; i < shareTypes->count(); ++i) {
            auto text = ns::as<ns::String>(shareTypes->objectAtIndex(i));
            if (text)
                types.push_back(text->utf8());
            if (valid && (!text || !isUsableWebType(text->utf8())))
                valid = false;
        }
    }
    // Registration is tested after the scan so its report can name every text entry joined by
    // commas: types a and b give "a,b", and no text entries give an empty string.
    if (!config->sdkIsInit) {
        std::string joinedTypes;
        for (const auto& type : types)
            joinedTypes += (joinedTypes.empty() ? "" : ",") + type;
        reportFailure(handler, joinedTypes, localError(1000));
        return;
    }
    if (!valid) {
        reportFailure(handler, std::nullopt, localError(1003));
        return;
    }
    if (!content) {
        reportFailure(handler, std::nullopt, localError(1004));
        return;
    }
    VVSocialSharePublish::sharePublish()->multiplePlatformShareWithMediaTypes(types, content, handler);
}

void VVSocialShareSDK::getUserInfoWithShareType(const Text& shareType, ShareResultHandler handler)
{
    if (!checkHandledWebCall(shareType, handler))
        return;
    VVSocialShareGetUserInfo::shareUserInfoRequest()->getUserInfoWithMediaType(shareType, handler);
}

void VVSocialShareSDK::showShareMenuWithShareContent(const std::shared_ptr<VVSocialShareContent>& content, int menuStyle, ShareResultHandler handler)
{
    auto config = VVSocialShareConfig::currentConfig();
    if (!config->sdkIsInit) {
        reportFailure(handler, std::nullopt, localError(1000));
        return;
    }
    // When either PV type is enabled, PV registration is required for every menu style, and the
    // refusal is the same code 1000 with no type.
    if ((config->isEnabled(std::string("palaver_session")) || config->isEnabled(std::string("palaver_timeline"))) && !config->pvIsInit) {
        reportFailure(handler, std::nullopt, localError(1000));
        return;
    }
    if (!content) {
        reportFailure(handler, std::nullopt, localError(1004));
        return;
    }
    // Stored in the configuration before any menu is built. Style 0 is the full menu, 2 the action
    // sheet, and any other value the system panel.
    config->topViewController = VVSocialShareUtility::getTopViewController();
    // Each menu is kept by what shows it: the overlay window, or the action sheet's own hold.
    if (menuStyle == 0)
        VVSocialShareMenuViewController::initWithShareContent(content, std::move(handler))->show(true);
    else if (menuStyle == 2)
        VVSocialShareSimpleMenu::initWithShareContent(content, std::move(handler))->showSimpleMenu();
    else
        VVSocialShareSystemMenuViewController::initWithShareContent(content, std::move(handler))->show(true);
}

bool VVSocialShareSDK::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    // handleApp decides who gets the URL: the PV service when it names Palaver, otherwise the
    // sign-on manager, and their answer is returned.
    if (VVSocialShareConfig::currentConfig()->handleApp == VVSocialShareHandlePalaver)
        return VVSocialSharePV::sharePV()->handleOpenURL(url);
    return VVSocialShareSSOManager::shareSSOManager()->handleOpenURL(url);
}

void VVSocialShareSDK::destroy()
{
    // Tears down the PV, publish, user-info, user-store and statistics singletons in that order;
    // the configuration, sdkIsInit included, is left as it is.
    VVSocialSharePV::destroyPV();
    VVSocialSharePublish::destroyPublish();
    VVSocialShareGetUserInfo::destroyUserInfoRequest();
    VVSocialShareUserVector::destroyUserVector();
    VVSocialShareInternalRequest::destroyStatistics();
}

} // namespace share
