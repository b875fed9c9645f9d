// The session object on its own: start-up, the web sign-on's refusals before any page, the
// network watch and its alert, the session values, the generic graph requests over https and the
// legacy sign-on's open-id reply.
#include "oauth_fixture.h"

#include "partner-kit/kk-messaging/kk_pasteboard.h"
#include "partner-kit/open-api/api_base.h"

#include "platform/foundation/date.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/driver.h"

#include <filesystem>

namespace corvo::testing {
namespace {

// Adds a screenshot helper and a check for the policy request to the shared OAuth fixture.
class CorvoOAuthTest : public OAuthFixture {
protected:
    // The whole screen as it shows now, for a person to look at.
    static void picture(const std::string& name)
    {
        // The virtual clock is moved on half a second before the screen is captured, so changes
        // scheduled within that span are in the picture.
        ui::testing::advanceClock(0.5);
        std::filesystem::create_directories(PARTNER_KIT_OAUTH_RENDERED_DIR);
        EXPECT_TRUE(ui::renderScreenToPng(std::string(PARTNER_KIT_OAUTH_RENDERED_DIR) + "/" + name + ".png", 2));
    }
    // True once the fake platform has recorded at least one "policy" request.
    bool policyFetched() const { return !recorded("policy").empty(); }
};

TEST_F(CorvoOAuthTest, StartUpConvertsTheAppIdRegistersAndFetchesThePolicy)
{
    // The datastore's scheme is cleared so that the checks below see only what these starts write.
    kk::KKApiDatastore::instance().setScheme(std::nullopt);
    auto registration = kk::KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(kk::KKRegisterPasteboardName));
    // The id "12a45" is not accepted. No app id, redirect URI or registered scheme is set, and no
    // record reaches KK's registration pasteboard.
    auto rejected = CorvoOAuth::initWithAppId(ns::str("12a45"), m_outcomes);
    EXPECT_FALSE(rejected->appId());
    EXPECT_FALSE(rejected->redirectURI());
    EXPECT_FALSE(OpenApi::registeredScheme());
    EXPECT_FALSE(kk::KKApiDatastore::instance().scheme());
    EXPECT_FALSE(registration->objectArray()) << "nothing written for KK";

    // The KK form of the id is converted to the numeric id. The registered scheme is "corvo" plus
    // that id, and the own base URL joins that scheme with the redirect URI.
    auto oauth = CorvoOAuth::initWithAppId(ns::str("KK00018954"), m_outcomes);
    EXPECT_EQ(oauth->appId()->utf8(), "100692");
    EXPECT_EQ(OpenApi::registeredScheme()->utf8(), "corvo100692");
    EXPECT_EQ(oauth->redirectURI()->utf8(), "www.corvo.test");
    EXPECT_EQ(oauth->getOwnBaseUrl()->utf8(), "corvo100692://www.corvo.test");
    EXPECT_EQ(ConfigManager::GetInstance()->appid()->utf8(), "KK00018954") << "the policy gets the id as given";
    // The policy is fetched asynchronously, so the run loop is pumped until the fake platform has
    // recorded the request.
    ASSERT_TRUE(runUntil([&] { return policyFetched(); }));
    EXPECT_EQ(recorded("policy")[0]["query"].value("client_id", ""), "KK00018954");
    EXPECT_EQ(recorded("policy")[0]["query"].value("sdkv", ""), "1.5");
    // KK knows us by the plug-in form of the id, and a second start keeps its one record.
    CorvoOAuth::initWithAppId(ns::str("100692"), m_outcomes);
    EXPECT_EQ(kk::KKApiDatastore::instance().scheme(), "KK00018954");
    // `value_or` turns a missing array into an empty one, so the size assertion fails instead of
    // dereferencing nothing.
    auto records = registration->objectArray().value_or(std::vector<ns::Id>());
    ASSERT_EQ(records.size(), 1u);
    auto record = ns::as<kk::KKPluginMetadata>(records[0]);
    ASSERT_TRUE(record);
    // The record carries the KK form, although this start was given the numeric id.
    EXPECT_EQ(record->scheme, "KK00018954");
    EXPECT_EQ(record->bundleIdentifier, "com.diru.test");
    EXPECT_EQ(record->displayName, "快递");
}

TEST_F(CorvoOAuthTest, WithoutOurSchemeTheSignOnShowsTheConfigurationAlertAndCallsNobody)
{
    ui::testing::Session session;
    // Per the test's name, this writes the application info without the session's scheme, so the
    // sign-on stops at its configuration check.
    writeInfo(false);
    auto oauth = makeOAuth();
    EXPECT_FALSE(oauth->authorize(permissions(), false));
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "配置错误");
    EXPECT_EQ(alert->message(), "应用工程配置错误，scheme没有配置，请参考SDK使用文档");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "我知道啦");
    picture("configuration-alert");
    // The refusal reaches no delegate and starts no network watch.
    EXPECT_TRUE(m_outcomes->events.empty());
    EXPECT_FALSE(oauth->isWatchingNetwork());
}

