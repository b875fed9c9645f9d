#include "platform/ui/web_view.h"

#include "platform/foundation/operation_queue.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/ui/internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ui {

namespace {

constexpr int maximumHops = 16;

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isWebURL(const ns::URL& url)
{
    if (!url.scheme())
        return false;
    std::string scheme = lowercased(*url.scheme());
    return scheme == "http" || scheme == "https";
}

// HTML reads a reference to NUL or to a value beyond Unicode as U+FFFD.
void appendCharacter(std::string& out, unsigned long code)
{
    ns::appendUTF8(out, code == 0 || code > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(code));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Runs of white space become one space (line breaks kept when asked), ends trimmed.
std::string collapseSpaces(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    bool pendingSpace = false, pendingBreak = false;
    for (char c : text) {
        if (keepLineBreaks && c == '\n') {
            pendingBreak = true;
            continue;
        }
        if (isSpace(c)) {
            pendingSpace = true;
            continue;
        }
        if (!out.empty()) {
            if (pendingBreak)
                out += '\n';
            else if (pendingSpace)
                out += ' ';
        }
        pendingSpace = pendingBreak = false;
        out += c;
    }
    return out;
}

// Where `<name` or `</name` (followed by a non-name character) starts, from `from`, ignoring case.
size_t findTag(const std::string& lower, std::string_view name, size_t from, bool closing)
{
    std::string open = std::string(closing ? "</" : "<") + std::string(name);
    for (size_t at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
        size_t after = at + open.size();
        if (after >= lower.size() || !std::isalnum(static_cast<unsigned char>(lower[after])))
            return at;
    }
    return std::string::npos;
}

} // namespace

namespace html {

std::string decodeEntities(std::string_view text)
{
    static const std::pair<std::string_view, unsigned long> named[] = {
        { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }, { "nbsp", 0xA0 },
        { "copy", 0xA9 }, { "reg", 0xAE }, { "middot", 0xB7 }, { "hellip", 0x2026 }, { "mdash", 0x2014 },
        { "ndash", 0x2013 }, { "ldquo", 0x201C }, { "rdquo", 0x201D }, { "lsquo", 0x2018 }, { "rsquo", 0x2019 },
        { "yen", 0xA5 }, { "times", 0xD7 },
    };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        size_t semicolon = text.find(';', i);
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out += text[i++];
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool decoded = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            unsigned long code = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            if (!digits.empty() && end && *end == '\0' && std::isxdigit(static_cast<unsigned char>(digits[0]))) {
                appendCharacter(out, code);
                decoded = true;
            }
        } else {
            for (auto& [entity, code] : named) {
                if (entity == name) {
                    appendCharacter(out, code);
                    decoded = true;
                    break;
                }
            }
        }
        if (decoded) {
            i = semicolon + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string title(std::string_view document)
{
    std::string lower = lowercased(document);
    size_t open = findTag(lower, "title", 0, false);
    if (open == std::string::npos)
        return {};
    size_t start = lower.find('>', open);
    if (start == std::string::npos)
        return {};
    size_t end = findTag(lower, "title", start, true);
    std::string_view inner = document.substr(start + 1, (end == std::string::npos ? document.size() : end) - start - 1);
    return collapseSpaces(decodeEntities(inner), false);
}

std::string text(std::string_view document)
{
    static const std::string_view dropped[] = { "head", "script", "style", "title", "noscript" };
    static const std::string_view blocks[] = { "p", "br", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
        "ul", "ol", "table", "section", "article", "header", "footer", "hr", "dt", "dd", "form" };
    std::string lower = lowercased(document);
    std::string out;
    size_t i = 0;
    while (i < document.size()) {
        if (document[i] != '<') {
            size_t next = document.find('<', i);
            if (next == std::string_view::npos)
                next = document.size();
            out += decodeEntities(document.substr(i, next - i));
            i = next;
            continue;
        }
        if (lower.compare(i, 4, "<!--") == 0) {
            size_t end = lower.find("-->", i + 4);
            i = end == std::string::npos ? document.size() : end + 3;
            continue;
        }
        size_t close = lower.find('>', i);
        if (close == std::string::npos)
            break;
        size_t nameStart = i + 1 + (i + 1 < lower.size() && lower[i + 1] == '/' ? 1 : 0);
        size_t nameEnd = nameStart;
        while (nameEnd < close && std::isalnum(static_cast<unsigned char>(lower[nameEnd])))
            ++nameEnd;
        std::string name = lower.substr(nameStart, nameEnd - nameStart);
        bool closing = nameStart == i + 2;
        i = close + 1;
        if (!closing && std::find(std::begin(dropped), std::end(dropped), name) != std::end(dropped)) {
            size_t end = findTag(lower, name, i, true);
            if (end == std::string::npos) {
                i = document.size();
            } else {
                size_t endClose = lower.find('>', end);
                i = endClose == std::string::npos ? document.size() : endClose + 1;
            }
            continue;
        }
        if (std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks))
            out += '\n';
        else
            out += ' ';
    }
    // A non-breaking space reads as a space.
    std::string spaced;
    for (size_t k = 0; k < out.size(); ++k) {
        if (static_cast<unsigned char>(out[k]) == 0xC2 && k + 1 < out.size() && static_cast<unsigned char>(out[k + 1]) == 0xA0) {
            spaced += ' ';
            ++k;
        } else {
            spaced += out[k];
        }
    }
    // Spaces around line breaks go; runs of breaks become one.
    std::string result;
    std::string line;
    auto flush = [&] {
        std::string collapsed = collapseSpaces(line, false);
        if (!collapsed.empty()) {
            if (!result.empty())
                result += '\n';
            result += collapsed;
        }
        line.clear();
    };
    for (char c : spaced) {
        if (c == '\n')
            flush();
        else
            line += c;
    }
    flush();
    return result;
}

} // namespace html

std::shared_ptr<WebView> WebView::create(const cg::Rect& frame)
{
    return std::shared_ptr<WebView>(new WebView(frame));
}

WebView::WebView(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
}

WebView::~WebView() = default;

bool WebView::shouldStart(const std::shared_ptr<net::URLRequest>& request, WebViewNavigationType type)
{
    auto delegate = m_delegate.lock();
    return !delegate || delegate->shouldStartLoadWithRequest(*this, request, type);
}

void WebView::loadRequest(const std::shared_ptr<net::URLRequest>& request)
{
    if (!request)
        return;
    if (!shouldStart(request, WebViewNavigationType::Other))
        return;
    start({ request, std::nullopt }, WebViewNavigationType::Other, std::nullopt);
}

void WebView::loadHTMLString(const std::string& html, const std::shared_ptr<ns::URL>& baseURL)
{
    auto request = net::URLRequest::requestWithURL(baseURL ? baseURL : ns::URL::URLWithString("about:blank"));
    if (!shouldStart(request, WebViewNavigationType::Other))
        return;
    start({ request, html }, WebViewNavigationType::Other, std::nullopt);
}

void WebView::followLink(std::string_view href)
{
    auto base = m_request ? m_request->URL() : nullptr;
    auto url = ns::URL::URLWithString(href, base);
    if (!url)
        return;
    auto request = net::URLRequest::requestWithURL(url);
    if (!shouldStart(request, WebViewNavigationType::LinkClicked))
        return;
    start({ request, std::nullopt }, WebViewNavigationType::LinkClicked, std::nullopt);
}

bool WebView::canGoBack() const
{
    return !m_history.empty() && m_history_index > 0;
}

bool WebView::canGoForward() const
{
    return !m_history.empty() && m_history_index + 1 < m_history.size();
}

void WebView::goBack()
{
    if (!canGoBack())
        return;
    size_t index = m_history_index - 1;
    HistoryEntry entry = m_history[index];
    if (shouldStart(entry.request, WebViewNavigationType::BackForward))
        start(entry, WebViewNavigationType::BackForward, index);
}

void WebView::goForward()
{
    if (!canGoForward())
        return;
    size_t index = m_history_index + 1;
    HistoryEntry entry = m_history[index];
    if (shouldStart(entry.request, WebViewNavigationType::BackForward))
        start(entry, WebViewNavigationType::BackForward, index);
}

void WebView::reload()
{
    if (m_history.empty())
        return;
    HistoryEntry entry = m_history[m_history_index];
    if (shouldStart(entry.request, WebViewNavigationType::Reload))
        start(entry, WebViewNavigationType::Reload, m_history_index);
}

void WebView::stopLoading()
{
    cancelRunningLoad();
}

void WebView::cancelRunningLoad()
{
    if (!m_loading)
        return;
    m_loading = false;
    ++m_generation;
    auto failingURL = m_pending.request && m_pending.request->URL() ? m_pending.request->URL()->absoluteString() : std::string();
    if (auto delegate = m_delegate.lock())
        delegate->didFailLoadWithError(*this, net::URLErrorWithCode(net::URLErrorCancelled, failingURL));
}

void WebView::start(const HistoryEntry& entry, WebViewNavigationType, std::optional<size_t> historyIndex)
{
    cancelRunningLoad();
    m_pending = entry;
    m_pending_index = historyIndex;
    m_request = entry.request;
    m_loading = true;
    unsigned generation = ++m_generation;
    if (auto delegate = m_delegate.lock())
        delegate->didStartLoad(*this);
    if (m_generation != generation)
        return; // the delegate started something else
    if (entry.html) {
        auto self = std::static_pointer_cast<WebView>(shared());
        std::weak_ptr<WebView> weak = self;
        detail::later([weak, generation] {
            auto view = weak.lock();
            if (!view || view->m_generation != generation || !view->m_loading)
                return;
            view->show(*view->m_pending.html);
            view->finish();
        });
        return;
    }
    auto request = ns::as<net::MutableURLRequest>(entry.request->mutableCopy());
    request->setFollowsRedirects(false);
    fetch(request, 0, generation);
}

void WebView::fetch(const std::shared_ptr<net::URLRequest>& request, int hops, unsigned generation)
{
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared());
    net::URLConnection::sendAsynchronousRequest(request, ns::OperationQueue::mainQueue(),
        [weak, request, hops, generation](const std::shared_ptr<net::URLResponse>& response, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>& error) {
            auto view = weak.lock();
            if (!view || view->m_generation != generation || !view->m_loading)
                return;
            if (error) {
                view->fail(error);
                return;
            }
            auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
            int status = http ? http->statusCode() : 200;
            auto location = http ? http->valueForHTTPHeaderField("Location") : std::nullopt;
            if (status >= 300 && status < 400 && location) {
                auto next = ns::URL::URLWithString(*location, request->URL());
                if (!next) {
                    view->fail(net::URLErrorWithCode(net::URLErrorBadServerResponse, request->URL()->absoluteString()));
                    return;
                }
                if (hops + 1 >= maximumHops) {
                    view->fail(net::URLErrorWithCode(net::URLErrorHTTPTooManyRedirects, next->absoluteString()));
                    return;
                }
                auto redirected = ns::as<net::MutableURLRequest>(request->mutableCopy());
                redirected->setURL(next);
                // 301, 302 and 303 repeat a POST as a GET, as browsers do.
                if (status != 307 && status != 308 && redirected->HTTPMethod() == "POST") {
                    redirected->setHTTPMethod("GET");
                    redirected->setHTTPBody(nullptr);
                }
                if (!view->shouldStart(redirected, WebViewNavigationType::Other)) {
                    if (view->m_generation == generation && view->m_loading)
                        view->fail(ns::Error::withDescription(WebKitErrorDomain, WebKitErrorFrameLoadInterrupted, "Frame load interrupted"));
                    return;
                }
                if (view->m_generation != generation || !view->m_loading)
                    return;
                view->m_request = redirected;
                view->m_pending.request = redirected;
                if (!isWebURL(*next)) {
                    view->fail(net::URLErrorWithCode(net::URLErrorUnsupportedURL, next->absoluteString()));
                    return;
                }
                view->fetch(redirected, hops + 1, generation);
                return;
            }
            std::string body = data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : std::string();
            view->show(body);
            view->finish();
        });
}

