// The kit's web page window: its slides on the virtual clock, the application's windows moved
// aside and back exactly, the close button tapped where it is drawn, load failures sorted for
// the delegate, the title a page takes, and a second tap while it slides away.
#include "partner-kit/screens/cr_ui_kit.h"
#include "partner-kit/screens/cr_web_view_kit.h"
#include "partner-kit/screens/kit_windows.h"
#include "tests/partner-kit/screens/screens_support.h"

#include "platform/foundation/string.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/render.h"
#include "platform/ui/window_server.h"

namespace corvo {
namespace {

using testing::page;

// Each callback appends a string to `events` in call order, so tests compare whole sequences. Load
// errors are kept only as their codes, and the error passed to the finish callback is kept in
// `lastError`.
class RecordingKitDelegate : public CRWebViewKitDelegate {
public:
    void webViewKitDidFinishedWithError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error) override
    {
        events.push_back("finished");
        lastError = error;
    }
    void webViewKitDidLoadWithContentError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error) override
    {
        events.push_back("content " + std::to_string(error->code()));
    }
    void webViewKitDidLoadWithNetworkError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error) override
    {
        events.push_back("network " + std::to_string(error->code()));
    }
    // Every URL asked about is kept in `asked`, in order. Any URL containing "refused" is
    // declined, which is how the redirect case produces an interrupted load.
    bool webViewKitShouldStartLoadWithRequest(CRWebViewKit&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType) override
    {
        std::string url = request->URL()->absoluteString();
        asked.push_back(url);
        return url.find("refused") == std::string::npos;
    }
    std::vector<std::string> events;
    std::vector<std::string> asked;
    std::shared_ptr<ns::Error> lastError;
};

class WebViewKitTest : public testing::ScreensTest {
protected:
    std::shared_ptr<CRWebViewKit> openPage(const char* path = "/", std::shared_ptr<ns::String> title = ns::str("分享"))
    {
        auto kit = CRWebViewKit::initWithUrl(ns::str(std::string("http://page.corvo.test") + path), std::move(title), m_delegate);
        EXPECT_TRUE(kit->open());
        return kit;
    }
    // Slid in and loaded.
    bool shown(CRWebViewKit& kit)
    {
        // Moves the virtual clock past the slide-in, then pumps the run loop until the page has
        // stopped loading and the spinner has stopped. It returns false when there is no
        // controller or when `runUntil` gives up.
        ui::testing::advanceClock(0.3);
        auto controller = kit.webViewController();
        return controller && runUntil([&] {
            return !controller->webview()->isLoading() && !controller->activityIndicatorView()->isAnimating();
        });
    }
    std::shared_ptr<ui::View> closeButton(const CRWebViewKit& kit)
    {
        // The search covers only the kit's own window, so a view with the same label elsewhere on
        // screen is never picked.
        return ui::testing::findViewWithText("关闭", kit.window().get());
    }

    std::shared_ptr<RecordingKitDelegate> m_delegate = std::make_shared<RecordingKitDelegate>();
};

// A quick second tap on the close button while the window slides away is the window's: the
// application's window sliding back under it never hears it, and the kit closes once.
TEST_F(WebViewKitTest, ASecondTapWhileTheWindowSlidesAwayIsTakenByIt)
{
    auto kit = openPage();
    ASSERT_TRUE(shown(*kit));
    auto close = closeButton(*kit);
    ASSERT_TRUE(close);
    // The screen point is computed once, so every later tap lands on the same spot even after the
    // window moves or is dropped.
    auto where = ui::testing::screenCenterOf(*close);
    ASSERT_TRUE(ui::testing::tap(where));
    ASSERT_TRUE(kit->isClosing());
    // While the close runs, a tap returns no view. The sliding window takes the tap itself, so no
    // second close starts and the application's window underneath never receives it.
    EXPECT_EQ(ui::testing::tap(where), nullptr) << "the tap reached a view below the sliding window";
    // 0.31 s is just past the slide-out. After it, the kit reports "finished" once and has let go
    // of its window.
    ui::testing::advanceClock(0.31);
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "finished" }));
    EXPECT_FALSE(kit->window());
    EXPECT_NE(ui::testing::tap(where), nullptr) << "gone, the application's window takes taps again";
}

