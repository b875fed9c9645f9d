// The signed-in session's open-API calls against the local open platform: what each call sends,
// what reaches the session delegate (converted where the call says so), refusals, cancelling,
// upload progress on the virtual clock, the avatar change through its screen, the story share by
// the story page and by the KZone program, and a call refused for want of a permission.
#include "oauth_fixture.h"

#include "tests/support/run_program.h"

#include "partner-kit/open-api/cr_param_dictionaries.h"
#include "partner-kit/screens/cr_ui_kit.h"
#include "partner-kit/screens/ui_notify_view.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/window.h"

#include <fstream>
#include <span>

namespace corvo::testing {
namespace {

using json = nlohmann::ordered_json;

// The access token signIn has the platform issue, so the platform accepts it; every signed call is
// expected to carry it unchanged as its access_token field.
constexpr const char* Token = "7A1C0E5B3D9F4A2E8C6B0D1F3E5A7C9B";
// The open id paired with Token at issue time; calls are checked to send it as openid, and the
// KZone story as hopenid.
constexpr const char* OpenId = "6B1F3C2D4E5A69788796A5B4C3D2E1F0";

// The session delegate: every answer, progress report and close it hears, in order.
class Calls : public Outcomes {
public:
    // One answer from the kit: the name of the delegate method that received it, plus its
    // response, kept in arrival order so that last() is always the newest.
    struct Heard {
        std::string callback;
        std::shared_ptr<APIResponse> response;
    };
    // The arguments of one upload-progress report. The upload test checks that sent equals the
    // growth of written since the previous report.
    struct Progress {
        int32_t sent, written, expected;
        ns::Id userData;
    };

    // Each answer override passes its own method name to note, so a case can check which callback
    // an answer reached, not only that one arrived.
    void getUserInfoResponse(const std::shared_ptr<APIResponse>& r) override { note("getUserInfoResponse", r); }
    void getListAlbumResponse(const std::shared_ptr<APIResponse>& r) override { note("getListAlbumResponse", r); }
    void getListPhotoResponse(const std::shared_ptr<APIResponse>& r) override { note("getListPhotoResponse", r); }
    void addShareResponse(const std::shared_ptr<APIResponse>& r) override { note("addShareResponse", r); }
    void uploadPicResponse(const std::shared_ptr<APIResponse>& r) override { note("uploadPicResponse", r); }
    void addAlbumResponse(const std::shared_ptr<APIResponse>& r) override { note("addAlbumResponse", r); }
    void addOneBlogResponse(const std::shared_ptr<APIResponse>& r) override { note("addOneBlogResponse", r); }
    void checkPageFansResponse(const std::shared_ptr<APIResponse>& r) override { note("checkPageFansResponse", r); }
    void addTopicResponse(const std::shared_ptr<APIResponse>& r) override { note("addTopicResponse", r); }
    void setUserHeadpicResponse(const std::shared_ptr<APIResponse>& r) override { note("setUserHeadpicResponse", r); }
    void getVipInfoResponse(const std::shared_ptr<APIResponse>& r) override { note("getVipInfoResponse", r); }
    void getVipRichInfoResponse(const std::shared_ptr<APIResponse>& r) override { note("getVipRichInfoResponse", r); }
    void matchNickTipsResponse(const std::shared_ptr<APIResponse>& r) override { note("matchNickTipsResponse", r); }
    void getIntimateFriendsResponse(const std::shared_ptr<APIResponse>& r) override { note("getIntimateFriendsResponse", r); }
    // Returning true declares that this delegate takes story answers; the story tests expect every
    // result as a sendStoryResponse entry in heard.
    bool implementsSendStoryResponse() const override { return true; }
    void sendStoryResponse(const std::shared_ptr<APIResponse>& r) override { note("sendStoryResponse", r); }
    // userData is stored as received so the upload test can compare it by identity with the tag
    // the call was started with.
    void corvoOAuthDidSendBodyData(CorvoOAuth*, int32_t sent, int32_t written, int32_t expected, const ns::Id& userData) override
    {
        progress.push_back({ sent, written, expected, userData });
    }
    // Collects every screen the kit asks the app to close. The avatar flow expects exactly one
    // entry, the avatar screen itself, and none after a refused upload.
    void corvoOAuthDoCloseViewController(CorvoOAuth*, const std::shared_ptr<ui::ViewController>& screen) override { closed.push_back(screen); }
    bool implementsCorvoNeedPerformIncrAuth() const override { return true; }
    bool implementsCorvoDidUpdate() const override { return true; }
    // Records the permissions the refused call needed, joined by commas, and returns allowIncr.
    // The permission test expects no answer when this returns false, and one answer when it
    // returns true.
    bool corvoNeedPerformIncrAuth(CorvoOAuth*, const std::shared_ptr<ns::Array>& permissions) override
    {
        incrAsked.push_back(permissions->componentsJoinedByString(",")->utf8());
        return allowIncr;
    }

    void note(const char* callback, const std::shared_ptr<APIResponse>& response) { heard.push_back({ callback, response }); }

    std::vector<Heard> heard;
    std::vector<Progress> progress;
    std::vector<std::shared_ptr<ui::ViewController>> closed;
    std::vector<std::string> incrAsked;
    // Defaults to allowing, so only the permission test, which sets it per round, ever refuses.
    bool allowIncr = true;
};

// Builds an opaque test image. When noisy is false every pixel has one colour, which compresses
// well. When noisy is true the pixels are pseudo-random, which compresses poorly. The avatar tests
// rely on this to steer the upload between PNG and JPEG.
std::shared_ptr<cg::Image> picture(int width, int height, bool noisy)
{
    // The pixel count is computed in size_t; for the largest case, 3265 × 2448 gives 7,992,720
    // pixels, or about 32 MB of bytes.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // A fixed seed makes every call with the same arguments produce the same pixels, so rendered
    // output and uploads repeat from run to run.
    uint32_t seed = 12345;
    for (auto& pixel : pixels) {
        // A linear congruential step; uint32_t arithmetic wraps modulo 2^32, so overflow here is
        // defined behaviour.
        seed = seed * 1664525 + 1013904223;
        // Alpha is forced to 0xff so every pixel is opaque. The noisy branch takes the top 24 bits
        // of the seed as colour; the plain branch uses one fixed colour.
        pixel = 0xff000000 | (noisy ? (seed >> 8) : 0x4a7ab0);
    }
    // Reinterprets the pixel words as a byte span of 4 bytes per pixel, in the host's word byte
    // order, without copying.
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
    // With alpha always full, premultiplying leaves the colour channels unchanged.
    return cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::ARGBPremultiplied, bytes));
}

