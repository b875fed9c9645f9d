/*
 * Tests how reachability flags map to a network status, the text checks that choose what a probe
 * watches (telephone number, letters, dotted IPv4), and the HostReachability probe's behaviour:
 * target choice, status queries, notifications, delegate callbacks, carrier type and the
 * process-wide shared probe. The fixture observes the default notification center and records each
 * notification whose name starts with "HostReachability", with its object and whether it was
 * posted on the main thread. Each test drives probes by setting the flags through
 * net::testing::setReachabilityFlags, and report() runs the main loop until enough notifications
 * have arrived. TearDown clears the flag override and resets the device record, so no case leaves
 * state behind for the next.
 */
#include "base/reachability/host_reachability.h"
#include "base/reachability/net_string_scanning_additions.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <thread>
#include <vector>

namespace {

using base::HostReachability;
using base::NetStringScanningAdditions;
using namespace net;

TEST(NetworkStatusForFlagsTest, MapsFlagsToStatus)
{
    // Short aliases keep the table readable.
    const ReachabilityFlags R = ReachabilityFlagsReachable, Required = ReachabilityFlagsConnectionRequired,
                            OnTraffic = ReachabilityFlagsConnectionOnTraffic, OnDemand = ReachabilityFlagsConnectionOnDemand,
                            Intervention = ReachabilityFlagsInterventionRequired, WWAN = ReachabilityFlagsIsWWAN;
    // Without Reachable the status is always NotReachable. With Reachable, Required alone gives
    // NotReachable. OnDemand or OnTraffic turns it back into WiFi unless Intervention is also set.
    // WWAN gives ReachableViaWWAN even with Required|Intervention.
    struct Case {
        ReachabilityFlags flags;
        base::NetworkStatus status;
    } cases[] = {
        { 0, base::NotReachable },
        { WWAN, base::NotReachable },  // nothing without Reachable
        { R, base::ReachableViaWiFi },
        { R | ReachabilityFlagsIsDirect | ReachabilityFlagsIsLocalAddress, base::ReachableViaWiFi },
        { R | Required, base::NotReachable },
        { R | Required | OnDemand, base::ReachableViaWiFi },
        { R | Required | OnTraffic, base::ReachableViaWiFi },
        { R | Required | OnDemand | Intervention, base::NotReachable },
        { R | Required | OnTraffic | Intervention, base::NotReachable },
        { R | Intervention, base::ReachableViaWiFi },  // no connection required: nothing to intervene in
        { R | WWAN, base::ReachableViaWWAN },
        { R | WWAN | Required | Intervention, base::ReachableViaWWAN },
    };
    // On failure the flags are printed in hex, so the failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(HostReachability::networkStatusForFlags(c.flags), c.status) << std::hex << c.flags;
}

TEST(NetStringScanningAdditionsTest, TextTests)
{
    // The rows show these rules. A telephone number is ASCII digits with at most one leading '+'.
    // Letters means at least one ASCII letter. An address is exactly four dot-separated decimal
    // parts, each at most three digits and at most 255, with nothing around them.
    struct Case {
        const char* text;
        bool telephone;
        bool letters;
        bool address;
    } cases[] = {
        { "", false, false, false },
        { "+8613800138000", true, false, false },
        { "13800138000", true, false, false },
        { "+", false, false, false },
        { "++1", false, false, false },
        { "1+1", false, false, false },
        { "138 0013", false, false, false },
        { "１２３", false, false, false },  // full-width digits are not ASCII digits
        { "12a45", false, true, false },
        { "Z", false, true, false },
        { "快递", false, false, false },
        { "10.0.0.1", false, false, true },
        { "0.0.0.0", false, false, true },
        { "255.255.255.255", false, false, true },
        { "010.001.000.009", false, false, true },
        { "192.168.1.300", false, false, false },
        { "256.1.1.1", false, false, false },
        { "1.2.3", false, false, false },
        { "1.2.3.4.5", false, false, false },
        { "1.2.3.", false, false, false },
        { ".1.2.3", false, false, false },
        { "1..2.3", false, false, false },
        { "0001.2.3.4", false, false, false },
        { "1.2.3.4 ", false, false, false },
        { "a.b.c.d", false, true, false },
        { "example.org", false, true, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetStringScanningAdditions::ak_isTelephoneNumber(c.text), c.telephone) << c.text;
        EXPECT_EQ(NetStringScanningAdditions::ak_hasLetters(c.text), c.letters) << c.text;
        EXPECT_EQ(NetStringScanningAdditions::ak_isIPAddress(c.text), c.address) << c.text;
    }
}

TEST(NetStringScanningAdditionsTest, AddressPartsAreReadAsTheDecimalsChecked)
{
    // Leading zeros are decimal here; inet_aton would read "010" as octal eight.
    auto address = NetStringScanningAdditions::ipAddressFromText("010.001.000.255");
    ASSERT_TRUE(address);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(::inet_ntop(AF_INET, &*address, text, sizeof text), "10.1.0.255");
}

// A delegate answering a chosen set of the optional methods.
class RecordingDelegate final : public base::HostReachabilityDelegate {
public:
    // The two flags decide which implements* query answers true, so the probe decides per method
    // whether to call it.
    RecordingDelegate(bool reachable, bool unreachable) : m_reachable(reachable), m_unreachable(unreachable) { }
    bool implementsNetworkDidBecameReachable() const override { return m_reachable; }
    void networkDidBecameReachable() override { calls.push_back("reachable"); }
    bool implementsNetworkDidBecameUnreachable() const override { return m_unreachable; }
    void networkDidBecameUnreachable() override { calls.push_back("unreachable"); }

