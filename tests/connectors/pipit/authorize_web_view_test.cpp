// Signing on with no Pipit client: the in-app authorisation page, served over verified https by
// the local OAuth service and driven by taps where its links and close button are drawn; and the
// alert that offers to download the client for a message.
#include "connectors/pipit/authorize_web_view.h"
#include "connectors/pipit/message_objects.h"
#include "connectors/pipit/pipit_sdk.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/url_scheme_registry.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tools/https-service/https_service.h"
#include "tools/pipit-oauth/pipit_oauth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace pipit;

// Each case gives an address, the status resultOfAddress should find (none when the address holds
// no complete result), and the parameters it should hand back decoded, so "t%20k" is compared as
// "t k".
TEST(PipitRedirectWatcherTest, ReadsTheResultFromTheFragmentOrTheQuery)
{
    struct Case {
        const char* url;
        std::optional<int> code;
        std::map<std::string, std::string> info;
    };
    // A result needs access_token with expires_in, or error with error_code; a lone token, an
    // expiry with only a uid, or a key that merely ends in "error" gives nothing.
    const Case cases[] = {
        { "https://r/cb#access_token=t%20k&expires_in=60&uid=7", 0, { { "access_token", "t k" }, { "expires_in", "60" }, { "uid", "7" } } },
        { "https://r/cb?state=1#expires_in=5&access_token=t", 0, { { "expires_in", "5" }, { "access_token", "t" } } },
        { "https://r/cb?error=access_denied&error_code=21330", -3, { { "error", "access_denied" }, { "error_code", "21330" } } },
        // An error wins over a token in the same part; the fragment is read before the query.
        { "https://r/cb#access_token=t&expires_in=1&error=e&error_code=1", -3, { { "access_token", "t" }, { "expires_in", "1" }, { "error", "e" }, { "error_code", "1" } } },
        { "https://r/cb?error=e&error_code=2#access_token=t&expires_in=1", 0, { { "access_token", "t" }, { "expires_in", "1" } } },
        // The query of a result found after "?" ends at a fragment.
        { "https://r/cb?error=e&error_code=2#x", -3, { { "error", "e" }, { "error_code", "2" } } },
        { "https://r/cb#access_token=t", std::nullopt, {} },
        { "https://r/cb?expires_in=1&uid=2", std::nullopt, {} },
        { "https://r/cb#myerror=1&error_code=2", std::nullopt, {} },
        { "https://api.pipit.test/oauth2/authorize?response_type=code&display=mobile", std::nullopt, {} },
        { "https://r/cb", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        auto result = PPAuthorizeWebView::resultOfAddress(c.url);
        // ASSERT stops the test on a mismatch, so *c.code below is never read from an empty
        // optional.
        ASSERT_EQ(result.has_value(), c.code.has_value()) << c.url;
        // An address with no result is done once its absence is confirmed.
        if (!result)
            continue;
        EXPECT_EQ(result->code, *c.code) << c.url;
        std::map<std::string, std::string> info;
        // The info dictionary is flattened into a std::map of descriptions so the whole set of
        // pairs compares in one expectation, whatever order the dictionary enumerates in.
        result->info->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) { info[ns::describe(key)] = ns::describe(value); });
        EXPECT_EQ(info, c.info) << c.url;
    }
    EXPECT_EQ(PPAuthorizeWebView::fixedUrlStringFromURL("a#b#c=1", '#'), "http://placeholder?c=1");

    // The redirect address: scheme, host, port and path as named; query and fragment free.
    const std::pair<const char*, bool> addresses[] = {
        { "https://r/cb#access_token=t&expires_in=1", true },
        { "HTTPS://R:443/cb/?state=1", true },
        { "http://r/cb#access_token=t&expires_in=1", false },
        { "https://r:8443/cb#access_token=t&expires_in=1", false },
        { "https://r.evil/cb#access_token=t&expires_in=1", false },
        { "https://r/cb/more#access_token=t&expires_in=1", false },
        { "https://r/#access_token=t&expires_in=1", false },
        { "not an address", false },
    };
    // Scheme and host match case-insensitively, port 443 counts as the default and a trailing
    // slash on the path is allowed; http, another port, a longer host, a longer or shorter path
    // and text that is no address all fail.
    for (auto [address, matches] : addresses)
        EXPECT_EQ(PPAuthorizeWebView::isRedirectAddress(address, "https://r/cb"), matches) << address;

    // The expiry a page gives, read as a number; one no date can hold reads as none.
    const std::pair<Text, double> expiries[] = {
        { "157679999", 157679999 }, { " 60s", 60 }, { "1.5", 1.5 }, { "abc", 0 }, { std::nullopt, 0 },
        { "1e400", 0 }, { "inf", 0 }, { "nan", 0 }, { "-1e300", 0 },
    };
    // A leading blank and trailing letters are tolerated (" 60s" reads 60); text with no number,
    // no text, and values no date can hold, such as 1e400, inf, nan or -1e300, all read 0.
    for (const auto& [text, seconds] : expiries)
        EXPECT_EQ(PPAuthorizeWebView::expiresInSeconds(text), seconds) << text.value_or("nil");
    // With no separator in the address there is nothing to move into a query, so the result is
    // empty.
    EXPECT_EQ(PPAuthorizeWebView::fixedUrlStringFromURL("a?b", '#'), std::nullopt);
}