// Builds the parameters for setUserHeadpic from an image and an optional file name. A null name
// leaves the file name unset, and the upload then falls back to the name "kkPic", as the PNG/JPEG
// test shows.
std::shared_ptr<ns::Dictionary> avatarParams(const std::shared_ptr<cg::Image>& image, const char* fileName)
{
    auto params = CRSetUserHeadpic::dictionary();
    params->setParamImage(image);
    params->setParamFileName(fileName ? ns::str(fileName) : nullptr);
    return params;
}

// Starts a session without the sign-on pages: the platform issues the token directly, and the
// session's token, expiry and open id are set by hand.
class SignedIn : public OAuthFixture {
protected:
    // scope is passed to the platform's issue call. The permission test passes a narrow scope so
    // that get_vip_info is refused.
    void signIn(const std::vector<std::string>& scope = {})
    {
        // The token is issued before the session uses it, so the platform recognises it on the
        // first call.
        m_platform->issueToken(Token, OpenId, scope);
        // Replaces any session the fixture made with one whose delegate is m_calls, so answers
        // land in Calls rather than the plain Outcomes.
        m_oauth = CorvoOAuth::initWithAppId(ns::str(AppId), m_calls);
        m_oauth->setAccessToken(ns::str(Token));
        // The token is valid for one hour ahead; the "expired" case moves this to one second in
        // the past.
        m_oauth->setExpirationDate(ns::Date::now()->dateByAddingTimeInterval(3600));
        m_oauth->setOpenId(ns::str(OpenId));
    }
    // Waits until at least count answers have arrived. Loops pass a running total, because heard
    // is never cleared between calls.
    bool heard(size_t count, double seconds = 30) { return runUntil([&] { return m_calls->heard.size() >= count; }, seconds); }
    // Precondition: heard is not empty. Callers use this only after heard() has returned true.
    const Calls::Heard& last() const { return m_calls->heard.back(); }
    // Precondition: the platform has recorded at least one open-API call; this returns the newest
    // one.
    json lastCall() { return recorded("openapi").back(); }
    // The multipart part of that name in the last call (the platform lists parts by name).
    json partOfLastCall(const std::string& name)
    {
        const json call = lastCall();
        for (const auto& part : call["parts"])
            if (part["name"] == name)
                return part;
        // A null JSON value means no part had that name; callers either test is_null or let the
        // comparison that follows fail.
        return nullptr;
    }

    std::shared_ptr<Calls> m_calls = std::make_shared<Calls>();
};

// Adds a visible app window and a UI testing session to the signed-in fixture, for cases whose
// screens and pages are shown.
class OpenApiCallsTest : public SignedIn {
protected:
    OpenApiCallsTest()
    {
        // Sets where reference pictures are read and rendered ones written for
        // screenMatchesReference.
        ui::testing::setPictureFolders(PARTNER_KIT_OAUTH_REFERENCES_DIR, PARTNER_KIT_OAUTH_RENDERED_DIR);
        // The app window is made key and visible so kit screens have something to cover; cases
        // then check that its origin.x returns to 0 after a screen closes.
        m_app_window->setBackgroundColor(cg::Color(0.2, 0.45, 0.7, 1));
        m_app_window->makeKeyAndVisible();
    }

    // Returns null at each missing step: no UI kit, no kit window, or a root view controller that
    // is not the avatar screen.
    std::shared_ptr<SetHeadImageViewController> avatarScreen() const
    {
        auto kit = m_oauth->tcUiKit();
        auto window = kit ? kit->window() : nullptr;
        return window ? std::dynamic_pointer_cast<SetHeadImageViewController>(window->rootViewController()) : nullptr;
    }
    // Returns false when no view shows the text, so an ASSERT on it stops the case instead of
    // tapping nothing.
    bool tapText(const char* text, const std::shared_ptr<ui::View>& root)
    {
        auto view = ui::testing::findViewWithText(text, root.get());
        return view && ui::testing::tap(*view);
    }
    std::shared_ptr<ui::WebView> storyPage() const
    {
        // tcUiKit() is called twice in this chain; each step yields null when the one before it is
        // missing.
        auto kit = m_oauth->tcUiKit() ? m_oauth->tcUiKit()->webViewKit() : nullptr;
        auto page = kit ? kit->webViewController() : nullptr;
        return page ? page->webview() : nullptr;
    }
    // Advances the virtual clock 0.3 s to let the presentation run, then waits until the page has
    // finished loading and shows two links, the ones the story cases tap by their text.
    bool storyPageShows()
    {
        ui::testing::advanceClock(0.3);
        return runUntil([&] { return storyPage() && !storyPage()->isLoading() && storyPage()->pageLinks().size() == 2; });
    }
    bool tapLink(const std::string& text)
    {
        auto web = storyPage();
        return web && ui::testing::tapLink(*web, text);
    }

    // Declared before m_app_window, so members initialise in that order and the testing session
    // exists before the window is created.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_app_window = ui::Window::create(ui::Screen::mainScreen().bounds());
};

struct CallCase {
    const char* callback;
    std::function<bool(CorvoOAuth&)> start;
    const char* method;
    const char* path;
    json sent;          // the caller's fields as the platform received them
    // A key that must be present in the reply's jsonResponse, proving the answer belongs to this
    // call and not another.
    const char* answer; // a member of the reply that shows it is this call's
    // When true, the kit fills errorMsg even on success (expected to be "操作成功"); when false,
    // errorMsg stays null on success.
    bool converted;
};

