#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/reachability.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace net;

namespace {

in_addr address(const char* text)
{
    in_addr result {};
    ::inet_aton(text, &result);
    return result;
}

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::RunLoop::main(); // the test thread is the main thread
        ns::DeviceRecord::current().reset();
        ns::DeviceRecord::current().setReachabilityOverride(false);
    }
    void TearDown() override
    {
        net::testing::setReachabilityFlags(std::nullopt);
        ns::DeviceRecord::current().reset();
    }
};

TEST_F(ReachabilityTest, LoopbackAddressIsLocal)
{
    auto loopback = NetworkReachability::createWithAddress(address("127.0.0.1"));
    auto flags = loopback->flags();
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags & (ReachabilityFlagsReachable | ReachabilityFlagsIsLocalAddress | ReachabilityFlagsIsWWAN),
        ReachabilityFlagsReachable | ReachabilityFlagsIsLocalAddress);
}

TEST_F(ReachabilityTest, HostNameFollowsTheGeneralNetworkWithoutLookup)
{
    auto general = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    // A name that cannot resolve: only the general network decides.
    auto host = NetworkReachability::createWithName("no-such-host.invalid");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->hostName(), "no-such-host.invalid");
    EXPECT_FALSE(host->address().has_value());
    EXPECT_EQ(host->flags(), general->flags());
    EXPECT_EQ(NetworkReachability::createWithName(""), nullptr);
}

TEST_F(ReachabilityTest, OverrideMakesEveryTargetReachable)
{
    ns::DeviceRecord::current().setReachabilityOverride(true);
    for (auto target : { NetworkReachability::createWithAddress(in_addr { INADDR_ANY }), NetworkReachability::createWithName("example.org") })
        EXPECT_TRUE(target->flags().value_or(0) & ReachabilityFlagsReachable);
}

TEST_F(ReachabilityTest, TestFlagsApplyToEveryTargetUntilCleared)
{
    std::vector<std::shared_ptr<NetworkReachability>> targets {
        NetworkReachability::createWithAddress(in_addr { INADDR_ANY }),
        NetworkReachability::createWithAddress(address("127.0.0.1")),
        NetworkReachability::createWithAddress(address("10.0.0.1")),
        NetworkReachability::createWithName("example.org"),
    };
    std::vector<std::optional<ReachabilityFlags>> real;
    for (auto& target : targets)
        real.push_back(target->flags());
    for (ReachabilityFlags set : { ReachabilityFlags(0), ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN }) {
        net::testing::setReachabilityFlags(set);
        for (auto& target : targets)
            EXPECT_EQ(target->flags(), set);
    }
    net::testing::setReachabilityFlags(std::nullopt);
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(targets[i]->flags(), real[i]) << i;
}

TEST_F(ReachabilityTest, ReportsEveryTestChangeInOrderOnTheMainLoop)
{
    auto main = ns::RunLoop::main();
    auto target = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    std::vector<ReachabilityFlags> reports;
    bool offMain = false;
    target->setCallback([&](ReachabilityFlags flags) {
        offMain = offMain || !ns::isMainThread();
        reports.push_back(flags);
    });
    ASSERT_TRUE(target->scheduleWithRunLoop(main, ns::RunLoopCommonModes));

    // The same answer twice is still two reports: each call is one change.
    std::vector<ReachabilityFlags> sent { ReachabilityFlagsReachable, ReachabilityFlagsReachable, 0, ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN };
    for (auto flags : sent)
        net::testing::setReachabilityFlags(flags);
    EXPECT_TRUE(reports.empty()) << "reports arrive through the run loop, not inside the call";
    ASSERT_TRUE(main->runUntil([&] { return reports.size() == sent.size(); }, 10));
    EXPECT_EQ(reports, sent);
    EXPECT_FALSE(offMain);
}

TEST_F(ReachabilityTest, ReportsArriveOnTheLoopTheTargetIsScheduledOn)
{
    auto target = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    std::atomic<bool> scheduled { false };
    std::atomic<bool> done { false };
    std::thread::id reportThread;
    std::thread worker([&] {
        auto loop = ns::RunLoop::current();
        target->setCallback([&](ReachabilityFlags) {
            reportThread = std::this_thread::get_id();
            done = true;
        });
        scheduled = target->scheduleWithRunLoop(loop, ns::RunLoopCommonModes);
        loop->runUntil([&] { return done.load() || !scheduled; }, 10);
    });
    // The worker's loop is running (or about to); wait for the scheduling without sleeping.
    ns::RunLoop::main()->runUntil([&] { return scheduled.load(); }, 10);
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable);
    std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(reportThread, workerId);
    EXPECT_FALSE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes)) << "a target belongs to one loop";
}

