// The in-app browser against a loopback server: the page is requested once, the title comes
// from <title>, the toolbar follows the web view's state, the action sheet offers what the
// screen allows (mail only where mail is set up) and each of its buttons does its job.
#include "toolkit/browser/modal_web_browser_controller.h"
#include "toolkit/browser/web_browser_controller.h"
#include "toolkit/controllers/appearance.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using diru::testing::Gate;
using diru::testing::LoopbackHTTPServer;
using toolkit::WebBrowserController;
using ui::BarButtonItem;
using ui::BarButtonSystemItem;

// Marks the body as UTF-8 HTML so the Chinese titles decode as written.
LoopbackHTTPServer::Reply page(std::string body)
{
    LoopbackHTTPServer::Reply reply;
    reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
    reply.body = std::move(body);
    return reply;
}

// What a toolbar slot holds, in words: "fixed", "flexible", "back", "forward", "refresh",
// "stop", "action", with "(off)" for a disabled button.
std::vector<std::string> describe(WebBrowserController& browser, const std::vector<std::shared_ptr<BarButtonItem>>& items)
{
    std::vector<std::string> words;
    for (auto& item : items) {
        std::string word;
        // Spaces are recognised by system item first; the other items by identity with the
        // browser's own buttons, so a foreign item reads "?".
        if (item->systemItem() == BarButtonSystemItem::FixedSpace)
            word = "fixed";
        else if (item->systemItem() == BarButtonSystemItem::FlexibleSpace)
            word = "flexible";
        else if (item == browser.backBarButtonItem())
            word = "back";
        else if (item == browser.forwardBarButtonItem())
            word = "forward";
        else if (item == browser.refreshBarButtonItem())
            word = "refresh";
        else if (item == browser.stopBarButtonItem())
            word = "stop";
        else if (item == browser.actionBarButtonItem())
            word = "action";
        else
            word = "?";
        // Spaces never get the (off) marker, whatever their enabled state.
        if (!item->isSpace() && !item->isEnabled())
            word += "(off)";
        words.push_back(word);
    }
    return words;
}

// Titles in index order, cancel included, so a test can compare the whole button list at once.
std::vector<std::string> buttonTitles(const ui::ActionSheet& sheet)
{
    std::vector<std::string> titles;
    for (long i = 0; i < sheet.numberOfButtons(); ++i)
        titles.push_back(sheet.buttonTitleAtIndex(i));
    return titles;
}

class WebBrowserTest : public ::testing::Test {
protected:
    // Resets the shared application, the indicator and mail availability so one test's state does
    // not reach the next; the key visible window is what layout and taps act on.
    void SetUp() override
    {
        toolkit::installAppearance();
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
        media::MailComposeViewController::resetForTesting();
        ui::testing::setPictureFolders(BROWSER_REFERENCES_DIR, BROWSER_RENDERED_DIR);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        // Releases any /slow reply still held back, so that transfer can end when the fixture
        // goes.
        if (m_slow_gate)
            m_slow_gate->open();
        media::MailComposeViewController::resetForTesting();
        ui::Application::sharedApplication().reset();
        ns::DeviceRecord::current().reset();
    }

    // A root screen with the browser pushed on it, in the window, as the list screens do it.
    std::shared_ptr<WebBrowserController> pushBrowser(const std::string& path, std::optional<unsigned> actions = std::nullopt)
    {
        // Without actions the browser keeps its default set, which the first test checks.
        auto browser = WebBrowserController::initWithURL(ns::URL::URLWithString(m_server.url(path)));
        if (actions)
            browser->setAvailableActions(*actions);
        auto root = ui::ViewController::create();
        // A new navigation controller per call, so loops that push several browsers start each
        // from a fresh root.
        m_navigation = ui::NavigationController::createWithRootViewController(root);
        m_window->addSubview(m_navigation->view());
        m_navigation->pushViewController(browser, false);
        return browser;
    }

    // Runs the loop until the browser's page has loaded (loads end only on the loop).
    static bool settle(WebBrowserController& browser)
    {
        // Gives up after 30 seconds; false means the page never finished.
        return ns::RunLoop::main()->runUntil([&] { return !browser.mainWebView()->isLoading(); }, 30);
    }

    std::vector<std::string> toolbar(WebBrowserController& browser)
    {
        // Also checks that the navigation controller's toolbar shows exactly the browser's items.
        EXPECT_EQ(m_navigation->toolbar()->items(), browser.toolbarItems());
        return describe(browser, browser.toolbarItems());
    }

