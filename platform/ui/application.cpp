/*
 * Runs the one process-wide application object. It keeps the life-cycle state (Inactive, Active,
 * Background), reports each change to a weakly held delegate and posts it as a named notification,
 * and routes URLs through the shared scheme registry and an inbox watcher. It also covers push
 * registration, a headless mode ended by an idle timer, and a lock-guarded table of background
 * tasks. install ties the object to WindowServer and PushService and is repeated by
 * sharedApplication and reset. Transitions chain so that each is heard once: enterBackground
 * passes through resignActive, and becomeActive passes through enterForeground.
 */
#include "platform/ui/application.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/foundation/timer.h"
#include "platform/ui/browser_stand_in.h"
#include "platform/ui/internal.h"
#include "platform/ui/phone_stand_in.h"
#include "platform/ui/push_service.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

namespace ui {

namespace {

// How long the device lets an application that left the foreground finish its work.
constexpr double BackgroundGraceSeconds = 5;

} // namespace

Application& Application::sharedApplication()
{
    // Allocated once and never freed, so callbacks capturing `this` stay valid for the whole
    // process. install runs on every call, so hooks cleared by a window-server reset come back on
    // the next lookup.
    static auto* application = new Application();
    application->install();
    return *application;
}

void Application::install()
{
    WindowServer& server = WindowServer::shared();
    // The responder and the event hook are replaced together, and only when the server no longer
    // points at us.
    if (server.applicationResponder() != this) {
        server.setApplicationResponder(this);
        server.on_send_event = [this](Event& event) { sendEvent(event); };
    }
    // Unlike the window-server hooks, the push handler is reassigned on every call. A payload is
    // dropped when the delegate has gone.
    PushService::shared().on_payload = [this](const std::shared_ptr<ns::Dictionary>& payload) {
        if (auto delegate = m_delegate.lock())
            delegate->didReceiveRemoteNotification(*this, payload);
    };
}

std::shared_ptr<ns::Bundle> Application::bundle() const
{
    // An explicitly set bundle wins; otherwise the main bundle is used, which may itself be null,
    // so callers check.
    return m_bundle ? m_bundle : ns::Bundle::mainBundle();
}

std::string Application::bundleIdentifier() const
{
    auto current = bundle();
    auto identifier = current ? ns::as<ns::String>(current->objectForInfoDictionaryKey("CFBundleIdentifier")) : nullptr;
    // Falls back to "application" when there is no bundle, the key is missing or not a string, or
    // the string is empty.
    return identifier && !identifier->utf8().empty() ? identifier->utf8() : std::string("application");
}

std::vector<std::string> Application::ownURLSchemes() const
{
    std::vector<std::string> schemes;
    auto current = bundle();
    auto types = current ? ns::as<ns::Array>(current->objectForInfoDictionaryKey("CFBundleURLTypes")) : nullptr;
    if (!types)
        return schemes;
    // Example: two URL types listing "MyApp" and "myapp" yield the single entry "myapp".
    // Non-dictionary types, a missing scheme array, and non-string or empty names are skipped, and
    // first-appearance order is kept.
    for (size_t i = 0; i < types->count(); ++i) {
        auto type = types->objectAtIndexAs<ns::Dictionary>(i);
        auto names = type ? type->objectForKeyAs<ns::Array>("CFBundleURLSchemes") : nullptr;
        if (!names)
            continue;
        for (size_t j = 0; j < names->count(); ++j) {
            auto name = names->objectAtIndexAs<ns::String>(j);
            if (!name || name->utf8().empty())
                continue;
            std::string lower = name->lowercaseString()->utf8();
            if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end())
                schemes.push_back(lower);
        }
    }
    return schemes;
}

void Application::registerOwnSchemes()
{
    // Also re-registers the stand-ins' handlers after a test reset of the registry.
    BrowserStandIn::shared().install();
    PhoneStandIn::shared().install();
    // Runs at launch and again on every openURL, so the registry always holds our current schemes
    // and launch command.
    URLSchemeRegistry::shared().registerProgram(bundleIdentifier(), ownURLSchemes(),
        [this](const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id& annotation) {
            receiveURL(url, source, annotation);
        },
        m_launch_command);
}