TEST_F(WebViewKitTest, SlidesInOverTheApplicationAndOutAgainWhenClosed)
{
    // At x 400 on a 320-wide screen this window lies wholly off the screen. The kit leaves it in
    // place, yet still lists it in `windowsArray`.
    auto offScreen = ui::Window::create(cg::RectMake(400, 0, 320, 480));
    offScreen->setHidden(false);
    auto alert = ui::AlertView::create("网络", "没有网络", {}, "我知道啦");
    alert->show();
    // The alert's overlay is the last visible window. The class-name check confirms it is that
    // overlay and not another window.
    auto alertWindow = ui::WindowServer::shared().visibleWindows().back();
    ASSERT_EQ(alertWindow->className(), "_UIAlertNormalizingOverlayWindow");
    m_app_window->makeKeyWindow();

    auto kit = openPage();
    auto window = kit->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    // The presentation frame shows where the slide starts. The application's window, by contrast,
    // is already at 320 in its model frame as soon as `open` returns.
    EXPECT_EQ(window->layer()->presentationState().frame().origin.x, -320) << "it starts one screen to the left";
    EXPECT_EQ(m_app_window->frame().origin.x, 320) << "the application's window steps aside";
    EXPECT_EQ(offScreen->frame().origin.x, 400) << "a window wholly off the screen stays";
    EXPECT_EQ(alertWindow->frame().origin.x, 0) << "the platform's own windows stay";
    EXPECT_EQ(kit->windowsArray(), (std::vector<std::shared_ptr<ui::Window>> { window, offScreen }));

    // At 0.1 s the slide is under way, so its x lies strictly between -320 and 0.
    ui::testing::advanceClock(0.1);
    double midSlide = window->layer()->presentationState().frame().origin.x;
    EXPECT_GT(midSlide, -320);
    EXPECT_LT(midSlide, 0);
    ASSERT_TRUE(shown(*kit));
    EXPECT_EQ(window->frame().origin.x, 0);
    auto bar = kit->webViewController()->navigationController()->navigationBar();
    EXPECT_EQ(bar->topItem()->title(), "分享");

    alert->dismissWithClickedButtonIndex(0, false);
    auto close = closeButton(*kit);
    ASSERT_TRUE(close);
    ASSERT_TRUE(ui::testing::tap(*close));
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "finished" }));
    EXPECT_TRUE(kit->isClosing());
    // This second close arrives while `isClosing()` is true. The checks below show it has no
    // effect: the window is moved back by 320 only once, and "finished" is reported only once.
    kit->doClose(); // a second close while one runs does nothing
    ui::testing::advanceClock(0.31);
    EXPECT_EQ(m_app_window->frame().origin.x, 0) << "moved back once";
    EXPECT_EQ(offScreen->frame().origin.x, 400);
    EXPECT_FALSE(kit->window()) << "dropped when its slide ends";
    EXPECT_TRUE(window->isHidden());
    // Once the slide ends, the window is hidden and parked one screen to the left. The
    // application's window becomes key again, and `isClosing()` is reset.
    EXPECT_EQ(window->frame().origin.x, -320);
    EXPECT_TRUE(m_app_window->isKeyWindow());
    EXPECT_FALSE(kit->isClosing());
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "finished" })) << "the close is told once";
}

