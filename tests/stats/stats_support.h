// What the statistics tests share: a fresh sandbox, defaults, virtual clock and client for each
// test, and a loopback stand-in for the statistics host.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/host_map.h"
#include "platform/net/reachability.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_controller.h"
#include "stats/mob_stat_device_info.h"
#include "stats/mob_stat_log_manager.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <optional>

namespace stats::testing {

// 2026-12-12 10:00:00 UTC.
inline constexpr double TenOClock = 818762400;

// Members are constructed before SetUp, so each test gets its own sandbox and a virtual clock
// standing at TenOClock. SetUp resets the defaults and the client and forces the network
// reachable; TearDown resets both again and also clears the device record, every host map entry
// and the reachability override.
class StatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ns::UserDefaults::resetStandardUserDefaults();
        VavarMobStat::resetForTesting();
        net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);
    }
    void TearDown() override
    {
        VavarMobStat::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
        ns::DeviceRecord::current().reset();
        net::HostMap::shared().clearEntries();
        net::testing::setReachabilityFlags(std::nullopt);
    }

    static std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }
    static std::shared_ptr<VavarMobStatLogManager> manager() { return VavarMobStatLogManager::sharedManager(); }
    static std::shared_ptr<VavarMobStatController> controller() { return VavarMobStatController::sharedController(); }

    // Starts the client with a strategy that sends nothing unless a test asks for it.
    static void start(int strategy = 9, int resume = 60)
    {
        auto stat = VavarMobStat::defaultStat();
        stat->setLogStrategy(strategy);
        stat->setSessionResumeInterval(resume);
        stat->startWithAppId("5be1f07a94");
    }

    static std::shared_ptr<ns::Dictionary> storedLog()
    {
        // Waiting first means any write the manager has queued is visible in the defaults.
        manager()->waitUntilIdle();
        return defaults()->dictionaryForKey(LogKey);
    }
    static std::shared_ptr<ns::Array> part(std::string_view key)
    {
        auto log = storedLog();
        // Null when there is no stored log or the key holds something other than an array.
        return log ? log->objectForKeyAs<ns::Array>(key) : nullptr;
    }
    static void maps(int port)
    {
        // Sends the statistics host's port 80 to the given loopback port.
        net::HostMap::shared().setEntry({ "stats.diru.test", 80, "127.0.0.1", port });
    }

    diru::testing::TemporarySandbox m_sandbox;
    ns::testing::VirtualClock m_clock { TenOClock };
};

inline double number(const ns::Dictionary& record, std::string_view key)
{
    auto value = record.objectForKeyAs<ns::Number>(key);
    // -99 stands for a missing or non-number value, so a comparison with the expected value fails
    // visibly.
    return value ? value->doubleValue() : -99;
}

inline std::string text(const ns::Dictionary& record, std::string_view key)
{
    auto value = record.objectForKeyAs<ns::String>(key);
    return value ? value->utf8() : "<none>";
}

} // namespace stats::testing
