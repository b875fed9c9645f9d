// The application's usage statistics as a user makes them: the start-up upload, tab switches,
// a push and a session closed by going to the background.
#include "tests/app/shell/app_fixture.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/host_map.h"
#include "platform/ui/button.h"
#include "platform/ui/push_service.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_log_manager.h"
#include "tests/support/loopback_http_server.h"

namespace app::testing {
namespace {

class StatsJourneyTest : public AppTest {
protected:
    StatsJourneyTest() : AppTest(SHELL_REFERENCES_DIR, SHELL_RENDERED_DIR) { }
    ~StatsJourneyTest() override
    {
        stats::VavarMobStat::resetForTesting();
        net::HostMap::shared().clearEntries();
    }
};

TEST_F(StatsJourneyTest, TabsAndAPushAreLoggedAndTheSessionIsStoredInTheBackground)
{
    diru::testing::LoopbackHTTPServer collector([](const auto&) { return diru::testing::LoopbackHTTPServer::Reply {}; });
    net::HostMap::shared().setEntry({ "stats.diru.test", 80, "127.0.0.1", collector.port() });
    stats::VavarMobStat::resetForTesting();
    auto delegate = launch();
    settle();
    auto manager = stats::VavarMobStatLogManager::sharedManager();
    manager->waitUntilIdle();
    // The launch uploads once, under the application's channel.
    ASSERT_EQ(collector.requests().size(), 1u);

    if (auto guide = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag))
        guide->removeFromSuperview();
    for (long tab : { AppDelegate::NewsTab, AppDelegate::ExpressTab, AppDelegate::SettingsTab, AppDelegate::OrdersTab }) {
        if (auto guide = ui::testing::findViewWithTag(AppDelegate::FirstLaunchGuideTag))
            guide->removeFromSuperview();
        ASSERT_TRUE(ui::testing::tap(*delegate->tabBarController()->buttons()[tab])) << tab;
        settle();
    }
    delegate->didReceiveRemoteNotification(ui::Application::sharedApplication(), nullptr);
    ui::Application::sharedApplication().enterBackground();
    manager->waitUntilIdle();

    auto log = ns::UserDefaults::standardUserDefaults()->dictionaryForKey(stats::LogKey);
    ASSERT_TRUE(log);
    std::vector<std::string> events;
    for (const auto& item : *log->objectForKeyAs<ns::Array>("ev")) {
        auto event = ns::as<ns::Dictionary>(item);
        events.push_back(event->objectForKeyAs<ns::String>("i")->utf8() + "/" + event->objectForKeyAs<ns::String>("l")->utf8() + "/"
            + std::to_string(event->objectForKeyAs<ns::Number>("c")->intValue()));
    }
    // The orders tab was chosen at launch too; the second choice, within the hour, is merged.
    EXPECT_EQ(events, (std::vector<std::string> { "tab_order//2", "tab_info//1", "tab_express//1", "tab_setting//1", "push_event//1" }));
    EXPECT_EQ(log->objectForKeyAs<ns::Array>("pr")->count(), 1u);
}

} // namespace
} // namespace app::testing
