// Sharing a tab root's screenshot as a person does: a long press on the orders tab's title bar
// offers the screen as it is drawn, nothing masked, in the "截图分享" sheet, and its "分享" sends
// it to each platform of the grid menu; the tip says how each share ended, a cancel says nothing.
#include "tests/app/detail/share_journey_support.h"

#include "app/base/vavar_share_server.h"
#include "share/share_config.h"
#include "share/user_vector.h"

#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/system_text.h"
#include "tests/support/image_likeness.h"

#include <chrono>

namespace detail_testing {
namespace {

using diru::testing::looksLike;

enum class Outcome { Success, Failure, Cancel };

const char* nameOf(Outcome outcome)
{
    return outcome == Outcome::Success ? "success" : outcome == Outcome::Failure ? "failure" : "cancel";
}

class TabRootShareJourneyTest : public ShareJourney {
protected:
    TabRootShareJourneyTest()
        : ShareJourney(ShareEntry::TabRootLongPress)
    {
        installPalaver();
        installKK();
    }

    static std::shared_ptr<cg::Image> shot() { return app::VavarShareServer::sharedVavarShareServer()->shareImage(); }

    // What the service received with its latest share: one more, this platform's, the
    // screenshot's text and, as far as JPEG keeps it, the screenshot.
    void expectPublished(const std::string& type, size_t sharesBefore)
    {
        auto shares = serviceState()["shares"];
        ASSERT_EQ(shares.size(), sharesBefore + 1);
        EXPECT_EQ(shares.back()["media_types"], type);
        EXPECT_EQ(shares.back()["content"], app::VavarShareServer::ScreenShotShareText);
        auto received = lastSharedPicture();
        ASSERT_TRUE(received) << "a picture went along";
        EXPECT_TRUE(looksLike(*received, *shot()));
    }

    // The edit screen's panel, signed in: publishes (with a token the service has revoked, for
    // a failure) or cancels.
    void endOnThePanel(const std::string& type, Outcome outcome)
    {
        ASSERT_TRUE(editScreen());
        EXPECT_FALSE(editScreen()->authController()) << "signed in: no page";
        size_t shares = serviceState()["shares"].size();
        if (outcome == Outcome::Failure) {
            auto info = share::VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(type);
            ASSERT_TRUE(info && info->access_token);
            m_service->control("revoke", "token=" + *info->access_token);
        }
        auto button = panelButton(outcome == Outcome::Cancel ? 403 : 404);
        ASSERT_TRUE(button && ui::testing::tap(*button));
        if (outcome == Outcome::Success) {
            ASSERT_TRUE(runNotingTips([&] { return sawTip("分享成功"); }, 60));
            ASSERT_NO_FATAL_FAILURE(expectPublished(type, shares));
        } else if (outcome == Outcome::Failure) {
            ASSERT_TRUE(runNotingTips([&] { return sawTip("分享失败"); }, 60));
            EXPECT_FALSE(hasStoredToken(type)) << "the token the service refused is forgotten";
        } else {
            EXPECT_EQ(serviceState()["shares"].size(), shares) << "nothing sent";
        }
    }

    // A web platform: the service's sign-in page first when there is no token yet.
    void shareOnTheWeb(const std::string& title, const std::string& type, Outcome outcome)
    {
        const bool signedIn = hasStoredToken(type);
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        settle(0.5);
        if (!signedIn) {
            auto page = signInPage();
            ASSERT_TRUE(page) << "the sign-in page first";
            ASSERT_TRUE(ui::testing::tapLink(*page, "登录并授权"));
            ASSERT_TRUE(runUntil([&] { return hasStoredToken(type); }, 60));
            settle(0.5);
        }
        ASSERT_NO_FATAL_FAILURE(endOnThePanel(type, outcome));
    }

    // KK signs on through its program: allowed, the panel follows; denied, the share ends there.
    void shareThroughKK(Outcome outcome)
    {
        if (outcome == Outcome::Cancel) {
            ASSERT_NO_FATAL_FAILURE(m_kk->mode("answer=deny\n"));
        } else {
            ASSERT_NO_FATAL_FAILURE(m_kk->mode("answer=allow\nexpires_in=3600\n"));
        }
        size_t asked = m_kk->records().size();
        ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
        ASSERT_TRUE(waitForPartner([&] { return m_kk->records().size() > asked; })) << "KK was asked";
        if (outcome == Outcome::Cancel) {
            // Its answer follows the record at once; give it a moment of real time to arrive.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            waitForPartner([&] { return std::chrono::steady_clock::now() > until; });
            EXPECT_FALSE(editScreen());
            EXPECT_FALSE(hasStoredToken("kkdenglu"));
            return;
        }
        ASSERT_TRUE(waitForPartner([&] { return hasStoredToken("kkdenglu") && editScreen(); })) << "signed on, then the edit screen";
        settle(0.5);
        ASSERT_NO_FATAL_FAILURE(endOnThePanel("kkdenglu", outcome));
    }

