// SMS and e-mail through the device's composers against the open-API stand-in: the link is
// converted first, the composer opens filled, its ending is reported once, a sent message is
// counted with the link as the caller gave it, and the screen closes half a second later.
#include "tests/share/service_fixture.h"

#include "share/local_media_view_controller.h"
#include "share/share_window.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_server.h"
#include "tests/support/loopback_http_server.h"

namespace share::testing {
namespace {

using ui::testing::advanceClock;

// Drives SMS and e-mail sharing end to end against the open-API service and the device's simulated
// composers. It checks the composer's filled content, the single report for each ending, the
// statistics the service records and the half-second close of the kit's window. Each test starts a
// share with shareWithShareType, waits on the run loop for the expected composer, ends it with
// finishFrontComposer and then calls closesHalfASecondLater before the next share. The fixture
// keeps a white host window that must get key status back after every share, and filled makes
// solid pictures whose width tells attachments apart.
std::shared_ptr<cg::Image> filled(int width, int height, uint8_t shade)
{
    // Four bytes per pixel, each set to shade; 40 x 30 gives 4800 bytes, and the row stride below
    // is likewise width * 4.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, shade);
    return cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBNoAlpha, pixels, static_cast<size_t>(width) * 4));
}

class LocalMedia : public ServiceTest {
protected:
    LocalMedia()
    {
        // Sets the folders that the picture comparisons in these tests use.
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        m_host = ui::Window::create();
        m_host->setRootViewController(ui::ViewController::create());
        m_host->rootViewController()->view()->setBackgroundColor(cg::Color::whiteColor());
        // The host is made key here so that closesHalfASecondLater can check that key status comes
        // back to it.
        m_host->makeKeyAndVisible();
    }
    // In SMS and mail bodies the description is followed by a space and the link, and the third
    // argument becomes the mail subject, as the expectations below show.
    static std::shared_ptr<VVSocialShareContent> content(const std::string& url = "http://order.test/1")
    {
        return VVSocialShareContent::shareContentWithDescription(std::string("单号 123 已签收"), url, std::string("快递签收"));
    }
    // Waits for the composer of this kind to be on screen.
    template <class Composer>
    std::shared_ptr<Composer> waitForComposer()
    {
        // Polls the main run loop until a composer of this kind is in front, with 60 as the limit;
        // the extra 0.3 lets its presentation settle, and on timeout the result is null, which
        // callers assert on.
        ns::RunLoop::main()->runUntil([] { return Composer::frontComposer() != nullptr; }, 60);
        advanceClock(0.3);
        return Composer::frontComposer();
    }
    // After the composer went: the screen is still up until 0.5 s have passed, then gone at once.
    bool closesHalfASecondLater()
    {
        // The two steps of 0.49 and 0.01 bring the clock to exactly 0.5 after the composer ended,
        // so a window that closes early fails the first check and one that closes late fails the
        // second.
        advanceClock(0.49);
        if (!VVSocialShareWindow::current())
            return false;
        advanceClock(0.01);
        // Closing alone is not enough: key status must also return to the host window.
        return !VVSocialShareWindow::current() && ui::WindowServer::shared().keyWindow() == m_host;
    }
    // Read fresh on each call, so the polling loops below see entries as the service adds them.
    nlohmann::json statistics() { return serviceState()["statistics"]; }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_host;
};

