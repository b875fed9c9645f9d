// A case of the kit against the open-API stand-in: the service started on its own ports, the
// kit registered with every platform, tokens issued by the service's control route and stored
// as a sign-in would store them.
#pragma once

#include "tests/share/share_fixture.h"

#include "share/user_vector.h"

#include "platform/foundation/number.h"
#include "tests/support/share_open_api.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace share::testing {

class ServiceTest : public ShareTest {
protected:
    ServiceTest()
        : m_service(diru::testing::startShareOpenApi())
    {
        VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::nullopt);
    }
    // A token of the service for `type`, stored in the kit's token store.
    std::string signIn(const std::string& type, long lifetime = 3600)
    {
        auto reply = nlohmann::json::parse(m_service->control("token", "media_type=" + type + "&lifetime=" + std::to_string(lifetime)));
        auto info = std::make_shared<VVSocialShareUserInfo>();
        info->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str(reply["access_token"].get<std::string>()) },
            { "expires_in", ns::Number::numberWithLong(reply["expires_in"].get<long>()) } }));
        VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, type);
        return reply["access_token"];
    }
    nlohmann::json serviceState() { return nlohmann::json::parse(m_service->controlGet("state")); }
    // The schemes the service saw each path served over, from its log.
    std::map<std::string, std::set<std::string>> schemesByPath()
    {
        std::map<std::string, std::set<std::string>> schemes;
        for (const auto& line : m_service->logLines()) {
            auto entry = nlohmann::json::parse(line);
            schemes[entry["path"]].insert(entry["scheme"].get<std::string>());
        }
        return schemes;
    }

    std::unique_ptr<diru::testing::ShareOpenApiService> m_service;
};

} // namespace share::testing
