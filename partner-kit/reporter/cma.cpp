/*
 * Runs the CMA statistics reporter. A process-wide session state decides the session id stamped on
 * each event, and custom events are built on the caller's thread and handed to CMA::report. report
 * turns each event into JSON on the instance's serial task queue, then sends or stores it
 * according to the report strategy and the network. A session starts when none exists, at local
 * midnight, or on becoming active after sessionTimeoutSecs idle; each start reports a session
 * environment event and an addition event. Timed events pair a Begin with an End through a key
 * built from the id and its arguments or properties.
 */
#include "partner-kit/reporter/cma.h"

#include "partner-kit/reachability/cr_reachability.h"
#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_dispatcher.h"
#include "partner-kit/reporter/cma_event.h"
#include "partner-kit/reporter/cma_helper.h"
#include "partner-kit/reporter/cma_store.h"
#include "partner-kit/reporter/cma_wire_key.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

namespace corvo {

namespace {

// The process-wide session state and timing table, behind one lock.
struct SessionState {
    // Guards every field below; startNewSessionLocked releases it while it reports, so other
    // threads can read the new id before those reports are queued.
    std::mutex lock;
    // 0 means no session yet; sessionId starts one whenever it finds 0.
    uint32_t sessionId = 0;
    uint32_t lastActivity = 0;
    // The local midnight that ends the current session's day; reaching it forces a new session.
    uint32_t dayBoundary = 0;
    // Unforced addition sends happen only while this is false.
    bool additionSent = false;
    // Begin times keyed by timingKey, made on the first Begin and dropped by resetForTesting.
    std::optional<std::map<std::string, uint32_t>> timing;
};

SessionState& state()
{
    static SessionState instance;
    return instance;
}

std::mutex g_instance_lock;
std::shared_ptr<CMA> g_instance;

CMAConfig& config() { return CMAConfig::getInstance(); }

bool emptyId(const std::shared_ptr<ns::String>& id) { return !id || id->utf8().empty(); }

void sendAdditionEvent(bool forced);

// Starts a session; the caller holds the state's lock, which is released around the reports.
void startNewSessionLocked(std::unique_lock<std::mutex>& lock, uint32_t now)
{
    SessionState& s = state();
    ::srandom(now);
    const std::time_t time = now;
    std::tm local {};
    ::localtime_r(&time, &local);
    // Seconds since local midnight are taken off now and a day added, giving the next local
    // midnight. At 13:05:20 that is 20 + 300 + 46800 = 47120, so the boundary is now + 39280.
    s.dayBoundary = now - static_cast<uint32_t>(local.tm_sec + local.tm_min * 60 + local.tm_hour * 3600) + 86400;
    s.sessionId = static_cast<uint32_t>(::random());
    auto environment = std::make_shared<CMASessionEnv>();
    environment->setSid(s.sessionId);
    // The lock is dropped around the reports because sendAdditionEvent takes the same lock, both
    // directly and through currentSessionId.
    lock.unlock();
    CMA::report(environment);
    sendAdditionEvent(true);
    lock.lock();
}

uint32_t sessionId(bool becomingActive)
{
    SessionState& s = state();
    std::unique_lock lock(s.lock);
    const uint32_t now = cmaNow();
    // The unsigned difference treats lastActivity 0 (never active, or after stopSession) as idle
    // since time 0. A clock that went back wraps to a large value, which also starts a session.
    if (becomingActive && now - s.lastActivity >= config().sessionTimeoutSecs)
        startNewSessionLocked(lock, now);
    // After a restart dayBoundary lies past now, so this check cannot fire a second time in the
    // same call.
    if (now >= s.dayBoundary)
        startNewSessionLocked(lock, now);
    // Every call, active or not, counts as activity for the idle timeout.
    s.lastActivity = now;
    if (s.sessionId == 0)
        startNewSessionLocked(lock, now);
    return s.sessionId;
}

uint32_t currentSessionId()
{
    std::lock_guard lock(state().lock);
    return state().sessionId;
}

void sendAdditionEvent(bool forced)
{
    if (!config().statEnable)
        return;
    {
        std::lock_guard lock(state().lock);
        if (!forced && state().additionSent)
            return;
        // The flag is set even when no account is configured below, so later unforced calls return
        // early; reportKK and new sessions pass forced to send again.
        state().additionSent = true;
    }
    // The addition event is built only once reportKK has set an account.
    if (config().kk()) {
        auto event = std::make_shared<CMAAdditionEvent>();
        event->setSid(currentSessionId());
        CMA::report(event);
    }
}

// The event is written later on the reporter's queue: it keeps the caller's arguments and
// properties as they are now, not a collection the caller may still be changing.
std::shared_ptr<ns::Array> snapshot(const std::shared_ptr<ns::Array>& args)
{
    return args ? ns::as<ns::Array>(args->copy()) : nullptr;
}

std::shared_ptr<ns::Dictionary> snapshot(const std::shared_ptr<ns::Dictionary>& props)
{
    return props ? ns::as<ns::Dictionary>(props->copy()) : nullptr;
}

std::string timingKey(const std::string& eventId, const std::shared_ptr<ns::Array>& args)
{
    // Arguments are appended in order with no separator: id "load" with arguments ["a", 2] gives
    // "load[a2".
    std::string key = eventId + "[";
    if (args) {
        for (const ns::Id& arg : *args)
            key += ns::format("%@", arg);
    }
    return key;
}

std::string timingKey(const std::string& eventId, const std::shared_ptr<ns::Dictionary>& props)
{
    // Entries in the order of their keys: equal properties built in another order are the same
    // timed event.
    std::vector<std::pair<std::string, std::string>> entries;
    if (props) {
        props->enumerateKeysAndObjects([&](const ns::Id& k, const ns::Id& v, bool&) { entries.emplace_back(ns::format("%@", k), ns::format("%@", v)); });
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Id "e" with properties {b: 2, a: 1} gives "e{a1b2".
    std::string key = eventId + "{";
    for (const auto& [k, v] : entries)
        key += k + v;
    return key;
}

void trackBegin(const std::shared_ptr<ns::String>& eventId, const std::string& key)
{
    if (!config().statEnable)
        return;
    if (emptyId(eventId)) {
        ns::log("[ERROR]Failed to trace nil/empty event_id.");
        return;
    }
    sendAdditionEvent(false);
    std::lock_guard lock(state().lock);
    auto& timing = state().timing;
    if (!timing)
        timing.emplace();
    // A second Begin with the same key is logged and ignored, so the first start time stands.
    if (timing->contains(key)) {
        ns::log(ns::format("[ERROR]Duplicate key %@ for event_id:%@", ns::str(key), eventId));
        return;
    }
    // At most maxParallelTimingEvents timings are kept; further Begins are logged and dropped, and
    // their End will find no key.
    if (timing->size() < config().maxParallelTimingEvents)
        (*timing)[key] = cmaNow();
    else
        ns::log("[ERROR]Too many parallel events in memory.");
}

void trackEnd(const std::shared_ptr<ns::String>& eventId, const std::string& key, const std::shared_ptr<ns::Array>& args,
    const std::shared_ptr<ns::Dictionary>& props)
{
    if (!config().statEnable)
        return;
    if (emptyId(eventId)) {
        ns::log("[ERROR]Failed to trace nil/empty event_id.");
        return;
    }
    uint32_t started;
    {
        std::lock_guard lock(state().lock);
        auto& timing = state().timing;
        if (!timing)
            return;
        auto found = timing->find(key);
        if (found == timing->end()) {
            ns::log(ns::format("[ERROR]NULL key %@ for event_id:%@", ns::str(key), eventId));
            return;
        }
        started = found->second;
        // The entry is removed before reporting, so a second End with the same key finds nothing
        // and logs.
        timing->erase(found);
    }
    auto event = std::make_shared<CMACustomEvent>();
    event->eventID = eventId->utf8();
    event->args = snapshot(args);
    event->kvs = snapshot(props);
    // sessionId(false) both stamps the event and counts as activity; it may start a session if the
    // day has turned.
    event->setSid(sessionId(false));
    const uint32_t now = cmaNow();
    // The duration is at least 1: Begin and End in the same second, or a clock that went back,
    // both give 1.
    event->duration = now > started ? now - started : 1;
    CMA::report(event);
}

void trackNow(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args, const std::shared_ptr<ns::Dictionary>& props)
{
    // Callers check statEnable and the id; eventId is dereferenced here without a check.
    sendAdditionEvent(false);
    auto event = std::make_shared<CMACustomEvent>();
    event->eventID = eventId->utf8();
    event->args = snapshot(args);
    event->kvs = snapshot(props);
    event->setSid(sessionId(false));
    CMA::report(event);
}

void storeEvent(const std::string& text, uint32_t ts, std::function<void()> done = nullptr)
{
    CMAStore::getInstance()->storeEvent(text, ts, std::move(done));
}

} // namespace

std::shared_ptr<CMA> CMA::getInstance()
{
    std::shared_ptr<CMA> instance;
    {
        std::lock_guard lock(g_instance_lock);
        // An existing instance is returned as it is; only the call that creates one registers the
        // observers.
        if (g_instance)
            return g_instance;
        g_instance = std::make_shared<CMA>();
        instance = g_instance;
    }
    instance->observe();
    return instance;
}

std::shared_ptr<CMA> CMA::instanceIfMade()
{
    std::lock_guard lock(g_instance_lock);
    return g_instance;
}

void CMA::resetForTesting()
{
    std::shared_ptr<CMA> instance;
    {
        std::lock_guard lock(g_instance_lock);
        instance = std::move(g_instance);
    }
    if (instance) {
        ns::NotificationCenter::defaultCenter()->removeObserver(instance.get());
        // Observers are removed first so no lifecycle notification reaches the old instance; the
        // empty sync block then waits until every task already queued has run.
        ns::dispatch::sync(instance->getTaskQueue(), [] {});
    }
    std::lock_guard lock(state().lock);
    state().sessionId = 0;
    state().lastActivity = 0;
    state().dayBoundary = 0;
    state().additionSent = false;
    state().timing.reset();
}

CMA::CMA()
    : m_task_queue(ns::dispatch::Queue::createSerial("CorvoAnalysis"))
{
    // The store and helper singletons exist before any task runs on the queue.
    CMAStore::getInstance();
    CMAHelper::getInstance();
    // Data-config setup is the first task queued, since the constructor runs before anyone holds
    // the instance. Its callback flushes the cached events when the strategy is 3.
    ns::dispatch::async(m_task_queue, [] {
        CMADataConfigHolder::initSingleton([] {
            if (config().reportStrategy == 3)
                CMAStore::getInstance()->sendCachedEvents(-1);
        });
    });
}

CMA::~CMA() = default;

void CMA::observe()
{
    auto center = ns::NotificationCenter::defaultCenter();
    // The handlers hold the instance weakly and lock it on each notification; `this` is only the
    // observer token that resetForTesting removes.
    std::weak_ptr<CMA> weak = g_instance;
    auto on = [&](std::string_view name, void (CMA::*handler)()) {
        center->addObserver(this, name, nullptr, [weak, handler](const std::shared_ptr<ns::Notification>&) {
            if (auto self = weak.lock())
                ((*self).*handler)();
        });
    };
    on(ui::ApplicationWillResignActiveNotification, &CMA::onWillApplicationResignActive);
    on(ui::ApplicationDidEnterBackgroundNotification, &CMA::onWillApplicationEnterBackground);
    on(ui::ApplicationDidBecomeActiveNotification, &CMA::onDidApplicationBecomeActive);
    on(ui::ApplicationWillEnterForegroundNotification, &CMA::onWillApplicationEnterForeground);
    on(ui::ApplicationWillTerminateNotification, &CMA::onWillApplicationWillTerminate);
}

std::string CMA::currentPage() const
{
    std::lock_guard lock(m_lock);
    return m_current_page;
}

void CMA::setCurrentPage(std::string page)
{
    std::lock_guard lock(m_lock);
    m_current_page = std::move(page);
}

void CMA::onWillApplicationWillTerminate()
{
    if (config().debugEnable)
        ns::log("CMA shutdown.");
    // Termination closes the store whether or not statistics are on.
    CMAStore::getInstance()->close();
}

void CMA::onWillApplicationResignActive()
{
    if (!config().statEnable)
        return;
    if (config().debugEnable)
        ns::log("onWillApplicationResignActive");
    // Resigning active records activity without the idle-timeout check.
    sessionId(false);
}

void CMA::onDidApplicationBecomeActive()
{
    if (!config().statEnable)
        return;
    if (config().debugEnable)
        ns::log("onDidApplicationBecomeActive");
    // Becoming active applies the idle timeout, so returning after sessionTimeoutSecs starts a new
    // session.
    sessionId(true);
}

void CMA::onWillApplicationEnterForeground()
{
    if (config().statEnable)
        sessionId(true);
}

void CMA::onWillApplicationEnterBackground()
{
    if (config().statEnable)
        sessionId(false);
}

void CMA::startWithAppkey(const std::shared_ptr<ns::String>& appkey)
{
    if (!config().statEnable)
        return;
    if (emptyId(appkey)) {
        ns::log("[ERROR]Failed to star cma sdk with nil/empty appkey.");
        return;
    }
    config().setAppkey(appkey->utf8());
    // Makes the instance, and registers its observers, if none exists yet.
    getInstance();
}

void CMA::trackCustomEvent(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args)
{
    if (!config().statEnable)
        return;
    // Only a null id is refused here; an empty id passes, unlike the key-value and timed forms.
    if (!eventId) {
        ns::log("[ERROR]Failed to trace nil event_id.");
        return;
    }
    trackNow(eventId, args, nullptr);
}

void CMA::trackCustomKeyValueEvent(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props)
{
    if (!config().statEnable)
        return;
    if (emptyId(eventId)) {
        ns::log("[ERROR]Failed to trace nil/empty event_id.");
        return;
    }
    trackNow(eventId, nullptr, props);
}

void CMA::trackCustomEventBegin(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args)
{
    // A null id gives an empty key, and trackBegin then refuses it through its empty-id check.
    trackBegin(eventId, eventId ? timingKey(eventId->utf8(), args) : std::string());
}

void CMA::trackCustomEventEnd(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args)
{
    // End must pass arguments whose text matches the Begin's, or the key differs and End logs a
    // missing key.
    trackEnd(eventId, eventId ? timingKey(eventId->utf8(), args) : std::string(), args, nullptr);
}

void CMA::trackCustomKeyValueEventBegin(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props)
{
    trackBegin(eventId, eventId ? timingKey(eventId->utf8(), props) : std::string());
}

void CMA::trackCustomKeyValueEventEnd(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props)
{
    trackEnd(eventId, eventId ? timingKey(eventId->utf8(), props) : std::string(), nullptr, props);
}

void CMA::startNewSession()
{
    if (config().statEnable)
        sessionId(true);
}

void CMA::stopSession()
{
    std::lock_guard lock(state().lock);
    // Only the activity time is reset and the session id stays; the next becoming-active call
    // measures idleness from 0.
    state().lastActivity = 0;
}

void CMA::reportKK(const std::shared_ptr<ns::String>& account)
{
    if (!config().statEnable)
        return;
    // A null account clears the stored one, after which addition events are no longer built.
    config().setKk(account ? std::optional<std::string>(account->utf8()) : std::nullopt);
    sessionId(false);
    // Forced so that the new account is reported even after an addition event has gone out.
    sendAdditionEvent(true);
}

std::string CMA::appKeyForConnectAppId(std::string_view appId)
{
    return std::string(CMAAppKeyPrefix) + std::string(appId);
}

void CMA::start4KKConnect(const std::shared_ptr<ns::String>& connectAppId)
{
    // 1440 minutes is 86400 seconds, the wait that strategy 5 keeps between flushes.
    config().sendPeriodMinutes = 1440;
    config().reportStrategy = 5;
    config().setChannel("KKConnect");
    // The app id is prefixed to form the app key; a null id reaches startWithAppkey as null and is
    // refused there.
    startWithAppkey(connectAppId ? ns::str(appKeyForConnectAppId(connectAppId->utf8())) : nullptr);
}

void CMA::report(const std::shared_ptr<CMAEvent>& event)
{
    if (!event) {
        if (config().debugEnable)
            ns::log("[WARN]NULL event to report.");
        return;
    }
    // report uses getInstance, which makes the instance on first use. statEnable is read again
    // when the task runs, so events queued before it was turned off are dropped.
    ns::dispatch::async(getInstance()->getTaskQueue(), [event] {
        if (!config().statEnable)
            return;
        auto text = event->toJsonString();
        if (!text)
            return;
        if (config().debugEnable)
            ns::log(ns::format("Report event :%@", text));
        const std::string json = text->utf8();
        const uint32_t ts = event->ts();
        auto probe = CMAReachability::reachabilityForInternetConnection();
        // With no reachable network, judged by CMAReachability's rules, the event is stored
        // whatever the strategy.
        if (!probe || !probe->isReachable()) {
            ns::trace("Store event since no active network.");
            storeEvent(json, ts);
            return;
        }
        int strategy = config().reportStrategy;
        // With smartReporting on, Wi-Fi overrides the configured strategy with immediate sending.
        if (config().smartReporting && probe->isReachableViaWiFi())
            strategy = 1;
        auto sendAtOnce = [json, ts] {
            // A successful send also flushes the stored events; a failed one stores this event for
            // later.
            CMADispatcher::getInstance()->sendEvent(json, [json, ts](bool success) {
                if (success)
                    CMAStore::getInstance()->sendCachedEvents(-1);
                else
                    storeEvent(json, ts);
            });
        };
        switch (strategy) {
        case 1:
            sendAtOnce();
            break;
        case 2:
            storeEvent(json, ts, [] {
                // Runs once the store has written the event; when the stored count reaches
                // minBatchReportCount, that many events are sent.
                const unsigned batch = config().minBatchReportCount;
                if (CMAStore::getInstance()->storedEventCount() >= batch)
                    CMAStore::getInstance()->sendCachedEvents(static_cast<int>(batch));
            });
            break;
        case 3:
        // Strategies 3 and 6 only store; strategy 3's flush happens in the constructor's setup
        // task.
        case 6:
            storeEvent(json, ts);
            break;
        case 4:
            // Strategy 4 sends at once only over Wi-Fi; over cellular the event is stored.
            if (probe->isReachableViaWiFi())
                sendAtOnce();
            else
                storeEvent(json, ts);
            break;
        case 5: {
            storeEvent(json, ts);
            auto defaults = ns::UserDefaults::standardUserDefaults();
            // Strategy 5 stores every event and flushes at most once per sendPeriodMinutes, timed
            // from a stamp kept in user defaults. With 1440 minutes and a stamp of T, the first
            // event at T + 86400 or later flushes and restamps.
            const long sent = defaults->integerForKey("CMA_SDK_DATA_SENT_TS");
            const uint32_t now = cmaNow();
            // A missing stamp reads as 0, so the first event only sets it and nothing is flushed
            // until a full period has passed.
            if (sent == 0) {
                defaults->setInteger(now, "CMA_SDK_DATA_SENT_TS");
                defaults->synchronize();
            } else if (static_cast<long>(now) - sent >= static_cast<long>(config().sendPeriodMinutes) * 60) {
                CMAStore::getInstance()->sendCachedEvents(-1);
                defaults->setInteger(now, "CMA_SDK_DATA_SENT_TS");
                defaults->synchronize();
            }
            break;
        }
        default:
            // Any other strategy value neither sends nor stores the event.
            ns::log(ns::format("Not supported report strategy:%d", strategy));
            break;
        }
    });
}

} // namespace corvo
