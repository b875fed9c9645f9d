// VVSocialShareConfig: how the host set the kit up (key, enabled platforms, registrations), the
// platform table, the screen to present over, and which outside application is expected to
// answer through an opened URL.
//
// Rules: one per process, made under a class lock on first use; fields are read and written on
// the main thread. The top view controller is held weakly: the kit never keeps a host screen.
#pragma once

#include "share/share_objects.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}

namespace share {

class VVSocialShareTheme;

// The pending URL handler: who is expected to open us next.
enum VVSocialShareHandleApp {
    VVSocialShareHandleNone = 0,
    VVSocialShareHandlePalaver = 1,
    VVSocialShareHandlePipit = 2,
    VVSocialShareHandleKK = 3,
};

class VVSocialShareConfig {
public:
    static std::shared_ptr<VVSocialShareConfig> currentConfig();
    static void destroyConfig();

    VVSocialShareConfig();

    bool isEnabled(const Text& shareType) const;
    bool isWebPlatform(const Text& shareType) const;
    bool isPVPlatform(const Text& shareType) const;
    bool isPhonePlatform(const Text& shareType) const;

    Text apiKey;
    // Nil until a registration succeeds; the host's list as given (unknown entries included).
    std::optional<std::vector<std::string>> supportPlatforms;
    std::vector<std::pair<std::string, std::string>> supportPlatformNames;
    bool sdkIsInit = false;
    bool pvIsInit = false;
    std::vector<std::string> pvPlatforms;
    std::vector<std::string> phonePlatforms;
    std::vector<std::string> thirdPlatforms;
    // Nil when the host set a nil theme; screens then draw without one.
    std::shared_ptr<VVSocialShareTheme> theme;
    std::weak_ptr<ui::ViewController> topViewController;
    int handleApp = VVSocialShareHandleNone;
    Text strandPipitAppId;
    Text kkAppId;
};

} // namespace share
