// The web sign-on against the local open platform: the login page shown in the kit's window and
// answered by taps where its links and close button are drawn, the browser path with its coded
// token coming back on the application's scheme, every error the reply can carry, the loop guard
// and the page callback's script text (then run in nodejs).
#include "partner-kit/web-login/cr_login_view_kit.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/browser_stand_in.h"
#include "platform/ui/render.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/window.h"
#include "tests/support/corvo_open_platform.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using corvo::CRLoginViewKit;
using json = nlohmann::ordered_json;

// The application's bundle names the scheme "corvo222222" (the main bundle is fixed at its first
// use, so it is set up before any case runs).
class BundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::ofstream(m_folder.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>corvo222222</string></array></dict></array>
</dict></plist>)";
        ::setenv("DIRU_RESOURCES", m_folder.path().c_str(), 1);
    }
    const std::string& folder() const { return m_folder.path(); }

private:
    diru::testing::TemporaryDirectory m_folder;
};
BundleEnvironment* const g_bundle = static_cast<BundleEnvironment*>(::testing::AddGlobalTestEnvironment(new BundleEnvironment));

struct Outcome {
    std::string kind; // "success", "cancelled", "failed"
    std::string serial;
    long code = 0;
};

class RecordingLoginDelegate : public corvo::CRLoginViewDelegate {
public:
    void loginViewKitDidSucceedLogin(CRLoginViewKit&, const std::shared_ptr<ns::String>& serial) override { outcomes.push_back({ "success", serial ? serial->utf8() : "", 0 }); }
    void loginViewKitDidFailuredWithError(CRLoginViewKit&, const std::shared_ptr<ns::Error>& error, const std::shared_ptr<ns::String>& serial) override
    {
        outcomes.push_back({ error ? "failed" : "cancelled", serial ? serial->utf8() : "", error ? error->code() : 0 });
    }
    std::vector<Outcome> outcomes;
};

// Hands every URL on the application's scheme to the kit, as the session does.
class ForwardingAppDelegate : public ui::ApplicationDelegate {
public:
    bool handleOpenURL(ui::Application&, const std::shared_ptr<ns::URL>& url) override
    {
        ++delivered;
        auto kit = this->kit.lock();
        return kit && kit->handleOpenURL(url);
    }
    std::weak_ptr<CRLoginViewKit> kit;
    int delivered = 0;
};

class LoginKitTest : public ::testing::Test {
protected:
    LoginKitTest()
    {
        ns::RunLoop::setMainThread();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        ui::BrowserStandIn::shared().reset();
        m_app.setBundle(ns::Bundle::bundleWithPath(g_bundle->folder()));
        m_app.setDelegate(m_app_delegate);
        m_app_window->makeKeyAndVisible();
        m_app_delegate->kit = m_kit;
        m_kit->setSerial(ns::str("5"));
    }
    ~LoginKitTest() override
    {
        net::testing::setReachabilityFlags(std::nullopt);
        ui::StatusBar::reset();
        ns::DeviceRecord::current().reset();
        m_app.reset();
    }

    static bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 30); }
    std::shared_ptr<ui::WebView> webView() const
    {
        auto controller = m_kit->webViewController();
        return controller ? controller->webview() : nullptr;
    }
    // Opened in the kit's window, slid in, the login page loaded.
    bool openPage(const std::shared_ptr<ns::Dictionary>& extra = nullptr)
    {
        if (!m_kit->openWithExtraParams(extra))
            return false;
        ui::testing::advanceClock(0.3);
        return webView() && runUntil([&] { return !webView()->isLoading() && webView()->pageLinks().size() == 3; });
    }
    // Taps the page's link with `text` where it is drawn.
    bool tapLink(const std::string& text)
    {
        auto web = webView();
        return web && ui::testing::tapLink(*web, text);
    }
    // The window slid out and the outcome heard.
    bool closedWith(size_t outcomes)
    {
        if (!runUntil([&] { return m_kit->isClosing() || !m_kit->window(); }))
            return false;
        ui::testing::advanceClock(0.31);
        return runUntil([&] { return m_login->outcomes.size() >= outcomes && !m_kit->window(); });
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::unique_ptr<diru::testing::CorvoOpenPlatformProcess> m_platform = diru::testing::startCorvoOpenPlatform();
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<ForwardingAppDelegate> m_app_delegate = std::make_shared<ForwardingAppDelegate>();
    std::shared_ptr<ui::Window> m_app_window = ui::Window::create();
    std::shared_ptr<RecordingLoginDelegate> m_login = std::make_shared<RecordingLoginDelegate>();
    std::shared_ptr<CRLoginViewKit> m_kit = CRLoginViewKit::initWithAppId(ns::str("222222"), nullptr,
        ns::Array::create({ ns::str("get_user_info"), ns::str("add_share") }), m_login);
};