TEST_F(LocalMedia, SmsSentCancelledAndFailed)
{
    // Pairs each composer ending with the state and error code the report must carry; 0 stands for
    // a report without an error.
    struct Case {
        media::MessageComposeResult result;
        int state;
        long code;
    };
    const Case cases[] = {
        { media::MessageComposeResult::Sent, VVSocialShareResultSuccess, 0 },
        { media::MessageComposeResult::Cancelled, VVSocialShareResultCancel, 0 },
        { media::MessageComposeResult::Failed, VVSocialShareResultFail, 1008 },
    };
    // Every case converts the link once and the expected converted links are numbered in order, so
    // the nth share expects a link ending in /s/n; the counter therefore runs across cases.
    size_t links = 0;
    for (const auto& c : cases) {
        auto shared = content();
        size_t before = reports.size();
        VVSocialShareSDK::shareWithShareType(std::string("sms"), shared, recorder());
        auto composer = waitForComposer<media::MessageComposeViewController>();
        ASSERT_TRUE(composer);
        ++links;
        std::string converted = "http://openapi.share.diru.test/s/" + std::to_string(links);
        EXPECT_EQ(composer->body(), "单号 123 已签收 " + converted);
        EXPECT_EQ(shared->url, converted) << "the caller's content keeps the converted link";
        // Only the Sent case checks the screen picture and the refusal without a recipient; the
        // other cases just set a recipient and end.
        if (c.state == VVSocialShareResultSuccess) {
            ui::testing::expectMatchesReference(*ui::WindowServer::shared().keyWindow(), "sms_composer", 1);
            // Nobody to send to yet: it cannot be sent, and nothing is reported.
            EXPECT_FALSE(media::MessageComposeViewController::finishFrontComposer(c.result));
            EXPECT_EQ(reports.size(), before);
            // The refused attempt must leave the same composer in front.
            EXPECT_EQ(media::MessageComposeViewController::frontComposer(), composer);
        }
        composer->setRecipients({ "13800138000" }); // the person gives a number
        // Every case, Cancelled and Failed included, has a recipient here, so the endings differ
        // only in the result passed.
        ASSERT_TRUE(media::MessageComposeViewController::finishFrontComposer(c.result));
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().state, c.state);
        EXPECT_EQ(reports.back().type, "sms");
        // SMS reports carry no server response, and a missing error is read as code 0 so it can be
        // compared with the case's code.
        EXPECT_FALSE(reports.back().response);
        EXPECT_EQ(reports.back().error ? reports.back().error->code() : 0, c.code);
        EXPECT_TRUE(closesHalfASecondLater());
    }
    // Only the sent message was counted, with the link as the caller gave it.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return statistics().size() >= 1; }, 60));
    // A condition that never holds idles the loop for one unit, giving any late statistics entries
    // from the cancelled or failed cases time to arrive before the exact comparison.
    ns::RunLoop::main()->runUntil([] { return false; }, 1);
    // The counted url is the caller's original link, not the converted one the content now holds.
    EXPECT_EQ(statistics(), (nlohmann::json::array({ { { "url", "http://order.test/1" }, { "media_type", "sms" } } })));
    // One report per case, three in all; the closes add none.
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(LocalMedia, MailCarriesTitleHtmlBodyAndTheLastPicture)
{
    // Two pictures are added, and only the last one, 64 wide, must become the attachment.
    auto shared = content();
    shared->addImageWithImageSource(media::ImageObject::create(filled(40, 30, 0x20)), std::nullopt);
    shared->addImageWithImageSource(media::ImageObject::create(filled(64, 48, 0xc0)), std::nullopt);
    VVSocialShareSDK::shareWithShareType(std::string("email"), shared, recorder());
    auto composer = waitForComposer<media::MailComposeViewController>();
    ASSERT_TRUE(composer);
    auto mail = composer->mail();
    EXPECT_EQ(mail.subject, "快递签收");
    EXPECT_TRUE(mail.isHTML);
    // Being the first conversion in this test, the link in the body ends in /s/1.
    EXPECT_EQ(mail.body, "单号 123 已签收 http://openapi.share.diru.test/s/1");
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(mail.attachments[0].fileName, "share.jpg");
    // Decoding the attachment and reading its width tells the 64-wide picture from the 40-wide
    // one.
    auto attached = cg::Image::imageWithData(*mail.attachments[0].data);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->size().width, 64) << "the last picture";
    ui::testing::expectMatchesReference(*ui::WindowServer::shared().keyWindow(), "mail_composer", 1);

    EXPECT_FALSE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Sent)) << "nobody to send to";
    // A refused finish leaves no report.
    EXPECT_TRUE(reports.empty());
    composer->setToRecipients({ "friend@example.com" });
    ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Sent));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[0].type, "email");
    EXPECT_TRUE(closesHalfASecondLater());
    // Polls until the sent mail is counted; as with SMS, the url is the link before conversion.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return statistics().size() >= 1; }, 60));
    EXPECT_EQ(statistics()[0], (nlohmann::json { { "url", "http://order.test/1" }, { "media_type", "email" } }));

    // Saved for later counts as a cancel, failed as local error 1009; neither is counted.
    const std::pair<media::MailComposeResult, int> endings[] = { { media::MailComposeResult::Saved, VVSocialShareResultCancel },
        { media::MailComposeResult::Cancelled, VVSocialShareResultCancel }, { media::MailComposeResult::Failed, VVSocialShareResultFail } };
    // Each ending opens a fresh share and must give exactly one report; only Failed carries an
    // error.
    for (const auto& [result, state] : endings) {
        size_t before = reports.size();
        VVSocialShareSDK::shareWithShareType(std::string("email"), content(), recorder());
        ASSERT_TRUE(waitForComposer<media::MailComposeViewController>());
        ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(result));
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(reports.back().state, state);
        if (state == VVSocialShareResultFail) {
            EXPECT_EQ(reports.back().error->code(), 1009);
            EXPECT_EQ(reports.back().error->localizedDescription(), "Send Email failed");
        }
        EXPECT_TRUE(closesHalfASecondLater());
    }
    // After the idle pass, the statistics still hold only the one sent mail from earlier.
    ns::RunLoop::main()->runUntil([] { return false; }, 1);
    EXPECT_EQ(statistics().size(), 1u);
}

