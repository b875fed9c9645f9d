// The status bar as the device draws it: shown from launch until the application hides it, the
// application frame beside it in every orientation, its orientation notifications, its clock
// (frozen or following the process clock), and how each style looks.
#include "platform/foundation/collections.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/rotation.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ui;
using cg::RectMake;

// Each test starts with the shared application reset and a fresh white key window. Members are
// built in declaration order, so the session exists before the window and outlives it.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points picture comparisons at the reference folder and at the folder for rendered
        // output; DrawsTheStyle uses them.
        ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
        // Reset before the window is made, so no bar, orientation or duration left by another test
        // carries over; the launch test relies on there being no bar yet.
        m_app.reset();
        m_window = Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Observers registered with the fixture capture locals of the test body by reference, so
        // removing them here keeps later notifications from reaching those dead locals.
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
        // Undoes the languages set by the clock test.
        ns::DeviceRecord::current().reset();
        m_app.reset();
    }

    ui::testing::Session m_session;
    // A reference to the one process-wide application: reset() in SetUp and TearDown is what
    // isolates tests, not a new object.
    Application& m_app = Application::sharedApplication();
    std::shared_ptr<Window> m_window;
};

TEST_F(StatusBarTest, ShowsFromLaunchUntilTheApplicationHidesIt)
{
    auto& screen = Screen::mainScreen();
    // Even before launch the application frame is the 320 by 480 screen less a 20-point band at
    // the top.
    EXPECT_FALSE(StatusBar::isShown()) << "no bar before the application runs";
    EXPECT_EQ(screen.applicationFrame(), RectMake(0, 20, 320, 460));

    ASSERT_TRUE(m_app.launchWithOptions());
    ASSERT_TRUE(StatusBar::isShown());
    EXPECT_EQ(m_app.statusBarFrame(), RectMake(0, 0, 320, 20));
    EXPECT_EQ(StatusBar::window()->frame(), RectMake(0, 0, 320, 20));
    // Point y 10 lies in the bar's 20-point band, so the bar window takes it. At y 21, just below,
    // the touch reaches the application window, which stays key.
    EXPECT_EQ(WindowServer::shared().hitTest({ 160, 10 })->window(), StatusBar::window().get()) << "the bar takes touches on it";
    EXPECT_EQ(WindowServer::shared().hitTest({ 160, 21 })->window(), m_window.get());
    EXPECT_TRUE(m_window->isKeyWindow());

    // Hiding frees the band: the bar frame becomes zero, the application frame grows to the full
    // 320 by 480, and y 10 now hits the application window.
    m_app.setStatusBarHidden(true, true);
    EXPECT_FALSE(StatusBar::isShown());
    EXPECT_EQ(m_app.statusBarFrame(), cg::RectZero);
    EXPECT_EQ(screen.applicationFrame(), RectMake(0, 0, 320, 480));
    EXPECT_EQ(WindowServer::shared().hitTest({ 160, 10 })->window(), m_window.get());

    // Showing again with the one-argument form brings back the 20-point reservation.
    m_app.setStatusBarHidden(false);
    EXPECT_TRUE(StatusBar::isShown());
    EXPECT_EQ(screen.applicationFrame(), RectMake(0, 20, 320, 460));
}

