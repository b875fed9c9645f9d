// What the sign-on cases share: an application registered for "corvo100692" with a display
// name, the local open platform (policy, reports, sign-on pages, open API) in its own process,
// the statistics reporter's host on a loopback server, and a session delegate that writes down
// every outcome it hears.
#pragma once

#include "partner-kit/oauth/corvo_oauth.h"
#include "partner-kit/oauth/open_api.h"
#include "partner-kit/policy/config_manager.h"

#include "tests/support/corvo_open_platform.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
        OpenApi::resetForTesting();
        // URLs an earlier case opened and not yet delivered must not reach this one's partners.
        ui::WindowServer::shared().reset();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        writeInfo(true);
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_routing);
        m_platform = diru::testing::startCorvoOpenPlatform();
        // The statistics reporter's uploads stay on this machine too.
        net::HostMap::shared().setEntry({ "analysis.corvo.test", 80, "127.0.0.1", m_statistics.port() });
        // The probe host answers as the machine does unless a case says otherwise.
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    }
    ~OAuthFixture() override
    {
        m_oauth.reset();
        ui::WindowServer::shared().reset();
        OpenApi::resetForTesting();
        net::testing::setReachabilityFlags(std::nullopt);
        m_platform.reset();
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

    // The report service's queries carrying this action.
    std::vector<nlohmann::ordered_json> reportsOf(const std::string& action) const
    {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& request : m_platform->recorded("report"))
            if (request["query"].value("nValue", "") == action)
                found.push_back(request["query"]);
        return found;
    }
    // What a route of the open platform received, oldest first.
    nlohmann::ordered_json recorded(const std::string& route) const { return m_platform->recorded(route); }
    // The next answer of a route: its text as it stands.
    void scriptText(const std::string& route, const std::string& body) const { m_platform->script(route, { { "body", body } }); }

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30) { return ns::RunLoop::main()->runUntil(predicate, seconds); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<RoutingDelegate> m_routing = std::make_shared<RoutingDelegate>();
    std::shared_ptr<Outcomes> m_outcomes = std::make_shared<Outcomes>();
    std::unique_ptr<diru::testing::CorvoOpenPlatformProcess> m_platform;
    diru::testing::LoopbackHTTPServer m_statistics { [](const diru::testing::LoopbackHTTPServer::Request&) {
        return diru::testing::LoopbackHTTPServer::Reply {};
    } };
    std::shared_ptr<CorvoOAuth> m_oauth;
};

} // namespace corvo::testing