TEST_F(CorvoOAuthTest, NoNetworkAtTheStartIsToldOnceToEachListener)
{
    struct Login : CorvoLoginDelegate {
        void corvoDidLogin() override { events.push_back("login"); }
        void corvoDidNotLogin(bool) override { events.push_back("failed"); }
        void corvoDidNotNetWork() override { events.push_back("no network"); }
        std::vector<std::string> events;
    };
    // With the reachability flags at 0 the network counts as absent, so sign-on fails before any
    // page or program is opened.
    net::testing::setReachabilityFlags(0);
    auto oauth = makeOAuth();
    // The session object as its own login delegate: the session delegate hears it once.
    EXPECT_FALSE(oauth->authorize(permissions(), false));
    // The session delegate hears "no network" exactly once, even though the session object is also
    // the login delegate.
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "no network" });
    EXPECT_FALSE(oauth->isWatchingNetwork());
    // A login delegate of its own hears it too, and the session delegate once more.
    auto login = std::make_shared<Login>();
    m_outcomes->events.clear();
    EXPECT_FALSE(oauth->authorizeWithPermissions(permissions(), nullptr, login, false));
    EXPECT_EQ(login->events, std::vector<std::string> { "no network" });
    // With a separate login delegate, each listener hears the event once per call.
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "no network" });
}

TEST_F(CorvoOAuthTest, TheNetworkAlertIsNeverShownTwiceAtOnce)
{
    ui::testing::Session session;
    auto oauth = makeOAuth();
    // Starting the watch returns true and leaves the watch running until a change report stops it.
    ASSERT_TRUE(oauth->StartNotifyNetWork());
    EXPECT_TRUE(oauth->isWatchingNetwork());
    ui::testing::advanceClock(3);
    EXPECT_FALSE(ui::testing::visibleAlertView()) << "nothing while the network is there";

    // The link goes: the change report stops the watch and shows the alert once.
    net::testing::setReachabilityFlags(0);
    // The change report is asynchronous, so the run loop is pumped for up to 10 seconds until the
    // alert appears.
    ASSERT_TRUE(runUntil([] { return ui::testing::visibleAlertView() != nullptr; }, 10));
    EXPECT_FALSE(oauth->isWatchingNetwork());
    auto alert = ui::testing::visibleAlertView();
    EXPECT_EQ(alert->title(), "网络错误");
    EXPECT_EQ(alert->message(), "网络连接不可用。");
    picture("network-alert");
    // The timer's look every second finds the alert already up.
    for (int second = 0; second < 5; ++second)
        oauth->onTimer();
    EXPECT_EQ(ui::AlertView::visibleAlertViews().size(), 1u);
    ASSERT_TRUE(ui::testing::pressAlertButton("我知道啦"));
    ui::testing::advanceClock(0.5);
    EXPECT_TRUE(ui::AlertView::visibleAlertViews().empty());
    oauth->onTimer();
    // The reachability flags are still 0, so the first tick after the alert is dismissed shows it
    // again.
    EXPECT_EQ(ui::AlertView::visibleAlertViews().size(), 1u) << "shown again once the first is gone";
}

