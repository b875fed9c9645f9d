/*
 * Tests when the statistics log manager uploads its logs and what becomes of them, against a
 * loopback HTTP server that answers each POST with a scripted status. serve() starts the server
 * and points the statistics host at it through the host map; uploads() checks each request's
 * method, target and Host header, then inflates and parses its body. Cases cover the send
 * strategies and their timer, emptying and counting a sent log, keeping and resending logs after
 * failed answers, wifi-only sending on a mobile network, and a log that cannot be written as JSON.
 */
#include "stats/mob_stat_session.h"
#include "tests/stats/stats_support.h"

#include "base/json-scan/scan_json_deserializer.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/loopback_http_server.h"

#include <atomic>
#include <cmath>

using namespace stats;
using stats::testing::StatsTest;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

class UploadTest : public StatsTest {
protected:
    // Answers each upload with the next status of `statuses` (the last one repeats).
    void serve(std::vector<int> statuses)
    {
        m_statuses = std::move(statuses);
        m_server = std::make_unique<Server>([this](const Server::Request&) {
            // The counter is atomic since the server answers on its own thread; the index stops at
            // the last status, so with { 500, 200 } the first upload gets 500 and every later one
            // 200.
            size_t index = std::min<size_t>(m_served++, m_statuses.size() - 1);
            Server::Reply reply;
            reply.status = m_statuses[index];
            return reply;
        });
        maps(m_server->port());
    }

    // The uploads so far, inflated and read back.
    std::vector<std::shared_ptr<ns::Dictionary>> uploads()
    {
        std::vector<std::shared_ptr<ns::Dictionary>> logs;
        for (const auto& request : m_server->requests()) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.target, "/app.gif");
            EXPECT_EQ(request.header("Host").value_or(""), "stats.diru.test");
            auto body = VavarMobStatLogManager::gzipInflate(ns::Data::withString(request.body));
            EXPECT_TRUE(body);
            // Bodies that do not inflate still push a null entry, so each entry matches its
            // request by index.
            logs.push_back(body ? ns::as<ns::Dictionary>(base::jsonscan::ScanJSONDeserializer::deserializer()->deserialize(body)) : nullptr);
        }
        return logs;
    }

    static std::shared_ptr<ns::Dictionary> oldLog(const std::string& eventId)
    {
        auto log = VavarMobStatLogManager::createBlankLog();
        // A stored log with one event whose "i" is eventId, so the order of uploads can be read
        // back.
        log->setObject(ns::Array::create({ ns::Dictionary::create({ { "c", ns::Number::numberWithInt(1) }, { "l", ns::str("") }, { "i", ns::str(eventId) } }) }), "ev");
        return log;
    }

    static std::string firstEventId(const std::shared_ptr<ns::Dictionary>& log)
    {
        auto events = log ? log->objectForKeyAs<ns::Array>("ev") : nullptr;
        // Empty when the log is null or has no events, the same as a blank current log.
        return events && events->count() ? stats::testing::text(*events->objectAtIndexAs<ns::Dictionary>(0), "i") : "";
    }

    std::vector<int> m_statuses;
    std::atomic<size_t> m_served { 0 };
    std::unique_ptr<Server> m_server;
};

