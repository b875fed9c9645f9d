/*
 * Drives a WebView against loopback HTTP servers and checks what its delegate hears and what the
 * page exposes: loads, charsets, redirects, refusals, link taps, shared cookies and host map,
 * history, failures and cancellation, plus the HTML title and text helpers and reference pictures.
 * The fixture builds a fixed-route server, a web view and a recording delegate. Each test starts a
 * load and then calls settle, which turns the main run loop until one more finish or fail has been
 * reported. Loads end only on the loop, so checks made after settle see the finished state.
 */
#include "platform/foundation/run_loop.h"
#include "platform/net/host_map.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/url_error.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

namespace {

using diru::testing::LoopbackHTTPServer;
using ui::WebView;
using ui::WebViewNavigationType;

// Logs every URL the view asks about, with its navigation type, and every start, finish and fail,
// together with the errors. With no refuse predicate set it allows every load.
class RecordingWebDelegate : public ui::WebViewDelegate {
public:
    bool shouldStartLoadWithRequest(WebView&, const std::shared_ptr<net::URLRequest>& request, WebViewNavigationType type) override
    {
        // A request without a URL is logged as an empty string.
        std::string url = request->URL() ? request->URL()->absoluteString() : "";
        asked.push_back({ url, type });
        return !refuse || !refuse(url);
    }
    void didStartLoad(WebView&) override { events.push_back("start"); }
    void didFinishLoad(WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView&, const std::shared_ptr<ns::Error>& error) override
    {
        events.push_back("fail");
        errors.push_back(error);
    }

    // A test sets this to veto loads by URL. It is checked on every ask, redirects included.
    std::function<bool(const std::string&)> refuse;
    std::vector<std::pair<std::string, WebViewNavigationType>> asked;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<ns::Error>> errors;
};

// Builds a reply from a body, with status 200 and an HTML UTF-8 content type by default; the
// charset cases pass their own content type.
LoopbackHTTPServer::Reply page(std::string body, int status = 200, std::string contentType = "text/html; charset=utf-8")
{
    LoopbackHTTPServer::Reply reply;
    reply.status = status;
    reply.headers = { { "Content-Type", std::move(contentType) } };
    reply.body = std::move(body);
    return reply;
}

// Builds a 302 reply with only a Location header. A path such as "/b" resolves against the same
// server, while a custom scheme lets tests refuse or fail the hop.
LoopbackHTTPServer::Reply redirect(std::string location)
{
    LoopbackHTTPServer::Reply reply;
    reply.status = 302;
    reply.headers = { { "Location", std::move(location) } };
    return reply;
}

class WebViewTest : public ::testing::Test {
protected:
    WebViewTest()
    {
        // The test thread is the main thread: a load's completion, handed to the main queue from
        // the network thread, must not make that thread the main one when it comes first.
        ns::RunLoop::setMainThread();
        m_web->setDelegate(m_delegate);
    }

    // Counts finish and fail events, the two ways a load ends.
    long endings() const
    {
        auto& events = m_delegate->events;
        return std::count(events.begin(), events.end(), "finish") + std::count(events.begin(), events.end(), "fail");
    }
    // Runs the loop until the delegate hears the end of the load under way (loads end only
    // on the loop, so nothing has ended yet when this is called).
    bool settle()
    {
        long before = endings();
        // Returns what runUntil returns with a limit of 30. Tests assert on it, so a load that
        // never ends fails the test instead of hanging it.
        return ns::RunLoop::main()->runUntil([&] { return endings() > before; }, 30);
    }