void Application::watchInbox()
{
    // Starts at most one watcher, and only for an application that has schemes; it lives until
    // terminate or reset drops it.
    if (m_inbox_watcher || ownURLSchemes().empty())
        return;
    m_inbox_watcher = InboxWatcher::start(URLInbox::forProgram(bundleIdentifier()), [this](InboxEntry entry) {
        receiveURL(entry.url, entry.sourceApplication, entry.annotation);
    });
}

void Application::goToBackgroundIfPending()
{
    if (!m_background_pending)
        return;
    // Cleared before acting, so whichever comes first, the deferred pass from openURL or an
    // arriving URL, moves us to the background and the other does nothing.
    m_background_pending = false;
    if (m_launched)
        enterBackground();
}

void Application::receiveURL(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation)
{
    // Background first, then becomeActive, which climbs through enterForeground. A URL arriving
    // before the deferred pass therefore still yields resign, background, foreground and active,
    // in that order, before the delegate sees it.
    goToBackgroundIfPending();
    if (m_launched)
        becomeActive();
    // In headless mode each arriving URL restarts the idle countdown.
    if (m_running_headless)
        armIdleTimer();
    if (auto delegate = m_delegate.lock())
        delegate->openURL(*this, url, sourceApplication, annotation);
}

void Application::armIdleTimer()
{
    // The old timer is invalidated so it cannot fire from the run loop. A zero or negative
    // interval leaves no timer, so only terminate ends the loop.
    if (m_idle_timer)
        m_idle_timer->invalidate();
    m_idle_timer.reset();
    if (m_idle_seconds <= 0)
        return;
    m_idle_timer = ns::Timer::timerWithTimeInterval(m_idle_seconds, false, [this](ns::Timer&) { idleTimerFired(); });
    ns::RunLoop::main()->addTimer(m_idle_timer, ns::RunLoopCommonModes);
}

void Application::idleTimerFired()
{
    // URLs that came meanwhile are handed on (and the wait starts again) rather than left behind.
    if (m_inbox_watcher && !m_inbox_watcher->stopIfIdle()) {
        armIdleTimer();
        return;
    }
    // terminate drops the watcher and, since the headless flag is still set, stops the run loop.
    terminate();
}

void Application::runHeadless(double idleSeconds)
{
    m_idle_seconds = idleSeconds;
    m_running_headless = true;
    armIdleTimer();
    // Blocks until terminate stops the loop. Afterwards the flag is cleared and the timer dropped,
    // so a later URL does not re-arm it.
    ns::RunLoop::main()->run();
    m_running_headless = false;
    if (m_idle_timer)
        m_idle_timer->invalidate();
    m_idle_timer.reset();
}

void Application::post(std::string_view name)
{
    ns::NotificationCenter::defaultCenter()->postNotification(name);
}

bool Application::launchWithOptions(const std::shared_ptr<ns::Dictionary>& options)
{
    // A second launch returns true without telling the delegate again, whatever the first call
    // returned.
    if (m_launched)
        return true;
    // Set before the delegate runs, so an openURL or an arriving URL during didFinishLaunching
    // already sees a launched application.
    m_launched = true;
    StatusBar::update();
    registerOwnSchemes();
    watchInbox();
    bool result = true;
    if (auto delegate = m_delegate.lock())
        result = delegate->didFinishLaunchingWithOptions(*this, options);
    post(ApplicationDidFinishLaunchingNotification);
    // The delegate's answer is only returned; it does not stop the application becoming active.
    becomeActive();
    return result;
}

void Application::resignActive()
{
    // Only Active resigns. From Inactive or Background nothing is reported.
    if (m_state != ApplicationState::Active)
        return;
    m_state = ApplicationState::Inactive;
    if (auto delegate = m_delegate.lock())
        delegate->willResignActive(*this);
    post(ApplicationWillResignActiveNotification);
}

