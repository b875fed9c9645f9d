/*
 * Drives the one shared Application through a fixture that resets it, gives it a bundle read from
 * a temporary Info.plist, and attaches a RecordingAppDelegate whose vectors record each callback
 * for later comparison. The tests cover lifecycle transitions and their notifications, URL opening
 * through the scheme registry, the phone and browser handlers, push registration, delivery and
 * polling, and plain status settings. Results that arrive later are awaited by spinning the main
 * run loop with runUntil, or by moving the test clock with ui::testing::advanceClock. One test
 * forks a second process to check that scheme registrations are shared, and a separate suite feeds
 * PushService::payloadsFromJSON both valid and malformed JSON.
 */
#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/browser_stand_in.h"
#include "platform/ui/phone_stand_in.h"
#include "platform/ui/push_service.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using diru::testing::LoopbackHTTPServer;
using ui::Application;

// Lifecycle callbacks append their names to calls in the order they arrive, so tests can compare
// whole sequences; URL, token, error and payload callbacks keep their arguments in separate
// vectors instead.
class RecordingAppDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const std::shared_ptr<ns::Dictionary>&) override
    {
        calls.push_back("didFinishLaunching");
        // Reports launch as handled; the lifecycle test expects launchWithOptions to return true.
        return true;
    }
    void willResignActive(Application&) override { calls.push_back("willResignActive"); }
    void didEnterBackground(Application&) override
    {
        calls.push_back("didEnterBackground");
        // The hook runs after the name is recorded, so anything it queues always lands after
        // "didEnterBackground" in calls.
        if (on_background)
            on_background();
    }
    void willEnterForeground(Application&) override { calls.push_back("willEnterForeground"); }
    void didBecomeActive(Application&) override { calls.push_back("didBecomeActive"); }
    void willTerminate(Application&) override { calls.push_back("willTerminate"); }
    bool openURL(Application&, const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) override
    {
        // Keeps the absolute string and the source program name as a pair, in the same shape the
        // tests compare against.
        opened.push_back({ url->absoluteString(), source });
        return true;
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::shared_ptr<ns::Data>& token) override { tokens.push_back(token); }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, const std::shared_ptr<ns::Error>& error) override { errors.push_back(error); }
    void didReceiveRemoteNotification(Application&, const std::shared_ptr<ns::Dictionary>& payload) override { payloads.push_back(payload); }

    // Empty by default; only the termination test sets it, to start work as the application goes
    // to the background.
    std::function<void()> on_background;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> opened;
    std::vector<std::shared_ptr<ns::Data>> tokens;
    std::vector<std::shared_ptr<ns::Error>> errors;
    std::vector<std::shared_ptr<ns::Dictionary>> payloads;
};

// A bundle whose Info.plist names us and our scheme "diru-test".
std::shared_ptr<ns::Bundle> testBundle(const diru::testing::TemporaryDirectory& folder)
{
    // The scheme is written here as "Diru-Test", while the tests expect ownURLSchemes to report
    // "diru-test", so the scheme is lowercased when read.
    std::ofstream(folder.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.diru.test</string>
	<key>CFBundleURLTypes</key>
	<array>
		<dict>
			<key>CFBundleURLSchemes</key>
			<array><string>Diru-Test</string></array>
		</dict>
	</array>
</dict>
</plist>
)";
    // The bundle is rooted at the temporary folder, which the fixture holds as a member so the
    // folder lives as long as the test.
    return ns::Bundle::bundleWithPath(folder.path());
}

// Builds a Reply in a single expression, so every branch of a server lambda returns the same type.
LoopbackHTTPServer::Reply reply(int status, LoopbackHTTPServer::HeaderFields headers, std::string body)
{
    LoopbackHTTPServer::Reply answer;
    answer.status = status;
    answer.headers = std::move(headers);
    answer.body = std::move(body);
    return answer;
}

// Deferred deliveries reach the delegate only while the main run loop turns, so tests wait here
// and treat a false result (a timeout, 30 seconds by default) as failure.
bool runUntil(const std::function<bool()>& predicate, double seconds = 30)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

// Members are initialized in declaration order, so the sandbox and bundle folder already exist
// when the constructor body builds the bundle.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest()
    {
        // sharedApplication is a single instance kept across tests, so it is reset first or the
        // previous test's state, delegate and windows would carry over.
        m_app.reset();
        m_app.setBundle(testBundle(m_bundle_folder));
        m_app.setDelegate(m_delegate);
    }
    // Resets while the sandbox and bundle folder still exist, since members are destroyed only
    // after the destructor body runs.
    ~ApplicationTest() override { m_app.reset(); }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_bundle_folder;
    ui::testing::Session m_session;
    // A reference to the singleton, not an owned object.
    Application& m_app = Application::sharedApplication();
    // The fixture owns the delegate, so it outlives every callback the application makes during
    // the test.
    std::shared_ptr<RecordingAppDelegate> m_delegate = std::make_shared<RecordingAppDelegate>();
};

