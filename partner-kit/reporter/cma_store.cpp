/*
 * Keeps the reporter's events, user row and configurations in SQLite. Every statement goes through
 * m_db_lock, a recursive mutex, so helpers that already hold it may call updateDatabase again, and
 * getDBLocked opens the database lazily. Writes and sends are posted to the serial queue, so they
 * run one at a time in the order posted, while query, loadCachedEvents and loadConfig run on the
 * caller's thread. m_num_stored_events tracks rows waiting with status 1 and is refreshed by
 * recount after each batch. This lets storeEvent enforce the cap and lets sendCachedEvents skip
 * work without a query.
 */
#include "partner-kit/reporter/cma_store.h"

#include "partner-kit/reporter/cma_dispatcher.h"

#include "base/sqldb/sql_result_set.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace corvo {

namespace {

std::mutex g_store_lock;
std::shared_ptr<CMAStore> g_store;

ns::Id numberValue(long long value) { return ns::Number::numberWithLongLong(value); }

std::string databasePath()
{
    // The path is rebuilt on each call from the current Documents directory.
    return ns::sandbox::documentsDirectory() + "/" + CMAStore::DatabaseName;
}

} // namespace

std::shared_ptr<CMAStore> CMAStore::getInstance()
{
    std::lock_guard lock(g_store_lock);
    // Creation and initDB both happen under the global lock, so getInstance opens the file for one
    // store only.
    if (!g_store) {
        g_store = std::make_shared<CMAStore>();
        g_store->initDB();
    }
    return g_store;
}

void CMAStore::resetForTesting()
{
    std::shared_ptr<CMAStore> store;
    {
        std::lock_guard lock(g_store_lock);
        store = std::move(g_store);
    }
    if (store) {
        // An empty synchronous block waits for the tasks already posted to finish before the
        // database is closed.
        ns::dispatch::sync(store->queue(), [] {});
        store->closeDB();
    }
}

CMAStore::CMAStore()
    : m_queue(ns::dispatch::Queue::createSerial("StatStore"))
{
}

CMAStore::~CMAStore()
{
    closeDB();
}

bool CMAStore::getDBLocked()
{
    // The caller holds m_db_lock. An open handle is reused; otherwise the file is opened and kept.
    if (m_db)
        return true;
    auto db = base::SqlDatabase::databaseWithPath(databasePath());
    if (!db->open()) {
        ns::log("open sqlite db failed.");
        return false;
    }
    ns::trace("open sqlite db ok.");
    m_db = db;
    return true;
}

void CMAStore::createTablesLocked()
{
    // create table if not exists leaves existing tables and their rows untouched.
    updateDatabase("create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status INTEGER, send_count INTEGER, ts INTEGER)");
    updateDatabase("create table if not exists user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))");
    updateDatabase("create table if not exists config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))");
}

void CMAStore::initDB()
{
    {
        std::lock_guard lock(m_db_lock);
        if (!getDBLocked()) {
            ns::log("NULL database to init table.");
            return;
        }
        auto defaults = ns::UserDefaults::standardUserDefaults();
        // The version key is written only when absent, so an existing value is never overwritten.
        if (!defaults->objectForKey("CMA_SDK_DB_VER")) {
            defaults->setInteger(1, "CMA_SDK_DB_VER");
            defaults->synchronize();
        }
        createTablesLocked();
    }
    // Events an ended process left being sent wait again.
    ns::dispatch::async(m_queue, [this, self = shared_from_this()] {
        // Status 2 rows go back to 1. Running on the queue puts this ahead of any store or send
        // posted later.
        updateDatabase("update events set status=?  where status = ?", numberValue(1), numberValue(2));
        recount();
    });
}

void CMAStore::closeDB()
{
    std::lock_guard lock(m_db_lock);
    if (m_db)
        m_db->close();
    m_db.reset();
}

