/*
 * Tests the upload path. First, readUpload's checks on a gzipped JSON log. Then a collector
 * process is started for each test; it answers uploads as its mode says and appends each request
 * to a JSON-lines record. setMode picks the answer, the manager sends, and record reads back what
 * arrived, so the stored log and the record can be compared. A last test hands one captured body
 * to gzip and Python.
 */
#include "tests/stats/stats_support.h"

#include "collector.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/tracking_service.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>

using namespace stats;
using stats::testing::StatsTest;

namespace {

// Compresses text with the manager's own gzipDeflate and returns the bytes as a string, the
// framing readUpload receives from a client.
std::string gzipText(std::string_view text)
{
    auto packed = VavarMobStatLogManager::gzipDeflate(ns::Data::withString(text));
    return std::string(reinterpret_cast<const char*>(packed->bytes()), packed->length());
}

TEST(CollectorReadingTest, RefusesWhatIsNotASoundUpload)
{
    const std::string header = R"({"t":1.5,"op":"","d":"","wl":"","c":"AppStore","a":0,"n":"1","o":"iOS","l":"","m":"x","k":"k","h":960,"w":640,"v":"3.0","gl":"","s":"5.1","cl":"","sq":0,"ss":0})";
    const std::string sound = R"({"ev":[],"ex":[],"pr":[],"he":)" + header + "}";
    std::string swapped = sound;
    // Fourteen characters cover exactly the adjacent op and d fields, so only their order changes
    // and every field is still present.
    swapped.replace(swapped.find(R"("op":"","d":"")"), 14, R"("d":"","op":"")");
    std::string wrongKind = sound;
    // Seven characters cover "h":960, turning the integer height into a floating one of the same
    // field.
    wrongKind.replace(wrongKind.find(R"("h":960)"), 7, R"("h":9.5)");
    const std::string packed = gzipText(sound);
    struct Case {
        const char* name;
        std::string body;
        bool sound;
        // Where the case is about one reason: the refusal gives it.
        std::string reason {};
    };
    const Case cases[] = {
        { "a sound upload", packed, true },
        { "an empty body", "", false },
        { "plain JSON", sound, false },
        { "a truncated stream", packed.substr(0, packed.size() - 6), false },
        { "not JSON", gzipText("{\"ev\":"), false },
        { "no header", gzipText(R"({"ev":[],"ex":[],"pr":[]})"), false },
        { "parts of the wrong kind", gzipText(R"({"ev":{},"ex":[],"pr":[],"he":)" + header + "}"), false },
        { "header fields out of order", gzipText(swapped), false },
        { "a header field of the wrong kind", gzipText(wrongKind), false },
        { "a stream that inflates past the cap", gzipText(std::string(collector::InflateCap + 1, ' ')), false },
        { "an upload nested 100,000 deep",
            gzipText(R"({"ev":[)" + std::string(100000, '[') + std::string(100000, ']') + R"(],"ex":[],"pr":[],"he":)" + header + "}"), false,
            "nested deeper than 64 levels" },
    };
    // A log and an empty refusal go together: the sound body yields both, every other body
    // neither, and where a reason is given the refusal must match it exactly.
    for (const auto& c : cases) {
        auto reading = collector::readUpload(c.body);
        EXPECT_EQ(reading.log.has_value(), c.sound) << c.name << ": " << reading.refusal;
        EXPECT_EQ(reading.refusal.empty(), c.sound) << c.name;
        if (!c.reason.empty())
            EXPECT_EQ(reading.refusal, c.reason) << c.name;
    }
}

class CollectorTest : public StatsTest {
protected:
    // Each test gets its own collector writing its record into the test's temporary directory,
    // with the collector's port passed to maps so the manager's uploads reach it.
    void SetUp() override
    {
        StatsTest::SetUp();
        diru::testing::TrackingServiceProcess::Options options;
        options.seed = std::nullopt;
        options.extraArguments = { "--record", m_directory.file("record.jsonl") };
        m_collector = diru::testing::TrackingServiceProcess::start(STATS_COLLECTOR_PATH, options);
        maps(m_collector->port());
    }

    // Changes how the collector answers later uploads, such as 500, 200 or stall; the assertions
    // stop the test if it refuses the mode.
    void setMode(const std::string& mode)
    {
        httplib::Client client("127.0.0.1", m_collector->port());
        auto result = client.Put("/mode", mode, "text/plain");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
    }