    ui::testing::Session m_session;
    // Routes by exact request target, and any other target gets a 404 page titled Not Found. /a
    // mixes entities, a style, a script and a non-breaking space. /hop and /frag redirect within
    // this server, and /app redirects to a custom scheme.
    LoopbackHTTPServer m_server { [](const LoopbackHTTPServer::Request& request) {
        if (request.target == "/a")
            return page("<html><head><title>第一页 &amp; 目录</title><style>p{}</style></head><body><p>你好</p><script>x()</script><p>世界&nbsp;!</p></body></html>");
        if (request.target == "/b")
            return page("<title>Second</title><a href=\"/c\">next</a>");
        if (request.target == "/c")
            return page("<title>Third &#8212; &#x4e09;</title>");
        if (request.target == "/hop")
            return redirect("/b");
        if (request.target == "/app")
            return redirect("diru-test://auth?code=1");
        if (request.target == "/links")
            return page("<head><title>Links</title><a href=\"/head\">not shown</a></head><p>Choose</p><a id=x href='/b'>Go &amp; see</a> <a href=/frag>Back</a>");
        if (request.target == "/frag")
            return redirect("/c#token=a&uid=1");
        // Pages in the charsets older sites still serve: named by the response, or only by the page.
        if (request.target == "/gbk")
            return page("<title>\xb0\xfc\xb9\xfc\xb5\xbd\xc1\xcb</title><p>\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7</p>", 200, "text/html; charset=GBK");
        if (request.target == "/meta")
            return page("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>\xb0\xfc\xb9\xfc\xb5\xbd\xc1\xcb</title></head>"
                        "<p>\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7</p>", 200, "text/html");
        if (request.target == "/latin")
            return page("<meta charset='iso-8859-1'><title>Caf\xe9</title><p>Caf\xe9</p>", 200, "text/html");
        return page("<title>Not Found</title>", 404);
    } };
    // Members are built in declaration order, session and server before the view and the delegate,
    // and all of them before the constructor body, so setDelegate there sees both.
    std::shared_ptr<WebView> m_web = WebView::create(cg::RectMake(0, 0, 320, 460));
    std::shared_ptr<RecordingWebDelegate> m_delegate = std::make_shared<RecordingWebDelegate>();
};

std::shared_ptr<net::URLRequest> requestFor(const std::string& url)
{
    return net::URLRequest::requestWithURL(ns::URL::URLWithString(url));
}

// loadRequest reports loading at once but tells the delegate nothing until the loop runs. The
// title decodes &amp; and survives surrounding spaces and a trailing semicolon. The page text
// drops the style and the script, puts each paragraph on its own line and turns &nbsp; into a
// space.
TEST_F(WebViewTest, LoadsAPageAndAnswersItsTitle)
{
    m_web->loadRequest(requestFor(m_server.url("/a")));
    EXPECT_TRUE(m_web->isLoading());
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "start", "finish" }));
    EXPECT_FALSE(m_web->isLoading());
    EXPECT_EQ(m_web->stringByEvaluatingJavaScriptFromString("document.title"), "第一页 & 目录");
    EXPECT_EQ(m_web->stringByEvaluatingJavaScriptFromString(" document.title; "), "第一页 & 目录");
    EXPECT_EQ(m_web->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
    EXPECT_EQ(m_web->evaluatedScripts().size(), 3u);
    EXPECT_EQ(m_web->pageText(), "你好\n世界 !");
    EXPECT_EQ(m_web->request()->URL()->absoluteString(), m_server.url("/a"));
}

// The same view loads each page in turn. Each must end with finish and read back the expected
// title and text, whether the charset is named by the response header or only inside the page.
TEST_F(WebViewTest, ShowsAPageInTheCharsetItNames)
{
    struct Case {
        const char* path;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        { "/gbk", "包裹到了", "你好世界" },
        { "/meta", "包裹到了", "你好世界" },
        { "/latin", "Café", "Café" },
        { "/a", "第一页 & 目录", "你好\n世界 !" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_web->loadRequest(requestFor(m_server.url(c.path)));
        ASSERT_TRUE(settle());
        EXPECT_EQ(m_delegate->events.back(), "finish");
        EXPECT_EQ(m_web->pageTitle(), c.title);
        EXPECT_EQ(m_web->pageText(), c.text);
    }
}

// The delegate is asked once for the starting URL, with type Other, and again for the redirect.
// Afterwards the view's request is the redirect's target.
TEST_F(WebViewTest, AsksBeforeEveryLoadAndRedirect)
{
    m_web->loadRequest(requestFor(m_server.url("/hop")));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_delegate->asked.size(), 2u);
    EXPECT_EQ(m_delegate->asked[0], (std::pair<std::string, WebViewNavigationType> { m_server.url("/hop"), WebViewNavigationType::Other }));
    EXPECT_EQ(m_delegate->asked[1].first, m_server.url("/b"));
    EXPECT_EQ(m_web->pageTitle(), "Second");
    EXPECT_EQ(m_web->request()->URL()->absoluteString(), m_server.url("/b")) << "the request is the one finally loaded";

    // A sign-on page sends the user back into the application: the delegate catches the
    // redirect to our scheme and refuses it.
    m_delegate->refuse = [](const std::string& url) { return url.rfind("diru-test:", 0) == 0; };
    // The refused redirect ends the load with fail and WebKitErrorFrameLoadInterrupted, and the
    // previous page stays.
    m_web->loadRequest(requestFor(m_server.url("/app")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_delegate->asked.back().first, "diru-test://auth?code=1");
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    EXPECT_EQ(m_delegate->errors[0]->domain(), ui::WebKitErrorDomain);
    EXPECT_EQ(m_delegate->errors[0]->code(), ui::WebKitErrorFrameLoadInterrupted);
    EXPECT_EQ(m_web->pageTitle(), "Second") << "the old page stays";

    // Refused before it starts, nothing happens at all.
    m_delegate->refuse = [](const std::string&) { return true; };
    // With every URL refused, the first ask stops the load, so no start, finish or fail follows
    // and isLoading stays false.
    size_t events = m_delegate->events.size();
    m_web->loadRequest(requestFor(m_server.url("/a")));
    EXPECT_FALSE(m_web->isLoading());
    EXPECT_EQ(m_delegate->events.size(), events);
}

// The view sits in a visible key window so screen taps can reach it. The link inside the head is
// left out of pageLinks and the text, and frameOfLink(1) gives the second link's frame in the
// view's coordinates.
TEST_F(WebViewTest, ATapOnALinkWhereItIsDrawnFollowsIt)
{
    auto window = ui::Window::create();
    window->addSubview(m_web);
    window->makeKeyAndVisible();
    m_web->loadRequest(requestFor(m_server.url("/links")));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m_web->pageLinks().size(), 2u);
    EXPECT_EQ(m_web->pageLinks()[0].text, "Go & see");
    EXPECT_EQ(m_web->pageText(), "Choose\nGo & see Back");
    auto second = m_web->frameOfLink(1);
    ASSERT_TRUE(second);

    // Beside the links nothing happens; on the second one its page loads, and the redirect it
    // answers reaches the delegate with its fragment.
    ui::testing::tap(m_web->convertPointToView({ second->origin.x + second->size.width - 2, second->origin.y + second->size.height + 20 }, nullptr));
    EXPECT_FALSE(m_web->isLoading());
    ASSERT_TRUE(ui::testing::tap(m_web->convertPointToView({ second->origin.x + 5, second->origin.y + second->size.height / 2 }, nullptr)));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return m_web->pageTitle() != "Links"; }, 30));
    // The asks are /links, then /frag as LinkClicked, then its redirect with the fragment kept.
    // The /c page the view ends on has no links.
    ASSERT_EQ(m_delegate->asked.size(), 3u);
    EXPECT_EQ(m_delegate->asked[1], (std::pair<std::string, WebViewNavigationType> { m_server.url("/frag"), WebViewNavigationType::LinkClicked }));
    EXPECT_EQ(m_delegate->asked[2].first, m_server.url("/c#token=a&uid=1"));
    EXPECT_EQ(m_web->pageTitle(), "Third \u2014 \u4e09");
    EXPECT_TRUE(m_web->pageLinks().empty());
}