// The parameter dictionaries are built once. The [=] lambdas capture their shared_ptrs by value,
// so each dictionary lives as long as the case that starts it.
std::vector<CallCase> callCases()
{
    auto listPhoto = CRListPhotoDic::dictionary();
    listPhoto->setParamAlbumid(ns::str("V10Album0001"));
    auto share = CRAddShareDic::dictionary();
    share->setParamTitle(ns::str("快递到了"));
    // The & and = inside the URL check that a field value is encoded as one field, not split into
    // extra ones.
    share->setParamUrl(ns::str("http://www.corvo.test/s?a=1&b=2"));
    share->setParamSummary(ns::str("三天到达"));
    auto upload = CRUploadPicDic::dictionary();
    upload->setParamPhotodesc(ns::str("包裹"));
    upload->setParamTitle(ns::str("box.jpg"));
    upload->setParamPicture(picture(40, 30, false));
    auto album = CRAddAlbumDic::dictionary();
    album->setParamAlbumname(ns::str("快递"));
    album->setParamAlbumdesc(ns::str("收到的"));
    album->setParamPriv(ns::str("1"));
    auto blog = CRAddOneBlogDic::dictionary();
    blog->setParamTitle(ns::str("日记"));
    // Markup inside the content checks that text is sent as written, with no escaping or
    // stripping.
    blog->setParamContent(ns::str("今天 <b>收到</b>"));
    auto fans = CRCheckPageFansDic::dictionary();
    fans->setParamPage_id(ns::str("1234567"));
    auto topic = CRAddTopicDic::dictionary();
    topic->setParamCon(ns::str("说说"));
    topic->setParamThirdSource(ns::str("2"));
    auto match = CRMatchNickTipsDic::dictionary();
    match->setParamMatch(ns::str("小"));
    match->setParamReqnum(ns::str("10"));
    auto intimate = CRGetIntimateFriendsDic::dictionary();
    intimate->setParamReqnum(ns::str("5"));
    // Thirteen calls. The last four are the converted ones, whose success answers carry a message.
    return {
        { "getUserInfoResponse", [](CorvoOAuth& o) { return o.getUserInfo(); }, "GET", "/user/get_simple_userinfo", json::object(), "nickname", false },
        { "getListAlbumResponse", [](CorvoOAuth& o) { return o.getListAlbum(); }, "GET", "/photo/list_album", json::object(), "album", false },
        { "getListPhotoResponse", [=](CorvoOAuth& o) { return o.getListPhotoWithParams(listPhoto); }, "GET", "/photo/list_photo",
            { { "albumid", "V10Album0001" } }, "photos", false },
        { "addShareResponse", [=](CorvoOAuth& o) { return o.addShareWithParams(share); }, "POST", "/share/add_share",
            { { "title", "快递到了" }, { "url", "http://www.corvo.test/s?a=1&b=2" }, { "summary", "三天到达" } }, "share_id", false },
        { "uploadPicResponse", [=](CorvoOAuth& o) { return o.uploadPicWithParams(upload); }, "POST", "/photo/upload_pic",
            { { "photodesc", "包裹" }, { "title", "box.jpg" } }, "lloc", false },
        { "addAlbumResponse", [=](CorvoOAuth& o) { return o.addAlbumWithParams(album); }, "POST", "/photo/add_album",
            { { "albumname", "快递" }, { "albumdesc", "收到的" }, { "priv", "1" } }, "albumid", false },
        { "addOneBlogResponse", [=](CorvoOAuth& o) { return o.addOneBlogWithParams(blog); }, "POST", "/blog/add_one_blog",
            { { "title", "日记" }, { "content", "今天 <b>收到</b>" } }, "blogid", false },
        { "checkPageFansResponse", [=](CorvoOAuth& o) { return o.checkPageFansWithParams(fans); }, "GET", "/user/check_page_fans",
            { { "page_id", "1234567" } }, "isfans", false },
        { "addTopicResponse", [=](CorvoOAuth& o) { return o.addTopicWithParams(topic); }, "POST", "/shuoshuo/add_topic",
            { { "con", "说说" }, { "third_source", "2" } }, "data", false },
        { "getVipInfoResponse", [](CorvoOAuth& o) { return o.getVipInfo(); }, "GET", "/user/get_vip_info", json::object(), "vip_level", true },
        { "getVipRichInfoResponse", [](CorvoOAuth& o) { return o.getVipRichInfo(); }, "GET", "/user/get_vip_rich_info", json::object(), "vip_end", true },
        { "matchNickTipsResponse", [=](CorvoOAuth& o) { return o.matchNickTips(match); }, "GET", "/friends/match_nick_tips_pipit",
            { { "match", "小" }, { "reqnum", "10" } }, "infos", true },
        { "getIntimateFriendsResponse", [=](CorvoOAuth& o) { return o.getIntimateFriends(intimate); }, "GET", "/friends/get_intimate_friends_pipit",
            { { "reqnum", "5" } }, "items", true },
    };
}

TEST_F(OpenApiCallsTest, EveryCallSendsItsMethodPathAndFieldsAndItsAnswerReachesItsCallback)
{
    signIn();
    // A running total of answers, because heard accumulates across the loop.
    size_t count = 0;
    for (const auto& c : callCases()) {
        SCOPED_TRACE(c.callback);
        ASSERT_TRUE(c.start(*m_oauth));
        // Exactly one running call, keyed by its sequence number written as a decimal string, as
        // the seq comparison below confirms.
        ASSERT_EQ(m_oauth->apiRequests().size(), 1u);
        std::string seq = m_oauth->apiRequests().begin()->first;
        ASSERT_TRUE(heard(++count));
        EXPECT_EQ(last().callback, c.callback);
        auto response = last().response;
        EXPECT_EQ(std::to_string(response->seq), seq);
        // Once answered, the call must leave apiRequests, or later cancel and count checks would
        // see stale entries.
        EXPECT_TRUE(m_oauth->apiRequests().empty()) << "answered calls leave the running ones";
        EXPECT_EQ(response->retCode, 0) << (response->errorMsg ? response->errorMsg->utf8() : "") << (response->message ? response->message->utf8() : "");
        ASSERT_TRUE(response->jsonResponse);
        EXPECT_TRUE(response->jsonResponse->objectForKey(c.answer)) << response->message->utf8();
        EXPECT_EQ(response->detailRetCode, 0);
        if (c.converted)
            EXPECT_EQ(response->errorMsg->utf8(), "操作成功");
        else
            EXPECT_FALSE(response->errorMsg);

        auto sent = lastCall();
        EXPECT_EQ(sent["method"], c.method);
        EXPECT_EQ(sent["host"], "openapi.corvo.test");
        EXPECT_EQ(sent["path"], c.path);
        json fields = json::object();
        // Multipart calls list parts. Parts with an empty filename are ordinary fields; the only
        // part with a file must be the picture, and it is left out of the field count.
        if (sent.contains("parts")) {
            for (const auto& part : sent["parts"]) {
                if (part["filename"] == "")
                    fields[part["name"].get<std::string>()] = part["content"];
                else
                    EXPECT_EQ(part["name"], "picture");
            }
        } else {
            // Non-multipart calls carry GET fields in the query and POST fields in the form body.
            fields = std::string(c.method) == "GET" ? sent["query"] : sent["form"];
        }
        for (const auto& item : c.sent.items())
            EXPECT_EQ(fields[item.key()], item.value()) << item.key();
        EXPECT_EQ(fields["format"], "json");
        EXPECT_EQ(fields["oauth_consumer_key"], "100692");
        EXPECT_EQ(fields["access_token"], Token);
        EXPECT_EQ(fields["openid"], OpenId);
        EXPECT_TRUE(fields.contains("sdkv"));
        // Nine fields are added to the caller's: format, oauth_consumer_key, access_token and
        // openid from the session, plus sdkp, sdkv, status_machine, status_os and status_version
        // from the kit. For the photo list this gives 1 + 9 = 10.
        EXPECT_EQ(fields.size(), c.sent.size() + 9) << fields.dump() << ": the caller's, four of the session and five of the kit";
    }
    // The nickname comes from the getUserInfo answer earlier in the loop, so this check depends on
    // that case running first.
    EXPECT_EQ(m_oauth->userNick()->utf8(), "小鸟<飞飞>") << "the nickname is kept with its escapes undone";

}

