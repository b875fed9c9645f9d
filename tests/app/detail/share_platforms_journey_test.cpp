// Sharing the order detail screen's masked screenshot through the grid menu as a person does:
// the web platforms sign in on the service's page and publish from the edit screen, SMS and
// e-mail go through the device's composers (which send nothing before the person gives a
// recipient); the tip says how each share ended, a cancel says nothing, and a token past its
// lifetime asks to sign in again.
#include "tests/app/detail/share_journey_support.h"

#include "app/base/vavar_share_server.h"
#include "share/authorize_view_controller.h"
#include "share/user_vector.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/system_text.h"
#include "tests/support/image_likeness.h"

namespace detail_testing {
namespace {

constexpr long TokenLifetime = 600;

using diru::testing::looksLike;

class SharePlatformsJourneyTest : public ShareJourney {
protected:
    SharePlatformsJourneyTest()
        : ShareJourney(ShareEntry::DetailMoreMenu, { .tokenLifetime = TokenLifetime })
    {
    }
};

TEST_F(SharePlatformsJourneyTest, WebPlatformsSignInOnThePageThenPublish)
{
    const std::pair<std::string, std::string> platforms[] = { { "strandpipit", "Strand微博" }, { "kkpipit", "Corvo微博" } };
    for (const auto& platform : platforms) {
        // Named copies: clang 14 cannot capture a structured binding in the lambdas below.
        const std::string type = platform.first, title = platform.second;
        SCOPED_TRACE(type);

        // No token yet: the edit screen opens on the sign-in page; its link signs in.
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        settle(0.5);
        auto page = signInPage();
        ASSERT_TRUE(page) << "the sign-in page first";
        ASSERT_TRUE(ui::testing::tapLink(*page, "登录并授权"));
        ASSERT_TRUE(runUntil([&] { return hasStoredToken(type); }, 60));
        settle(0.5);
        EXPECT_FALSE(editScreen()->authController()) << "the page went once signed in";
        auto shot = app::VavarShareServer::sharedVavarShareServer()->shareImage();
        ASSERT_TRUE(shot);
        size_t shares = serviceState()["shares"].size();
        auto publish = panelButton(404);
        ASSERT_TRUE(publish && ui::testing::tap(*publish));
        ASSERT_TRUE(runNotingTips([&] { return sawTip("分享成功"); }, 60)) << "tips seen: " << m_sawTip.size();
        EXPECT_FALSE(sawTip("分享失败"));
        auto sent = serviceState()["shares"];
        ASSERT_EQ(sent.size(), shares + 1);
        EXPECT_EQ(sent.back()["media_types"], type);
        EXPECT_EQ(sent.back()["content"], app::VavarShareServer::ScreenShotShareText);
        // What the service received is the masked screen, as far as JPEG keeps it.
        auto received = lastSharedPicture();
        ASSERT_TRUE(received) << "a picture went along";
        EXPECT_TRUE(looksLike(*received, *shot));
        EXPECT_TRUE(shareWindowGone());

        // Signed in: the edit screen opens on the panel; "取消" ends the share without a tip.
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        settle(0.5);
        ASSERT_TRUE(editScreen());
        EXPECT_FALSE(editScreen()->authController());
        auto cancel = panelButton(403);
        ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
        EXPECT_FALSE(sawAShareTip());
        EXPECT_TRUE(shareWindowGone());
        EXPECT_EQ(serviceState()["shares"].size(), shares + 1);

        // A token the service no longer honours: nothing is published, the share fails and the
        // token is forgotten, so that the next share signs in again.
        auto info = share::VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(type);
        ASSERT_TRUE(info && info->access_token);
        m_service->control("revoke", "token=" + *info->access_token);
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        settle(0.5);
        publish = panelButton(404);
        ASSERT_TRUE(publish && ui::testing::tap(*publish));
        ASSERT_TRUE(runNotingTips([&] { return sawTip("分享失败"); }, 60));
        EXPECT_FALSE(sawTip("分享成功"));
        EXPECT_FALSE(hasStoredToken(type));
        EXPECT_TRUE(shareWindowGone());
    }
}

TEST_F(SharePlatformsJourneyTest, ATokenPastItsLifetimeSignsInAgain)
{
    ASSERT_NO_FATAL_FAILURE(shareTo("Corvo微博"));
    settle(0.5);
    auto page = signInPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(ui::testing::tapLink(*page, "登录并授权"));
    ASSERT_TRUE(runUntil([] { return hasStoredToken("kkpipit"); }, 60));
    settle(0.5);
    auto cancel = panelButton(403);
    ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
    EXPECT_TRUE(shareWindowGone());

    // Within its lifetime the panel opens at once.
    ui::testing::advanceClock(TokenLifetime - 60);
    ASSERT_NO_FATAL_FAILURE(shareTo("Corvo微博"));
    settle(0.5);
    ASSERT_TRUE(editScreen());
    EXPECT_FALSE(editScreen()->authController());
    cancel = panelButton(403);
    ASSERT_TRUE(cancel && ui::testing::tap(*cancel));
    EXPECT_TRUE(shareWindowGone());

    // Past it, the sign-in page again; backing out of it ends the share quietly.
    ui::testing::advanceClock(120);
    ASSERT_NO_FATAL_FAILURE(shareTo("Corvo微博"));
    settle(0.5);
    ASSERT_TRUE(signInPage()) << "signs in again";
    auto back = ui::testing::findViewWithTag(404, editScreen()->authController()->authView.get());
    ASSERT_TRUE(back && ui::testing::tap(*back));
    EXPECT_FALSE(sawAShareTip());
    EXPECT_TRUE(shareWindowGone());
}

TEST_F(SharePlatformsJourneyTest, SmsAndMailThroughTheComposers)
{
    enum class End { Send, Cancel, Fail, Save };
    struct Case {
        const char* title;
        End end;
        const char* tip; // "" for none
    } cases[] = {
        { "短信", End::Send, "分享成功" },
        { "短信", End::Cancel, "" },
        { "短信", End::Fail, "分享失败" },
        { "邮件", End::Send, "分享成功" },
        { "邮件", End::Cancel, "" },
        { "邮件", End::Save, "" },
        { "邮件", End::Fail, "分享失败" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(int(c.end)));
        const bool sms = std::string(c.title) == "短信";
        ASSERT_NO_FATAL_FAILURE(shareTo(c.title));
        std::shared_ptr<ui::ViewController> composer;
        ASSERT_TRUE(runUntil([&] {
            composer = sms ? std::shared_ptr<ui::ViewController>(media::MessageComposeViewController::frontComposer())
                           : std::shared_ptr<ui::ViewController>(media::MailComposeViewController::frontComposer());
            return composer != nullptr;
        }, 60)) << "the composer opens once the link is converted";
        settle(0.5);
        if (sms) {
            auto message = media::MessageComposeViewController::frontComposer();
            EXPECT_NE(message->body().find(app::VavarShareServer::ScreenShotShareText), std::string::npos);
        } else {
            auto mail = media::MailComposeViewController::frontComposer()->mail();
            ASSERT_EQ(mail.attachments.size(), 1u) << "the screenshot goes along";
            EXPECT_EQ(mail.attachments[0].fileName, "share.jpg");
            auto attached = cg::Image::imageWithData(*mail.attachments[0].data);
            ASSERT_TRUE(attached);
            EXPECT_TRUE(looksLike(*attached, *app::VavarShareServer::sharedVavarShareServer()->shareImage()));
        }
        if (c.end == End::Send) {
            // Nobody to send to yet: Send is greyed out, a tap on it sends nothing and no tip
            // says the share succeeded.
            auto send = ui::testing::findViewWithText(ui::systemText("Send"));
            ASSERT_TRUE(send);
            ui::testing::tap(*send);
            EXPECT_FALSE(sawAShareTip()) << "a share with nobody to send to was reported";
            EXPECT_TRUE(sms ? media::MessageComposeViewController::frontComposer() != nullptr
                            : media::MailComposeViewController::frontComposer() != nullptr)
                << "the composer waits for a recipient";
            ASSERT_NO_FATAL_FAILURE(typeRecipient(sms ? "13800138000" : "friend@example.com"));
        }
        if (c.end == End::Send || c.end == End::Cancel) {
            auto button = ui::testing::findViewWithText(ui::systemText(c.end == End::Send ? "Send" : "Cancel"));
            ASSERT_TRUE(button);
            ASSERT_TRUE(ui::testing::tap(*button));
        } else if (sms) {
            ASSERT_TRUE(media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Failed));
        } else {
            ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(
                c.end == End::Save ? media::MailComposeResult::Saved : media::MailComposeResult::Failed));
        }
        if (*c.tip) {
            EXPECT_TRUE(runNotingTips([&] { return sawTip(c.tip); }, 10));
            EXPECT_FALSE(sawTip(std::string(c.tip) == "分享成功" ? "分享失败" : "分享成功"));
        } else {
            EXPECT_FALSE(sawAShareTip());
        }
        EXPECT_TRUE(shareWindowGone());
    }
}