// A second server plays a sign-in portal that echoes its Cookie header as the title. It is reached
// as portal.test through an entry in the shared host map. The cookie set on the redirect is stored
// and sent on the next hop, and a cookie set straight into the shared storage goes along with it.
TEST_F(WebViewTest, SharesTheHostMapAndCookiesWithURLLoading)
{
    diru::testing::TemporarySandbox sandbox;
    LoopbackHTTPServer portal([](const LoopbackHTTPServer::Request& request) {
        if (request.target == "/sign-in") {
            auto reply = redirect("/home");
            reply.headers.push_back({ "Set-Cookie", "web=1; Path=/" });
            return reply;
        }
        return page("<title>" + request.header("Cookie").value_or("none") + "</title>");
    });
    net::HostMap::shared().setEntry({ "portal.test", 80, "127.0.0.1", portal.port() });
    auto& cookies = net::HTTPCookieStorage::sharedHTTPCookieStorage();

    // The cookie of the redirect goes along on the hop the web view takes itself.
    m_web->loadRequest(requestFor("http://portal.test/sign-in"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "web=1");
    auto stored = cookies.cookiesForURL(*ns::URL::URLWithString("http://portal.test/"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "web");

    cookies.setCookie({ .name = "app", .value = "2", .domain = "portal.test", .path = "/" });
    m_web->loadRequest(requestFor("http://portal.test/home"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "web=1; app=2");
    // The host map is shared, so the entry is cleared for later tests.
    net::HostMap::shared().clearEntries();
}

// followLink takes "/b" from the server root and "c" relative to /b, and is asked about as
// LinkClicked. Back and forward move through the three pages as BackForward.
TEST_F(WebViewTest, HistoryGoesBackAndForward)
{
    EXPECT_FALSE(m_web->canGoBack());
    m_web->loadRequest(requestFor(m_server.url("/a")));
    ASSERT_TRUE(settle());
    m_web->followLink("/b");
    ASSERT_TRUE(settle());
    m_web->followLink("c");
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "Third — 三");
    EXPECT_EQ(m_delegate->asked[1].second, WebViewNavigationType::LinkClicked);
    EXPECT_TRUE(m_web->canGoBack());
    EXPECT_FALSE(m_web->canGoForward());

    m_web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "Second");
    EXPECT_EQ(m_delegate->asked.back().second, WebViewNavigationType::BackForward);
    m_web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "第一页 & 目录");
    EXPECT_FALSE(m_web->canGoBack());
    EXPECT_TRUE(m_web->canGoForward());
    m_web->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "Second");

    // A new page from the middle drops the pages ahead.
    m_web->loadHTMLString("<title>Local</title><p>text</p>", nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "Local");
    EXPECT_FALSE(m_web->canGoForward());
    // The HTML string, loaded with no base URL, reloads as about:blank with type Reload, and going
    // back from it returns to Second.
    m_web->reload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_delegate->asked.back(), (std::pair<std::string, WebViewNavigationType> { "about:blank", WebViewNavigationType::Reload }));
    m_web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "Second");
}