// The second enterBackground adds nothing to either list, and terminate from the front first
// resigns and enters the background before willTerminate.
TEST_F(ApplicationTest, LifeCycleTellsTheDelegateAndPostsEachChangeOnce)
{
    std::vector<std::string> posted;
    int observer = 0;
    auto center = ns::NotificationCenter::defaultCenter();
    // The observer is registered with no name and no object, so it sees every notification; the
    // rfind(…, 0) == 0 test keeps only names that start with "UIApplication".
    center->addObserver(&observer, std::nullopt, nullptr, [&](auto& note) {
        if (note->name().rfind("UIApplication", 0) == 0)
            posted.push_back(note->name());
    });

    // A freshly reset application is Inactive until it is launched.
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Inactive);
    EXPECT_TRUE(m_app.launchWithOptions());
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Active);
    m_app.enterBackground();
    m_app.enterBackground();
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Background);
    m_app.becomeActive();
    m_app.terminate();
    // Removed before the captured posted and observer leave scope, so no later notification
    // reaches a dangling lambda.
    center->removeObserver(&observer);

    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "didFinishLaunching", "didBecomeActive", "willResignActive",
                                     "didEnterBackground", "willEnterForeground", "didBecomeActive", "willResignActive",
                                     "didEnterBackground", "willTerminate" }));
    // Each delegate call above is matched by exactly one notification, in the same order.
    EXPECT_EQ(posted, (std::vector<std::string> { "UIApplicationDidFinishLaunchingNotification", "UIApplicationDidBecomeActiveNotification",
                          "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                          "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification",
                          "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                          "UIApplicationWillTerminateNotification" }));
}

// Ending from the front, the application leaves it as on the device, and what it starts on the
// way out (a store written on a queue that reports back on the main thread) is done before it
// hears that it will terminate.
TEST_F(ApplicationTest, TerminatingFromTheFrontLetsTheWorkOfTheBackgroundFinishFirst)
{
    // A serial queue runs the two nested blocks one after the other.
    auto queue = ns::dispatch::Queue::createSerial("test.store");
    // The "stored" entry appears only after two hops on the queue and one onto the main thread, so
    // the test shows terminate waiting for all three.
    m_delegate->on_background = [&] {
        ns::dispatch::async(queue, [&] {
            ns::dispatch::async(queue, [&] { ns::runOnMain([&] { m_delegate->calls.push_back("stored"); }); });
        });
    };
    ASSERT_TRUE(m_app.launchWithOptions());
    m_app.terminate();
    // "stored" falls between didEnterBackground and willTerminate, so the main-thread work posted
    // during backgrounding is run before the delegate hears of termination.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "didFinishLaunching", "didBecomeActive", "willResignActive",
                                     "didEnterBackground", "stored", "willTerminate" }));
    // After terminating, the state stays Background.
    EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Background);
}

// A telephone number is asked about over the application, which stays in front and is only
// inactive while asked; "呼叫" is the one answer that calls.
TEST_F(ApplicationTest, ATelephoneAddressAsksBeforeCalling)
{
    // Launching first makes the state Active, so the Inactive check inside the loop shows the
    // alert's effect.
    ASSERT_TRUE(m_app.launchWithOptions());
    auto& phone = ui::PhoneStandIn::shared();
    // The first answer must not place a call and the second must, so phone.calls() ends with
    // exactly one number.
    for (const char* answer : { "取消", "呼叫" }) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(m_app.canOpenURL(ns::URL::URLWithString("tel://400-820-1234")));
        ASSERT_TRUE(m_app.openURL(ns::URL::URLWithString("tel://400-820-1234")));
        // The question appears later on the run loop, not during openURL.
        ASSERT_TRUE(runUntil([] { return ui::testing::visibleAlertView() != nullptr; }));
        auto question = ui::testing::visibleAlertView();
        EXPECT_EQ(question->title(), "400-820-1234");
        EXPECT_EQ(question->numberOfButtons(), 2);
        EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Inactive);
        ASSERT_TRUE(ui::testing::pressAlertButton(answer));
        // One second on the test clock is enough for the application to be Active again after the
        // alert is dismissed.
        ui::testing::advanceClock(1);
        EXPECT_EQ(m_app.applicationState(), ui::ApplicationState::Active);
    }
    EXPECT_EQ(phone.calls(), std::vector<std::string> { "400-820-1234" });
    // Zero: a call never sends the application to the background.
    EXPECT_EQ(std::count(m_delegate->calls.begin(), m_delegate->calls.end(), "didEnterBackground"), 0);

    const std::pair<const char*, const char*> numbers[] = {
        { "tel://400-820-1234", "400-820-1234" },
        { "tel:10086", "10086" },
        { "TEL://%2B86-10-1234", "+86-10-1234" },
        { "http://www.diru.test/", "" },
    };
    for (const auto& [url, number] : numbers)
        EXPECT_EQ(ui::PhoneStandIn::numberOfURL(*ns::URL::URLWithString(url)), number) << url;
}

