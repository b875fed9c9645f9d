// The kit's overlay window and base screen: the hooks of showing, closing and changing over, in
// their order and animation blocks; one overlay that owns the screen on display; the key window
// handed back to the host when the last kit screen closes, also around alerts; the rotation
// answers.
#include "share_fixture.h"

#include "share/share_config.h"
#include "share/share_utility.h"
#include "share/share_window.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/rotation.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_server.h"

#include <string>
#include <vector>

namespace share {
namespace {

using ui::testing::advanceClock;

// Notes every hook as "<name>:<hook>", with the animation block it ran in.
class RecordingScreen : public VVSocialShareBaseViewController {
public:
    // Builds the screen behind a shared_ptr so the tests can hold weak_ptrs to it and see who
    // keeps it alive. The log is kept by pointer, so every screen made through the fixture writes
    // into the one vector and the order of hooks across screens is kept; that vector must outlive
    // the screen.
    static std::shared_ptr<RecordingScreen> create(std::string name, std::vector<std::string>& log)
    {
        auto screen = std::shared_ptr<RecordingScreen>(new RecordingScreen());
        screen->m_name = std::move(name);
        screen->m_log = &log;
        return screen;
    }
    void viewControllerWillShow() override { note("willShow"); }
    void viewControllerDidShow() override { note("didShow"); }
    void viewControllerWillClose() override { note("willClose"); }
    // After noting, did-close and did-change-over pass on to the base class, so whatever the base
    // does at those points still runs; the other hooks only note.
    void viewControllerDidClose() override
    {
        note("didClose");
        VVSocialShareBaseViewController::viewControllerDidClose();
    }
    void viewControllerWillOnForeground() override { note("willOnForeground"); }
    void viewControllerWillOnBackground() override { note("willOnBackground"); }
    void viewControllerDidChangeOver() override
    {
        note("didChangeOver");
        VVSocialShareBaseViewController::viewControllerDidChangeOver();
    }

private:
    // Appends "<name>:<hook>", plus " in <block>" when the hook runs inside an animation block.
    // For example, the menu's foreground hook during an animated show logs "menu:willOnForeground
    // in VVSocialShareViewControllerShow", while its will-show hook, run outside any block, logs
    // just "menu:willShow".
    void note(const std::string& hook)
    {
        std::string block = ui::View::currentAnimationID();
        m_log->push_back(m_name + ":" + hook + (block.empty() ? "" : " in " + block));
    }
    std::string m_name;
    // Set only by create, which every screen here goes through.
    std::vector<std::string>* m_log = nullptr;
};

// A host screen with a fixed answer to the rotation questions.
class PortraitHost : public ui::ViewController {
public:
    static std::shared_ptr<PortraitHost> create() { return std::shared_ptr<PortraitHost>(new PortraitHost()); }
    // The kit screen is expected to repeat this "no" once this host is the config's top screen.
    bool shouldAutorotate() const override { return false; }
};

class WindowTest : public testing::ShareTest {
protected:
    // Each test starts with a plain host window that is key, so the tests can check that the key
    // comes back to exactly this window.
    WindowTest()
    {
        m_host = ui::Window::create();
        m_host->setRootViewController(ui::ViewController::create());
        m_host->makeKeyAndVisible();
    }
    // The rotation tests move the status bar's orientation; resetting it here keeps one test's
    // orientation out of the next.
    ~WindowTest() override { ui::StatusBar::reset(); }