// A caller's text is sent as it is: one holding the multipart boundary line arrives whole in
// its own field and adds or replaces none of the signed call's.
TEST_F(OpenApiCallsTest, ATextHoldingTheBoundaryLineArrivesAsOneField)
{
    signIn();
    // The text contains two full boundary lines, each followed by part headers for albumid and for
    // access_token with a forged value. If the body were split on those lines, the platform would
    // see extra or replaced parts.
    const std::string text = std::string("包裹\r\n--") + CorvoMultipartBoundary + "\r\nContent-Disposition: form-data; name=\"albumid\"\r\n\r\nV10Album0002\r\n--"
        + CorvoMultipartBoundary + "\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\nFORGED";
    auto upload = CRUploadPicDic::dictionary();
    upload->setParamPhotodesc(ns::str(text));
    upload->setParamTitle(ns::str("box.jpg"));
    upload->setParamPicture(picture(40, 30, false));
    ASSERT_TRUE(m_oauth->uploadPicWithParams(upload));
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(last().response->retCode, 0);
    // message holds the reply's raw text, so it is parsed here to read fields that the answer
    // itself does not expose.
    const json reply = json::parse(last().response->message->utf8());
    EXPECT_EQ(reply["ret"], 0) << "the call's own token was checked";
    // "V10Album0001" is what the platform reports when no albumid part arrived; a forged part
    // would have made it "V10Album0002".
    EXPECT_EQ(reply["albumid"], "V10Album0001") << "no album id was sent";
    std::vector<std::string> names;
    const json call = lastCall();
    for (const auto& part : call["parts"])
        names.push_back(part["name"]);
    // Sorting makes part order irrelevant. A duplicated name would still show as a repeated entry
    // and fail the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "access_token", "format", "oauth_consumer_key", "openid", "photodesc", "picture", "sdkp", "sdkv",
                         "status_machine", "status_os", "status_version", "title" }));
    EXPECT_EQ(partOfLastCall("photodesc")["content"], text);
    EXPECT_EQ(partOfLastCall("access_token")["content"], Token);
}