void Application::enterBackground()
{
    if (m_state == ApplicationState::Background)
        return;
    // From Active this reports will-resign first. From Inactive it reports nothing, so the
    // delegate hears only didEnterBackground.
    resignActive();
    m_state = ApplicationState::Background;
    if (auto delegate = m_delegate.lock())
        delegate->didEnterBackground(*this);
    post(ApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground()
{
    if (m_state != ApplicationState::Background)
        return;
    // The foreground lands at Inactive; becomeActive finishes the climb to Active.
    m_state = ApplicationState::Inactive;
    if (auto delegate = m_delegate.lock())
        delegate->willEnterForeground(*this);
    post(ApplicationWillEnterForegroundNotification);
}

void Application::becomeActive()
{
    if (m_state == ApplicationState::Active)
        return;
    // Example: from Background the delegate hears willEnterForeground, then didBecomeActive, with
    // two notifications posted.
    if (m_state == ApplicationState::Background)
        enterForeground();
    m_state = ApplicationState::Active;
    if (auto delegate = m_delegate.lock())
        delegate->didBecomeActive(*this);
    post(ApplicationDidBecomeActiveNotification);
}

void Application::terminate()
{
    // Guards against re-entry while the grace-period loop runs arbitrary work. It is cleared at
    // the end so a later terminate works again. The state stays Background and m_launched stays
    // set.
    if (m_terminating)
        return;
    m_terminating = true;
    // URLs still waiting stay in the inbox: the next one opened for us starts us again, and
    // they come first.
    m_inbox_watcher.reset();
    PushService::shared().stopPolling();
    if (m_launched) {
        // As on the device, an application ends from the background: one still in front leaves
        // it first, and what it starts on its way out (a store written on a queue, a task posted
        // back here) is done before it hears that it will terminate.
        enterBackground();
        // Turns the main loop so work started by didEnterBackground can finish, bounded by
        // BackgroundGraceSeconds (5).
        ns::RunLoop::main()->runUntilSettled(BackgroundGraceSeconds);
    }
    if (auto delegate = m_delegate.lock())
        delegate->willTerminate(*this);
    post(ApplicationWillTerminateNotification);
    // The loop is stopped only in headless mode; otherwise the caller's loop keeps running.
    if (m_running_headless)
        ns::RunLoop::main()->stop();
    m_terminating = false;
}

void Application::simulateMemoryWarning()
{
    if (auto delegate = m_delegate.lock())
        delegate->didReceiveMemoryWarning(*this);
    post(ApplicationDidReceiveMemoryWarningNotification);

    // The outermost controllers (containers, presenters) of the controllers whose views are in
    // the shown windows, gathered first: a warning may release views and so change the trees
    // being walked. A presenter whose view is off the screen under what it presents is found
    // through the presented controller.
    std::vector<std::shared_ptr<ViewController>> controllers;
    // A std::function so the lambda can recurse into itself; it walks each window depth-first.
    std::function<void(const View&)> gather = [&](const View& view) {
        if (auto* controller = dynamic_cast<ViewController*>(view.viewController())) {
            // Climbs to the outermost parent, so siblings under one container collapse to a single
            // entry. Controllers whose shared() is null are skipped.
            while (ViewController* parent = controller->parentViewController())
                controller = parent;
            auto shared = controller->shared();
            if (shared && std::find(controllers.begin(), controllers.end(), shared) == controllers.end())
                controllers.push_back(std::move(shared));
        }
        for (auto& subview : view.subviews())
            gather(*subview);
    };
    for (auto& window : WindowServer::shared().windows())
        gather(*window);
    // Runs over the gathered owning pointers after the walk, so views released by a warning cannot
    // disturb it.
    for (auto& controller : controllers)
        controller->didReceiveMemoryWarning();
}

bool Application::openURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return false;
    // Recorded before any check, so openedURLs also lists URLs that no program takes.
    m_opened_urls.push_back(url);
    registerOwnSchemes();
    auto& registry = URLSchemeRegistry::shared();
    auto receiver = url->scheme() ? registry.programForScheme(*url->scheme()) : std::nullopt;
    // The device's question before a call comes over us; we leave the front only for a program.
    if (m_launched && receiver && *receiver != bundleIdentifier() && *receiver != PhoneProgramName && !m_background_pending) {
        // Another program comes to the front: we go to the back on the next pass (before a
        // handler in this process gets the URL), or before an answer that comes sooner.
        m_background_pending = true;
        detail::later([this] { goToBackgroundIfPending(); });
    }
    // The registry is told our identifier as the source. The result says only whether some program
    // takes the URL.
    return registry.openURL(url, bundleIdentifier());
}

bool Application::canOpenURL(const std::shared_ptr<ns::URL>& url) const
{
    if (!url || !url->scheme())
        return false;
    // Our own schemes count even before launch wrote them to the registry.
    auto own = ownURLSchemes();
    if (std::find(own.begin(), own.end(), ns::str(*url->scheme())->lowercaseString()->utf8()) != own.end())
        return true;
    return URLSchemeRegistry::shared().canOpenURL(url);
}

// The animation flag is ignored; Status bar is redrawn from the new value.
void Application::setStatusBarStyle(StatusBarStyle style, bool)
{
    m_status_bar_style = style;
    StatusBar::update();
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation)
{
    m_status_bar_hidden = hidden;
    StatusBar::update();
}

std::shared_ptr<Window> Application::keyWindow() const
{
    return WindowServer::shared().keyWindow();
}

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    // The status bar is the device's, drawn over every application, not one of its windows.
    auto windows = WindowServer::shared().windows();
    // Removes every occurrence of the status bar's window from the copy; the server's list is
    // untouched.
    std::erase(windows, StatusBar::window());
    return windows;
}