// However the window goes, the windows moved aside for it come back, and only those.
TEST_F(WebViewKitTest, TheApplicationsWindowsNeverStayAside)
{
    {
        auto kit = openPage();
        ASSERT_TRUE(shown(*kit));
        auto laterWindow = ui::Window::create();
        laterWindow->setHidden(false);
        // Opening again while the page is shown does not shift the already-moved window a second
        // time (it would land at 640). A window shown since the first open is moved to 320 like
        // the rest.
        kit->openWithUrl(ns::str("http://page.corvo.test/again"), ns::str("再来"), m_delegate);
        EXPECT_EQ(m_app_window->frame().origin.x, 320) << "a new open moves the window once, not twice";
        EXPECT_EQ(laterWindow->frame().origin.x, 320);
        ASSERT_TRUE(shown(*kit));
        // The close without animation restores both windows at once, without advancing the clock.
        kit->doCloseWithNotAnimation();
        EXPECT_EQ(m_app_window->frame().origin.x, 0);
        EXPECT_EQ(laterWindow->frame().origin.x, 0);
        EXPECT_FALSE(kit->window());
        // This window is hidden so it cannot affect the later blocks of this test.
        laterWindow->setHidden(true);
    }
    {
        auto kit = openPage();
        ASSERT_TRUE(shown(*kit));
        // This window appears after the open and so was never moved. After the close it must stay
        // at 0 instead of being pushed to -320.
        auto shownMeanwhile = ui::Window::create();
        shownMeanwhile->setHidden(false);
        kit->doClose();
        ui::testing::advanceClock(0.31);
        EXPECT_EQ(m_app_window->frame().origin.x, 0);
        EXPECT_EQ(shownMeanwhile->frame().origin.x, 0) << "a window shown while the page showed was never moved";
        shownMeanwhile->setHidden(true);
    }
    {
        auto kit = openPage();
        ASSERT_TRUE(shown(*kit));
        auto window = kit->window();
        // Releasing the last reference while the page is shown restores the application's window
        // right away. It also hides the kit's window and gives key status back.
        kit.reset(); // released while shown
        EXPECT_EQ(m_app_window->frame().origin.x, 0);
        EXPECT_TRUE(window->isHidden());
        EXPECT_TRUE(m_app_window->isKeyWindow());
    }
}

TEST_F(WebViewKitTest, LoadFailuresAreSortedForTheDelegate)
{
    // A refused redirect is an interrupted frame load, which nobody hears of.
    m_page_handler = [](const auto& request) {
        // Only `/hop` answers with a 302 redirect to a URL the delegate refuses. Every other path
        // gets a small titled page.
        if (request.target == "/hop") {
            diru::testing::LoopbackHTTPServer::Reply reply;
            reply.status = 302;
            reply.headers = { { "Location", "http://page.corvo.test/refused" } };
            return reply;
        }
        return page("<html><head><title>页</title></head><body>页</body></html>");
    };
    auto kit = openPage("/hop");
    ASSERT_TRUE(shown(*kit));
    EXPECT_EQ(m_delegate->asked, (std::vector<std::string> { "http://page.corvo.test/hop", "http://page.corvo.test/refused" }));
    // The refused redirect leaves the controller holding a frame-load-interrupted error. The
    // delegate hears nothing of it.
    EXPECT_EQ(kit->webViewController()->error()->code(), ui::WebKitErrorFrameLoadInterrupted);
    EXPECT_TRUE(m_delegate->events.empty());

    // A load stopped half way is a content error; a host that does not answer a network error.
    auto gate = std::make_shared<diru::testing::Gate>();
    // The gate holds the reply back, so the load is still in flight when `stopLoad` runs.
    m_page_handler = [gate](const auto&) {
        auto reply = page("<html></html>");
        reply.gate = gate;
        return reply;
    };
    kit->loadURL(ns::str("http://page.corvo.test/slow"), ns::str("慢"), m_delegate);
    ASSERT_TRUE(kit->webViewController()->webview()->isLoading());
    // Stopping an unfinished load is reported as a content error, with code -999.
    kit->webViewController()->stopLoad();
    ASSERT_TRUE(runUntil([&] { return !m_delegate->events.empty(); }));
    gate->open();
    net::HostMap::shared().setEntry({ "page.corvo.test", 80, "127.0.0.1", 1 });
    kit->loadURL(ns::str("http://page.corvo.test/gone"), ns::str("无"), m_delegate);
    ASSERT_TRUE(runUntil([&] { return m_delegate->events.size() == 2; }));
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "content -999", "network -1004" }));

    // The finish callback carries the latest failure (-1004), not the earlier -999.
    ASSERT_TRUE(ui::testing::tap(*closeButton(*kit)));
    ASSERT_TRUE(m_delegate->lastError);
    EXPECT_EQ(m_delegate->lastError->code(), -1004) << "the close carries the last failure";
}

TEST_F(WebViewKitTest, APageWithoutATitleTakesTheDocuments)
{
    // With a null title, the controller uses the title of the loaded document instead.
    auto untitled = openPage("/", nullptr);
    ASSERT_TRUE(shown(*untitled));
    ASSERT_TRUE(untitled->webViewController()->webTitle());
    EXPECT_EQ(untitled->webViewController()->webTitle()->utf8(), "开放平台");
    untitled->doCloseWithNotAnimation();

    auto empty = openPage("/", ns::str(""));
    ASSERT_TRUE(shown(*empty));
    EXPECT_EQ(empty->webViewController()->webTitle()->utf8(), "") << "an empty title counts as given";
}

