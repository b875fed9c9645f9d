/*
 * Drives the reporter through its CMA facade and checks what it records. The fixture sets the
 * reachability flags to zero, so the reporter is offline and every reported event stays in the
 * events table. reported() reads that table back in id order and parses each content column as
 * JSON. The cases cover session start and its environment event, sessions ending by time away or
 * at local midnight, timed events and their errors, snapshots of caller collections, fields that
 * depend on the device, and the off switch. The types seen are 2 for the environment event, 1000
 * for custom events and 1001 for the account event.
 */
#include "tests/partner-kit/reporter/reporter_support.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <algorithm>
#include <future>

namespace corvo::testing {
namespace {

// 2026-12-12 10:00:00 in Shanghai, and ten seconds before its midnight.
constexpr double TenOClock = 818733600;
// Starting 100 seconds before this, the session test's steps of 29, 30 and 60 seconds carry the
// clock past local midnight.
constexpr double BeforeMidnight = 818783990;

class CMAFacadeTest : public ReporterTest {
protected:
    // Offline, every reported event is stored: the table is the record of what was reported.
    std::vector<nlohmann::json> reported()
    {
        // rows() drains the queues first, and column 1 of each row is the stored content text.
        std::vector<nlohmann::json> events;
        for (const auto& row : rows())
            events.push_back(nlohmann::json::parse(row[1].get<std::string>()));
        return events;
    }
    // Reduces events to their et codes, so a whole sequence can be compared in one expectation.
    static std::vector<int> types(const std::vector<nlohmann::json>& events)
    {
        std::vector<int> result;
        for (const auto& event : events)
            result.push_back(event["et"].get<int>());
        return result;
    }
    // Stands for the application returning to the foreground, the point at which these tests
    // expect the time away to be judged.
    static void becomeActive()
    {
        ns::NotificationCenter::defaultCenter()->postNotification(ui::ApplicationDidBecomeActiveNotification);
    }
    // Builds a string array to pass as an event's arguments.
    static std::shared_ptr<ns::Array> args(std::initializer_list<const char*> texts)
    {
        auto array = ns::MutableArray::create();
        for (const char* text : texts)
            array->addObject(ns::str(text));
        return array;
    }
};

TEST_F(CMAFacadeTest, TheFirstEventStartsASessionWithTheEnvironmentAndTheAccount)
{
    ns::testing::VirtualClock clock(TenOClock);
    // kk is set before start, so an account event exists before any session does.
    CMAConfig::getInstance().setKk("kk-account");
    CMA::start4KKConnect(ns::str("100200"));
    CMA::trackCustomEvent(ns::str("requireApi"), args({ "get_user_info" }));
    auto all = reported();
    // The account event goes out before the event asks for its session (with none yet), and again
    // once the session has started.
    ASSERT_EQ(types(all), (std::vector<int> { 1001, 2, 1001, 1000 }));
    // The first account event goes out before any session exists, so its si is 0.
    EXPECT_EQ(all[0]["si"], 0);
    std::vector<nlohmann::json> events(all.begin() + 1, all.end());
    const nlohmann::json& environment = events[0];
    // The environment's ky is the key derived from the connect app id; only its length, 9, is
    // fixed here.
    EXPECT_EQ(environment["ky"], CMA::appKeyForConnectAppId("100200"));
    EXPECT_EQ(CMA::appKeyForConnectAppId("100200").size(), 9u);
    // The hardware address set by the fixture in SetUp, written as colon-separated hex pairs.
    EXPECT_EQ(environment["mc"], "02:11:22:33:44:55");
    EXPECT_EQ(environment["ut"], 0);
    EXPECT_EQ(environment["ev"]["ch"], "KKConnect");
    EXPECT_EQ(environment["ev"]["os"], 2);
    EXPECT_EQ(environment["ev"]["sv"], "0.5.2");
    EXPECT_FALSE(environment["ev"].contains("op")) << "no SIM, no carrier code";
    EXPECT_FALSE(environment["ev"].contains("cn")) << "no network";
    // With no configuration taken yet, types 1 and 2 are each sent as an empty object.
    EXPECT_EQ(environment["cfg"], nlohmann::json::parse("{\"1\":{},\"2\":{}}"));
    EXPECT_EQ(events[1]["kk"], "kk-account");
    // Every event after the early account event shares the environment event's session id.
    for (const auto& event : events)
        EXPECT_EQ(event["si"], environment["si"]);

    // A custom event has exactly the common keys, its id and its args.
    std::vector<std::string> keys;
    for (const auto& [key, value] : events[2].items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string> { "ar", "ei", "et", "ky", "mc", "si", "ts", "ui" }));
    EXPECT_EQ(events[2]["ar"], nlohmann::json::parse("[\"get_user_info\"]"));
    // ts is in Unix seconds: the virtual clock's value plus 978307200.
    EXPECT_EQ(events[2]["ts"], static_cast<uint32_t>(TenOClock + 978307200));
}

TEST_F(CMAFacadeTest, SessionsEndAfterThirtySecondsAwayAndAtLocalMidnight)
{
    ns::testing::VirtualClock clock(BeforeMidnight - 100);
    CMA::startWithAppkey(ns::str("key"));
    CMA::trackCustomEvent(ns::str("a"), nullptr);
    clock.advance(29);
    becomeActive();
    CMA::trackCustomEvent(ns::str("b"), nullptr);
    EXPECT_EQ(types(reported()), (std::vector<int> { 2, 1000, 1000 })) << "29 s away keeps the session";
    // Thirty seconds is the first length that ends a session: reaching the limit is enough,
    // exceeding it is not needed.
    clock.advance(30);
    becomeActive();
    CMA::trackCustomEvent(ns::str("c"), nullptr);
    auto events = reported();
    ASSERT_EQ(types(events), (std::vector<int> { 2, 1000, 1000, 2, 1000 })) << "30 s away starts a new one";
    EXPECT_NE(events[3]["si"], events[0]["si"]);
    EXPECT_EQ(events[4]["si"], events[3]["si"]);

    // Past local midnight without leaving the application: a new session.
    clock.advance(60);
    CMA::trackCustomEvent(ns::str("d"), nullptr);
    events = reported();
    ASSERT_EQ(types(events), (std::vector<int> { 2, 1000, 1000, 2, 1000, 2, 1000 }));
    EXPECT_NE(events[6]["si"], events[4]["si"]);
}

TEST_F(CMAFacadeTest, TimedEvents)
{
    ns::testing::VirtualClock clock(TenOClock);
    CMA::startWithAppkey(ns::str("key"));
    CMA::trackCustomEventBegin(ns::str("load"), args({ "x" }));
    CMA::trackCustomEventEnd(ns::str("load"), args({ "x" }));
    // Key-value timed events are matched by id and dictionary. Seven seconds between begin and end
    // give du 7.
    CMA::trackCustomKeyValueEventBegin(ns::str("kv"), ns::Dictionary::create({ { "k", ns::str("v") } }));
    clock.advance(7);
    CMA::trackCustomKeyValueEventEnd(ns::str("kv"), ns::Dictionary::create({ { "k", ns::str("v") } }));
    auto events = reported();
    ASSERT_EQ(types(events), (std::vector<int> { 2, 1000, 1000 }));
    EXPECT_EQ(events[1]["du"], 1) << "an end in the same second counts one";
    EXPECT_EQ(events[2]["du"], 7);
    EXPECT_EQ(events[2]["kv"], nlohmann::json::parse("{\"k\":\"v\"}"));

    ns::testing::LogCapture log;
    // Ending an event that never began logs an error and records nothing.
    CMA::trackCustomEventEnd(ns::str("never"), nullptr);
    // With the cap at 1024, only the 1025th begin is over it. The following begin with "3" is
    // reported as a duplicate and does not add a second cap error, so the duplicate check comes
    // first.
    CMAConfig::getInstance().maxParallelTimingEvents = 1024;
    for (int i = 0; i < 1025; ++i)
        CMA::trackCustomEventBegin(ns::str("p"), args({ std::to_string(i).c_str() }));
    CMA::trackCustomEventBegin(ns::str("p"), args({ "3" }));
    // An empty event id is refused with its own error.
    CMA::trackCustomEventBegin(ns::str(""), nullptr);
    auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[ERROR]NULL key never[ for event_id:never"), messages.end());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[ERROR]Too many parallel events in memory."), 1);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[ERROR]Duplicate key p[3 for event_id:p"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[ERROR]Failed to trace nil/empty event_id."), messages.end());
}

