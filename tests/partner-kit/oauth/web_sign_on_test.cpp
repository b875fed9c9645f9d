// The web sign-on of the session object against the local open platform, answered by taps where
// the login page's links and the window's close button are drawn: each way ends in one outcome
// for the session delegate, an open id is fetched when the page gave none, and the network watch
// shows one alert when the network goes during the sign-on.
#include "oauth_fixture.h"

#include "platform/ui/browser_stand_in.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

namespace corvo::testing {
namespace {

using json = nlohmann::ordered_json;

class WebSignOnTest : public OAuthFixture {
protected:
    WebSignOnTest() { m_app_window->makeKeyAndVisible(); }

    std::shared_ptr<CRLoginViewKit> kit() const { return m_oauth ? m_oauth->loginViewKit() : nullptr; }
    std::shared_ptr<ui::WebView> webView() const
    {
        auto controller = kit() ? kit()->webViewController() : nullptr;
        return controller ? controller->webview() : nullptr;
    }
    // Signs on with no partner program on the device: the login page slides in and loads.
    bool signOnByPage()
    {
        if (!m_oauth->authorize(permissions(), false))
            return false;
        ui::testing::advanceClock(0.3);
        return webView() && runUntil([&] { return !webView()->isLoading() && webView()->pageLinks().size() == 3; });
    }
    bool tapLink(const std::string& text)
    {
        auto web = webView();
        return web && ui::testing::tapLink(*web, text);
    }
    bool tapClose()
    {
        auto close = ui::testing::findViewWithText("关闭", kit()->window().get());
        return close && ui::testing::tap(*close);
    }
    // The window slid out and an outcome heard.
    bool ended()
    {
        if (!runUntil([&] { return !m_outcomes->events.empty(); }))
            return false;
        ui::testing::advanceClock(0.31);
        return runUntil([&] { return !kit()->window(); });
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_app_window = ui::Window::create(ui::Screen::mainScreen().bounds());
};

TEST_F(WebSignOnTest, ThePageEndsTheSignOnEachWayWithOneOutcome)
{
    struct Case {
        const char* what;
        json script;       // the login page's scripted answer; null: the page, then a tap
        const char* link;  // the link tapped, or null for the close button
        json me;           // the open-id reply's scripted answer, when one is asked
        const char* outcome;
        size_t openIdAsks;
    };
    const Case cases[] = {
        { "approved on the page", nullptr, "授权并登录", nullptr, "login", 0 },
        { "cancel link", nullptr, "取消", nullptr, "cancelled", 0 },
        { "close button", nullptr, nullptr, nullptr, "cancelled", 0 },
        { "token only in the query, open id asked for", { { "action", "approve" }, { "where", "query" }, { "openid", nullptr } }, nullptr, nullptr, "login", 1 },
        { "open-id reply too short", { { "action", "approve" }, { "openid", nullptr } }, nullptr, { { "body", "callback();" } }, "failed", 1 },
        { "open-id reply without keys", { { "action", "approve" }, { "openid", nullptr } }, nullptr, { { "json", json::object() } }, "failed", 1 },
        { "open-id reply refused", { { "action", "approve" }, { "openid", nullptr } }, nullptr, { { "status", 500 } }, "failed", 1 },
        { "a token already expired gets no open id", { { "action", "approve" }, { "openid", nullptr }, { "expires_in", 0 } }, nullptr, nullptr, "failed", 0 },
        // Refusing a redirect without a token interrupts the page's load; the close reports that.
        { "redirect without a token", { { "action", "error" } }, nullptr, nullptr, "failed", 0 },
    };
    makeOAuth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_outcomes->events.clear();
        m_oauth->logout(nullptr);
        size_t asked = recorded("m_me").size();
        if (!c.me.is_null())
            m_platform->script("m_me", c.me);
        if (!c.script.is_null()) {
            m_platform->script("m_authorize", c.script);
            ASSERT_TRUE(m_oauth->authorize(permissions(), false));
            ui::testing::advanceClock(0.3);
        } else {
            ASSERT_TRUE(signOnByPage());
            EXPECT_TRUE(m_oauth->isWatchingNetwork());
            ASSERT_TRUE(c.link ? tapLink(c.link) : tapClose());
        }
        ASSERT_TRUE(ended());
        EXPECT_EQ(m_outcomes->events, std::vector<std::string> { c.outcome });
        EXPECT_EQ(recorded("m_me").size() - asked, c.openIdAsks);
        EXPECT_EQ(m_oauth->pendingSignOns(), 0u) << "answered: nobody waits";
        EXPECT_FALSE(m_oauth->isWatchingNetwork());
        if (std::string(c.outcome) == "login") {
            EXPECT_EQ(m_oauth->openId()->utf8(), "6B1F3C2D4E5A69788796A5B4C3D2E1F0");
            EXPECT_TRUE(m_oauth->isSessionValid());
        }
    }
    // What the login page was asked with.
    auto page = recorded("m_authorize")[0]["query"];
    EXPECT_EQ(page.value("client_id", ""), "100692");
    EXPECT_EQ(page.value("redirect_uri", ""), "auth://www.corvo.test");
    EXPECT_EQ(page.value("scope", ""), "get_user_info,add_share");
}

TEST_F(WebSignOnTest, ApprovedOnThePageWithoutAnOpenIdTheSessionAsksThePlatformForIt)
{
    makeOAuth();
    m_platform->script("m_authorize", { { "action", "page" }, { "openid", nullptr } });
    ASSERT_TRUE(signOnByPage());
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "login" });
    // The platform knew the token it had just issued, and whose it is.
    auto asked = recorded("m_me");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["host"], "openmobile.corvo.test");
    EXPECT_EQ(asked[0]["path"], "/oauth2.0/m_me");
    EXPECT_EQ(asked[0]["query"].value("access_token", ""), m_oauth->accessToken()->utf8());
    EXPECT_EQ(asked[0]["query"].value("oauth_consumer_key", ""), "100692");
    EXPECT_FALSE(asked[0]["query"].contains("openid"));
    EXPECT_EQ(m_oauth->openId()->utf8(), "6B1F3C2D4E5A69788796A5B4C3D2E1F0");
    EXPECT_TRUE(m_oauth->isSessionValid());
    EXPECT_EQ(m_oauth->pendingSignOns(), 0u);
}

