// The web sign-in page against the open-API stand-in: its sign-in page is a page of links,
// which the cases tap where the web view draws them. Success stores the token, the server's
// cancel and the back button cancel, an error redirect or a failed load fails; each page
// reports once, closes itself in the kit window and never inside the edit screen.
#include "tests/share/service_fixture.h"

#include "share/authorize_navigation.h"
#include "share/authorize_view_controller.h"
#include "share/share_window.h"

#include "platform/foundation/url.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/rotation.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_server.h"

namespace share::testing {
namespace {

using ui::testing::advanceClock;

// Keeps a plain white host window as the key window, so each test can check that key status
// returns to it once the kit window has gone.
class AuthorizePage : public ServiceTest {
protected:
    AuthorizePage()
    {
        // Reference and rendered picture folders used by expectMatchesReference below.
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        m_host = ui::Window::create();
        m_host->setRootViewController(ui::ViewController::create());
        m_host->rootViewController()->view()->setBackgroundColor(cg::Color::whiteColor());
        m_host->makeKeyAndVisible();
    }
    // ModalFormLayoutAndPictures rotates the interface, so the status bar is reset to keep one
    // test's orientation from leaking into the next.
    ~AuthorizePage() override { ui::StatusBar::reset(); }

    // The kit window's root controller seen as the sign-in page. Null when no kit window is up or
    // its root is another kind of controller.
    static std::shared_ptr<VVSocialShareAuthorizeBaseViewController> page()
    {
        auto window = VVSocialShareWindow::current();
        return window ? std::dynamic_pointer_cast<VVSocialShareAuthorizeBaseViewController>(window->rootViewController()) : nullptr;
    }
    // Waits until the page's web view shows the page with this title.
    static bool waitForPage(const ui::WebView& web, const std::string& title)
    {
        // Runs the main loop for up to 60 seconds until loading has stopped and the title matches.
        // It returns false on time-out, which callers turn into a null result.
        return ns::RunLoop::main()->runUntil([&] { return !web.isLoading() && web.pageTitle() == title; }, 60);
    }
    // The kit window shows the modal page with the sign-in page loaded.
    std::shared_ptr<ui::WebView> openSignIn(const std::string& type)
    {
        // The page is expected to exist as soon as authorizeWithShareType returns. The 0.3 seconds
        // of virtual time let the presentation play out before the web view is read.
        VVSocialShareSDK::authorizeWithShareType(type, recorder());
        if (!page())
            return nullptr;
        advanceClock(0.3);
        auto web = page()->webView;
        if (!web || !waitForPage(*web, "授权登录"))
            return nullptr;
        return web;
    }
    // Both conditions must hold after 0.3 seconds: the kit window is gone and the host window is
    // key again.
    bool closedAndKeyBack()
    {
        advanceClock(0.3);
        return !VVSocialShareWindow::current() && ui::WindowServer::shared().keyWindow() == m_host;
    }