void WebView::show(const std::string& document)
{
    m_title = html::title(document);
    m_text = html::text(document);
    setNeedsDisplay();
}

void WebView::finish()
{
    m_loading = false;
    if (m_pending_index && *m_pending_index < m_history.size()) {
        m_history_index = *m_pending_index;
        m_history[m_history_index].request = m_pending.request;
    } else {
        if (!m_history.empty())
            m_history.resize(m_history_index + 1);
        m_history.push_back(m_pending);
        m_history_index = m_history.size() - 1;
    }
    if (auto delegate = m_delegate.lock())
        delegate->didFinishLoad(*this);
}

void WebView::fail(const std::shared_ptr<ns::Error>& error)
{
    m_loading = false;
    ++m_generation;
    if (auto delegate = m_delegate.lock())
        delegate->didFailLoadWithError(*this, error);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script)
{
    m_scripts.push_back(script);
    std::string trimmed = collapseSpaces(script, false);
    while (!trimmed.empty() && (trimmed.back() == ';' || isSpace(trimmed.back())))
        trimmed.pop_back();
    return trimmed == "document.title" ? m_title : std::string();
}

void WebView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect area = cg::RectInset(bounds(), 10, 8);
    if (area.size.width <= 0 || area.size.height <= 0)
        return;
    double y = area.origin.y;
    if (!m_title.empty()) {
        cg::Font font = cg::Font::boldSystemFontOfSize(18);
        cg::Size size = cg::sizeWithFont(m_title, font, { area.size.width, area.size.height });
        context.setFillColor({ 0.1, 0.1, 0.12, 1 });
        cg::drawInRect(m_title, cg::RectMake(area.origin.x, y, area.size.width, size.height), font);
        y += size.height + 6;
        context.setFillColor({ 0.8, 0.8, 0.82, 1 });
        context.fillRect(cg::RectMake(area.origin.x, y, area.size.width, 1));
        y += 8;
    }
    double left = area.origin.y + area.size.height - y;
    if (m_text.empty() || left <= 0)
        return;
    context.setFillColor({ 0.2, 0.2, 0.22, 1 });
    cg::drawInRect(m_text, cg::RectMake(area.origin.x, y, area.size.width, left), cg::Font::systemFontOfSize(14));
}

} // namespace ui
