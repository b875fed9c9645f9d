/*
 * Loads a page from an HTML string, a file URL or an HTTP(S) fetch that follows redirects itself,
 * reduces it with the scanners in `html` to a title, plain text and a list of links, and draws
 * those as a title, a rule, body text and touchable link rows. Every load goes through `start`,
 * which asks the delegate (`shouldStart`), cancels any running load and bumps `m_generation`. Each
 * deferred callback checks that generation and `m_loading` before touching the view, so only the
 * newest load can show, finish or fail. `finish` records the load in `m_history` at
 * `m_history_index`: back, forward and reload reuse their entry, while a new load drops the
 * forward entries and appends. Touches that begin on a link row are kept by the view and followed
 * on touch-up; all others go up the responder chain.
 */
#include "platform/ui/web_view.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/string.h"
#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/ui/internal.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ui {

namespace {

// `fetch` fails once `hops + 1` reaches this. The first request has hops 0, so 15 redirects are
// followed and a 16th Location fails with too many redirects.
constexpr int maximumHops = 16;

// Lowers byte by byte and keeps the length, so an index found in the lowered copy points at the
// same character in the original. `title`, `text` and `links` rely on this.
std::string lowercased(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Compared without case. A URL with no scheme is not a web URL, so a redirect to it fails as
// unsupported.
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

// HTML's white space. Vertical tab is not in the set.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Runs of white space become one space (line breaks kept when asked), ends trimmed.
std::string collapseSpaces(std::string_view text, bool keepLineBreaks)
{
    // Leading white space is dropped because a separator is written only before a later non-space
    // once `out` holds something. Trailing white space is dropped because nothing follows it. With
    // keepLineBreaks false, "  a \n b  " gives "a b".
    std::string out;
    bool pendingSpace = false, pendingBreak = false;
    for (char c : text) {
        // Tested before `isSpace`, which also matches '\n'. A break therefore wins over spaces
        // beside it: "a \n b" gives "a\nb".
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
    // `lower` must already be lowercased, and so must `name`. The tag may end the string. For
    // "<titles><title>", the first hit is skipped because 's' continues the name.
    std::string open = std::string(closing ? "</" : "<") + std::string(name);
    for (size_t at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
        size_t after = at + open.size();
        if (after >= lower.size() || !std::isalnum(static_cast<unsigned char>(lower[after])))
            return at;
    }
    return std::string::npos;
}

// The charset named by `charset=` in a Content-Type value or a <meta> tag, lowercased; empty
// when there is none.
std::string charsetAfter(std::string_view lower, size_t from)
{
    // Only the first "charset" after `from` counts. If '=' does not follow it, the result is empty
    // and no later one is tried. For `text/html; charset="ISO-8859-1"` lowered, the result is
    // "iso-8859-1", stopping at the closing quote.
    size_t at = lower.find("charset", from);
    if (at == std::string_view::npos)
        return {};
    size_t i = at + 7;
    while (i < lower.size() && isSpace(lower[i]))
        ++i;
    if (i >= lower.size() || lower[i] != '=')
        return {};
    ++i;
    while (i < lower.size() && (isSpace(lower[i]) || lower[i] == '"' || lower[i] == '\''))
        ++i;
    size_t end = i;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || std::string_view("-_.:").find(lower[end]) != std::string_view::npos))
        ++end;
    return std::string(lower.substr(i, end - i));
}

// The charset a page names in a <meta> tag near its start, for pages served without one.
std::string metaCharset(std::string_view document)
{
    // Only the first 1024 bytes are searched. A <meta> beyond them is never seen.
    std::string lower = lowercased(document.substr(0, std::min<size_t>(document.size(), 1024)));
    for (size_t at = findTag(lower, "meta", 0, false); at != std::string::npos; at = findTag(lower, "meta", at + 1, false)) {
        size_t close = lower.find('>', at);
        if (close == std::string::npos)
            break;
        // Each tag is searched from "<meta" to its first '>'. A <meta> without a charset gives
        // empty, and the loop moves on to the next tag.
        std::string charset = charsetAfter(std::string_view(lower).substr(at, close - at), 0);
        // A page read as ASCII cannot be UTF-16, whatever it says.
        if (charset.rfind("utf-16", 0) == 0)
            return {};
        if (!charset.empty())
            return charset;
    }
    return {};
}

} // namespace