    long requestsFor(const std::string& target) const
    {
        auto requests = m_server.requests();
        return std::count_if(requests.begin(), requests.end(), [&](auto& request) { return request.target == target; });
    }

    // Taps the item's button on the screen (laid out first, as the bar places its buttons then).
    static bool tapItem(const std::shared_ptr<BarButtonItem>& item)
    {
        ui::layoutPendingViews();
        auto view = item->view();
        return view && ui::testing::tap(*view);
    }

    // The text the title setter put in the navigation bar.
    static std::string shownTitle(WebBrowserController& browser)
    {
        auto labels = ui::testing::findViewsOfType<ui::Label>(browser.navigationItem()->titleView().get());
        return labels.empty() ? "<none>" : labels.front()->text();
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    // Declared before m_server because the server's handler captures it; /slow replies wait on it
    // until it opens.
    std::shared_ptr<Gate> m_slow_gate = std::make_shared<Gate>();
    // /guide has a title with an entity and a link to /next, /next has a short title, /slow is
    // held by the gate, and any other path has no title.
    LoopbackHTTPServer m_server { [gate = m_slow_gate](const LoopbackHTTPServer::Request& request) {
        if (request.target == "/guide")
            return page("<html><head><title>快递 &amp; 物流指南</title></head><body><a href=\"/next\">下一页</a></body></html>");
        if (request.target == "/next")
            return page("<title>第二页</title><p>二</p>");
        if (request.target == "/slow") {
            auto reply = page("<title>慢</title>");
            reply.gate = gate;
            return reply;
        }
        return page("<p>没有标题</p>");
    } };
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navigation;
};

TEST_F(WebBrowserTest, loadsThePageOnceAndShowsItsTitle)
{
    auto browser = pushBrowser("/guide");
    ASSERT_TRUE(settle(*browser));
    // Nothing else is on its way: a second request would show up while the loop runs on.
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    EXPECT_EQ(requestsFor("/guide"), 1);
    EXPECT_EQ(ui::testing::findViewsByClassName("UIWebView").size(), 1u);
    EXPECT_EQ(browser->view(), browser->mainWebView());
    EXPECT_TRUE(browser->mainWebView()->scalesPageToFit());
    // The &amp; in the page's title is shown decoded.
    EXPECT_EQ(shownTitle(*browser), "快递 & 物流指南");
    // Open in browser plus mail link, the same default the modal wrapper reports as 3.
    EXPECT_EQ(browser->availableActions(), toolkit::WebBrowserActionOpenInBrowser | toolkit::WebBrowserActionMailLink);
}

TEST_F(WebBrowserTest, aPageWithoutTitleLeavesTheTitleEmpty)
{
    auto browser = pushBrowser("/plain");
    ASSERT_TRUE(settle(*browser));
    EXPECT_EQ(shownTitle(*browser), "");
}

TEST_F(WebBrowserTest, toolbarFollowsLoadingAndHistory)
{
    auto& app = ui::Application::sharedApplication();
    auto browser = pushBrowser("/guide");
    EXPECT_FALSE(m_navigation->isToolbarHidden());

    // The load starts as the view loads.
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    // While loading, both history buttons are off, slot 5 holds stop, action is off and fixed
    // spaces frame the row.
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "fixed", "back(off)", "flexible", "forward(off)", "flexible", "stop", "flexible", "action(off)", "fixed" }));
    EXPECT_EQ(browser->backBarButtonItem()->width(), 18);
    // The outer fixed spaces are 5 wide and the back button 18.
    EXPECT_EQ(browser->toolbarItems().front()->width(), 5);

    ASSERT_TRUE(settle(*browser));
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    // Once loaded, slot 5 switches to refresh, action turns on and the indicator goes off.
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "fixed", "back(off)", "flexible", "forward(off)", "flexible", "refresh", "flexible", "action", "fixed" }));

    browser->mainWebView()->followLink("/next");
    // Index 5 is the reload slot: stop while loading, refresh after.
    EXPECT_EQ(toolbar(*browser)[5], "stop");
    ASSERT_TRUE(settle(*browser));
    EXPECT_EQ(shownTitle(*browser), "第二页");
    // One page of history turns back on; forward stays off.
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "fixed", "back", "flexible", "forward(off)", "flexible", "refresh", "flexible", "action", "fixed" }));

    // The buttons work through the toolbar on the screen; each load ends within the tap.
    ASSERT_TRUE(tapItem(browser->backBarButtonItem()));
    ASSERT_TRUE(settle(*browser));
    EXPECT_EQ(shownTitle(*browser), "快递 & 物流指南");
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "fixed", "back(off)", "flexible", "forward", "flexible", "refresh", "flexible", "action", "fixed" }));

    ASSERT_TRUE(tapItem(browser->forwardBarButtonItem()));
    ASSERT_TRUE(settle(*browser));
    EXPECT_EQ(shownTitle(*browser), "第二页");

    // Pressed in code, so the reload is still under way when we look (a tap steps the clock,
    // which lets the load end first).
    browser->refreshBarButtonItem()->sendAction();
    EXPECT_EQ(toolbar(*browser)[5], "stop");
    ASSERT_TRUE(settle(*browser));
    // /next was asked for by the link, forward and the reload, 3 times; /guide by the first load
    // and back, 2 times.
    EXPECT_EQ(requestsFor("/next"), 3);
    EXPECT_EQ(requestsFor("/guide"), 2);
}