TEST_F(CorvoOAuthTest, SessionValuesAndLogout)
{
    ns::testing::VirtualClock clock(800000000);
    auto oauth = makeOAuth();
    oauth->setAccessToken(ns::str("T"));
    oauth->setOpenId(ns::str(""));
    oauth->setExpirationDate(ns::Date::withTimeIntervalSinceReferenceDate(800000010));
    EXPECT_TRUE(oauth->isSessionValid());
    EXPECT_TRUE(oauth->isOpenIdValid()) << "any length";
    clock.advance(10);
    // After 10 seconds, now equals the expiry date, and the session counts as invalid.
    EXPECT_FALSE(oauth->isSessionValid()) << "expiring now is expired";

    Outcomes other;
    other.logoutTaken = true;
    // Logout clears the token, the open id and the expiry date whichever delegate takes the event.
    oauth->logout(&other);
    EXPECT_FALSE(oauth->accessToken());
    EXPECT_FALSE(oauth->openId());
    EXPECT_FALSE(oauth->expirationDate());
    EXPECT_EQ(other.events, std::vector<std::string> { "logout" }) << "the session delegate does not take it";
    m_outcomes->logoutTaken = true;
    oauth->logout(&other);
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "logout" });
    // Once the session delegate takes the logout, the delegate passed in hears nothing more; its
    // count stays at one from the first call.
    EXPECT_EQ(other.events.size(), 1u);
}

TEST_F(CorvoOAuthTest, APendingSignOnDoesNotKeepTheSessionObjectAlive)
{
    // A fake KK program registered for this scheme makes authorize hand off to KK and return true
    // without a page.
    ui::URLSchemeRegistry::shared().registerProgram("com.corvo.kk", { "mkkOpensdkSSoLogin" }, [](auto&&...) { });
    auto oauth = makeOAuth();
    ASSERT_TRUE(oauth->authorize(permissions(), false));
    EXPECT_TRUE(OpenApi::hasLoginDelegate());
    std::weak_ptr<CorvoOAuth> weak = oauth;
    oauth.reset();
    // Both owners are dropped, the local pointer and the fixture's, so only a hidden extra owner
    // could keep the object alive.
    m_oauth.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(OpenApi::hasLoginDelegate());
    // With the login delegate gone, a reply URL in the session's scheme is no longer handled.
    EXPECT_FALSE(CorvoOAuth::HandleOpenURL(ns::URL::URLWithString("corvo100692://qzapp/0"))) << "nothing registered to take it";
}

TEST_F(CorvoOAuthTest, GraphRequestsCarryTheSessionToTheOpenAPI)
{
    auto oauth = makeOAuth();
    // Without a "method" entry no request is made.
    EXPECT_FALSE(oauth->requestWithParams(ns::Dictionary::create({ { "a", ns::str("1") } }), nullptr)) << "no method";
    oauth->setAccessToken(ns::str("TOKEN"));
    // An expiry 60 seconds ahead makes the session valid, so the token is sent.
    oauth->setExpirationDate(ns::Date::withTimeIntervalSinceReferenceDate(ns::Date::now()->timeIntervalSinceReferenceDate() + 60));
    oauth->setOpenId(ns::str("OPEN"));
    auto request = oauth->requestWithParams(ns::Dictionary::create({ { "method", ns::str("user/get_info") }, { "a", ns::str("1") } }), nullptr);
    ASSERT_TRUE(request);
    // The method is appended to the open API base URL.
    EXPECT_EQ(request->url(), "https://openapi.corvo.test/user/get_info");
    EXPECT_EQ(oauth->request(), request);
    ASSERT_TRUE(runUntil([&] { return recorded("openapi").size() == 1; }));
    auto sent = recorded("openapi")[0];
    EXPECT_EQ(sent["method"], "GET");
    EXPECT_EQ(sent["host"], "openapi.corvo.test");
    EXPECT_EQ(sent["path"], "/user/get_info");
    // The dump compares the exact key order. The caller's parameters come first, then format,
    // consumer key, token and open id.
    EXPECT_EQ(sent["query"].dump(), R"({"a":"1","format":"json","oauth_consumer_key":"100692","access_token":"TOKEN","openid":"OPEN"})");

    // Expired: no token goes, the open id still does.
    oauth->setExpirationDate(ns::Date::withTimeIntervalSinceReferenceDate(ns::Date::now()->timeIntervalSinceReferenceDate() - 1));
    // A graph path goes under the oauth2.0 path of the mobile host and uses the HTTP method given.
    request = oauth->requestWithGraphPath("m_x", ns::Dictionary::create({ { "b", ns::str("2") } }), "POST", nullptr);
    EXPECT_EQ(request->url(), "https://openmobile.corvo.test/oauth2.0/m_x");
    EXPECT_EQ(request->httpMethod(), "POST");
    // The session expired a second ago, so the parameters hold everything except access_token.
    EXPECT_EQ(request->params()->description(),
        ns::Dictionary::create({ { "b", ns::str("2") }, { "format", ns::str("json") }, { "oauth_consumer_key", ns::str("100692") }, { "openid", ns::str("OPEN") } })
            ->description());
}