namespace html {

// The page as UTF-8: decoded from the charset its response names, or else the one the page
// names itself; the bytes as they came when neither names one or they do not decode in it.
std::string decodedPage(std::string bytes, std::string_view responseCharset)
{
    // The "charset=" prefix lets a bare name from the response go through the same parsing:
    // "Shift_JIS" becomes "shift_jis". An empty name gives "charset=" and so an empty result.
    std::string charset = charsetAfter(lowercased("charset=" + std::string(responseCharset)), 0);
    if (charset.empty())
        charset = metaCharset(bytes);
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return bytes;
    // When the charset is unknown or the bytes do not decode, the raw bytes are shown as they
    // came.
    if (auto decoded = ns::decodeCharset(bytes, charset.c_str()))
        return std::move(*decoded);
    return bytes;
}

std::string decodeEntities(std::string_view text)
{
    // A name not in this table stays as literal text.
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
        // A reference must close within 12 characters of its '&'. Otherwise the '&' is copied as
        // text: "&amp;" spans 4, so it decodes.
        size_t semicolon = text.find(';', i);
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            out += text[i++];
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool decoded = false;
        // "#x41" is read as hex and "#65" as decimal; both give 'A'. strtoul must use up every
        // digit and the first must be a digit, which rejects a sign or a space that strtoul would
        // skip. "&#;" and "&#x;" stay as text. An overflowing number comes back above 0x10FFFF and
        // becomes U+FFFD.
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
            // On failure only the '&' is copied and the scan resumes right after it, so "AT&T; x"
            // passes through unchanged.
            out += text[i++];
        }
    }
    return out;
}

// Takes the first <title>. Its text runs from that tag's '>' to the next </title>, or to the end
// of the document when none follows. Entities are decoded, then white space is collapsed.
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

// Walks the document once. Text runs are entity-decoded, comments and dropped elements are
// skipped, block tags become line breaks and other tags become a space. Then spaces and blank
// lines are squeezed out.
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
            // An unclosed comment swallows the rest of the document.
            i = end == std::string::npos ? document.size() : end + 3;
            continue;
        }
        size_t close = lower.find('>', i);
        // A '<' with no '>' after it ends the scan; the text after it is dropped.
        if (close == std::string::npos)
            break;
        size_t nameStart = i + 1 + (i + 1 < lower.size() && lower[i + 1] == '/' ? 1 : 0);
        size_t nameEnd = nameStart;
        while (nameEnd < close && std::isalnum(static_cast<unsigned char>(lower[nameEnd])))
            ++nameEnd;
        std::string name = lower.substr(nameStart, nameEnd - nameStart);
        // `nameStart` skips a '/', so a closing tag is one whose name starts two characters after
        // its '<'.
        bool closing = nameStart == i + 2;
        i = close + 1;
        // Only an opening tag skips a dropped element, up to the '>' of its closing tag. A missing
        // closing tag drops everything after. A stray "</script>" only counts as a space.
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
        // Both opening and closing block tags break the line: "<p>a</p><p>b</p>" gives
        // "\na\n\nb\n", which the last pass turns into "a\nb". Unknown tags such as "<b>" or
        // "<!DOCTYPE" give a space.
        if (std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks))
            out += '\n';
        else
            out += ' ';
    }
    // A non-breaking space reads as a space.
    std::string spaced;
    for (size_t k = 0; k < out.size(); ++k) {
        // The page is UTF-8 by now, so a non-breaking space, whether from "&nbsp;" or literal, is
        // the two bytes C2 A0.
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
    // Each line is collapsed on its own, and empty lines are not written: "a \n\n  b" gives the
    // lines "a ", "" and "  b", then "a\nb".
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

namespace {

// The value of attribute `name` in the tag text `tag` (from "<a" to ">"), entities decoded.
std::optional<std::string> attribute(std::string_view tag, std::string_view name)
{
    // The name must follow white space, so "data-href" or "xhref" does not match; `name` must be
    // lowercase. A name without '=' is passed over for the next match. A quoted value runs to the
    // matching quote, and an unclosed quote gives nullopt. An unquoted value runs to white space
    // or '>'.
    std::string lower = lowercased(tag);
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        if (at == 0 || !isSpace(lower[at - 1]))
            continue;
        size_t i = at + name.size();
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size())
            return std::nullopt;
        size_t end;
        if (tag[i] == '"' || tag[i] == '\'') {
            end = tag.find(tag[i], i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            ++i;
        } else {
            end = i;
            while (end < tag.size() && !isSpace(tag[end]) && tag[end] != '>')
                ++end;
        }
        return decodeEntities(tag.substr(i, end - i));
    }
    return std::nullopt;
}

} // namespace

