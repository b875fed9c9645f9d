// Sign-on with the KK and KZone programs in processes of their own: installed in several ways,
// started by the device when the sign-on URL comes, answering through the request's pasteboard
// and a reply URL, with the sign-on report at the report service.
#include "oauth_fixture.h"

#include "tests/support/run_program.h"

#include "partner-kit/web-login/cr_web_view_load_js.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/url_inbox.h"

#include <fstream>
#include <sstream>

namespace corvo::testing {
namespace {

// Fixture that runs each partner program as a process of its own, pointed at a home under the
// sandbox and at the device directory, so a test sets the partner's answer by writing a file there
// and reads what the partner received from another file there.
class PartnerSignOnTest : public OAuthFixture {
protected:
    PartnerSignOnTest()
    {
        // Both variables go to every install run; the device directory is the same one that
        // answerWith and received use.
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
        m_app.launchWithOptions();
    }
    ~PartnerSignOnTest() override
    {
        // Waits up to 60 seconds per program for its owning process to exit, so a partner started
        // by one test is gone before the next test starts.
        for (const char* program : { "com.corvo.kk", "com.corvo.kzone" }) {
            auto inbox = ui::URLInbox::forProgram(program);
            ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
        }
    }
    int install(const std::string& programs, bool firstCall = false)
    {
        // `programs` is a comma-separated list such as "kzone,kk"; the return value is the
        // installer's exit code, which tests expect to be 0.
        std::vector<std::string> arguments { PARTNER_CORVO_PATH, "--install", programs, "--idle-exit", "1" };
        if (firstCall)
            arguments.push_back("--first-call");
        return diru::testing::runToEnd(arguments, m_env);
    }
    // Writes the mode atomically, one "key=value" per line, e.g.
    // "answer=allow\nexpires_in=3600\n"; the ASSERT returns only from this function, not from the
    // calling test.
    static void answerWith(const std::string& mode) { ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-corvo.mode", mode)); }
    // What the partner programs got, a JSON line each.
    static std::vector<std::string> received()
    {
        // One entry per request a partner received; with no file yet, the stream fails at once and
        // the vector comes back empty.
        std::vector<std::string> lines;
        std::ifstream file(ns::sandbox::deviceDirectory() + "/partner-corvo.jsonl");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // True once any outcome reaches the delegate within 60 seconds.
    bool heardSomething() { return runUntil([&] { return !m_outcomes->events.empty(); }, 60); }

    std::vector<std::string> m_env;
};

TEST_F(PartnerSignOnTest, KKAllowsDeniesOrAnswersGarbageAndEachEndsInOneOutcome)
{
    ASSERT_EQ(install("kk"), 0);
    auto oauth = makeOAuth();
    struct Case {
        const char* mode;
        const char* outcome;
    };
    // The three modes run in turn on one session object, so each round must leave no state that
    // changes the next.
    for (const Case& c : { Case { "answer=allow\nexpires_in=3600\n", "login" }, Case { "answer=deny\n", "cancelled" }, Case { "answer=garbage\n", "failed" } }) {
        SCOPED_TRACE(c.mode);
        answerWith(c.mode);
        // Cleared each round so the one-outcome check covers only this round's sign-on.
        m_outcomes->events.clear();
        ASSERT_TRUE(oauth->authorize(permissions(), false));
        // Taken right after authorize, before the reply, so the request's pasteboard can be
        // checked afterwards.
        std::string board = OpenApi::lastPasteboardName();
        ASSERT_TRUE(heardSomething());
        EXPECT_EQ(m_outcomes->events, std::vector<std::string> { c.outcome });
        EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(board, false)) << "read and removed";
        if (std::string(c.outcome) == "login") {
            EXPECT_EQ(oauth->openId()->utf8(), "A1B2C3D4E5F60718293A4B5C6D7E8F90");
            EXPECT_EQ(oauth->accessToken()->utf8(), "5FBD2F22ADF756E9E6DAE38BB9ABE3B0");
            EXPECT_EQ(oauth->encryToken()->utf8(), "enc-kk-token");
            // The 3600 from the mode's expires_in, with 120 seconds allowed for the round trip.
            EXPECT_NEAR(oauth->expirationDate()->timeIntervalSinceNow(), 3600, 120);
            // The partner's encrypted token reaches the web page host's storage script.
            auto script = CRWebViewLoadJs::getInstance()->script();
            // The storage key is the open id joined to the app id with "_".
            EXPECT_NE(script.find("A1B2C3D4E5F60718293A4B5C6D7E8F90_100692"), std::string::npos) << script;
            EXPECT_NE(script.find("enc-kk-token"), std::string::npos) << script;
        }
    }
    auto lines = received();
    // One line per round: the deny and garbage rounds reached the partner too, since received() is
    // never cleared.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find(R"("app":"kk")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("source":"com.diru.test")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("found":true,"scope":"get_user_info,add_share","app_id":"100692","client_id":"100692","app_name":"快递","response_type":"token")"),
            std::string::npos)
            << line;
    }
    // Each launch of a partner was reported, with our app id.
    ASSERT_TRUE(runUntil([&] { return reportsOf("10786").size() == 3; }));
    // nValue is the report id that reportsOf filters on and strValue the app id; only the first
    // report is checked field by field.
    EXPECT_EQ(reportsOf("10786")[0].dump(), R"({"strValue":"100692","nValue":"10786","qver":"ios.SDK.1.5","tag":"0"})");
}

TEST_F(PartnerSignOnTest, TheFirstCallProbeDecidesWhetherKKOrKZoneIsAskedFirst)
{
    struct Case {
        bool firstCallScheme;
        const char* asked;
    };
    auto oauth = makeOAuth();
    // With the first-call flag KK is asked; without it KZone is.
    for (const Case& c : { Case { true, R"("app":"kk")" }, Case { false, R"("app":"kzone")" } }) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(install("kzone,kk", c.firstCallScheme), 0);
        m_outcomes->events.clear();
        // The partner file accumulates across rounds, so only the line added by this round is
        // checked.
        size_t before = received().size();
        ASSERT_TRUE(oauth->authorize(permissions(), false));
        ASSERT_TRUE(heardSomething());
        EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "login" });
        auto lines = received();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_NE(lines.back().find(c.asked), std::string::npos) << lines.back();
        // Only the KZone request is checked for this command field.
        if (!c.firstCallScheme) {
            EXPECT_NE(lines.back().find(R"("command":"0")"), std::string::npos) << lines.back();
        }
    }
}