TEST_F(WebBrowserTest, stopEndsTheLoad)
{
    auto& app = ui::Application::sharedApplication();
    auto browser = pushBrowser("/slow");
    // The request has reached the server but its reply is held by the gate, so the page is still
    // loading.
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    // Pressed in code: a tap steps the clock, which waits for the held transfer to end.
    browser->stopBarButtonItem()->sendAction();
    EXPECT_FALSE(browser->mainWebView()->isLoading());
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    // After stop the bar looks like a finished load: refresh in slot 5 and action on.
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "fixed", "back(off)", "flexible", "forward(off)", "flexible", "refresh", "flexible", "action", "fixed" }));
}

TEST_F(WebBrowserTest, withoutActionsTheToolbarHasNoActionButton)
{
    auto browser = pushBrowser("/guide", 0u);
    ASSERT_TRUE(settle(*browser));
    // With no actions the action button and its fixed spaces go, and both ends become flexible
    // spaces, leaving 7 items.
    EXPECT_EQ(toolbar(*browser), (std::vector<std::string> { "flexible", "back(off)", "flexible", "forward(off)", "flexible", "refresh", "flexible" }));
}

TEST_F(WebBrowserTest, onAPadTheButtonsGoInTheNavigationBar)
{
    // On a pad the buttons move into a toolbar set as the right bar item; its width is 250 with an
    // action button and 200 without.
    ns::DeviceRecord::current().setUserInterfaceIdiom(ns::UserInterfaceIdiom::Pad);
    struct Case {
        unsigned actions;
        double width;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        { 3, 250, { "fixed", "refresh", "flexible", "back(off)", "flexible", "forward(off)", "flexible", "action", "fixed" } },
        { 0, 200, { "fixed", "refresh", "flexible", "back(off)", "flexible", "forward(off)", "fixed" } },
    };
    for (const Case& c : cases) {
        auto browser = pushBrowser("/guide", c.actions);
        ASSERT_TRUE(settle(*browser));
        EXPECT_TRUE(m_navigation->isToolbarHidden());
        EXPECT_TRUE(browser->toolbarItems().empty());
        auto right = browser->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(right);
        auto bar = std::dynamic_pointer_cast<ui::Toolbar>(right->customView());
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->frame().size, (cg::Size { c.width, 44 }));
        EXPECT_EQ(describe(*browser, bar->items()), c.items);
        // Takes this case's screen out of the window before the next case pushes another.
        m_navigation->view()->removeFromSuperview();
    }
}

TEST_F(WebBrowserTest, actionSheetOffersWhatTheScreenAllows)
{
    struct Case {
        unsigned actions;
        bool canSendMail;
        std::vector<std::string> buttons;
    };
    // Copy link comes first, then open in browser, then mail only when canSendMail is true; cancel
    // is always last, so 2 without mail leaves cancel alone.
    const Case cases[] = {
        { 3, true, { "用浏览器打开", "转发到邮箱", "取消" } },
        { 3, false, { "用浏览器打开", "取消" } },
        { 7, false, { "拷贝链接", "用浏览器打开", "取消" } },
        { 7, true, { "拷贝链接", "用浏览器打开", "转发到邮箱", "取消" } },
        { 4, true, { "拷贝链接", "取消" } },
        { 2, false, { "取消" } },
    };
    for (const Case& c : cases) {
        media::MailComposeViewController::setCanSendMail(c.canSendMail);
        auto browser = pushBrowser("/guide", c.actions);
        ASSERT_TRUE(settle(*browser));
        ASSERT_TRUE(tapItem(browser->actionBarButtonItem()));
        // Gives the sheet time to finish appearing.
        ui::testing::advanceClock(0.3);
        auto sheet = ui::testing::visibleActionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet, browser->pageActionSheet());
        // The sheet's title is the page address.
        EXPECT_EQ(sheet->title(), m_server.url("/guide"));
        EXPECT_EQ(buttonTitles(*sheet), c.buttons) << c.actions << (c.canSendMail ? " with mail" : " without mail");
        // Cancel is the last button, whatever the case.
        EXPECT_EQ(sheet->cancelButtonIndex(), static_cast<long>(c.buttons.size()) - 1);

        // A second tap while the sheet shows changes nothing.
        browser->actionButtonClicked();
        EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
        EXPECT_EQ(browser->pageActionSheet(), sheet);

        ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
        ui::testing::advanceClock(0.3);
        EXPECT_FALSE(ui::testing::visibleActionSheet());
        // The next tap builds a new sheet.
        EXPECT_NE(browser->pageActionSheet(), sheet);
        m_navigation->view()->removeFromSuperview();
    }
}

