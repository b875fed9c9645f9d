/*
 * The shared statistics facade, which holds the client's settings under one lock and passes every
 * logging call to the shared controller. defaultStat makes the facade, registers it with the
 * controller as its settings source and brings up the log manager. startWithAppId then sets the
 * id, opens a session and starts sending, and it does this once per controller. The controller
 * reads the resume interval, send interval and strategy back from here.
 */
#include "stats/mob_stat.h"

#include "stats/mob_stat_controller.h"
#include "stats/mob_stat_exception_handler.h"
#include "stats/mob_stat_log_manager.h"

namespace stats {

namespace {
std::mutex g_stat_lock;
std::shared_ptr<VavarMobStat> g_stat;
}

std::shared_ptr<VavarMobStat> VavarMobStat::defaultStat()
{
    // The instance is created under the lock. The controller and log manager are reached only
    // after the lock is released, because the controller's statTracker calls back into
    // defaultStat.
    std::shared_ptr<VavarMobStat> made;
    {
        std::lock_guard lock(g_stat_lock);
        if (g_stat)
            return g_stat;
        g_stat = made = std::make_shared<VavarMobStat>();
    }
    VavarMobStatController::sharedController()->setStatTracker(made);
    VavarMobStatLogManager::sharedManager();
    return made;
}

// The controller and log manager are dropped first, then the facade, so the next defaultStat
// builds all three again.
void VavarMobStat::resetForTesting()
{
    VavarMobStatController::resetSharedControllerForTesting();
    VavarMobStatLogManager::resetSharedManagerForTesting();
    std::lock_guard lock(g_stat_lock);
    g_stat = nullptr;
}

int VavarMobStat::sessionResumeInterval() const { std::lock_guard lock(m_lock); return m_session_resume_interval; }

// Clamped after assigning, so 900 gives 600 and -5 gives 0.
void VavarMobStat::setSessionResumeInterval(int seconds)
{
    std::lock_guard lock(m_lock);
    m_session_resume_interval = seconds;
    if (m_session_resume_interval >= 600)
        m_session_resume_interval = 600;
    if (m_session_resume_interval <= 0)
        m_session_resume_interval = 0;
}

bool VavarMobStat::enableExceptionLog() const { std::lock_guard lock(m_lock); return m_exception_log_enabled; }

// The process handler is registered or removed before the flag is stored, outside the lock.
void VavarMobStat::setEnableExceptionLog(bool enabled)
{
    if (enabled)
        VavarMobStatExceptionHandler::registerUncaughtExceptionHandler();
    else
        VavarMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
    std::lock_guard lock(m_lock);
    m_exception_log_enabled = enabled;
}

// Only the first start does anything, since setAppId marks the controller started. The order
// matters: the session needs the id, and the timer setup checks the id again.
void VavarMobStat::startWithAppId(const std::string& appId)
{
    auto controller = VavarMobStatController::sharedController();
    if (controller->started())
        return;
    controller->setAppId(appId);
    controller->startSession();
    controller->startSendTimer();
}

void VavarMobStat::pageviewStartWithName(const std::string& name) { VavarMobStatController::sharedController()->startPageView(name); }
// Closing by name also writes the session to the log cache at once.
void VavarMobStat::pageviewEndWithName(const std::string& name) { VavarMobStatController::sharedController()->endPageView(name, true); }
void VavarMobStat::eventStart(const std::string& eventId, const std::string& label) { VavarMobStatController::sharedController()->logEventStart(eventId, label); }
void VavarMobStat::eventEnd(const std::string& eventId, const std::string& label) { VavarMobStatController::sharedController()->logEventEnd(eventId, label); }
void VavarMobStat::logEvent(const std::string& eventId, const std::string& label) { VavarMobStatController::sharedController()->logEvent(eventId, label); }
void VavarMobStat::logEventWithDurationTime(const std::string& eventId, const std::string& label, int duration)
{
    VavarMobStatController::sharedController()->logEventWithDurationTime(eventId, label, duration);
}

int VavarMobStat::logSendInterval() const { std::lock_guard lock(m_lock); return m_log_send_interval; }
// Stored as given; startSendTimer bounds it to at most 24 hours when it reads it.
void VavarMobStat::setLogSendInterval(int hours) { std::lock_guard lock(m_lock); m_log_send_interval = hours; }
bool VavarMobStat::logSendWifiOnly() const { std::lock_guard lock(m_lock); return m_log_send_wifi_only; }
void VavarMobStat::setLogSendWifiOnly(bool wifiOnly) { std::lock_guard lock(m_lock); m_log_send_wifi_only = wifiOnly; }
int VavarMobStat::logStrategy() const { std::lock_guard lock(m_lock); return m_log_strategy; }
void VavarMobStat::setLogStrategy(int strategy) { std::lock_guard lock(m_lock); m_log_strategy = strategy; }
std::optional<std::string> VavarMobStat::channelId() const { std::lock_guard lock(m_lock); return m_channel_id; }
void VavarMobStat::setChannelId(std::optional<std::string> channelId) { std::lock_guard lock(m_lock); m_channel_id = std::move(channelId); }

} // namespace stats
