// The kit with real peers: the open-API stand-in and the Palaver and Pipit partner programs in
// their own processes, answering through the device's pasteboards and URLs.
#include "tests/share/service_fixture.h"

#include "share/internal_request.h"
#include "partner-kit/oauth/open_api.h"
#include "partner-kit/policy/config_manager.h"
#include "share/share_progress_hud.h"
#include "share/share_pv.h"
#include "share/share_utility.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/url.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/window.h"
#include "platform/net/host_map.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_program.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace share::testing {
namespace {

// The three ids form the bundle's URL schemes: PalaverId as it is, "pp" + PipitKey and "corvo" +
// KKAppId, and are also the ids the kit is registered with.
constexpr const char* PalaverId = "pv3c90b5e81fa2d647";
constexpr const char* PipitKey = "2975";
constexpr const char* KKAppId = "100927461";

std::shared_ptr<cg::Image> noise(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    // A fixed seed makes every run produce the same pixels; each 32-bit draw is cut to its low
    // byte, three bytes per RGB pixel.
    std::mt19937 random(7);
    for (auto& byte : pixels)
        byte = static_cast<uint8_t>(random());
    return cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, pixels));
}

// Every incoming URL is kept before the kit handles it, so a test can hand the same answer in
// again.
class AppDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        urls.push_back(url);
        return VVSocialShareSDK::handleOpenURL(url);
    }
    std::vector<std::shared_ptr<ns::URL>> urls;
};