    // Palaver answers as its mode says: 0 sent, -2 cancelled, -3 failed.
    void shareThroughPalaver(const std::string& title, Outcome outcome)
    {
        ASSERT_NO_FATAL_FAILURE(m_palaver->mode(outcome == Outcome::Success ? "result=0" : outcome == Outcome::Failure ? "result=-3" : "result=-2"));
        size_t before = m_palaver->records().size();
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        ASSERT_TRUE(waitForPartner([&] { return m_palaver->records().size() > before; })) << "Palaver got the message";
        EXPECT_GT(m_palaver->records().back().value("thumbBytes", 0), 0) << "the screenshot's thumbnail went along";
        if (outcome == Outcome::Cancel) {
            // The cancel is told apart by its coming back at all: the kit forgets the pending answer.
            ASSERT_TRUE(waitForPartner([] { return share::VVSocialShareConfig::currentConfig()->handleApp == share::VVSocialShareHandleNone; }));
        } else {
            ASSERT_TRUE(waitForPartner([&] { return sawTip(outcome == Outcome::Success ? "分享成功" : "分享失败"); }));
        }
    }

    // The device's composer, with the screenshot's text (SMS) or the screenshot attached (mail).
    void shareThroughComposer(const std::string& title, Outcome outcome)
    {
        const bool sms = title == "短信";
        ASSERT_NO_FATAL_FAILURE(shareTo(title));
        ASSERT_TRUE(runUntil([&] {
            return sms ? media::MessageComposeViewController::frontComposer() != nullptr : media::MailComposeViewController::frontComposer() != nullptr;
        }, 60)) << "the composer opens once the link is converted";
        settle(0.5);
        if (sms) {
            EXPECT_NE(media::MessageComposeViewController::frontComposer()->body().find(app::VavarShareServer::ScreenShotShareText), std::string::npos);
        } else {
            auto mail = media::MailComposeViewController::frontComposer()->mail();
            ASSERT_EQ(mail.attachments.size(), 1u) << "the screenshot goes along";
            auto attached = cg::Image::imageWithData(*mail.attachments[0].data);
            ASSERT_TRUE(attached);
            EXPECT_TRUE(looksLike(*attached, *shot()));
        }
        if (outcome == Outcome::Failure) {
            ASSERT_TRUE(sms ? media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Failed)
                            : media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Failed));
        } else {
            if (outcome == Outcome::Success)
                ASSERT_NO_FATAL_FAILURE(typeRecipient(sms ? "13800138000" : "friend@example.com"));
            auto button = ui::testing::findViewWithText(ui::systemText(outcome == Outcome::Success ? "Send" : "Cancel"));
            ASSERT_TRUE(button && ui::testing::tap(*button));
        }
        if (outcome != Outcome::Cancel) {
            ASSERT_TRUE(runNotingTips([&] { return sawTip(outcome == Outcome::Success ? "分享成功" : "分享失败"); }, 10));
        }
    }
};

TEST_F(TabRootShareJourneyTest, TheLongPressSharesTheTabRootToEveryPlatform)
{
    struct Case {
        const char* title; // the grid menu's button
        const char* type; // the kit's platform
        Outcome outcome;
    } cases[] = {
        { "Strand微博", "strandpipit", Outcome::Success }, // signs in on the page first
        { "Strand微博", "strandpipit", Outcome::Cancel },
        { "Corvo微博", "kkpipit", Outcome::Success }, // signs in on the page first
        { "Corvo微博", "kkpipit", Outcome::Failure },
        { "KK空间", "kkdenglu", Outcome::Cancel }, // denied in the KK program
        { "KK空间", "kkdenglu", Outcome::Success },
        { "Palaver", "palaver_session", Outcome::Success },
        { "朋友圈", "palaver_timeline", Outcome::Failure },
        { "朋友圈", "palaver_timeline", Outcome::Cancel },
        { "短信", "sms", Outcome::Success },
        { "短信", "sms", Outcome::Failure },
        { "邮件", "email", Outcome::Cancel },
        { "邮件", "email", Outcome::Success },
    };
    for (const auto& c : cases) {
        const std::string type = c.type;
        SCOPED_TRACE(type + " " + nameOf(c.outcome));
        if (type == "kkdenglu") {
            ASSERT_NO_FATAL_FAILURE(shareThroughKK(c.outcome));
        } else if (type.starts_with("palaver")) {
            ASSERT_NO_FATAL_FAILURE(shareThroughPalaver(c.title, c.outcome));
        } else if (type == "sms" || type == "email") {
            ASSERT_NO_FATAL_FAILURE(shareThroughComposer(c.title, c.outcome));
        } else {
            ASSERT_NO_FATAL_FAILURE(shareOnTheWeb(c.title, type, c.outcome));
        }
        // The picture shared is the tab root as it was drawn just before the press.
        ASSERT_TRUE(shot() && m_screenBeforeSheet);
        EXPECT_EQ(shot()->size(), (cg::Size { 320, 460 })) << "the screen under the status bar";
        EXPECT_TRUE(looksLike(*shot(), *m_screenBeforeSheet));
        if (c.outcome == Outcome::Cancel)
            EXPECT_FALSE(sawAShareTip());
        else
            EXPECT_FALSE(sawTip(c.outcome == Outcome::Success ? "分享失败" : "分享成功"));
        EXPECT_TRUE(shareWindowGone());
    }
}

} // namespace
} // namespace detail_testing
