// ui::Application: the running application as the device sees it (the platform's UIApplication).
//
// For: the life cycle (launch, active, background, terminate) told to the application delegate
// and posted as notifications by name; opening URLs (openURL/canOpenURL through the device's
// URL scheme registry) and receiving them for our own schemes; push registration and delivery
// (through the push stand-in); the icon badge, status bar settings, network activity indicator,
// idle timer; the key window and the window list; the end of the responder chain.
// Not for: the windows themselves (WindowServer), drawing, or the system's own start-up logic
// (the application delegate holds that).
// Rules:
//  - Main thread only; one application per process (sharedApplication). The delegate is not
//    owned: whoever sets it keeps it alive.
//  - The application installs itself on WindowServer as the responder after every window and
//    as the event hook (sendEvent); it does so again whenever asked for, since a test driver
//    resets the window server between cases.
//  - Our own URL schemes are CFBundleURLTypes/CFBundleURLSchemes of the bundle's Info.plist;
//    they are written to the device registry at launch (and on first use of openURL).
//  - URLs opened for our schemes, by us or by another program, reach the delegate later on the
//    main run loop: openURL(url, sourceApplication, annotation), whose default calls
//    handleOpenURL(url). Every opened URL is recorded (openedURLs).
//  - From launch until it terminates, an application with schemes watches its inbox in the
//    device folder (url_inbox.h), so URLs other programs open for it arrive while it runs; its
//    launch command, registered with its schemes, lets the device start it for one.
//  - As on a phone: opening a URL that another program takes sends a launched application
//    through resign-active and background (on the main loop's next pass); a URL arriving brings
//    it back through foreground and become-active before the delegate's openURL runs.
//  - runHeadless runs the main loop without a display, so that small programs can play partner
//    applications; they end when idle or when they terminate.
//  - Life-cycle calls that do not fit the current state (entering the foreground while
//    active) do nothing, so the delegate hears each change once.
//  - This machine never runs short of memory on its own: memory warnings come only from
//    simulateMemoryWarning.
#pragma once

#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/ui/responder.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/url_inbox.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class Timer;
}

namespace ui {

class Application;
class Event;
class Window;

inline constexpr std::string_view ApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view ApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

// Keys of the launch options.
inline constexpr std::string_view ApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr std::string_view ApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr std::string_view ApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

enum class ApplicationState { Active, Inactive, Background };
enum class StatusBarStyle { Default, BlackTranslucent, BlackOpaque };
enum class StatusBarAnimation { None, Fade, Slide };
enum RemoteNotificationType : unsigned {
    RemoteNotificationTypeNone = 0,
    RemoteNotificationTypeBadge = 1u << 0,
    RemoteNotificationTypeSound = 1u << 1,
    RemoteNotificationTypeAlert = 1u << 2,
};

// Every method is optional; the defaults do what the platform does when a delegate lacks one.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // `options` is nil for a plain launch.
    virtual bool didFinishLaunchingWithOptions(Application&, const std::shared_ptr<ns::Dictionary>&) { return true; }
    virtual void willResignActive(Application&) { }
    virtual void didEnterBackground(Application&) { }
    virtual void willEnterForeground(Application&) { }
    virtual void didBecomeActive(Application&) { }
    virtual void willTerminate(Application&) { }
    virtual void didReceiveMemoryWarning(Application&) { }
    // A URL for one of our schemes; the default hands it to handleOpenURL.
    virtual bool openURL(Application& application, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&)
    {
        return handleOpenURL(application, url);
    }
    virtual bool handleOpenURL(Application&, const std::shared_ptr<ns::URL>&) { return false; }
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::shared_ptr<ns::Data>&) { }
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const std::shared_ptr<ns::Error>&) { }
    virtual void didReceiveRemoteNotification(Application&, const std::shared_ptr<ns::Dictionary>&) { }
};

// A running background task; BackgroundTaskInvalid names none.
using BackgroundTaskIdentifier = unsigned long;
inline constexpr BackgroundTaskIdentifier BackgroundTaskInvalid = 0;

class Application final : public Responder {
public:
    static Application& sharedApplication();

    std::string_view className() const override { return "UIApplication"; }

    const std::weak_ptr<ApplicationDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    // The bundle whose Info.plist names our identity and schemes; the main bundle unless set.
    std::shared_ptr<ns::Bundle> bundle() const;
    void setBundle(std::shared_ptr<ns::Bundle> bundle) { m_bundle = std::move(bundle); }
    // CFBundleIdentifier, as other programs see us open URLs ("application" when it has none).
    std::string bundleIdentifier() const;
    // Our schemes from CFBundleURLTypes, lower case.
    std::vector<std::string> ownURLSchemes() const;
    // How the device starts us when a URL comes for us while we are not running; none (the
    // default): we are not started on demand. Registered with our schemes.
    void setLaunchCommand(std::optional<LaunchCommand> command) { m_launch_command = std::move(command); }

