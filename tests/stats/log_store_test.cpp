/*
 * Exercises how the statistics log manager keeps events, sessions and crash records in the user
 * defaults, and how its gzip helpers pack and unpack data. Each StatsTest case starts the client
 * and drives it through VavarMobStat, the controller or the manager. It then reads the LogKey
 * dictionary and its "ev", "pr" and "ex" arrays through part() or storedLog(), which wait for the
 * manager to go idle so queued writes have landed. Table rows run under SCOPED_TRACE so a failure
 * names its row, and rows that reuse the client reset it and remove the stored log first. The
 * crash-record case uses the manager's testing hooks to interleave a second thread with a send.
 */
#include "stats/mob_stat_session.h"
#include "tests/stats/stats_support.h"

#include "base/json-scan/scan_json_serializer.h"
#include "platform/foundation/data.h"

#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace stats;
using stats::testing::StatsTest;

namespace {

using LogStoreTest = StatsTest;

TEST_F(LogStoreTest, EventsMergeWithinTheSameHalfPastHourBucket)
{
    // firstMinute and secondMinute are minutes past ten o'clock on the case's day; records is the
    // expected length of "ev" and firstCount the "c" of its first record.
    struct Case {
        const char* name;
        double firstMinute, secondMinute;
        const char* secondLabel;
        size_t records;
        int firstCount;
    };
    // Buckets run from half past one hour to half past the next: 29 and 31 fall on either side of
    // 10:30 and give two records, while 31 and 89 (11:29) share one bucket and give one record
    // counted twice.
    const Case cases[] = {
        { "10:29 and 10:31 straddle half past", 29, 31, "a", 2, 1 },
        { "10:31 and 11:29 share a bucket", 31, 89, "a", 1, 2 },
        { "different labels never merge", 31, 32, "b", 2, 1 },
    };
    double day = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the client and dropping the stored log lets each row start with an empty "ev".
        VavarMobStat::resetForTesting();
        defaults()->removeObjectForKey(LogKey);
        start();
        // Each case on a later day, as the clock only moves forward.
        day += 86400;
        // Subtracting now() turns the advance into an absolute move: on the first row the clock
        // lands on TenOClock + 86400 + 29 * 60.
        m_clock.advance(stats::testing::TenOClock + day + c.firstMinute * 60 - m_clock.now());
        // Kept so the merged record can be shown to carry the time of its first event, not of the
        // second.
        const double firstTime = nowMilliseconds();
        VavarMobStat::defaultStat()->logEvent("tab_order", "a");
        m_clock.advance((c.secondMinute - c.firstMinute) * 60);
        VavarMobStat::defaultStat()->logEvent("tab_order", c.secondLabel);
        auto events = part("ev");
        ASSERT_TRUE(events);
        ASSERT_EQ(events->count(), c.records);
        // Whether merged or not, the first record keeps label "a", its first time and a "d" of
        // zero.
        auto stored = events->objectAtIndexAs<ns::Dictionary>(0);
        EXPECT_EQ(stats::testing::number(*stored, "c"), c.firstCount);
        EXPECT_EQ(stats::testing::number(*stored, "t"), firstTime);
        EXPECT_EQ(stats::testing::number(*stored, "d"), 0);
        EXPECT_EQ(stats::testing::text(*stored, "l"), "a");
    }
}

// A log whose JSON is `size` bytes: one event with a long label.
std::shared_ptr<ns::Dictionary> logOfSize(size_t size)
{
    // Builds a blank log holding a single event whose label is labelLength copies of 'x'.
    auto make = [](size_t labelLength) {
        auto log = VavarMobStatLogManager::createBlankLog();
        log->setObject(ns::MutableArray::create({ ns::Dictionary::create({ { "l", ns::str(std::string(labelLength, 'x')) } }) }), "ev");
        return log;
    };
    // Each extra 'x' adds one byte to the JSON, so a log with an empty label measures the fixed
    // overhead and make(size - overhead) serialises to exactly size bytes; size must be at least
    // overhead.
    size_t overhead = base::jsonscan::ScanJSONSerializer().serializeDictionary(*make(0))->length();
    return make(size - overhead);
}

