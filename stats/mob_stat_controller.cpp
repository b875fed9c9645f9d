/*
 * Tracks the running statistics session, open page views and timed events on behalf of the facade.
 * It passes finished records to the shared log manager. It follows the application's background
 * and foreground moves and the log manager's upload notifications. On background it closes the
 * session, and on foreground it starts a new one once the resume interval has passed. Most entry
 * points first call checkAppKey, which throws when no application id has been set.
 */
#include "stats/mob_stat_controller.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_log_manager.h"
#include "stats/mob_stat_session.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace stats {

namespace {
std::mutex g_controller_lock;
std::shared_ptr<VavarMobStatController> g_controller;

std::string text(const ns::Id& value)
{
    auto string = ns::as<ns::String>(value);
    return string ? string->utf8() : std::string();
}

// A record with count 1, label, id, start time "t" in milliseconds and duration "d".
std::shared_ptr<ns::MutableDictionary> eventRecord(const std::string& eventId, const std::string& label, int duration)
{
    return ns::MutableDictionary::create({
        { "c", ns::Number::numberWithInt(1) },
        { "l", ns::str(label) },
        { "i", ns::str(eventId) },
        { "t", ns::Number::numberWithDouble(nowMilliseconds()) },
        { "d", ns::Number::numberWithInt(duration) },
    });
}

// A record's duration field is an int of milliseconds: a page or an event left open for weeks
// (the phone asleep) says the longest time it can hold, never a wrapped one.
int durationField(double elapsedMilliseconds)
{
    // For example, 3e9 ms, about 35 days, clamps to 2147483647, and NaN gives 0.
    if (std::isnan(elapsedMilliseconds))
        return 0;
    return static_cast<int>(std::clamp(elapsedMilliseconds, double(INT_MIN), double(INT_MAX)));
}
} // namespace

std::shared_ptr<VavarMobStatController> VavarMobStatController::sharedController()
{
    std::lock_guard lock(g_controller_lock);
    if (!g_controller) {
        g_controller = std::make_shared<VavarMobStatController>();
        // Observers are added right after creation, since they capture a weak pointer that needs
        // the shared owner.
        g_controller->observe();
    }
    return g_controller;
}

void VavarMobStatController::resetSharedControllerForTesting()
{
    std::shared_ptr<VavarMobStatController> controller;
    {
        std::lock_guard lock(g_controller_lock);
        controller = std::move(g_controller);
    }
    if (controller) {
        ns::NotificationCenter::defaultCenter()->removeObserver(controller.get());
        // Stopping the repeating timer ends the sends it schedules; its block holds the controller
        // only weakly.
        if (auto timer = controller->timerSendStats())
            timer->invalidate();
    }
}

VavarMobStatController::VavarMobStatController()
    : m_event_array(ns::MutableArray::create())
{
}

VavarMobStatController::~VavarMobStatController() = default;

void VavarMobStatController::observe()
{
    auto center = ns::NotificationCenter::defaultCenter();
    std::weak_ptr<VavarMobStatController> weak = weak_from_this();
    auto version = ns::str(ns::DeviceRecord::current().systemVersion());
    // The lifecycle observers are added only when the system version compares numerically at or
    // above 4.0, so "10.2" qualifies. The upload observer is always added.
    if (version->compare(*ns::str("4.0"), { .numeric = true }) != ns::ComparisonResult::Ascending) {
        center->addObserver(this, ui::ApplicationDidEnterBackgroundNotification, nullptr, [weak](const auto&) {
            if (auto self = weak.lock())
                self->enteredBackground();
        });
        center->addObserver(this, ui::ApplicationWillEnterForegroundNotification, nullptr, [weak](const auto&) {
            if (auto self = weak.lock())
                self->enteredForeground();
        });
    }
    center->addObserver(this, std::string_view(SuccessSendNotification), nullptr, [weak](const auto&) {
        if (auto self = weak.lock())
            self->successSendLong();
    });
}