TEST_F(PartnerSignOnTest, APartnerThatNeverAnswersLeavesTheSignOnWaitingForIt)
{
    ASSERT_EQ(install("kk"), 0);
    // A partner in this mode takes the request but sends no reply.
    answerWith("answer=none\n");
    auto oauth = makeOAuth();
    ASSERT_TRUE(oauth->authorize(permissions(), false));
    ASSERT_TRUE(runUntil([] { return received().size() == 1; }, 60));
    auto inbox = ui::URLInbox::forProgram("com.corvo.kk");
    // After the partner exits, no outcome has come and the login delegate is still set, so the
    // sign-on keeps waiting.
    ASSERT_TRUE(runUntil([&] { return !inbox.isOwnerRunning(); }, 60));
    EXPECT_TRUE(m_outcomes->events.empty());
    EXPECT_TRUE(OpenApi::hasLoginDelegate());
    // The user comes back to the application by hand and signs on again: a new request replaces
    // the old one, whose pasteboard goes.
    std::string first = OpenApi::lastPasteboardName();
    answerWith("answer=allow\n");
    ASSERT_TRUE(oauth->authorize(permissions(), false));
    // Checked right after the second authorize returns, before any reply can come.
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(first, false));
    ASSERT_TRUE(heardSomething());
    EXPECT_EQ(m_outcomes->events, std::vector<std::string> { "login" });
}

TEST_F(PartnerSignOnTest, AnOldKZoneAloneIsNotAskedAndNoPartnerIsOpened)
{
    ASSERT_EQ(install("kzone-old"), 0);
    auto oauth = makeOAuth();
    // Installing "kzone-old" alone makes the kit see KZone as version 1.
    EXPECT_EQ(OpenApi::kzoneVersion(), 1);
    // The result of authorize is not checked here; only the absence of any partner contact is.
    oauth->authorize(permissions(), false);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(reportsOf("10786").empty());
    // No opened URL may start with "mk", which here stands for opening a partner.
    for (const auto& opened : m_app.openedURLs())
        EXPECT_FALSE(opened->absoluteString().starts_with("mk")) << opened->absoluteString();
}

} // namespace
} // namespace corvo::testing
