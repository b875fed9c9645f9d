// Sharing a screenshot of the order detail screen as a person does: the more menu's "截图分享"
// masks the numbers, offers the screenshot in a sheet and restores the screen; saving puts the
// masked picture into the album.
#include "tests/app/detail/journey_support.h"

#include "app/base/vavar_share_server.h"
#include "share/share_config.h"
#include "share/share_menu_view.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/graphics/image.h"
#include "platform/media/photo_album.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/url_inbox.h"
#include "tests/support/run_program.h"
#include "tests/support/share_open_api.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <algorithm>
#include <fstream>

namespace detail_testing {
namespace {

constexpr const char* Number = "8806172635";

class ShareJourneyTest : public JourneyTest {
protected:
    ShareJourneyTest()
    {
        resetKit();
        media::resetSavedPhotosForTesting();
    }
    ~ShareJourneyTest() override { resetKit(); }
    static void resetKit()
    {
        app::VavarShareServer::resetForTesting();
        share::VVSocialShareSDK::destroy();
        share::VVSocialShareWindow::reset();
        share::VVSocialShareConfig::destroyConfig();
        share::VVSocialShareSSOManager::destroyManager();
    }
    // An order with one number, then the more menu's "截图分享".
    void shareFromDetail()
    {
        openDetail();
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(Number);
        ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
        ASSERT_TRUE(waitForTipToGo());
        ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
        settle(0.5);
        auto item = m_detail->moreMenu() ? ui::testing::findViewWithText("截图分享", m_detail->moreMenu().get()) : nullptr;
        ASSERT_TRUE(item);
        ASSERT_TRUE(ui::testing::tap(*item));
    }
    static bool screenShows(const std::string& text) { return ui::testing::findView([&](const ui::View& v) { return v.accessibilityText().find(text) != std::string::npos; }) != nullptr; }
};

TEST_F(ShareJourneyTest, TheScreenshotHidesTheNumbersAndSavesToTheAlbum)
{
    ASSERT_NO_FATAL_FAILURE(shareFromDetail());
    EXPECT_TRUE(m_detail->hideExNum());
    EXPECT_FALSE(ui::testing::visibleActionSheet()) << "the masked screen is drawn first";
    ui::testing::advanceClock(0.3);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "截图分享（已隐藏单号）");
    auto shot = app::VavarShareServer::sharedVavarShareServer()->shareImage();
    ASSERT_TRUE(shot);
    auto picture = ui::ImageView::createWithImage(shot);
    ui::testing::expectMatchesReference(*picture, "share_screenshot_masked", 1);
    settle(0.5);
    EXPECT_FALSE(m_detail->hideExNum()) << "restored a tenth of a second after the shot";
    EXPECT_TRUE(ui::testing::screenMatchesReference("share_sheet_over_detail", 1));

    ASSERT_TRUE(ui::testing::pressActionSheetButton("保存到相册"));
    ASSERT_TRUE(runUntil([] { return tipText() == "保存成功"; }));
    ASSERT_EQ(media::savedPhotos().size(), 1u);
    auto saved = cg::Image::imageWithContentsOfFile(media::savedPhotos()[0]);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size().width, shot->size().width * shot->scale()) << "the album keeps every pixel";
    EXPECT_EQ(saved->size().height, shot->size().height * shot->scale());
}