    // Holds the callbacks in the order they arrived, for comparison with the expected lists.
    std::vector<std::string> calls;

private:
    bool m_reachable;
    bool m_unreachable;
};

// The process-wide probe, once a case made it: it lives on after that case and keeps reporting,
// so the other cases, in whatever order they run in one process, do not count its notifications.
const ns::Object* g_processProbe = nullptr;

class HostReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so report() and the tests can run the main loop until their notifications arrive.
        m_main = ns::RunLoop::main(); // the test thread is the main thread
        ns::NotificationCenter::defaultCenter()->addObserver(this, std::nullopt, nullptr, [this](const std::shared_ptr<ns::Notification>& notification) {
            // rfind with position 0 is a prefix test. The shared probe is left out because it
            // outlives its test and posts whenever any later test changes the flags.
            if (notification->name().rfind("HostReachability", 0) == 0 && notification->object().get() != g_processProbe)
                m_seen.push_back({ notification->name(), notification->object(), ns::isMainThread() });
        });
    }
    void TearDown() override
    {
        // Removed first, because the observer's lambda captures this fixture, which is about to be
        // destroyed.
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
        net::testing::setReachabilityFlags(std::nullopt);
        // Undoes setSystemVersion from the carrier-type test.
        ns::DeviceRecord::current().reset();
    }

    struct Seen {
        std::string name;
        ns::Id object;
        bool onMain;
    };
    // Sets the flags every probe reads and runs the main loop until `count` notifications arrived.
    bool report(ReachabilityFlags flags, size_t count)
    {
        net::testing::setReachabilityFlags(flags);
        // runUntil returns false if the count is not reached within its limit, so a missing
        // notification fails an ASSERT instead of hanging the run. Counts are totals of m_seen,
        // not increments.
        return m_main->runUntil([&] { return m_seen.size() >= count; }, 10);
    }

    std::shared_ptr<ns::RunLoop> m_main;
    std::vector<Seen> m_seen;
};