void CMAStore::deleteDB()
{
    std::lock_guard lock(m_db_lock);
    // closeDB takes m_db_lock again; the mutex is recursive, so this does not block.
    closeDB();
    std::error_code error;
    std::filesystem::remove(databasePath(), error);
    if (error)
        ns::log(ns::format("Delete database failed reason:%@", ns::str(error.message())));
}

int CMAStore::failed(std::string_view sql)
{
    // Without an open handle, the code is -1 and no recovery is tried.
    const int code = m_db ? m_db->lastErrorCode() : -1;
    ns::log(ns::format("Failed to execute sql:%s for reason:%s", std::string(sql).c_str(), m_db ? m_db->lastErrorMessage().c_str() : ""));
    // A damaged file answers "not a database" as often as "corrupt": either way it is made anew.
    if ((code == SQLITE_CORRUPT || code == SQLITE_NOTADB) && !m_recreating) {
        // m_recreating stops failures inside createTablesLocked from starting another recreation
        // while this one is under way.
        m_recreating = true;
        deleteDB();
        if (getDBLocked())
            createTablesLocked();
        m_recreating = false;
        // The new file has no events, so the waiting count starts from zero.
        m_num_stored_events = 0;
        return SQLITE_CORRUPT;
    }
    return code;
}

std::vector<std::vector<std::string>> CMAStore::query(std::string_view sql, const std::shared_ptr<ns::Object>& argument)
{
    std::vector<std::vector<std::string>> rows;
    std::lock_guard lock(m_db_lock);
    if (!getDBLocked())
        return rows;
    // Only one bound argument is supported.
    auto results = argument ? m_db->executeQuery(sql, argument) : m_db->executeQuery(sql);
    if (!results) {
        failed(sql);
        return rows;
    }
    while (results->next()) {
        // Rows with a NULL first column are skipped; NULLs in other columns become empty strings.
        if (results->columnIndexIsNull(0))
            continue;
        std::vector<std::string> row;
        const int columns = sqlite3_column_count(results->statement()->statement());
        for (int i = 0; i < columns; ++i) {
            const char* text = results->UTF8StringForColumnIndex(i);
            row.emplace_back(text ? text : "");
        }
        rows.push_back(std::move(row));
    }
    results->close();
    return rows;
}

unsigned CMAStore::getStoredEventsNum()
{
    auto rows = query("select count(*) from events where status=?", numberValue(1));
    // count(*) gives one row; an empty result, as after a failure, counts as 0.
    const unsigned count = rows.empty() ? 0 : static_cast<unsigned>(std::strtoul(rows[0][0].c_str(), nullptr, 10));
    if (CMAConfig::getInstance().debugEnable)
        ns::log(ns::format("%d unsent events.", count));
    return count;
}

void CMAStore::recount()
{
    m_num_stored_events = getStoredEventsNum();
}

void CMAStore::batch(const std::vector<CMAStoreEvent>& events, const std::function<bool(const CMAStoreEvent&)>& statement)
{
    {
        std::lock_guard lock(m_db_lock);
        // After a failing statement the loop stops, but END TRANSACTION still commits the
        // statements before it; only an exception rolls back.
        const bool transaction = events.size() > 1;
        if (transaction)
            updateDatabase("BEGIN TRANSACTION");
        try {
            for (const auto& event : events) {
                if (!statement(event))
                    break;
            }
            if (transaction)
                updateDatabase("END TRANSACTION");
        } catch (const std::exception&) {
            updateDatabase("ROLLBACK");
        }
    }
    // Recounts outside the lock, so the count reflects the batch just committed.
    recount();
}

void CMAStore::deleteEvents(const std::vector<CMAStoreEvent>& events)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), events] {
        batch(events, [this](const CMAStoreEvent& event) { return updateDatabase("delete from events where event_id = ?", numberValue(event.eventId)) == 0; });
    });
}