TEST_F(CorvoOAuthTest, TheLegacySignOnTakesItsOpenIdFromTheWrappedReply)
{
    struct Case {
        const char* reply;
        const char* outcome;
        const char* openId;
    };
    auto oauth = makeOAuth();
    // The replies are a JSONP-style wrapped object, an empty wrapper, bare JSON and text that is
    // not JSON. Only the two replies carrying an object yield a login.
    for (const Case& c : { Case { R"(callback( {"client_id":"100692","openid":"0123456789ABCDEF0123456789ABCDEF"} );)", "login", "0123456789ABCDEF0123456789ABCDEF" },
             Case { "callback();", "failed", nullptr }, Case { R"({"openid":"PLAIN"})", "login", "PLAIN" }, Case { "<html>", "failed", nullptr } }) {
        SCOPED_TRACE(c.reply);
        // Sets the fake server's reply for the next "m_me" request.
        scriptText("m_me", c.reply);
        // Events are cleared each round, so exactly one outcome per reply is expected.
        m_outcomes->events.clear();
        oauth->corvoDialogLogin(ns::str("TOKEN"), ns::Date::distantFuture());
        ASSERT_TRUE(runUntil([&] { return !m_outcomes->events.empty(); }));
        EXPECT_EQ(m_outcomes->events, std::vector<std::string> { c.outcome });
        if (c.openId) {
            EXPECT_EQ(oauth->openId()->utf8(), c.openId);
        }
    }
    auto asked = recorded("m_me");
    // One request per case reaches the server, including the cases that fail.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0]["host"], "openmobile.corvo.test");
    // The first request has no open id because the session had none yet.
    EXPECT_EQ(asked[0]["query"].dump(), R"({"access_token":"TOKEN","format":"json","oauth_consumer_key":"100692"})");
    EXPECT_EQ(asked[1]["query"].dump(), R"({"access_token":"TOKEN","format":"json","oauth_consumer_key":"100692","openid":"0123456789ABCDEF0123456789ABCDEF"})")
        << "the open id known from an earlier sign-on goes too";
}

