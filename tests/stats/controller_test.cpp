/*
 * Tests the statistics object and its controller against the fixture's clock and stored log. It
 * covers setting limits, refusal of an empty app key, repeated starts, session resumption, how
 * timed events and page views become records, and the header's fields and order. The fixture tests
 * act through the statistics object, advance the clock and read parts of the stored log. The
 * device and reachability tests use no fixture and set device facts or reachability flags
 * directly.
 */
#include "stats/mob_stat_session.h"
#include "tests/stats/stats_support.h"

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"

using namespace stats;
using stats::testing::StatsTest;

namespace {

using ControllerTest = StatsTest;

// Values are clamped into 0 to 600 seconds: 1000 becomes 600, -5 becomes 0, and values inside the
// range stay as given; the default before any call is 30.
TEST_F(ControllerTest, ResumeIntervalIsHeldWithinZeroAndTenMinutes)
{
    const std::pair<int, int> cases[] = { { 1000, 600 }, { 600, 600 }, { -5, 0 }, { 0, 0 }, { 60, 60 } };
    auto stat = VavarMobStat::defaultStat();
    EXPECT_EQ(stat->sessionResumeInterval(), 30);
    for (auto [given, held] : cases) {
        stat->setSessionResumeInterval(given);
        EXPECT_EQ(stat->sessionResumeInterval(), held) << given;
    }
}

// Logging before any start throws, as does the start with an empty key; after that refusal a start
// with a valid key neither throws nor takes effect, leaving the app id empty and no session.
TEST_F(ControllerTest, AnEmptyAppIdThrowsOnceAndLaterStartsReturnSilently)
{
    ns::testing::LogCapture capture;
    auto stat = VavarMobStat::defaultStat();
    EXPECT_THROW(stat->logEvent("tab_info", ""), ns::Exception);
    try {
        stat->startWithAppId("");
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), "Invalid AppKey");
        EXPECT_EQ(exception.reason(), "Invalid AppKey");
        EXPECT_FALSE(exception.userInfo());
    }
    // One line for each refusal: the early event and the start.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_NE(capture.lines()[1].find("Invalid AppKey. Please start with correct AppKey, go to register.stats.diru.test to get one."), std::string::npos);
    EXPECT_NO_THROW(stat->startWithAppId("5be1f07a94"));
    EXPECT_EQ(controller()->appId(), "");
    EXPECT_FALSE(controller()->session());
}

// The second start, ten seconds later and with another key, leaves the session object and the key
// held by both controller and manager as the first start set them.
TEST_F(ControllerTest, StartingTwiceChangesNothing)
{
    start();
    auto session = controller()->session();
    m_clock.advance(10);
    VavarMobStat::defaultStat()->startWithAppId("0123456789");
    EXPECT_EQ(controller()->session(), session);
    EXPECT_EQ(controller()->appId(), "5be1f07a94");
    EXPECT_EQ(manager()->appId(), "5be1f07a94");
}

// Each case starts afresh with no stored log and goes to the background, which stores the running
// session's record under pr. 59 s away keeps the session, 60 s away begins a new one. With the
// stored log replaced by a blank one as if uploaded, even 600 s away keeps the same session
// object.
TEST_F(ControllerTest, ComingBackWithinTheResumeIntervalContinuesTheSession)
{
    struct Case {
        const char* name;
        double away;
        bool uploadedMeanwhile;
        bool newSession;
    };
    const Case cases[] = {
        { "59 s away", 59, false, false },
        { "60 s away", 60, false, true },
        { "ended session no longer stored", 600, true, false },
    };
    auto center = ns::NotificationCenter::defaultCenter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VavarMobStat::resetForTesting();
        defaults()->removeObjectForKey(LogKey);
        start(9, 60);
        auto session = controller()->session();
        center->postNotification(ui::ApplicationDidEnterBackgroundNotification);
        auto stored = part("pr");
        ASSERT_EQ(stored->count(), 1u);
        EXPECT_EQ(stats::testing::text(*stored->objectAtIndexAs<ns::Dictionary>(0), "i"), session->Id());
        if (c.uploadedMeanwhile)
            defaults()->setObject(VavarMobStatLogManager::createBlankLog(), LogKey);
        m_clock.advance(c.away);
        center->postNotification(ui::ApplicationWillEnterForegroundNotification);
        EXPECT_EQ(controller()->session() != session, c.newSession);
    }
}

