// VVSocialShareSDK: the one class the host application talks to. Every call checks its
// arguments against the configuration, then hands the work to the part of the kit that serves
// the platform; every URL the application is opened with comes back through handleOpenURL.
//
// Rules: main thread. A refusal reports once, through the block or, without one, in the kit's
// error alert; the facade's own reports carry no response.
#pragma once

#include "share/share_objects.h"

#include <memory>
#include <string>
#include <vector>

namespace ns {
class URL;
}

namespace share {

class VVSocialShareContent;
class VVSocialShareTheme;

class VVSocialShareSDK {
public:
    static void registerApiKey(const Text& apiKey, const std::optional<std::vector<std::string>>& supportPlatforms);
    static void registerPVApp(const Text& appId);
    static void enableStrandPipitSSOWithAppId(const Text& appId);
    static void enableKKSSOWithAppId(const Text& appId);
    static bool isAccessTokenValidWithShareType(const Text& shareType);
    static void clearAuthorizeWithShareType(const Text& shareType);
    static void clearAllAuthorize();
    static void authorizeWithShareType(const Text& shareType, ShareResultHandler handler);
    static void shareWithShareType(const Text& shareType, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler);
    // `shareTypes` entries are any values (a host may pass what is not text); only text names a platform.
    static void shareToCommunitiesWithShareTypes(const std::shared_ptr<ns::Array>& shareTypes, const std::shared_ptr<VVSocialShareContent>& content,
        ShareResultHandler handler);
    static void getUserInfoWithShareType(const Text& shareType, ShareResultHandler handler);
    // Screens built afterwards draw with it; nil is kept as nil (share_theme.cpp).
    static void setSocialShareTheme(std::shared_ptr<VVSocialShareTheme> theme);
    static void showShareMenuWithShareContent(const std::shared_ptr<VVSocialShareContent>& content, int menuStyle, ShareResultHandler handler);
    static bool handleOpenURL(const std::shared_ptr<ns::URL>& url);
    static void destroy();
};

} // namespace share