TEST_F(CMAFacadeTest, AnEventCarriesItsArgumentsAndPropertiesAsTheyWereWhenTracked)
{
    CMA::startWithAppkey(ns::str("key"));
    CMA::trackCustomEvent(ns::str("first"), nullptr);
    drain();
    // The reporter's queue writes events later: held here, the caller changes its collections
    // before any of its events is written.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Blocks the reporter's task queue until the gate opens, so the calls below only queue their
    // work.
    ns::dispatch::async(CMA::getInstance()->getTaskQueue(), [opened] { opened.wait(); });
    auto list = ns::MutableArray::create({ ns::str("x") });
    auto props = ns::MutableDictionary::create({ { "step", ns::str("1") } });
    CMA::trackCustomEvent(ns::str("a"), list);
    CMA::trackCustomKeyValueEvent(ns::str("kv"), props);
    CMA::trackCustomKeyValueEventBegin(ns::str("timed"), props);
    CMA::trackCustomKeyValueEventEnd(ns::str("timed"), props);
    // The caller changes both collections while none of the queued work has run.
    list->removeAllObjects();
    props->setObject(ns::str("2"), "step");
    // Opening the gate lets the queued work run; reported() then drains before reading.
    gate.set_value();
    auto events = reported();
    ASSERT_EQ(types(events), (std::vector<int> { 2, 1000, 1000, 1000, 1000 }));
    // The expectations require every event to carry its collections as they were at the call, not
    // as they are once the queue runs.
    EXPECT_EQ(events[2]["ar"], nlohmann::json::parse("[\"x\"]"));
    EXPECT_EQ(events[3]["kv"], nlohmann::json::parse("{\"step\":\"1\"}"));
    EXPECT_EQ(events[4]["kv"], nlohmann::json::parse("{\"step\":\"1\"}"));
}