void VavarMobStatController::checkAppKey()
{
    if (!appId().empty())
        return;
    auto registration = base::endpoints::find("statistics registration");
    ns::log("Invalid AppKey. Please start with correct AppKey, go to " + std::string(registration->host) + " to get one.");
    // Aborts the calling entry point; callers before startWithAppId get this exception.
    throw ns::Exception("Invalid AppKey", "Invalid AppKey");
}

void VavarMobStatController::enteredBackground()
{
    auto current = session();
    if (!current)
        return;
    if (m_current_page_view)
        endPageView(text(m_current_page_view->objectForKey("n")), false);
    endSession();
}

void VavarMobStatController::enteredForeground()
{
    auto current = session();
    if (!current) {
        startSession();
        return;
    }
    auto stored = VavarMobStatLogManager::sharedManager()->getInprogressSession();
    if (!stored)
        return;
    // "e" is the stored session's end time in milliseconds. A missing value counts as 0, which
    // makes the time away huge and forces a new session.
    auto end = ns::as<ns::Number>(stored->objectForKey("e"));
    const double away = nowMilliseconds() - (end ? end->doubleValue() : 0);
    // With a 30 second interval, 45000 ms away starts a new session, while 20000 ms keeps the
    // current one.
    if (away >= statTracker()->sessionResumeInterval() * 1000.0)
        startSession();
}

void VavarMobStatController::sendLog()
{
    VavarMobStatLogManager::sharedManager()->sendLog(false);
}

void VavarMobStatController::successSendLong()
{
    // Announced on the upload thread; the session belongs to the main thread, which may be
    // replacing it right now.
    std::weak_ptr<VavarMobStatController> weak = weak_from_this();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto current = self->session())
            current->setLogSentCount(current->logSentCount() + 1);
    });
}

void VavarMobStatController::setAppId(const std::string& appId)
{
    {
        std::lock_guard lock(m_lock);
        // Marked started before the id is checked, so even a failing call counts as a start.
        m_started = true;
        m_app_id = appId;
    }
    checkAppKey();
}

void VavarMobStatController::startSendTimer()
{
    checkAppKey();
    auto manager = VavarMobStatLogManager::sharedManager();
    manager->setAppId(appId());
    auto tracker = statTracker();
    switch (tracker->logStrategy()) {
    case 2: {
        // For example, 6 hours repeats every 21600 s, 30 is held to 24, and 0 or less falls back
        // to one hour. A log is also sent at once.
        const int hours = std::min(tracker->logSendInterval(), 24);
        manager->sendLog(false);
        const double period = hours < 1 ? 3600.0 : hours * 3600.0;
        std::weak_ptr<VavarMobStatController> weak = weak_from_this();
        auto timer = ns::Timer::scheduledTimerWithTimeInterval(period, true, [weak](ns::Timer&) {
            if (auto self = weak.lock())
                self->sendLog();
        });
        std::lock_guard lock(m_lock);
        m_timer_send_stats = timer;
        break;
    }
    case 0:
        manager->sendLog(false);
        break;
    case 1: {
        const double last = manager->lastSendTimestamp();
        // Sends when no send is recorded (a negative timestamp) or a full day of seconds has
        // passed since the last one.
        if (last < 0 || nowMilliseconds() / 1000 - last / 1000 >= 86400)
            manager->sendLog(false);
        break;
    }
    default:
        break;
    }
}

void VavarMobStatController::startSession()
{
    checkAppKey();
    VavarMobStatLogManager::sharedManager()->resetLogSentIndexPerSession();
    // The new session is started before it becomes visible, and the one it replaces is not ended
    // here.
    auto fresh = std::make_shared<VavarMobStatSession>();
    fresh->start();
    std::lock_guard lock(m_lock);
    m_session = fresh;
}

void VavarMobStatController::endSession()
{
    checkAppKey();
    auto current = session();
    if (!current)
        return;
    current->end();
    auto manager = VavarMobStatLogManager::sharedManager();
    manager->putSession(current);
    manager->putInprogressSession(current->Id());
}

