// The kit against the open-API stand-in: user information, single and batch shares with a
// picture, a picture address and none, tokens the service expired, calls running together, and
// the replies the service spoils on request.
#include "tests/share/service_fixture.h"

#include "share/internal_request.h"
#include "share/share_calls.h"
#include "share/share_request.h"

#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"

#include <set>

namespace share::testing {
namespace {

using Service = ServiceTest;

// Wraps a blank bitmap of the given size (no alpha channel) as an image object; the tests only
// check its width and height after the trip through the service, so the pixels never matter.
std::shared_ptr<media::ImageObject> picture(int width, int height)
{
    return media::ImageObject::create(cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBNoAlpha)));
}

std::string member(const Report& report, const char* key)
{
    auto reply = ns::as<ns::Dictionary>(report.response);
    auto text = reply ? reply->objectForKeyAs<ns::String>(key) : nullptr;
    return text ? text->utf8() : std::string("<none>");
}

// Order matters: the first call runs before any sign-in, and the fixed report indices below assume
// each step adds exactly one report (two user-information reports, four share cases, then the
// expired token at index 6).
TEST_F(Service, UserInformationAndSingleShares)
{
    VVSocialShareSDK::getUserInfoWithShareType(std::string("kaixin"), recorder());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultFail) << "no record: only client_type is sent";
    EXPECT_EQ(reports[0].error->code(), 100);
    EXPECT_EQ(reports[0].error->localizedDescription(), "Missing parameter");

    // Stores a token from the service's control route under kaixin, so the second call carries it
    // and the service answers with its record for that platform.
    signIn("kaixin");
    VVSocialShareSDK::getUserInfoWithShareType(std::string("kaixin"), recorder());
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[1].type, "kaixin");
    EXPECT_EQ(member(reports[1], "name"), "快递用户 kaixin");

    // picUrl is what the service should record as pic_url; picBytes of -1 asks for the uploaded
    // picture to be fetched and checked, 0 expects no uploaded bytes.
    struct Case {
        const char* what;
        ns::Id image;
        Text imageUrl;
        std::string picUrl;
        long long picBytes;
    };
    // The cases cover no picture, address only, data only, and both; with both, the address is
    // recorded and no bytes arrive, so the picture data is not uploaded.
    const Case cases[] = {
        { "no picture", nullptr, std::nullopt, "", 0 },
        { "picture address", nullptr, std::string("http://p.test/1.jpg"), "http://p.test/1.jpg", 0 },
        { "picture data", picture(64, 48), std::nullopt, "", -1 },
        { "both: the address wins", picture(64, 48), std::string("http://p.test/2.jpg"), "http://p.test/2.jpg", 0 },
    };
    for (const auto& c : cases) {
        // The description holds non-ASCII text and an ampersand so the form encoding is exercised;
        // the service must record it unchanged.
        auto content = VVSocialShareContent::shareContentWithDescription(std::string("单号 123 & more"), std::string("http://order.test/1"), std::string("t"));
        content->addImageWithImageSource(c.image, c.imageUrl);
        // Counting from the current size lets each turn wait for exactly its own report.
        size_t before = reports.size();
        VVSocialShareSDK::shareWithShareType(std::string("kaixin"), content, recorder());
        ASSERT_TRUE(waitForReports(before + 1)) << c.what;
        EXPECT_EQ(reports.back().state, VVSocialShareResultSuccess) << c.what << (reports.back().error ? reports.back().error->description() : "");
        EXPECT_EQ(reports.back().type, "kaixin") << c.what;
        // Cases run one at a time, so the service's last recorded share belongs to this case.
        auto share = serviceState()["shares"].back();
        EXPECT_EQ(share["content"], "单号 123 & more") << c.what;
        EXPECT_EQ(share["url"], "http://order.test/1") << c.what;
        EXPECT_EQ(share["pic_url"], c.picUrl) << c.what;
        // For picture data the service keeps the uploaded bytes; they are fetched by share id and
        // decoded, and the 64 by 48 size must survive, sent under the name file.png.
        if (c.picBytes < 0) {
            auto bytes = m_service->controlGet("picture/" + std::to_string(share["id"].get<long long>()));
            auto image = cg::Image::imageWithData(*ns::Data::withString(bytes));
            ASSERT_TRUE(image) << c.what;
            EXPECT_EQ(image->size().width, 64);
            EXPECT_EQ(image->size().height, 48);
            EXPECT_EQ(share["pic_name"], "file.png");
        } else {
            EXPECT_EQ(share["pic_bytes"], 0) << c.what;
        }
    }

    // A token the service expired while the kit still counts it valid.
    auto token = ns::UserDefaults::standardUserDefaults()->dictionaryForKey("share_sdk_kaixin")->objectForKeyAs<ns::String>("access_token")->utf8();
    // The kit's own store still counts this token valid (3600 seconds from signIn), so it is sent
    // anyway and the service's code 111 is what reaches the handler.
    m_service->control("expire", "token=" + token);
    VVSocialShareSDK::shareWithShareType(std::string("kaixin"), VVSocialShareContent::shareContentWithDescription("d", "u", "t"), recorder());
    // Seven reports: two user-information calls, four share cases, and this share.
    ASSERT_TRUE(waitForReports(7));
    EXPECT_EQ(reports[6].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[6].error->code(), 111);
    EXPECT_EQ(reports[6].error->localizedDescription(), "Session expired");

    // Without network nothing is sent.
    auto sent = serviceState()["shares"].size();
    // Flags of 0 count the network as unreachable.
    net::testing::setReachabilityFlags(0);
    VVSocialShareSDK::shareWithShareType(std::string("kaixin"), VVSocialShareContent::shareContentWithDescription("d", "u", "t"), recorder());
    // No run-loop wait: the failure is reported before the call returns.
    ASSERT_EQ(reports.size(), 8u);
    EXPECT_EQ(reports[7].error->code(), 1001);
    // With no handler the same failure shows as an alert; takeAlerts reads and dismisses it.
    VVSocialShareSDK::getUserInfoWithShareType(std::string("kaixin"), nullptr);
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:1001\n错误信息:No network" });
    // The share count taken before going offline is unchanged, so nothing reached the service.
    EXPECT_EQ(serviceState()["shares"].size(), sent);
    // The service log covers every request of this case; user information and both share routes
    // must have gone over https only.
    auto schemes = schemesByPath();
    for (const char* path : { "/social/api/2.0/user/info", "/social/api/2.0/share", "/social/api/2.0/share/upload" })
        EXPECT_EQ(schemes[path], std::set<std::string> { "https" }) << path;
}

