// CMAStore: the statistics reporter's SQLite database "corvo_analysis.db" in Documents: events
// waiting to be sent (status 1 waiting, 2 being sent; deleted after their third failed send),
// the one user row and the remote configurations. Its work runs on its serial queue
// "StatStore"; it drives sending stored events in batches through the dispatcher.
// Values reach SQLite as bound parameters, so no text is cut or mangled; a damaged database
// file is deleted and made anew.
#pragma once

#include "partner-kit/reporter/cma_config.h"
#include "partner-kit/reporter/cma_helper.h"

#include "base/sqldb/sql_database.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ns::dispatch {
class Queue;
}

namespace corvo {

struct CMAStoreEvent {
    uint32_t ts = 0;
    std::string content;
    int64_t eventId = 0;
    unsigned sendCount = 0;
    unsigned status = 0;
};

class CMAStore : public std::enable_shared_from_this<CMAStore> {
public:
    static constexpr const char* DatabaseName = "corvo_analysis.db";

    static std::shared_ptr<CMAStore> getInstance();
    // Closes and forgets the shared store (tests, between sandboxes).
    static void resetForTesting();

    CMAStore();
    ~CMAStore();
    CMAStore(const CMAStore&) = delete;
    CMAStore& operator=(const CMAStore&) = delete;

    const std::shared_ptr<ns::dispatch::Queue>& queue() const { return m_queue; }

    void initDB();
    void closeDB();
    void close() { closeDB(); }
    void deleteDB();

    // SQLite's result code of one statement with its values bound; -1 without a database.
    // A damaged database (11 or 26) is deleted and made anew, and the answer is 11.
    template <class... Arguments>
    int updateDatabase(std::string_view sql, const Arguments&... arguments)
    {
        std::lock_guard lock(m_db_lock);
        if (!getDBLocked())
            return -1;
        if (m_db->executeUpdate(sql, arguments...))
            return 0;
        return failed(sql);
    }

    unsigned getStoredEventsNum();
    unsigned storedEventCount() const { return m_num_stored_events.load(); }

    void deleteEvents(const std::vector<CMAStoreEvent>& events);
    void updateSendFailedEvents(const std::vector<CMAStoreEvent>& events);
    void updateEvents(const std::vector<CMAStoreEvent>& events, unsigned status);

    void storeUser(const User& user);
    // Runs on the store's queue and waits for it; inline when called there.
    std::optional<User> loadUser();

    void loadCachedEvents(std::vector<CMAStoreEvent>& into);
    void storeConfig(const CMADataConfig& config);
    void loadConfig(const std::function<void(const CMADataConfig&)>& each);

    // Stores the event's JSON text with its time, then calls `done` whatever happened.
    void storeEvent(std::string content, uint32_t ts, std::function<void()> done);
    // Sends waiting events in batches; -1 for all of them.
    void sendCachedEvents(int limit);

private:
    bool getDBLocked();
    void createTablesLocked();
    int failed(std::string_view sql);
    void recount();
    // Runs `statement` for each event, inside one transaction when there are several; stops at
    // the first failure; recounts afterwards.
    void batch(const std::vector<CMAStoreEvent>& events, const std::function<bool(const CMAStoreEvent&)>& statement);
    std::vector<std::vector<std::string>> query(std::string_view sql, const std::shared_ptr<ns::Object>& argument = nullptr);

    std::shared_ptr<ns::dispatch::Queue> m_queue;
    std::recursive_mutex m_db_lock;
    std::shared_ptr<base::SqlDatabase> m_db;
    bool m_recreating = false;
    std::atomic<unsigned> m_num_stored_events { 0 };
};

} // namespace corvo