// Starting an open event again closes it: the second start at 2 s records 2000 ms, the first end
// at 5 s records 3000 ms for the restarted one, and the second end finds nothing open, adding no
// record and leaving no pending event.
TEST_F(ControllerTest, ASecondStartOfTheSameTimedEventRecordsTheFirst)
{
    start();
    auto stat = VavarMobStat::defaultStat();
    stat->eventStart("load", "x");
    m_clock.advance(2);
    stat->eventStart("load", "x");
    m_clock.advance(3);
    stat->eventEnd("load", "x");
    stat->eventEnd("load", "x");
    auto events = part("ev");
    ASSERT_EQ(events->count(), 2u);
    EXPECT_EQ(stats::testing::number(*events->objectAtIndexAs<ns::Dictionary>(0), "d"), 2000);
    EXPECT_EQ(stats::testing::number(*events->objectAtIndexAs<ns::Dictionary>(1), "d"), 3000);
    EXPECT_EQ(controller()->eventArray()->count(), 0u);
}

// An end whose name matches no open page adds nothing; the matching end after 4 s adds one view
// named orders lasting 4000 ms to the session record's p list, with no s field.
TEST_F(ControllerTest, PageViewsGoIntoTheSessionRecord)
{
    start();
    auto stat = VavarMobStat::defaultStat();
    stat->pageviewStartWithName("orders");
    m_clock.advance(4);
    stat->pageviewEndWithName("other");
    stat->pageviewEndWithName("orders");
    auto sessions = part("pr");
    ASSERT_EQ(sessions->count(), 1u);
    auto views = sessions->objectAtIndexAs<ns::Dictionary>(0)->objectForKeyAs<ns::Array>("p");
    ASSERT_EQ(views->count(), 1u);
    auto view = views->objectAtIndexAs<ns::Dictionary>(0);
    EXPECT_EQ(stats::testing::text(*view, "n"), "orders");
    EXPECT_EQ(stats::testing::number(*view, "d"), 4000);
    EXPECT_FALSE(view->objectForKey("s"));
}

// A page or an event left open while the phone sleeps for a month outlasts the milliseconds
// an int holds: the record says the longest it can, never a wrapped or negative time.
TEST_F(ControllerTest, DurationsPastTheRangeOfTheirFieldAreCappedAtItsEnd)
{
    // Forty days is 40 × 86400 × 1000 = 3,456,000,000 ms, above INT32_MAX of 2,147,483,647, so
    // both the event and the page view must read exactly INT32_MAX.
    start();
    auto stat = VavarMobStat::defaultStat();
    stat->pageviewStartWithName("orders");
    stat->eventStart("load", "x");
    m_clock.advance(40 * 86400.0);
    stat->eventEnd("load", "x");
    stat->pageviewEndWithName("orders");
    auto events = part("ev");
    ASSERT_EQ(events->count(), 1u);
    EXPECT_EQ(stats::testing::number(*events->objectAtIndexAs<ns::Dictionary>(0), "d"), INT32_MAX);
    auto sessions = part("pr");
    ASSERT_EQ(sessions->count(), 1u);
    auto views = sessions->objectAtIndexAs<ns::Dictionary>(0)->objectForKeyAs<ns::Array>("p");
    ASSERT_EQ(views->count(), 1u);
    EXPECT_EQ(stats::testing::number(*views->objectAtIndexAs<ns::Dictionary>(0), "d"), INT32_MAX);
}

// One start, then a header built per case. A missing or empty channel reads as AppStore, and l is
// wifi only when reachable without WWAN. The carrier's 460 and 00 join into op as 46000, the
// hardware address appears in upper-case hex with colons in both d and wl, and a is an integer
// number while ss is floating.
TEST_F(ControllerTest, HeaderCarriesTheDeviceFactsInOrder)
{
    auto& device = ns::DeviceRecord::current();
    ns::Carrier carrier;
    carrier.mobileCountryCode = "460";
    carrier.mobileNetworkCode = "00";
    device.setCarrier(carrier);
    device.setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0xab, 0x0c, 0x00, 0xff, 0x10 });
    device.setMachine("iPhone3,1");
    struct Case {
        std::optional<std::string> channel;
        net::ReachabilityFlags flags;
        std::string expectedChannel, expectedLink;
    };
    const Case cases[] = {
        { std::nullopt, net::ReachabilityFlagsReachable, "AppStore", "wifi" },
        { "", net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsWWAN, "AppStore", "" },
        { "1000", 0, "1000", "" },
    };
    start();
    for (const auto& c : cases) {
        VavarMobStat::defaultStat()->setChannelId(c.channel);
        net::testing::setReachabilityFlags(c.flags);
        auto header = manager()->createLogHeader();
        std::vector<std::string> keys;
        for (const auto& [key, value] : header->entries())
            keys.push_back(ns::as<ns::String>(key)->utf8());
        EXPECT_EQ(keys, (std::vector<std::string> { "t", "op", "d", "wl", "c", "a", "n", "o", "l", "m", "k", "h", "w", "v", "gl", "s", "cl", "sq", "ss" }));
        using stats::testing::text;
        using stats::testing::number;
        EXPECT_EQ(text(*header, "c"), c.expectedChannel);
        EXPECT_EQ(text(*header, "l"), c.expectedLink);
        EXPECT_EQ(text(*header, "op"), "46000");
        EXPECT_EQ(text(*header, "d"), "02:AB:0C:00:FF:10");
        EXPECT_EQ(text(*header, "wl"), "02:AB:0C:00:FF:10");
        EXPECT_EQ(text(*header, "m"), "iPhone3,1");
        EXPECT_EQ(text(*header, "k"), "5be1f07a94");
        EXPECT_EQ(text(*header, "o"), "iOS");
        EXPECT_EQ(text(*header, "v"), "3.0");
        EXPECT_EQ(text(*header, "s"), "5.1");
        EXPECT_EQ(number(*header, "w"), 640);
        EXPECT_EQ(number(*header, "h"), 960);
        EXPECT_EQ(number(*header, "ss"), controller()->session()->sStart());
        EXPECT_EQ(number(*header, "t"), nowMilliseconds());
        EXPECT_FALSE(header->objectForKeyAs<ns::Number>("a")->isFloating());
        EXPECT_TRUE(header->objectForKeyAs<ns::Number>("ss")->isFloating());
    }
}