TEST_F(WebBrowserTest, sheetButtonsCopyOpenAndMailTheLink)
{
    auto browser = pushBrowser("/guide", 7u);
    ASSERT_TRUE(settle(*browser));
    const std::string address = m_server.url("/guide");
    // Each choice opens a fresh sheet from the action button and presses one button, waiting out
    // both animations.
    auto choose = [&](const char* title) {
        browser->actionButtonClicked();
        ui::testing::advanceClock(0.3);
        EXPECT_TRUE(ui::testing::pressActionSheetButton(title)) << title;
        ui::testing::advanceClock(0.3);
    };

    choose("拷贝链接");
    auto copied = ui::Pasteboard::generalPasteboard()->string();
    ASSERT_TRUE(copied);
    // The copied text is the page address.
    EXPECT_EQ(copied->utf8(), address);

    choose("用浏览器打开");
    auto& opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // Exactly one URL was opened, the page's address.
    EXPECT_EQ(opened.back()->absoluteString(), address);

    choose("转发到邮箱");
    auto composer = media::MailComposeViewController::frontComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(m_navigation->modalViewController(), composer);
    auto mail = composer->mail();
    // The subject is the page title, the body is the plain-text address and no recipients are
    // filled in.
    EXPECT_EQ(mail.subject, "快递 & 物流指南");
    EXPECT_EQ(mail.body, address);
    EXPECT_FALSE(mail.isHTML);
    EXPECT_TRUE(mail.toRecipients.empty());

    // Sent (once the person has given an address) or cancelled, the browser takes the composer away.
    composer->setToRecipients({ "friend@example.com" });
    ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Sent));
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(m_navigation->modalViewController(), nullptr);
    // With the composer gone, the browser is on top again.
    EXPECT_EQ(m_navigation->topViewController(), browser);
}

TEST_F(WebBrowserTest, needsANavigationControllerAndKeepsThePhoneUpright)
{
    // Never pushed on a navigation controller, so appearing must throw.
    auto browser = WebBrowserController::initWithAddress(m_server.url("/guide"));
    try {
        browser->viewWillAppear(false);
        ADD_FAILURE() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), ns::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), "WebBrowserController needs to be contained in a UINavigationController. "
                                      "If you are presenting WebBrowserController modally, use ModalWebBrowserController instead.");
    }

    using ui::InterfaceOrientation;
    const InterfaceOrientation all[] = { InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
        InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight };
    // On a phone every orientation but upside-down portrait is allowed; on a pad all four are.
    for (auto orientation : all)
        EXPECT_EQ(browser->shouldAutorotateToInterfaceOrientation(orientation), orientation != InterfaceOrientation::PortraitUpsideDown);
    ns::DeviceRecord::current().setUserInterfaceIdiom(ns::UserInterfaceIdiom::Pad);
    for (auto orientation : all)
        EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(orientation));
}

TEST_F(WebBrowserTest, anAddressThatDoesNotParseLoadsNothing)
{
    auto browser = WebBrowserController::initWithAddress("http://例 子/ bad");
    // The address does not parse, so there is no URL.
    EXPECT_EQ(browser->URL(), nullptr);
    browser->view();
    EXPECT_EQ(browser->mainWebView()->request(), nullptr);
    EXPECT_FALSE(browser->mainWebView()->isLoading());
    // With nothing to load, the toolbar is already idle: refresh in slot 5 and action on.
    EXPECT_EQ(describe(*browser, browser->toolbarItems()),
        (std::vector<std::string> { "fixed", "back(off)", "flexible", "forward(off)", "flexible", "refresh", "flexible", "action", "fixed" }));
}