void VavarMobStatController::startPageView(const std::string& name)
{
    checkAppKey();
    if (!session())
        return;
    m_current_page_view = ns::MutableDictionary::create({
        { "d", ns::Number::numberWithInt(0) },
        { "n", ns::str(name) },
        { "s", ns::Number::numberWithDouble(nowMilliseconds()) },
    });
}

void VavarMobStatController::endPageView(const std::string& name, bool syncToCache)
{
    checkAppKey();
    auto current = session();
    // Only the page currently open with that name is closed; any other name is ignored.
    if (!current || !m_current_page_view || text(m_current_page_view->objectForKey("n")) != name)
        return;
    auto start = ns::as<ns::Number>(m_current_page_view->objectForKey("s"));
    const double elapsed = nowMilliseconds() - (start ? start->doubleValue() : 0);
    m_current_page_view->setObject(ns::Number::numberWithInt(durationField(elapsed)), "d");
    current->addPageView(*m_current_page_view);
    // Moves the session's end time forward to this page's close.
    current->end();
    if (syncToCache)
        VavarMobStatLogManager::sharedManager()->putSession(current);
    m_current_page_view = nullptr;
}

void VavarMobStatController::logEventStart(const std::string& eventId, const std::string& label)
{
    checkAppKey();
    for (const auto& item : *m_event_array) {
        auto event = ns::as<ns::Dictionary>(item);
        if (event && text(event->objectForKey("i")) == eventId && text(event->objectForKey("l")) == label) {
            // At most one open event per id and label: a repeat start records the earlier one
            // first. The break leaves the loop at once, since logEventEnd removes from the array
            // being walked.
            logEventEnd(eventId, label);
            break;
        }
    }
    m_event_array->addObject(eventRecord(eventId, label, 0));
}

void VavarMobStatController::logEventEnd(const std::string& eventId, const std::string& label)
{
    checkAppKey();
    for (size_t i = 0; i < m_event_array->count(); ++i) {
        auto event = m_event_array->objectAtIndexAs<ns::MutableDictionary>(i);
        if (!event || text(event->objectForKey("i")) != eventId || text(event->objectForKey("l")) != label)
            continue;
        auto start = ns::as<ns::Number>(event->objectForKey("t"));
        const double elapsed = nowMilliseconds() - (start ? start->doubleValue() : 0);
        event->setObject(ns::Number::numberWithInt(durationField(elapsed)), "d");
        // A copy is handed over, so later changes to this dictionary do not reach the stored
        // record.
        VavarMobStatLogManager::sharedManager()->putEventWithDurationTime(ns::as<ns::Dictionary>(event->copy()));
        m_event_array->removeObjectAtIndex(i);
        return;
    }
}

// Takes the caller's duration and files the record right away, with no open entry.
void VavarMobStatController::logEventWithDurationTime(const std::string& eventId, const std::string& label, int duration)
{
    VavarMobStatLogManager::sharedManager()->putEventWithDurationTime(eventRecord(eventId, label, duration));
}

void VavarMobStatController::logEvent(const std::string& eventId, const std::string& label)
{
    checkAppKey();
    VavarMobStatLogManager::sharedManager()->putEvent(eventRecord(eventId, label, 0));
}

std::shared_ptr<VavarMobStat> VavarMobStatController::statTracker() const
{
    {
        std::lock_guard lock(m_lock);
        if (m_stat_tracker)
            return m_stat_tracker;
    }
    // Reached without holding m_lock, because defaultStat calls setStatTracker, which takes it.
    return VavarMobStat::defaultStat();
}

void VavarMobStatController::setStatTracker(std::shared_ptr<VavarMobStat> tracker) { std::lock_guard lock(m_lock); m_stat_tracker = std::move(tracker); }
std::string VavarMobStatController::appId() const { std::lock_guard lock(m_lock); return m_app_id; }
bool VavarMobStatController::started() const { std::lock_guard lock(m_lock); return m_started; }
std::shared_ptr<ns::Timer> VavarMobStatController::timerSendStats() const { std::lock_guard lock(m_lock); return m_timer_send_stats; }
std::shared_ptr<VavarMobStatSession> VavarMobStatController::session() const { std::lock_guard lock(m_lock); return m_session; }

} // namespace stats