// The user's text is the user's: one holding the multipart boundary line arrives whole in its
// own field and adds or replaces none of the signed post's.
TEST_F(Service, ASharedTextHoldingTheBoundaryLineArrivesAsOneField)
{
    signIn("kaixin");
    // Lines that would read as two more form fields, url and pic_url, if the body were framed with
    // the same boundary unescaped; the service must instead record the whole text as content and
    // keep url and pic_url as the kit set them.
    const std::string text = std::string("单号 123\r\n--") + VVSocialShareMultipartBoundary
        + "\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nhttp://evil.test/\r\n--" + VVSocialShareMultipartBoundary
        + "\r\nContent-Disposition: form-data; name=\"pic_url\"\r\n\r\nhttp://evil.test/p.jpg";
    auto content = VVSocialShareContent::shareContentWithDescription(text, std::string("http://order.test/1"), std::nullopt);
    // Picture data makes the kit send a multipart upload, which is where the boundary matters.
    content->addImageWithImageSource(picture(16, 12), std::nullopt);
    VVSocialShareSDK::shareWithShareType(std::string("kaixin"), content, recorder());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess) << (reports[0].error ? reports[0].error->description() : "");
    auto shares = serviceState()["shares"];
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["content"], text);
    EXPECT_EQ(shares[0]["url"], "http://order.test/1");
    // An empty pic_url and the file.png name show the injected fields took no effect and the
    // picture arrived as its own part.
    EXPECT_EQ(shares[0]["pic_url"], "");
    EXPECT_EQ(shares[0]["pic_name"], "file.png");
}

