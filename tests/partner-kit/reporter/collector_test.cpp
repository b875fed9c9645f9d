/*
 * Runs the reporter against a local collection server process that writes every batch it receives,
 * with its status and headers, as one JSON line in record.jsonl. The host map sends the
 * collector's host name on port 80 to that process, reachability is forced to reachable and smart
 * reporting is off, so the report strategy alone decides when events leave. Cases compare what the
 * collector recorded with the rows still waiting in the reporter's store. Through its /mode and
 * /reply paths the collector can be told to fail, stall, answer with garbage or return a
 * configuration. Most cases run on a virtual clock started at TenOClock, so stored timestamps and
 * day boundaries are exact.
 */
#include "tests/partner-kit/reporter/reporter_support.h"

#include "partner-kit/policy/config_manager.h"
#include "partner-kit/policy/cr_data_report.h"
#include "partner-kit/reporter/cma_event.h"

#include "platform/foundation/number.h"

#include "platform/foundation/string.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "tests/support/tracking_service.h"

#include <httplib.h>

#include <chrono>

namespace corvo::testing {
namespace {

constexpr double TenOClock = 818733600;

// The reporter against the local collection server, reached by the collector's host name.
class CMACollectorTest : public ReporterTest {
protected:
    void SetUp() override
    {
        ReporterTest::SetUp();
        diru::testing::TrackingServiceProcess::Options options;
        options.seed = std::nullopt;
        // The collector writes each received batch to this file, which record() reads back.
        options.extraArguments = { "--record", m_directory.file("record.jsonl") };
        m_collector = diru::testing::TrackingServiceProcess::start(CORVO_COLLECTOR_PATH, options);
        // Requests to the collector's host name on port 80 go to the local process on its own
        // port.
        net::HostMap::shared().setEntry({ "analysis.corvo.test", 80, "127.0.0.1", m_collector->port() });
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
        CMAConfig::getInstance().smartReporting = false;
    }
    void TearDown() override
    {
        ReporterTest::TearDown();
        m_collector.reset();
    }

    void put(const std::string& path, const std::string& body)
    {
        // Sends a control request to the collector's own port, for example /mode to change how it
        // answers. The assertions only leave this helper, not the calling case.
        httplib::Client client("127.0.0.1", m_collector->port());
        auto result = client.Put(path, body, "text/plain");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
    }

