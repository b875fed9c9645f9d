/*
 * Checks two reachability probes against flags injected through
 * net::testing::setReachabilityFlags, which every probe made here reads, so one call moves the
 * host, local Wi-Fi and reporter probes together. The cases cover how each probe turns flags into
 * a status, how probes are keyed and compared, what queries on a probe without a reference return
 * and report, and how change notices arrive. For notices, the sign-on probe posts on the run loop
 * that started it, while the reporter probe runs its blocks on its own serial queue and keeps
 * itself alive while started. Each case ends with the injected flags removed.
 */
#include "partner-kit/reachability/cr_reachability.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace corvo {
namespace {

using namespace net;

class CRReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::RunLoop::main(); // the test thread is the main thread
        ns::DeviceRecord::current().reset();
    }
    void TearDown() override
    {
        // Remove the injected flags so the next case does not start from this case's last value.
        net::testing::setReachabilityFlags(std::nullopt);
        ns::DeviceRecord::current().reset();
    }
};

// Short aliases keep each row of the status table below on one line.
constexpr ReachabilityFlags R = ReachabilityFlagsReachable, T = ReachabilityFlagsTransientConnection, C = ReachabilityFlagsConnectionRequired,
                            W = ReachabilityFlagsIsWWAN, D = ReachabilityFlagsIsDirect, L = ReachabilityFlagsIsLocalAddress,
                            Traffic = ReachabilityFlagsConnectionOnTraffic, Demand = ReachabilityFlagsConnectionOnDemand,
                            Intervention = ReachabilityFlagsInterventionRequired;

TEST_F(CRReachabilityTest, StatusTablesOfBothProbes)
{
    // One row of expected statuses: 0 means not reachable, 1 reachable by WWAN and 2 by Wi-Fi, as
    // the checks on isReachableViaWWAN and isReachableViaWiFi below require.
    struct Case {
        ReachabilityFlags flags;
        long host;      // CROSDKReachability for a host
        long localWiFi; // CROSDKReachability's local Wi-Fi probe
        long reporter;  // CMAReachability
    };
    // Worked rows: R | W gives the host probe 1 but the local Wi-Fi probe 0, which reports 2 only
    // when R and D are both set (R | W | D gives it 2). R | C | T is 0 for every probe, and R |
    // Traffic is the only row where the host probe and the reporter disagree.
    const Case cases[] = {
        { 0, 0, 0, 0 },
        { T | C, 0, 0, 0 },
        { R, 2, 0, 2 },
        { R | D, 2, 2, 2 },
        { R | L | D, 2, 2, 2 },
        { R | W, 1, 0, 1 },
        { R | W | D, 1, 2, 1 },
        { R | C | T, 0, 0, 0 },
        { R | T, 2, 0, 2 },
        { R | C, 2, 0, 2 },
        { R | C | Demand, 2, 0, 2 },
        { R | Traffic, 0, 0, 2 }, // only ConnectionOnTraffic: the kit's sign-on probe says no
        { R | C | Intervention, 2, 0, 2 },
    };
    // All three probes read the same injected flags, so one setReachabilityFlags per row drives
    // every column.
    auto host = CROSDKReachability::reachabilityWithHostName("open.corvo.test");
    auto wifi = CROSDKReachability::reachabilityForLocalWiFi();
    auto reporter = CMAReachability::reachabilityForInternetConnection();
    ASSERT_TRUE(host && wifi && reporter);
    for (const auto& test : cases) {
        // The reporter's flag string is printed with any failure, naming the row that failed.
        SCOPED_TRACE(reporter->currentReachabilityFlags());
        net::testing::setReachabilityFlags(test.flags);
        EXPECT_EQ(host->currentReachabilityStatus(), test.host);
        EXPECT_EQ(host->isReachable(), test.host != 0);
        EXPECT_EQ(host->isReachableViaWWAN(), test.host == 1);
        EXPECT_EQ(host->isReachableViaWiFi(), test.host == 2);
        EXPECT_EQ(wifi->currentReachabilityStatus(), test.localWiFi);
        EXPECT_EQ(reporter->currentReachabilityStatus(), test.reporter);
        // reachabilityFlags returns the injected value unchanged, whatever the status worked out
        // from it.
        EXPECT_EQ(host->reachabilityFlags(), test.flags);
    }

    net::testing::setReachabilityFlags(R | W);
    EXPECT_TRUE(reporter->isReachable());
    // With WWAN not allowed, a cellular-only connection counts as unreachable, yet
    // isReachableViaWWAN still says true.
    reporter->setReachableOnWWAN(false);
    EXPECT_FALSE(reporter->isReachable());
    EXPECT_TRUE(reporter->isReachableViaWWAN());
    EXPECT_EQ(reporter->currentReachabilityString(), "No Connection");
    reporter->setReachableOnWWAN(true);
    EXPECT_EQ(reporter->currentReachabilityString(), "Cellular");
    // R | W prints as "WR -------": W and R first, then one place per remaining flag, with a dash
    // for each flag that is clear.
    EXPECT_EQ(reporter->currentReachabilityFlags(), "WR -------");

    net::testing::setReachabilityFlags(R | C | T | Intervention | Traffic | Demand | L | D);
    EXPECT_EQ(reporter->currentReachabilityFlags(), "-R ctiCDld");
    // Reachable but with connection-required and transient both set, the reporter answers "No
    // Connection", as in the R | C | T row.
    EXPECT_EQ(reporter->currentReachabilityString(), "No Connection");
    EXPECT_TRUE(host->isConnectionRequired());
    EXPECT_TRUE(host->isConnectionOnDemand());
    EXPECT_TRUE(host->isInterventionRequired());
    EXPECT_TRUE(reporter->isConnectionOnDemand());
    // Without Demand and Intervention, only connection-required is left, so those two queries turn
    // false.
    net::testing::setReachabilityFlags(R | C);
    EXPECT_FALSE(host->isConnectionOnDemand());
    EXPECT_FALSE(host->isInterventionRequired());
    net::testing::setReachabilityFlags(R);
    EXPECT_EQ(reporter->currentReachabilityString(), "WiFi");
}