void Application::registerForRemoteNotificationTypes(unsigned types)
{
    m_remote_types = types;
    PushService::shared().registerDevice([this](const std::shared_ptr<ns::Data>& token, const std::shared_ptr<ns::Error>& error) {
        auto delegate = m_delegate.lock();
        if (!delegate)
            return;
        if (token)
            delegate->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
        else
            delegate->didFailToRegisterForRemoteNotificationsWithError(*this, error);
    });
}

void Application::sendEvent(Event& event)
{
    WindowServer::shared().deliverEvent(event);
}

namespace {

// Shared across threads under `lock`. Identifiers come from a counter starting at
// BackgroundTaskInvalid, so the first is 1, and they are not reused after a task ends.
struct BackgroundTasks {
    std::mutex lock;
    BackgroundTaskIdentifier last = BackgroundTaskInvalid;
    std::map<BackgroundTaskIdentifier, std::function<void()>> running;
};

BackgroundTasks& backgroundTasks()
{
    static auto* tasks = new BackgroundTasks();
    return *tasks;
}

} // namespace

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler)
{
    auto& tasks = backgroundTasks();
    std::lock_guard lock(tasks.lock);
    BackgroundTaskIdentifier task = ++tasks.last;
    tasks.running.emplace(task, std::move(handler));
    return task;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier task)
{
    auto& tasks = backgroundTasks();
    std::lock_guard lock(tasks.lock);
    // Erasing an unknown or invalid identifier does nothing.
    tasks.running.erase(task);
}

size_t Application::backgroundTaskCount()
{
    auto& tasks = backgroundTasks();
    std::lock_guard lock(tasks.lock);
    return tasks.running.size();
}

void Application::expireBackgroundTasks()
{
    std::vector<std::function<void()>> handlers;
    {
        auto& tasks = backgroundTasks();
        std::lock_guard lock(tasks.lock);
        // Handlers are copied, not moved, and tasks stay in the table until their handlers end
        // them. Tasks without a handler are skipped.
        for (auto& [task, handler] : tasks.running)
            if (handler)
                handlers.push_back(handler);
    }
    // Outside the lock: a handler ends its own task.
    auto run = [handlers = std::move(handlers)] {
        for (const auto& handler : handlers)
            handler();
    };
    // On the main thread the handlers run at once. Elsewhere they are queued to the main thread,
    // and this call returns before they run.
    if (ns::isMainThread())
        run();
    else
        ns::runOnMain(run);
}

void Application::reset()
{
    PushService::shared().reset();
    BrowserStandIn::shared().reset();
    PhoneStandIn::shared().reset();
    URLSchemeRegistry::shared().reset();
    m_delegate.reset();
    m_bundle.reset();
    m_state = ApplicationState::Inactive;
    m_launched = false;
    m_opened_urls.clear();
    m_badge = 0;
    m_status_bar_style = StatusBarStyle::Default;
    m_status_bar_hidden = false;
    StatusBar::reset();
    m_network_activity_visible = false;
    m_idle_timer_disabled = false;
    m_remote_types = RemoteNotificationTypeNone;
    m_inbox_watcher.reset();
    m_launch_command.reset();
    m_background_pending = false;
    if (m_idle_timer)
        m_idle_timer->invalidate();
    m_idle_timer.reset();
    m_idle_seconds = 0;
    {
        auto& tasks = backgroundTasks();
        std::lock_guard lock(tasks.lock);
        // Only the running table is cleared; `last` keeps counting, so identifiers keep rising
        // across resets.
        tasks.running.clear();
    }
    // Reinstalls the push handler and the window-server hooks after the resets above.
    install();
}

} // namespace ui