TEST_F(OpenApiCallsTest, NoCallGoesWithoutAValidTokenAndAnOpenId)
{
    struct Case {
        const char* what;
        std::function<void(CorvoOAuth&)> spoil;
    };
    const Case cases[] = {
        { "no token", [](CorvoOAuth& o) { o.setAccessToken(nullptr); } },
        { "expired", [](CorvoOAuth& o) { o.setExpirationDate(ns::Date::now()->dateByAddingTimeInterval(-1)); } },
        { "no open id", [](CorvoOAuth& o) { o.setOpenId(nullptr); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each spoil starts from a fresh session, so the three cases do not compound each other.
        signIn();
        c.spoil(*m_oauth);
        // Every call must refuse synchronously by returning false; no call may be queued and then
        // fail later.
        for (const auto& call : callCases())
            EXPECT_FALSE(call.start(*m_oauth)) << call.callback;
        EXPECT_FALSE(m_oauth->setUserHeadpic(avatarParams(picture(64, 64, false), "a.png")));
        EXPECT_FALSE(m_oauth->sendStory(ns::Dictionary::create({ { "title", ns::str("t") } }), nullptr));
        EXPECT_TRUE(m_oauth->apiRequests().empty());
        EXPECT_FALSE(m_oauth->tcUiKit());
        EXPECT_FALSE(ui::testing::visibleAlertView());
    }
    // Nothing reached the platform, and nobody heard anything.
    runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(recorded("openapi").empty());
    EXPECT_TRUE(m_calls->heard.empty());
}

TEST_F(OpenApiCallsTest, ServerCodesAreConvertedOnlyForTheCallsThatSaySo)
{
    struct Case {
        const char* what;
        std::function<bool(CorvoOAuth&)> start;
        const char* callback;
        int detail;
        const char* message; // null: not converted
    };
    // reqnum is set but match is not, so the platform refuses for the missing parameter.
    auto noMatch = CRMatchNickTipsDic::dictionary();
    noMatch->setParamReqnum(ns::str("3"));
    const Case cases[] = {
        { "unknown token, converted", [](CorvoOAuth& o) { return o.getVipInfo(); }, "getVipInfoResponse", 3, "请重新登录" },
        { "unknown token, as it came", [](CorvoOAuth& o) { return o.getListAlbum(); }, "getListAlbumResponse", 0, nullptr },
        { "missing parameter", [&](CorvoOAuth& o) { return o.matchNickTips(noMatch); }, "matchNickTipsResponse", 8, "传入参数有误" },
    };
    signIn();
    // This token was never issued, so the platform refuses the first two calls as an unknown
    // token.
    m_oauth->setAccessToken(ns::str("NOT-ISSUED"));
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the issued token so the third case is refused only for the missing parameter.
        if (std::string(c.what) == "missing parameter")
            m_oauth->setAccessToken(ns::str(Token));
        ASSERT_TRUE(c.start(*m_oauth));
        ASSERT_TRUE(heard(++count));
        EXPECT_EQ(last().callback, c.callback);
        // retCode 0 means the platform was reached and answered; its own verdict arrives in
        // detailRetCode.
        EXPECT_EQ(last().response->retCode, 0) << "the platform answered";
        EXPECT_EQ(last().response->detailRetCode, c.detail);
        if (c.message)
            EXPECT_EQ(last().response->errorMsg->utf8(), c.message);
        else
            EXPECT_FALSE(last().response->errorMsg);
    }
    // The first recorded call is get_vip_info, confirming the calls reached the platform in the
    // order the cases started them.
    EXPECT_EQ(recorded("openapi")[0]["path"], "/user/get_vip_info");
}

// A failure reply's "ret" that is not a whole number in the int range is no success: cut to an
// int it would read as 0, "操作成功".
TEST_F(OpenApiCallsTest, ARetThatIsNoWholeIntIsNoSuccess)
{
    signIn();
    // 4294967296 is 2^32, which would truncate to 0. 0.5 would also read as 0. 4295067326 is 2^32
    // + 100030, which would truncate to 100030, a sign-on code (detail 3). All three are expected
    // as detail 8 instead.
    const json rets[] = { 4294967296LL, 0.5, 4295067326LL };
    for (const auto& ret : rets) {
        SCOPED_TRACE(ret.dump());
        // Scripts only the next open-API reply, so each round needs its own script.
        m_platform->script("openapi", json { { "json", { { "ret", ret }, { "msg", "failed" } } } });
        size_t before = m_calls->heard.size();
        ASSERT_TRUE(m_oauth->getVipInfo());
        ASSERT_TRUE(heard(before + 1));
        EXPECT_EQ(last().callback, "getVipInfoResponse");
        EXPECT_EQ(last().response->detailRetCode, 8);
        EXPECT_EQ(last().response->errorMsg->utf8(), "传入参数有误");
    }
}

TEST_F(OpenApiCallsTest, CancelFindsTheRunningCallByItsVeryUserData)
{
    signIn();
    EXPECT_FALSE(m_oauth->cancel(ns::str("x"))) << "nothing runs";
    // Both scripted replies stall, so both calls stay running until they are released.
    m_platform->script("openapi", json::array({ { { "stall", true } }, { { "stall", true } } }));
    // A mutable string is used so that a second object with equal contents is a distinct instance;
    // this lets the test tell identity from equality.
    auto mine = ns::MutableString::create("mine");
    auto share = CRAddShareDic::dictionary();
    share->setParamTitle(ns::str("t"));
    share->setParamUrl(ns::str("http://www.corvo.test/"));
    share->setParamUserData(mine);
    ASSERT_TRUE(m_oauth->addShareWithParams(share));
    ASSERT_TRUE(m_oauth->getVipInfo());
    ASSERT_EQ(m_oauth->apiRequests().size(), 2u);
    EXPECT_FALSE(m_oauth->cancel(ns::MutableString::create("mine"))) << "an equal object is not the one";
    // getVipInfo was started without user data, so null matches it and cancels that call only.
    EXPECT_TRUE(m_oauth->cancel(nullptr)) << "nil is the user data of the call that has none";
    ASSERT_EQ(m_oauth->apiRequests().size(), 1u);
    EXPECT_TRUE(m_oauth->cancel(mine));
    EXPECT_TRUE(m_oauth->apiRequests().empty());
    // The two stalled replies are released after both calls were cancelled; the 0.5 s run then
    // shows that no answer reaches the delegate.
    m_platform->release();
    m_platform->release();
    runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(m_calls->heard.empty()) << "a cancelled call answers nothing";
}

TEST_F(OpenApiCallsTest, AMultiMegabytePictureReportsItsUploadOnTheClock)
{
    signIn();
    // 3 MiB of pseudo-random bytes. Each byte is bits 16–23 of the seed, because the char cast
    // keeps the low 8 bits of seed >> 16.
    std::string bytes(3 * 1024 * 1024, '\0');
    uint32_t seed = 7;
    for (char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 16);
    }
    auto tag = ns::str("upload-1");
    // A plain dictionary with raw Data under "picture", rather than an image, with no file name
    // given.
    auto params = ns::MutableDictionary::create({ { "picture", ns::Data::withBytes(bytes.data(), bytes.size()) }, { "title", ns::str("big") } });
    params->setObject(tag, "userData");
    // On the virtual clock the load takes no time: whatever the timer has not reported by the
    // reply is reported whole before it.
    ASSERT_TRUE(m_oauth->uploadPicWithParams(params));
    // At most 40 ticks of 0.25 s (10 s of virtual time). Each tick lets the progress timer fire;
    // the loop stops as soon as the reply is heard.
    for (int tick = 0; tick < 40 && m_calls->heard.empty(); ++tick) {
        ui::testing::advanceClock(0.25);
        runUntil([&] { return !m_calls->heard.empty(); }, 0.25);
    }
    ASSERT_TRUE(heard(1));
    ASSERT_FALSE(m_calls->progress.empty());
    int64_t sum = 0;
    int32_t before = 0;
    // Progress must rise strictly. Each report's sent must equal its written minus the previous
    // written, and each must carry the call's own user data.
    for (const auto& step : m_calls->progress) {
        EXPECT_EQ(step.userData, tag) << "the call's own user data";
        EXPECT_GT(step.written, before);
        EXPECT_EQ(step.sent, step.written - before);
        sum += step.sent;
        before = step.written;
    }
    EXPECT_EQ(sum, m_calls->progress.back().written);
    EXPECT_EQ(m_calls->progress.back().written, m_calls->progress.back().expected) << "the whole body went";
    // The expected total exceeds the raw picture size because it also counts part headers and the
    // other fields of the multipart body.
    EXPECT_GT(m_calls->progress.back().expected, static_cast<int32_t>(bytes.size()));
    size_t reports = m_calls->progress.size();
    // One more second of virtual time must add no reports, showing the timer stopped once the
    // reply arrived.
    ui::testing::advanceClock(1.0);
    EXPECT_EQ(m_calls->progress.size(), reports) << "nothing more once the reply came";
    EXPECT_EQ(last().callback, "uploadPicResponse");
    EXPECT_EQ(last().response->userData, tag);
    auto part = partOfLastCall("picture");
    ASSERT_FALSE(part.is_null());
    // With no file name given, the picture part is named "picture". Its size equals the raw bytes,
    // so nothing was re-encoded.
    EXPECT_EQ(part["filename"], "picture");
    EXPECT_EQ(part["size"], bytes.size());
}