TEST_F(LoginKitTest, ApprovingOnThePageSignsOn)
{
    ASSERT_TRUE(openPage(ns::Dictionary::create({ { "state", ns::str("mine") } })));
    EXPECT_EQ(webView()->pageTitle(), "帐号登录");
    const auto asked = m_platform->recorded("m_authorize");
    ASSERT_EQ(asked.size(), 1u);
    const auto& query = asked[0]["query"];
    EXPECT_EQ(asked[0]["host"], "openmobile.corvo.test");
    EXPECT_EQ(query["response_type"], "token");
    EXPECT_EQ(query["client_id"], "222222");
    EXPECT_EQ(query["redirect_uri"], "auth://www.corvo.test");
    EXPECT_EQ(query["display"], "mobile");
    EXPECT_EQ(query["state"], "mine") << "extra parameters replace the kit's own";
    EXPECT_EQ(query["switch"], "1");
    EXPECT_EQ(query["sdkv"], "1.5");
    EXPECT_EQ(query["scope"], "get_user_info,add_share");
    EXPECT_FALSE(query.contains("browser_error"));
    EXPECT_EQ(m_kit->redirectURI()->utf8(), "www.corvo.test") << "kept without its scheme";

    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(closedWith(1));
    ASSERT_EQ(m_login->outcomes.size(), 1u);
    EXPECT_EQ(m_login->outcomes[0].kind, "success");
    EXPECT_EQ(m_login->outcomes[0].serial, "5");
    EXPECT_EQ(m_kit->accessToken()->utf8().size(), 32u);
    EXPECT_EQ(m_kit->openId()->utf8(), "6B1F3C2D4E5A69788796A5B4C3D2E1F0");
    EXPECT_NEAR(m_kit->expirationDate()->timeIntervalSinceNow(), 7776000, 5);
    EXPECT_EQ(m_kit->loginCount(), 0u);
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
}

TEST_F(LoginKitTest, ThePageEndsTheSignOnEachWay)
{
    struct Case {
        const char* what;
        json script;          // the login page's scripted answer, null for the page itself
        const char* link;     // the link tapped, or null for the close button
        std::string kind;
        std::string token;    // expected, when signed on
    };
    const Case cases[] = {
        { "cancel link", nullptr, "取消", "cancelled", "" },
        { "close button", nullptr, nullptr, "cancelled", "" },
        { "token only in the query", { { "action", "approve" }, { "access_token", "QTOKEN" }, { "where", "query" } }, nullptr, "success", "QTOKEN" },
        // Refusing the redirect interrupts the page's load, and the close reports that error.
        { "redirect without a token", { { "action", "error" } }, nullptr, "failed", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_login->outcomes.clear();
        m_kit->clearData();
        m_kit->setAuthorData(ns::str("222222"), nullptr, nullptr);
        if (!c.script.is_null()) {
            m_platform->script("m_authorize", c.script);
            ASSERT_TRUE(m_kit->open());
            ui::testing::advanceClock(0.3);
        } else {
            ASSERT_TRUE(openPage());
            if (c.link) {
                ASSERT_TRUE(tapLink(c.link));
            } else {
                auto close = ui::testing::findViewWithText("关闭", m_kit->window().get());
                ASSERT_TRUE(close);
                ASSERT_TRUE(ui::testing::tap(*close));
            }
        }
        ASSERT_TRUE(closedWith(1));
        ASSERT_EQ(m_login->outcomes.size(), 1u);
        EXPECT_EQ(m_login->outcomes[0].kind, c.kind);
        if (!c.token.empty()) {
            EXPECT_EQ(m_kit->accessToken()->utf8(), c.token);
        }
    }
}

TEST_F(LoginKitTest, NavigationDecisions)
{
    ASSERT_TRUE(openPage());
    const std::string page = m_kit->requestUrl()->utf8();
    auto ask = [&](const std::string& url) {
        return m_kit->webViewKitShouldStartLoadWithRequest(*m_kit, net::URLRequest::requestWithURL(ns::URL::URLWithString(url)), ui::WebViewNavigationType::Other);
    };
    // The page itself is counted; after 21 counted loads the next navigation is refused and
    // the count starts again.
    const uint32_t before = m_kit->loginCount();
    while (m_kit->loginCount() < CRLoginViewKit::LoopGuard)
        EXPECT_TRUE(ask(page));
    EXPECT_EQ(m_kit->loginCount() - before, CRLoginViewKit::LoopGuard - before);
    EXPECT_FALSE(ask("https://openmobile.corvo.test/other"));
    EXPECT_EQ(m_kit->loginCount(), 0u);
    EXPECT_TRUE(ask("https://openmobile.corvo.test/other")) << "other pages load, uncounted";
    EXPECT_EQ(m_kit->loginCount(), 0u);
    EXPECT_TRUE(ask(page));
    EXPECT_EQ(m_kit->loginCount(), 1u);
}

TEST_F(LoginKitTest, TheBrowserPathBringsBackACodedToken)
{
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(tapLink("在浏览器中登录"));
    ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty(); }));
    ASSERT_EQ(m_login->outcomes.size(), 1u);
    EXPECT_EQ(m_login->outcomes[0].kind, "success");
    EXPECT_EQ(m_login->outcomes[0].serial, "5");
    const auto asked = m_platform->recorded("m_authorize");
    const auto& browser = asked.back()["query"];
    EXPECT_EQ(browser["browser"], "1");
    EXPECT_EQ(browser["serial"], "5");
    EXPECT_EQ(browser["redirect_uri"], "corvo222222://www.corvo.test");
    const std::string key = browser["token_key"];
    EXPECT_TRUE(key.size() >= 2 && key.size() <= 16 && key.size() % 2 == 0) << key;
    // The token the platform issued, decoded with the key only the kit and the platform saw.
    EXPECT_EQ(m_kit->accessToken()->utf8().size(), 32u);
    EXPECT_EQ(m_platform->recorded("m_me").size(), 0u);
    EXPECT_EQ(m_kit->pendingBrowserSignOns(), 0u);
    // The reply closes the page; the close then reports nothing more.
    ASSERT_TRUE(closedWith(1));
    EXPECT_EQ(m_login->outcomes.size(), 1u);
    // Read once: the same reply again does nothing.
    auto again = ui::BrowserStandIn::shared().visits().back().location;
    EXPECT_FALSE(m_kit->handleOpenURL(ns::URL::URLWithString(again)));
}