TEST_F(ApplicationTest, OpenURLForAPartnerSchemeArrivesLaterAndIsRecorded)
{
    std::vector<std::pair<std::string, std::string>> partnerGot;
    // Maps the scheme "partner" to the program name and its handler.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.partner.reader", { "partner" },
        [&](const std::shared_ptr<ns::URL>& url, const std::string& source, const ns::Id&) { partnerGot.push_back({ url->absoluteString(), source }); }));

    // The uppercase "Partner" scheme still matches the lowercase registration.
    auto url = ns::URL::URLWithString("Partner://share?text=%E5%BF%AB%E9%80%92");
    EXPECT_TRUE(m_app.canOpenURL(url));
    EXPECT_TRUE(m_app.openURL(url));
    // openURL returns before the handler runs; delivery is queued.
    EXPECT_TRUE(partnerGot.empty()) << "delivery waits for the run loop";
    ASSERT_TRUE(runUntil([&] { return !partnerGot.empty(); }));
    // The source is com.diru.test, the identifier read from the test bundle.
    EXPECT_EQ(partnerGot[0], (std::pair<std::string, std::string> { url->absoluteString(), "com.diru.test" }));

    auto unknown = ns::URL::URLWithString("nobody-has-this://x");
    EXPECT_FALSE(m_app.canOpenURL(unknown));
    // An unregistered scheme is refused, yet the attempt is still recorded.
    EXPECT_FALSE(m_app.openURL(unknown));
    EXPECT_FALSE(m_app.canOpenURL(nullptr));
    // Two entries, the delivered URL and the refused one; the null canOpenURL check adds nothing.
    ASSERT_EQ(m_app.openedURLs().size(), 2u);
    EXPECT_EQ(m_app.openedURLs()[1]->absoluteString(), "nobody-has-this://x") << "refused ones are recorded too";
    auto record = ui::URLSchemeRegistry::shared().openedURLs();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].receiver, "com.partner.reader");
    // A refused URL is logged with an empty receiver.
    EXPECT_EQ(record[1].receiver, "");
}

TEST_F(ApplicationTest, OurOwnSchemeReachesTheDelegateWithTheSourceApplication)
{
    // Launching registers the bundle's own scheme with the shared registry.
    m_app.launchWithOptions();
    EXPECT_EQ(m_app.ownURLSchemes(), (std::vector<std::string> { "diru-test" }));
    // Scheme lookup ignores case.
    EXPECT_EQ(ui::URLSchemeRegistry::shared().programForScheme("DIRU-TEST"), "com.diru.test");

    // Opens through the registry with an explicit source, as another program would; the delegate
    // receives it later.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().openURL(ns::URL::URLWithString("diru-test://order/42"), "com.partner.reader"));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->opened.empty(); }));
    EXPECT_EQ(m_delegate->opened[0], (std::pair<std::string, std::string> { "diru-test://order/42", "com.partner.reader" }));
}

TEST_F(ApplicationTest, AnotherProcessSeesTheSchemesWeRegister)
{
    m_app.launchWithOptions();
    // A forked child's writes to memory never reach the parent, so the check at 246 shows the
    // registry is shared through storage outside the process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: sees our scheme, then adds its own.
        bool sees = ui::URLSchemeRegistry::shared().programForScheme("diru-test") == "com.diru.test";
        bool wrote = ui::URLSchemeRegistry::shared().registerProgram("com.other.app", { "other" }, nullptr);
        // _exit skips gtest teardown and exit handlers in the child; status 0 means both checks
        // passed.
        _exit(sees && wrote ? 0 : 1);
    }
    int status = 0;
    // Waits for the child to finish before the parent reads the registry.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(m_app.canOpenURL(ns::URL::URLWithString("other://hello")));
    // Our scheme still resolves, so the child's registration added to the registry rather than
    // replacing it.
    EXPECT_TRUE(m_app.canOpenURL(ns::URL::URLWithString("diru-test://x")));
}