TEST_F(OpenApiCallsTest, TheAvatarFlowTakesTheNicknameUploadsTheSquareAndCloses)
{
    signIn();
    // A plain 640×480 image, so its square encodes small enough to go as PNG later.
    auto image = picture(640, 480, false);
    ASSERT_TRUE(m_oauth->setUserHeadpic(avatarParams(image, "head.png")));
    // The avatar flow first asks for the nickname; a count of 1 here means the screen owns that
    // request, not the delegate.
    EXPECT_EQ(m_oauth->userGetUserInfo(), 1) << "the nickname asked for the screen, not the delegate";
    auto screen = avatarScreen();
    ASSERT_TRUE(screen);
    ui::testing::advanceClock(0.02);
    ASSERT_TRUE(runUntil([&] { return screen->nickLabel()->text() == "小鸟<飞飞>"; }));
    EXPECT_TRUE(m_calls->heard.empty()) << "the nickname reply feeds the screen only";
    EXPECT_EQ(recorded("openapi")[0]["path"], "/user/get_simple_userinfo");

    // The first upload is refused: the screen stays for another try.
    m_platform->script("openapi", { { "json", { { "ret", 100031 }, { "msg", "no right" } } } });
    ASSERT_TRUE(tapText("选取", screen->view()));
    ui::testing::advanceClock(0.02);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(last().callback, "setUserHeadpicResponse");
    EXPECT_EQ(last().response->detailRetCode, 4);
    EXPECT_EQ(last().response->errorMsg->utf8(), "应用没有操作权限");
    ASSERT_TRUE(screen->notify());
    EXPECT_EQ(screen->notify()->text()->utf8(), SetHeadImageViewController::setRefused);
    EXPECT_EQ(screen->selectBtn()->title(), "重试");
    // After 1.2 s a refused upload has still closed nothing, so the screen stays for another try.
    ui::testing::advanceClock(1.2);
    EXPECT_TRUE(m_calls->closed.empty());
    EXPECT_TRUE(avatarScreen());

    ASSERT_TRUE(tapText("重试", screen->view()));
    ui::testing::advanceClock(0.02);
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(last().response->detailRetCode, 0);
    EXPECT_EQ(last().response->errorMsg->utf8(), "操作成功");
    ASSERT_TRUE(screen->notify());
    EXPECT_EQ(screen->notify()->text()->utf8(), SetHeadImageViewController::setSucceeded);
    EXPECT_EQ(lastCall()["path"], "/user/set_user_face");
    EXPECT_EQ(partOfLastCall("picture")["filename"], "head.png");
    // A plain picture's square is small as PNG, so it goes as PNG.
    EXPECT_TRUE(m_platform->keptFace().starts_with("\x89PNG"));

    // The close request comes after the success notice has been shown; these two steps total 1.4
    // s.
    ui::testing::advanceClock(1.2);
    ui::testing::advanceClock(0.2);
    ASSERT_EQ(m_calls->closed.size(), 1u);
    EXPECT_EQ(m_calls->closed[0], screen);
    // A further 0.3 s lets the dismissal finish; then the kit window is gone and the app window is
    // back at origin.x 0.
    ui::testing::advanceClock(0.3);
    EXPECT_FALSE(m_oauth->tcUiKit()->window());
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
}

TEST_F(OpenApiCallsTest, TheAvatarTakesOnlyAPictureWithinTheLimits)
{
    struct Case {
        const char* what;
        std::shared_ptr<ns::Dictionary> params;
        int detail; // -1: accepted
        const char* message;
    };
    // The limit is 3264 × 2448. A width of 3265 is refused, while exactly 3264 × 2448 opens the
    // screen. A string under "pic" is not an image and is refused like a missing picture.
    const Case cases[] = {
        { "no picture", ns::Dictionary::create({ { "filename", ns::str("a.png") } }), 8, "传入参数有误" },
        { "not a picture", ns::Dictionary::create({ { "pic", ns::str("a.png") } }), 8, "传入参数有误" },
        { "one column too many", avatarParams(picture(3265, 2448, false), nullptr), 65536, "设置头像图片过大, 需要小于(3264 * 2448)" },
        { "exactly the limit", avatarParams(picture(3264, 2448, false), nullptr), -1, nullptr },
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_calls->heard.clear();
        // The call returns true even when refused; the refusal reaches the delegate before it
        // returns, since heard is checked without running the loop.
        ASSERT_TRUE(m_oauth->setUserHeadpic(c.params));
        if (c.detail < 0) {
            EXPECT_TRUE(avatarScreen());
            EXPECT_TRUE(m_calls->heard.empty());
            continue;
        }
        ASSERT_EQ(m_calls->heard.size(), 1u);
        EXPECT_EQ(last().callback, "setUserHeadpicResponse");
        // retCode 1 marks a refusal made by the kit itself, unlike the platform answers, which
        // carry 0.
        EXPECT_EQ(last().response->retCode, 1);
        EXPECT_EQ(last().response->detailRetCode, c.detail);
        EXPECT_EQ(last().response->errorMsg->utf8(), c.message);
        EXPECT_FALSE(avatarScreen());
    }
}