TEST_F(ReachabilityTest, UnscheduledOrDestroyedTargetsHearNothing)
{
    auto main = ns::RunLoop::main();
    int heard = 0, unscheduledHeard = 0, destroyedHeard = 0;
    auto listening = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    auto unscheduled = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    auto destroyed = NetworkReachability::createWithName("example.org");
    listening->setCallback([&](ReachabilityFlags) { ++heard; });
    unscheduled->setCallback([&](ReachabilityFlags) { ++unscheduledHeard; });
    destroyed->setCallback([&](ReachabilityFlags) { ++destroyedHeard; });
    for (auto& target : { listening, unscheduled, destroyed })
        ASSERT_TRUE(target->scheduleWithRunLoop(main, ns::RunLoopCommonModes));

    // Reports already posted to the loop are dropped too.
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable);
    EXPECT_TRUE(unscheduled->unscheduleFromRunLoop(main, ns::RunLoopCommonModes));
    EXPECT_FALSE(unscheduled->unscheduleFromRunLoop(main, ns::RunLoopCommonModes));
    destroyed.reset();
    net::testing::setReachabilityFlags(0);
    ASSERT_TRUE(main->runUntil([&] { return heard == 2; }, 10));
    EXPECT_EQ(unscheduledHeard, 0);
    EXPECT_EQ(destroyedHeard, 0);
}

TEST_F(ReachabilityTest, ATargetBoundToAQueueReportsThereUntilUnbound)
{
    auto queue = ns::dispatch::Queue::createSerial("reachability test");
    auto target = NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    std::mutex lock;
    std::vector<ReachabilityFlags> reports;
    bool offQueue = false;
    target->setCallback([&](ReachabilityFlags flags) {
        std::lock_guard guard(lock);
        offQueue = offQueue || !queue->isCurrent();
        reports.push_back(flags);
    });
    ASSERT_TRUE(target->setDispatchQueue(queue));
    EXPECT_FALSE(target->scheduleWithRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes)) << "bound to a queue, not also a loop";
    const std::vector<ReachabilityFlags> sent { ReachabilityFlagsReachable | ReachabilityFlagsTransientConnection, 0 };
    for (auto flags : sent)
        net::testing::setReachabilityFlags(flags);
    ns::dispatch::sync(queue, [] {});
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports, sent);
        EXPECT_FALSE(offQueue);
    }
    // Unbound, and then gone while a report is on its way: nothing more arrives. The queue is held
    // busy so that the report is still waiting on it when the target goes.
    ASSERT_TRUE(target->setDispatchQueue(nullptr));
    net::testing::setReachabilityFlags(ReachabilityFlagsReachable);
    ASSERT_TRUE(target->setDispatchQueue(queue));
    std::promise<void> release;
    ns::dispatch::async(queue, [held = release.get_future().share()] { held.wait(); });
    net::testing::setReachabilityFlags(0);
    target.reset();
    release.set_value();
    ns::dispatch::sync(queue, [] {});
    std::lock_guard guard(lock);
    EXPECT_EQ(reports.size(), sent.size());
}

// Runs a command and answers its standard output and error.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    return output;
}

std::string lineStarting(const std::string& output, const std::string& prefix)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0)
            return line;
    }
    return {};
}

std::vector<std::string> linesStarting(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

TEST(ReachabilityNamespaceTest, WatchSeesTheDefaultRouteAppearInAFreshNetworkNamespace)
{
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unprivileged network namespaces are not permitted here";
    std::string watch = std::string("env -u DIRU_ASSUME_NETWORK unshare -rn ") + REACHABILITY_WATCH + " ";

    // An empty namespace: the loopback interface is down and nothing routes out.
    const std::string setup = "'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up"
                              " && { ip link add diru0 type dummy 2>/dev/null"
                              " || { ip link add diru0 type veth peer name diru1 && ip link set diru1 up; }; }"
                              " && ip link set diru0 up && ip addr add 10.213.0.2/24 dev diru0"
                              " && ip route add default via 10.213.0.1 dev diru0'";
    std::string output = run(watch + setup);
    ASSERT_EQ(lineStarting(output, "initial"), "initial general=0 loopback=0") << output;
    if (lineStarting(output, "setup=") != "setup=0")
        GTEST_SKIP() << "no link device can be made in the namespace:\n" << output;
    // Bringing up lo and the device changes nothing for the general network; the route does.
    EXPECT_EQ(linesStarting(output, "report="), std::vector<std::string> { "report=2" }) << output;
    EXPECT_EQ(lineStarting(output, "final"), "final general=2 loopback=30002") << output;

    // The device record's override: reachable without any route.
    output = run("DIRU_ASSUME_NETWORK=1 unshare -rn " + std::string(REACHABILITY_WATCH) + " true");
    EXPECT_EQ(lineStarting(output, "initial"), "initial general=2 loopback=2") << output;
}

} // namespace