    std::shared_ptr<RecordingScreen> screen(const std::string& name) { return RecordingScreen::create(name, log); }
    // std::exchange hands back the entries so far and leaves the log empty, so each check sees
    // only the hooks since the previous take.
    std::vector<std::string> takeLog() { return std::exchange(log, {}); }
    static std::shared_ptr<ui::Window> keyWindow() { return ui::WindowServer::shared().keyWindow(); }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_host;
    std::vector<std::string> log;
};

TEST_F(WindowTest, ShowAndCloseRunTheHooksInTheirBlocksAndGiveTheKeyBack)
{
    std::weak_ptr<RecordingScreen> weak;
    {
        auto menu = screen("menu");
        weak = menu;
        // The local shared_ptr dies at the end of this block, so the weak_ptr check below shows
        // that the overlay alone keeps the screen alive.
        menu->show(true);
    }
    auto window = VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    ASSERT_FALSE(weak.expired()) << "the overlay owns the screen on display";
    EXPECT_EQ(window->rootViewController(), weak.lock());
    EXPECT_EQ(keyWindow(), window);
    EXPECT_EQ(window->oldKeyWindow(), m_host);
    EXPECT_EQ(window->windowLevel(), ui::WindowLevelNormal);
    EXPECT_EQ(window->frame(), cg::RectMake(0, 0, 320, 480));
    EXPECT_EQ(window->backgroundColor(), cg::Color(0, 0, 0, 0.5)) << "the host dims behind the kit";
    // Only the two "will" hooks run at once; the foreground hook runs inside the show animation
    // block, and did-show waits for the fade.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:willShow", "menu:willOnForeground in VVSocialShareViewControllerShow" }));
    EXPECT_NEAR(window->layer()->presentationState().opacity, 0, 1e-6) << "the fade starts from clear";

    // Halfway through the 0.3 second fade the opacity has risen but no hook has run yet; the
    // second 0.15 ends it and brings did-show.
    advanceClock(0.15);
    EXPECT_GT(window->layer()->presentationState().opacity, 0.2);
    EXPECT_TRUE(log.empty());
    advanceClock(0.15);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:didShow" }));
    EXPECT_EQ(window->alpha(), 1);

    weak.lock()->close(true);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:willClose", "menu:willOnBackground in VVSocialShareViewControllerClose" }));
    // The model alpha drops to 0 at once; only the presentation fades over the next 0.3 seconds.
    EXPECT_EQ(window->alpha(), 0);
    EXPECT_EQ(keyWindow(), window) << "the key stays until the fade ends";
    advanceClock(0.3);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:didClose" }));
    EXPECT_FALSE(VVSocialShareWindow::current());
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(keyWindow(), m_host);
    // The test's own reference to the window is dropped first, since the window's root view
    // controller would otherwise still hold the screen.
    window.reset();
    EXPECT_TRUE(weak.expired()) << "closing frees the screen";
}

TEST_F(WindowTest, WithoutAnimationEveryHookRunsBeforeTheCallReturns)
{
    auto menu = screen("menu");
    menu->show(false);
    // Without animation all three hooks run inside the call, and none of them in a block.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:willShow", "menu:willOnForeground", "menu:didShow" }));
    EXPECT_EQ(VVSocialShareWindow::current()->alpha(), 1);
    menu->close(false);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:willClose", "menu:willOnBackground", "menu:didClose" }));
    EXPECT_FALSE(VVSocialShareWindow::current());
    EXPECT_EQ(keyWindow(), m_host);
}

TEST_F(WindowTest, AChangeOverHandsTheWindowToTheNextScreen)
{
    auto menu = screen("menu");
    std::weak_ptr<RecordingScreen> weakMenu = menu;
    menu->show(true);
    advanceClock(0.3);
    auto window = VVSocialShareWindow::current();
    takeLog();

    std::weak_ptr<RecordingScreen> weakEdit;
    {
        auto edit = screen("edit");
        weakEdit = edit;
        menu->changeToViewController(edit);
        // Dropping the test's reference leaves the kit as the only holder of the outgoing screen,
        // so its being freed later is the kit's doing.
        menu.reset();
    }
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:willClose", "menu:willOnBackground in VVSocialShareViewControllerChangeStart" }));
    ASSERT_FALSE(weakEdit.expired()) << "the change-over keeps the next screen alive";
    // 0.3 seconds after the change starts, the next screen gets did-change-over and then
    // will-show, with its foreground hook in the finish block; did-show follows 0.3 seconds later
    // still, so a change-over takes 0.6 seconds to reach did-show.
    advanceClock(0.3);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "edit:didChangeOver", "edit:willShow",
                             "edit:willOnForeground in VVSocialShareViewControllerChangeFinish" }));
    EXPECT_TRUE(weakMenu.expired()) << "the outgoing screen is freed, with no did-close";
    EXPECT_EQ(VVSocialShareWindow::current(), window);
    EXPECT_EQ(window->rootViewController(), weakEdit.lock());
    EXPECT_EQ(window->alpha(), 1) << "the window stays dimmed throughout";
    EXPECT_FALSE(window->isHidden());
    advanceClock(0.3);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "edit:didShow" }));

    weakEdit.lock()->close(true);
    advanceClock(0.3);
    EXPECT_EQ(keyWindow(), m_host);
}