    // Declared before m_host, so it is destroyed after the host window.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_host;
};

TEST_F(AuthorizePage, SignInStoresTheTokenReportsOnceAndCloses)
{
    auto web = openSignIn("kkpipit");
    ASSERT_TRUE(web);
    // The request that was sent must be https, must carry the percent-encoded success address as
    // redirect_uri, and must carry the configured key as client_id.
    auto sent = web->request()->URL();
    EXPECT_EQ(sent->scheme(), "https");
    EXPECT_NE(sent->query()->find("redirect_uri=https%3A%2F%2Fopenapi.share.diru.test%2Foauth%2F2.0%2Flogin_success"), std::string::npos);
    EXPECT_NE(sent->query()->find("client_id=" + std::string(ApiKey)), std::string::npos);

    ASSERT_TRUE(ui::testing::tapLink(*web, "登录并授权"));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    EXPECT_EQ(reports[0].type, "kkpipit");
    // A sign-in reports success with neither a response object nor an error.
    EXPECT_FALSE(reports[0].response);
    EXPECT_FALSE(reports[0].error);
    auto record = VVSocialShareUserVector::defaultUserVector()->getUserInfoWithMediaType(std::string("kkpipit"));
    ASSERT_TRUE(record && record->isTokenInfoValid());
    EXPECT_TRUE(record->session_key);
    // expires_in is stored as a date about 3600 seconds ahead. The test allows 5 seconds of slack.
    EXPECT_NEAR(record->expires_in->timeIntervalSinceNow(), 3600, 5);
    EXPECT_FALSE(record->name) << "no user information is asked for";
    EXPECT_TRUE(VVSocialShareSDK::isAccessTokenValidWithShareType(std::string("kkpipit")));
    EXPECT_EQ(web->pageTitle(), "授权登录") << "the success address is never loaded";
    EXPECT_TRUE(closedAndKeyBack());
    // Closing adds no second report.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(web->evaluatedScripts().back(), "document.activeElement.blur()");

    // The token serves a share straight away.
    VVSocialShareSDK::shareWithShareType(std::string("kkpipit"), VVSocialShareContent::shareContentWithDescription("签收", "http://order.test/1", "t"), recorder());
    // The share uses the token just stored, so no second sign-in page is expected.
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultSuccess);
}

TEST_F(AuthorizePage, CancelErrorsAndFailedLoads)
{
    // The server's own cancel link.
    auto web = openSignIn("strandpipit");
    ASSERT_TRUE(web);
    ASSERT_TRUE(ui::testing::tapLink(*web, "取消"));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    EXPECT_EQ(reports[0].type, "strandpipit");
    EXPECT_FALSE(reports[0].error);
    EXPECT_TRUE(closedAndKeyBack());

    // The back button.
    web = openSignIn("strandpipit");
    ASSERT_TRUE(web);
    // The back button is found by its tag inside the kit window. Its cancel report is already
    // there when tap returns, so no wait is needed.
    auto back = ui::testing::findViewWithTag(VVSocialShareAuthorizeModalView::BackButtonTag, VVSocialShareWindow::current().get());
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::testing::tap(*back));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].state, VVSocialShareResultCancel);
    EXPECT_TRUE(closedAndKeyBack());

    // A key the service does not know: it redirects to its error address with code 101.
    VVSocialShareConfig::currentConfig()->apiKey = std::string("unknown-key");
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), recorder());
    advanceClock(0.3);
    ASSERT_TRUE(waitForReports(3));
    EXPECT_EQ(reports[2].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[2].type, "kkpipit");
    EXPECT_EQ(reports[2].error->domain(), VVSocialShareErrorDomain);
    EXPECT_EQ(reports[2].error->code(), 101);
    EXPECT_TRUE(closedAndKeyBack());
    // Restores the key so the next step starts from a valid configuration.
    VVSocialShareConfig::currentConfig()->apiKey = std::string(ApiKey);

    // Without a block the failure is one alert, and nothing is stored.
    VVSocialShareConfig::currentConfig()->apiKey = std::string("unknown-key");
    // With a null handler the failure surfaces as an alert. The expected text takes the kit's own
    // description for code 101, so the test follows any change to that wording.
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), nullptr);
    advanceClock(0.3);
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !ui::AlertView::visibleAlertViews().empty(); }, 60));
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "发生错误|错误ID:101\n错误信息:" + VVSocialShareError::errorWithErrorCode(101, 0)->localizedDescription() });
    EXPECT_TRUE(closedAndKeyBack());
    VVSocialShareConfig::currentConfig()->apiKey = std::string(ApiKey);

    // No network when the page has shown: local error 1001, nothing loaded.
    net::testing::setReachabilityFlags(net::ReachabilityFlags {});
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), recorder());
    auto offline = page();
    ASSERT_TRUE(offline);
    advanceClock(0.3);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[3].error->code(), 1001);
    EXPECT_FALSE(offline->webView->request());
    EXPECT_TRUE(closedAndKeyBack());
    // Restores reachability for the last step.
    net::testing::setReachabilityFlags(net::ReachabilityFlagsReachable);

    // The service gone while the page loads: the web view's own error.
    m_service->stop();
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), recorder());
    advanceClock(0.3);
    ASSERT_TRUE(waitForReports(5));
    EXPECT_EQ(reports[4].state, VVSocialShareResultFail);
    EXPECT_EQ(reports[4].error->domain(), ns::NSURLErrorDomain);
    EXPECT_TRUE(closedAndKeyBack());
    // Five flows, five reports: none of the failures reported twice.
    EXPECT_EQ(reports.size(), 5u);
}

TEST_F(AuthorizePage, AnEmbeddedPageReportsOnceAndNeverClosesItself)
{
    // As the edit screen holds it: the page's view in another screen, loaded directly.
    auto embedded = VVSocialShareAuthorizeModalViewController::initWithRequestMediaType("kkpipit", recorder());
    embedded->isFromSharePage = true;
    m_host->rootViewController()->view()->addSubview(embedded->view());
    embedded->loadAuthWebPage();
    ASSERT_TRUE(waitForPage(*embedded->webView, "授权登录"));
    ASSERT_TRUE(ui::testing::tapLink(*embedded->webView, "登录并授权"));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess);
    // An embedded page does not remove itself after reporting.
    EXPECT_TRUE(embedded->view()->superview()) << "the page stays for its screen to remove";

    // Its back button afterwards (as during the screen's slide-out) reports nothing more.
    ASSERT_TRUE(ui::testing::tap(*embedded->view()->viewWithTag(VVSocialShareAuthorizeModalView::BackButtonTag)));
    // A later final redirect neither: the flow ended with the first.
    embedded->webView->followLink(VVSocialShareAuthorizeNavigation::errorAddress() + "?error_code=150");
    // The predicate never holds, so this simply runs the main loop for 0.5 seconds.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.5);
    EXPECT_EQ(reports.size(), 1u);
    // The embedded flow never opens a kit window.
    EXPECT_FALSE(VVSocialShareWindow::current());
    embedded->view()->removeFromSuperview();
}