// Each <a> with an href gives (its text, its href). `rest` receives the document with those
// anchors removed, from the '<' of the opening tag to the '>' of "</a". For `x <a href="/a">A</a>
// y`, the result is [("A", "/a")] and rest is "x  y". Anchors without href stay in `rest`.
std::vector<std::pair<std::string, std::string>> links(std::string_view document, std::string* rest)
{
    static const std::string_view skipped[] = { "head", "script", "style", "title", "noscript" };
    std::string lower = lowercased(document);
    std::vector<std::pair<std::string, std::string>> found;
    std::string kept;
    size_t copied = 0, i = 0;
    while ((i = lower.find('<', i)) != std::string::npos) {
        size_t nameStart = i + 1, nameEnd = nameStart;
        // A closing tag gets an empty name, because '/' is not alphanumeric. It is neither skipped
        // nor an anchor.
        while (nameEnd < lower.size() && std::isalnum(static_cast<unsigned char>(lower[nameEnd])))
            ++nameEnd;
        std::string name = lower.substr(nameStart, nameEnd - nameStart);
        size_t close = lower.find('>', i);
        if (close == std::string::npos)
            break;
        if (std::find(std::begin(skipped), std::end(skipped), name) != std::end(skipped)) {
            // A skipped element resumes just past the '<' of its closing tag. That closing tag
            // holds no other '<', so the search lands on the next tag.
            size_t end = findTag(lower, name, close, true);
            i = end == std::string::npos ? lower.size() : end + 1;
            continue;
        }
        if (name != "a") {
            i = close + 1;
            continue;
        }
        auto href = attribute(document.substr(i, close - i), "href");
        // An anchor without "</a" reaches to the end of the document.
        size_t end = findTag(lower, "a", close, true);
        size_t endClose = end == std::string::npos ? std::string::npos : lower.find('>', end);
        size_t after = endClose == std::string::npos ? lower.size() : endClose + 1;
        if (href) {
            std::string_view inner = document.substr(close + 1, (end == std::string::npos ? lower.size() : end) - close - 1);
            // The inner markup goes through `text`, so tags inside the anchor only add spaces or
            // breaks.
            found.emplace_back(text(inner), *href);
            // Copies the stretch from the end of the last removed anchor up to this one's '<'.
            kept.append(document.substr(copied, i - copied));
            copied = after;
        }
        i = after;
    }
    if (rest) {
        // The tail after the last removed anchor.
        kept.append(document.substr(std::min(copied, document.size())));
        *rest = std::move(kept);
    }
    return found;
}

} // namespace html

std::shared_ptr<WebView> WebView::create(const cg::Rect& frame)
{
    // Owned by a shared pointer from the start, because every load hands a weak reference to this
    // view to its later callbacks.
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
    // With no delegate, or one that is gone, every load and redirect goes ahead.
    auto delegate = m_delegate.lock();
    return !delegate || delegate->shouldStartLoadWithRequest(*this, request, type);
}

void WebView::loadRequest(const std::shared_ptr<net::URLRequest>& request)
{
    // A null request is ignored without telling the delegate.
    if (!request)
        return;
    if (!shouldStart(request, WebViewNavigationType::Other))
        return;
    start({ request, std::nullopt }, WebViewNavigationType::Other, std::nullopt);
}

void WebView::loadHTMLString(const std::string& html, const std::shared_ptr<ns::URL>& baseURL)
{
    // Without a base URL the request is "about:blank". The entry keeps the HTML, so going back to
    // it shows the string again rather than fetching.
    auto request = net::URLRequest::requestWithURL(baseURL ? baseURL : ns::URL::URLWithString("about:blank"));
    if (!shouldStart(request, WebViewNavigationType::Other))
        return;
    start({ request, html }, WebViewNavigationType::Other, std::nullopt);
}