// The KK program on the device, answering a sign-on as its mode file says.
class KKShareJourneyTest : public SharePlatformsJourneyTest {
protected:
    KKShareJourneyTest() { installKK(); }
    void mode(const std::string& text) { ASSERT_NO_FATAL_FAILURE(m_kk->mode(text)); }
    size_t kkRecords() { return m_kk->records().size(); }
};

TEST_F(KKShareJourneyTest, SignsOnThroughTheKKProgramThenPublishes)
{
    // Allowed: the edit screen follows the sign-on, and publishing succeeds.
    ASSERT_NO_FATAL_FAILURE(mode("answer=allow\nexpires_in=3600\n"));
    ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
    ASSERT_TRUE(waitForPartner([&] { return hasStoredToken("kkdenglu") && editScreen(); })) << "signed on, then the edit screen";
    settle(0.5);
    EXPECT_FALSE(editScreen()->authController()) << "no page: the program signed on";
    auto publish = panelButton(404);
    ASSERT_TRUE(publish && ui::testing::tap(*publish));
    ASSERT_TRUE(runNotingTips([&] { return sawTip("分享成功"); }, 60));
    EXPECT_EQ(serviceState()["shares"].back()["media_types"], "kkdenglu");
    EXPECT_TRUE(shareWindowGone());

    // A token the service revoked fails the share and is forgotten.
    auto info = share::VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kkdenglu"));
    ASSERT_TRUE(info && info->access_token);
    m_service->control("revoke", "token=" + *info->access_token);
    ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
    settle(0.5);
    publish = panelButton(404);
    ASSERT_TRUE(publish && ui::testing::tap(*publish));
    ASSERT_TRUE(runNotingTips([&] { return sawTip("分享失败"); }, 60));
    EXPECT_FALSE(hasStoredToken("kkdenglu"));
    EXPECT_TRUE(shareWindowGone());

    // Denied in the program: the share ends quietly, with no edit screen.
    ASSERT_NO_FATAL_FAILURE(mode("answer=deny\n"));
    size_t asked = kkRecords();
    // The application goes to the background for KK, and KK's answer brings it back.
    int returns = 0;
    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(&returns, ui::ApplicationDidBecomeActiveNotification, nullptr, [&](const auto&) { ++returns; });
    ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
    bool answered = waitForPartner([&] { return kkRecords() > asked && returns > 0; });
    center->removeObserver(&returns);
    ASSERT_TRUE(answered) << "KK asked: " << (kkRecords() > asked);
    EXPECT_FALSE(sawAShareTip());
    EXPECT_FALSE(editScreen());
    EXPECT_FALSE(hasStoredToken("kkdenglu"));
}

} // namespace
} // namespace detail_testing