TEST_F(AuthorizePage, ASingleShareWithoutATokenSignsInOnThePageFirst)
{
    auto content = VVSocialShareContent::shareContentWithDescription("签收", "http://order.test/2", "t");
    // With no stored token, a single share opens the sign-in page first and publishes only after
    // success.
    VVSocialShareSDK::shareWithShareType(std::string("kkpipit"), content, recorder());
    ASSERT_TRUE(page()) << "no partner application: the page signs in";
    advanceClock(0.3);
    ASSERT_TRUE(waitForPage(*page()->webView, "授权登录"));
    ASSERT_TRUE(ui::testing::tapLink(*page()->webView, "登录并授权"));
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports[0].state, VVSocialShareResultSuccess) << (reports[0].error ? reports[0].error->description() : "");
    EXPECT_EQ(reports[0].type, "kkpipit");
    // The published share carries the content's address, so the share was sent after the token
    // arrived.
    EXPECT_EQ(serviceState()["shares"].back()["url"], "http://order.test/2");
    EXPECT_TRUE(closedAndKeyBack());

    // Backing out of the page cancels the share; nothing is published.
    VVSocialShareSDK::clearAuthorizeWithShareType(std::string("kkpipit"));
    auto published = serviceState()["shares"].size();
    VVSocialShareSDK::shareWithShareType(std::string("kkpipit"), content, recorder());
    advanceClock(0.3);
    ASSERT_TRUE(waitForPage(*page()->webView, "授权登录"));
    ASSERT_TRUE(ui::testing::tapLink(*page()->webView, "取消"));
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports[1].state, VVSocialShareResultCancel);
    EXPECT_EQ(reports[1].type, "kkpipit");
    EXPECT_TRUE(closedAndKeyBack());
    // The count taken before cancelling is unchanged, so cancelling published nothing.
    EXPECT_EQ(serviceState()["shares"].size(), published);
}

TEST_F(AuthorizePage, AddressCarriesEveryParameterEncoded)
{
    // A null handler is enough here, because only the generated address is checked.
    auto page = VVSocialShareAuthorizeModalViewController::initWithRequestMediaType("kkdenglu", nullptr);
    auto url = page->generateURL();
    ASSERT_TRUE(url);
    // The expected string fixes both the parameter order and the encoding of the redirect address,
    // with client_id last.
    EXPECT_EQ(url->absoluteString(),
        "https://openapi.share.diru.test/social/oauth/2.0/authorize?response_type=token"
        "&redirect_uri=https%3A%2F%2Fopenapi.share.diru.test%2Foauth%2F2.0%2Flogin_success&display=mobile&client_type=ios"
        "&media_type=kkdenglu&client_id="
            + std::string(ApiKey));
    // With the key reset, the client_id parameter is left out entirely rather than sent empty.
    VVSocialShareConfig::currentConfig()->apiKey.reset();
    EXPECT_EQ(page->generateURL()->absoluteString().find("client_id"), std::string::npos);
}