TEST_F(WebBrowserTest, backPopsAndLeavingHidesTheToolbar)
{
    auto browser = pushBrowser("/guide");
    ASSERT_TRUE(settle(*browser));
    EXPECT_FALSE(m_navigation->isToolbarHidden());
    // The back button the navigation bar draws, tapped where it is drawn once laid out.
    ui::layoutPendingViews();
    auto back = m_navigation->navigationBar()->backButtonView();
    ASSERT_TRUE(back);
    // tap returns the view hit at that point, which must be the back button itself.
    EXPECT_EQ(ui::testing::tap(ui::testing::screenCenterOf(*back)), back);
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(m_navigation->viewControllers().size(), 1u);
    // Popping back to the root hides the toolbar the browser showed.
    EXPECT_TRUE(m_navigation->isToolbarHidden());
}

TEST_F(WebBrowserTest, aBrowserGoneWhileLoadingTurnsTheIndicatorOff)
{
    auto& app = ui::Application::sharedApplication();
    // Not pushed anywhere; asking for view() is what starts the load.
    auto browser = WebBrowserController::initWithURL(ns::URL::URLWithString(m_server.url("/slow")));
    browser->view();
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    // Dropping the last reference while /slow is held must switch the indicator off.
    browser.reset();
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

TEST_F(WebBrowserTest, memoryWarningReleasesTheButtonsAndTheWebView)
{
    auto browser = pushBrowser("/guide");
    ASSERT_TRUE(settle(*browser));
    auto oldBack = browser->backBarButtonItem();
    // Taken out of the window so the warning can release the view.
    browser->view()->removeFromSuperview();
    browser->didReceiveMemoryWarning();
    EXPECT_FALSE(browser->isViewLoaded());
    EXPECT_EQ(browser->mainWebView(), nullptr);
    // A different back item after the warning shows the old buttons were released and built again
    // on access.
    EXPECT_NE(browser->backBarButtonItem(), oldBack);
}

TEST_F(WebBrowserTest, modalWrapperHoldsTheBrowserAndTintsItsBars)
{
    auto wrapper = toolkit::ModalWebBrowserController::initWithAddress(m_server.url("/guide"));
    ASSERT_TRUE(wrapper->webViewController());
    EXPECT_EQ(wrapper->viewControllers().front(), wrapper->webViewController());
    EXPECT_EQ(wrapper->webViewController()->URL()->absoluteString(), m_server.url("/guide"));
    // The wrapper defaults to 3 and forwards setAvailableActions to the browser it holds.
    EXPECT_EQ(wrapper->availableActions(), 3u);
    wrapper->setAvailableActions(7);
    EXPECT_EQ(wrapper->webViewController()->availableActions(), 7u);
    EXPECT_EQ(wrapper->availableActions(), 7u);

    const cg::Color tint(0.859375, 0.32421875, 0.01171875);
    wrapper->setBarsTintColor(tint);
    auto root = ui::ViewController::create();
    m_navigation = ui::NavigationController::createWithRootViewController(root);
    m_window->addSubview(m_navigation->view());
    // Presenting applies the tint to both bars and shows the toolbar.
    root->presentModalViewController(wrapper, false);
    EXPECT_EQ(wrapper->toolbar()->tintColor(), tint);
    EXPECT_EQ(wrapper->navigationBar()->tintColor(), tint);
    EXPECT_FALSE(wrapper->isToolbarHidden());
    ASSERT_TRUE(settle(*wrapper->webViewController()));

    // Its done action takes it away again.
    wrapper->webViewController()->doneButtonClicked();
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(root->modalViewController(), nullptr);
}

class BrowserToolbarPicture : public WebBrowserTest, public ::testing::WithParamInterface<int> { };

TEST_P(BrowserToolbarPicture, loadingAndBrowsed)
{
    ns::DeviceRecord::current().setScreenScale(GetParam());
    auto browser = pushBrowser("/guide");
    // Taken before settling, so the reference shows the loading toolbar.
    ui::testing::expectMatchesReference(*m_navigation->toolbar(), "browser_toolbar_loading", GetParam());
    ASSERT_TRUE(settle(*browser));
    browser->mainWebView()->followLink("/next");
    ASSERT_TRUE(settle(*browser));
    ui::testing::expectMatchesReference(*m_navigation->toolbar(), "browser_toolbar_browsed", GetParam());
}

// Runs the toolbar pictures once at scale 1 and once at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, BrowserToolbarPicture, ::testing::Values(1, 2));

} // namespace