class Partners : public ServiceTest {
protected:
    Partners()
    {
        // No extras at first: the bundle has no icon until PalaverChatAndTimeline rewrites the
        // plist with one.
        writeInfo("");
        m_app.setDelegate(m_delegate);
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
    }
    ~Partners() override
    {
        // Each partner was installed with an idle exit; waiting for all three to end keeps their
        // answers out of the next test.
        for (const char* program : { "org.diru.partner-palaver", "com.strand.pipit", "com.corvo.kk" }) {
            auto inbox = ui::URLInbox::forProgram(program);
            ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
        }
    }
    // extra is inserted inside the top-level dict after the URL types; the bundle is reloaded so a
    // later rewrite, such as adding the icon, takes effect.
    void writeInfo(const std::string& extra)
    {
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleName</key><string>diru</string>
<key>CFBundleDisplayName</key><string>快递</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>)"
                                                   << PalaverId << "</string><string>pp" << PipitKey << "</string><string>corvo" << KKAppId
                                                   << "</string></array></dict></array>" << extra
                                                   << "</dict></plist>";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    }
    // The program path becomes argument zero; the return value is the program's exit code.
    int partner(const char* path, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), path);
        return diru::testing::runToEnd(arguments, m_env);
    }
    // The partner reads its answer from this per-program file in the device directory.
    void mode(const char* program, const std::string& text)
    {
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/" + program + ".mode", text));
    }
    // One JSON record per line for each message Palaver received; a missing file gives an empty
    // list.
    std::vector<nlohmann::json> palaverRecords()
    {
        std::vector<nlohmann::json> records;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-palaver.jsonl");
        for (std::string line; std::getline(file, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }

    diru::testing::TemporaryDirectory m_bundle;
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::vector<std::string> m_env;
};

TEST_F(Partners, PalaverChatAndTimeline)
{
    ASSERT_EQ(partner(PARTNER_PALAVER_PATH, { "--install", "--sdk-version", "1.2", "--idle-exit", "5" }), 0);
    VVSocialShareSDK::registerPVApp(std::string(PalaverId));
    m_app.launchWithOptions();
    auto config = VVSocialShareConfig::currentConfig();
    auto key = ui::Window::create();
    key->makeKeyAndVisible();
    // Returns the key window's HUD only while it shows the waiting label, otherwise null, so it
    // reads as a boolean in expectations.
    auto waiting = [&] {
        auto hud = VVSocialShareProgressHUD::HUDForView(key.get());
        return hud && hud->labelText() == "请稍后" ? hud : nullptr;
    };

    struct Case {
        const char* mode;
        const char* type;
        int state;
        long code;
        std::string scene;
    };
    // Each mode fixes the reported state and error code; scene "0" marks a chat and "1" the
    // timeline.
    const Case cases[] = {
        { "result=0", "palaver_session", VVSocialShareResultSuccess, 0, "0" },
        { "result=-2", "palaver_timeline", VVSocialShareResultCancel, 0, "1" },
        { "result=-3", "palaver_session", VVSocialShareResultFail, 1007, "0" },
    };
    for (const auto& c : cases) {
        mode("partner-palaver", c.mode);
        auto content = VVSocialShareContent::shareContentWithDescription(std::string("订单"), std::string("http://order.test/1"), std::string("快递"));
        content->addImageWithImageSource(media::ImageObject::create(noise(40, 30)), std::nullopt);
        size_t before = reports.size();
        VVSocialShareSDK::shareWithShareType(std::string(c.type), content, recorder());
        // The HUD is already up when shareWithShareType returns, so the conversion of the link
        // runs after the call.
        EXPECT_TRUE(waiting()) << "the key window waits while the link is converted";
        ASSERT_TRUE(waitForReports(before + 1)) << c.mode;
        EXPECT_FALSE(waiting());
        EXPECT_EQ(reports.back().state, c.state) << c.mode;
        EXPECT_EQ(reports.back().type, c.type) << c.mode;
        EXPECT_EQ(reports.back().error ? reports.back().error->code() : 0, c.code) << c.mode;
        // handleApp is back to None after every Palaver share, whatever the result.
        EXPECT_EQ(config->handleApp, VVSocialShareHandleNone) << c.mode;
        // The caller's content object is changed in place to carry the converted link, which is
        // also what Palaver receives.
        EXPECT_TRUE(content->url.starts_with("http://openapi.share.diru.test/s/")) << "the caller's content carries the converted link";
        auto record = palaverRecords().back();
        EXPECT_EQ(record["command"], 1010) << c.mode;
        EXPECT_EQ(record["scene"], c.scene) << c.mode;
        EXPECT_EQ(record["title"], "快递");
        EXPECT_EQ(record["mediaUrl"], content->url);
        EXPECT_GT(record["thumbBytes"].get<int>(), 0);
    }
    auto state = serviceState();
    // One conversion per case, but statistics only for the success case, naming the caller's
    // original link.
    EXPECT_EQ(state["links"].size(), 3u);
    ASSERT_EQ(state["statistics"].size(), 1u) << "statistics only after success";
    EXPECT_EQ(state["statistics"][0], (nlohmann::json { { "url", "http://order.test/1" }, { "media_type", "palaver" } })) << "with the caller's link";

    // Without a picture: the timeline gets text when no icon loads, a chat the message.
    mode("partner-palaver", "result=0");
    // With no picture and no icon, the timeline gets command 1020 with description, a space and
    // the link as title; a chat still gets command 1010, with no thumbnail bytes.
    for (const char* type : { "palaver_timeline", "palaver_session" }) {
        auto plain = VVSocialShareContent::shareContentWithDescription(std::string("单号 42"), std::string("http://order.test/2"), std::string("t"));
        size_t before = reports.size();
        VVSocialShareSDK::shareWithShareType(std::string(type), plain, recorder());
        ASSERT_TRUE(waitForReports(before + 1)) << type;
        auto record = palaverRecords().back();
        if (std::string(type) == "palaver_timeline") {
            EXPECT_EQ(record["command"], 1020);
            EXPECT_EQ(record["title"], "单号 42 " + plain->url);
            EXPECT_EQ(record["scene"], "1");
        } else {
            EXPECT_EQ(record["command"], 1010);
            EXPECT_EQ(record["thumbBytes"], 0);
        }
    }

    // The application's icon as thumbnail.
    auto icon = cg::ImagePNGRepresentation(noise(57, 57));
    ASSERT_TRUE(ns::writeFileAtomically(m_bundle.file("Icon.png"), std::string(reinterpret_cast<const char*>(icon->bytes()), icon->length())));
    // The icon file is written first; the rewritten plist names it, so the timeline share now goes
    // as 1010 with the icon as thumbnail.
    writeInfo("<key>CFBundleIconFile</key><string>Icon.png</string>");
    VVSocialShareSDK::shareWithShareType(std::string("palaver_timeline"), VVSocialShareContent::shareContentWithDescription("d", "http://order.test/3", "t"), recorder());
    ASSERT_TRUE(waitForReports(reports.size() + 1));
    EXPECT_EQ(palaverRecords().back()["command"], 1010);
    EXPECT_GT(palaverRecords().back()["thumbBytes"].get<int>(), 0);

    // A picture by address: read off the main thread; a failed read sends no thumbnail.
    auto jpeg = cg::ImageJPEGRepresentation(noise(50, 50), 0.8);
    // Both flags cross between the server's thread and the test's, hence atomics.
    std::atomic<bool> reading { false }, release { false };
    diru::testing::LoopbackHTTPServer pictures([&](const diru::testing::LoopbackHTTPServer::Request& request) {
        if (request.target == "/p.jpg") {
            // Held until the test has seen the indicator of the read.
            reading = true;
            // The reply is held at most 3000 × 10 ms = 30 s, so the server answers even if release
            // is never set.
            for (int i = 0; i < 3000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return diru::testing::LoopbackHTTPServer::Reply { 200, {}, std::string(reinterpret_cast<const char*>(jpeg->bytes()), jpeg->length()) };
        }
        // Any other path, /missing.jpg included, gets a 404, which leaves the share without a
        // thumbnail.
        return diru::testing::LoopbackHTTPServer::Reply { 404, {}, "gone" };
    });
    for (const char* path : { "/p.jpg", "/missing.jpg" }) {
        auto content = VVSocialShareContent::shareContentWithDescription("d", "http://order.test/4", "t");
        content->addImageWithImageSource(nullptr, pictures.url(path));
        size_t before = reports.size();
        // The screen the menu was opened over is gone: the read's indicator goes on the key window.
        config->topViewController = ui::ViewController::create();
        VVSocialShareSDK::shareWithShareType(std::string("palaver_timeline"), content, recorder());
        if (std::string(path) == "/p.jpg") {
            // Waiting until the server holds the request guarantees the read is in progress while
            // the HUD is checked.
            ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return reading.load(); }, 60));
            EXPECT_TRUE(waiting());
            release = true;
        }
        ASSERT_TRUE(waitForReports(before + 1)) << path;
        EXPECT_FALSE(waiting());
        EXPECT_EQ(reports.back().state, VVSocialShareResultSuccess) << path;
        EXPECT_EQ(palaverRecords().back()["command"], 1010) << path;
        // A failed picture read still ends in a successful share, only without thumbnail bytes.
        EXPECT_EQ(palaverRecords().back()["thumbBytes"].get<int>() > 0, std::string(path) == "/p.jpg") << path;
    }

    // A conversion reply without a link in text keeps the caller's link. The spoilt reply must meet
    // this share's conversion, not a statistics call the shares above still have on the way.
    auto successes = std::count_if(reports.begin(), reports.end(), [](const auto& report) { return report.state == VVSocialShareResultSuccess; });
    // Each success sends one statistics call; once the service has recorded all of them, the next
    // request it sees is this share's conversion.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return serviceState()["statistics"].size() >= static_cast<size_t>(successes); }, 60));
    // The mode set with "next" applies to the service's next request only.
    m_service->control("next", "mode=wrong_types");
    auto kept = VVSocialShareContent::shareContentWithDescription("d", "http://order.test/5", "t");
    VVSocialShareSDK::shareWithShareType(std::string("palaver_session"), kept, recorder());
    ASSERT_TRUE(waitForReports(reports.size() + 1));
    EXPECT_EQ(palaverRecords().back()["mediaUrl"], "http://order.test/5");

    // A request Palaver's interface refuses (text over its limit) fails at once and waits for nobody.
    auto tooLong = VVSocialShareContent::shareContentWithDescription(std::string(10300, 'x'), "http://order.test/6", "t");
    size_t before = reports.size();
    VVSocialShareSDK::shareWithShareType(std::string("palaver_timeline"), tooLong, recorder());
    ASSERT_TRUE(waitForReports(before + 1));
    EXPECT_EQ(reports.back().state, VVSocialShareResultFail);
    EXPECT_EQ(reports.back().error->code(), 1007);
    EXPECT_EQ(config->handleApp, VVSocialShareHandleNone);
}