TEST_F(OpenApiCallsTest, TheSquareGoesAsPNGUnlessThatIsTooLarge)
{
    signIn();
    // A screen that was never presented is enough to drive the upload directly.
    auto screen = SetHeadImageViewController::create();
    // A null image is refused with -1 and sends nothing.
    EXPECT_EQ(m_oauth->didFinishedSetUserLocalPic(*screen, nullptr, ns::str("a")), -1);
    struct Case {
        bool noisy;
        const char* magic;
        const char* fileName;
        const char* sent;
    };
    // Three cases. A plain square is sent as PNG, and a null name becomes "kkPic". A noisy square
    // is sent as JPEG, whose data starts with the 0xFF 0xD8 start-of-image marker, and an empty
    // name also becomes "kkPic". A plain square given "me.png" keeps that name.
    for (const Case& c : { Case { false, "\x89PNG", nullptr, "kkPic" }, Case { true, "\xff\xd8", "", "kkPic" }, Case { false, "\x89PNG", "me.png", "me.png" } }) {
        SCOPED_TRACE(c.magic);
        int seq = m_oauth->didFinishedSetUserLocalPic(*screen, picture(300, 300, c.noisy), c.fileName ? ns::str(c.fileName) : nullptr);
        EXPECT_GT(seq, 0);
        EXPECT_TRUE(m_oauth->apiRequests().count(std::to_string(seq)));
        // Waits until the upload has been answered, so keptFace and the last call both belong to
        // this case.
        ASSERT_TRUE(runUntil([&] { return m_oauth->apiRequests().empty(); }));
        EXPECT_TRUE(m_platform->keptFace().starts_with(c.magic));
        EXPECT_EQ(partOfLastCall("picture")["filename"], c.sent);
    }
    // The upload does not ask for a session: a stale one is told by the platform.
    m_oauth->setAccessToken(ns::str("STALE"));
    ASSERT_GT(m_oauth->didFinishedSetUserLocalPic(*screen, picture(8, 8, false), nullptr), 0);
    // Four answers in all: the three uploads above plus this one.
    ASSERT_TRUE(runUntil([&] { return !m_calls->heard.empty() && m_calls->heard.size() == 4; }));
    EXPECT_EQ(last().response->detailRetCode, 3);
}

TEST_F(OpenApiCallsTest, AStoryWithoutKZoneGoesThroughTheStoryPage)
{
    signIn();
    auto story = CRSendStoryDic::dictionary();
    // The title and summary carry surrounding whitespace, which the page's query is expected to
    // have trimmed.
    story->setParamTitle(ns::str("  今天收到快递 \n"));
    story->setParamSummary(ns::str(" 顺丰，三天到达 "));
    story->setParamShareUrl(ns::str("http://www.corvo.test/t/1"));
    // The Number in the middle is dropped; receiver joins only the two string ids, with a comma.
    auto friends = ns::Array::create({ ns::str("0F1E2D3C4B5A69788796A5B4C3D2E1F0"), ns::Number::numberWithInt(3), ns::str("1F2E3D4C5B6A79889706A5B4C3D2E1F0") });
    ASSERT_TRUE(m_oauth->sendStory(story, friends));
    ASSERT_TRUE(storyPageShows());
    EXPECT_TRUE(ui::testing::screenMatchesReference("oauth_story_page", 2));
    auto page = recorded("story").at(0);
    EXPECT_EQ(page["host"], "kzone.corvo.test");
    EXPECT_EQ(page["path"], "/open/mobile/sendstory/sdk_sendstory_v1.3.html");
    // Comparing the dumps of ordered_json checks the key order as well as the values.
    EXPECT_EQ(page["query"].dump(), json({ { "act", "进入应用" }, { "title", "今天收到快递" }, { "summary", "顺丰，三天到达" }, { "shareurl", "http://www.corvo.test/t/1" },
                                              { "source", "4" }, { "platform", "iosqz" }, { "access_token", Token }, { "keytype", "21" }, { "openid", OpenId },
                                              { "oauth_consumer_key", "100692" }, { "receiver", "0F1E2D3C4B5A69788796A5B4C3D2E1F0,1F2E3D4C5B6A79889706A5B4C3D2E1F0" } })
                                         .dump());
    // With friends given, exactly one report with action 10784 is sent; the next test shows that
    // an empty list sends none.
    ASSERT_TRUE(runUntil([&] { return reportsOf("10784").size() == 1; }));

    ASSERT_TRUE(tapLink("发送"));
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(last().callback, "sendStoryResponse");
    EXPECT_EQ(last().response->retCode, 0);
    EXPECT_EQ(last().response->detailRetCode, 0);
    EXPECT_EQ(last().response->jsonResponse->description(), ns::Dictionary::create({ { "result", ns::str("success") } })->description());
    // After 0.31 s the page is closed and the app window is back at origin.x 0.
    ui::testing::advanceClock(0.31);
    EXPECT_FALSE(m_oauth->tcUiKit()->webViewKit()->window());
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
}

TEST_F(OpenApiCallsTest, TheStoryPagesResultDecidesTheAnswerAndTheLastKeywordWins)
{
    struct Case {
        const char* what;
        const char* link;
        json script;
        int retCode;
        int detail;
        const char* message;
    };
    // "取消" cancels on the page with no script. The other cases script what the page reports after
    // "发送". Expected mappings: any result holding fail gives detail 12, even when followed by
    // cancel. Cancel with success gives 2. None of the keywords gives 1.
    const Case cases[] = {
        { "cancelled", "取消", nullptr, 1, 2, "用户取消" },
        { "failed", "发送", { { "result", "fail" } }, 1, 12, "服务器端错误" },
        { "success, then fail", "发送", { { "result", "success_fail" } }, 1, 12, "服务器端错误" },
        { "fail, then cancel", "发送", { { "result", "fail_cancel" } }, 1, 12, "服务器端错误" },
        { "cancel and success", "发送", { { "result", "cancel_success" } }, 1, 2, "用户取消" },
        { "no keyword", "发送", { { "result", "done" } }, 1, 1, "未知错误" },
    };
    signIn();
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.script.is_null())
            m_platform->script("story", c.script);
        // An empty friends array, so no report is expected and receiver is sent empty.
        ASSERT_TRUE(m_oauth->sendStory(ns::Dictionary::create({ { "title", ns::str("标题") } }), ns::Array::create()));
        ASSERT_TRUE(storyPageShows());
        ASSERT_TRUE(tapLink(c.link));
        ASSERT_TRUE(heard(++count));
        EXPECT_EQ(last().response->retCode, c.retCode);
        EXPECT_EQ(last().response->detailRetCode, c.detail);
        EXPECT_EQ(last().response->errorMsg->utf8(), c.message);
        ui::testing::advanceClock(0.31);
        EXPECT_FALSE(m_oauth->tcUiKit()->webViewKit()->window()) << "every result closes the page";
    }
    EXPECT_TRUE(reportsOf("10784").empty()) << "no friends, no report";
    EXPECT_EQ(recorded("story")[0]["query"]["receiver"], "");
}

