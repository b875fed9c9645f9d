// The statistics store and sender. The current log and the older, not yet sent logs live in the
// standard user defaults; events are merged by id, label and hour, sessions are recorded, crash
// records appended, the log rolls over at 204800 bytes, and uploads go out gzipped as one POST
// each to "/app.gif" on the statistics host.
//
// Rules:
//  - Stores and sends run in call order on one serial background queue, so a session stored
//    twice always ends with its newest record; `getInprogressSession` also sees the session
//    records still waiting on that queue.
//  - The crash record is stored on the crashing thread; it takes the store's lock only with a
//    bounded try. When a stalled upload holds the lock, the record is written beside the log
//    (its own defaults key) instead, and the next send takes it into the log first. That key
//    has a small lock of its own, held only while a send reads and removes it, so a record
//    written meanwhile waits for the removal instead of being removed with the others.
//  - A stored log of the wrong shape never breaks a store or a send: its parts of the wrong kind
//    read as empty.
//  - A log that cannot be written as JSON or compressed is not posted and stays for later.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dispatch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stats {

class VavarMobStatSession;

inline constexpr const char* LogKey = "VavarMobStatLogKey";
inline constexpr const char* LogOldKey = "VavarMobStatLogOldKey";
inline constexpr const char* LogInprogressSessionKey = "VavarMobStatLogInprogressSession";
inline constexpr const char* LogLastTSKey = "VavarMobStatLogLastTS";
inline constexpr const char* LogIndexPerSessionKey = "VavarMobStatLogIndexPerSession";
// Crash records stored while the log was locked, waiting for the next send.
inline constexpr const char* LogExceptionKey = "VavarMobStatLogWaitingExceptions";
inline constexpr const char* SuccessSendNotification = "BaidMobStatSuccessSendLong";
inline constexpr int LogRollOverSize = 204800;
// A hostile stream never inflates past this.
inline constexpr size_t InflateLimit = 64u << 20;

class VavarMobStatLogManager {
public:
    static std::shared_ptr<VavarMobStatLogManager> sharedManager();
    // Test hook: waits for the queued work, then forgets the shared instance.
    static void resetSharedManagerForTesting();

    VavarMobStatLogManager();

    // nil on failure; empty data comes back as given.
    static std::shared_ptr<ns::Data> gzipInflate(const std::shared_ptr<ns::Data>& data, size_t limit = InflateLimit);
    static std::shared_ptr<ns::Data> gzipDeflate(const std::shared_ptr<ns::Data>& data);

    static std::shared_ptr<ns::MutableDictionary> createBlankLog();
    std::shared_ptr<ns::Dictionary> createLogHeader();

    void putSession(const std::shared_ptr<VavarMobStatSession>& session);
    void putInprogressSession(const std::string& sessionId);
    std::shared_ptr<ns::Dictionary> getInprogressSession();
    void putEvent(const std::shared_ptr<ns::Dictionary>& event);
    void putEventWithDurationTime(const std::shared_ptr<ns::Dictionary>& event);
    // On the calling thread; answers whether the record reached the disk.
    bool putException(const std::shared_ptr<ns::Dictionary>& record);
    void sendLog(bool ignored);

    void _syncPutSession(const std::shared_ptr<ns::Dictionary>& record);
    void _syncPutEvent(const std::shared_ptr<ns::Dictionary>& event);
    void _syncPutEventWithDurationTime(const std::shared_ptr<ns::Dictionary>& event);
    void _syncPutException(const std::shared_ptr<ns::Dictionary>& record);
    void _syncSendAllLog();
    bool _syncSendLog(const std::shared_ptr<ns::Dictionary>& log);

    int logSize();
    // Read the stored logs, the current one and those waiting; they change nothing.
    void log();
    void summarize();

    double lastSendTimestamp();
    void setLastSendTimestamp(double milliseconds);
    int _logSentIndexPerSession();
    void _setLogSentIndexPerSession(int index);
    void resetLogSentIndexPerSession();

    std::string appId() const;
    void setAppId(std::string appId);

    // Dormant location code: nothing starts it.
    void asyncGetLocation();

    // Test hook: waits until everything queued so far has run.
    void waitUntilIdle();
    // Test hook: how long the crash record may wait for the store's lock.
    void setExceptionLockTimeout(double seconds) { m_exception_lock_timeout = seconds; }
    // Test hook: runs while a send has read the waiting crash records and not yet removed them.
    void setTakeInHookForTesting(std::function<void()> hook) { m_take_in_hook = std::move(hook); }
    // Test hook: runs when a crash record, the log being busy, is about to go beside it.
    void setWaitingWriteHookForTesting(std::function<void()> hook) { m_waiting_write_hook = std::move(hook); }

private:
    std::shared_ptr<ns::MutableDictionary> currentLogCopy();
    // The current log and the older ones, as stored.
    std::vector<std::shared_ptr<ns::Dictionary>> storedLogs();
    // Under the lock: moves the crash records that waited beside the log into it.
    void takeInWaitingExceptions();
    // The crash record beside the log, when the log is busy.
    bool putWaitingException(const std::shared_ptr<ns::Dictionary>& record);
    void storeLog(const std::shared_ptr<ns::Dictionary>& log);
    static std::string sessionId(const ns::Dictionary& record);

    std::shared_ptr<ns::dispatch::Queue> m_queue;
    std::timed_mutex m_lock;
    // Guards the key of the crash records waiting beside the log; `m_waiting_owner` is the
    // thread inside a hand-over, which a crash on that very thread must not wait for.
    std::timed_mutex m_waiting_lock;
    std::atomic<std::thread::id> m_waiting_owner;
    mutable std::mutex m_state_lock;
    std::string m_app_id;
    // Session records handed to the queue and not yet stored, oldest first.
    std::vector<std::shared_ptr<ns::Dictionary>> m_pending_sessions;
    double m_exception_lock_timeout = 0;
    std::function<void()> m_take_in_hook;
    std::function<void()> m_waiting_write_hook;
    double m_latitude = 0;
    double m_longitude = 0;
    double m_timestamp = 0;
};

} // namespace stats