TEST_F(WebViewKitTest, APageForTheCallerToPresentHasNoWindow)
{
    // The kit is only asked for a controller to be presented by the caller. No window is made, and
    // the application's window stays at 0.
    auto kit = CRWebViewKit::create();
    auto controller = kit->getViewControllerWithUrl(ns::str("http://page.corvo.test/"), ns::str("分享"), m_delegate);
    ASSERT_TRUE(controller);
    EXPECT_EQ(kit->webViewController(), controller);
    EXPECT_FALSE(kit->window());
    EXPECT_EQ(controller->requestURLStr()->utf8(), "http://page.corvo.test/");
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
    // Closing the controller twice is reported to the delegate only once.
    controller->doClose();
    controller->doClose();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "finished" }));
}

TEST_F(WebViewKitTest, LooksLikeAPageOverTheApplication)
{
    auto kit = openPage();
    // At 0.1 s the picture catches the window mid-slide. Both picture checks pass 2 as their
    // tolerance argument.
    ui::testing::advanceClock(0.1);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_web_page_sliding", 2));
    ASSERT_TRUE(shown(*kit));
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_web_page", 2));
}

} // namespace
} // namespace corvo

namespace corvo {
namespace {

// The presenter keeps one web page window and opens each page in it.
TEST_F(WebViewKitTest, ThePresenterReusesItsWebPageWindow)
{
    auto presenter = CRUiKit::initWithAppId(ns::str("100692"));
    EXPECT_TRUE(presenter->popWebViewWnd(ns::str("http://page.corvo.test/"), ns::str("分享"), m_delegate));
    auto kit = presenter->webViewKit();
    ASSERT_TRUE(kit);
    ASSERT_TRUE(shown(*kit));
    // A second `popWebViewWnd` while a page is shown reuses the same kit and loads the new URL in
    // it. The application's window stays at 320 and is not moved twice.
    EXPECT_TRUE(presenter->popWebViewWnd(ns::str("http://page.corvo.test/story"), ns::str("分享"), m_delegate));
    EXPECT_EQ(presenter->webViewKit(), kit);
    ASSERT_TRUE(shown(*kit));
    EXPECT_EQ(kit->webViewController()->webview()->request()->URL()->absoluteString(), "http://page.corvo.test/story");
    EXPECT_EQ(m_app_window->frame().origin.x, 320);

    // Asking for a controller while a window is shown closes that window and replaces the kit.
    // After the 0.31 s slide-out, the application's window is back at 0.
    auto controller = presenter->getWebViewController(ns::str("http://page.corvo.test/own"), ns::str("分享"), m_delegate);
    ASSERT_TRUE(controller);
    EXPECT_NE(presenter->webViewKit(), kit) << "the shown window was closed and dropped";
    ui::testing::advanceClock(0.31);
    EXPECT_EQ(m_app_window->frame().origin.x, 0);
}

// The kit's alerts are the platform's own windows: a page sliding in or out leaves them be.
TEST_F(WebViewKitTest, AlertsStayOverThePage)
{
    auto kit = openPage();
    ASSERT_TRUE(shown(*kit));
    auto network = ui::AlertView::create("网络错误", "网络连接不可用。", {}, "我知道啦");
    network->show();
    ui::testing::advanceClock(0.3);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_alert_network", 2));
    EXPECT_TRUE(ui::testing::pressAlertButton("我知道啦"));
    ui::testing::advanceClock(0.3);
    kit->doClose();
    ui::testing::advanceClock(0.31);

    auto configuration = ui::AlertView::create("配置错误", "应用工程配置错误，scheme没有配置，请参考SDK使用文档", {}, "我知道啦");
    configuration->show();
    // The configuration alert is still up when a new page opens. Its overlay window must stay the
    // last visible window and keep x 0 while the page slides in.
    auto again = openPage();
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(ui::WindowServer::shared().visibleWindows().back()->className(), "_UIAlertNormalizingOverlayWindow");
    EXPECT_EQ(ui::WindowServer::shared().visibleWindows().back()->frame().origin.x, 0);
    EXPECT_TRUE(ui::testing::screenMatchesReference("kit_alert_configuration", 2));
}

} // namespace
} // namespace corvo
