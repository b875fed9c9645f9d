// The login sheet as a person meets it: requests challenged by real peers open it, typing and
// Login retry every request waiting for the same credentials, Cancel fails them, another host
// waits for its own sheet; its look in the phone's orientations and on the pad.
#include "http/http_authentication_dialog.h"
#include "http/http_request.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/window.h"
#include "tests/http/authentication_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/program_peer.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace http;
using diru::testing::NginxServer;
using diru::testing::ProgramPeer;

namespace {

// Shares one nginx peer across every case of the suite and gives each case a fresh session,
// sandbox and visible window. Each request started through start() is tracked, so TearDown can end
// it and drain any sheets before the next case.
class AuthenticationDialogTest : public NginxSuiteTest {
protected:
    // The peer starts once per suite, not per case, which is why TearDown must leave no request of
    // one case still able to reach it.
    static void SetUpTestSuite() { startNginx("sheet"); }
    static void TearDownTestSuite() { stopNginx(); }
    void SetUp() override
    {
        // Clears what the previous case left in the shared session, so each case's requests meet
        // the challenge afresh.
        HttpRequest::clearSession();
        // Sets where expectMatchesReference and screenMatchesReference read the reference pictures
        // and write the rendered ones.
        ui::testing::setPictureFolders(HTTP_REFERENCES_DIR, HTTP_RENDERED_DIR);
        // A key, visible window for the sheet to be presented over and pictured in.
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The case's requests end first: one still on its way could otherwise be challenged
        // once the case is over and open its sheet in the next case, whose own sheet would then
        // wait behind it for good.
        for (const auto& request : m_started)
            request->clearDelegatesAndCancel();
        // True while any request this case started has not finished.
        auto unfinished = [&] { return std::any_of(m_started.begin(), m_started.end(), [](const auto& request) { return !request->isFinished(); }); };
        diru::testing::runUntilPeerAnswers([&] { return !unfinished(); });
        EXPECT_FALSE(unfinished()) << "a request of the case did not end";
        // Sheets left open, and the requests waiting for them, go.
        for (int i = 0; i < 10 && (HttpAuthenticationDialog::currentDialog() || !HttpAuthenticationDialog::waitingRequests().empty()); ++i) {
            if (auto sheet = HttpAuthenticationDialog::currentDialog())
                sheet->cancelAuthenticationFromDialog();
            ui::testing::advanceClock(0.5);
            ns::RunLoop::main()->runUntil([] { return false; }, 0.1);
        }
        // Undoes what the orientation and pad cases changed on the shared device, status bar and
        // device record.
        ui::Device::currentDevice().reset();
        ui::StatusBar::setOrientation(ui::InterfaceOrientation::Portrait);
        ns::DeviceRecord::current().reset();
    }