TEST_F(Service, BatchShares)
{
    // Both platforms need stored tokens; the batch gives one report whose type joins the platforms
    // with a comma in the order given.
    signIn("strandpipit");
    signIn("kaixin");
    auto types = ns::Array::create({ ns::str("strandpipit"), ns::str("kaixin") });
    auto content = VVSocialShareContent::shareContentWithDescription(std::string("批量"), std::string("http://order.test/2"), std::nullopt);
    content->addImageWithImageSource(picture(30, 20), std::nullopt);
    VVSocialShareSDK::shareToCommunitiesWithShareTypes(types, content, recorder());
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[0].type, "strandpipit,kaixin");
    EXPECT_EQ(member(reports[0], "success"), "strandpipit,kaixin");
    EXPECT_EQ(serviceState()["shares"][0]["pic_name"], "file.png");

    // Has the service leave kaixin out of the batch's success list; the kit passes that member
    // through, so the report shows only strandpipit.
    m_service->control("leave_out", "media_type=kaixin");
    // No link and only a picture address: the batch goes without upload and the service records
    // the address.
    auto plain = VVSocialShareContent::shareContentWithDescription(std::string("批量"), std::nullopt, std::nullopt);
    plain->addImageWithImageSource(nullptr, std::string("http://p.test/3.jpg"));
    VVSocialShareSDK::shareToCommunitiesWithShareTypes(types, plain, recorder());
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(member(reports[1], "success"), "strandpipit");
    EXPECT_EQ(serviceState()["shares"][1]["pic_url"], "http://p.test/3.jpg");

    // A platform without a valid token stops the batch: nothing is sent, nobody signs in.
    VVSocialShareSDK::shareToCommunitiesWithShareTypes(ns::Array::create({ ns::str("kaixin"), ns::str("kkpipit"), ns::str("kkdenglu") }), plain, recorder());
    // Neither kkpipit nor kkdenglu has a token in this case; the report names the first one met,
    // kkpipit, with code 1002, and arrives before the call returns.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[2].type, "kkpipit");
    EXPECT_EQ(reports[2].error->code(), 1002);
    EXPECT_EQ(serviceState()["shares"].size(), 2u);
    // No sign-in app was started for the missing platform.
    EXPECT_EQ(VVSocialShareConfig::currentConfig()->handleApp, VVSocialShareHandleNone);
    auto schemes = schemesByPath();
    for (const char* path : { "/social/api/2.0/share_batch", "/social/api/2.0/share_batch/upload" })
        EXPECT_EQ(schemes[path], std::set<std::string> { "https" }) << path;
}

TEST_F(Service, EveryCallAnswersItsOwnHandlerOnce)
{
    signIn("kaixin");
    signIn("kkpipit");
    auto internal = VVSocialShareInternalRequest::shareInternalRequest();
    // One list per call so each handler can be checked to have been answered exactly once.
    std::vector<Report> conversion, statistics, exchange;
    // The returned handler holds the list by reference; the lists live until the test ends, after
    // every answer has been waited for.
    auto into = [](std::vector<Report>& list) {
        return [&list](int state, const Text& type, const ns::Id& response, const std::shared_ptr<ns::Error>& error) { list.push_back({ state, type, response, error }); };
    };
    // All started before any answers.
    internal->convertShareUrlWithStatisticsType(2, std::string("http://order.test/9"), into(conversion));
    // Two statistics calls, one with no handler; the handlerless one gives no report, so its
    // arrival is checked on the service's side.
    internal->statisticsShareUrlWithStatisticsType(7, std::string("http://order.test/9"), into(statistics));
    internal->statisticsShareUrlWithStatisticsType(1, std::string("http://order.test/9"), nullptr);
    internal->convertThirdPlatformTokenWithMediaType(std::string("kkdenglu"), std::string("kk-token"), std::nullopt, into(exchange));
    auto userInfo = VVSocialShareGetUserInfo::shareUserInfoRequest();
    userInfo->getUserInfoWithMediaType(std::string("kaixin"), recorder());
    userInfo->getUserInfoWithMediaType(std::string("kkpipit"), recorder());
    // The first wait covers every handler; the second waits for both statistics entries on the
    // service, since one call reports nothing.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return reports.size() == 2 && conversion.size() && statistics.size() && exchange.size(); }, 60));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return serviceState()["statistics"].size() == 2; }, 60));
    EXPECT_EQ(conversion.size(), 1u);
    EXPECT_TRUE(member(conversion[0], "url").starts_with("http://openapi.share.diru.test/s/")) << member(conversion[0], "url");
    EXPECT_EQ(member(statistics[0], "result"), "ok");
    EXPECT_EQ(exchange[0].state, VVSocialShareResultSuccess);
    EXPECT_FALSE(exchange[0].type);
    // The two user-information calls ran together, so their answers may come in either order; they
    // are compared as a set, then each report's type must match its own reply's media_type,
    // showing no answer was given to the other call's handler.
    std::set<std::string> users { member(reports[0], "media_type"), member(reports[1], "media_type") };
    EXPECT_EQ(users, (std::set<std::string> { "kaixin", "kkpipit" }));
    for (const auto& report : reports)
        EXPECT_EQ(report.type, member(report, "media_type")) << "each answer under its own call's type";
    auto state = serviceState();
    // The conversion with statistics type 2 is recorded under sms.
    EXPECT_EQ(state["links"][0]["media_type"], "sms");
    // The calls ran together, so the service saw them in any order.
    std::multiset<std::string> channels { state["statistics"][0]["media_type"], state["statistics"][1]["media_type"] };
    EXPECT_EQ(channels, (std::multiset<std::string> { "email", "palaver" })) << "an unknown statistics type counts as Palaver";
    EXPECT_EQ(state["exchanges"][0], (nlohmann::json { { "media_type", "kkdenglu" }, { "media_token", "kk-token" }, { "media_uid", "" } }));
    // Conversion and statistics go over http; the token exchange goes over https.
    auto schemes = schemesByPath();
    EXPECT_EQ(schemes["/social/api/2.0/share/back/url"], std::set<std::string> { "http" });
    EXPECT_EQ(schemes["/social/api/2.0/share/statistics"], std::set<std::string> { "http" });
    EXPECT_EQ(schemes["/social/oauth/2.0/token"], std::set<std::string> { "https" });

    // A cancelled call tells nobody; the next one is answered.
    m_service->control("next", "mode=stall");
    userInfo->getUserInfoWithMediaType(std::string("kaixin"), recorder());
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return serviceState()["stalled"] == 1; }, 60));
    userInfo->cancelRequest();
    EXPECT_FALSE(userInfo->request());
    userInfo->getUserInfoWithMediaType(std::string("kaixin"), recorder());
    // Had the cancelled call reported, it would have filled index 2 instead of the later call's
    // success.
    ASSERT_TRUE(waitForReports(3));
    EXPECT_EQ(reports[2].state, VVSocialShareResultSuccess);
}

