// What the share kit's suites share: a fresh sandbox, device folder and kit per case, the
// network counted as reachable, a recorder of result reports, and the kit's alerts read back.
#pragma once

#include "share/share_config.h"
#include "share/share_objects.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"

#include "connectors/palaver/pv_api.h"
#include "connectors/pipit/pipit_sdk.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace share::testing {

// The view reached from `root` by following subview tags in order (the last subview with each
// tag, as the kit's own lookups do); nil when one is missing.
inline std::shared_ptr<ui::View> viewAtTagPath(const ui::View& root, std::initializer_list<long> path)
{
    std::shared_ptr<ui::View> at;
    const ui::View* parent = &root;
    for (long tag : path) {
        at = nullptr;
        for (const auto& view : parent->subviews())
            if (view->tag() == tag)
                at = view;
        if (!at)
            return nullptr;
        parent = at.get();
    }
    return at;
}

inline constexpr const char* ApiKey = "Qe7rWb2NpL4vXz9TkH3sJd6F";

struct Report {
    int state;
    Text type;
    ns::Id response;
    std::shared_ptr<ns::Error> error;
};

class ShareTest : public ::testing::Test {
protected:
    ShareTest()
    {
        ns::UserDefaults::resetStandardUserDefaults();
        ui::URLSchemeRegistry::shared().reset();
        m_app.reset();
        resetKit();
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    }
    ~ShareTest() override
    {
        takeAlerts();
        resetKit();
        m_app.reset();
        net::testing::setReachabilityFlags(std::nullopt);
        ns::UserDefaults::resetStandardUserDefaults();
    }
    static void resetKit()
    {
        VVSocialShareSDK::destroy();
        VVSocialShareWindow::reset();
        VVSocialShareConfig::destroyConfig();
        VVSocialShareSSOManager::destroyManager();
        palaver::PVApi::reset();
        pipit::PipitSDK::reset();
        media::MailComposeViewController::resetForTesting();
        media::MessageComposeViewController::resetForTesting();
    }
    ShareResultHandler recorder()
    {
        return [this](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) {
            reports.push_back({ state, type, response, error });
        };
    }
    bool waitForReports(size_t count, double seconds = 60)
    {
        return ns::RunLoop::main()->runUntil([&] { return reports.size() >= count; }, seconds);
    }
    // The messages of the alerts on screen, which are then dismissed.
    std::vector<std::string> takeAlerts()
    {
        std::vector<std::string> messages;
        for (auto& alert : ui::AlertView::visibleAlertViews()) {
            messages.push_back(alert->title() + "|" + alert->message());
            alert->dismissWithClickedButtonIndex(0, false);
        }
        return messages;
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::vector<Report> reports;
};

} // namespace share::testing