TEST_F(WindowTest, ASecondScreenTakesTheSameWindowAndTheHostStillGetsTheKeyBack)
{
    auto first = screen("first");
    std::weak_ptr<RecordingScreen> weakFirst = first;
    first->show(true);
    // With the test's reference gone, the first screen lives only while it is the overlay's root,
    // which the second show replaces.
    first.reset();
    advanceClock(0.3);
    auto window = VVSocialShareWindow::current();

    auto second = screen("second");
    second->show(true);
    EXPECT_EQ(VVSocialShareWindow::current(), window);
    EXPECT_TRUE(weakFirst.expired());
    // The overlay is key when the second screen shows, yet what it remembers is still the host.
    EXPECT_EQ(window->oldKeyWindow(), m_host) << "the overlay never remembers itself";
    advanceClock(0.3);
    second->close(true);
    advanceClock(0.3);
    EXPECT_EQ(keyWindow(), m_host);
}

TEST_F(WindowTest, TheHostGetsTheKeyBackAfterAlerts)
{
    // An alert over a kit screen takes the key and hands it back to the overlay.
    auto menu = screen("menu");
    menu->show(true);
    advanceClock(0.3);
    // An alert without a delegate, over the shown menu.
    auto alert = ui::AlertView::create("提示", "您的设备没有安装Palaver", {}, "确定");
    alert->show();
    advanceClock(0.5);
    EXPECT_NE(keyWindow(), VVSocialShareWindow::current()) << "the alert keeps the key it took";
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    advanceClock(0.5);
    EXPECT_EQ(keyWindow(), VVSocialShareWindow::current());
    menu->close(true);
    advanceClock(0.3);
    EXPECT_EQ(keyWindow(), m_host);

    // A kit screen opened from an alert's button, while the alert's window is still key: the
    // overlay remembers that window, which is gone when the screen closes.
    struct Opener : ui::AlertViewDelegate {
        std::function<void()> open;
        // Opens the kit screen from inside the button press, while the alert's window still holds
        // the key.
        void clickedButtonAtIndex(ui::AlertView&, long) override { open(); }
    };
    auto opener = std::make_shared<Opener>();
    auto edit = screen("edit");
    // Captures the local edit by reference; it lives until the end of the test, past the press
    // that runs this.
    opener->open = [&] { edit->show(true); };
    auto asking = ui::AlertView::create("提示", "分享到短信?", opener, "确定");
    asking->show();
    advanceClock(0.5);
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    advanceClock(0.5);
    ASSERT_TRUE(VVSocialShareWindow::current());
    EXPECT_NE(VVSocialShareWindow::current()->oldKeyWindow(), m_host);
    edit->close(true);
    advanceClock(0.3);
    EXPECT_EQ(keyWindow(), m_host) << "with the remembered window gone, the application's window";

    // The last kit screen closes under the kit's error alert: the host gets the key when the
    // alert goes.
    auto failing = screen("failing");
    failing->show(true);
    advanceClock(0.3);
    // The error alert is up before the screen closes, so the overlay goes while the alert is key,
    // and the host only gets the key once the alert is dismissed.
    VVSocialShareUtility::showErrorAlertWithError(VVSocialShareError::errorWithErrorCode(1007, VVSocialShareErrorTypeLocal));
    failing->close(true);
    advanceClock(0.3);
    EXPECT_FALSE(VVSocialShareWindow::current());
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    advanceClock(0.5);
    EXPECT_EQ(keyWindow(), m_host);
}

