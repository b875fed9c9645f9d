// Sign-on with the Pipit partner program in its own process: started by the delivery, answering
// through the pasteboards, and the probes for an absent, old and current client.
#include "connectors/pipit/pipit_sdk.h"

#include "connectors/pipit/message_objects.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_inbox.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// Drives sign-on against a separate Pipit partner program, started as a child process with its own
// home folder but the shared device folder. The two sides exchange transfer objects through
// pasteboards and wake each other by URL. The fixture resets the SDK, the application and the
// scheme registry so that no earlier test's state leaks in. The test first installs the client as
// absent, old or current and checks what the SDK detects for each. It then signs on with several
// answer statuses, lets the client send a request to us, and reads the partner's log to see what
// it received.
extern char** environ;

namespace {

using namespace pipit;

using diru::testing::runToEnd;

// Keeps every request and response the SDK hands over, in arrival order, so the test can wait on
// their counts.
class Recorder : public PipitSDKDelegate {
public:
    void didReceivePipitRequest(const std::shared_ptr<PPBaseRequest>& request) override { requests.push_back(request); }
    void didReceivePipitResponse(const std::shared_ptr<PPBaseResponse>& response) override { responses.push_back(response); }
    std::vector<std::shared_ptr<PPBaseRequest>> requests;
    std::vector<std::shared_ptr<PPBaseResponse>> responses;
};

class AppDelegate : public ui::ApplicationDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        // Each URL opened in this application goes to the SDK, which parses it and reports the
        // result to the recorder.
        return PipitSDK::handleOpenURL(url, &recorder);
    }
    Recorder recorder;
};

class PipitPartnerTest : public ::testing::Test {
protected:
    // The resets come first so that registrations from an earlier test are gone before the bundle
    // is set.
    PipitPartnerTest()
    {
        PipitSDK::reset();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        // The URL scheme pp2975 is "pp" followed by the app key 2975 registered below; the answers
        // come back on that scheme.
        std::ofstream(m_bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>pp2975</string></array></dict></array></dict></plist>)";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
        m_app.setDelegate(m_delegate);
        // The partner gets its own home under the sandbox but shares the device folder, where the
        // pasteboards, mode file and log live.
        m_env = { "DIRU_HOME=" + m_sandbox.path() + "/partner", "DIRU_DEVICE_DIR=" + ns::sandbox::deviceDirectory() };
    }
    ~PipitPartnerTest() override
    {
        auto inbox = ui::URLInbox::forProgram("com.strand.pipit");
        // Waits up to 60 for the partner to stop owning its inbox, so the next test does not meet
        // a running client.
        ns::RunLoop::main()->runUntil([&] { return !inbox.isOwnerRunning(); }, 60);
        m_app.reset();
        PipitSDK::reset();
    }
    // Puts the partner's path in front of the arguments and runs it to completion, returning its
    // exit status.
    int partner(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), PARTNER_PIPIT_PATH);
        return runToEnd(arguments, m_env);
    }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::vector<std::string> m_env;
};

TEST_F(PipitPartnerTest, SignOnThroughTheClientProgram)
{
    struct Probe {
        const char* installed;
        bool isInstalled;
        Text version;
    };
    // The last probe reinstalls the current client (version "2.1") so that the sign-on below talks
    // to it; the absent probe expects no version at all.
    for (const Probe& probe : { Probe { "current", true, "2.1" }, Probe { "absent", false, std::nullopt }, Probe { "old", true, "1.0" },
             Probe { "current", true, "2.1" } }) {
        // The partner exits with 0 after the install step, and its registration is what the SDK
        // probes next.
        ASSERT_EQ(partner({ "--install", probe.installed, "--idle-exit", "5" }), 0);
        EXPECT_EQ(PipitSDK::isPipitAppInstalled(), probe.isInstalled) << probe.installed;
        EXPECT_EQ(PipitSDK::getPipitAppSupportMaxSDKVersion(), probe.version) << probe.installed;
    }
    // The application is launched before registerApp, which needs the bundle's identifier and
    // schemes.
    m_app.launchWithOptions();
    ASSERT_TRUE(PipitSDK::registerApp("2975"));
    for (int status : { 0, -1, -3 }) {
        // The mode file tells the partner which status to answer; it is written atomically so the
        // partner never reads half a line.
        ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/partner-pipit.mode", "status=" + std::to_string(status)));
        auto request = PPBaseRequest::request<PPAuthorizeRequest>();
        request->redirectURI = "https://api.pipit.test/oauth2/default.html";
        ASSERT_TRUE(PipitSDK::sendRequest(request));
        auto& responses = m_delegate->recorder.responses;
        size_t before = responses.size();
        // The answer arrives asynchronously through the run loop, so the test waits up to 60 for
        // one more response than before.
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return responses.size() > before; }, 60)) << status;
        auto response = ns::as<PPAuthorizeResponse>(responses.back());
        ASSERT_TRUE(response) << status;
        EXPECT_EQ(response->statusCode, status);
        EXPECT_EQ(response->requestID, request->requestID);
        if (status == 0) {
            EXPECT_EQ(response->userID, "1234567890");
            EXPECT_EQ(response->accessToken, "2.00pipit-token");
            ASSERT_TRUE(response->expirationDate);
            // With status 0 the expiry lies about one day (86400) ahead, within 600 of either
            // side.
            EXPECT_NEAR(response->expirationDate->timeIntervalSinceNow(), 86400, 600);
        }
        // When an answer is handled, the request's pasteboard is removed, for failure statuses as
        // well.
        EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(request->pasteboardName(), false)) << "the request's pasteboard is gone with the answer";
    }
    // The client asks us for a message.
    ASSERT_EQ(partner({ "--send-provide", "2975" }), 0);
    // The client's request arrives by URL on the run loop, so it cannot be checked at once.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !m_delegate->recorder.requests.empty(); }, 60));
    EXPECT_TRUE(ns::isKind<PPProvideMessageForPipitRequest>(m_delegate->recorder.requests[0]));

    // The partner writes one JSON line per request it receives; the first line is the first
    // authorize request from the status loop.
    std::ifstream log(ns::sandbox::deviceDirectory() + "/partner-pipit.jsonl");
    std::string first;
    std::getline(log, first);
    // The line must carry the registration data: app key, bundle identifier, registered flag and
    // SDK version.
    EXPECT_NE(first.find("\"class\":\"PPAuthorizeRequest\",\"redirectURI\":\"https://api.pipit.test/oauth2/default.html\",\"appKey\":\"2975\","
                         "\"bundleID\":\"com.diru.test\",\"registered\":true,\"sdkVersion\":\"2.1\""),
        std::string::npos)
        << first;
}

} // namespace