// A share asked for while another's link is still being converted does not happen: its caller
// hears so at once, as a cancel, and the first share goes on to Palaver as it would alone.
TEST_F(Partners, ASecondPalaverShareDuringTheConversionIsAnsweredAsCancelled)
{
    // Installed with idle-exit 1 rather than 5.
    ASSERT_EQ(partner(PARTNER_PALAVER_PATH, { "--install", "--sdk-version", "1.2", "--idle-exit", "1" }), 0);
    VVSocialShareSDK::registerPVApp(std::string(PalaverId));
    m_app.launchWithOptions();
    auto key = ui::Window::create();
    key->makeKeyAndVisible();
    mode("partner-palaver", "result=0");
    auto content = [] { return VVSocialShareContent::shareContentWithDescription("d", "http://order.test/7", "t"); };
    VVSocialShareSDK::shareWithShareType(std::string("palaver_session"), content(), recorder());
    // The first share is still converting its link, so nothing has been reported yet.
    ASSERT_TRUE(reports.empty());
    VVSocialShareSDK::shareWithShareType(std::string("palaver_timeline"), content(), recorder());
    // The second share is answered synchronously, inside the call, with a bare cancel.
    ASSERT_EQ(reports.size(), 1u) << "answered before the call returns";
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    EXPECT_EQ(reports[0].type, "palaver_timeline");
    EXPECT_FALSE(reports[0].response);
    EXPECT_FALSE(reports[0].error);

    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[1].type, "palaver_session");
    // Only the first share reached Palaver, as a chat (scene "0").
    ASSERT_EQ(palaverRecords().size(), 1u) << "one message went to Palaver";
    EXPECT_EQ(palaverRecords()[0]["scene"], "0");
}

