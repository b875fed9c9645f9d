/*
 * Keeps the kit's policy switches in one dictionary that starts from built-in defaults. A stored
 * property list replaces it whole when the list can be read, and a policy endpoint refreshes it.
 * updateConfig uses ConfigTimeStamp and ConfigTimeFrequency to decide whether to fetch, and
 * requestConfig sends the GET. The reply handler copies the recognised fields in, saves with a new
 * timestamp when any field changed, and passes the data-report switch to CRDataReport. The mutex
 * guards only the instance pointer, not the dictionary.
 */
#include "partner-kit/policy/config_manager.h"

#include "partner-kit/policy/cr_data_report.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/whole_number.h"

namespace corvo {

namespace {

std::mutex g_instance_lock;
std::shared_ptr<ConfigManager> g_instance;

// Seconds since 1970, the unit ConfigTimeStamp is stored in.
double now() { return ns::Date::now()->timeIntervalSince1970(); }

} // namespace

std::shared_ptr<ConfigManager> ConfigManager::GetInstance()
{
    std::lock_guard lock(g_instance_lock);
    // Creating the instance through make_shared is what lets requestConfig later call
    // weak_from_this on it.
    if (!g_instance)
        g_instance = std::make_shared<ConfigManager>();
    return g_instance;
}

void ConfigManager::resetForTesting()
{
    std::lock_guard lock(g_instance_lock);
    // Drops only the shared pointer: holders of the old instance keep it, and the next GetInstance
    // builds a fresh one and reads the file again.
    g_instance = nullptr;
}

std::string ConfigManager::policyURL()
{
    return "http://" + std::string(base::endpoints::find("corvo.cgi")->host) + "/kkconnectopen/openapi/policy_conf";
}

std::shared_ptr<ns::MutableDictionary> ConfigManager::defaults()
{
    // ConfigTimeStamp 0 makes the first updateConfig fetch at once; ConfigTimeFrequency is in
    // hours, so 24 means 86400 seconds.
    return ns::MutableDictionary::create({
        { "DataReportEnable", ns::Number::numberWithBool(true) },
        { "SafariEnable", ns::Number::numberWithBool(true) },
        { "WebViewEnable", ns::Number::numberWithBool(true) },
        { "ConfigTimeStamp", ns::Number::numberWithDouble(0.0) },
        { "ConfigTimeFrequency", ns::Number::numberWithDouble(24.0) },
        { "CommonSSo", ns::Number::numberWithInt(1) },
        { "CommonSSoKZoneVersion", ns::str("3.5.0") },
        { "CommonSSOKZoneSchema", ns::str("newkzonesdk") },
    });
}

ConfigManager::ConfigManager()
    : m_config(defaults())
    , m_path(ns::sandbox::documentsDirectory() + "/CRSdkConfig.plist")
    , m_iosver(ns::DeviceRecord::current().systemVersion())
{
    // Runs after the defaults are in place, so a missing or unreadable file leaves them as they
    // are.
    loadLocalConfig();
}

void ConfigManager::loadLocalConfig()
{
    if (!ns::FileManager::defaultManager()->fileExistsAtPath(m_path))
        return;
    // A stored policy replaces the defaults whole. One that cannot be read as a dictionary
    // would leave every switch off; the defaults stay until a fetch replaces the file.
    auto stored = ns::Dictionary::dictionaryWithContentsOfFile(m_path);
    if (!stored) {
        ns::log("ConfigManager: unreadable policy file %s, keeping the defaults", m_path.c_str());
        return;
    }
    // Keys the file lacks are not filled in from the defaults: a missing DataReportEnable reads as
    // off, and a missing frequency as 0 hours.
    m_config = ns::as<ns::MutableDictionary>(stored->mutableCopy());
}

void ConfigManager::saveLocalConfig()
{
    // The stamp is set before serialising, so the saved file carries the time of this write.
    m_config->setObject(ns::Number::numberWithDouble(now()), "ConfigTimeStamp");
    auto data = ns::PropertyListSerialization::dataWithPropertyList(m_config, ns::PropertyListFormat::XML);
    if (!data || !data->writeToFile(m_path, true))
        ns::log("ConfigManager: could not write %s", m_path.c_str());
}

void ConfigManager::updateConfig()
{
    auto stamp = m_config->objectForKeyAs<ns::Number>("ConfigTimeStamp");
    auto frequency = m_config->objectForKeyAs<ns::Number>("ConfigTimeFrequency");
    double elapsed = now() - (stamp ? stamp->doubleValue() : 0.0);
    // With frequency 24 the limit is 86400 seconds; with no frequency entry it is 0, so any
    // elapsed time triggers a fetch.
    if (elapsed > (frequency ? frequency->doubleValue() : 0.0) * 3600)
        requestConfig();
}

bool ConfigManager::requestConfig()
{
    // The request's own SDK entries are replaced by the kit's current ones on the way out.
    auto params = ns::MutableDictionary::create();
    if (m_appid)
        params->setObject(m_appid, "client_id");
    params->setObject(ns::str("1.3"), "sdkv");
    params->setObject(ns::str("i"), "sdkp");
    params->setObject(ns::str(m_iosver), "status_os");
    params->setObject(ns::str("6.0"), "status_version");
    params->setObject(ns::str("json"), "format");
    if (!m_api_request) {
        // Made once and reused; later calls send again through the same request object.
        m_api_request = APIBase::create("GET");
        // The callback holds a weak pointer, so a reply that arrives after the manager is released
        // is dropped and never reaches a destroyed object.
        std::weak_ptr<ConfigManager> weak = weak_from_this();
        m_api_request->setTarget(weak_from_this(), [weak](const std::shared_ptr<APIResponse>& response) {
            if (auto self = weak.lock())
                self->requestConfigResponse(response);
        });
    }
    m_api_request->openUrl(policyURL(), nullptr, nullptr, m_appid, params);
    // Always true; success or failure shows only in the reply handler.
    return true;
}

void ConfigManager::requestConfigResponse(const std::shared_ptr<APIResponse>& response)
{
    // A missing response, a nonzero retCode or a reply without JSON leaves both the configuration
    // and the report switch untouched.
    if (!response || response->retCode != 0 || !response->jsonResponse)
        return;
    const auto& reply = *response->jsonResponse;
    // Any number but a whole 0 (4294967296 or 0.5 would cut to it) means no change.
    if (auto ret = reply.objectForKeyAs<ns::Number>("ret"); ret && ns::wholeNumber<long long>(*ret) != 0)
        return;
    struct Mapping {
        const char* replyKey;
        const char* configKey;
        bool isNumber;
    };
    // The first three settings need an ns::Number and the last two an ns::String; a reply field
    // that is absent or of the wrong type is skipped, and the current value stays.
    static const Mapping mappings[] = {
        { "Common_ta_enable", "DataReportEnable", true },
        { "Common_frequency", "ConfigTimeFrequency", true },
        { "Common_SSO", "CommonSSo", true },
        { "Common_SSO_KzoneVersion", "CommonSSoKZoneVersion", false },
        { "Common_SSO_KZoneSchema", "CommonSSOKZoneSchema", false },
    };
    bool changed = false;
    for (const auto& mapping : mappings) {
        ns::Id value = reply.objectForKey(mapping.replyKey);
        bool fits = mapping.isNumber ? ns::as<ns::Number>(value) != nullptr : ns::as<ns::String>(value) != nullptr;
        if (!fits)
            continue;
        m_config->setObject(value, mapping.configKey);
        changed = true;
    }
    // Only a reply that changed something is saved; otherwise ConfigTimeStamp keeps its old value
    // and the next updateConfig fetches again.
    if (changed)
        saveLocalConfig();
    // Sent on every accepted reply, whether or not anything changed.
    CRDataReport::cmaSetEnable(isDataReportEnable());
}

bool ConfigManager::isDataReportEnable() const
{
    auto value = m_config->objectForKeyAs<ns::Number>("DataReportEnable");
    // A missing or non-number entry counts as disabled.
    return value && value->boolValue();
}

} // namespace corvo