TEST_F(AuthorizePage, ModalFormLayoutAndPictures)
{
    VVSocialShareSDK::authorizeWithShareType(std::string("kkpipit"), recorder());
    auto shown = std::dynamic_pointer_cast<VVSocialShareAuthorizeModalViewController>(page());
    ASSERT_TRUE(shown);
    auto panel = shown->authView;
    double height = shown->view()->bounds().size.height;
    double panelHeight = panel->bounds().size.height;
    // The panel's center starts half a panel below the bottom edge and slides up over 0.3 seconds.
    // For example, a view 480 tall and a panel 460 tall start at 710, lie between 710 and 250 at
    // 0.15 seconds, and end at 250.
    EXPECT_DOUBLE_EQ(panel->layer()->presentationState().position.y, height + panelHeight / 2) << "starts below the bottom edge";
    advanceClock(0.15);
    EXPECT_LT(panel->layer()->presentationState().position.y, height + panelHeight / 2);
    EXPECT_GT(panel->layer()->presentationState().position.y, height - panelHeight / 2);
    advanceClock(0.15);
    EXPECT_DOUBLE_EQ(panel->layer()->presentationState().position.y, height - panelHeight / 2) << "slid up to cover the view";
    ASSERT_TRUE(waitForPage(*shown->webView, "授权登录"));
    auto title = std::dynamic_pointer_cast<ui::Label>(panel->viewWithTag(VVSocialShareAuthorizeModalView::TitleTag));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "登录帐号");

    const cg::Rect portraitFrame = shown->view()->frame();
    struct Case {
        ui::InterfaceOrientation orientation;
        double header;
        const char* picture;
    };
    // Header heights are 44 when upright and 32 when turned. The upside-down case checks layout
    // only, with no reference picture.
    const Case cases[] = { { ui::InterfaceOrientation::Portrait, 44, "authorize_modal_portrait" },
        { ui::InterfaceOrientation::LandscapeLeft, 32, "authorize_modal_landscape" },
        { ui::InterfaceOrientation::PortraitUpsideDown, 44, nullptr } };
    for (const auto& c : cases) {
        ui::rotateInterface(c.orientation);
        ASSERT_EQ(ui::StatusBar::orientation(), c.orientation);
        // The screen's view as the turned interface gives it: wide in landscape.
        bool landscape = c.header == 32;
        shown->view()->setFrame(landscape ? cg::RectMake(0, 0, 480, 300) : portraitFrame);
        panel->setNeedsLayout();
        panel->layoutIfNeeded();
        double w = panel->frame().size.width;
        // Tag 402 is a bar across the panel, as tall as the header. The title sits at y 12 or 6,
        // and tag 404 is 50 wide, 28 or 24 tall. The web view fills the rest, for example a panel
        // 460 tall leaves 416 below a 44 header.
        EXPECT_EQ(panel->viewWithTag(402)->frame(), cg::RectMake(0, 0, w, c.header));
        EXPECT_EQ(title->frame().origin.y, c.header == 44 ? 12 : 6);
        EXPECT_EQ(panel->viewWithTag(404)->frame(), c.header == 44 ? cg::RectMake(0, 8, 50, 28) : cg::RectMake(0, 4, 50, 24));
        EXPECT_EQ(shown->webView->frame(), cg::RectMake(0, c.header, w, panel->frame().size.height - c.header));
        if (c.picture)
            ui::testing::expectMatchesReference(*shown->view(), c.picture, 1);
    }
    // Returns to portrait and the original frame before closing, so the close is measured from the
    // start geometry.
    ASSERT_TRUE(ui::rotateInterface(ui::InterfaceOrientation::Portrait));
    shown->view()->setFrame(portraitFrame);

    // Closing sets the model center straight to the starting position below the bottom edge. The
    // slide down plays on the presentation layer.
    shown->close(true);
    EXPECT_DOUBLE_EQ(panel->center().y, height + panelHeight / 2) << "slides down as it closes";
    EXPECT_TRUE(closedAndKeyBack());
    // A programmatic close is not a user's choice, so no report is made.
    EXPECT_TRUE(reports.empty()) << "a close without a user's choice reports nothing";
}

TEST_F(AuthorizePage, DialogFormGrowsInAndItsCloseButtonCancels)
{
    auto dialog = VVSocialShareAuthorizeDialogViewController::initWithRequestMediaType("kkpipit", recorder());
    dialog->show(true);
    auto box = dialog->backgroundView;
    // The box is grown back to identity scale inside show.
    EXPECT_EQ(box->transform(), cg::AffineTransformMakeScale(1, 1)) << "grows back to full size inside the show";
    auto bounds = dialog->view()->bounds();
    // The box is 20 points smaller than the view in each dimension, and the web view 15 smaller
    // than the box. The close button sits 15 points in from the box's top-right corner, and the
    // corners are rounded to 10.
    EXPECT_EQ(box->bounds().size, (cg::Size { bounds.size.width - 20, bounds.size.height - 20 }));
    EXPECT_EQ(dialog->webView->bounds().size, (cg::Size { box->bounds().size.width - 15, box->bounds().size.height - 15 }));
    EXPECT_EQ(dialog->closeButton->center(), (cg::Point { box->frame().size.width - 15, 15 }));
    EXPECT_EQ(box->layer()->cornerRadius(), 10);
    advanceClock(0.3);
    ASSERT_TRUE(waitForPage(*dialog->webView, "授权登录"));
    // The reference covers the whole kit window, the dialog's dimmed surroundings included.
    ui::testing::expectMatchesReference(*VVSocialShareWindow::current(), "authorize_dialog", 1);

    // The close button's cancel is reported, and the view faded to alpha 0, by the time tap
    // returns.
    ASSERT_TRUE(ui::testing::tap(*dialog->closeButton));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, VVSocialShareResultCancel);
    EXPECT_EQ(dialog->view()->alpha(), 0) << "fades out as it closes";
    EXPECT_TRUE(closedAndKeyBack());
}

} // namespace
} // namespace share::testing