TEST_F(CorvoOAuthTest, ACallRefusedForAPermissionAsksTheSessionDelegateFirst)
{
    // A session delegate that claims the permission hook. It records the permissions it is asked
    // about, joined by commas, and returns the answer that `answer` holds.
    struct Asking : Outcomes {
        bool implementsCorvoNeedPerformIncrAuth() const override { return true; }
        bool corvoNeedPerformIncrAuth(CorvoOAuth*, const std::shared_ptr<ns::Array>& permissions) override
        {
            asked.push_back(permissions->componentsJoinedByString(",")->utf8());
            return answer;
        }
        bool implementsCorvoDidUpdate() const override { return true; }
        std::vector<std::string> asked;
        bool answer = false;
    };
    auto asking = std::make_shared<Asking>();
    auto oauth = CorvoOAuth::initWithAppId(ns::str(AppId), asking);
    for (bool answer : { false, true }) {
        // Every round scripts the permission error 100030 as the open API's reply.
        m_platform->script("openapi", { { "json", { { "ret", 100030 }, { "msg", "no permission" } } } });
        asking->answer = answer;
        int delivered = 0;
        auto call = APIBase::create("GET");
        call->setTarget(oauth, [&](const std::shared_ptr<APIResponse>&) { ++delivered; });
        // Permission refusals of this call go to the session object, which asks its delegate.
        call->setPermissionTarget(oauth);
        call->openUrl(open_platform::openApiBase() + "user/get_vip_info", nullptr, nullptr, oauth->appId(), nullptr);
        size_t before = asking->asked.size();
        ASSERT_TRUE(runUntil([&] { return asking->asked.size() > before; }));
        // The permission asked for is the last path segment of the called URL.
        EXPECT_EQ(asking->asked.back(), "get_vip_info");
        runUntil([&] { return delivered > 0; }, answer ? 30 : 0);
        // A "true" answer lets the response through to the call's target, while a "false" answer
        // keeps it from ever arriving.
        EXPECT_EQ(delivered, answer ? 1 : 0);
    }
    // Only a whole 100030 is that code: cut to an integer, 100030.5 would ask too.
    m_platform->script("openapi", { { "json", { { "ret", 100030.5 }, { "msg", "no permission" } } } });
    int delivered = 0;
    auto call = APIBase::create("GET");
    call->setTarget(oauth, [&](const std::shared_ptr<APIResponse>&) { ++delivered; });
    call->setPermissionTarget(oauth);
    call->openUrl(open_platform::openApiBase() + "user/get_vip_info", nullptr, nullptr, oauth->appId(), nullptr);
    size_t before = asking->asked.size();
    ASSERT_TRUE(runUntil([&] { return delivered > 0; }));
    // The response is delivered without the delegate being asked again.
    EXPECT_EQ(asking->asked.size(), before);
}

TEST_F(CorvoOAuthTest, QueryAndTextHelpers)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* query;
        Pairs parsed;
    };
    for (const Case& c : { Case { "a=1&b=%E4%BD%A0", Pairs { { "a", "1" }, { "b", "你" } } },
             Case { "k%20ey=v&novalue&x=1=2", Pairs { { "k%20ey", "v" }, { "x", "1=2" } } },
             Case { "token=QUJD==&sig=a%3Db=%E4%BD%A0", Pairs { { "token", "QUJD==" }, { "sig", "a=b=你" } } },
             Case { "bad=%zz&t=%", Pairs { { "bad", "%zz" }, { "t", "%" } } }, Case { "", Pairs {} } }) {
        SCOPED_TRACE(c.query);
        auto expected = ns::MutableDictionary::create();
        for (const auto& [key, value] : c.parsed)
            expected->setObject(ns::str(value), key);
        auto parsed = CorvoOAuth::parseURLParams(c.query);
        EXPECT_TRUE(parsed->isEqual(*expected)) << parsed->description();
    }
    // The raw input holds a backslash followed by "n", which becomes a newline. "&#92;" becomes a
    // backslash, and the quote and angle-bracket entities become their characters, while "&amp;"
    // is left as it is.
    EXPECT_EQ(CorvoOAuth::stringByTCOSDKReplacingHtmlEscapes(ns::str(R"(a\nb&#92;&#39;&quot;&lt;i&gt;&amp;)"))->utf8(), "a\nb\\'\"<i>&amp;");
    // A null input gives a null result, and so does a null JSON value.
    EXPECT_FALSE(CorvoOAuth::stringByTCOSDKReplacingHtmlEscapes(nullptr));
    EXPECT_FALSE(CorvoOAuth::JSONValue(nullptr));
}

} // namespace
} // namespace corvo::testing