TEST_F(CMAFacadeTest, ATimedEventEndsWithEqualPropertiesInAnyOrder)
{
    ns::testing::VirtualClock clock(TenOClock);
    CMA::startWithAppkey(ns::str("key"));
    ns::testing::LogCapture log;
    // The begin lists page before step, and the end lists them the other way round.
    CMA::trackCustomKeyValueEventBegin(ns::str("kv"), ns::Dictionary::create({ { "page", ns::str("list") }, { "step", ns::str("1") } }));
    clock.advance(5);
    // The end must match the begin by equal contents whatever the order: no error is logged, and
    // du is the five seconds between them.
    CMA::trackCustomKeyValueEventEnd(ns::str("kv"), ns::Dictionary::create({ { "step", ns::str("1") }, { "page", ns::str("list") } }));
    auto events = reported();
    for (const auto& message : log.messages())
        EXPECT_EQ(message.find("[ERROR]"), std::string::npos) << message;
    ASSERT_EQ(types(events), (std::vector<int> { 2, 1000 }));
    EXPECT_EQ(events[1]["du"], 5);
    EXPECT_EQ(events[1]["kv"], nlohmann::json::parse("{\"step\":\"1\",\"page\":\"list\"}"));
}

TEST_F(CMAFacadeTest, TheCarrierCodeOnlyWithASim)
{
    // op joins the country and network codes, so 460 and 00 give "46000". Without a carrier the
    // environment has no op, as the first case shows.
    ns::DeviceRecord::current().setCarrier({ .mobileCountryCode = "460", .mobileNetworkCode = "00", .carrierName = "Carrier", .isoCountryCode = "cn" });
    CMA::startWithAppkey(ns::str("key"));
    CMA::trackCustomEvent(ns::str("a"), nullptr);
    auto events = reported();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["et"], 2);
    EXPECT_EQ(events[0]["ev"]["op"], "46000");
}

TEST_F(CMAFacadeTest, FromSystemSixTheEventsCarryTheVendorIdentifier)
{
    // From system version 6, ui is the vendor identifier, and the environment reports the version
    // in ov.
    ns::DeviceRecord::current().setSystemVersion("6.1");
    CMA::startWithAppkey(ns::str("key"));
    CMA::trackCustomEvent(ns::str("a"), nullptr);
    auto events = reported();
    ASSERT_FALSE(events.empty());
    const std::string vendor = ui::Device::currentDevice().identifierForVendor();
    // The vendor identifier is a 36-character text, and every event carries it as ui.
    EXPECT_EQ(vendor.size(), 36u);
    for (const auto& event : events)
        EXPECT_EQ(event["ui"], vendor);
    EXPECT_EQ(events[0]["ev"]["ov"], "6.1");
}

TEST_F(CMAFacadeTest, SwitchedOffNothingHappens)
{
    // With statistics off, start, track and reportKK do nothing: no CMA instance is made and no kk
    // is kept.
    CMAConfig::getInstance().statEnable = false;
    CMA::start4KKConnect(ns::str("1"));
    CMA::trackCustomEvent(ns::str("a"), nullptr);
    CMA::reportKK(ns::str("kk"));
    EXPECT_EQ(CMA::instanceIfMade(), nullptr);
    EXPECT_FALSE(CMAConfig::getInstance().kk());
    ns::testing::LogCapture log;
    CMAConfig::getInstance().statEnable = true;
    // Turned on again, an empty appkey is refused, and this is the only message logged.
    CMA::startWithAppkey(ns::str(""));
    EXPECT_EQ(log.messages(), (std::vector<std::string> { "[ERROR]Failed to star cma sdk with nil/empty appkey." }));
}

} // namespace
} // namespace corvo::testing
