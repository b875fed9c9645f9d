// Sharing the order detail screen's masked screenshot through the grid menu as a person does:
// the web platforms sign in on the service's page and publish from the edit screen, SMS and
// e-mail go through the device's composers; the tip says how each share ended, a cancel says
// nothing, and a token past its lifetime asks to sign in again.
#include "tests/app/detail/journey_support.h"

#include "app/base/vavar_share_server.h"
#include "share/authorize_view_controller.h"
#include "share/share_config.h"
#include "share/share_edit_view_controller.h"
#include "share/share_menu_view.h"
#include "share/share_sdk.h"
#include "share/share_window.h"
#include "share/sso_manager.h"
#include "share/user_vector.h"
#include "toolkit/tips/tip_window.h"

#include "partner-kit/oauth/open_api.h"
#include "partner-kit/policy/config_manager.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/net/host_map.h"
#include "platform/ui/system_text.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/web_view.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_program.h"
#include "tests/support/share_open_api.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace detail_testing {
namespace {

constexpr const char* Number = "8806172635";
constexpr long TokenLifetime = 600;

// Whether a picture that went through JPEG still shows the same screen: the same size, small
// differences on average and very few pixels far off (edges of text blur most). The screen with
// its numbers showing differs from the masked one in about one pixel in a hundred.
::testing::AssertionResult looksLike(const cg::Image& received, const cg::Image& shot)
{
    auto a = received.CGImage()->convertedTo(cg::BitmapFormat::RGBPacked);
    auto b = shot.CGImage()->convertedTo(cg::BitmapFormat::RGBPacked);
    if (!a || !b)
        return ::testing::AssertionFailure() << "no pixels";
    if (a->width() != b->width() || a->height() != b->height())
        return ::testing::AssertionFailure() << "size " << a->width() << "x" << a->height() << " for " << b->width() << "x" << b->height();
    size_t far = 0;
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < a->height(); ++y) {
        auto rowA = a->pixels().subspan(static_cast<size_t>(y) * a->bytesPerRow(), static_cast<size_t>(a->width()) * 3);
        auto rowB = b->pixels().subspan(static_cast<size_t>(y) * b->bytesPerRow(), static_cast<size_t>(b->width()) * 3);
        for (size_t x = 0; x < rowA.size(); x += 3) {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(rowA[x + c]) - int(rowB[x + c])));
            sum += worst;
            far += worst > 48;
            ++count;
        }
    }
    double mean = sum / double(count);
    if (mean > 2 || far > count / 2000)
        return ::testing::AssertionFailure() << "mean difference " << mean << ", " << far << " of " << count << " pixels far off";
    return ::testing::AssertionSuccess();
}

class SharePlatformsJourneyTest : public JourneyTest {
protected:
    SharePlatformsJourneyTest()
    {
        resetKit();
        media::MessageComposeViewController::resetForTesting();
        media::MailComposeViewController::resetForTesting();
    }
    ~SharePlatformsJourneyTest() override
    {
        resetKit();
        media::MessageComposeViewController::resetForTesting();
        media::MailComposeViewController::resetForTesting();
    }
    static void resetKit()
    {
        app::VavarShareServer::resetForTesting();
        share::VVSocialShareSDK::destroy();
        share::VVSocialShareWindow::reset();
        share::VVSocialShareConfig::destroyConfig();
        share::VVSocialShareSSOManager::destroyManager();
        share::VVSocialShareUserVector::destroyUserVector();
    }

    // The more menu's "截图分享" on the detail screen (an order with one number made first),
    // through the sheet's "分享" to the grid menu's button `title`.
    void shareTo(const std::string& title)
    {
        if (!m_detail) {
            openDetail();
            pickCourier("国内快递", "迅驰速运", "xc");
            confirmNumber(Number);
            ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
        }
        ASSERT_TRUE(waitForTipToGo());
        toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
        ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
        settle(0.5);
        auto item = m_detail->moreMenu() ? ui::testing::findViewWithText("截图分享", m_detail->moreMenu().get()) : nullptr;
        ASSERT_TRUE(item);
        ASSERT_TRUE(ui::testing::tap(*item));
        settle(0.5);
        ASSERT_TRUE(ui::testing::pressActionSheetButton("分享"));
        settle(0.5);
        auto window = share::VVSocialShareWindow::current();
        ASSERT_TRUE(window);
        auto menu = std::dynamic_pointer_cast<share::VVSocialShareMenuViewController>(window->rootViewController());
        ASSERT_TRUE(menu);
        auto button = ui::testing::findViewWithText(title, menu->view().get());
        ASSERT_TRUE(button) << title;
        m_sawTip.clear();
        ASSERT_TRUE(ui::testing::tap(*button));
    }
    // Runs until `done` holds, noting every tip seen meanwhile: the client's own update loop may
    // put "更新成功" over a share's tip soon after it shows.
    bool runNotingTips(const std::function<bool()>& done, double seconds = 30)
    {
        return runUntil([&] {
            auto tip = toolkit::TipWindow::GetInstance()->isHidden() ? std::string() : tipText();
            if (!tip.empty() && (m_sawTip.empty() || m_sawTip.back() != tip))
                m_sawTip.push_back(tip);
            return done();
        }, seconds);
    }
    bool sawTip(const std::string& text) const { return std::find(m_sawTip.begin(), m_sawTip.end(), text) != m_sawTip.end(); }
    // Lets the share's ending play out and says whether either share tip showed.
    bool sawAShareTip()
    {
        runNotingTips([] { return false; }, 2);
        return sawTip("分享成功") || sawTip("分享失败");
    }

