#include "share/sso_manager.h"

#include "share/internal_request.h"
#include "share/share_config.h"
#include "share/share_request.h"
#include "share/share_utility.h"
#include "share/user_vector.h"

#include "connectors/pipit/transfer_objects.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"

#include <cstdlib>
#include <mutex>

namespace share {

namespace {

std::mutex s_lock;
std::shared_ptr<VVSocialShareSSOManager> s_manager;

double versionNumber(const Text& version) { return version ? std::strtod(version->c_str(), nullptr) : 0; }

bool canOpen(const char* url)
{
    auto parsed = ns::URL::URLWithString(url);
    return parsed && ui::Application::sharedApplication().canOpenURL(parsed);
}

} // namespace

std::shared_ptr<VVSocialShareSSOManager> VVSocialShareSSOManager::shareSSOManager()
{
    std::lock_guard lock(s_lock);
    if (!s_manager)
        s_manager = std::make_shared<VVSocialShareSSOManager>();
    return s_manager;
}

void VVSocialShareSSOManager::destroyManager()
{
    std::lock_guard lock(s_lock);
    s_manager.reset();
}

std::string VVSocialShareSSOManager::pipitRedirectURI() { return openApiURL(false, "/social/oauth/2.0/receiver"); }

bool VVSocialShareSSOManager::isInstalledKKClient() const { return canOpen("mkkOpensdkSSoLogin://") || canOpen("mkzoneopensdkapi://"); }

bool VVSocialShareSSOManager::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    switch (VVSocialShareConfig::currentConfig()->handleApp) {
    case VVSocialShareHandlePipit:
        return pipit::PipitSDK::handleOpenURL(url, this);
    default:
        return true;
    }
}

bool VVSocialShareSSOManager::doSSOWithShareType(const Text& shareType, ShareResultHandler handler)
{
    auto config = VVSocialShareConfig::currentConfig();
    if (shareType == "strandpipit") {
        if (!pipit::PipitSDK::isPipitAppInstalled())
            return false;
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
        config->handleApp = VVSocialShareHandlePipit;
        m_callback = std::move(handler);
        return true;
    }
    return false;
}

void VVSocialShareSSOManager::didReceivePipitResponse(const std::shared_ptr<pipit::PPBaseResponse>& response)
{
    auto authorize = ns::as<pipit::PPAuthorizeResponse>(response);
    if (!authorize)
        return;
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

void VVSocialShareSSOManager::exchangeToken(const std::string& shareType, const Text& token, const Text& uid)
{
    // The sign-on's handler goes with its own exchange, so a second answer finds none.
    auto handler = takeCallback();
    VVSocialShareInternalRequest::shareInternalRequest()->convertThirdPlatformTokenWithMediaType(shareType, token, uid,
        [handler, shareType](int state, const Text&, const ns::Id& response, const std::shared_ptr<ns::Error>&) {
            auto reply = ns::as<ns::Dictionary>(response);
            // A reply without a token in text stores nothing: it counts as a failed exchange.
            if (state != VVSocialShareResultSuccess || !reply || !reply->objectForKeyAs<ns::String>("access_token")) {
                reportFailure(handler, shareType, VVSocialShareError::errorWithErrorCode(1, VVSocialShareErrorTypeAuth));
                return;
            }
            auto info = std::make_shared<VVSocialShareUserInfo>();
            info->storeTokenInfo(reply);
            VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, shareType);
            if (handler)
                handler(VVSocialShareResultSuccess, shareType, nullptr, nullptr);
        });
}

} // namespace share