TEST_F(LoginKitTest, BrowserRepliesEndEachWay)
{
    struct Case {
        const char* what;
        json script;
        std::string kind;
        std::string scriptRun; // what the page was asked to run, if anything
    };
    const Case cases[] = {
        { "denied", { { "action", "error" } }, "cancelled", "" },
        { "no error at all", { { "action", "error" }, { "error", nullptr } }, "cancelled", "" },
        { "denied with a code", { { "action", "error" }, { "error_code", 100030 } }, "failed", "" },
        { "another error", { { "action", "error" }, { "error", "server_error" } }, "failed", "" },
        { "token without expiry", { { "action", "approve" }, { "expires_in", nullptr } }, "failed", "" },
        { "token expiring at 0", { { "action", "approve" }, { "expires_in", 0 } }, "failed", "" },
        { "token in the query on the reply host", { { "action", "approve" }, { "where", "query" }, { "to", "reply-host" } }, "success", "" },
        { "page callback", { { "action", "error" }, { "cb", "app.login.done" } }, "cancelled", "app.login.done" },
        { "callback that is not a name", { { "action", "error" }, { "cb", "alert(document.cookie)" } }, "cancelled", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_login->outcomes.clear();
        m_kit->clearData();
        m_kit->setAuthorData(ns::str("222222"), nullptr, nullptr);
        ASSERT_TRUE(openPage());
        auto web = webView();
        m_platform->script("m_authorize", c.script);
        ASSERT_TRUE(m_kit->openWithSafari());
        ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty(); }));
        EXPECT_EQ(m_login->outcomes[0].kind, c.kind);
        EXPECT_EQ(m_login->outcomes[0].serial, "5");
        ASSERT_TRUE(closedWith(1));
        const auto& run = web->evaluatedScripts();
        if (c.scriptRun.empty()) {
            EXPECT_TRUE(std::none_of(run.begin(), run.end(), [](const auto& s) { return s.find('(') != std::string::npos; }));
        } else {
            ASSERT_FALSE(run.empty());
            EXPECT_TRUE(run.back().starts_with(c.scriptRun + "({")) << run.back();
        }
        EXPECT_EQ(m_login->outcomes.size(), 1u) << "told once";
    }
}

TEST_F(LoginKitTest, AReplyAskingForTheBrowserAgainStartsANewAttempt)
{
    // The first reply sends the sign-on back to the browser under the same serial with a new key;
    // the second brings the token.
    ASSERT_TRUE(openPage());
    m_platform->script("m_authorize", json { { "action", "error" }, { "error", "service_disabled_use_browser" } });
    ASSERT_TRUE(m_kit->openWithSafari());
    ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty(); }));
    ASSERT_EQ(m_login->outcomes.size(), 1u);
    EXPECT_EQ(m_login->outcomes[0].kind, "success");
    EXPECT_EQ(m_login->outcomes[0].serial, "5");
    const auto asked = m_platform->recorded("m_authorize");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1]["query"]["serial"], "5");
    EXPECT_EQ(asked[2]["query"]["serial"], "5");
    EXPECT_EQ(m_kit->pendingBrowserSignOns(), 0u);

    // A retry that cannot start ends the sign-on as failed instead of leaving it waiting.
    m_login->outcomes.clear();
    m_kit->clearData();
    m_kit->setAuthorData(ns::str("222222"), nullptr, nullptr);
    m_kit->setSerial(ns::str("6"));
    m_platform->script("m_authorize", json { { "action", "error" }, { "error", "service_disabled_use_browser" } });
    ASSERT_TRUE(m_kit->openWithSafari());
    ns::DeviceRecord::current().setMultitaskingSupported(false);
    ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty(); }));
    ASSERT_EQ(m_login->outcomes.size(), 1u);
    EXPECT_EQ(m_login->outcomes[0].kind, "failed");
    EXPECT_EQ(m_login->outcomes[0].serial, "6");
}

