// The settings tab's "分享给朋友们": the share text and the download page go to the kit's grid
// menu without a picture; a cancelled share says nothing.
#include "tests/app/news/tabs_fixture.h"

#include "app/base/vavar_share_server.h"
#include "app/settings/setting_view_controller.h"
#include "share/share_config.h"
#include "share/share_menu_view.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "toolkit/tips/tip_window.h"

namespace app::testing {
namespace {

class ShareRowTest : public TabsTest {
protected:
    ShareRowTest() : TabsTest(TABS_REFERENCES_DIR, TABS_RENDERED_DIR)
    {
        resetKit();
        m_settings = SettingViewController::create();
        m_settings->setEnableSnapShotGesture(true);
        showRoot(m_settings);
    }
    ~ShareRowTest() override { resetKit(); }
    static void resetKit()
    {
        VavarShareServer::resetForTesting();
        share::VVSocialShareSDK::destroy();
        share::VVSocialShareWindow::reset();
        share::VVSocialShareConfig::destroyConfig();
        share::VVSocialShareSSOManager::destroyManager();
    }

    std::shared_ptr<SettingViewController> m_settings;
};

TEST_F(ShareRowTest, TheApplicationIsSharedWithoutAPicture)
{
    ASSERT_TRUE(tapRow(*m_settings->table(), 1));
    settle(0.5);
    auto window = share::VVSocialShareWindow::current();
    ASSERT_TRUE(window);
    auto menu = std::dynamic_pointer_cast<share::VVSocialShareMenuViewController>(window->rootViewController());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->content);
    EXPECT_EQ(menu->content->description, SettingViewController::shareText());
    EXPECT_EQ(menu->content->url, SettingViewController::downloadPage());
    EXPECT_EQ(menu->content->imageObjects->count(), 0u);
    std::vector<std::string> titles;
    for (long tag = 500; auto button = menu->view()->viewWithTag(tag); ++tag)
        titles.push_back(button->accessibilityText());
    EXPECT_EQ(titles, (std::vector<std::string> { "Strand微博", "Corvo微博", "KK空间", "Palaver", "朋友圈", "邮件", "短信" }));

    auto cancel = menu->view()->viewWithTag(share::VVSocialShareMenuView::CancelButtonTag);
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(ui::testing::tap(*cancel));
    settle(0.5);
    EXPECT_FALSE(share::VVSocialShareWindow::current());
    EXPECT_TRUE(toolkit::TipWindow::GetInstance()->isHidden()) << "a cancelled share shows no tip";
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), m_window);
}

} // namespace
} // namespace app::testing
