/*
 * Holds the one process-wide configuration, made under a lock on first use. The constructor fills
 * in the fixed platform groups and display names, and the is* tests look a share type up in these
 * lists.
 */
#include "share/share_config.h"

#include "share/share_theme.h"

#include <algorithm>
#include <mutex>

namespace share {

namespace {

std::mutex s_config_lock;
std::shared_ptr<VVSocialShareConfig> s_config;

bool contains(const std::vector<std::string>& list, const Text& type)
{
    // A nil type is in no list.
    return type && std::find(list.begin(), list.end(), *type) != list.end();
}

} // namespace

std::shared_ptr<VVSocialShareConfig> VVSocialShareConfig::currentConfig()
{
    std::lock_guard lock(s_config_lock);
    if (!s_config)
        s_config = std::make_shared<VVSocialShareConfig>();
    return s_config;
}

void VVSocialShareConfig::destroyConfig()
{
    std::lock_guard lock(s_config_lock);
    s_config.reset();
}

VVSocialShareConfig::VVSocialShareConfig()
    : pvPlatforms { "palaver_session", "palaver_timeline" }
    , phonePlatforms { "sms", "email" }
    , thirdPlatforms { "strandpipit", "kaixin", "kkdenglu", "kkpipit" }
    , theme(VVSocialShareTheme::newTheme())
{
    // Each pair is the share type first and its shown name second.
    supportPlatformNames = {
        { "strandpipit", "Strand微博" },
        { "kaixin", "开心网" },
        { "kkdenglu", "KK空间" },
        { "kkpipit", "Corvo微博" },
        { "palaver_session", "Palaver" },
        { "palaver_timeline", "朋友圈" },
        { "sms", "短信" },
        { "email", "邮件" },
    };
}

// Until supportPlatforms is set, every type tests as not enabled.
bool VVSocialShareConfig::isEnabled(const Text& shareType) const { return supportPlatforms && contains(*supportPlatforms, shareType); }
bool VVSocialShareConfig::isWebPlatform(const Text& shareType) const { return contains(thirdPlatforms, shareType); }
bool VVSocialShareConfig::isPVPlatform(const Text& shareType) const { return contains(pvPlatforms, shareType); }
bool VVSocialShareConfig::isPhonePlatform(const Text& shareType) const { return contains(phonePlatforms, shareType); }

} // namespace share