    std::shared_ptr<HttpRequest> start(const std::string& url, const std::function<void(HttpRequest&)>& configure = {})
    {
        auto made = HttpRequest::requestWithURL(ns::URL::URLWithString(url));
        // Time-outs run on the virtual clock, which jumps while bytes are on their way.
        made->timeOutSeconds = 0;
        // Lets a challenge open the sheet that these cases drive.
        made->shouldPresentAuthenticationDialog = true;
        // configure runs before the start, so proxy settings are in place for the first
        // connection.
        if (configure)
            configure(*made);
        // Success and failure both bump the same counter, so *m_ended == n means n requests ended
        // either way. The blocks hold the shared counter, not this.
        made->setCompletionBlock([ended = m_ended] { ++*ended; });
        made->setFailedBlock([ended = m_ended] { ++*ended; });
        made->startAsynchronous();
        m_started.push_back(made);
        return made;
    }
    // Waits for a sheet for `request` to show, slid all the way up.
    std::shared_ptr<HttpAuthenticationDialog> sheetFor(const std::shared_ptr<HttpRequest>& request)
    {
        // Matching on the request, not just on any sheet, keeps a sheet still showing for another
        // request from being taken for this one.
        bool shown = diru::testing::runUntilPeerAnswers([&] {
            auto sheet = HttpAuthenticationDialog::currentDialog();
            return sheet && sheet->request() == request;
        });
        EXPECT_TRUE(shown) << request->url()->absoluteString();
        // 0.4 seconds of virtual time lets the slide-up finish before a test taps or types.
        ui::testing::advanceClock(0.4);
        // Returns nullptr after a timeout, so callers ASSERT on it before use.
        return shown ? HttpAuthenticationDialog::currentDialog() : nullptr;
    }
    bool tapBarButton(const std::shared_ptr<HttpAuthenticationDialog>& sheet, const std::string& title)
    {
        // Looks the button up by its title inside the sheet's navigation bar. Returns false when
        // no button has that title or the tap lands nowhere.
        auto button = ui::testing::findViewWithText(title, sheet->navigationBar().get());
        return button && ui::testing::tap(*button);
    }
    void login(const std::shared_ptr<HttpAuthenticationDialog>& sheet, const std::string& user, const std::string& password)
    {
        // An empty user or password is not typed, so that field stays empty. An ASSERT failing
        // here returns only from this helper: the caller carries on, with the failure recorded.
        if (!user.empty()) {
            ASSERT_TRUE(ui::testing::type(*sheet->usernameField(), user));
        }
        if (!password.empty()) {
            ASSERT_TRUE(ui::testing::type(*sheet->passwordField(), password));
        }
        ASSERT_TRUE(tapBarButton(sheet, "Login"));
    }
    std::string footer(const std::shared_ptr<HttpAuthenticationDialog>& sheet)
    {
        // Reads the last section's footer: index 0 on a server sheet, index 1 on a proxy sheet
        // with its second section.
        auto& table = *sheet->tableView();
        return sheet->titleForFooterInSection(table, sheet->numberOfSectionsInTableView(table) - 1);
    }
    static std::string prompt(const std::shared_ptr<HttpAuthenticationDialog>& sheet) { return sheet->navigationBar()->topItem()->prompt(); }
    static long errorCode(const HttpRequest& request) { return request.error() ? request.error()->code() : 0; }
    // The sheet for `request` challenged with `scheme`, once its animation is over.
    static std::shared_ptr<HttpAuthenticationDialog> showSheet(const std::shared_ptr<HttpRequest>& request, const std::string& scheme)
    {
        // Sets the scheme and a realm by hand and presents at once, so no peer or started request
        // is involved. 0.4 seconds lets the slide-up finish.
        request->authenticationScheme = scheme;
        request->authenticationRealm = "diru";
        HttpAuthenticationDialog::presentAuthenticationDialogForRequest(request);
        ui::testing::advanceClock(0.4);
        return HttpAuthenticationDialog::currentDialog();
    }

    ui::testing::Session m_session;
    diru::testing::TemporarySandbox m_sandbox;
    std::shared_ptr<ui::Window> m_window;
    // Blocks outlive the test when a request ends after it.
    std::shared_ptr<int> m_ended = std::make_shared<int>(0);
    std::vector<std::shared_ptr<HttpRequest>> m_started;
};

TEST_F(AuthenticationDialogTest, OneLoginRetriesEveryRequestWaitingForTheSameServer)
{
    auto first = start(nginx().url("/private/secret.txt"));
    auto sheet = sheetFor(first);
    ASSERT_TRUE(sheet);
    // Same host: this request should wait behind the open sheet. The other-host request also
    // waits, for a sheet of its own.
    auto second = start(nginx().url("/private/secret.txt?again"));
    auto elsewhere = start(nginx().otherHostURL("/private/secret.txt"));
    // Two waiting requests, the second and the other-host one; the first belongs to the sheet
    // itself.
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([] { return HttpAuthenticationDialog::waitingRequests().size() == 2; }));

