// Sharing a screenshot of the order detail screen as a person does: the more menu's "截图分享"
// masks the numbers, offers the screenshot in a sheet and restores the screen; saving puts the
// masked picture into the album; sharing it to Palaver tells how the share ended.
#include "tests/app/detail/share_journey_support.h"

#include "app/base/vavar_share_server.h"
#include "share/share_config.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "toolkit/tips/tip_window.h"

#include "platform/graphics/image.h"
#include "platform/media/photo_album.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_view.h"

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
    // The masked screen goes into the screenshot only: by the time the screen is drawn again it
    // is back as it was, and the sheet comes up.
    EXPECT_FALSE(m_detail->hideExNum()) << "the masked screen would flash";
    EXPECT_FALSE(m_detail->leftBarButton()->isHidden());
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "截图分享（已隐藏单号）");
    auto shot = app::VavarShareServer::sharedVavarShareServer()->shareImage();
    ASSERT_TRUE(shot);
    auto picture = ui::ImageView::createWithImage(shot);
    ui::testing::expectMatchesReference(*picture, "share_screenshot_masked", 1);
    settle(0.5);
    EXPECT_TRUE(ui::testing::screenMatchesReference("share_sheet_over_detail", 1));

    ASSERT_TRUE(ui::testing::pressActionSheetButton("保存到相册"));
    ASSERT_TRUE(runUntil([] { return tipText() == "保存成功"; }));
    ASSERT_EQ(media::savedPhotos().size(), 1u);
    auto saved = cg::Image::imageWithContentsOfFile(media::savedPhotos()[0]);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size().width, shot->size().width * shot->scale()) << "the album keeps every pixel";
    EXPECT_EQ(saved->size().height, shot->size().height * shot->scale());
}

// The Palaver program on the device, answering as its mode file says.
class PalaverShareJourneyTest : public ShareJourney {
protected:
    PalaverShareJourneyTest() { installPalaver(); }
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(m_palaver->mode(c.mode));
        size_t before = m_palaver->records().size();
        ASSERT_NO_FATAL_FAILURE(shareTo(c.button));
        ASSERT_TRUE(waitForPartner([&] { return m_palaver->records().size() > before; })) << "Palaver got the message";
        if (*c.tip) {
            ASSERT_TRUE(waitForPartner([&] { return sawTip(c.tip); })) << "tip: " << tipText() << " last record " << m_palaver->records().back().dump();
        } else {
            // The cancel is told apart by its coming back at all: the kit forgets the pending answer.
            ASSERT_TRUE(waitForPartner([] { return share::VVSocialShareConfig::currentConfig()->handleApp == share::VVSocialShareHandleNone; }));
            EXPECT_FALSE(sawAShareTip());
        }
        auto record = m_palaver->records().back();
        EXPECT_GT(record.value("thumbBytes", 0), 0) << "the screenshot's thumbnail went along";
        ASSERT_TRUE(waitForTipToGo());
    }
}

} // namespace
} // namespace detail_testing