TEST_F(WebSignOnTest, TheBrowserPathBringsTheSignOnBackThroughOurScheme)
{
    m_app.launchWithOptions();
    makeOAuth();
    ASSERT_TRUE(signOnByPage());
    ASSERT_TRUE(tapLink("在浏览器中登录"));
    // The browser signs on, the platform answers our scheme with the token coded by the
    // attempt's key, and the reply comes back to the session through the application.
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "login" });
    EXPECT_EQ(m_oauth->openId()->utf8(), "6B1F3C2D4E5A69788796A5B4C3D2E1F0");
    EXPECT_EQ(m_oauth->accessToken()->length(), 32u);
    EXPECT_TRUE(m_oauth->isSessionValid());
    EXPECT_EQ(m_oauth->pendingSignOns(), 0u);
    auto browser = recorded("m_authorize").back()["query"];
    EXPECT_EQ(browser.value("browser", ""), "1");
    EXPECT_EQ(browser.value("redirect_uri", ""), "corvo100692://www.corvo.test");
    // Replayed, the reply finds its record gone and nobody waiting.
    auto again = ui::BrowserStandIn::shared().visits().back().location;
    EXPECT_FALSE(CorvoOAuth::HandleOpenURL(ns::URL::URLWithString(again)));
    EXPECT_EQ(m_outcomes->events.size(), 1u);
}

TEST_F(WebSignOnTest, AnOldKZoneAloneFallsBackToThePage)
{
    ui::URLSchemeRegistry::shared().registerProgram("com.corvo.kzone", { "mkzoneopensdk" }, [](auto&&...) { });
    makeOAuth();
    ASSERT_TRUE(signOnByPage());
    EXPECT_TRUE(ui::URLSchemeRegistry::shared().openedURLs().empty()) << "KZone was not opened";
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "login" });
}

TEST_F(WebSignOnTest, TheNetworkGoingDuringTheSignOnShowsOneAlertAndEndsIt)
{
    makeOAuth();
    ASSERT_TRUE(signOnByPage());
    // Offline: the watch hears of it, and the login host leads nowhere any more.
    net::testing::setReachabilityFlags(0);
    net::HostMap::shared().clearEntries();
    ASSERT_TRUE(runUntil([] { return ui::testing::visibleAlertView() != nullptr; }));
    EXPECT_FALSE(m_oauth->isWatchingNetwork());
    ui::testing::advanceClock(5);
    EXPECT_EQ(ui::AlertView::visibleAlertViews().size(), 1u) << "one network alert, however long";
    EXPECT_EQ(ui::testing::visibleAlertView()->title(), "网络错误");
    EXPECT_TRUE(m_outcomes->events.empty());
    ASSERT_TRUE(ui::testing::pressAlertButton("我知道啦"));
    ui::testing::advanceClock(0.5);

    // The page cannot load without a network: the sign-on ends as such, with the alert again.
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(runUntil([&] { return !m_outcomes->events.empty(); }));
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "no network" });
    EXPECT_EQ(ui::AlertView::visibleAlertViews().size(), 1u);
    ASSERT_TRUE(ui::testing::pressAlertButton("我知道啦"));
    ui::testing::advanceClock(0.5);
    // The window stays until closed; closing reports nothing more.
    ASSERT_TRUE(tapClose());
    ui::testing::advanceClock(0.31);
    ASSERT_TRUE(runUntil([&] { return !kit()->window(); }));
    EXPECT_EQ(m_outcomes->events.size(), 1u);
}

TEST_F(WebSignOnTest, ASignOnInFlightDoesNotKeepTheSessionObjectAlive)
{
    makeOAuth();
    ASSERT_TRUE(signOnByPage());
    EXPECT_EQ(m_oauth->pendingSignOns(), 1u) << "the object waits as its own login delegate";
    std::weak_ptr<CorvoOAuth> weak = m_oauth;
    auto page = kit();
    m_oauth.reset();
    EXPECT_TRUE(weak.expired());
    // The page, closed now, has nobody to tell.
    auto close = ui::testing::findViewWithText("关闭", page->window().get());
    ASSERT_TRUE(close && ui::testing::tap(*close));
    ui::testing::advanceClock(0.31);
    ASSERT_TRUE(runUntil([&] { return !page->window(); }));
    EXPECT_TRUE(m_outcomes->events.empty());
}

} // namespace
} // namespace corvo::testing