TEST_F(LogStoreTest, ASessionThatReachesTheLimitOpensANewLog)
{
    start();
    auto session = controller()->session();
    session->end();
    // The session is ended first so its record has the length it will have when stored.
    const size_t recordLength = base::jsonscan::ScanJSONSerializer().serializeDictionary(*session->dictionaryRepresentation())->length();
    struct Case {
        size_t logSize;
        bool rolls;
    };
    // The first row leaves the log one byte short of LogRollOverSize once the record is added and
    // must not roll; the second reaches it exactly and must roll.
    const Case cases[] = { { LogRollOverSize - recordLength - 1, false }, { LogRollOverSize - recordLength, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logSize);
        // Clearing the old logs keeps a roll from the earlier row out of this row's count.
        defaults()->removeObjectForKey(LogOldKey);
        defaults()->setObject(logOfSize(c.logSize), LogKey);
        // Confirms that the manager measures a log the same way logOfSize builds it.
        ASSERT_EQ(manager()->logSize(), static_cast<int>(c.logSize));
        manager()->putSession(session);
        auto sessions = part("pr");
        ASSERT_EQ(sessions->count(), 1u);
        EXPECT_EQ(stats::testing::text(*sessions->objectAtIndexAs<ns::Dictionary>(0), "i"), session->Id());
        auto old = defaults()->arrayForKey(LogOldKey);
        // After a roll the event moved into the single old log, whose "pr" is empty: the session
        // went only into the fresh log.
        EXPECT_EQ(part("ev")->count(), c.rolls ? 0u : 1u);
        EXPECT_EQ(old ? old->count() : 0u, c.rolls ? 1u : 0u);
        if (c.rolls) {
            EXPECT_EQ(old->objectAtIndexAs<ns::Dictionary>(0)->objectForKeyAs<ns::Array>("pr")->count(), 0u);
        }
    }
}

TEST_F(LogStoreTest, ASessionStoredTwiceKeepsOnlyItsLastRecordInCallOrder)
{
    start();
    auto session = controller()->session();
    session->end();
    manager()->putSession(session);
    // Ending again five seconds later moves sEnd, so the two stored records differ.
    m_clock.advance(5);
    session->end();
    const double lastEnd = session->sEnd();
    manager()->putSession(session);
    // Seen before the stores have run.
    auto inProgress = (manager()->putInprogressSession(session->Id()), manager()->getInprogressSession());
    ASSERT_TRUE(inProgress);
    EXPECT_EQ(stats::testing::number(*inProgress, "e"), lastEnd);
    auto sessions = part("pr");
    ASSERT_EQ(sessions->count(), 1u);
    // One "pr" record with the later end shows the second store replaced the first rather than
    // adding to it.
    EXPECT_EQ(stats::testing::number(*sessions->objectAtIndexAs<ns::Dictionary>(0), "e"), lastEnd);
}

TEST_F(LogStoreTest, StoredLogsOfTheWrongShapeReadAsEmpty)
{
    // Each row is written both as the current log and as the second old log beside a plain string,
    // so both readers meet it.
    const std::vector<std::pair<const char*, ns::Id>> damaged = {
        { "a string as the log", ns::str("log") },
        { "parts of the wrong kind", ns::Dictionary::create({ { "ev", ns::str("x") }, { "ex", ns::Number::numberWithInt(1) }, { "pr", ns::Dictionary::create() } }) },
        { "records of the wrong kind", ns::Dictionary::create({ { "ev", ns::Array::create({ ns::str("x") }) }, { "pr", ns::Array::create({ ns::Number::numberWithInt(2) }) } }) },
    };
    start();
    for (const auto& [name, value] : damaged) {
        SCOPED_TRACE(name);
        defaults()->setObject(value, LogKey);
        defaults()->setObject(ns::Array::create({ ns::str("old"), value }), LogOldKey);
        manager()->putInprogressSession("1");
        // Nothing is read back for the id from the damaged log.
        EXPECT_FALSE(manager()->getInprogressSession());
        VavarMobStat::defaultStat()->logEvent("tab_info", "");
        controller()->endSession();
        // Afterwards the stored log must again be a dictionary holding the new event and the ended
        // session: the damaged parts counted as empty instead of blocking the writes.
        manager()->sendLog(false);
        auto log = storedLog();
        ASSERT_TRUE(log);
        EXPECT_GE(log->objectForKeyAs<ns::Array>("ev")->count(), 1u);
        EXPECT_GE(log->objectForKeyAs<ns::Array>("pr")->count(), 1u);
    }
}

TEST_F(LogStoreTest, ReadingTheStoredLogsChangesNothing)
{
    start();
    VavarMobStat::defaultStat()->logEvent("tab_info", "");
    manager()->waitUntilIdle();
    // The damaged old entry is included so that reading it is shown not to rewrite it either.
    defaults()->setObject(ns::Array::create({ VavarMobStatLogManager::createBlankLog(), ns::str("damaged") }), LogOldKey);
    // Flushed before the snapshot so the values compared are the ones actually stored.
    defaults()->synchronize();
    const char* keys[] = { LogKey, LogOldKey, LogInprogressSessionKey, LogLastTSKey, LogIndexPerSessionKey, LogExceptionKey };
    std::vector<ns::Id> before;
    for (const char* key : keys)
        before.push_back(defaults()->objectForKey(key));
    manager()->log();
    manager()->summarize();
    manager()->waitUntilIdle();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(ns::isEqual(defaults()->objectForKey(keys[i]), before[i])) << keys[i];
    EXPECT_EQ(part("ev")->count(), 1u);
}

