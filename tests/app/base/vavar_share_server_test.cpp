// The application's share service: registration with the kit on first use, the screenshot
// sheet that a long press on a tab root's title bar opens, and saving the screenshot to the
// album with the tip the album's answer calls for.
#include "app/base/diru_view_controller.h"
#include "app/base/vavar_share_server.h"

#include "share/share_config.h"
#include "share/share_sdk.h"
#include "share/sso_manager.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/photo_album.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using app::VavarShareServer;

class Root final : public app::DIruViewController {
public:
    static std::shared_ptr<Root> create() { return std::shared_ptr<Root>(new Root); }
};

class ShareServerTest : public ::testing::Test {
protected:
    ShareServerTest()
    {
        resetKit();
        media::resetSavedPhotosForTesting();
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
        m_root = Root::create();
        m_root->setEnableSnapShotGesture(true);
        m_navigation = ui::NavigationController::createWithRootViewController(m_root);
        m_tabs = ui::TabBarController::create();
        m_tabs->setViewControllers({ m_navigation });
        m_window->addSubview(m_tabs->view());
        m_window->layoutIfNeeded();
    }
    ~ShareServerTest() override
    {
        // The tip window lives for the process and hides on the turn after its tip has: let it,
        // or the next case starts under the last tip.
        toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
        ns::RunLoop::main()->runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10);
        resetKit();
    }
    static void resetKit()
    {
        VavarShareServer::resetForTesting();
        share::VVSocialShareSDK::destroy();
        share::VVSocialShareConfig::destroyConfig();
        share::VVSocialShareSSOManager::destroyManager();
    }
    static std::string tipText() { return toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or(""); }
    // A long press on the title bar, as a person holds it.
    std::shared_ptr<ui::ActionSheet> longPressTitleBar()
    {
        EXPECT_TRUE(ui::testing::longPress(*m_root->titleView()));
        ui::testing::advanceClock(0.5);
        return ui::testing::visibleActionSheet();
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Root> m_root;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<ui::TabBarController> m_tabs;
};

TEST_F(ShareServerTest, RegistersWithTheKitOnFirstUseOnly)
{
    auto config = share::VVSocialShareConfig::currentConfig();
    EXPECT_FALSE(config->sdkIsInit) << "nothing at start-up";
    auto server = VavarShareServer::sharedVavarShareServer();
    EXPECT_EQ(server, VavarShareServer::sharedVavarShareServer());
    EXPECT_TRUE(config->sdkIsInit);
    EXPECT_TRUE(config->pvIsInit);
    EXPECT_EQ(config->apiKey, "Qe7rWb2NpL4vXz9TkH3sJd6F");
    EXPECT_EQ(config->supportPlatforms,
        (std::vector<std::string> { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" }));
    EXPECT_EQ(config->kkAppId, "100927461");
}

TEST_F(ShareServerTest, TheLongPressOffersTheScreenshotAndCancelKeepsIt)
{
    auto sheet = longPressTitleBar();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "截图分享");
    EXPECT_EQ(sheet->tag(), VavarShareServer::ScreenShotSheetTag);
    std::vector<std::string> titles;
    for (long i = 0; i < sheet->numberOfButtons(); ++i)
        titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string> { "保存到相册", "分享", "取消" }));
    auto shot = VavarShareServer::sharedVavarShareServer()->shareImage();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), (cg::Size { 320, 460 })) << "the screen under the status bar";

    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(VavarShareServer::sharedVavarShareServer()->shareImage(), shot);
    EXPECT_TRUE(media::savedPhotos().empty());
    EXPECT_TRUE(ui::AlertView::visibleAlertViews().empty());
    EXPECT_FALSE(ui::testing::visibleActionSheet());
}

TEST_F(ShareServerTest, SavingTellsWhatTheAlbumAnswered)
{
    ASSERT_TRUE(longPressTitleBar());
    ASSERT_TRUE(ui::testing::pressActionSheetButton("保存到相册"));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return tipText() == "保存成功"; }, 10));
    ASSERT_EQ(media::savedPhotos().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(media::savedPhotos()[0]));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10));

    // An album that cannot take the picture: a file where its folder should be.
    std::filesystem::remove_all(media::savedPhotosAlbumDirectory());
    std::ofstream(media::savedPhotosAlbumDirectory()) << "not a folder";
    ASSERT_TRUE(longPressTitleBar());
    ASSERT_TRUE(ui::testing::pressActionSheetButton("保存到相册"));
    EXPECT_NE(tipText(), "保存成功") << "nothing is claimed before the album answers";
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([] { return tipText() == "保存失败"; }, 10));
    EXPECT_EQ(media::savedPhotos().size(), 1u);
    // The sheet holds itself until its dismissal ends: let it end inside the case.
    EXPECT_TRUE(ns::RunLoop::main()->runUntil([] { return !ui::testing::visibleActionSheet(); }, 10));
}

} // namespace