    // Waits for the work in flight through drain, then parses one recorded batch per line, keeping
    // key order.
    std::vector<nlohmann::ordered_json> record()
    {
        drain();
        std::vector<nlohmann::ordered_json> lines;
        std::ifstream in(m_directory.file("record.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::ordered_json::parse(line));
        return lines;
    }

    static void custom(const char* id) { CMA::trackCustomEvent(ns::str(id), nullptr); }

    std::unique_ptr<diru::testing::TrackingServiceProcess> m_collector;
};

// With strategy 1 each event is sent as it happens. The start, the account report and the custom
// event therefore give at least three batches, and every event type across them is collected in
// order.
TEST_F(CMACollectorTest, TheKitsStartAndEventsReachTheCollectorSessionFirst)
{
    ns::testing::VirtualClock clock(TenOClock);
    CMAConfig::getInstance().reportStrategy = 1; // for this case: each event at once
    CMA::startWithAppkey(ns::str(CMA::appKeyForConnectAppId("100200")));
    CMA::reportKK(ns::str("open-id-1"));
    custom("requireApi");
    auto batches = record();
    ASSERT_GE(batches.size(), 3u);
    std::vector<int> types;
    for (const auto& batch : batches) {
        EXPECT_EQ(batch["status"], 200) << batch.dump();
        EXPECT_EQ(batch["headers"]["host"], "analysis.corvo.test");
        EXPECT_EQ(batch["headers"]["connection"], "keep-alive");
        EXPECT_EQ(batch["headers"]["content-type"], "json");
        for (const auto& event : batch["events"])
            types.push_back(event["et"].get<int>());
    }
    EXPECT_EQ(types.front(), 2) << "the session environment comes first";
    EXPECT_EQ(types.back(), 1000);
    EXPECT_NE(std::find(types.begin(), types.end(), 1001), types.end());
    EXPECT_EQ(rows().size(), 0u) << "nothing left waiting";
}

TEST_F(CMACollectorTest, OfflineEventsAreSentWhenTheNetworkIsBack)
{
    ns::testing::VirtualClock clock(TenOClock);
    net::testing::setReachabilityFlags(0);
    // With the flags at 0 nothing can be sent. The start adds one row of its own, so 40 events
    // leave 41 rows and an empty record.
    CMA::startWithAppkey(ns::str("key"));
    for (int i = 0; i < 40; ++i)
        custom("offline");
    EXPECT_EQ(rows().size(), 41u);
    EXPECT_TRUE(record().empty());

    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    CMAConfig::getInstance().reportStrategy = 1;
    // The first event once online sends everything: the 41 stored rows plus this one make 42
    // events. Batches hold at most 30 events, so there are at least two.
    custom("online");
    auto batches = record();
    size_t events = 0;
    for (const auto& batch : batches) {
        ASSERT_EQ(batch["status"], 200) << batch.dump();
        events += batch["events"].size();
        EXPECT_LE(batch["events"].size(), 30u);
    }
    EXPECT_EQ(events, 42u);
    EXPECT_EQ(rows().size(), 0u);
    // Long batches went compressed.
    EXPECT_EQ(batches.back()["headers"]["content-encoding"], "rc4,gzip");
}

TEST_F(CMACollectorTest, FailedSendsKeepTheEventsUntilTheThirdFailure)
{
    ns::testing::VirtualClock clock(TenOClock);
    // Strategy 6 stores events instead of sending them: the start's row plus a and b gives three
    // rows.
    CMAConfig::getInstance().reportStrategy = 6;
    CMA::startWithAppkey(ns::str("key"));
    custom("a");
    custom("b");
    ASSERT_EQ(rows().size(), 3u);

    put("/mode", "500");
    for (unsigned attempt = 1; attempt <= 3; ++attempt) {
        // Each forced send fails against the 500 answer. Every row then keeps 1 in its third
        // column and the attempt number in its fourth, and the third failure deletes the rows. The
        // collector records all three attempts.
        CMAStore::getInstance()->sendCachedEvents(-1);
        auto events = rows();
        if (attempt < 3) {
            ASSERT_EQ(events.size(), 3u) << attempt;
            for (const auto& row : events) {
                EXPECT_EQ(row[2], 1);
                EXPECT_EQ(row[3], attempt);
            }
        } else {
            EXPECT_EQ(events.size(), 0u);
        }
    }
    EXPECT_EQ(record().size(), 3u);

    // Garbage in a 200 answer is a success without configuration; a stopped collector a failure.
    put("/mode", "garbage");
    custom("c");
    drain();
    CMAStore::getInstance()->sendCachedEvents(-1);
    EXPECT_EQ(rows().size(), 0u);
    // With the process stopped, the send fails: d's row is kept with a count of 1.
    m_collector->stop();
    custom("d");
    drain();
    CMAStore::getInstance()->sendCachedEvents(-1);
    auto kept = rows();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0][3], 1);
}

TEST_F(CMACollectorTest, AStalledSendEndsAtTheTimeoutAndKeepsTheEvents)
{
    // No virtual clock here: the time-out is measured in real time.
    CMAConfig::getInstance().reportStrategy = 6;
    CMA::startWithAppkey(ns::str("key"));
    custom("a");
    drain();
    ASSERT_EQ(rows().size(), 2u);
    put("/mode", "stall");
    const auto begin = std::chrono::steady_clock::now();
    CMAStore::getInstance()->sendCachedEvents(-1);
    auto events = rows();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // It waits for the ten-second time-out, and ends then rather than never; the upper bound is
    // wide because a loaded machine stretches the real time a time-out takes (20.3 s seen).
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 60);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& row : events) {
        EXPECT_EQ(row[2], 1);
        EXPECT_EQ(row[3], 1);
    }
    // The collector is put back to normal answers before the case ends.
    put("/mode", "ok");
}

