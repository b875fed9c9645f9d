// Widening and renewing the permissions of a signed-in session, through the KK program in a
// process of its own and through the login page of the local open platform: each sign-on ends in
// one update outcome for the session delegate (updated, or failed with 1, 2 or 3), a widening by
// an application reports itself before the session hears of it, and the sign-on's logic lives
// exactly as long as its sign-on.
#include "oauth_fixture.h"

#include "tests/support/run_program.h"

#include "partner-kit/oauth/corvo_incr_auth_logic.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/window.h"

#include <fstream>
#include <optional>

namespace corvo::testing {
namespace {

using json = nlohmann::ordered_json;

// The session delegate of a client that widens its permissions: it hears updates too.
class UpdateOutcomes : public Outcomes {
public:
    bool implementsCorvoDidUpdate() const override { return true; }
    void corvoDidUpdate(CorvoOAuth* oauth) override
    {
        events.push_back("updated");
        updatedBy.push_back(oauth);
        if (onUpdate)
            onUpdate();
    }
    bool implementsCorvoFailedUpdate() const override { return true; }
    void corvoFailedUpdate(int reason) override { events.push_back("update failed " + std::to_string(reason)); }

    std::vector<CorvoOAuth*> updatedBy;
    std::function<void()> onUpdate;
};

class IncrementalSignOnTest : public OAuthFixture {
protected:
    IncrementalSignOnTest()
    {
        m_outcomes = m_updates;
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
        m_app.launchWithOptions();
    }
    ~IncrementalSignOnTest() override
    {
        auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
    }