// The Palaver program on the device, answering as `mode` says; it leaves when idle.
class PalaverShareJourneyTest : public ShareJourneyTest {
protected:
    PalaverShareJourneyTest()
        : m_env { "DIRU_HOME=" + m_sandbox_partner.path(), "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() }
    {
        EXPECT_EQ(diru::testing::runToEnd({ PARTNER_PALAVER_PATH, "--install", "--sdk-version", "1.2", "--idle-exit", "5" }, m_env), 0);
    }
    ~PalaverShareJourneyTest() override
    {
        auto inbox = ui::URLInbox::forProgram("org.diru.partner-palaver");
        runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    // Palaver answers in its own process, in real time, while this one's clock is virtual and
    // jumps whenever the process is idle: look again, without moving the clock, until it has.
    static bool waitForPalaver(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            runUntil(done, 0);
        return done();
    }
    void mode(const std::string& text) { ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-palaver.mode", text)); }
    std::vector<nlohmann::json> palaverRecords()
    {
        std::vector<nlohmann::json> records;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-palaver.jsonl");
        for (std::string line; std::getline(file, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }
    // From the screenshot sheet's "分享" to the grid menu's Palaver button.
    void shareToPalaver(const std::string& title)
    {
        ASSERT_TRUE(ui::testing::pressActionSheetButton("分享"));
        settle(0.5);
        auto window = share::VVSocialShareWindow::current();
        ASSERT_TRUE(window);
        auto menu = std::dynamic_pointer_cast<share::VVSocialShareMenuViewController>(window->rootViewController());
        ASSERT_TRUE(menu);
        auto button = ui::testing::findViewWithText(title, menu->view().get());
        ASSERT_TRUE(button) << title;
        ASSERT_TRUE(ui::testing::tap(*button));
    }

    diru::testing::TemporaryDirectory m_sandbox_partner;
    std::vector<std::string> m_env;
    std::unique_ptr<diru::testing::ShareOpenApiService> m_service = diru::testing::startShareOpenApi();
};

TEST_F(PalaverShareJourneyTest, TheScreenshotGoesToPalaverAndTheTipSaysHowItEnded)
{
    struct Case {
        const char* mode;
        const char* button;
        const char* tip; // "" for none
    } cases[] = {
        { "result=0", "Palaver", "分享成功" },
        { "result=-3", "朋友圈", "分享失败" },
        { "result=-2", "Palaver", "" },
    };
    ASSERT_NO_FATAL_FAILURE(shareFromDetail());
    settle(0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        mode(c.mode);
        toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
        size_t before = palaverRecords().size();
        if (!ui::testing::visibleActionSheet()) {
            ASSERT_TRUE(waitForTipToGo());
            ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
            settle(0.5);
            auto item = ui::testing::findViewWithText("截图分享", m_detail->moreMenu().get());
            ASSERT_TRUE(item);
            ASSERT_TRUE(ui::testing::tap(*item));
        }
        settle(0.5);
        // Every result tip is heard as it is shown: coming back from Palaver the client also
        // refreshes, and its "更新成功" can cover the share's tip within one pass of the loop.
        std::vector<std::string> tips;
        toolkit::TipWindow::setResultTipObserverForTesting([&](const std::string& text) { tips.push_back(text); });
        struct ObserverEnd {
            ~ObserverEnd() { toolkit::TipWindow::setResultTipObserverForTesting(nullptr); }
        } observerEnd;
        auto tipSeen = [&] { return std::find(tips.begin(), tips.end(), std::string(c.tip)) != tips.end(); };
        ASSERT_NO_FATAL_FAILURE(shareToPalaver(c.button));
        ASSERT_TRUE(waitForPalaver([&] { return palaverRecords().size() > before; })) << "Palaver got the message";
        if (*c.tip) {
            ASSERT_TRUE(waitForPalaver(tipSeen)) << "tip: " << tipText() << " records " << palaverRecords().size() << " last " << palaverRecords().back().dump();
        } else {
            // The cancel is told apart by its coming back at all: the kit forgets the pending answer.
            ASSERT_TRUE(waitForPalaver([] { return share::VVSocialShareConfig::currentConfig()->handleApp == share::VVSocialShareHandleNone; }));
            settle(0.5);
            EXPECT_EQ(std::count(tips.begin(), tips.end(), std::string("分享成功")), 0);
            EXPECT_EQ(std::count(tips.begin(), tips.end(), std::string("分享失败")), 0);
        }
        auto record = palaverRecords().back();
        EXPECT_GT(record.value("thumbBytes", 0), 0) << "the screenshot's thumbnail went along";
        ASSERT_TRUE(waitForTipToGo());
    }
}

} // namespace
} // namespace detail_testing
