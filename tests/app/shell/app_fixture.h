// What the application's journeys share: a fresh sandbox, the local tracking service on
// loopback, a virtual clock under the ui::testing session, and the application launched with
// its delegate the way main launches it, torn down again after the case.
#pragma once

#include "app/shell/app_delegate.h"

#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app::testing {

// 2013-09-01 00:00:00 UTC, in seconds since the reference date.
inline constexpr double TestStartTime = 399686400;

class AppTest : public ::testing::Test {
protected:
    // Starts the service (not the application); `pictures` names the suite's picture folders.
    AppTest(std::string referencesFolder, std::string renderedFolder);
    ~AppTest() override;

    // Launches the application as main does.
    std::shared_ptr<AppDelegate> launch();
    // Launches and waits until the first start-up talk is over: the courier lists and the news.
    std::shared_ptr<AppDelegate> launchAndSettle();
    // Ends the application and forgets the process-wide stores and the client, keeping the
    // sandbox: the next launch is a returning one.
    void quit();

    static void setOnline(bool online);
    // Runs the main loop until `predicate` holds or `seconds` of virtual time passed.
    static bool runUntil(const std::function<bool()>& predicate, double seconds = 60);
    static void settle();

    // The commands the service answered, in order, with their reply codes ("register=0").
    std::vector<std::string> served() const;
    size_t served(const std::string& entry) const;
    // Waits in real time, without running the main loop (so the virtual clock stays where it
    // is), until the service's log satisfies `done`: a request the client has already handed to
    // the network thread reaches the service however loaded the machine is, while a virtual
    // clock left running could pass the request's time-out first.
    bool waitForServiceLog(const std::function<bool()>& done, int timeoutMs = 30000) const;
    // Runs the main loop until the application has taken its push token as reported (once the
    // user id is known), then waits for the service to have answered the report.
    bool waitForTokenReport();

    std::string documentsFile(const std::string& name) const;

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_folder;
    ns::testing::VirtualClock m_clock { TestStartTime };
    ui::testing::Session m_session { m_clock };
    diru::testing::TrackingServiceProcess::Options m_options { diru::testing::serviceOptionsIn(m_folder) };
    std::unique_ptr<diru::testing::TrackingServiceProcess> m_tracking;
    std::shared_ptr<AppDelegate> m_delegate;
};

} // namespace app::testing