void WebView::followLink(std::string_view href)
{
    // Relative hrefs resolve against the current request, which by then holds the last redirected
    // URL. A link that does not parse does nothing.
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
    // Back needs an entry before the current one.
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
    // Passing the index makes `finish` move to that entry rather than append a new one.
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
    // Reloads the current entry in place, at the same index.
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
    // Only a running load is cancelled. When it is, bumping the generation makes its pending
    // callback discard its result, and the delegate gets URLErrorCancelled with that load's URL.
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
    // A load still running is reported cancelled before the new one's didStartLoad.
    cancelRunningLoad();
    m_pending = entry;
    m_pending_index = historyIndex;
    // `m_request` changes at once, before the page arrives, so links followed meanwhile resolve
    // against the new URL.
    m_request = entry.request;
    m_loading = true;
    unsigned generation = ++m_generation;
    if (auto delegate = m_delegate.lock())
        delegate->didStartLoad(*this);
    // The delegate may have stopped this load or started another from didStartLoad. Either bumps
    // the generation, and this load then quietly ends.
    if (m_generation != generation)
        return; // the delegate started something else
    if (entry.html) {
        auto self = std::static_pointer_cast<WebView>(shared());
        std::weak_ptr<WebView> weak = self;
        // The string is deferred like the other paths, so didFinishLoad never comes before
        // loadHTMLString returns.
        detail::later([weak, generation] {
            auto view = weak.lock();
            // The view is gone, a newer load superseded this one, or the load was stopped.
            if (!view || view->m_generation != generation || !view->m_loading)
                return;
            view->show(*view->m_pending.html);
            view->finish();
        });
        return;
    }
    // A page of the application's own files is read from the disk, on the loop's next pass as a
    // fetched page would arrive.
    if (entry.request->URL() && entry.request->URL()->isFileURL()) {
        std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared());
        std::string path = entry.request->URL()->path();
        std::string url = entry.request->URL()->absoluteString();
        detail::later([weak, generation, path, url] {
            auto view = weak.lock();
            if (!view || view->m_generation != generation || !view->m_loading)
                return;
            auto bytes = ns::readFile(path);
            if (!bytes) {
                // A file that cannot be read fails with code -1100 and the file's URL.
                view->fail(net::URLErrorWithCode(-1100, url)); // NSURLErrorFileDoesNotExist
                return;
            }
            // A file has no response charset, so only a <meta> charset can change the decoding.
            view->show(html::decodedPage(std::string(bytes->begin(), bytes->end()), {}));
            view->finish();
        });
        return;
    }
    // Automatic redirects are off, so each redirect passes through the callback below. There the
    // delegate is asked, the hop is counted and the method is rewritten.
    auto request = ns::as<net::MutableURLRequest>(entry.request->mutableCopy());
    request->setFollowsRedirects(false);
    fetch(request, 0, generation);
}

void WebView::fetch(const std::shared_ptr<net::URLRequest>& request, int hops, unsigned generation)
{
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared());
    // The result comes back on the main queue. The weak pointer drops it if the view has died, and
    // `request` is captured so a relative Location resolves against it.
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
            // A response that is not HTTP is read as a 200 page. A 3xx without a Location is shown
            // as a page too.
            int status = http ? http->statusCode() : 200;
            auto location = http ? http->valueForHTTPHeaderField("Location") : std::nullopt;
            if (status >= 300 && status < 400 && location) {
                auto next = ns::URL::URLWithString(*location, request->URL());
                if (!next) {
                    view->fail(net::URLErrorWithCode(net::URLErrorBadServerResponse, request->URL()->absoluteString()));
                    return;
                }
                // With maximumHops 16, a redirect arriving at hops 15 fails.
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
                // A veto fails the load as interrupted, but only while it is still the current
                // one. The delegate may have stopped it or started another from its callback.
                if (!view->shouldStart(redirected, WebViewNavigationType::Other)) {
                    if (view->m_generation == generation && view->m_loading)
                        view->fail(ns::Error::withDescription(WebKitErrorDomain, WebKitErrorFrameLoadInterrupted, "Frame load interrupted"));
                    return;
                }
                if (view->m_generation != generation || !view->m_loading)
                    return;
                // Both are updated, so history and relative links follow the redirected URL. They
                // are set before the scheme check, so the unsupported URL stays recorded in them.
                view->m_request = redirected;
                view->m_pending.request = redirected;
                if (!isWebURL(*next)) {
                    view->fail(net::URLErrorWithCode(net::URLErrorUnsupportedURL, next->absoluteString()));
                    return;
                }
                view->fetch(redirected, hops + 1, generation);
                return;
            }
            // A response with no data shows an empty page.
            std::string body = data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : std::string();
            view->show(html::decodedPage(std::move(body), response ? response->textEncodingName() : std::string()));
            view->finish();
        });
}