TEST_F(CMACollectorTest, AConfigurationReplySwitchesTheStrategyAndIsKept)
{
    ns::testing::VirtualClock clock(TenOClock);
    CMAConfig::getInstance().reportStrategy = 1;
    CMAConfig::getInstance().debugEnable = true;
    // The reply carries two configuration types: type 1 sets rs to 6, which becomes the report
    // strategy, and type 2 holds a custom property. Each has a version v and a value m, stored as
    // the md5sum column.
    put("/reply", "{\"cfg\":{\"1\":{\"c\":{\"rs\":6},\"v\":2,\"m\":\"x\"},\"2\":{\"c\":{\"colour\":\"blue\"},\"v\":1,\"m\":\"y\"}}}");
    put("/mode", "cfg-upper");
    CMA::startWithAppkey(ns::str("key"));
    custom("first");
    drain();
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 6);
    EXPECT_EQ(ns::describe(CMAConfig::getInstance().getCustomProperty("colour", nullptr)), "blue");
    custom("second");
    EXPECT_EQ(rows().size(), 1u) << "strategy 6 stores";

    // The configurations are in the database and apply again at the next start.
    auto stored = python("import sqlite3,sys\nfor r in sqlite3.connect(sys.argv[1]).execute('select type,content,md5sum,version from config order by type'): print(r)\n");
    EXPECT_EQ(stored, "(1, '{\"rs\":6}', 'x', 2)\n(2, '{\"colour\":\"blue\"}', 'y', 1)\n");
    CMA::resetForTesting();
    CMADataConfigHolder::resetForTesting();
    // The stored type 1 configuration is applied again at start, so this 3 is replaced by 6.
    CMAConfig::getInstance().reportStrategy = 3;
    CMA::startWithAppkey(ns::str("key"));
    drain();
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 6);
    // The session environment reports the versions held.
    CMA::startNewSession();
    auto events = rows();
    // The last stored row is the new session's environment, with the event JSON as text in its
    // second column.
    auto environment = nlohmann::json::parse(events.back()[1].get<std::string>());
    EXPECT_EQ(environment["cfg"], nlohmann::json::parse("{\"1\":{\"v\":2},\"2\":{\"v\":1}}"));
}

TEST_F(CMACollectorTest, StrategiesDecideWhatGoesAtOnce)
{
    ns::testing::VirtualClock clock(TenOClock);
    CMAConfig::getInstance().reportStrategy = 6;
    CMA::startWithAppkey(ns::str("key"));
    CMA::startNewSession();
    drain();
    struct Case {
        int strategy;
        size_t sentAfterOne;
    };
    // 1 and 4 (on Wi-Fi) send at once; 2 waits for a batch; 3, 5 (first time) and 6 store; 9 drops.
    const Case cases[] = { { 1, 1 }, { 4, 1 }, { 2, 0 }, { 3, 0 }, { 6, 0 }, { 9, 0 } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.strategy);
        // The store is emptied before each row, so only the one new event can be sent.
        CMAStore::getInstance()->deleteEvents([&] {
            std::vector<CMAStoreEvent> all;
            CMAStore::getInstance()->loadCachedEvents(all);
            return all;
        }());
        drain();
        const size_t before = record().size();
        CMAConfig::getInstance().reportStrategy = test.strategy;
        custom("e");
        EXPECT_EQ(record().size() - before, test.sentAfterOne);
    }

    // Strategy 2 sends a batch once the store holds the batch count.
    CMAConfig::getInstance().reportStrategy = 2;
    // With the batch count at 3, the third of x, y and z fills the store and a batch goes out.
    CMAConfig::getInstance().minBatchReportCount = 3;
    const size_t before = record().size();
    custom("x");
    custom("y");
    custom("z");
    EXPECT_GT(record().size(), before);

    // Strategy 5: the first event only notes the time; a day later everything goes.
    CMAConfig::getInstance().reportStrategy = 5;
    const size_t atFive = record().size();
    custom("five");
    drain();
    EXPECT_EQ(record().size(), atFive);
    // The first strategy-5 event stores the current virtual time, as the value the case expects,
    // under this user-defaults key.
    const long noted = ns::UserDefaults::standardUserDefaults()->integerForKey("CMA_SDK_DATA_SENT_TS");
    EXPECT_EQ(noted, static_cast<long>(TenOClock + 978307200));
    // 1439 minutes is one minute short of a day, so nothing is sent yet; one more minute reaches
    // 1440 and everything goes. The stored time moves forward by exactly 1440 * 60 seconds.
    clock.advance(1439 * 60);
    custom("not yet");
    EXPECT_EQ(record().size(), atFive);
    clock.advance(60);
    custom("now");
    EXPECT_GT(record().size(), atFive);
    EXPECT_EQ(rows().size(), 0u);
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey("CMA_SDK_DATA_SENT_TS"), noted + 1440 * 60);
}