TEST_F(ApplicationTest, BrowserFollowsRedirectsBackIntoOurScheme)
{
    // /signin redirects to the relative /granted, which redirects to our scheme; any other path
    // gets 404.
    LoopbackHTTPServer server([](const LoopbackHTTPServer::Request& request) {
        if (request.target == "/signin")
            return reply(302, { { "Location", "/granted" } }, "");
        if (request.target == "/granted")
            return reply(302, { { "Location", "diru-test://auth?code=42" } }, "");
        return reply(404, {}, "not here");
    });
    m_app.launchWithOptions();
    auto signin = ns::URL::URLWithString(server.url("/signin"));
    // http URLs are openable and go to the browser.
    EXPECT_TRUE(m_app.canOpenURL(signin));
    ASSERT_TRUE(m_app.openURL(signin));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->opened.empty(); }));
    // The browser passes the final scheme URL to us, naming itself as the source.
    EXPECT_EQ(m_delegate->opened[0], (std::pair<std::string, std::string> { "diru-test://auth?code=42", std::string(ui::BrowserProgramName) }));

    auto visits = ui::BrowserStandIn::shared().visits();
    // Only the two redirects are fetched; the diru-test location is handed off and never requested
    // over HTTP.
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].statusCode, 302);
    // The relative Location "/granted" was resolved against the server's URL.
    EXPECT_EQ(visits[1].url->absoluteString(), server.url("/granted"));
    EXPECT_EQ(visits[1].location, "diru-test://auth?code=42");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ApplicationTest, BadgeAndStatusBarSettings)
{
    m_app.setApplicationIconBadgeNumber(5);
    EXPECT_EQ(m_app.applicationIconBadgeNumber(), 5);
    m_app.setApplicationIconBadgeNumber(-3);
    // A negative badge number is stored as 0.
    EXPECT_EQ(m_app.applicationIconBadgeNumber(), 0);
    m_app.setStatusBarHidden(true, true);
    EXPECT_TRUE(m_app.isStatusBarHidden());
    m_app.setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    EXPECT_EQ(m_app.statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
    m_app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(m_app.isNetworkActivityIndicatorVisible());
    m_app.setIdleTimerDisabled(true);
    EXPECT_TRUE(m_app.isIdleTimerDisabled());
}

TEST_F(ApplicationTest, WindowsEndTheirChainAtTheApplication)
{
    auto window = ui::Window::create();
    // Making the window key registers it both as keyWindow and in windows(); after the fixture's
    // reset it is the only window.
    window->makeKeyAndVisible();
    EXPECT_EQ(window->nextResponder(), &m_app);
    EXPECT_EQ(m_app.keyWindow(), window);
    EXPECT_EQ(m_app.windows().size(), 1u);
}

TEST_F(ApplicationTest, PushRegistrationGivesAStableTokenLater)
{
    m_app.registerForRemoteNotificationTypes(ui::RemoteNotificationTypeAlert | ui::RemoteNotificationTypeBadge);
    // The token is not delivered during the registration call.
    EXPECT_TRUE(m_delegate->tokens.empty());
    ASSERT_TRUE(runUntil([&] { return !m_delegate->tokens.empty(); }));
    // A 32-byte token gives the 64-character hex form checked below, two digits per byte.
    ASSERT_EQ(m_delegate->tokens[0]->length(), 32u);
    EXPECT_EQ(m_app.enabledRemoteNotificationTypes(), ui::RemoteNotificationTypeAlert | ui::RemoteNotificationTypeBadge);

    ui::PushService::shared().reset();
    // Resetting the push service keeps the same device token.
    EXPECT_TRUE(ui::PushService::shared().deviceToken()->isEqual(*m_delegate->tokens[0])) << "the device keeps its token";
    EXPECT_EQ(ui::PushService::shared().deviceTokenHex().size(), 64u);

    // With an error set, the next registration reports it through the delegate, with its code
    // passed on unchanged.
    ui::PushService::shared().setRegistrationError(ns::Error::withDescription("NSCocoaErrorDomain", 3010, "remote notifications are not supported"));
    m_app.registerForRemoteNotificationTypes(ui::RemoteNotificationTypeAlert);
    ASSERT_TRUE(runUntil([&] { return !m_delegate->errors.empty(); }));
    EXPECT_EQ(m_delegate->errors[0]->code(), 3010);
}

TEST_F(ApplicationTest, PushedPayloadReachesTheDelegate)
{
    auto payload = ns::Dictionary::create({ { "aps", ns::Dictionary::create({ { "alert", ns::str("快件已签收") }, { "badge", ns::Number::numberWithInt(1) } }) } });
    ui::PushService::shared().deliverPayload(payload);
    ASSERT_TRUE(runUntil([&] { return !m_delegate->payloads.empty(); }));
    // The delegate receives a dictionary with the same content, delivered through the run loop.
    EXPECT_TRUE(m_delegate->payloads[0]->isEqual(*payload));
}

TEST_F(ApplicationTest, LocalChannelIsPolledOnTheClockUntilTermination)
{
    // Atomic because the server handler counts on its own thread while the test reads on the main
    // thread.
    std::atomic<int> polls { 0 };
    LoopbackHTTPServer server([&](const LoopbackHTTPServer::Request&) {
        // The first poll returns an object holding a token and two entries, one of them not a
        // dictionary; every later poll returns an empty array.
        if (polls++ == 0)
            return reply(200, { { "Content-Type", "application/json" } },
                R"({"token":"t","payloads":[{"aps":{"alert":"飞鸿快运（123）：快件已签收","badge":1},"order_id":"7"},"not a payload"]})");
        return reply(200, {}, "[]");
    });
    auto& push = ui::PushService::shared();
    push.setPushURL(server.url("/push/pending"));
    m_app.registerForRemoteNotificationTypes(ui::RemoteNotificationTypeAlert);
    ASSERT_TRUE(runUntil([&] { return !m_delegate->payloads.empty(); }));
    // Exactly one payload arrives: the non-dictionary entry is dropped.
    ASSERT_EQ(m_delegate->payloads.size(), 1u);
    auto aps = m_delegate->payloads[0]->objectForKeyAs<ns::Dictionary>("aps");
    ASSERT_TRUE(aps);
    EXPECT_EQ(aps->objectForKeyAs<ns::String>("alert")->utf8(), "飞鸿快运（123）：快件已签收");
    // The first poll already carries the hex device token, so registration completes before
    // polling starts.
    EXPECT_EQ(server.requests()[0].target, "/push/pending?token=" + push.deviceTokenHex());

    // Moving the clock by one interval triggers the next poll.
    ui::testing::advanceClock(push.pollInterval());
    ASSERT_TRUE(runUntil([&] { return polls.load() >= 2; }));
    EXPECT_TRUE(push.isPolling());
    m_app.terminate();
    EXPECT_FALSE(push.isPolling());
    int before = polls.load();
    // After terminate, three intervals pass without a single request.
    ui::testing::advanceClock(push.pollInterval() * 3);
    EXPECT_EQ(polls.load(), before);
}

TEST(PushChannelAnswer, AcceptsAnArrayOrAnObjectWithPayloads)
{
    struct Case {
        const char* text;
        // nullopt means parsing must fail; otherwise it is the count of dictionary payloads kept.
        std::optional<size_t> payloads;
    };
    // Covers a bare array, an object with "payloads", an empty array, non-dictionary elements
    // dropped (one of four kept), a non-array "payloads", truncated text, a leading zero, a lone
    // surrogate escape, and empty input.
    const Case cases[] = {
        { R"([{"aps":{"alert":"a"}},{"aps":{"badge":2}}])", 2 },
        { R"({"token":"x","payloads":[{"aps":{"alert":"\u5feb\ud83d\udce6"}}]})", 1 },
        { R"([])", 0 },
        { R"([1, "two", null, {"k":true}])", 1 },
        { R"({"payloads":3})", std::nullopt },
        { R"([{"aps":})", std::nullopt },
        { R"([01])", std::nullopt },
        { R"("\ud800")", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto parsed = ui::PushService::payloadsFromJSON(c.text);
        ASSERT_EQ(parsed.has_value(), c.payloads.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->size(), *c.payloads) << c.text;
        }
    }
    auto decoded = ui::PushService::payloadsFromJSON(R"([{"aps":{"alert":"\u5feb\ud83d\udce6"}}])");
    // The surrogate-pair escape has to combine into a single character in the UTF-8 result.
    EXPECT_EQ(decoded->at(0)->objectForKeyAs<ns::Dictionary>("aps")->objectForKeyAs<ns::String>("alert")->utf8(), "快📦");
    std::string deep(200, '[');
    // A well-formed array nested 200 deep is rejected, so the parser's depth limit is below 200.
    EXPECT_FALSE(ui::PushService::payloadsFromJSON(deep + std::string(200, ']'))) << "nesting is bounded";
}

} // namespace