TEST_F(LocalMedia, MailPictureByAddressOrNone)
{
    // The server answers /p.jpg with these JPEG bytes and every other target with 404.
    auto jpeg = cg::ImageJPEGRepresentation(filled(50, 20, 0x80), 0.8);
    diru::testing::LoopbackHTTPServer pictures([&](const diru::testing::LoopbackHTTPServer::Request& request) {
        if (request.target == "/p.jpg")
            return diru::testing::LoopbackHTTPServer::Reply { 200, {}, std::string(reinterpret_cast<const char*>(jpeg->bytes()), jpeg->length()) };
        return diru::testing::LoopbackHTTPServer::Reply { 404, {}, "gone" };
    });
    struct Case {
        const char* what;
        std::optional<std::string> address;
        bool picture;
        size_t attachments;
    };
    // An address that answers 404 still lets the composer open and leaves the mail with no
    // attachment.
    const Case cases[] = {
        { "by address", pictures.url("/p.jpg"), false, 1 },
        { "an address that gives nothing", pictures.url("/missing.jpg"), false, 0 },
        { "no image entry", std::nullopt, false, 0 },
    };
    for (const auto& c : cases) {
        auto shared = content();
        // Without an address no image entry is added at all.
        if (c.address)
            shared->addImageWithImageSource(nullptr, c.address);
        VVSocialShareSDK::shareWithShareType(std::string("email"), shared, recorder());
        auto composer = waitForComposer<media::MailComposeViewController>();
        ASSERT_TRUE(composer) << c.what;
        auto mail = composer->mail();
        ASSERT_EQ(mail.attachments.size(), c.attachments) << c.what;
        if (c.attachments) {
            auto attached = cg::Image::imageWithData(*mail.attachments[0].data);
            ASSERT_TRUE(attached) << c.what;
            // Width 50 shows the attachment came from the server's picture.
            EXPECT_EQ(attached->size().width, 50) << c.what;
        }
        // Ends with Cancelled, so only the window's close is checked.
        ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Cancelled));
        EXPECT_TRUE(closesHalfASecondLater()) << c.what;
    }
}