TEST_F(CRReachabilityTest, KeysAndEquality)
{
    // Two probes for the same host name are distinct objects that ns::isEqual still treats as
    // equal, while a different host name compares unequal.
    auto a = CROSDKReachability::reachabilityWithHostName("open.corvo.test");
    auto b = CROSDKReachability::reachabilityWithHostName("open.corvo.test");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(ns::isEqual(a, b));
    EXPECT_FALSE(ns::isEqual(a, CROSDKReachability::reachabilityWithHostName("other.corvo.test")));
    // An empty host name makes no probe at all.
    EXPECT_EQ(CROSDKReachability::reachabilityWithHostName(""), nullptr);
    EXPECT_EQ(CROSDKReachability::reachabilityForInternetConnection()->key(), "CROSDKInternetConnection");
    EXPECT_EQ(CROSDKReachability::reachabilityForLocalWiFi()->key(), "CROSDKLocalWiFiConnection");
    EXPECT_FALSE(CROSDKReachability::accessInstanceVariablesDirectly());

    const uint8_t bytes[4] = { 192, 168, 1, 7 };
    uint32_t address;
    std::memcpy(&address, bytes, 4);
    EXPECT_EQ(CROSDKReachability::makeAddressKey(address), "192.168.1.7");
    sockaddr_in socketAddress {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    EXPECT_EQ(CROSDKReachability::reachabilityWithAddress(socketAddress)->key(), "192.168.1.7");
}

TEST_F(CRReachabilityTest, QueriesWithoutAReferenceReportAProgrammingError)
{
    std::vector<std::string> reported;
    // Failed assertions go to this handler and are recorded, which lets each query return and be
    // checked.
    auto previous = ns::setAssertHandler([&](const char* what, int) { reported.push_back(what); });
    auto probe = CROSDKReachability::reachabilityWithHostName("open.corvo.test");
    // Dropping the reference leaves the probe with nothing to ask, so every query below takes its
    // fallback answer.
    probe->reachabilityRef().reset();
    EXPECT_EQ(probe->currentReachabilityStatus(), 0);
    EXPECT_FALSE(probe->isReachable());
    EXPECT_FALSE(probe->isConnectionRequired());
    EXPECT_FALSE(probe->isConnectionOnDemand());
    EXPECT_FALSE(probe->isInterventionRequired());
    EXPECT_FALSE(probe->isReachableViaWWAN());
    EXPECT_FALSE(probe->isReachableViaWiFi());
    EXPECT_EQ(probe->reachabilityFlags(), 0u);
    // startNotifier fails too, but it adds no message: the list below has eight entries, one per
    // query.
    EXPECT_FALSE(probe->startNotifier());
    // The previous handler comes back before the checks, so later assertions behave as before.
    ns::setAssertHandler(previous);
    EXPECT_EQ(reported, (std::vector<std::string> {
                            "currentReachabilityStatus called with NULL reachabilityRef",
                            "isReachable called with NULL reachabilityRef",
                            "isConnectionRequired called with NULL reachabilityRef",
                            "isConnectionIsOnDemand called with NULL reachabilityRef",
                            "isInterventionRequired called with NULL reachabilityRef",
                            "isReachableViaWWAN called with NULL reachabilityRef",
                            "isReachableViaWiFi called with NULL reachabilityRef",
                            "reachabilityFlags called with NULL reachabilityRef",
                        }));
}

TEST_F(CRReachabilityTest, SignOnProbeNotifiesOnTheRunLoopThatStartedIt)
{
    // "Nothing more" is read once the work in flight is done, not after a moment of real time.
    ns::testing::VirtualClock clock;
    auto main = ns::RunLoop::main();
    auto probe = CROSDKReachability::reachabilityWithHostName("open.corvo.test");
    std::vector<long> statuses;
    int token;
    // The observer is keyed by the address of token and listens only to posts from this probe.
    ns::NotificationCenter::defaultCenter()->addObserver(&token, std::string_view(CROSDKReachabilityChangedNotification), probe.get(),
        [&](const std::shared_ptr<ns::Notification>&) { statuses.push_back(probe->currentReachabilityStatus()); });
    ASSERT_TRUE(probe->startNotifier());
    net::testing::setReachabilityFlags(R | W);
    net::testing::setReachabilityFlags(0);
    // Both changes happen before the loop runs, so both notices are handled after the flags are
    // already 0 and each reads status 0.
    ASSERT_TRUE(main->runUntil([&] { return statuses.size() == 2; }, 10));
    // The flags are not passed along: each observer asks the probe, which answers as it is now.
    EXPECT_EQ(statuses, (std::vector<long> { 0, 0 }));

    // Stopped from another thread: the loop it was scheduled on hears nothing more.
    std::thread([&] { probe->stopNotifier(); }).join();
    net::testing::setReachabilityFlags(R);
    // A false predicate just runs the loop for the full one-second window, giving any stray notice
    // its chance to arrive.
    main->runUntil([] { return false; }, 1);
    EXPECT_EQ(statuses.size(), 2u);

    // Gone with a report on its way: the report finds nobody and posts nothing.
    ASSERT_TRUE(probe->startNotifier());
    net::testing::setReachabilityFlags(R | W);
    // The probe is released while the report of the R | W change is still pending.
    probe.reset();
    main->runUntil([] { return false; }, 1);
    EXPECT_EQ(statuses.size(), 2u);
    // The observer's block captures locals of this case, so it is removed before they go out of
    // scope.
    ns::NotificationCenter::defaultCenter()->removeObserver(&token);
}

TEST_F(CRReachabilityTest, ReporterProbeNotifiesOnItsQueueAndKeepsItselfMeanwhile)
{
    // Waits end when the work in flight (the probe's queue, the main queue) is done, whatever the load.
    ns::testing::VirtualClock clock;
    auto main = ns::RunLoop::main();
    auto probe = CMAReachability::reachabilityForInternetConnection();
    std::atomic<int> reachable { 0 }, unreachable { 0 };
    std::atomic<bool> offQueue { false };
    // Records whether any call ran off the probe's serial queue. Atomics are used because the
    // blocks run on that queue, not on the test thread.
    probe->setReachableBlock([&](const std::shared_ptr<CMAReachability>& p) {
        offQueue = offQueue || !p->reachabilitySerialQueue()->isCurrent();
        ++reachable;
    });
    probe->setUnreachableBlock([&](const std::shared_ptr<CMAReachability>&) { ++unreachable; });
    int posted = 0;
    int token;
    ns::NotificationCenter::defaultCenter()->addObserver(&token, std::string_view(kReachabilityChangedNotification), nullptr,
        [&](const std::shared_ptr<ns::Notification>&) { ++posted; });

    ASSERT_TRUE(probe->startNotifier());
    EXPECT_TRUE(probe->holdsItself());
    EXPECT_EQ(probe->reachabilitySerialQueue()->label(), "com.lumeno.reachability");
    // R fires the reachable block; R | C | T, which is 0 in the reporter column above, fires the
    // unreachable block. Each change also posts one notice.
    net::testing::setReachabilityFlags(R);
    net::testing::setReachabilityFlags(R | C | T);
    ASSERT_TRUE(main->runUntil([&] { return posted == 2; }, 10));
    EXPECT_EQ(reachable, 1);
    EXPECT_EQ(unreachable, 1);
    EXPECT_FALSE(offQueue);

    // The probe lives on while notifying, even without its owner's reference.
    std::weak_ptr<CMAReachability> weak = probe;
    // Once started, the probe holds a reference to itself, so the weak pointer stays valid after
    // the owner lets go.
    probe.reset();
    EXPECT_FALSE(weak.expired());
    net::testing::setReachabilityFlags(0);
    ASSERT_TRUE(main->runUntil([&] { return posted == 3; }, 10));
    // Stopping is what releases the self-reference.
    weak.lock()->stopNotifier();
    // The report whose notification came here may still be returning on the probe's queue,
    // holding the probe: it lets the probe go when it ends.
    EXPECT_TRUE(main->runUntil([&] { return weak.expired(); }, 10));
    net::testing::setReachabilityFlags(R);
    // A change after stopping must post nothing, so the count stays at 3.
    main->runUntil([] { return false; }, 1);
    EXPECT_EQ(posted, 3);
    ns::NotificationCenter::defaultCenter()->removeObserver(&token);
}

} // namespace
} // namespace corvo