    EXPECT_EQ(sheet->type(), HttpAuthenticationDialog::ServerCredentials);
    EXPECT_EQ(sheet->navigationBar()->topItem()->title(), NginxServer::Host);
    EXPECT_EQ(prompt(sheet), "Login to this secure server.");
    EXPECT_EQ(sheet->titleForHeaderInSection(*sheet->tableView(), 0), "diru");
    // Basic over plain http makes the footer warn, and a server sheet has a single section.
    EXPECT_EQ(footer(sheet), "Password will be sent in the clear.");
    EXPECT_EQ(sheet->numberOfSectionsInTableView(*sheet->tableView()), 1);
    login(sheet, NginxServer::User, NginxServer::Password);
    // One login ends both requests for this server, so the counter reaches 2 while the other host
    // still waits.
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return *m_ended == 2; }));
    EXPECT_EQ(first->responseString(), "the secret\n");
    EXPECT_EQ(second->responseString(), "the secret\n");

    // The other host gets its own sheet once the first has gone; Cancel fails its request.
    auto next = sheetFor(elsewhere);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->navigationBar()->topItem()->title(), NginxServer::OtherHost);
    ASSERT_TRUE(tapBarButton(next, ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel)));
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return *m_ended == 3; }));
    EXPECT_EQ(errorCode(*elsewhere), HttpErrorAuthentication);
    // Half a second lets the sheet slide away before checking that nothing else is on screen.
    ui::testing::advanceClock(0.5);
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
}

TEST_F(AuthenticationDialogTest, EmptyFieldsSendEmptyStringsAndARefusalAsksAgain)
{
    auto made = start(nginx().url("/private/secret.txt"));
    auto sheet = sheetFor(made);
    ASSERT_TRUE(sheet);
    // Types nothing and taps Login, sending an empty user and password.
    login(sheet, "", "");
    // The empty pair went out and was refused: a fresh sheet asks again.
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] {
        auto again = HttpAuthenticationDialog::currentDialog();
        // A current sheet other than the first shows that the refusal reopened it.
        return again && again != sheet;
    }));
    EXPECT_EQ(made->username, "");
    EXPECT_EQ(made->password, "");
    // nginx logs once the answer is out, which may be after the client has it.
    auto sentEmptyPair = [&] {
        for (const auto& line : nginx().accessLog()) {
            if (line.authorization == "Basic Og==")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(diru::testing::runUntilPeerAnswers(sentEmptyPair));
    // Waits again for the same request, so the new sheet has finished sliding up before typing.
    auto again = sheetFor(made);
    ASSERT_TRUE(again);
    login(again, NginxServer::User, NginxServer::Password);
    // The count of 1 shows the refusal reopened the sheet instead of ending the request.
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return *m_ended == 1; }));
    EXPECT_EQ(made->responseString(), "the secret\n");
}

TEST_F(AuthenticationDialogTest, AProxySheetServesOnlyRequestsForTheSameProxy)
{
    // Two proxies that want NTLM; the URL's host is theirs to reach, so no map names it.
    diru::testing::TemporaryDirectory folder;
    // Both peers run the same script in its NTLM proxy mode under one host name, each with its own
    // log file in the temporary folder. Only the port tells the two proxies apart.
    ProgramPeer proxy({ "python3", ProgramPeer::script("auth_peer.py"), "proxy-ntlm", folder.file("log") }, "proxy.a.test");
    ProgramPeer otherPort({ "python3", ProgramPeer::script("auth_peer.py"), "proxy-ntlm", folder.file("other.log") }, "proxy.a.test");
    // Builds the configure callback for start(), setting proxy host and port before the request
    // starts.
    auto viaProxy = [](int port) {
        return [port](HttpRequest& r) {
            r.proxyHost = "proxy.a.test";
            r.proxyPort = port;
        };
    };
    auto first = start("http://behind.proxy.test/one", viaProxy(proxy.port()));
    auto sheet = sheetFor(first);
    ASSERT_TRUE(sheet);
    // sameProxy matches the sheet's proxy host and port. otherProxy differs only in port and waits
    // for a sheet of its own.
    auto sameProxy = start("http://behind.proxy.test/two", viaProxy(proxy.port()));
    auto otherProxy = start("http://behind.proxy.test/three", viaProxy(otherPort.port()));
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([] { return HttpAuthenticationDialog::waitingRequests().size() == 2; }));

    EXPECT_EQ(sheet->type(), HttpAuthenticationDialog::ProxyCredentials);
    EXPECT_EQ(sheet->navigationBar()->topItem()->title(), "proxy.a.test");
    EXPECT_EQ(prompt(sheet), "Login to this secure proxy server.");
    // Two sections here, against one on the server sheet of the first case.
    EXPECT_EQ(sheet->numberOfSectionsInTableView(*sheet->tableView()), 2);
    auto matching = sheet->requestsRequiringTheseCredentials();
    // Lists the waiting request for the same proxy before the sheet's own request, and otherProxy
    // not at all.
    EXPECT_EQ(matching, (std::vector<std::shared_ptr<HttpRequest>> { sameProxy, first }));
    ui::testing::expectMatchesReference(*m_window, "sheet_proxy_ntlm", 1);

    ASSERT_TRUE(ui::testing::type(*sheet->domainField(), "DIRU"));
    login(sheet, "reader", "pw");
    // The peer refuses every answer; what matters is who was given what.
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return HttpAuthenticationDialog::currentDialog() && HttpAuthenticationDialog::currentDialog() != sheet; }));
    EXPECT_EQ(first->proxyUsername, "reader");
    EXPECT_EQ(first->proxyDomain, "DIRU");
    EXPECT_EQ(sameProxy->proxyPassword, "pw");
    // The other port's request was given nothing from this sheet.
    EXPECT_EQ(otherProxy->proxyUsername, "");
}