TEST_F(OpenApiCallsTest, AStoryNeedsATitle)
{
    signIn();
    // Both an empty title and one of only whitespace are refused, each with the same alert that
    // must be dismissed before the next case.
    for (const char* title : { "", " \n\t " }) {
        EXPECT_FALSE(m_oauth->sendStory(ns::Dictionary::create({ { "title", ns::str(title) } }), nullptr));
        auto alert = ui::testing::visibleAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "分享失败");
        EXPECT_EQ(alert->message(), "标题不能为空");
        ASSERT_TRUE(ui::testing::pressAlertButton("我知道啦"));
        // Advances the clock so the dismissed alert is gone before the next case looks for a
        // visible one.
        ui::testing::advanceClock(0.3);
    }
    // A story without a title key is refused too, and no UI kit is created.
    EXPECT_FALSE(m_oauth->sendStory(ns::Dictionary::create(), nullptr));
    EXPECT_FALSE(m_oauth->tcUiKit());
}

TEST_F(OpenApiCallsTest, ACallRefusedForAPermissionAsksTheDelegateWhetherToAnswer)
{
    // The granted scope leaves out get_vip_info, so that call is refused for want of a permission,
    // while list_album is inside the scope.
    signIn({ "get_simple_userinfo", "list_album" });
    for (bool allow : { false, true }) {
        SCOPED_TRACE(allow);
        m_calls->allowIncr = allow;
        size_t asked = m_calls->incrAsked.size();
        ASSERT_TRUE(m_oauth->getVipInfo());
        ASSERT_TRUE(runUntil([&] { return m_calls->incrAsked.size() > asked; }));
        EXPECT_EQ(m_calls->incrAsked.back(), "get_vip_info");
        // When the delegate refuses, the loop waits only 0.2 s to confirm no answer arrives; when
        // it allows, it waits until the answer comes.
        runUntil([&] { return !m_calls->heard.empty(); }, allow ? 30 : 0.2);
        EXPECT_EQ(m_calls->heard.size(), allow ? 1u : 0u);
    }
    // Only the allowed round produced an answer, and it carries detail 3.
    EXPECT_EQ(last().response->detailRetCode, 3) << "100030 is a sign-on again";
    EXPECT_EQ(lastCall()["path"], "/user/get_vip_info");
    ASSERT_TRUE(m_oauth->getListAlbum());
    ASSERT_TRUE(heard(2));
    // list_album is within the granted scope, so its reply's ret is 0.
    EXPECT_EQ(last().response->jsonResponse->objectForKeyAs<ns::Number>("ret")->intValue(), 0) << "a call within the scope";
}

// The story through the KZone program, in a process of its own.
class KZoneStoryTest : public SignedIn {
protected:
    KZoneStoryTest()
    {
        // The partner program gets its home under this case's sandbox and shares the device
        // directory, where the mode file and its received lines live.
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
        m_app.launchWithOptions();
    }
    ~KZoneStoryTest() override
    {
        // Waits up to 60 s for the KZone program to exit, so it cannot take the next case's URLs.
        auto inbox = ui::URLInbox::forProgram("com.corvo.kzone");
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }
    // Each line of the file is one story the program received, oldest first.
    static std::vector<json> received()
    {
        std::vector<json> lines;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        for (std::string line; std::getline(file, line);)
            lines.push_back(json::parse(line));
        return lines;
    }
    std::vector<std::string> m_env;
};

TEST_F(KZoneStoryTest, KZoneSharesTheStoryAndAnswersWithItsResponse)
{
    // The program exits after 1 s idle; exit code 0 means it was installed.
    ASSERT_EQ(diru::testing::runToEnd({ PARTNER_CORVO_PATH, "--install", "kzone", "--idle-exit", "1" }, m_env), 0);
    signIn();
    struct Case {
        const char* story;
        std::shared_ptr<ns::Array> friends;
        int retCode;
        int detail;
    };
    // The mode file decides what KZone answers. Success carries one friend, cancel an empty list,
    // and fail no list at all.
    const Case cases[] = {
        { "success", ns::Array::create({ ns::str("0F1E2D3C4B5A69788796A5B4C3D2E1F0") }), 0, 0 },
        { "cancel", ns::Array::create(), 1, 2 },
        { "fail", nullptr, 1, 12 },
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        // Written atomically before each send, so the program never reads a partial mode line.
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", std::string("story=") + c.story + "\n"));
        ASSERT_TRUE(m_oauth->sendStory(ns::Dictionary::create({ { "title", ns::str(" 包裹 ") }, { "summary", ns::str("到了") } }), c.friends));
        EXPECT_FALSE(m_oauth->tcUiKit()) << "no page: KZone takes it";
        // 60 s, since the answer comes back from a separate process.
        ASSERT_TRUE(heard(++count, 60));
        EXPECT_EQ(last().callback, "sendStoryResponse");
        EXPECT_EQ(last().response->retCode, c.retCode);
        EXPECT_EQ(last().response->detailRetCode, c.detail);
        auto line = received().back();
        EXPECT_EQ(line["app"], "kzone");
        EXPECT_EQ(line["command"], "1");
        EXPECT_EQ(line["title"], "包裹");
        EXPECT_EQ(line["summary"], "到了");
        EXPECT_EQ(line["source"], "4");
        EXPECT_EQ(line["keystr"], Token);
        // The program receives keytype "0x80" and type "21", unlike the story page, which sends
        // keytype "21".
        EXPECT_EQ(line["keytype"], "0x80");
        EXPECT_EQ(line["hopenid"], OpenId);
        EXPECT_EQ(line["platform"], "iosqz");
        EXPECT_EQ(line["appid"], "100692");
        EXPECT_EQ(line["type"], "21");
        // An empty list still sends a receiver of size 0; with no list at all, receiver is null.
        if (c.friends)
            EXPECT_EQ(line["receiver"].size(), c.friends->count()) << "an empty list still goes";
        else
            EXPECT_TRUE(line["receiver"].is_null());
    }
    // Only the success case had a non-empty friend list, so exactly one 10784 report is expected.
    ASSERT_TRUE(runUntil([&] { return reportsOf("10784").size() == 1; }));
    // One received line per case, so no story reached the program twice.
    EXPECT_EQ(received().size(), 3u);
}

} // namespace
} // namespace corvo::testing