// Test delegate that hands each opened URL to the SDK and records every response with its user
// information, in arrival order.
class AppDelegate : public ui::ApplicationDelegate, public PipitSDKDelegate {
public:
    bool openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&) override
    {
        // The SDK's verdict on the URL is returned as whether the application handled the open.
        return PipitSDK::handleOpenURL(url, this);
    }
    void didReceivePipitRequest(const std::shared_ptr<PPBaseRequest>&) override { }
    // The user information is read from the pasteboard, which goes once the delegate has it.
    void didReceivePipitResponse(const std::shared_ptr<PPBaseResponse>& response) override
    {
        responses.push_back(response);
        userInfos.push_back(response->userInfo());
    }
    // responses and userInfos are parallel: userInfos[i] belongs to responses[i], and the tests
    // clear both together.
    std::vector<std::shared_ptr<PPBaseResponse>> responses;
    std::vector<ns::Id> userInfos;
};

// No Pipit client on the device; the OAuth host served locally over https that the device
// trusts through the test authority; the application registered and showing a window.
class PipitWebSignOnTest : public ::testing::Test {
protected:
    // The run loop, SDK, application and scheme registry are reset before anything else so no
    // state from an earlier test is left; the bundle written next supplies the identifier that the
    // authorisation address carries as packagename.
    PipitWebSignOnTest()
    {
        ns::RunLoop::setMainThread();
        PipitSDK::reset();
        m_app.reset();
        ui::URLSchemeRegistry::shared().reset();
        std::ofstream(m_folder.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleDisplayName</key><string>快递</string></dict></plist>)";
        m_app.setBundle(ns::Bundle::bundleWithPath(m_folder.path()));
        m_app.setDelegate(m_delegate);
        ::setenv("DIRU_CA_FILE", m_authority.certificateFile().c_str(), 1);
        // The OAuth routes are added before the service starts listening.
        tools::addPipitOAuthRoutes(m_oauth.server());
        m_oauth.start();
        // The host map sends api.pipit.test:443 to the local https service and
        // download.pipit.test:80 to the loopback server, so the SDK's fixed hosts reach the test
        // servers.
        net::HostMap::shared().setEntry({ "api.pipit.test", 443, "127.0.0.1", m_oauth.port() });
        net::HostMap::shared().setEntry({ "download.pipit.test", 80, "127.0.0.1", m_download.port() });
        m_window->makeKeyAndVisible();
        // "2975" reappears as client_id in the expected authorisation address.
        EXPECT_TRUE(PipitSDK::registerApp("2975"));
    }
    // Teardown undoes the shared state the tests change: host entries, the CA variable, the status
    // bar orientation and device idiom set by the sizing test, the application and the SDK.
    ~PipitWebSignOnTest() override
    {
        net::HostMap::shared().clearEntries();
        ::unsetenv("DIRU_CA_FILE");
        ui::StatusBar::reset();
        ns::DeviceRecord::current().reset();
        m_app.reset();
        PipitSDK::reset();
    }