TEST_F(AuthenticationDialogTest, BasicToAProxyTravelsInTheClearEvenForAnHttpsPage)
{
    // The tunnel's CONNECT carries the proxy's credentials unencrypted, whatever the page.
    diru::testing::TemporaryDirectory folder;
    ProgramPeer proxy({ "python3", ProgramPeer::script("auth_peer.py"), "proxy-basic", folder.file("log") }, "proxy.a.test");
    auto made = start("https://www.a.test/secure", [&](HttpRequest& r) {
        r.proxyHost = "proxy.a.test";
        r.proxyPort = proxy.port();
    });
    auto sheet = sheetFor(made);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->type(), HttpAuthenticationDialog::ProxyCredentials);
    // The realm comes from the proxy peer's challenge.
    EXPECT_EQ(sheet->titleForHeaderInSection(*sheet->tableView(), 0), "diru proxy");
    // The page being https does not change the footer of a proxy sheet.
    EXPECT_EQ(footer(sheet), "Password will be sent in the clear.");
    ASSERT_TRUE(tapBarButton(sheet, ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel)));
    ASSERT_TRUE(diru::testing::runUntilPeerAnswers([&] { return *m_ended == 1; }));
    // Cancel fails the request with the authentication error instead of leaving it waiting.
    EXPECT_EQ(errorCode(*made), HttpErrorAuthentication);
}

TEST_F(AuthenticationDialogTest, TheFooterSaysWhenThePasswordTravelsInTheClear)
{
    struct Case {
        const char* url;
        const char* scheme;
        const char* footer;
    };
    // Only Basic over plain http is in the clear. https, or a scheme other than Basic, gives the
    // secure footer.
    const Case cases[] = {
        { "http://www.a.test/x", "Basic", "Password will be sent in the clear." },
        { "https://www.a.test/x", "Basic", "Password will be sent securely." },
        { "http://www.a.test/x", "Digest", "Password will be sent securely." },
        { "http://www.a.test/x", "NTLM", "Password will be sent securely." },
    };
    for (const auto& c : cases) {
        // The request is never started; showSheet presents the sheet for it directly.
        auto request = HttpRequest::requestWithURL(ns::URL::URLWithString(c.url));
        auto sheet = showSheet(request, c.scheme);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(footer(sheet), c.footer) << c.url << " " << c.scheme;
        // Only the two Basic cases are compared with reference pictures, named after the URL's
        // scheme.
        if (std::string(c.scheme) == "Basic")
            ui::testing::expectMatchesReference(*m_window, std::string("sheet_basic_") + (std::string(c.url).starts_with("https") ? "https" : "http"), 1);
        // Dismisses, lets the slide-away finish, then waits until no sheet is current, so the next
        // iteration's showSheet does not find this one.
        HttpAuthenticationDialog::dismissCurrent();
        ui::testing::advanceClock(0.4);
        ns::RunLoop::main()->runUntil([] { return !HttpAuthenticationDialog::currentDialog(); }, 1);
    }
}

