/*
 * Exercises CMAStore, the reporter's SQLite storage, directly through its methods, and inspects
 * the file with python's sqlite3. Writes go through the store's queue, so checks drain or call
 * rows() before reading. The cases cover the schema and exact text, the status and send_count life
 * of an event, the cap on stored events, recovery of events left mid-send, a damaged file, and the
 * user row.
 */
#include "tests/partner-kit/reporter/reporter_support.h"

#include "platform/foundation/testing/virtual_clock.h"

#include <filesystem>

namespace corvo::testing {
namespace {

class CMAStoreTest : public ReporterTest {
protected:
    // Stores an event with no completion callback; the write runs later on the store's queue.
    static void store(const std::string& content, uint32_t ts)
    {
        CMAStore::getInstance()->storeEvent(content, ts, nullptr);
    }
};

TEST_F(CMAStoreTest, TheDatabaseHoldsTheThreeTablesAndEveryTextIntact)
{
    // Asking for the instance alone creates the database, and drain waits until the tables exist.
    CMAStore::getInstance();
    drain();
    auto schema = python("import sqlite3,sys\n"
                         "for (sql,) in sqlite3.connect(sys.argv[1]).execute(\"select sql from sqlite_master where type='table' and name!='sqlite_sequence' order by name\"):\n"
                         "  print(sql)\n");
    EXPECT_EQ(schema,
        "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))\n"
        "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status INTEGER, send_count INTEGER, ts INTEGER)\n"
        "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))\n");
    // The schema version is kept in user defaults under CMA_SDK_DB_VER.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey("CMA_SDK_DB_VER"), 1);

    // Quotes, and a text far past any statement length, arrive as they were.
    const std::string quoted = "{\"ei\":\"it's \\\"quoted\\\" ' '' \"}";
    const std::string large = "{\"ei\":\"" + std::string(100 * 1024, 'z') + "\"}";
    store(quoted, 100);
    store(large, 101);
    auto events = rows();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0][1], quoted);
    EXPECT_EQ(events[1][1], large);
    // A new event has status 1 (waiting), send_count 0 and the ts it was given.
    EXPECT_EQ(events[0][2], 1);
    EXPECT_EQ(events[0][3], 0);
    EXPECT_EQ(events[0][4], 100);
    // storedEventCount counts waiting events only; after marking below, it falls to 0.
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), 2u);

    // Configurations too.
    CMADataConfig config { 2, std::string(3000, 'c'), "it's", 7 };
    CMAStore::getInstance()->storeConfig(config);
    drain();
    std::vector<CMADataConfig> loaded;
    CMAStore::getInstance()->loadConfig([&](const CMADataConfig& c) { loaded.push_back(c); });
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].content, config.content);
    EXPECT_EQ(loaded[0].md5, "it's");
    EXPECT_EQ(loaded[0].version, 7u);
}

TEST_F(CMAStoreTest, MarkingFailingAndDeletingMoveEventsThroughTheirStates)
{
    for (uint32_t i = 0; i < 5; ++i)
        store("{\"n\":" + std::to_string(i) + "}", 1000 + i);
    drain();
    std::vector<CMAStoreEvent> loaded;
    CMAStore::getInstance()->loadCachedEvents(loaded);
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[0].content, "{\"n\":0}");

    // Status 2 marks events as being sent, and such events are no longer counted as stored.
    CMAStore::getInstance()->updateEvents(loaded, 2);
    auto marked = rows();
    for (const auto& row : marked)
        EXPECT_EQ(row[2], 2);
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), 0u);

    // Three failed sends: back to waiting twice with the count, then gone.
    for (unsigned failure = 1; failure <= 3; ++failure) {
        std::vector<CMAStoreEvent> batch;
        CMAStore::getInstance()->loadCachedEvents(batch);
        // Events with status 2 are not loaded, so the first round reuses the list loaded earlier.
        // Later rounds load the events a failure put back to waiting.
        if (failure > 1)
            ASSERT_EQ(batch.size(), 5u);
        else
            batch = loaded;
        CMAStore::getInstance()->updateSendFailedEvents(batch);
        auto after = rows();
        if (failure < 3) {
            ASSERT_EQ(after.size(), 5u);
            for (const auto& row : after) {
                EXPECT_EQ(row[2], 1);
                EXPECT_EQ(row[3], failure);
            }
        } else {
            EXPECT_EQ(after.size(), 0u);
        }
    }

    store("{\"last\":1}", 2000);
    drain();
    loaded.clear();
    CMAStore::getInstance()->loadCachedEvents(loaded);
    // deleteEvents removes the rows of the loaded events, leaving the table empty.
    CMAStore::getInstance()->deleteEvents(loaded);
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(CMAStoreTest, TheCapHoldsWhenManyEventsShareASecond)
{
    // 1200 events at four per second span 300 seconds, against a cap of 1024.
    CMAConfig::getInstance().maxStoreEventCount = 1024;
    // 1200 events, four per second: past the cap each new event takes the oldest second's four.
    for (uint32_t i = 0; i < 1200; ++i)
        store("{}", 5000 + i / 4);
    auto events = rows();
    // Dropping the oldest second removes its four rows at once, so the count may sit up to four
    // below the cap, but never above it.
    EXPECT_GE(events.size(), 1020u);
    EXPECT_LE(events.size(), 1024u);
    // The store's own count must agree with the rows in the table.
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), events.size());
}

TEST_F(CMAStoreTest, EventsLeftBeingSentWaitAgainAtTheNextStart)
{
    store("{\"a\":1}", 10);
    store("{\"b\":2}", 11);
    drain();
    std::vector<CMAStoreEvent> loaded;
    CMAStore::getInstance()->loadCachedEvents(loaded);
    CMAStore::getInstance()->updateEvents(loaded, 2);
    drain();
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), 0u);
    // Making the store again stands for the reporter's next start.
    CMAStore::resetForTesting();
    // Right after restarting, the count is still 0, because the rows are turned back to waiting
    // only once queued work runs.
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), 0u);
    drain();
    // After the drain, both events are back at status 1 and counted.
    EXPECT_EQ(CMAStore::getInstance()->storedEventCount(), 2u);
    for (const auto& row : rows())
        EXPECT_EQ(row[2], 1);
}

TEST_F(CMAStoreTest, ADamagedFileIsMadeAnew)
{
    std::filesystem::create_directories(ns::sandbox::documentsDirectory());
    // 8192 bytes of one repeated value are not a valid database. Storing afterwards must replace
    // the file and keep only the new event.
    std::ofstream(databasePath(), std::ios::binary) << std::string(8192, '\x5a');
    store("{\"after\":1}", 42);
    auto events = rows();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][1], "{\"after\":1}");
}

TEST_F(CMAStoreTest, TheUserIsMadeOnceAndLoadingItFromTheStoresQueueDoesNotWait)
{
    auto user = CMAStore::getInstance()->loadUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userType, 0);
    // uid is a 40-character text.
    EXPECT_EQ(user->uid.size(), 40u);
    // Asked from the store's own queue, as a session event being stored asks.
    std::optional<User> again;
    // Calls loadUser from inside a sync block on the store's own queue. The call returns and the
    // test finishes, which shows that loadUser does not wait on that queue itself.
    ns::dispatch::sync(CMAStore::getInstance()->queue(), [&] { again = CMAStore::getInstance()->loadUser(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->uid, user->uid);
    // Both loads used a single row.
    auto users = python("import sqlite3,sys\nprint(sqlite3.connect(sys.argv[1]).execute('select count(*) from user').fetchone()[0])\n");
    EXPECT_EQ(users, "1\n");
}

} // namespace
} // namespace corvo::testing