    // The redirect address lies on the OAuth host itself, so the local service's pages can
    // redirect to it and the view can recognise the end of the flow.
    static std::shared_ptr<PPAuthorizeRequest> signOnRequest()
    {
        auto request = PPBaseRequest::request<PPAuthorizeRequest>();
        request->redirectURI = "https://api.pipit.test/oauth2/default.html";
        request->scope = "all";
        return request;
    }
    // Returns the first sign-on view found on screen, or null; tests read null as "the view has
    // hidden".
    static std::shared_ptr<PPAuthorizeWebView> shownView()
    {
        auto views = ui::testing::findViewsOfType<PPAuthorizeWebView>();
        return views.empty() ? nullptr : views.front();
    }
    // Runs the main loop until the predicate holds, with 30 as the limit; false on timeout lets
    // callers ASSERT on it.
    static bool runUntil(const std::function<bool()>& predicate) { return ns::RunLoop::main()->runUntil(predicate, 30); }
    // The view grows in three steps and then loads its page.
    static bool showsThePage(PPAuthorizeWebView& view)
    {
        // Four ticks of 0.25 move the test clock one second in all, carrying the view through its
        // growth steps.
        for (int step = 0; step < 4; ++step)
            ui::testing::advanceClock(0.25);
        // The page counts as shown once both its links exist and the indicator has stopped.
        return runUntil([&] { return view.webView()->pageLinks().size() == 2 && !view.indicatorView()->isAnimating(); });
    }
    static std::vector<net::HTTPCookie> oauthCookies()
    {
        return net::HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*ns::URL::URLWithString("https://api.pipit.test/"));
    }

    diru::testing::TemporarySandbox m_sandbox;
    diru::testing::TemporaryDirectory m_folder;
    diru::testing::TestCertificateAuthority m_authority { m_folder.path() };
    diru::testing::TestCertificateAuthority::ServerCertificate m_certificate = m_authority.issue({ "api.pipit.test" });
    tools::HTTPSService m_oauth { m_certificate.certificateFile, m_certificate.keyFile };
    diru::testing::LoopbackHTTPServer m_download { [](const auto&) {
        diru::testing::LoopbackHTTPServer::Reply reply;
        reply.body = "download";
        return reply;
    } };
    ui::testing::Session m_session;
    ui::Application& m_app = ui::Application::sharedApplication();
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<ui::Window> m_window = ui::Window::create();
};