// Cancel, then a quick second tap on the sheet while it slides away: the sheet takes it, the
// screen below never hears it.
TEST_F(AuthenticationDialogTest, ATapOnTheSheetWhileItSlidesAwayIsTakenByIt)
{
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString("http://www.a.test/x"));
    auto sheet = showSheet(request, "Basic");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(tapBarButton(sheet, ui::BarButtonItem::systemItemTitle(ui::BarButtonSystemItem::Cancel)));
    // A point inside the sheet's area in the phone's portrait layout.
    cg::Point onTheSheet { 160, 200 };
    // Tapped right after Cancel, while the sheet is still sliding away. A nullptr result means the
    // tap reached no view below.
    EXPECT_EQ(ui::testing::tap(onTheSheet), nullptr) << "the tap reached a view below the sheet";
    // Once the slide-away is over and the sheet is gone, the same point reaches a view below, and
    // tap returns it.
    ui::testing::advanceClock(0.5);
    ns::RunLoop::main()->runUntil([] { return !HttpAuthenticationDialog::currentDialog(); }, 1);
    EXPECT_FALSE(HttpAuthenticationDialog::currentDialog());
    EXPECT_NE(ui::testing::tap(onTheSheet), nullptr) << "gone, the sheet takes no more taps";
}

TEST_F(AuthenticationDialogTest, TurnedOnItsSideTheSheetDropsThePromptAndTurnsWithTheBar)
{
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString("http://www.a.test/x"));
    auto sheet = showSheet(request, "Basic");
    ASSERT_TRUE(sheet);
    // In portrait on the phone, the sheet turned device orientation notifications on itself, and
    // its bar is tall enough for the prompt.
    EXPECT_TRUE(sheet->didEnableRotationNotifications());
    EXPECT_TRUE(ui::Device::currentDevice().isGeneratingDeviceOrientationNotifications());
    EXPECT_EQ(sheet->navigationBar()->frame().size.height, ui::NavigationBar::height + ui::NavigationBar::promptHeight);
    // The user name field took the keyboard.
    EXPECT_TRUE(sheet->usernameField()->isFirstResponder());
    // The whole screen is compared here, not just m_window.
    ui::testing::screenMatchesReference("sheet_keyboard", 1);

    // Turns both the status bar and the device, then 0.4 seconds lets the rotation play out.
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::LandscapeRight);
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeRight);
    ui::testing::advanceClock(0.4);
    // On its side the prompt is empty and the bar drops to its plain height; 480 is the sheet's
    // width in landscape.
    EXPECT_EQ(prompt(sheet), "");
    EXPECT_EQ(sheet->navigationBar()->frame().size.height, ui::NavigationBar::height);
    EXPECT_EQ(sheet->view()->bounds().size.width, 480);
    ui::testing::expectMatchesReference(*m_window, "sheet_landscape", 1);

    // Gone, the sheet hands the orientation notifications back.
    HttpAuthenticationDialog::dismissCurrent();
    ui::testing::advanceClock(0.4);
    // The test drops its own reference before checking, so this pointer does not keep the sheet
    // alive.
    sheet.reset();
    ns::RunLoop::main()->runUntil([] { return !HttpAuthenticationDialog::currentDialog(); }, 1);
    EXPECT_FALSE(ui::Device::currentDevice().isGeneratingDeviceOrientationNotifications());
}

TEST_F(AuthenticationDialogTest, OnThePadTheSheetIsAFormSheetWithATallerHeader)
{
    // Switches to the pad idiom; TearDown resets the device record afterwards.
    ns::DeviceRecord::current().setUserInterfaceIdiom(ns::UserInterfaceIdiom::Pad);
    auto request = HttpRequest::requestWithURL(ns::URL::URLWithString("http://www.a.test/x"));
    auto sheet = showSheet(request, "Basic");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    // A taller first header, and none for the second section.
    EXPECT_EQ(sheet->heightForHeaderInSection(0), 54);
    EXPECT_EQ(sheet->heightForHeaderInSection(1), 0);
    // On the pad the sheet leaves orientation notifications alone.
    EXPECT_FALSE(sheet->didEnableRotationNotifications());
    auto frame = sheet->view()->frame();
    auto application = ui::Screen::mainScreen().applicationFrame();
    // Narrower than the application frame and centred in it to within one point on both axes.
    EXPECT_LT(frame.size.width, application.size.width);
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, application.origin.x + application.size.width / 2, 1);
    EXPECT_NEAR(frame.origin.y + frame.size.height / 2, application.origin.y + application.size.height / 2, 1);
}

} // namespace
