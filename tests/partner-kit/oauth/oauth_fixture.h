// What the sign-on cases share: an application registered for "corvo100692" with a display
// name, the open platform's plain-http services (policy, reports, statistics) on one loopback
// server that records what it got, its https open API on another trusted through a test
// authority, and a session delegate that writes down every outcome it hears.
#pragma once

#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/oauth/open_api.h"
#include "partner-kit/policy/config_manager.h"

#include "tools/https-service/https_service.h"

#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace corvo::testing {

class Outcomes : public CorvoSessionDelegate {
public:
    void corvoDidLogin() override { events.push_back("login"); }
    void corvoDidNotLogin(bool cancelled) override { events.push_back(cancelled ? "cancelled" : "failed"); }
    void corvoDidNotNetWork() override { events.push_back("no network"); }
    bool implementsCorvoDidLogout() const override { return logoutTaken; }
    void corvoDidLogout() override { events.push_back("logout"); }
    std::vector<std::string> events;
    bool logoutTaken = false;
};

// The app's URL routing as the share kit does it: every URL to the kit.
class RoutingDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        return CorvoOAuth::HandleOpenURL(url);
    }
};

class OAuthFixture : public ::testing::Test {
protected:
    static constexpr const char* AppId = "100692";

    OAuthFixture()
    {
        ns::RunLoop::setMainThread();
        ConfigManager::resetForTesting();
        OpenApi::clearParam();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        writeInfo(true);
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_routing);
        ::setenv("DIRU_CA_FILE", m_authority.certificateFile().c_str(), 1);
        for (const char* host : { "cgi.corvo.test", "report.corvo.test", "analysis.corvo.test" })
            net::HostMap::shared().setEntry({ host, 80, "127.0.0.1", m_plain.port() });
        m_api.server().Get("/oauth2.0/m_me", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            auto token = request.params.find("access_token");
            m_api_requests.push_back("GET " + request.path + "?access_token=" + (token == request.params.end() ? "" : token->second));
            response.set_content(m_me_reply, "text/html");
        });
        m_api.server().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            std::string query;
            for (const auto& [key, value] : request.params)
                query += (query.empty() ? "" : "&") + key + "=" + value;
            m_api_requests.push_back(request.method + " " + request.path + "?" + query);
            response.set_content(m_api_reply, "application/json");
        });
        m_api.start();
        for (const char* host : { "openmobile.corvo.test", "openapi.corvo.test" })
            net::HostMap::shared().setEntry({ host, 443, "127.0.0.1", m_api.port() });
        // The probe host answers as the machine does unless a case says otherwise.
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    }
    ~OAuthFixture() override
    {
        m_oauth.reset();
        OpenApi::clearParam();
        net::testing::setReachabilityFlags(std::nullopt);
        net::HostMap::shared().clearEntries();
        ::unsetenv("DIRU_CA_FILE");
        ConfigManager::resetForTesting();
        ns::DeviceRecord::current().reset();
        m_app.reset();
    }

    // With `scheme`, the Info.plist registers "corvo100692".
    void writeInfo(bool scheme)
    {
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleDisplayName</key><string>快递</string>)"
                                                   << (scheme ? R"(<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>corvo100692</string></array></dict></array>)" : "")
                                                   << "</dict></plist>";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    }

    std::shared_ptr<CorvoOAuth> makeOAuth()
    {
        m_oauth = CorvoOAuth::initWithAppId(ns::str(AppId), m_outcomes);
        return m_oauth;
    }

    static std::shared_ptr<ns::Array> permissions() { return ns::Array::create({ ns::str("get_user_info"), ns::str("add_share") }); }

    // The report service's requests carrying this action.
    std::vector<std::string> reportsOf(const std::string& action) const
    {
        std::vector<std::string> found;
        for (const auto& request : m_plain.requests()) {
            if (request.target.starts_with("/report/report") && request.target.find("nValue=" + action) != std::string::npos)
                found.push_back(request.target);
        }
        return found;
    }

    std::vector<std::string> apiRequests()
    {
        std::lock_guard lock(m_mutex);
        return m_api_requests;
    }
    void setMeReply(std::string reply)
    {
        std::lock_guard lock(m_mutex);
        m_me_reply = std::move(reply);
    }
    void setApiReply(std::string reply)
    {
        std::lock_guard lock(m_mutex);
        m_api_reply = std::move(reply);
    }

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30) { return ns::RunLoop::main()->runUntil(predicate, seconds); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<RoutingDelegate> m_routing = std::make_shared<RoutingDelegate>();
    std::shared_ptr<Outcomes> m_outcomes = std::make_shared<Outcomes>();
    diru::testing::LoopbackHTTPServer m_plain { [](const diru::testing::LoopbackHTTPServer::Request& request) {
        diru::testing::LoopbackHTTPServer::Reply reply;
        reply.body = request.target.starts_with("/kkconnectopen/") ? R"({"ret":0,"Common_frequency":24})" : "{}";
        return reply;
    } };
    diru::testing::TestCertificateAuthority m_authority { m_bundle.path() };
    diru::testing::TestCertificateAuthority::ServerCertificate m_certificate = m_authority.issue({ "openmobile.corvo.test", "openapi.corvo.test" });
    tools::HTTPSService m_api { m_certificate.certificateFile, m_certificate.keyFile };
    std::mutex m_mutex;
    std::vector<std::string> m_api_requests;
    std::string m_api_reply = R"({"ret":0,"msg":"ok"})";
    std::string m_me_reply = R"(callback( {"client_id":"100692","openid":"0123456789ABCDEF0123456789ABCDEF"} );)";
    std::shared_ptr<CorvoOAuth> m_oauth;
};

} // namespace corvo::testing