TEST_F(LoginKitTest, ABrowserThatCannotBeUsedFallsBackToThePage)
{
    // An application without the scheme cannot take the browser's reply: the page comes back
    // with "browser_error", and the record stays for a reply that never comes.
    m_kit->setAuthorData(ns::str("333333"), nullptr, nullptr);
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(tapLink("在浏览器中登录"));
    ASSERT_TRUE(runUntil([&] { return m_platform->recorded("m_authorize").size() == 3 && !webView()->isLoading(); }));
    const auto asked = m_platform->recorded("m_authorize");
    EXPECT_EQ(asked[2]["query"]["browser_error"], "1");
    EXPECT_EQ(m_kit->pendingBrowserSignOns(), 1u);
    EXPECT_TRUE(m_login->outcomes.empty());
    EXPECT_TRUE(ui::BrowserStandIn::shared().visits().empty());
}

TEST_F(LoginKitTest, NoNetworkOnThePageIsToldAndTheWindowStays)
{
    ASSERT_TRUE(openPage());
    // The device is offline: the login host no longer leads to the local platform, and its name
    // resolves nowhere.
    net::testing::setReachabilityFlags(0);
    net::HostMap::shared().clearEntries();
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty(); }));
    EXPECT_EQ(m_login->outcomes[0].kind, "failed");
    EXPECT_EQ(m_login->outcomes[0].code, -1009);
    EXPECT_TRUE(m_kit->window());
    auto close = ui::testing::findViewWithText("关闭", m_kit->window().get());
    ASSERT_TRUE(close && ui::testing::tap(*close));
    ASSERT_TRUE(closedWith(2));
    EXPECT_EQ(m_login->outcomes[1].code, -1009) << "the close reports the page's last error";
}

TEST_F(LoginKitTest, PageCallbackScriptRunsInNode)
{
    ASSERT_TRUE(openPage());
    auto web = webView();
    m_platform->script("m_authorize", json { { "action", "error" }, { "error", "x\xE2\x80\xA8y');done('" }, { "cb", "app.login.done" } });
    ASSERT_TRUE(m_kit->openWithSafari());
    ASSERT_TRUE(runUntil([&] { return !m_login->outcomes.empty() && !web->evaluatedScripts().empty(); }));
    const std::string script = web->evaluatedScripts().back();
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    diru::testing::TemporaryDirectory folder;
    std::ofstream(folder.file("script.js")) << script;
    ASSERT_EQ(diru::testing::runToEnd({ "/usr/bin/node", SCRIPT_HARNESS, folder.file("script.js"), folder.file("out.json") }), 0);
    std::ifstream out(folder.file("out.json"));
    std::stringstream text;
    text << out.rdbuf();
    const auto page = nlohmann::json::parse(text.str());
    ASSERT_EQ(page["calls"].size(), 1u) << page.dump();
    EXPECT_EQ(page["calls"][0]["name"], "app.login.done");
    EXPECT_EQ(page["calls"][0]["args"][0]["error"], "x\xE2\x80\xA8y');done('");
    EXPECT_EQ(page["calls"][0]["args"][0]["serial"], "5");
    EXPECT_EQ(page["error"], nullptr);
}

TEST_F(LoginKitTest, PicturesOfTheLoginWindow)
{
    ui::testing::setPictureFolders(LOGIN_REFERENCES_DIR, LOGIN_RENDERED_DIR);
    m_app_window->setBackgroundColor(cg::Color(0.2, 0.45, 0.7, 1));
    // Moving the clock waits for the page's load, so the window is caught mid-slide with its page.
    ASSERT_TRUE(m_kit->open());
    ui::testing::advanceClock(0.1);
    EXPECT_TRUE(ui::testing::screenMatchesReference("login_window_sliding", 2));
    ui::testing::advanceClock(0.2);
    ASSERT_TRUE(runUntil([&] { return webView()->pageLinks().size() == 3 && !webView()->isLoading(); }));
    EXPECT_TRUE(ui::testing::screenMatchesReference("login_window", 2));
}

} // namespace
