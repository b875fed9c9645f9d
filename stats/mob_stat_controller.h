// The statistics controller: checks the application id, owns the current usage session and the
// open timed events, follows the application into the background and back, and applies the
// send policy. Runs on the caller's thread (the main thread in the application); the count of
// successful uploads, announced on the upload thread, is handed to the main thread.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"

#include <memory>
#include <mutex>
#include <string>

namespace stats {

class VavarMobStat;
class VavarMobStatSession;

class VavarMobStatController : public std::enable_shared_from_this<VavarMobStatController> {
public:
    static std::shared_ptr<VavarMobStatController> sharedController();
    // Test hook: stops observing and forgets the shared controller.
    static void resetSharedControllerForTesting();

    VavarMobStatController();
    ~VavarMobStatController();

    // Throws ns::Exception "Invalid AppKey" when there is no id.
    void checkAppKey();
    void enteredBackground();
    void enteredForeground();
    void sendLog();
    void successSendLong();

    void setAppId(const std::string& appId);
    void startSendTimer();
    void startSession();
    void endSession();
    void startPageView(const std::string& name);
    void endPageView(const std::string& name, bool syncToCache);
    void logEventStart(const std::string& eventId, const std::string& label);
    void logEventEnd(const std::string& eventId, const std::string& label);
    void logEventWithDurationTime(const std::string& eventId, const std::string& label, int duration);
    void logEvent(const std::string& eventId, const std::string& label);

    std::shared_ptr<VavarMobStat> statTracker() const;
    void setStatTracker(std::shared_ptr<VavarMobStat> tracker);
    std::string appId() const;
    bool started() const;
    std::shared_ptr<ns::Timer> timerSendStats() const;
    std::shared_ptr<VavarMobStatSession> session() const;
    std::shared_ptr<ns::MutableArray> eventArray() const { return m_event_array; }
    std::shared_ptr<ns::Dictionary> currentPageView() const { return m_current_page_view; }

private:
    void observe();

    mutable std::mutex m_lock;
    std::shared_ptr<VavarMobStat> m_stat_tracker;
    std::string m_app_id;
    bool m_started = false;
    std::shared_ptr<VavarMobStatSession> m_session;
    std::shared_ptr<ns::MutableDictionary> m_current_page_view;
    std::shared_ptr<ns::MutableArray> m_event_array;
    std::shared_ptr<ns::Timer> m_timer_send_stats;
};

} // namespace stats