// Known machine strings map to model names, i386 to Simulator, and an unknown one such as
// iPhone4,1 comes back unchanged. With the Wi-Fi interface set to a name that does not exist the
// MAC address is empty, and the device record is reset before the test ends.
TEST(DeviceInfoTest, ModelNamesAndMissingFacts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "iPhone1,1", "iPhone 1G" }, { "iPhone3,1", "iPhone 4" }, { "iPad2,3", "iPad 2 (CDMA)" }, { "i386", "Simulator" },
        { "iPhone4,1", "iPhone4,1" },
    };
    auto& device = ns::DeviceRecord::current();
    for (auto [machine, name] : cases) {
        device.setMachine(machine);
        EXPECT_EQ(VavarMobStatDeviceInfo::modelType(), name);
    }
    EXPECT_FALSE(VavarMobStatDeviceInfo::getNOP());
    device.setWifiInterface("no-such-interface");
    EXPECT_EQ(VavarMobStatDeviceInfo::getMacAddress(), "");
    EXPECT_FALSE(VavarMobStatDeviceInfo::memory().empty());
    device.reset();
}

// Reachable alone means Wi-Fi and with WWAN means cellular; a required connection still counts as
// Wi-Fi when it comes on demand, and not when intervention is required. The local Wi-Fi status
// further needs the direct flag.
TEST(DeviceInfoTest, NetworkStatusForFlags)
{
    using namespace net;
    const std::pair<ReachabilityFlags, NetworkStatus> cases[] = {
        { 0, NotReachable },
        { ReachabilityFlagsReachable, ReachableViaWiFi },
        { ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN, ReachableViaWWAN },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired, NotReachable },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsConnectionOnDemand, ReachableViaWiFi },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsConnectionOnTraffic | ReachabilityFlagsInterventionRequired, NotReachable },
    };
    for (auto [flags, status] : cases)
        EXPECT_EQ(VavarMobStatReachability::networkStatusForFlags(flags), status) << flags;
    EXPECT_EQ(VavarMobStatReachability::localWiFiStatusForFlags(ReachabilityFlagsReachable | ReachabilityFlagsIsDirect), ReachableViaWiFi);
    EXPECT_EQ(VavarMobStatReachability::localWiFiStatusForFlags(ReachabilityFlagsReachable), NotReachable);
}

// Observers that listen to one probe hear it: the probe is the notification's object.
TEST(DeviceInfoTest, TheProbeAnnouncesAChangeAsItsObject)
{
    // Two probes of different kinds; only the first has its notifier started, and it is the object
    // the first observer listens for.
    auto probe = VavarMobStatReachability::reachabilityForInternetConnection();
    auto other = VavarMobStatReachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(probe && other);
    ASSERT_TRUE(probe->startNotifier());
    auto center = ns::NotificationCenter::defaultCenter();
    int heard = 0;
    int heardByOther = 0;
    center->addObserver(&heard, ReachabilityChangedNotification, probe.get(), [&](const std::shared_ptr<ns::Notification>& note) {
        EXPECT_EQ(static_cast<const void*>(note->object().get()), static_cast<const void*>(probe.get()));
        ++heard;
    });
    center->addObserver(&heardByOther, ReachabilityChangedNotification, other.get(), [&](const std::shared_ptr<ns::Notification>&) { ++heardByOther; });
    // Changing the flags makes the started probe post; the run loop spins until the first observer
    // has heard it. The observers are then removed and the flags override cleared before the
    // counts are checked.
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsWWAN);
    ns::RunLoop::main()->runUntil([&] { return heard > 0; }, 5);
    center->removeObserver(&heard);
    center->removeObserver(&heardByOther);
    net::testing::setReachabilityFlags(std::nullopt);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(heardByOther, 0);
}

} // namespace