TEST_F(LocalMedia, AFailedOrOddConversionKeepsTheLinkAndAFailureWithoutBlockAlerts)
{
    // Each pass sets a mode on the service for its next request, and in both the link must stay
    // unconverted.
    for (const char* spoilt : { "html500", "wrong_types" }) {
        m_service->control("next", std::string("mode=") + spoilt);
        auto shared = content("http://order.test/9");
        // With a null block the failure is shown as an alert instead, which takeAlerts collects.
        VVSocialShareSDK::shareWithShareType(std::string("sms"), shared, nullptr);
        auto composer = waitForComposer<media::MessageComposeViewController>();
        ASSERT_TRUE(composer) << spoilt;
        // The composer still opens, with the unconverted link in its body, and the content keeps
        // that link.
        EXPECT_EQ(composer->body(), "单号 123 已签收 http://order.test/9") << spoilt;
        EXPECT_EQ(shared->url, "http://order.test/9") << spoilt;
        ASSERT_TRUE(media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Failed));
        // The alert is the SMS failure with code 1008; the failed conversion itself raises no
        // alert.
        EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:1008\n错误信息:Send SMS failed" }) << spoilt;
        EXPECT_TRUE(closesHalfASecondLater()) << spoilt;
    }
    // Without a block, sent and cancelled messages are silent.
    VVSocialShareSDK::shareWithShareType(std::string("sms"), content(), nullptr);
    auto composer = waitForComposer<media::MessageComposeViewController>();
    ASSERT_TRUE(composer);
    composer->setRecipients({ "13800138000" });
    ASSERT_TRUE(media::MessageComposeViewController::finishFrontComposer(media::MessageComposeResult::Sent));
    EXPECT_TRUE(takeAlerts().empty());
    EXPECT_TRUE(closesHalfASecondLater());
}

TEST_F(LocalMedia, DevicesThatCannotSendGetTheKitsAlertAndNoScreen)
{
    // Both composers say the device cannot send before any share starts.
    media::MessageComposeViewController::setCanSendText(false);
    media::MailComposeViewController::setCanSendMail(false);
    // Only the app id is registered and no program answers it, so palaver_session has no way to
    // send either.
    VVSocialShareSDK::registerPVApp(std::string("pv3c90b5e81fa2d647"));
    struct Case {
        const char* type;
        const char* alert;
        const char* picture;
    };
    const Case cases[] = {
        { "sms", "发生错误|错误ID:1008\n错误信息:Send SMS failed", "alert_sms" },
        { "email", "发生错误|错误ID:1009\n错误信息:Send Email failed", "alert_mail" },
        { "palaver_session", "发生错误|错误ID:1005\n错误信息:Palaver is not installed", "alert_palaver" },
    };
    for (const auto& c : cases) {
        VVSocialShareSDK::shareWithShareType(std::string(c.type), content(), nullptr);
        // No kit window is opened for any of these types.
        EXPECT_FALSE(VVSocialShareWindow::current()) << c.type;
        // Half a second later the alert is on screen and its picture is compared.
        advanceClock(0.5);
        EXPECT_TRUE(ui::testing::screenMatchesReference(c.picture, 1)) << c.type;
        EXPECT_EQ(takeAlerts(), std::vector<std::string> { c.alert }) << c.type;
        // A further half second passes before the next case.
        advanceClock(0.5);
    }
    // With a block instead of null, the failure goes to the block as 1008 and no alert is shown.
    VVSocialShareSDK::shareWithShareType(std::string("sms"), content(), recorder());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error->code(), 1008);
    EXPECT_TRUE(takeAlerts().empty());
    EXPECT_TRUE(serviceState()["links"].empty()) << "nothing was converted";
}

} // namespace
} // namespace share::testing