TEST_F(HostReachabilityTest, HostTextChoosesTheTarget)
{
    struct Case {
        const char* host;
        const char* address;  // nullptr: watched as a host name
    } cases[] = {
        { "", "0.0.0.0" },
        { "10.0.0.1", "10.0.0.1" },
        { "192.168.1.300", nullptr },
        { "example.org", nullptr },
    };
    for (const auto& c : cases) {
        auto probe = HostReachability::initWithHost(c.host);
        ASSERT_TRUE(probe) << c.host;
        EXPECT_EQ(probe->host(), c.host);
        EXPECT_EQ(probe->description(), std::string(c.host) + " reachability");
        const auto& target = *probe->reachability();
        if (c.address) {
            ASSERT_TRUE(target.address()) << c.host;
            char text[INET_ADDRSTRLEN];
            EXPECT_STREQ(::inet_ntop(AF_INET, &*target.address(), text, sizeof text), c.address);
        } else {
            EXPECT_FALSE(target.address()) << c.host;
            EXPECT_EQ(target.hostName(), c.host);
        }
    }
}

// isReachable follows the Reachable flag alone, while the status applies networkStatusForFlags. So
// Reachable|ConnectionRequired gives true but NotReachable.
TEST_F(HostReachabilityTest, StatusAndReachableFollowTheFlags)
{
    auto probe = HostReachability::initWithHost("");
    ASSERT_TRUE(probe);
    struct Case {
        ReachabilityFlags flags;
        bool reachable;
        base::NetworkStatus status;
    } cases[] = {
        { 0, false, base::NotReachable },
        { ReachabilityFlagsReachable, true, base::ReachableViaWiFi },
        { ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN, true, base::ReachableViaWWAN },
        { ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired, true, base::NotReachable },
    };
    for (const auto& c : cases) {
        net::testing::setReachabilityFlags(c.flags);
        EXPECT_EQ(probe->isReachable(), c.reachable) << c.flags;
        EXPECT_EQ(probe->currentReachabilityStatus(), c.status) << c.flags;
    }
}

TEST_F(HostReachabilityTest, EveryReportPostsOnTheMainLoopEvenForAProbeMadeElsewhere)
{
    // Made on a thread whose run loop never runs: the reports still come, on the main loop.
    std::shared_ptr<HostReachability> probe;
    // The thread ends before any report, so its run loop can never deliver one. Every notification
    // below must therefore come through the main loop.
    std::thread([&] { probe = HostReachability::initWithHost(""); }).join();
    ASSERT_TRUE(probe);

    ASSERT_TRUE(report(ReachabilityFlagsReachable, 1));
    ASSERT_TRUE(report(ReachabilityFlagsReachable, 2));  // the same answer is posted again
    ASSERT_TRUE(report(ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired, 3));  // by the Reachable flag alone
    // WWAN without Reachable is reported as unreachable.
    ASSERT_TRUE(report(ReachabilityFlagsIsWWAN, 4));
    const char* expected[] = { "HostReachabilityDidBecomeReachable", "HostReachabilityDidBecomeReachable",
        "HostReachabilityDidBecomeReachable", "HostReachabilityDidBecomeUnreachable" };
    ASSERT_EQ(m_seen.size(), std::size(expected));
    for (size_t i = 0; i < m_seen.size(); ++i) {
        EXPECT_EQ(m_seen[i].name, expected[i]);
        // Each notification carries the probe itself as its object.
        EXPECT_EQ(m_seen[i].object, probe);
        EXPECT_TRUE(m_seen[i].onMain);
    }
}