TEST_F(Partners, ThumbnailSizeRule)
{
    auto picture = noise(300, 200);
    // At 32767 bytes the encoded data is used as it is, even though 0xab filler is no image; at
    // 32768 the 300×200 picture is redrawn into a 100×100 thumbnail instead.
    for (size_t length : { 32767u, 32768u }) {
        auto message = palaver::PVMediaMessage::message();
        auto encoded = ns::Data::create(std::vector<uint8_t>(length, 0xab));
        VVSocialSharePV::setThumbnail(*message, picture, encoded);
        ASSERT_TRUE(message->thumbData);
        if (length == 32767) {
            EXPECT_TRUE(ns::isEqual(message->thumbData, encoded)) << "at the limit the bytes go as they are";
        } else {
            auto thumbnail = cg::Image::imageWithData(*message->thumbData);
            ASSERT_TRUE(thumbnail);
            EXPECT_EQ(thumbnail->size().width, 100);
            EXPECT_EQ(thumbnail->size().height, 100);
        }
    }
}

TEST_F(Partners, PipitSignOnExchangesAndStoresTheToken)
{
    ASSERT_EQ(partner(PARTNER_PIPIT_PATH, { "--install", "current", "--idle-exit", "5" }), 0);
    VVSocialShareSDK::enableStrandPipitSSOWithAppId(std::string(PipitKey));
    m_app.launchWithOptions();
    auto config = VVSocialShareConfig::currentConfig();
    auto store = VVSocialShareUserVector::defaultUserVector();

    mode("partner-pipit", "status=0");
    VVSocialShareSDK::authorizeWithShareType(std::string("strandpipit"), recorder());
    // handleApp is set to Pipit as soon as the sign-on starts.
    EXPECT_EQ(config->handleApp, VVSocialShareHandlePipit);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[0].type, "strandpipit");
    EXPECT_FALSE(reports[0].response);
    auto record = store->getUserInfoWithMediaType(std::string("strandpipit"));
    ASSERT_TRUE(record && record->isTokenInfoValid());
    // The stored token comes from the service's exchange; the partner's own token only appears as
    // media_token in the recorded exchange.
    EXPECT_TRUE(record->access_token->starts_with("2.st.")) << "the service's token, not the partner's";
    EXPECT_TRUE(record->session_key);
    // Expiry is about 3600 seconds from now, allowed 60 seconds of slack.
    EXPECT_NEAR(record->expires_in->timeIntervalSinceNow(), 3600, 60);
    auto exchanges = serviceState()["exchanges"];
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0], (nlohmann::json { { "media_type", "strandpipit" }, { "media_token", "2.00pipit-token" }, { "media_uid", "1234567890" } }));
    EXPECT_EQ(config->handleApp, VVSocialShareHandlePipit) << "a sign-on's handler stays";

    // The same answer again reports nothing more.
    ASSERT_FALSE(m_delegate->urls.empty());
    // The last answer is replayed; once the internal request is idle the report count must still
    // be one.
    VVSocialShareSDK::handleOpenURL(m_delegate->urls.back());
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !VVSocialShareInternalRequest::shareInternalRequest()->request(); }, 60));
    EXPECT_EQ(reports.size(), 1u);

    // status=-1 ends as a cancel, status=-3 as a failure with code 1 and "Unknown error".
    const std::pair<const char*, int> endings[] = { { "status=-1", VVSocialShareResultCancel }, { "status=-3", VVSocialShareResultFail } };
    for (const auto& [status, state] : endings) {
        mode("partner-pipit", status);
        size_t before = reports.size();
        VVSocialShareSDK::authorizeWithShareType(std::string("strandpipit"), recorder());
        ASSERT_TRUE(waitForReports(before + 1)) << status;
        EXPECT_EQ(reports.back().state, state) << status;
        if (state == VVSocialShareResultFail) {
            EXPECT_EQ(reports.back().error->code(), 1);
            EXPECT_EQ(reports.back().error->localizedDescription(), "Unknown error");
        }
    }

    // Exchanges the service spoils: one failure each, the stored record untouched.
    std::string token = *record->access_token;
    mode("partner-pipit", "status=0");
    for (const char* spoilt : { "array", "wrong_types", "truncated", "empty", "html500" }) {
        m_service->control("next", std::string("mode=") + spoilt);
        size_t before = reports.size();
        VVSocialShareSDK::authorizeWithShareType(std::string("strandpipit"), recorder());
        ASSERT_TRUE(waitForReports(before + 1)) << spoilt;
        // Exactly one report per spoilt exchange, never a second.
        EXPECT_EQ(reports.size(), before + 1) << spoilt;
        EXPECT_EQ(reports.back().state, VVSocialShareResultFail) << spoilt;
        EXPECT_EQ(reports.back().error->code(), 1) << spoilt;
        EXPECT_EQ(store->getUserInfoWithMediaType(std::string("strandpipit"))->access_token, token) << spoilt;
    }
    // Without a block the failure is one alert.
    m_service->control("next", "mode=array");
    VVSocialShareSDK::authorizeWithShareType(std::string("strandpipit"), nullptr);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !ui::AlertView::visibleAlertViews().empty(); }, 60));
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:1\n错误信息:Unknown error" });

    // A single share whose token has lapsed signs in first and publishes with the new token.
    auto lapsed = std::make_shared<VVSocialShareUserInfo>();
    lapsed->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("old") }, { "expires_in", ns::Number::numberWithInt(-5) } }));
    store->updateUserInfo(lapsed, "strandpipit");
    size_t before = reports.size();
    VVSocialShareSDK::shareWithShareType(std::string("strandpipit"), VVSocialShareContent::shareContentWithDescription("签收", "http://order.test/7", "t"), recorder());
    ASSERT_TRUE(waitForReports(before + 1));
    // On failure the message carries the error's description.
    EXPECT_EQ(reports.back().state, VVSocialShareResultSuccess) << (reports.back().error ? reports.back().error->description() : "");
    EXPECT_EQ(reports.back().type, "strandpipit");
    auto shares = serviceState()["shares"];
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["media_types"], "strandpipit");
    EXPECT_EQ(shares[0]["content"], "签收");
}