void CMAStore::updateEvents(const std::vector<CMAStoreEvent>& events, unsigned status)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), events, status] {
        batch(events, [this, status](const CMAStoreEvent& event) {
            return updateDatabase("update events set status = ? where event_id = ?", numberValue(status), numberValue(event.eventId)) == 0;
        });
    });
}

void CMAStore::updateSendFailedEvents(const std::vector<CMAStoreEvent>& events)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), events] {
        const unsigned limit = CMAConfig::getInstance().maxSendRetryCount;
        batch(events, [this, limit](const CMAStoreEvent& event) {
            // With a limit of 3, sendCount 0 and 1 return to waiting as 1 and 2, while sendCount 2
            // reaches 3 and the row is deleted.
            const unsigned count = event.sendCount + 1;
            if (count < limit)
                return updateDatabase("update events set status=?,send_count=? where event_id = ?", numberValue(1), numberValue(count), numberValue(event.eventId)) == 0;
            return updateDatabase("delete from events where event_id = ?", numberValue(event.eventId)) == 0;
        });
    });
}

void CMAStore::storeUser(const User& user)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), user] {
        // No row is inserted here; loadUser is what inserts one when the table is empty.
        updateDatabase("update user set user_type=?, app_ver=?, ts=? where uid=?", numberValue(user.userType), ns::str(user.appVer), numberValue(user.tagTime), ns::str(user.uid));
    });
}

std::optional<User> CMAStore::loadUser()
{
    std::optional<User> user;
    // Inline when the store's own queue asks (a session event being stored): no deadlock.
    ns::dispatch::sync(m_queue, [&] {
        std::lock_guard lock(m_db_lock);
        if (!getDBLocked())
            return;
        auto results = m_db->executeQuery("select uid,user_type,app_ver,ts from user");
        if (!results) {
            failed("select uid,user_type,app_ver,ts from user");
            return;
        }
        std::vector<User> rows;
        const bool fourColumns = sqlite3_column_count(results->statement()->statement()) == 4;
        while (results->next()) {
            if (results->columnIndexIsNull(0))
                continue;
            User row;
            row.uid = results->stringForColumnIndex(0) ? results->stringForColumnIndex(0)->utf8() : "";
            row.userType = results->intForColumnIndex(1);
            row.appVer = results->stringForColumnIndex(2) ? results->stringForColumnIndex(2)->utf8() : "";
            row.tagTime = static_cast<uint32_t>(results->longLongIntForColumnIndex(3));
            rows.push_back(row);
        }
        results->close();
        // An empty table gets a new row with the device id, type 0, the current app version and
        // now, and that row is also returned.
        if (rows.empty()) {
            const Env& env = CMAHelper::getInstance()->getEnv();
            User fresh { env.deviceid, 0, env.app_version, cmaNow() };
            updateDatabase("insert into user values(?, ?, ?, ?)", ns::str(fresh.uid), numberValue(0), ns::str(fresh.appVer), numberValue(fresh.tagTime));
            user = fresh;
        } else if (rows.size() == 1 && fourColumns) {
            user = rows[0];
        }
    });
    return user;
}

void CMAStore::loadCachedEvents(std::vector<CMAStoreEvent>& into)
{
    std::lock_guard lock(m_db_lock);
    if (!getDBLocked())
        return;
    // Only waiting rows, oldest first, and at most maxLoadEventCount of them per call.
    const char* sql = "select event_id, content, status, send_count,ts from events where status = ? order by ts limit ?";
    auto results = m_db->executeQuery(sql, numberValue(1), numberValue(CMAConfig::getInstance().maxLoadEventCount));
    if (!results) {
        failed(sql);
        return;
    }
    while (results->next()) {
        if (results->columnIndexIsNull(0))
            continue;
        CMAStoreEvent event;
        event.eventId = results->longLongIntForColumnIndex(0);
        auto content = results->stringForColumnIndex(1);
        event.content = content ? content->utf8() : "";
        event.status = static_cast<unsigned>(results->intForColumnIndex(2));
        event.sendCount = static_cast<unsigned>(results->intForColumnIndex(3));
        event.ts = static_cast<uint32_t>(results->longLongIntForColumnIndex(4));
        into.push_back(std::move(event));
    }
    results->close();
}