// Each choice runs on a fresh request; the expected status is 0 for allow, -3 for deny and -1 for
// close, and SCOPED_TRACE labels failures with it.
TEST_F(PipitWebSignOnTest, ThePageAnswersAllowDenyOrClose)
{
    enum class Choice { Allow, Deny, Close };
    struct Case {
        Choice choice;
        int status;
    };
    for (const auto& c : { Case { Choice::Allow, 0 }, Case { Choice::Deny, -3 }, Case { Choice::Close, -1 } }) {
        SCOPED_TRACE(c.status);
        // Both lists are cleared each round so that index 0 holds this round's answer.
        m_delegate->responses.clear();
        m_delegate->userInfos.clear();
        auto request = signOnRequest();
        ASSERT_TRUE(PipitSDK::sendRequest(request));
        auto view = shownView();
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->indicatorView()->isAnimating());
        ASSERT_TRUE(showsThePage(*view));
        auto web = view->webView();
        // The address carries the client id, the percent-encoded redirect address, the scope, the
        // bundle identifier as packagename and a key_hash, compared as one exact string.
        EXPECT_EQ(web->request()->URL()->absoluteString(),
            "https://api.pipit.test/oauth2/authorize?response_type=code&display=mobile&client_id=2975"
            "&redirect_uri=https%3A%2F%2Fapi.pipit.test%2Foauth2%2Fdefault.html&scope=all&packagename=com.diru.test&key_hash=5e0b8a3d71c94f26b0e7d1a98c3f4e52");
        EXPECT_EQ(web->pageLinks()[0].text, "授权");
        // The session cookie is counted here so that its removal can be checked after the answer.
        EXPECT_EQ(oauthCookies().size(), 1u) << "the page's session";

        if (c.choice == Choice::Close) {
            ASSERT_TRUE(ui::testing::tap(*view->closeButton()));
        } else {
            // Link 0 allows and link 1 denies; the tap lands 8 points in from the link's left edge
            // at its vertical middle, converted to window coordinates.
            auto link = web->frameOfLink(c.choice == Choice::Allow ? 0 : 1);
            ASSERT_TRUE(link);
            ASSERT_TRUE(ui::testing::tap(web->convertPointToView({ link->origin.x + 8, link->origin.y + link->size.height / 2 }, nullptr)));
        }
        // The answer arrives through the run loop, not during the tap.
        ASSERT_TRUE(runUntil([&] { return !m_delegate->responses.empty(); }));
        // ns::as gives null if the response is of another type, which the next ASSERT catches.
        auto response = ns::as<PPAuthorizeResponse>(m_delegate->responses[0]);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, c.status);
        EXPECT_EQ(response->requestID, request->requestID);
        auto info = ns::as<ns::Dictionary>(m_delegate->userInfos[0]);
        switch (c.choice) {
        case Choice::Allow:
            EXPECT_EQ(response->accessToken, tools::PipitOAuthToken);
            EXPECT_EQ(response->userID, tools::PipitOAuthUserID);
            ASSERT_TRUE(response->expirationDate);
            // Allow 5 seconds of slack between the service's expires_in and the time elapsed
            // before this check.
            EXPECT_NEAR(response->expirationDate->timeIntervalSinceNow(), tools::PipitOAuthExpiresIn, 5);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->objectForKeyAs<ns::String>("uid")->utf8(), tools::PipitOAuthUserID);
            break;
        case Choice::Deny:
            ASSERT_TRUE(info);
            EXPECT_EQ(info->objectForKeyAs<ns::String>("error")->utf8(), "access_denied");
            EXPECT_EQ(info->objectForKeyAs<ns::String>("error_code")->utf8(), "21330");
            EXPECT_FALSE(response->accessToken);
            break;
        case Choice::Close:
            // Closing hands back no user information at all.
            EXPECT_FALSE(info);
            break;
        }
        EXPECT_FALSE(shownView()) << "the view hides";
        EXPECT_TRUE(oauthCookies().empty()) << "the host's cookies go with it";
        // The response's pasteboard is gone once the delegate has read it.
        EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(response->pasteboardName(), false)) << "the answer was taken";
    }
}

// A page inside the flow that goes to another address carrying a token hands nothing over:
// only the redirect address the request named ends the sign-on.
TEST_F(PipitWebSignOnTest, OnlyTheRedirectAddressEndsTheSignOn)
{
    auto request = signOnRequest();
    ASSERT_TRUE(PipitSDK::sendRequest(request));
    auto view = shownView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(showsThePage(*view));
    auto web = view->webView();
    // Each address differs from the redirect in one way (another path, a longer path, plain http
    // on another host) yet carries what would be a result.
    for (const char* elsewhere : { "https://api.pipit.test/oauth2/other.html#access_token=stolen&expires_in=60&uid=9",
             "https://api.pipit.test/oauth2/default.html.evil?error=e&error_code=1",
             "http://download.pipit.test/oauth2/default.html#access_token=stolen&expires_in=60&uid=9" }) {
        web->followLink(elsewhere);
        ASSERT_TRUE(runUntil([&] { return !web->isLoading(); })) << elsewhere;
        EXPECT_TRUE(m_delegate->responses.empty()) << elsewhere;
        // The view stays up and nothing is answered.
        EXPECT_TRUE(shownView()) << elsewhere;
    }
    // Back to the page, which still signs on.
    for (int step = 0; step < 3; ++step) {
        web->goBack();
        ASSERT_TRUE(runUntil([&] { return !web->isLoading(); }));
    }
    ASSERT_EQ(web->pageLinks().size(), 2u);
    auto link = web->frameOfLink(0);
    ASSERT_TRUE(link);
    ASSERT_TRUE(ui::testing::tap(web->convertPointToView({ link->origin.x + 8, link->origin.y + link->size.height / 2 }, nullptr)));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->responses.empty(); }));
    auto response = ns::as<PPAuthorizeResponse>(m_delegate->responses[0]);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 0);
    EXPECT_EQ(response->accessToken, tools::PipitOAuthToken);
}

