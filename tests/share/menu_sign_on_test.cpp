// A web platform chosen in a menu without a token: the Pipit program signs the user on first
// (the menu closes meanwhile); a sign-on that does not succeed reaches the caller as it came,
// or, without a block, the kit's alert; a valid token goes straight to the edit screen.
#include "tests/share/share_fixture.h"

#include "share/share_edit_view_controller.h"
#include "share/share_menu_view.h"
#include "share/share_simple_menu.h"
#include "share/share_window.h"
#include "share/user_vector.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/window.h"
#include "tests/support/run_program.h"
#include "tests/support/share_open_api.h"

#include <chrono>
#include <fstream>

namespace share::testing {
namespace {

// The same key forms the bundle's URL scheme ("pp" followed by the key) and the Pipit sign-on app
// id, so the scheme Pipit answers on and the id it is asked with agree.
constexpr const char* PipitKey = "2975";

// Each test starts from a bundle that declares the Pipit scheme, a delegate that counts and
// forwards incoming URLs, a key host window, and the kit registered with Pipit sign-on enabled;
// installPipit then starts the partner in a chosen mode.
class MenuSignOn : public ShareTest {
protected:
    MenuSignOn()
    {
        // The temporary ofstream is closed at the end of this statement, so the plist is complete
        // on disk before setBundle reads the bundle.
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleName</key><string>diru</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>pp)"
                                                   << PipitKey << "</string></array></dict></array></dict></plist>";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_delegate);
        // The partner program gets a home inside this test's sandbox and shares the device
        // directory, where its mode file is written.
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
        m_host = ui::Window::create();
        m_host->makeKeyAndVisible();
        // strandpipit is registered first, so it is the button at index 0 that tapInGridMenu taps.
        VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> { "strandpipit", "sms" });
        VVSocialShareSDK::enableStrandPipitSSOWithAppId(std::string(PipitKey));
    }
    ~MenuSignOn() override
    {
        // The partner was installed with --idle-exit 5; waiting up to 60 for its process to end
        // keeps one test's Pipit from answering into the next test.
        auto inbox = ui::URLInbox::forProgram("com.strand.pipit");
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    class AppDelegate : public ui::ApplicationDelegate {
    public:
        bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
        {
            // Counting comes before handling, so received also grows for URLs the kit does not act
            // on, such as a cancel.
            ++received;
            return VVSocialShareSDK::handleOpenURL(url);
        }
        size_t received = 0;
    };
    // ASSERT_* failures here only return from this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void installPipit(const std::string& status)
    {
        ASSERT_EQ(diru::testing::runToEnd({ PARTNER_PIPIT_PATH, "--install", "current", "--idle-exit", "5" }, m_env), 0);
        // The partner reads its answer ("status=...") from this file; an atomic write means it
        // never sees half a mode.
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-pipit.mode", status));
        m_app.launchWithOptions();
    }
    std::shared_ptr<VVSocialShareContent> content() { return VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"); }
    // Opens the grid menu and taps the platform's button where it is drawn.
    void tapInGridMenu(const ShareResultHandler& handler, long index)
    {
        // Style 0 opens the grid menu; half a virtual second then lets its presentation finish
        // before the window is looked up.
        VVSocialShareSDK::showShareMenuWithShareContent(content(), 0, handler);
        ui::testing::advanceClock(0.5);
        auto window = VVSocialShareWindow::current();
        ASSERT_TRUE(window);
        // Grid buttons carry tag 500 plus their index among the registered types.
        auto button = window->rootViewController()->view()->viewWithTag(500 + index);
        ASSERT_TRUE(button);
        ASSERT_TRUE(ui::testing::tap(*button));
    }

    diru::testing::TemporaryDirectory m_bundle;
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::vector<std::string> m_env;
    std::shared_ptr<ui::Window> m_host;
    ui::testing::Session m_session;
};

// Pipit answers in its own process, in real time, while this one's clock is virtual and jumps
// whenever the process is idle: look again, without moving the clock, until it has.
bool waitForPartner(const std::function<bool()>& done)
{
    // The deadline is wall-clock time, 60 real seconds, because the virtual clock is deliberately
    // not advanced here.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        ns::RunLoop::main()->runUntil(done, 0);
    // Checked once more after the loop, so a condition met right at the deadline still counts.
    return done();
}

TEST_F(MenuSignOn, ASignOnThatFailsReachesTheCallerOrTheAlert)
{
    // status=-3 makes Pipit answer with a failure, which reaches the caller as error code 1.
    ASSERT_NO_FATAL_FAILURE(installPipit("status=-3"));
    ASSERT_NO_FATAL_FAILURE(tapInGridMenu(recorder(), 0));
    EXPECT_EQ(VVSocialShareConfig::currentConfig()->handleApp, VVSocialShareHandlePipit) << "Pipit signs on first";
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(VVSocialShareWindow::current()) << "the menu closed meanwhile";
    ASSERT_TRUE(waitForPartner([&] { return !reports.empty(); }));
    EXPECT_EQ(reports[0].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[0].type, "strandpipit");
    ASSERT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].error->code(), 1);
    ui::testing::advanceClock(1);
    EXPECT_FALSE(VVSocialShareWindow::current()) << "no edit screen after a failed sign-on";

    // Without a block the failure shows in the kit's alert; a cancel stays silent.
    ASSERT_NO_FATAL_FAILURE(tapInGridMenu(nullptr, 0));
    // With a null handler nothing is reported; the failure shows only as the alert read by
    // takeAlerts.
    ASSERT_TRUE(waitForPartner([] { return !ui::AlertView::visibleAlertViews().empty(); }));
    EXPECT_EQ(takeAlerts(), (std::vector<std::string> { "发生错误|错误ID:1\n错误信息:Unknown error" }));
    ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-pipit.mode", "status=-1"));
    // A cancel yields neither report nor alert, so the delegate's URL count is the only sign that
    // Pipit has answered.
    size_t answers = m_delegate->received;
    ASSERT_NO_FATAL_FAILURE(tapInGridMenu(nullptr, 0));
    ASSERT_TRUE(waitForPartner([&] { return m_delegate->received > answers; })) << "Pipit answered";
    ui::testing::advanceClock(1);
    EXPECT_TRUE(ui::AlertView::visibleAlertViews().empty());
    // Still the single report from the first tap: the two taps without a handler added none.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MenuSignOn, ASignOnThatSucceedsShowsTheEditScreen)
{
    // The token from the sign-on is exchanged with this service before it is stored, so it must
    // run before the tap.
    auto service = diru::testing::startShareOpenApi();
    ASSERT_NO_FATAL_FAILURE(installPipit("status=0"));
    ASSERT_NO_FATAL_FAILURE(tapInGridMenu(recorder(), 0));
    // The edit screen counts as shown once the share window's root controller is a
    // VVSocialShareEditViewController.
    ASSERT_TRUE(waitForPartner([] {
        auto window = VVSocialShareWindow::current();
        return window && std::dynamic_pointer_cast<VVSocialShareEditViewController>(window->rootViewController());
    })) << "the edit screen after the sign-on";
    auto info = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("strandpipit"));
    EXPECT_TRUE(info && info->isTokenInfoValid());
    EXPECT_TRUE(reports.empty()) << "the edit screen reports, not the menu";
}

} // namespace
} // namespace share::testing