// The reporter as the kit drives it: made when a sign-on object is made (start for the Connect
// app id, the kit's channel and its once-a-day strategy), told the account after sign-on, and
// an event naming each API that is called. All of it reaches the collector the next day.
TEST_F(CMACollectorTest, TheKitsStartAccountAndApiEventsReachTheCollector)
{
    ns::testing::VirtualClock clock(TenOClock);
    ConfigManager::resetForTesting();
    // Resets the policy when the case ends, including when an assertion ends it early.
    struct ForgetPolicy {
        ~ForgetPolicy() { ConfigManager::resetForTesting(); }
    } forgetPolicy;
    auto policy = ConfigManager::GetInstance()->config();
    // The policy's switch has to be on, or the CRDataReport calls leave the reporter alone.
    policy->setObject(ns::Number::numberWithBool(true), "DataReportEnable");
    // A policy fetched just now, not due again during the case.
    policy->setObject(ns::Number::numberWithDouble(TenOClock + 978307200), "ConfigTimeStamp");
    policy->setObject(ns::Number::numberWithDouble(1e6), "ConfigTimeFrequency");

    CRDataReport::cmaStart(ns::str("100692"));
    CRDataReport::cmaSetAccount(ns::str("OPENID-1"));
    CRDataReport::cmaReportApi(ns::str("user/get_simple_userinfo"));
    drain();
    EXPECT_TRUE(record().empty()) << "the kit's strategy keeps the first day's events";
    // Starting through CRDataReport sets strategy 5, so the first day's events are held back.
    EXPECT_EQ(CMAConfig::getInstance().reportStrategy, 5);
    clock.advance(1440 * 60);
    CRDataReport::cmaReportApi(ns::str("t/add_pic_t"));

    auto batches = record();
    ASSERT_FALSE(batches.empty());
    std::vector<nlohmann::ordered_json> events;
    for (const auto& batch : batches) {
        EXPECT_EQ(batch["status"], 200) << batch.dump();
        EXPECT_EQ(batch["headers"]["host"], "analysis.corvo.test");
        for (const auto& event : batch["events"])
            events.push_back(event);
    }
    std::vector<std::string> apis;
    std::vector<std::string> accounts;
    bool sessionOfTheKit = false;
    for (const auto& event : events) {
        // Every event carries the app key derived from the Connect app id 100692.
        EXPECT_EQ(event["ky"], CMA::appKeyForConnectAppId("100692")) << event.dump();
        const int type = event["et"].get<int>();
        if (type == 2)
            sessionOfTheKit = event.contains("ev") && event["ev"].value("ch", "") == "KKConnect";
        // Each API call becomes a requireApi custom event whose arguments hold the API path,
        // dumped here as a JSON array.
        if (type == 1000 && event["ei"] == "requireApi")
            apis.push_back(event.contains("ar") ? event["ar"].dump() : "(no arguments)");
        if (type == 1001 && event.contains("kk"))
            accounts.push_back(event["kk"].get<std::string>());
    }
    EXPECT_EQ(events.front()["et"], 2) << "the session environment comes first";
    EXPECT_TRUE(sessionOfTheKit) << "the session names the kit's channel";
    EXPECT_EQ(apis, (std::vector<std::string> { "[\"user/get_simple_userinfo\"]", "[\"t/add_pic_t\"]" }));
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(accounts.front(), "OPENID-1");
    EXPECT_EQ(rows().size(), 0u) << "nothing left waiting";
}

} // namespace
} // namespace corvo::testing