TEST_F(HostReachabilityTest, DelegateHearsOnlyWhatItImplements)
{
    struct Case {
        bool reachable;
        bool unreachable;
        std::vector<std::string> calls;
    } cases[] = {
        { true, true, { "reachable", "unreachable" } },
        { true, false, { "reachable" } },
        { false, true, { "unreachable" } },
        { false, false, {} },
    };
    for (const auto& c : cases) {
        // report() compares against the total size of m_seen, so each case starts from an empty
        // list.
        m_seen.clear();
        auto probe = HostReachability::initWithHost("example.org");
        ASSERT_TRUE(probe);
        auto delegate = std::make_shared<RecordingDelegate>(c.reachable, c.unreachable);
        probe->setDelegate(delegate);
        EXPECT_EQ(probe->delegate(), delegate);
        ASSERT_TRUE(report(ReachabilityFlagsReachable, 1));
        ASSERT_TRUE(report(0, 2));
        EXPECT_EQ(delegate->calls, c.calls);
        // The delegate's choice affects only its own callbacks, not the notifications, which are
        // counted here.
        EXPECT_EQ(m_seen.size(), 2u) << "the notifications go out whatever the delegate implements";
    }
}

TEST_F(HostReachabilityTest, DelegateIsNotKeptAliveAndADestroyedProbeIsSilent)
{
    auto probe = HostReachability::initWithHost("");
    ASSERT_TRUE(probe);
    auto delegate = std::make_shared<RecordingDelegate>(true, true);
    probe->setDelegate(delegate);
    // Dropping the test's only strong reference destroys the delegate, so an empty delegate()
    // shows that the probe does not own it. The report below then has no delegate to call.
    delegate.reset();
    EXPECT_EQ(probe->delegate(), nullptr);
    ASSERT_TRUE(report(ReachabilityFlagsReachable, 1));
    m_seen.clear(); // it holds the probe as the notification's object

    // A report already posted when the probe goes away is dropped.
    net::testing::setReachabilityFlags(0);
    std::weak_ptr<HostReachability> gone = probe;
    probe.reset();
    // Confirms the test held the last reference, so the probe is truly destroyed before its
    // pending report runs.
    ASSERT_TRUE(gone.expired());
    // Tasks run in order: once this marker ran, the report had its turn.
    bool drained = false;
    // Queued after the report that setReachabilityFlags(0) caused, so when the marker runs the
    // report has already had its turn.
    m_main->perform([&] { drained = true; });
    ASSERT_TRUE(m_main->runUntil([&] { return drained; }, 10));
    EXPECT_TRUE(m_seen.empty());
}

TEST_F(HostReachabilityTest, CarrierTypeWithoutCellularInformation)
{
    // With the default device record the answer is 2. After setting system version "3.1.3" it is
    // 1.
    EXPECT_EQ(HostReachability::initWithHost("")->carrierType(), 2);
    ns::DeviceRecord::current().setSystemVersion("3.1.3");
    EXPECT_EQ(HostReachability::initWithHost("")->carrierType(), 1);
}

// The only test that touches the process-wide probe, which lives for the process.
TEST_F(HostReachabilityTest, SharedProbeIsMadeOnceForTheFirstHost)
{
    // Set before any shared probe exists, so the first status query already sees WWAN.
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN);
    // Asked for the status before any probe exists: the probe of the network in general.
    EXPECT_EQ(HostReachability::networkStatus(), base::ReachableViaWWAN);
    auto shared = HostReachability::networkReachabilityWithHost("example.org");
    ASSERT_TRUE(shared);
    // Recorded so that every fixture's observer, in this test and later ones, ignores this probe's
    // notifications.
    g_processProbe = shared.get();
    // The requested host "example.org" is ignored: the shared probe watches the general network at
    // INADDR_ANY.
    EXPECT_EQ(shared->host(), "");
    ASSERT_TRUE(shared->reachability()->address());
    EXPECT_EQ(shared->reachability()->address()->s_addr, INADDR_ANY);

    // Later hosts are ignored, from any thread.
    std::vector<std::shared_ptr<HostReachability>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = HostReachability::networkReachabilityWithHost(i % 2 ? "10.0.0.1" : "other.example"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& probe : seen)
        EXPECT_EQ(probe, shared);
    EXPECT_EQ(shared->host(), "");
}

} // namespace