TEST_F(StatusBarTest, OrientationMovesTheBarAndTellsObservers)
{
    std::vector<std::string> posted;
    // Observes every notification, since no name is given, and keeps only the two status bar
    // orientation ones. Each is reduced to four letters of its name and the orientation number in
    // its user info, or -1 when the key is absent.
    ns::NotificationCenter::defaultCenter()->addObserver(this, std::nullopt, nullptr, [&](const std::shared_ptr<ns::Notification>& n) {
        if (!n->name().ends_with("StatusBarOrientationNotification"))
            return;
        auto value = ns::as<ns::Number>(n->userInfo()->objectForKey(ApplicationStatusBarOrientationUserInfoKey));
        // Offset 13 skips a 13-character prefix; with names as seen in the rotation test,
        // UIApplicationWillChange... gives "Will" and UIApplicationDidChange... gives "DidC".
        posted.push_back(n->name().substr(13, 4) + " " + std::to_string(value ? value->intValue() : -1));
    });
    ASSERT_TRUE(m_app.launchWithOptions());

    // Each orientation's bar frame and the application frame that fills the rest of the screen.
    // For LandscapeLeft the bar is a 20-wide strip at x 0, and the application starts at x 20 with
    // width 300.
    struct Case {
        InterfaceOrientation orientation;
        cg::Rect bar;
        cg::Rect application;
    } cases[] = {
        { InterfaceOrientation::LandscapeLeft, RectMake(0, 0, 20, 480), RectMake(20, 0, 300, 480) },
        { InterfaceOrientation::LandscapeRight, RectMake(300, 0, 20, 480), RectMake(0, 0, 300, 480) },
        { InterfaceOrientation::PortraitUpsideDown, RectMake(0, 460, 320, 20), RectMake(0, 0, 320, 460) },
        { InterfaceOrientation::Portrait, RectMake(0, 0, 320, 20), RectMake(0, 20, 320, 460) },
    };
    // The launch orientation, which the first Did notification must report as the old one.
    InterfaceOrientation previous = InterfaceOrientation::Portrait;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        posted.clear();
        // Each case differs from the one before it, so every call posts exactly one Will and one
        // Did.
        m_app.setStatusBarOrientation(c.orientation, true);
        EXPECT_EQ(m_app.statusBarOrientation(), c.orientation);
        EXPECT_EQ(m_app.statusBarFrame(), c.bar);
        EXPECT_EQ(StatusBar::window()->frame(), c.bar);
        EXPECT_EQ(Screen::mainScreen().applicationFrame(), c.application);
        // Will carries the new orientation, did the old one.
        EXPECT_EQ(posted, (std::vector<std::string> { "Will " + std::to_string(static_cast<int>(c.orientation)),
                              "DidC " + std::to_string(static_cast<int>(previous)) }));
        previous = c.orientation;
    }
    posted.clear();
    // The last case already left Portrait in place, so this repeat posts nothing.
    m_app.setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_TRUE(posted.empty()) << "no change, no notification";

    // The default is 0.3. A value set on StatusBar shows through the application's getter until
    // reset restores the default.
    EXPECT_DOUBLE_EQ(m_app.statusBarOrientationAnimationDuration(), 0.3);
    StatusBar::setOrientationAnimationDuration(0.4);
    EXPECT_DOUBLE_EQ(m_app.statusBarOrientationAnimationDuration(), 0.4);
    m_app.reset();
    EXPECT_DOUBLE_EQ(m_app.statusBarOrientationAnimationDuration(), 0.3);
}

TEST_F(StatusBarTest, ClockIsFrozenInTestsAndFollowsTheProcessClockOtherwise)
{
    // The session freezes the clock at 14:30, shown in zh-Hans, the language the test sets back
    // after the loop.
    EXPECT_EQ(StatusBar::timeText(), "下午2:30") << "a session freezes the clock";
    // Minutes since midnight, the language to format in, and the expected text. 9 * 60 + 5 is 545,
    // read as 9:05 in the morning; 0 reads as 12:00 in the morning and 12 * 60 as 12:00 in the
    // afternoon, so hours run 12, 1 to 11.
    struct Case {
        int minutes;
        const char* language;
        const char* text;
    } cases[] = {
        { 0, "zh-Hans", "上午12:00" },
        { 9 * 60 + 5, "zh-Hans", "上午9:05" },
        { 12 * 60, "zh-Hans", "下午12:00" },
        { 23 * 60 + 59, "zh-Hans", "下午11:59" },
        { 9 * 60 + 5, "en", "9:05 AM" },
        { 13 * 60 + 40, "en", "1:40 PM" },
    };
    for (const auto& c : cases) {
        // The language is read at each timeText call, so changing it between calls changes the
        // format; en puts AM or PM after the time.
        ns::DeviceRecord::current().setLanguage(c.language);
        StatusBar::setFrozenTime(c.minutes);
        EXPECT_EQ(StatusBar::timeText(), c.text);
    }
    ns::DeviceRecord::current().setLanguage("zh-Hans");

    // A whole process is frozen from its environment; a malformed value is ignored.
    StatusBar::setFrozenTime(std::nullopt);
    ::setenv("DIRU_STATUS_BAR_TIME", "07:05", 1);
    // With no frozen time set, the DIRU_STATUS_BAR_TIME value "07:05" fixes the shown time.
    EXPECT_EQ(StatusBar::timeText(), "上午7:05");
    ::setenv("DIRU_STATUS_BAR_TIME", "25:00", 1);
    // 25 is no hour, so the variable is ignored and the text follows the process clock; that
    // reading is kept for the comparisons below.
    std::string now = StatusBar::timeText();
    EXPECT_NE(now, "上午7:05");
    ::unsetenv("DIRU_STATUS_BAR_TIME");

    // Unfrozen, the bar reads the process clock at every ask.
    ui::testing::advanceClock(61 * 60);
    EXPECT_NE(StatusBar::timeText(), now);
    // The remaining 86400 - 3660 = 82740 seconds complete a full day, which brings the 12-hour
    // text back to what it read before.
    ui::testing::advanceClock(24 * 3600 - 61 * 60);
    EXPECT_EQ(StatusBar::timeText(), now) << "a day later the clock shows the same time";
    // Restores the session's frozen 14:30 for whatever runs next.
    StatusBar::setFrozenTime(14 * 60 + 30);
}