// A crash on another thread while a send holds the log and is taking in the records that waited
// beside it: the new record, written beside the log between that read and its removal, is kept.
TEST_F(LogStoreTest, ACrashRecordWrittenWhileASendTakesTheWaitingOnesInIsKept)
{
    start();
    manager()->waitUntilIdle();
    auto record = [](const char* text) { return ns::Dictionary::create({ { "t", ns::Number::numberWithDouble(1) }, { "c", ns::str(text) } }); };
    // A record already waiting under LogExceptionKey, which the send is to take into the log.
    defaults()->setObject(ns::Array::create({ record("before") }), LogExceptionKey);

    std::mutex mutex;
    std::condition_variable changed;
    bool written = false;
    // Sets the flag under the mutex before notifying, so the waiting send cannot miss it.
    auto wrote = [&] {
        std::lock_guard lock(mutex);
        written = true;
        changed.notify_all();
    };
    std::thread crashing;
    // The send goes on once the crash record was written, or is waiting to be.
    manager()->setWaitingWriteHookForTesting(wrote);
    // Runs inside the send between its read of the waiting records and their removal: it starts
    // the crashing thread and holds the send until the new record is written or waiting to be.
    manager()->setTakeInHookForTesting([&] {
        crashing = std::thread([&] {
            manager()->putException(record("during"));
            wrote();
        });
        std::unique_lock lock(mutex);
        // The predicate covers a notify that arrives before the wait begins, and spurious wakeups.
        changed.wait(lock, [&] { return written; });
    });
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    crashing.join();
    // Hooks are cleared so later tests run sends without them.
    manager()->setTakeInHookForTesting(nullptr);
    manager()->setWaitingWriteHookForTesting(nullptr);

    std::vector<std::string> kept;
    // The new record may end up in the log's "ex" or still under LogExceptionKey, so both are
    // gathered; the exact list shows neither record was lost or stored twice.
    for (const auto& part : { part("ex"), defaults()->arrayForKey(LogExceptionKey) }) {
        for (size_t i = 0; part && i < part->count(); ++i)
            kept.push_back(stats::testing::text(*part->objectAtIndexAs<ns::Dictionary>(i), "c"));
    }
    EXPECT_EQ(kept, (std::vector<std::string> { "before", "during" }));
}

std::shared_ptr<ns::Data> gzip(std::string_view text)
{
    return VavarMobStatLogManager::gzipDeflate(ns::Data::withString(text));
}

// Rows cover a gzip stream, a zlib stream, empty data (empty result), streams that are cut short,
// one byte or plain text (nil), and 100000 unpacked bytes against a 50000-byte cap (nil).
TEST(GzipTest, InflateAnswersTheBytesOrNil)
{
    const std::string text(100000, 'a');
    auto packed = gzip(text);
    auto truncated = ns::Data::withBytes(packed->bytes(), packed->length() / 2);
    struct Case {
        const char* name;
        std::shared_ptr<ns::Data> input;
        size_t limit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "a gzip stream", packed, InflateLimit, text },
        { "a zlib stream", [] { uLongf n = 64; std::vector<uint8_t> out(n); compress(out.data(), &n, reinterpret_cast<const Bytef*>("abc"), 3); out.resize(n); return ns::Data::create(out); }(), InflateLimit, std::string("abc") },
        { "empty data", ns::Data::create(), InflateLimit, std::string() },
        { "a truncated stream", truncated, InflateLimit, std::nullopt },
        { "one byte", ns::Data::withString("\x1f"), InflateLimit, std::nullopt },
        { "not compressed", ns::Data::withString("hello world"), InflateLimit, std::nullopt },
        { "more than the cap", packed, 50000, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = VavarMobStatLogManager::gzipInflate(c.input, c.limit);
        if (!c.expected) {
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->bytes()), out->length()), *c.expected);
    }
}

TEST(GzipTest, DeflateWritesAGzipStreamAndPassesEmptyDataThrough)
{
    auto empty = ns::Data::create();
    // EXPECT_EQ compares the shared pointers, so empty input must come back as the same object.
    EXPECT_EQ(VavarMobStatLogManager::gzipDeflate(empty), empty);
    // Larger than one output step, so the buffer grows.
    std::string text;
    // Multiplying and taking the remainder gives varied digits, so the packed text stays longer
    // than 16384 bytes.
    for (int i = 0; text.size() < 300000; ++i)
        text += std::to_string(i * 7919 % 100003) + ",";
    auto packed = gzip(text);
    ASSERT_GT(packed->length(), 16384u);
    // 0x1f 0x8b is the gzip header, not zlib's.
    EXPECT_EQ(packed->bytes()[0], 0x1f);
    EXPECT_EQ(packed->bytes()[1], 0x8b);
    // Called without a limit, so the default cap applies to the 300000-byte text.
    auto back = VavarMobStatLogManager::gzipInflate(packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->bytes()), back->length()), text);
}

} // namespace