    // The life cycle, driven by main (and the display) or tests. Launching registers our schemes,
    // tells the delegate, posts the notification, then becomes active.
    bool launchWithOptions(const std::shared_ptr<ns::Dictionary>& options = nullptr);
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    // Stops what runs on its own (push polling, watching the inbox); a launched application then
    // resigns active and enters the background, and the main run loop turns until the work that
    // started settled (a few seconds at most, as the device allows); then tells the delegate it
    // will terminate and ends runHeadless. Main thread only.
    void terminate();
    // Runs the main run loop without a display until no URL has arrived for `idleSeconds` (0:
    // until terminate), then terminates. Launch first.
    void runHeadless(double idleSeconds);
    // For tests: memory runs short, as the device would say. Tells the delegate, posts the
    // notification, then tells the controllers of the shown windows' trees (each outermost
    // controller passes the warning on to its children and what it presents).
    void simulateMemoryWarning();
    ApplicationState applicationState() const { return m_state; }
    bool isLaunched() const { return m_launched; }

    // Answers at once whether some program takes the URL; it is delivered later.
    bool openURL(const std::shared_ptr<ns::URL>& url);
    bool canOpenURL(const std::shared_ptr<ns::URL>& url) const;
    // Every URL openURL was asked to open, in order, opened or not.
    const std::vector<std::shared_ptr<ns::URL>>& openedURLs() const { return m_opened_urls; }

    long applicationIconBadgeNumber() const { return m_badge; }
    // Negative numbers count as 0, as the platform shows no badge for them.
    void setApplicationIconBadgeNumber(long number) { m_badge = number > 0 ? number : 0; }
    StatusBarStyle statusBarStyle() const { return m_status_bar_style; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    bool isStatusBarHidden() const { return m_status_bar_hidden; }
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    void setStatusBarHidden(bool hidden, bool animated)
    {
        setStatusBarHidden(hidden, animated ? StatusBarAnimation::Fade : StatusBarAnimation::None);
    }
    // The drawn bar (status_bar.h): its place, its orientation and how long turning takes.
    cg::Rect statusBarFrame() const { return StatusBar::frame(); }
    InterfaceOrientation statusBarOrientation() const { return StatusBar::orientation(); }
    void setStatusBarOrientation(InterfaceOrientation orientation, bool = false) { StatusBar::setOrientation(orientation); }
    double statusBarOrientationAnimationDuration() const { return StatusBar::orientationAnimationDuration(); }
    bool isNetworkActivityIndicatorVisible() const { return m_network_activity_visible; }
    void setNetworkActivityIndicatorVisible(bool visible) { m_network_activity_visible = visible; }
    bool isIdleTimerDisabled() const { return m_idle_timer_disabled; }
    void setIdleTimerDisabled(bool disabled) { m_idle_timer_disabled = disabled; }

    std::shared_ptr<Window> keyWindow() const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // Background execution: work that asks for time to finish once the application has gone to
    // the background. Class functions, so that any thread may begin or end a task without the
    // main-thread application object; the expiry handler runs on the main thread when the time
    // runs out (here only when a test says so). Ending an unknown or invalid task does nothing.
    static BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    static void endBackgroundTask(BackgroundTaskIdentifier task);
    // For tests: how many tasks are running, and the system's time for them running out.
    static size_t backgroundTaskCount();
    static void expireBackgroundTasks();

    // Asks the push stand-in for a token; the delegate hears later (token or failure).
    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const { return m_remote_types; }

    // Hands an event to the windows (WindowServer calls it for every event).
    void sendEvent(Event& event);

    // For tests: back to a fresh, not yet launched application with no delegate, and the URL
    // registry's handlers, the browser and push stand-ins reset.
    void reset();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

private:
    Application() = default;
    // Installs the application on WindowServer and its URL handler on the registry.
    void install();
    void registerOwnSchemes();
    void post(std::string_view name);
    void receiveURL(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation);
    void watchInbox();
    void goToBackgroundIfPending();
    void armIdleTimer();
    void idleTimerFired();

    std::weak_ptr<ApplicationDelegate> m_delegate;
    std::shared_ptr<ns::Bundle> m_bundle;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_launched = false;
    std::vector<std::shared_ptr<ns::URL>> m_opened_urls;
    long m_badge = 0;
    StatusBarStyle m_status_bar_style = StatusBarStyle::Default;
    bool m_status_bar_hidden = false;
    bool m_network_activity_visible = false;
    bool m_idle_timer_disabled = false;
    unsigned m_remote_types = RemoteNotificationTypeNone;
    std::optional<LaunchCommand> m_launch_command;
    std::unique_ptr<InboxWatcher> m_inbox_watcher;
    bool m_running_headless = false;
    bool m_terminating = false;
    bool m_background_pending = false;
    double m_idle_seconds = 0;
    std::shared_ptr<ns::Timer> m_idle_timer;
};

} // namespace ui