// A controller that answers the rotation questions as told and notes what it hears.
class TurningController : public ViewController {
public:
    static std::shared_ptr<TurningController> create() { return std::shared_ptr<TurningController>(new TurningController()); }
    // Each of the three rotation questions answers from its own field, so a test can make one
    // refuse while the others agree.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return old_answer; }
    bool shouldAutorotate() const override { return autorotates; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) override
    {
        // Notes the target, the duration and the bar's orientation, which has not turned yet when
        // this is heard. to_string writes six decimals, so 0.4 becomes 0.400000.
        heard.push_back("will " + std::to_string(int(to)) + " " + std::to_string(duration) + " bar " + std::to_string(int(StatusBar::orientation())));
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override
    {
        // Notes the old orientation and the controller's own orientation, which by now is the new
        // one.
        heard.push_back("did " + std::to_string(int(from)) + " bar " + std::to_string(int(interfaceOrientation())));
    }

    bool old_answer = true;
    bool autorotates = true;
    InterfaceOrientationMask mask = InterfaceOrientationMaskAll;
    std::vector<std::string> heard;
};

TEST_F(StatusBarTest, TurningTheDeviceTurnsTheInterfaceWhereTheKeyRootAgrees)
{
    auto& device = Device::currentDevice();
    // Turns on device orientation notifications; the last expected entry of each posted sequence
    // depends on them.
    device.beginGeneratingDeviceOrientationNotifications();
    std::vector<std::string> posted;
    auto center = ns::NotificationCenter::defaultCenter();
    // One observer per name. Each entry records the name and the bar orientation at the moment it
    // is posted, which shows whether the bar had turned yet.
    for (auto name : { ApplicationWillChangeStatusBarOrientationNotification, ApplicationDidChangeStatusBarOrientationNotification,
             DeviceOrientationDidChangeNotification })
        center->addObserver(this, name, nullptr, [&posted](const std::shared_ptr<ns::Notification>& note) {
            posted.push_back(note->name() + " bar " + std::to_string(int(StatusBar::orientation())));
        });

    // The application's own screens answer portrait only.
    m_window->setRootViewController(ViewController::create());
    // A plain controller supports portrait only, so the turn to landscape is refused and the bar
    // stays Portrait.
    EXPECT_EQ(m_window->rootViewController()->supportedInterfaceOrientations(), InterfaceOrientationMaskPortrait);
    EXPECT_FALSE(rotateInterface(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(StatusBar::orientation(), InterfaceOrientation::Portrait);
    // The interface's LandscapeLeft corresponds to the device's LandscapeRight.
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeRight) << "the device turns all the same";
    // Only the device notification is posted, with the bar still at 1, Portrait.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], "UIDeviceOrientationDidChangeNotification bar 1");

    // Each question can refuse on its own.
    auto turning = TurningController::create();
    m_window->setRootViewController(turning);
    turning->autorotates = false;
    // Refused first by shouldAutorotate, then by a portrait-only mask, then by the per-orientation
    // question. Any one refusal stops the turn before the controller hears anything.
    EXPECT_FALSE(rotateInterface(InterfaceOrientation::LandscapeRight));
    turning->autorotates = true;
    turning->mask = InterfaceOrientationMaskPortrait;
    EXPECT_FALSE(rotateInterface(InterfaceOrientation::LandscapeRight));
    turning->mask = InterfaceOrientationMaskAll;
    turning->old_answer = false;
    EXPECT_FALSE(rotateInterface(InterfaceOrientation::LandscapeRight));
    EXPECT_TRUE(turning->heard.empty());

    turning->old_answer = true;
    // The controller's will-rotate hears this duration.
    StatusBar::setOrientationAnimationDuration(0.4);
    posted.clear();
    EXPECT_TRUE(rotateInterface(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(StatusBar::orientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(turning->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    // Portrait is 1 and LandscapeLeft 4 here. Will hears the target while the bar is still 1, and
    // did hears the old 1 once the controller is at 4.
    EXPECT_EQ(turning->heard, (std::vector<std::string> { "will 4 0.400000 bar 1", "did 1 bar 4" }));
    // The application's Will comes before the bar turns and its Did after; the device notification
    // comes last.
    EXPECT_EQ(posted, (std::vector<std::string> { "UIApplicationWillChangeStatusBarOrientationNotification bar 1",
                          "UIApplicationDidChangeStatusBarOrientationNotification bar 4",
                          "UIDeviceOrientationDidChangeNotification bar 4" }));
    // The root view stands upright in landscape, beside the bar.
    const auto& root = turning->view();
    // In landscape the root's bounds are 480 wide and 300 tall, the screen's 320 less the 20-point
    // bar. Its transform is a quarter turn with b at -1, so its frame sits beside the bar at x 20,
    // 300 wide and 480 tall. The frame comes from a rotated transform, hence the tolerances.
    EXPECT_EQ(root->bounds(), RectMake(0, 0, 480, 300));
    EXPECT_NEAR(root->transform().b, -1, 1e-9);
    EXPECT_NEAR(root->frame().origin.x, 20, 1e-6);
    EXPECT_NEAR(root->frame().size.width, 300, 1e-6);
    EXPECT_NEAR(root->frame().size.height, 480, 1e-6);
    EXPECT_FALSE(rotateInterface(InterfaceOrientation::LandscapeLeft)) << "already there";
    // Back in Portrait the frame sits below the bar again and the transform is the identity.
    EXPECT_TRUE(rotateInterface(InterfaceOrientation::Portrait));
    EXPECT_EQ(root->frame(), RectMake(0, 20, 320, 460));
    EXPECT_TRUE(cg::AffineTransformIsIdentity(root->transform()));
    device.reset();
}

// Runs DrawsTheStyle once for each style in the instantiation below.
class StatusBarPicture : public StatusBarTest, public ::testing::WithParamInterface<StatusBarStyle> { };

TEST_P(StatusBarPicture, DrawsTheStyle)
{
    ASSERT_TRUE(m_app.launchWithOptions());
    m_app.setStatusBarStyle(GetParam());
    // Indexed by the style's integer value, so the test relies on Default, BlackTranslucent and
    // BlackOpaque converting to 0, 1 and 2.
    const char* names[] = { "status_bar_default", "status_bar_black_translucent", "status_bar_black_opaque" };
    ASSERT_TRUE(StatusBar::window());
    ui::testing::expectMatchesReference(*StatusBar::window(), names[static_cast<int>(GetParam())], 2);
}

INSTANTIATE_TEST_SUITE_P(Styles, StatusBarPicture,
    ::testing::Values(StatusBarStyle::Default, StatusBarStyle::BlackTranslucent, StatusBarStyle::BlackOpaque));

} // namespace