    // KK on the device, answering as `mode` says.
    void installKK(const std::string& mode)
    {
        ASSERT_EQ(diru::testing::runToEnd({ PARTNER_CORVO_PATH, "--install", "kk", "--idle-exit", "1" }, m_env), 0);
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", mode));
    }
    // What KK was asked, a JSON line each.
    static std::vector<std::string> askedOfKK()
    {
        std::vector<std::string> lines;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // A session as a sign-on leaves it, without asking anybody.
    void signedIn(const std::string& token = "5F1E2D3C4B5A69788796A5B4C3D2E1F0")
    {
        m_oauth->setAccessToken(ns::str(token));
        m_oauth->setOpenId(ns::str("A1B2C3D4E5F60718293A4B5C6D7E8F90"));
        m_oauth->setExpirationDate(ns::Date::distantFuture());
    }
    bool heard() { return runUntil([&] { return !m_updates->events.empty(); }, 60); }

    // Page cases run on the virtual clock, under the application's window; KK answers in real time.
    void onScreen()
    {
        m_session.emplace();
        m_app_window = ui::Window::create(ui::Screen::mainScreen().bounds());
        m_app_window->makeKeyAndVisible();
    }
    // The login page, loaded with its three links.
    std::shared_ptr<ui::WebView> page() const
    {
        auto kit = m_oauth->loginViewKit();
        auto controller = kit ? kit->webViewController() : nullptr;
        return controller ? controller->webview() : nullptr;
    }
    bool pageShown()
    {
        ui::testing::advanceClock(0.3);
        return page() && runUntil([&] { return !page()->isLoading() && page()->pageLinks().size() == 3; });
    }
    bool tapLink(const std::string& text)
    {
        auto web = page();
        return web && ui::testing::tapLink(*web, text);
    }
    bool tapClose()
    {
        auto close = ui::testing::findViewWithText("关闭", m_oauth->loginViewKit()->window().get());
        return close && ui::testing::tap(*close);
    }
    // An outcome heard and the page's window gone.
    bool pageEnded()
    {
        if (!heard())
            return false;
        ui::testing::advanceClock(0.31);
        return runUntil([&] { return !m_oauth->loginViewKit()->window(); });
    }

    static std::shared_ptr<ns::Array> more() { return ns::Array::create({ ns::str("get_vip_info"), ns::str("upload_pic") }); }

    std::shared_ptr<UpdateOutcomes> m_updates = std::make_shared<UpdateOutcomes>();
    std::vector<std::string> m_env;
    std::optional<ui::testing::Session> m_session;
    std::shared_ptr<ui::Window> m_app_window;
};

TEST_F(IncrementalSignOnTest, WithoutPermissionsOrATokenNothingStarts)
{
    installKK("answer=allow\n");
    makeOAuth();
    EXPECT_FALSE(m_oauth->incrAuthWithPermissions(more())) << "no token";
    m_oauth->setAccessToken(ns::str(""));
    EXPECT_FALSE(m_oauth->incrAuthWithPermissions(more())) << "an empty token";
    signedIn();
    EXPECT_FALSE(m_oauth->incrAuthWithPermissions(ns::Array::create()));
    EXPECT_FALSE(m_oauth->incrAuthWithPermissions(nullptr));
    EXPECT_FALSE(OpenApi::hasLoginDelegate());
    EXPECT_TRUE(askedOfKK().empty());
    EXPECT_TRUE(m_updates->events.empty());
}

TEST_F(IncrementalSignOnTest, ThroughKKEachAnswerEndsInOneUpdateOutcome)
{
    struct Case {
        const char* what;
        bool renew;
        const char* mode;
        const char* outcome;
        size_t reports;  // of the widening, at the report service
    };
    const Case cases[] = {
        { "widened", false, "answer=allow\nexpires_in=3600\n", "updated", 1 },
        { "renewed", true, "answer=allow\nexpires_in=3600\n", "updated", 0 },
        { "widening refused", false, "answer=deny\n", "update failed 2", 0 },
        { "renewal refused", true, "answer=deny\n", "update failed 2", 0 },
        { "garbage answer", false, "answer=garbage\n", "update failed 1", 0 },
    };
    installKK("answer=allow\n");
    makeOAuth();
    size_t widenings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", c.mode));
        signedIn("OLDTOKEN0000000000000000000000AA");
        m_updates->events.clear();
        size_t launches = reportsOf("10786").size();
        // The report of a widening is at the service by the time the session hears of it.
        std::optional<size_t> reportedFirst;
        m_updates->onUpdate = [&] {
            runUntil([&] { return reportsOf("10788").size() > widenings; }, c.reports ? 30 : 0);
            reportedFirst = reportsOf("10788").size();
        };
        ASSERT_TRUE(c.renew ? m_oauth->reauthorizeWithPermissions(more()) : m_oauth->incrAuthWithPermissions(more()));
        EXPECT_TRUE(OpenApi::hasLoginDelegate()) << "nothing but the reply's wait holds the logic";
        ASSERT_TRUE(heard());
        EXPECT_EQ(m_updates->events, std::vector<std::string> { c.outcome });
        EXPECT_FALSE(OpenApi::hasLoginDelegate());
        if (std::string(c.outcome) == "updated") {
            ASSERT_TRUE(reportedFirst);
            EXPECT_EQ(*reportedFirst, widenings + c.reports);
            EXPECT_EQ(m_updates->updatedBy, std::vector<CorvoOAuth*> { m_oauth.get() });
            m_updates->updatedBy.clear();
            EXPECT_EQ(m_oauth->accessToken()->utf8(), "5F1E2D3C4B5A69788796A5B4C3D2E1F0") << "KK's token is the session's now";
        }
        widenings += c.reports;
        if (c.renew) {
            EXPECT_TRUE(m_oauth->permissions()->isEqual(*more()));
        }
        // Every launch of KK is reported as a sign-on's.
        ASSERT_TRUE(runUntil([&] { return reportsOf("10786").size() == launches + 1; }));
    }
    EXPECT_EQ(reportsOf("10788").size(), 1u);
    EXPECT_EQ(reportsOf("10788")[0].dump(), R"({"strValue":"100692","nValue":"10788","qver":"ios.SDK.1.5","tag":"0"})");
    auto lines = askedOfKK();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (const auto& line : lines)
        EXPECT_NE(line.find(R"("scope":"get_vip_info,upload_pic")"), std::string::npos) << line;
}

TEST_F(IncrementalSignOnTest, ASessionObjectGoneBeforeKKAnswersHearsNothingAndNothingBreaks)
{
    installKK("answer=allow\n");
    makeOAuth();
    signedIn();
    ASSERT_TRUE(m_oauth->incrAuthWithPermissions(more()));
    std::weak_ptr<CorvoOAuth> weak = m_oauth;
    m_oauth.reset();
    EXPECT_TRUE(weak.expired()) << "the pending widening does not keep the session object";
    // KK still answers; the reply reaches nobody.
    ASSERT_TRUE(runUntil([] { return askedOfKK().size() == 1; }, 60));
    auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
    ASSERT_TRUE(runUntil([&] { return !inbox.isOwnerRunning(); }, 60));
    ns::RunLoop::main()->runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(m_updates->events.empty());
    EXPECT_TRUE(reportsOf("10788").empty());
}

TEST_F(IncrementalSignOnTest, ThroughTheLoginPageTheSessionKeepsItsTokenAndEachWayEndsOnce)
{
    onScreen();
    makeOAuth();
    // A session the platform issued, signed on by its page.
    ASSERT_TRUE(m_oauth->authorize(permissions(), false));
    ASSERT_TRUE(pageShown());
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(pageEnded());
    ASSERT_EQ(m_updates->events, std::vector<std::string> { "login" });
    const std::string token = m_oauth->accessToken()->utf8();
    const std::string openId = m_oauth->openId()->utf8();

    struct Case {
        const char* what;
        bool renew;
        const char* link;  // null: the close button
        const char* outcome;
    };
    const Case cases[] = {
        { "widened", false, "授权并登录", "updated" },
        { "widening cancelled", false, "取消", "update failed 2" },
        { "widening closed", false, nullptr, "update failed 2" },
        // The application goes to the background and the reply comes back through its scheme.
        { "widened in the browser", false, "在浏览器中登录", "updated" },
        { "renewed", true, "授权并登录", "updated" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_updates->events.clear();
        ASSERT_TRUE(c.renew ? m_oauth->reauthorizeWithPermissions(more()) : m_oauth->incrAuthWithPermissions(more()));
        EXPECT_EQ(m_oauth->pendingSignOns(), 1u) << "the logic waits under the page's serial";
        ASSERT_TRUE(pageShown());
        ASSERT_TRUE(c.link ? tapLink(c.link) : tapClose());
        ASSERT_TRUE(pageEnded());
        EXPECT_EQ(m_updates->events, std::vector<std::string> { c.outcome });
        EXPECT_EQ(m_oauth->pendingSignOns(), 0u);
        if (!c.renew && std::string(c.outcome) == "updated") {
            EXPECT_EQ(m_oauth->accessToken()->utf8(), token);
        }
        auto asked = recorded("m_authorize");
        // The page was asked for the new permissions; a widening names the session's token.
        json query;
        for (const auto& request : asked)
            if (request["path"] == "/oauth2.0/m_authorize")
                query = request["query"];
        EXPECT_EQ(query.value("scope", ""), "get_vip_info,upload_pic");
        EXPECT_EQ(query.value("isadd", ""), c.renew ? "" : "1");
        EXPECT_EQ(query.value("access_token", ""), c.renew ? "" : token);
        EXPECT_EQ(query.value("browser", ""), c.link && std::string(c.link) == "在浏览器中登录" ? "1" : "");
    }
    // The widening kept the session's token and user; the renewal got a new token.
    EXPECT_NE(m_oauth->accessToken()->utf8(), token);
    EXPECT_EQ(m_oauth->openId()->utf8(), openId);
    EXPECT_TRUE(m_oauth->isSessionValid());
    // The page's widening is no application's: no widening report.
    EXPECT_TRUE(reportsOf("10788").empty());
}

TEST_F(IncrementalSignOnTest, ThePageRefusingTheTokenOrNoNetworkFailsTheUpdate)
{
    onScreen();
    makeOAuth();
    // A token this platform never issued: the page's approval is refused.
    signedIn("FFFF0000FFFF0000FFFF0000FFFF0000");
    ASSERT_TRUE(m_oauth->incrAuthWithPermissions(more()));
    ASSERT_TRUE(pageShown());
    ASSERT_TRUE(tapLink("授权并登录"));
    ASSERT_TRUE(pageEnded());
    EXPECT_EQ(m_updates->events, std::vector<std::string> { "update failed 1" });
    EXPECT_EQ(m_oauth->accessToken()->utf8(), "FFFF0000FFFF0000FFFF0000FFFF0000") << "the session stays as it was";

    // No network when the widening starts: the session hears of the network, then of the update.
    m_updates->events.clear();
    net::testing::setReachabilityFlags(0);
    EXPECT_FALSE(m_oauth->incrAuthWithPermissions(more()));
    EXPECT_EQ(m_updates->events, (std::vector<std::string> { "no network", "update failed 3" }));
    EXPECT_EQ(m_oauth->pendingSignOns(), 0u);
    EXPECT_FALSE(m_oauth->isWatchingNetwork());
}

} // namespace
} // namespace corvo::testing