TEST_F(Partners, PipitSignOnNeedsACurrentClientAndAKey)
{
    m_app.launchWithOptions();
    auto manager = VVSocialShareSSOManager::shareSSOManager();
    auto config = VVSocialShareConfig::currentConfig();
    VVSocialShareSDK::enableStrandPipitSSOWithAppId(std::string(PipitKey));
    // The old client is installed after the key is enabled; sign-on must still refuse it.
    ASSERT_EQ(partner(PARTNER_PIPIT_PATH, { "--install", "old", "--idle-exit", "5" }), 0);
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("strandpipit"), recorder())) << "a 1.0 client cannot take a 2.1 sign-on";
    ASSERT_EQ(partner(PARTNER_PIPIT_PATH, { "--install", "current", "--idle-exit", "5" }), 0);
    // Neither a missing key nor an empty one allows a sign-on.
    VVSocialShareSDK::enableStrandPipitSSOWithAppId(std::nullopt);
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("strandpipit"), recorder())) << "no application key";
    VVSocialShareSDK::enableStrandPipitSSOWithAppId(std::string(""));
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("strandpipit"), recorder()));
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("kaixin"), recorder())) << "no partner application for this platform";
    EXPECT_EQ(config->handleApp, VVSocialShareHandleNone);
    // A refused sign-on reports nothing and leaves handleApp at None.
    EXPECT_TRUE(reports.empty());
}