// With a program registered for the scheme "strandpipit", sign-on still goes through the page: the
// view appears and a close answers -1.
TEST_F(PipitWebSignOnTest, AnOldClientSignsOnInThePageToo)
{
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit" }, nullptr));
    ASSERT_TRUE(PipitSDK::sendRequest(signOnRequest()));
    auto view = shownView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(showsThePage(*view));
    ASSERT_TRUE(ui::testing::tap(*view->closeButton()));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->responses.empty(); }));
    EXPECT_EQ(m_delegate->responses[0]->statusCode, -1);
}

// The view's size on phone and tablet, upright and on its side, and what it looks like.
TEST_F(PipitWebSignOnTest, SizesItselfForTheDeviceAndTurnsWithIt)
{
    // Screens are compared with pictures in the reference folder and written to the rendered
    // folder.
    ui::testing::setPictureFolders(PIPIT_REFERENCES_DIR, PIPIT_RENDERED_DIR);
    struct Case {
        const char* name;
        ns::UserInterfaceIdiom idiom;
        ui::InterfaceOrientation orientation;
        cg::Size size;
    };
    // The application frame is 320 x 460 upright and 300 x 480 on its side.
    const Case cases[] = {
        { "pipit_sign_on_phone", ns::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::Portrait, { 320, 460 } },
        { "pipit_sign_on_phone_landscape", ns::UserInterfaceIdiom::Phone, ui::InterfaceOrientation::LandscapeRight, { 480, 300 } },
        { "pipit_sign_on_tablet", ns::UserInterfaceIdiom::Pad, ui::InterfaceOrientation::Portrait, { 192, 276 } },
        { "pipit_sign_on_tablet_landscape", ns::UserInterfaceIdiom::Pad, ui::InterfaceOrientation::LandscapeLeft, { 288, 180 } },
    };
    // The tablet sizes are 0.6 of the phone's: 320 x 0.6 = 192 and 460 x 0.6 = 276 upright, 480 x
    // 0.6 = 288 and 300 x 0.6 = 180 on its side.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::DeviceRecord::current().setUserInterfaceIdiom(c.idiom);
        ui::StatusBar::setOrientation(c.orientation);
        ASSERT_TRUE(PipitSDK::sendRequest(signOnRequest()));
        auto view = shownView();
        ASSERT_TRUE(view);
        ASSERT_TRUE(showsThePage(*view));
        EXPECT_EQ(view->bounds().size, c.size);
        // The web view is inset 11 points on the left, top and right and 10 at the bottom: on the
        // phone upright, 320 - 22 = 298 wide and 460 - 21 = 439 high.
        EXPECT_EQ(view->webView()->frame(), cg::RectMake(11, 11, c.size.width - 22, c.size.height - 21));
        // The close button keeps the same 29 x 29 frame at (2, 2) in every case.
        EXPECT_EQ(view->closeButton()->frame(), cg::RectMake(2, 2, 29, 29));
        EXPECT_TRUE(ui::testing::screenMatchesReference(c.name, 2));
        ASSERT_TRUE(ui::testing::tap(*view->closeButton()));
        // Waiting for the view to hide and returning upright lets the next case start from a clean
        // screen.
        ASSERT_TRUE(runUntil([&] { return !shownView(); }));
        ui::StatusBar::setOrientation(ui::InterfaceOrientation::Portrait);
    }

    // Turned while it shows, the view takes the new shape over the status bar's animation.
    ns::DeviceRecord::current().setUserInterfaceIdiom(ns::UserInterfaceIdiom::Phone);
    ASSERT_TRUE(PipitSDK::sendRequest(signOnRequest()));
    auto view = shownView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(showsThePage(*view));
    // Orientation notifications are on only around the turn, and the clock passes the status bar's
    // animation so the view has settled before its size is read.
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeRight);
    ui::testing::advanceClock(ui::StatusBar::orientationAnimationDuration() + 0.1);
    ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    // The same 480 x 300 as the phone case on its side above.
    EXPECT_EQ(view->bounds().size, (cg::Size { 480, 300 }));
    view->updateWebOrientation();
    // With the status bar turned LandscapeLeft, the script the page receives sets orientation 90.
    EXPECT_EQ(view->webView()->evaluatedScripts().back(), "document.body.setAttribute('orientation', 90);");
}