    // Ordered JSON keeps each line's key order as uploaded; with no record file the stream reads
    // nothing and the list is empty.
    std::vector<nlohmann::ordered_json> record()
    {
        std::vector<nlohmann::ordered_json> lines;
        std::ifstream in(m_directory.file("record.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::ordered_json::parse(line));
        return lines;
    }

    diru::testing::TemporaryDirectory m_directory;
    std::unique_ptr<diru::testing::TrackingServiceProcess> m_collector;
};

// The 500 answer keeps the event stored and the 200 retry removes it, while the record shows both
// attempts. The retry still carries sq 0 and the index ends at 1, so only the accepted upload
// advanced the per-session sent index.
TEST_F(CollectorTest, AFailedAttemptIsSentAgainAndThenEmptiesTheLog)
{
    setMode("500");
    start();
    VavarMobStat::defaultStat()->logEvent("tab_express", "");
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    EXPECT_EQ(part("ev")->count(), 1u);
    setMode("200");
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    EXPECT_EQ(part("ev")->count(), 0u);
    auto lines = record();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["status"], 500);
    EXPECT_EQ(lines[1]["status"], 200);
    for (const auto& line : lines) {
        EXPECT_EQ(line["host"], "stats.diru.test");
        ASSERT_TRUE(line.contains("log")) << line.dump();
        EXPECT_EQ(line["log"]["ev"][0]["i"], "tab_express");
        EXPECT_EQ(line["log"]["he"]["k"], "5be1f07a94");
    }
    EXPECT_EQ(lines[1]["log"]["he"]["sq"], 0);
    EXPECT_EQ(manager()->_logSentIndexPerSession(), 1);
}

// Real time: the client's own ten-second limit is what ends the attempt.
TEST_F(CollectorTest, AStalledAttemptEndsAtTheTimeoutAndKeepsTheLog)
{
    setMode("stall");
    start();
    VavarMobStat::defaultStat()->logEvent("tab_setting", "");
    const auto begin = std::chrono::steady_clock::now();
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    // The bounds bracket the client's ten-second limit: at least 9.5 s shows the attempt waited
    // for it, under 20 s that it stopped there.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 20);
    EXPECT_EQ(part("ev")->count(), 1u);
    setMode("200");
}

TEST_F(CollectorTest, WifiOnlyWithoutWifiSendsNothing)
{
    start();
    VavarMobStat::defaultStat()->setLogSendWifiOnly(true);
    // Flags of 0 read as not reachable, so with Wi-Fi only set no request is made and the record
    // stays empty.
    net::testing::setReachabilityFlags(0);
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    EXPECT_TRUE(record().empty());
}

// The body read by tools that know nothing of this system.
TEST(CapturedBodyTest, ReadsAsGzipAndJSONWithTheHeaderInOrder)
{
    // Without the fixture this test sets up its own sandbox, defaults, statistics object and host
    // mapping, and resets them at the end.
    diru::testing::TemporarySandbox sandbox;
    ns::UserDefaults::resetStandardUserDefaults();
    VavarMobStat::resetForTesting();
    diru::testing::LoopbackHTTPServer server([](const auto&) { return diru::testing::LoopbackHTTPServer::Reply {}; });
    net::HostMap::shared().setEntry({ "stats.diru.test", 80, "127.0.0.1", server.port() });
    auto stat = VavarMobStat::defaultStat();
    // With strategy 0 the start itself uploads, which is why exactly one request is expected once
    // the manager is idle.
    stat->setLogStrategy(0);
    stat->setChannelId("1000");
    stat->startWithAppId("5be1f07a94");
    VavarMobStatLogManager::sharedManager()->waitUntilIdle();
    ASSERT_EQ(server.requests().size(), 1u);
    diru::testing::TemporaryDirectory directory;
    const std::string path = directory.file("body.gz");
    {
        std::ofstream out(path, std::ios::binary);
        out << server.requests()[0].body;
    }
    EXPECT_EQ(std::system(("gzip -t " + path).c_str()), 0);
    // The script prints the top-level keys, the header keys and the channel, separated by
    // semicolons, so one comparison checks both key orders and the channel set above.
    const std::string script = "import gzip, json, sys\n"
                               "log = json.loads(gzip.open(sys.argv[1]).read())\n"
                               "print(\",\".join(log.keys()) + \";\" + \",\".join(log[\"he\"].keys()) + \";\" + log[\"he\"][\"c\"])\n";
    const std::string command = "python3 -c '" + script + "' " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char output[512] = {};
    size_t length = fread(output, 1, sizeof output - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(output, length), "ev,ex,pr,he;t,op,d,wl,c,a,n,o,l,m,k,h,w,v,gl,s,cl,sq,ss;1000\n");
    VavarMobStat::resetForTesting();
    ns::UserDefaults::resetStandardUserDefaults();
    net::HostMap::shared().clearEntries();
}

} // namespace