void WebView::show(const std::string& document)
{
    m_title = html::title(document);
    m_text = html::text(document);
    std::string rest;
    m_links.clear();
    for (auto& [text, href] : html::links(document, &rest))
        m_links.push_back({ text.empty() ? href : text, href });
    // The body text leaves out the collected anchors, so link text is not drawn both in the text
    // and as a row.
    m_text_without_links = html::text(rest);
    // Any touch in progress pointed into the old link list.
    m_touched_link.reset();
    setNeedsDisplay();
}

void WebView::finish()
{
    m_loading = false;
    // For back, forward and reload, the entry's request is replaced by the pending one, which a
    // redirect may have changed.
    if (m_pending_index && *m_pending_index < m_history.size()) {
        m_history_index = *m_pending_index;
        m_history[m_history_index].request = m_pending.request;
    } else {
        // A new load drops the forward entries. From [A, B, C] at index 1, loading D gives [A, B,
        // D] at index 2. The empty check stops `resize(1)` from adding a default entry to an empty
        // history.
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
    // Bumping the generation makes any later callback for this load ignore itself. The history is
    // left as it was.
    ++m_generation;
    if (auto delegate = m_delegate.lock())
        delegate->didFailLoadWithError(*this, error);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script)
{
    // Every script is recorded, whatever it is.
    m_scripts.push_back(script);
    std::string trimmed = collapseSpaces(script, false);
    while (!trimmed.empty() && (trimmed.back() == ';' || isSpace(trimmed.back())))
        trimmed.pop_back();
    // Only a request for the title is answered; it returns the parsed title and anything else
    // returns empty. " document.title ; " collapses to "document.title ;", and trimming the ';'
    // and the space leaves "document.title".
    return trimmed == "document.title" ? m_title : std::string();
}

WebView::PageLayout WebView::layoutPage() const
{
    // Laid out afresh on each call from drawing or hit testing, so rows always match the current
    // bounds and page. `links` has one slot per link, so indices agree with `m_links`.
    PageLayout layout;
    layout.links.resize(m_links.size());
    // 10 points in from the sides, 8 from the top and bottom. A 320×480 view gives x 10, y 8,
    // width 300 and bottom 472.
    cg::Rect area = cg::RectInset(bounds(), 10, 8);
    // With no room, every rect stays empty and nothing is drawn or hit.
    if (area.size.width <= 0 || area.size.height <= 0)
        return layout;
    double y = area.origin.y, bottom = area.origin.y + area.size.height;
    if (!m_title.empty()) {
        cg::Size size = cg::sizeWithFont(m_title, cg::Font::boldSystemFontOfSize(18), { area.size.width, area.size.height });
        layout.title = cg::RectMake(area.origin.x, y, area.size.width, size.height);
        // The rule sits 6 below the title, and the next block starts 8 below the rule's top.
        y += size.height + 6;
        layout.rule = cg::RectMake(area.origin.x, y, area.size.width, 1);
        y += 8;
    }
    if (!m_text_without_links.empty() && y < bottom) {
        // The body text is measured only within the height left.
        cg::Size size = cg::sizeWithFont(m_text_without_links, cg::Font::systemFontOfSize(14), { area.size.width, bottom - y });
        layout.text = cg::RectMake(area.origin.x, y, area.size.width, size.height);
        y += size.height + 10;
    }
    // Each link on a line of its own, tall enough to be touched.
    for (size_t i = 0; i < m_links.size(); ++i) {
        cg::Size size = cg::sizeWithFont(m_links[i].text, cg::Font::systemFontOfSize(16), { area.size.width, 1000 }, cg::LineBreakMode::TailTruncation);
        // Rows are at least 32 tall, so a 19-point line gets a 32-point row.
        double height = std::max(size.height, 32.0);
        // The first link that does not fit whole ends the list. It and all later links keep an
        // empty slot.
        if (y + height > bottom)
            break;
        layout.links[i] = cg::RectMake(area.origin.x, y, area.size.width, height);
        y += height + 4;
    }
    return layout;
}

std::optional<cg::Rect> WebView::frameOfLink(size_t index) const
{
    auto layout = layoutPage();
    // Empty for an index past the end or for a link that did not fit.
    return index < layout.links.size() ? layout.links[index] : std::nullopt;
}

std::optional<size_t> WebView::linkAt(cg::Point point) const
{
    auto layout = layoutPage();
    for (size_t i = 0; i < layout.links.size(); ++i) {
        // Rows do not overlap, so at most one contains the point.
        if (layout.links[i] && cg::RectContainsPoint(*layout.links[i], point))
            return i;
    }
    return std::nullopt;
}

// Touches that do not begin on a link go up the responder chain, as before links were drawn.
void WebView::touchesBegan(const TouchSet& touches, Event* event)
{
    // Only the first touch in the set decides which link is held.
    m_touched_link = touches.empty() ? std::nullopt : linkAt(touches.front()->locationInView(this));
    if (!m_touched_link)
        View::touchesBegan(touches, event);
}

void WebView::touchesMoved(const TouchSet& touches, Event* event)
{
    // Moves of a touch held on a link are swallowed, even when the touch leaves the row.
    if (!m_touched_link)
        View::touchesMoved(touches, event);
}

void WebView::touchesEnded(const TouchSet& touches, Event* event)
{
    auto touched = m_touched_link;
    // Cleared before the load starts, so the next touch begins fresh.
    m_touched_link.reset();
    if (!touched) {
        View::touchesEnded(touches, event);
        return;
    }
    // The link is followed only if the touch ends on the row it began on. The index is checked
    // again in case the link list changed in between.
    if (touches.empty() || linkAt(touches.front()->locationInView(this)) != touched || *touched >= m_links.size())
        return;
    // Holds this view for the length of followLink, whose delegate callbacks run during the call.
    auto self = shared();
    // A copy, because followLink takes a string_view and the link list may change during the load.
    std::string href = m_links[*touched].href;
    followLink(href);
}

void WebView::touchesCancelled(const TouchSet& touches, Event* event)
{
    bool onLink = m_touched_link.has_value();
    // Cleared so the cancelled touch leaves no held link behind.
    m_touched_link.reset();
    if (!onLink)
        View::touchesCancelled(touches, event);
}

void WebView::drawRect(cg::Context& context, const cg::Rect&)
{
    // The whole layout is drawn; the dirty rect is not used.
    auto layout = layoutPage();
    if (layout.title) {
        context.setFillColor({ 0.1, 0.1, 0.12, 1 });
        cg::drawInRect(m_title, *layout.title, cg::Font::boldSystemFontOfSize(18));
        context.setFillColor({ 0.8, 0.8, 0.82, 1 });
        // The rule exists whenever the title does, because layoutPage sets both together.
        context.fillRect(*layout.rule);
    }
    if (layout.text) {
        context.setFillColor({ 0.2, 0.2, 0.22, 1 });
        cg::drawInRect(m_text_without_links, *layout.text, cg::Font::systemFontOfSize(14));
    }
    for (size_t i = 0; i < m_links.size(); ++i) {
        if (!layout.links[i])
            continue;
        const cg::Rect& row = *layout.links[i];
        cg::Font font = cg::Font::systemFontOfSize(16);
        cg::Size size = cg::sizeWithFont(m_links[i].text, font, row.size, cg::LineBreakMode::TailTruncation);
        // Each line is centred in its row: a 32-point row with a 19-point line starts the text 6.5
        // below the row's top.
        cg::Rect line = cg::RectMake(row.origin.x, row.origin.y + (row.size.height - size.height) / 2, size.width, size.height);
        context.setFillColor({ 0.1, 0.35, 0.8, 1 });
        cg::drawInRect(m_links[i].text, line, font, cg::LineBreakMode::TailTruncation);
        // A 1-point underline, as wide as the drawn text, just below it.
        context.fillRect(cg::RectMake(line.origin.x, line.origin.y + line.size.height, line.size.width, 1));
    }
}

} // namespace ui