    std::shared_ptr<share::VVSocialShareEditViewController> editScreen()
    {
        auto window = share::VVSocialShareWindow::current();
        return window ? std::dynamic_pointer_cast<share::VVSocialShareEditViewController>(window->rootViewController()) : nullptr;
    }
    // The edit screen's button by its place in the panel (401: the bar; 403 "取消", 404 "分享").
    std::shared_ptr<ui::View> panelButton(long tag)
    {
        auto panel = ui::testing::findViewByClassName("VVSocialShareEditView");
        auto bar = panel ? ui::testing::findViewWithTag(401, panel.get()) : nullptr;
        return bar ? ui::testing::findViewWithTag(tag, bar.get()) : nullptr;
    }
    // The sign-in page inside the edit screen, loaded; nil when there is none.
    std::shared_ptr<ui::WebView> signInPage()
    {
        auto screen = editScreen();
        auto page = screen ? screen->authController() : nullptr;
        if (!page || !page->webView)
            return nullptr;
        auto web = page->webView;
        if (!runUntil([&] { return !web->isLoading() && web->pageTitle() == "授权登录"; }, 60))
            return nullptr;
        return web;
    }
    static bool hasStoredToken(const std::string& type)
    {
        return ns::UserDefaults::standardUserDefaults()->dictionaryForKey("share_sdk_" + type) != nullptr;
    }
    bool shareWindowGone()
    {
        settle(1);
        return !share::VVSocialShareWindow::current();
    }
    nlohmann::json serviceState() { return nlohmann::json::parse(m_service->controlGet("state")); }

    std::unique_ptr<diru::testing::ShareOpenApiService> m_service = diru::testing::startShareOpenApi({ .tokenLifetime = TokenLifetime });
    std::vector<std::string> m_sawTip;
};

TEST_F(SharePlatformsJourneyTest, WebPlatformsSignInOnThePageThenPublish)
{
    const std::pair<std::string, std::string> platforms[] = { { "strandpipit", "Strand微博" }, { "kkpipit", "Corvo微博" } };
    for (const auto& [type, title] : platforms) {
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
        auto bytes = m_service->controlGet("picture/" + std::to_string(sent.back()["id"].get<long>()));
        auto received = cg::Image::imageWithData(*ns::Data::create(std::vector<uint8_t>(bytes.begin(), bytes.end())));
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

// The KK program on the device, answering a sign-on as its mode file says; it leaves when idle.
// The Corvo kit's own services, which its session reaches, answer anything with nothing.
class KKShareJourneyTest : public SharePlatformsJourneyTest {
protected:
    KKShareJourneyTest()
        : m_env { "DIRU_HOME=" + m_partner_home.path(), "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() }
    {
        for (const char* host : { "cgi.corvo.test", "report.corvo.test", "analysis.corvo.test" })
            net::HostMap::shared().setEntry({ host, 80, "127.0.0.1", m_corvo_services.port() });
        corvo::ConfigManager::resetForTesting();
        corvo::OpenApi::clearParam();
        EXPECT_EQ(diru::testing::runToEnd({ PARTNER_CORVO_PATH, "--install", "kk", "--idle-exit", "5" }, m_env), 0);
    }
    ~KKShareJourneyTest() override
    {
        auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
        runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    void mode(const std::string& text) { ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", text)); }
    // How many requests the KK program has recorded.
    static size_t kkRecords()
    {
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        size_t lines = 0;
        for (std::string line; std::getline(file, line);)
            ++lines;
        return lines;
    }
    // KK answers in its own process, in real time, while this one's clock is virtual and jumps
    // whenever the process is idle: look again, without moving the clock, until it has.
    bool waitForKK(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            runNotingTips(done, 0);
        return done();
    }

    diru::testing::LoopbackHTTPServer m_corvo_services { [](const diru::testing::LoopbackHTTPServer::Request&) {
        return diru::testing::LoopbackHTTPServer::Reply { 200, {}, "" };
    } };
    diru::testing::TemporaryDirectory m_partner_home;
    std::vector<std::string> m_env;
};

TEST_F(KKShareJourneyTest, SignsOnThroughTheKKProgramThenPublishes)
{
    // Allowed: the edit screen follows the sign-on, and publishing succeeds.
    ASSERT_NO_FATAL_FAILURE(mode("answer=allow\nexpires_in=3600\n"));
    ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
    ASSERT_TRUE(waitForKK([&] { return hasStoredToken("kkdenglu") && editScreen(); })) << "signed on, then the edit screen";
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
    ASSERT_NO_FATAL_FAILURE(shareTo("KK空间"));
    ASSERT_TRUE(waitForKK([&] { return kkRecords() > asked; })) << "KK was asked";
    // Its answer follows the record at once; give it a moment of real time to arrive.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    waitForKK([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(sawAShareTip());
    EXPECT_FALSE(editScreen());
    EXPECT_FALSE(hasStoredToken("kkdenglu"));
}

} // namespace
} // namespace detail_testing