void CMAStore::storeConfig(const CMADataConfig& config)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), config] {
        // Type is the primary key, so replace keeps one row per type.
        updateDatabase("replace into config(type, content, md5sum, version) values(?, ?, ?, ?)", numberValue(config.type), ns::str(config.content),
            ns::str(config.md5), numberValue(config.version));
    });
}

void CMAStore::loadConfig(const std::function<void(const CMADataConfig&)>& each)
{
    for (const auto& row : query("select type, content, md5sum, version from config;")) {
        // Rows of the wrong width are skipped; non-numeric text parses as 0.
        if (row.size() != 4)
            continue;
        CMADataConfig config;
        config.type = static_cast<unsigned>(std::strtoul(row[0].c_str(), nullptr, 10));
        config.content = row[1];
        config.md5 = row[2];
        config.version = static_cast<unsigned>(std::strtoul(row[3].c_str(), nullptr, 10));
        each(config);
    }
}

void CMAStore::storeEvent(std::string content, uint32_t ts, std::function<void()> done)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), content = std::move(content), ts, done = std::move(done)] {
        // At the cap, every event sharing the oldest time is removed, whatever its status.
        if (m_num_stored_events >= CMAConfig::getInstance().maxStoreEventCount) {
            ns::log("Too many events stored in db, erase oldest event");
            updateDatabase("delete from events where ts in (select min(ts) from events)");
            // The delete may take several events (one second's worth): count what is left.
            recount();
        }
        // The count rises only on a successful insert.
        if (updateDatabase("insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", ns::str(content), numberValue(1), numberValue(0), numberValue(ts)) == 0)
            ++m_num_stored_events;
        if (done)
            done();
    });
}

void CMAStore::sendCachedEvents(int limit)
{
    ns::dispatch::async(m_queue, [this, self = shared_from_this(), limit] {
        // The cached count lets a send with nothing waiting return without a query.
        if (!CMAConfig::getInstance().statEnable || m_num_stored_events == 0)
            return;
        std::vector<CMAStoreEvent> events;
        loadCachedEvents(events);
        if (events.empty())
            return;
        std::vector<std::string> texts;
        texts.reserve(events.size());
        for (const auto& event : events)
            texts.push_back(event.content);
        // Marked at once on this queue, so a second send in the meantime does not load them again.
        batch(events, [this](const CMAStoreEvent& event) {
            return updateDatabase("update events set status = ? where event_id = ?", numberValue(2), numberValue(event.eventId)) == 0;
        });
        // The limit does not size the batch, which maxLoadEventCount sets; it only decides whether
        // another batch follows.
        const int sent = static_cast<int>(events.size());
        CMADispatcher::getInstance()->send(texts, [this, self, events, limit, sent](bool success) {
            // updateSendFailedEvents either returns failed events to waiting or drops them.
            if (!success) {
                updateSendFailedEvents(events);
                return;
            }
            // deleteEvents is posted before the follow-up block, so the serial queue deletes first
            // and the count check sees the new total.
            deleteEvents(events);
            ns::dispatch::async(m_queue, [this, self = shared_from_this(), limit, sent] {
                // With limit 50 and 20 sent, the next call asks for 30. With limit 20 and 20 sent,
                // another 20 follow only while at least 20 still wait. A limit of 0 stops here.
                if (limit < 0)
                    sendCachedEvents(-1);
                else if (limit > sent)
                    sendCachedEvents(limit - sent);
                else if (limit > 0 && m_num_stored_events >= static_cast<unsigned>(limit))
                    sendCachedEvents(limit);
            });
        });
    });
}

} // namespace corvo