TEST_F(Service, SpoiltReplies)
{
    signIn("kaixin");
    struct Case {
        const char* mode;
        int state;
        long code;
        std::string domain;
    };
    // Replies shaped as an array or with wrong member types still succeed; truncated, empty and
    // HTML 500 replies fail with code 2 in the kit's domain; a stalled reply fails with the URL
    // loading time-out code.
    const Case cases[] = {
        { "array", VVSocialShareResultSuccess, 0, "" },
        { "wrong_types", VVSocialShareResultSuccess, 0, "" },
        { "truncated", VVSocialShareResultFail, 2, VVSocialShareErrorDomain },
        { "empty", VVSocialShareResultFail, 2, VVSocialShareErrorDomain },
        { "html500", VVSocialShareResultFail, 2, VVSocialShareErrorDomain },
        { "stall", VVSocialShareResultFail, -1001, "NSURLErrorDomain" },
    };
    for (const auto& c : cases) {
        // Only the stalled reply waits for the time-out: a one-second limit on every case fails
        // sound replies on a loaded machine.
        VVSocialShareRequest::setTimeoutIntervalForTesting(std::string(c.mode) == "stall" ? 1 : 0);
        // Each mode runs with a handler and without one, the service's mode set again before each
        // call.
        for (bool withBlock : { true, false }) {
            m_service->control("next", std::string("mode=") + c.mode);
            size_t before = reports.size();
            // An empty handler makes the kit report through an alert, so the fail cases give one
            // alert and the success cases none.
            VVSocialShareSDK::getUserInfoWithShareType(std::string("kaixin"), withBlock ? recorder() : ShareResultHandler());
            if (withBlock) {
                ASSERT_TRUE(waitForReports(before + 1)) << c.mode;
                // Checked straight after the wait, so a second report from the same call by then
                // fails here.
                EXPECT_EQ(reports.size(), before + 1) << c.mode;
                EXPECT_EQ(reports.back().state, c.state) << c.mode;
                if (c.state == VVSocialShareResultFail) {
                    EXPECT_EQ(reports.back().error->code(), c.code) << c.mode;
                    EXPECT_EQ(reports.back().error->domain(), c.domain) << c.mode;
                }
            } else {
                // The call is over once the user-information object holds no request.
                ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !VVSocialShareGetUserInfo::shareUserInfoRequest()->request(); }, 30)) << c.mode;
                EXPECT_EQ(takeAlerts().size(), c.state == VVSocialShareResultFail ? 1u : 0u) << c.mode;
            }
        }
    }
    // Restores 0, the value every case but the stall uses.
    VVSocialShareRequest::setTimeoutIntervalForTesting(0);
    // None of the spoilt replies cleared the stored token.
    auto stored = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kaixin"));
    EXPECT_TRUE(stored->isTokenInfoValid()) << "the store is untouched";
}

} // namespace
} // namespace share::testing