TEST_F(PipitWebSignOnTest, AMessageWithoutAClientOffersTheDownload)
{
    auto message = PPMessageObject::message();
    message->text = "看";
    auto shouldNotAsk = PPSendMessageToPipitRequest::requestWithMessage(message);
    shouldNotAsk->shouldOpenPipitAppInstallPageIfNotInstalled = false;
    // With the download offer switched off, sending fails outright and no alert appears.
    EXPECT_FALSE(PipitSDK::sendRequest(shouldNotAsk));
    EXPECT_FALSE(ui::testing::visibleAlertView());

    // Declined: the request is answered -4 at once.
    auto declined = PPSendMessageToPipitRequest::requestWithMessage(message);
    ASSERT_TRUE(PipitSDK::sendRequest(declined));
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    // The alert has an empty title and the question as its message.
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "未安装微博客户端，\n是否现在去下载？");
    ui::testing::setPictureFolders(PIPIT_REFERENCES_DIR, PIPIT_RENDERED_DIR);
    EXPECT_TRUE(ui::testing::screenMatchesReference("pipit_install_alert", 2));
    ASSERT_TRUE(ui::testing::pressAlertButton("以后再说"));
    ASSERT_TRUE(runUntil([&] { return !m_delegate->responses.empty(); }));
    auto refused = ns::as<PPSendMessageToPipitResponse>(m_delegate->responses[0]);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->statusCode, -4);
    EXPECT_EQ(refused->requestID, declined->requestID);
    // Declining leaves the install alert holding no request.
    EXPECT_FALSE(PipitSDK::installAlert()->transferObject());
    ui::testing::advanceClock(0.3);

    // Accepted: the download page opens and the request's pasteboard goes.
    auto accepted = PPSendMessageToPipitRequest::requestWithMessage(message);
    ASSERT_TRUE(PipitSDK::sendRequest(accepted));
    // The request's pasteboard exists while the alert asks, and pressing download removes it.
    ASSERT_TRUE(ui::Pasteboard::pasteboardWithName(accepted->pasteboardName(), false));
    ASSERT_TRUE(ui::testing::pressAlertButton("现在下载"));
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName(accepted->pasteboardName(), false));
    // The download page is fetched from the loopback server under the download host name, with the
    // path and query checked exactly.
    ASSERT_TRUE(m_download.waitForRequests(1));
    EXPECT_EQ(m_download.requests()[0].target, "/appdetail.php?appID=84560");
    EXPECT_EQ(m_download.requests()[0].header("Host"), "download.pipit.test");
    // Accepting answers nothing, so the response from the declined request is still the only one.
    EXPECT_EQ(m_delegate->responses.size(), 1u) << "nothing more is answered";
    EXPECT_FALSE(PipitSDK::installAlert()->transferObject());
}

} // namespace
