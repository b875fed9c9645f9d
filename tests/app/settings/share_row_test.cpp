// The settings tab's "分享给朋友们": the share text and the download page go to the kit's grid
// menu without a picture; a cancelled share says nothing; a second quick tap on the closing
// menu stays the menu's.
#include "tests/app/news/tabs_fixture.h"

#include "app/base/vavar_share_server.h"
#include "app/settings/setting_view_controller.h"
#include "share/share_config.h"
#include "share/share_menu_view.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "toolkit/tips/tip_window.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/window_server.h"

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

// Two quick taps on an entry of the menu: the first closes it, the second lands while it is still
// on its way out. That tap is the menu's: the group row drawn under the Palaver entry never hears
// it, so no KK alert opens and the pasteboard keeps what it had.
TEST_F(ShareRowTest, ASecondQuickTapOnTheClosingMenuNeverReachesTheRowBelow)
{
    ui::URLSchemeRegistry::shared().registerProgram("test.palaver", { "palaver", "pv3c90b5e81fa2d647" }, [](auto&&...) { });
    auto table = m_settings->table();
    table->layoutIfNeeded();
    auto groupRow = table->rectForRowAtIndexPath({ 0, 3 });
    ASSERT_TRUE(groupRow);
    cg::Rect groupOnScreen = table->convertRectToView(*groupRow, nullptr);
    for (const char* entry : { "Palaver", "取消" }) {
        for (double pause : { 0.0, 0.1, 0.2 }) {
            SCOPED_TRACE(std::string(entry) + " then again after " + std::to_string(pause) + " s");
            ASSERT_TRUE(ui::Pasteboard::generalPasteboard()->setString("before"));
            ASSERT_TRUE(tapRow(*table, 1));
            settle(0.5);
            auto window = share::VVSocialShareWindow::current();
            ASSERT_TRUE(window);
            auto button = ui::testing::findViewWithText(entry, window.get());
            ASSERT_TRUE(button);
            cg::Rect buttonOnScreen = button->convertRectToView(button->bounds(), nullptr);
            cg::Point where = ui::testing::screenCenterOf(*button);
            if (std::string(entry) == "Palaver") {
                // Where the entry and the group row overlap.
                cg::Rect both = cg::RectIntersection(buttonOnScreen, groupOnScreen);
                ASSERT_FALSE(cg::RectIsEmpty(both)) << "the Palaver entry is drawn over the group row";
                where = { cg::RectGetMidX(both), cg::RectGetMidY(both) };
            }

            ASSERT_TRUE(ui::testing::tap(where));
            ui::testing::advanceClock(pause);
            EXPECT_EQ(ui::testing::tap(where), nullptr) << "the second tap reached a view";
            settle(1);
            EXPECT_FALSE(ui::testing::visibleAlertView()) << ui::testing::visibleAlertView()->message();
            EXPECT_EQ(pasteboardText(), "before");
            EXPECT_FALSE(share::VVSocialShareWindow::current());
            settle(1);
        }
    }
    // Once the menu has gone, the same place is the group row again.
    ASSERT_TRUE(tapRow(*table, 3));
    EXPECT_TRUE(ui::testing::visibleAlertView());
    EXPECT_EQ(pasteboardText(), SettingViewController::GroupNumber);
}

} // namespace
} // namespace app::testing
