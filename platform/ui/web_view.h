// ui::WebView: a view that loads and shows web pages (the platform's UIWebView), as a stand-in:
// there is no web engine on this device.
//
// For: screens that show a page (sign-on, store, help pages) and watch where it goes: loading
// requests through the network layer or HTML given as text, asking the delegate before every
// load and every redirect, history (back, forward, reload), stopping, `document.title`, a
// plain rendering of the page (its title, its text, then its links one a line) so screenshots
// show something, and links a tap where they are drawn follows. Cookies are the network
// layer's (sent and stored on every load and hop).
// Not for: scripts (none run; every script asked for is recorded and answers ""), styles,
// images, forms or plug-ins.
// Rules:
//  - Main thread only. The delegate is not owned.
//  - Every load — a request, HTML text, back, forward, reload, a followed link — and every
//    redirect hop is put to shouldStartLoadWithRequest first; refused, nothing happens (for a
//    redirect, the load ends with didFailLoadWithError, "Frame load interrupted").
//  - Redirects are taken one hop at a time (at most 16); a redirect to a scheme that is not
//    http(s) fails with the URL error -1002 once the delegate let it through.
//  - Starting a load while one runs, or stopLoading, ends the running one with -999.
//  - Network failures reach didFailLoadWithError with the network layer's URL error code; an
//    HTTP error status is still a page and finishes (as a browser shows a 404 page).
//  - didStartLoad comes when the load starts; didFinishLoad and didFailLoadWithError come later
//    on the main run loop.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/net/url_request.h"
#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class WebView;

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Every method is optional; the defaults allow every load and listen to nothing.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView&, const std::shared_ptr<net::URLRequest>&, WebViewNavigationType) { return true; }
    virtual void didStartLoad(WebView&) { }
    virtual void didFinishLoad(WebView&) { }
    virtual void didFailLoadWithError(WebView&, const std::shared_ptr<ns::Error>&) { }
};

// The error of a load the delegate stopped at a redirect.
inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long WebKitErrorFrameLoadInterrupted = 102;

class WebView final : public View {
public:
    static std::shared_ptr<WebView> create(const cg::Rect& frame = cg::RectZero);
    ~WebView() override;

    std::string_view className() const override { return "UIWebView"; }

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadRequest(const std::shared_ptr<net::URLRequest>& request);
    // A nil base URL stands for "about:blank".
    void loadHTMLString(const std::string& html, const std::shared_ptr<ns::URL>& baseURL);
    // The request of the page shown (or being loaded); nil before the first load.
    std::shared_ptr<net::URLRequest> request() const { return m_request; }

    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    bool isLoading() const { return m_loading; }

    // "document.title" (spaces and a final ';' aside) answers the page's <title>, entities
    // decoded; every other script answers "". Every script is recorded.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    const std::vector<std::string>& evaluatedScripts() const { return m_scripts; }

    bool scalesPageToFit() const { return m_scales_page_to_fit; }
    void setScalesPageToFit(bool scales) { m_scales_page_to_fit = scales; }

    // What the page shows: its title and its text without tags, scripts or styles.
    const std::string& pageTitle() const { return m_title; }
    const std::string& pageText() const { return m_text; }

    // Test hook: the user follows a link on the page (resolved against the page's URL).
    void followLink(std::string_view href);

    // The page's links (<a href>) in document order, and where each is drawn (view
    // coordinates; nil when the view is too small to show it). A touch that begins and ends on
    // a drawn link follows it; other touches go up the responder chain.
    struct Link {
        std::string text;
        std::string href;
    };
    const std::vector<Link>& pageLinks() const { return m_links; }
    std::optional<cg::Rect> frameOfLink(size_t index) const;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    std::string accessibilityText() const override { return m_title; }

private:
    struct HistoryEntry {
        std::shared_ptr<net::URLRequest> request;
        // Set for pages given as text.
        std::optional<std::string> html;
    };

    explicit WebView(const cg::Rect& frame);
    // Asks the delegate; false when it refused.
    bool shouldStart(const std::shared_ptr<net::URLRequest>& request, WebViewNavigationType type);
    void start(const HistoryEntry& entry, WebViewNavigationType type, std::optional<size_t> historyIndex);
    void fetch(const std::shared_ptr<net::URLRequest>& request, int hops, unsigned generation);
    void show(const std::string& html);
    void finish();
    void fail(const std::shared_ptr<ns::Error>& error);
    // Ends a running load with -999, telling the delegate.
    void cancelRunningLoad();
    struct PageLayout {
        std::optional<cg::Rect> title, rule, text;
        std::vector<std::optional<cg::Rect>> links;
    };
    PageLayout layoutPage() const;
    // The link drawn at `point` (view coordinates).
    std::optional<size_t> linkAt(cg::Point point) const;

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<net::URLRequest> m_request;
    std::vector<HistoryEntry> m_history;
    // The entry shown; meaningless while the history is empty.
    size_t m_history_index = 0;
    // The load in progress: what it will add to the history or where it moves in it.
    HistoryEntry m_pending;
    std::optional<size_t> m_pending_index;
    bool m_loading = false;
    unsigned m_generation = 0;
    std::string m_title;
    std::string m_text;
    // The text drawn above the links: the page's text without them.
    std::string m_text_without_links;
    std::vector<Link> m_links;
    std::optional<size_t> m_touched_link;
    std::vector<std::string> m_scripts;
    bool m_scales_page_to_fit = false;
};

// The page text helpers the web view uses, for tests.
namespace html {
// The page as UTF-8: decoded from the charset `responseCharset` names, or else the one a <meta>
// near the page's start names; the bytes as they came when neither names one or they do not
// decode in it.
std::string decodedPage(std::string bytes, std::string_view responseCharset);
// Named (the common ones) and numeric character references decoded; unknown ones stay.
std::string decodeEntities(std::string_view text);
// The <title> element's text, decoded, with runs of white space as one space; empty when none.
std::string title(std::string_view document);
// The text a reader sees: tags removed, scripts, styles and the head dropped, block elements
// as line breaks, runs of spaces as one.
std::string text(std::string_view document);
// The <a> elements with an href outside the head, scripts and styles, in order: their text (as
// `text` reads it) and their href, entities decoded. `rest`, when given, receives the document
// with those elements cut out.
std::vector<std::pair<std::string, std::string>> links(std::string_view document, std::string* rest = nullptr);
} // namespace html

} // namespace ui