// A host under .invalid cannot be found. A redirect to the custom scheme with no refusal set fails
// as unsupported. Both errors come in NSURLErrorDomain with the platform codes.
TEST_F(WebViewTest, FailuresCarryThePlatformErrorCode)
{
    struct Case {
        std::string url;
        long code;
    };
    const Case cases[] = {
        { "http://nowhere.invalid/", net::URLErrorCannotFindHost },
        { m_server.url("/app"), net::URLErrorUnsupportedURL },
    };
    for (const auto& c : cases) {
        m_delegate->errors.clear();
        m_web->loadRequest(requestFor(c.url));
        ASSERT_TRUE(settle()) << c.url;
        ASSERT_EQ(m_delegate->errors.size(), 1u) << c.url;
        EXPECT_EQ(m_delegate->errors[0]->domain(), "NSURLErrorDomain");
        EXPECT_EQ(m_delegate->errors[0]->code(), c.code) << c.url;
    }

    // An HTTP error is still a page.
    m_web->loadRequest(requestFor(m_server.url("/missing")));
    ASSERT_TRUE(settle());
    // A 404 still ends with finish and shows its page.
    EXPECT_EQ(m_delegate->events.back(), "finish");
    EXPECT_EQ(m_web->pageTitle(), "Not Found");
}

// The slow server holds its reply until the gate opens. waitForRequests makes sure the request has
// reached the server before stopLoading, which reports URLErrorCancelled at once, without a loop
// turn.
TEST_F(WebViewTest, StoppingOrReplacingALoadEndsItAsCancelled)
{
    auto gate = std::make_shared<diru::testing::Gate>();
    LoopbackHTTPServer slow([gate](const LoopbackHTTPServer::Request&) {
        auto reply = page("<title>Late</title>");
        reply.gate = gate;
        return reply;
    });
    m_web->loadRequest(requestFor(slow.url("/")));
    ASSERT_TRUE(slow.waitForRequests(1));
    m_web->stopLoading();
    EXPECT_FALSE(m_web->isLoading());
    ASSERT_EQ(m_delegate->errors.size(), 1u);
    EXPECT_EQ(m_delegate->errors[0]->code(), net::URLErrorCancelled);
    // Opening the gate lets the held reply go out. The next load must still end up showing /a, not
    // the late page.
    gate->open();

    m_web->loadRequest(requestFor(m_server.url("/a")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_web->pageTitle(), "第一页 & 目录") << "the late answer of the stopped load is ignored";
}

// The helpers work on raw HTML. Tag names match in any case, whitespace is collapsed and trimmed,
// and known entities and numeric references are decoded while unknown or malformed ones stay as
// written. A br or a block element breaks the line, comments and script bodies are dropped, and a
// tag that only starts with "title" is not a title.
TEST(WebPageText, TitlesAndTextAsAReaderSeesThem)
{
    struct Case {
        const char* html;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        { "<TITLE>\n  A  &lt;b&gt; \n</TITLE>", "A <b>", "" },
        { "<title>&#39;q&#39; &quot;x&quot; &unknown; &#xZZ;</title>", "'q' \"x\" &unknown; &#xZZ;", "" },
        { "<p>one<br>two</p><!-- hidden --><div>three</div>", "", "one\ntwo\nthree" },
        { "<titlebar>not a title</titlebar>", "", "not a title" },
        { "<script>var a = '<p>';</script>after", "", "after" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::html::title(c.html), c.title) << c.html;
        EXPECT_EQ(ui::html::text(c.html), c.text) << c.html;
    }
}

// Parameterized by the values 1 and 2 of the Scales instantiation, which are handed to
// matchesReference.
class WebViewPictureTest : public WebViewTest, public ::testing::WithParamInterface<int> { };

TEST_P(WebViewPictureTest, DrawsThePlainPage)
{
    // Points the picture comparison at the reference and rendered folders named by the build.
    ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
    m_web->loadRequest(requestFor(m_server.url("/a")));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(ui::testing::matchesReference(*m_web, "web_plain_page", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Scales, WebViewPictureTest, ::testing::Values(1, 2));

} // namespace