TEST_F(UploadTest, StrategiesDecideWhenToSend)
{
    struct Case {
        const char* name;
        int strategy;
        int interval;
        std::optional<double> lastSentAgo;
        size_t uploads;
        double timerPeriod;
    };
    // Strategy 1 sends at start unless the last send was within the day; strategy 2 sends and
    // starts a timer whose period stays within an hour and a day, so 48 hours gives 86400 seconds
    // and 0 gives 3600.
    const Case cases[] = {
        { "0 sends at start", 0, 1, std::nullopt, 1, 0 },
        { "1 never sent", 1, 1, std::nullopt, 1, 0 },
        { "1 sent an hour ago", 1, 1, 3600, 0, 0 },
        { "1 sent a day ago", 1, 1, 86400, 1, 0 },
        { "2 every 48 hours is every day", 2, 48, std::nullopt, 1, 86400 },
        { "2 every 0 hours is every hour", 2, 0, std::nullopt, 1, 3600 },
        { "other strategies send nothing", 3, 1, std::nullopt, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VavarMobStat::resetForTesting();
        serve({ 200 });
        if (c.lastSentAgo)
            manager()->setLastSendTimestamp(nowMilliseconds() - *c.lastSentAgo * 1000);
        else
            defaults()->removeObjectForKey(LogLastTSKey);
        VavarMobStat::defaultStat()->setLogSendInterval(c.interval);
        start(c.strategy);
        manager()->waitUntilIdle();
        EXPECT_EQ(m_server->requests().size(), c.uploads);
        auto timer = controller()->timerSendStats();
        EXPECT_EQ(timer ? timer->timeInterval() : 0, c.timerPeriod);
        // One timer period later exactly one more upload must have gone out, two in all.
        if (timer) {
            m_clock.advance(c.timerPeriod);
            manager()->waitUntilIdle();
            EXPECT_EQ(m_server->requests().size(), 2u);
        }
    }
}

TEST_F(UploadTest, ASentLogIsEmptiedAndCounted)
{
    serve({ 200 });
    start();
    auto session = controller()->session();
    VavarMobStat::defaultStat()->logEvent("tab_info", "");
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    manager()->sendLog(false);
    // The comma operator waits for the second send before the requests are read.
    auto logs = (manager()->waitUntilIdle(), uploads());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(firstEventId(logs[0]), "tab_info");
    // The current log goes out even when blank.
    EXPECT_EQ(firstEventId(logs[1]), "");
    // Each upload's header carries a sequence number "sq" counted from 0.
    EXPECT_EQ(stats::testing::number(*logs[0]->objectForKeyAs<ns::Dictionary>("he"), "sq"), 0);
    EXPECT_EQ(stats::testing::number(*logs[1]->objectForKeyAs<ns::Dictionary>("he"), "sq"), 1);
    EXPECT_EQ(part("ev")->count(), 0u);
    EXPECT_EQ(manager()->_logSentIndexPerSession(), 2);
    // The count reaches the session on the main thread.
    EXPECT_TRUE(ns::RunLoop::current()->runUntil([&] { return session->logSentCount() == 2; }, 30));
}

TEST_F(UploadTest, AFailedUploadKeepsTheLogsAndTheNextAttemptResendsThemInOrder)
{
    // The first round's three uploads are refused; in the second only the first is accepted.
    serve({ 500, 500, 500, 200, 500, 500 });
    start();
    defaults()->setObject(ns::Array::create({ oldLog("first"), oldLog("second") }), LogOldKey);
    VavarMobStat::defaultStat()->logEvent("current", "");
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    // After the refusals both old logs and the current event are still stored.
    EXPECT_EQ(defaults()->arrayForKey(LogOldKey)->count(), 2u);
    EXPECT_EQ(part("ev")->count(), 1u);
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    std::vector<std::string> order;
    for (const auto& log : uploads())
        order.push_back(firstEventId(log));
    // Each round posts the old logs oldest first and then the current log.
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second", "current", "first", "second", "current" }));
    // Only the first of the second round was answered 200.
    auto old = defaults()->arrayForKey(LogOldKey);
    ASSERT_EQ(old->count(), 1u);
    EXPECT_EQ(firstEventId(old->objectAtIndexAs<ns::Dictionary>(0)), "second");
    EXPECT_EQ(part("ev")->count(), 1u);
}

TEST_F(UploadTest, WifiOnlyWithoutWifiSendsNothingButNotesTheAttempt)
{
    serve({ 200 });
    start();
    VavarMobStat::defaultStat()->setLogSendWifiOnly(true);
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsWWAN);
    // The clock moves so the noted attempt can be told from the time of the start.
    m_clock.advance(7);
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    EXPECT_EQ(m_server->requests().size(), 0u);
    // No upload, but the attempt still stamps the last send time with now.
    EXPECT_EQ(manager()->lastSendTimestamp(), nowMilliseconds());
}

TEST_F(UploadTest, ALogThatCannotBeWrittenIsNeitherPostedNorLost)
{
    serve({ 200 });
    start();
    // Not a number JSON can carry.
    auto log = VavarMobStatLogManager::createBlankLog();
    // NaN cannot be written as JSON, so the log cannot be serialised for the upload.
    log->setObject(ns::Array::create({ ns::Dictionary::create({ { "t", ns::Number::numberWithDouble(NAN) } }) }), "ev");
    defaults()->setObject(log, LogKey);
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    EXPECT_EQ(m_server->requests().size(), 0u);
    // The event is still stored after the failed attempt.
    EXPECT_EQ(part("ev")->count(), 1u);
}

} // namespace