TEST_F(WindowTest, ACloseThatEndsAfterAnotherScreenTookTheWindowLeavesItAlone)
{
    auto menu = screen("menu");
    menu->show(false);
    auto window = VVSocialShareWindow::current();
    // The animated close starts a 0.3 second fade, and before it ends a second screen shows
    // without animation into the same window.
    menu->close(true);
    auto edit = screen("edit");
    edit->show(false);
    // Discards the menu's will-close hooks and all of edit's hooks, so the check below sees only
    // what the end of the menu's fade brings.
    takeLog();
    advanceClock(0.3);
    // When the menu's fade ends only its did-close runs; the window, its root and the key are left
    // to the new screen.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "menu:didClose" }));
    EXPECT_EQ(VVSocialShareWindow::current(), window);
    EXPECT_EQ(window->rootViewController(), edit);
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(keyWindow(), window);
    edit->close(false);
    EXPECT_EQ(keyWindow(), m_host);
}

TEST_F(WindowTest, RotationAnswersComeFromTheTopScreenElseEverything)
{
    auto menu = screen("menu");
    menu->show(false);
    // With no top screen in the config, the kit answers every rotation question itself.
    EXPECT_TRUE(menu->shouldAutorotate());
    EXPECT_EQ(menu->supportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(menu->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::LandscapeLeft)) << "the kit turns over a host that says nothing";
    EXPECT_EQ(ui::StatusBar::orientation(), ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::Portrait));

    auto host = PortraitHost::create();
    // Once a top screen is set, the kit screen repeats its answers.
    VVSocialShareConfig::currentConfig()->topViewController = host;
    EXPECT_FALSE(menu->shouldAutorotate());
    EXPECT_EQ(menu->supportedInterfaceOrientations(), ui::InterfaceOrientationMaskPortrait);
    EXPECT_FALSE(menu->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeRight));
    EXPECT_FALSE(ui::rotateInterface(ui::InterfaceOrientation::LandscapeRight));

    host.reset();
    EXPECT_TRUE(menu->shouldAutorotate()) << "the top screen is not kept alive";
    menu->close(false);
    // Rotating changed the device's state; resetting it keeps the orientation out of later tests.
    ui::Device::currentDevice().reset();
}

} // namespace
} // namespace share

namespace share {
namespace {

// The whole screen while the kit's grid menu is up: dimmed host below, the menu turned with
// the interface when the host leaves rotation to the kit.
TEST_F(WindowTest, TheOverlayDimsTheHostAndTurnsWithTheInterface)
{
    // A host screen that turns every way, so the kit follows it.
    struct AnyWayHost : ui::ViewController {
        // Answers yes for every orientation, so the kit follows the interface when it turns.
        bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    };
    // Where screenMatchesReference finds the reference pictures and leaves the rendered ones.
    ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
    m_app.launchWithOptions();
    m_host->setRootViewController(std::make_shared<AnyWayHost>());
    m_host->setBackgroundColor(cg::Color(0.85, 0.9, 0.95, 1));
    VVSocialShareSDK::registerApiKey(std::string(testing::ApiKey),
        std::vector<std::string> { "strandpipit", "kkpipit", "kkdenglu", "email", "sms" });
    VVSocialShareSDK::showShareMenuWithShareContent(VVSocialShareContent::shareContentWithDescription("d", "http://x.test/", "t"), 0, recorder());
    // Past the 0.3 second show fade, so the picture is taken with the overlay fully shown.
    advanceClock(0.5);
    ASSERT_TRUE(VVSocialShareWindow::current());
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit-window-portrait", 1));
    ASSERT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::LandscapeRight));
    advanceClock(0.5);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit-window-landscape", 1));
    ASSERT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::Portrait));
    ui::Device::currentDevice().reset();
}

} // namespace
} // namespace share
