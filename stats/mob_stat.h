// The public face of the usage statistics client: one shared instance through which the
// application sets the client up, starts it with its application id and logs named events.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace stats {

class VavarMobStat {
public:
    // Creates the shared instance on first use, hands it to the controller and creates the
    // shared log manager.
    static std::shared_ptr<VavarMobStat> defaultStat();
    // Test hook: forgets the shared facade, controller and log manager.
    static void resetForTesting();

    VavarMobStat() = default;

    int sessionResumeInterval() const;
    // Held within 0..600 seconds.
    void setSessionResumeInterval(int seconds);

    bool enableExceptionLog() const;
    void setEnableExceptionLog(bool enabled);

    void startWithAppId(const std::string& appId);

    void pageviewStartWithName(const std::string& name);
    void pageviewEndWithName(const std::string& name);
    void eventStart(const std::string& eventId, const std::string& label);
    void eventEnd(const std::string& eventId, const std::string& label);
    void logEvent(const std::string& eventId, const std::string& label);
    void logEventWithDurationTime(const std::string& eventId, const std::string& label, int durationMilliseconds);

    int logSendInterval() const;
    void setLogSendInterval(int hours);
    bool logSendWifiOnly() const;
    void setLogSendWifiOnly(bool wifiOnly);
    int logStrategy() const;
    void setLogStrategy(int strategy);
    std::optional<std::string> channelId() const;
    void setChannelId(std::optional<std::string> channelId);

private:
    mutable std::mutex m_lock;
    bool m_exception_log_enabled = false;
    std::optional<std::string> m_channel_id;
    int m_log_strategy = 0;
    int m_log_send_interval = 1;
    bool m_log_send_wifi_only = false;
    int m_session_resume_interval = 30;
};

} // namespace stats
