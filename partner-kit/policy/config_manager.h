// ConfigManager: the kit's shared policy, a dictionary of switches with built-in defaults, kept
// in Documents/CRSdkConfig.plist and refreshed from the open platform's policy service.
#pragma once

#include "partner-kit/open-api/api_base.h"

#include "platform/foundation/collections.h"

#include <memory>
#include <mutex>
#include <string>

namespace corvo {

class ConfigManager : public std::enable_shared_from_this<ConfigManager> {
public:
    static std::shared_ptr<ConfigManager> GetInstance();
    // Forgets the shared instance, so that the next one reads the file again (tests).
    static void resetForTesting();

    ConfigManager();

    const std::shared_ptr<ns::MutableDictionary>& config() const { return m_config; }
    void setConfig(std::shared_ptr<ns::MutableDictionary> config) { m_config = std::move(config); }
    const std::shared_ptr<ns::String>& appid() const { return m_appid; }
    void setAppid(std::shared_ptr<ns::String> appid) { m_appid = std::move(appid); }
    const std::string& path() const { return m_path; }

    void loadLocalConfig();
    // Stamps "ConfigTimeStamp" with now and writes the file atomically.
    void saveLocalConfig();
    // Fetches the policy when its refresh period has passed since the last stored change.
    void updateConfig();
    bool requestConfig();
    void requestConfigResponse(const std::shared_ptr<APIResponse>& response);
    bool isDataReportEnable() const;

    // http://<policy host>/kkconnectopen/openapi/policy_conf
    static std::string policyURL();

private:
    static std::shared_ptr<ns::MutableDictionary> defaults();

    std::shared_ptr<ns::MutableDictionary> m_config;
    std::string m_path;
    std::string m_iosver;
    std::shared_ptr<ns::String> m_appid;
    std::shared_ptr<APIBase> m_api_request;
};

} // namespace corvo