TEST_F(Partners, KKSignOnThroughTheCorvoSession)
{
    // The Corvo kit's own services (policy, reports, statistics), which making its session starts.
    diru::testing::LoopbackHTTPServer corvoServices([](const diru::testing::LoopbackHTTPServer::Request&) {
        return diru::testing::LoopbackHTTPServer::Reply { 200, {}, "" };
    });
    // The three Corvo hosts on port 80 are redirected to the loopback server, which answers every
    // request with an empty 200.
    for (const char* host : { "cgi.corvo.test", "report.corvo.test", "analysis.corvo.test" })
        net::HostMap::shared().setEntry({ host, 80, "127.0.0.1", corvoServices.port() });
    // Corvo's configuration and parameters are reset here and again at the end so no state crosses
    // tests.
    corvo::ConfigManager::resetForTesting();
    corvo::OpenApi::clearParam();
    auto manager = VVSocialShareSSOManager::shareSSOManager();
    // Without a KK client, and then without a KK app id, sign-on is refused and no session object
    // exists.
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("kkdenglu"), recorder())) << "no KK client";
    ASSERT_EQ(partner(PARTNER_CORVO_PATH, { "--install", "kk", "--idle-exit", "5" }), 0);
    EXPECT_FALSE(manager->doSSOWithShareType(std::string("kkdenglu"), recorder())) << "no KK application id";
    EXPECT_FALSE(manager->getKKSSOObj());
    VVSocialShareSDK::enableKKSSOWithAppId(std::string(KKAppId));
    m_app.launchWithOptions();
    // Once the id is enabled and the app launched a session exists, and every later sign-on reuses
    // it.
    auto session = manager->getKKSSOObj();
    ASSERT_TRUE(session);

    struct Case {
        const char* mode;
        int state;
        long code;
    };
    // "allow" succeeds, "deny" becomes a cancel and anything else a failure with code 1.
    const Case cases[] = {
        { "answer=allow\nexpires_in=3600\n", VVSocialShareResultSuccess, 0 },
        { "answer=deny\n", VVSocialShareResultCancel, 0 },
        { "answer=garbage\n", VVSocialShareResultFail, 1 },
    };
    for (const auto& c : cases) {
        mode("partner-corvo", c.mode);
        size_t before = reports.size();
        VVSocialShareSDK::authorizeWithShareType(std::string("kkdenglu"), recorder());
        EXPECT_EQ(VVSocialShareConfig::currentConfig()->handleApp, VVSocialShareHandleKK) << c.mode;
        ASSERT_TRUE(waitForReports(before + 1)) << c.mode;
        EXPECT_EQ(reports.size(), before + 1) << c.mode;
        EXPECT_EQ(reports.back().state, c.state) << c.mode;
        EXPECT_EQ(reports.back().type, "kkdenglu") << c.mode;
        EXPECT_EQ(reports.back().error ? reports.back().error->code() : 0, c.code) << c.mode;
        EXPECT_EQ(manager->getKKSSOObj(), session) << "one session for every sign-on";
    }
    // Only the allowed sign-on reaches the exchange.
    auto exchanges = serviceState()["exchanges"];
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0], (nlohmann::json { { "media_type", "kkdenglu" }, { "media_token", "5F1E2D3C4B5A69788796A5B4C3D2E1F0" },
                                { "media_uid", "A1B2C3D4E5F60718293A4B5C6D7E8F90" } }));
    auto record = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kkdenglu"));
    ASSERT_TRUE(record && record->isTokenInfoValid());
    EXPECT_TRUE(record->access_token->starts_with("2.kk."));

    // The KK client asked for the 22 permissions, in order.
    std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
    std::string first;
    std::getline(file, first);
    EXPECT_NE(first.find("\"scope\":\"get_user_info,get_simple_userinfo,add_album,add_idol,add_one_blog,add_pic_t,add_share,add_topic,check_page_fans,"
                         "del_idol,del_t,get_fanslist,get_idollist,get_info,get_other_info,get_repost_list,list_album,upload_pic,get_vip_info,"
                         "get_vip_rich_info,get_intimate_friends_pipit,match_nick_tips_pipit\""),
        std::string::npos)
        << first;

    // The open API out of reach: the sign-on succeeds, the exchange fails, nothing is stored.
    m_service->stop();
    VVSocialShareSDK::clearAuthorizeWithShareType(std::string("kkdenglu"));
    mode("partner-corvo", "answer=allow\n");
    size_t before = reports.size();
    VVSocialShareSDK::authorizeWithShareType(std::string("kkdenglu"), recorder());
    ASSERT_TRUE(waitForReports(before + 1));
    EXPECT_EQ(reports.back().state, VVSocialShareResultFail);
    EXPECT_EQ(reports.back().error->code(), 1);
    EXPECT_FALSE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kkdenglu")));
    // The manager is destroyed and Corvo reset so later tests start without this session.
    VVSocialShareSSOManager::destroyManager();
    corvo::ConfigManager::resetForTesting();
    corvo::OpenApi::clearParam();
}

} // namespace
} // namespace share::testing
