/*
 * Carries one sign-on's key into the web page host's local storage. loadJS keeps the app id, open
 * id and key on the shared injector and starts a zero-sized web view on the host's home page, with
 * the injector as its delegate. Depending on the system version, the script built from the
 * currently stored values runs before each load the view starts or once its load finishes. A
 * finished or failed load then drops its view. The injector holds every view it started until drop
 * or its own destructor lets it go.
 */
#include "partner-kit/web-login/cr_web_view_load_js.h"

#include "base/endpoints/endpoints.h"
#include "partner-kit/web-login/script_text.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace corvo {

namespace {

// A function-local static, so the pointer exists from the first call on; getInstance fills it and
// clear empties it.
std::shared_ptr<CRWebViewLoadJs>& sharedInjector()
{
    static std::shared_ptr<CRWebViewLoadJs> injector;
    return injector;
}

std::string webPageHost()
{
    return std::string(base::endpoints::find("corvo.home")->host);
}

// Systems before 5.0 run the script once the page has loaded; later ones before every load.
bool scriptsBeforeLoads()
{
    return ns::str(ui::Device::currentDevice().systemVersion())->floatValue() >= 5.0f;
}

} // namespace

std::shared_ptr<CRWebViewLoadJs> CRWebViewLoadJs::getInstance()
{
    auto& injector = sharedInjector();
    // Made lazily; after clear() the next call builds a fresh injector with no stored values and
    // no views.
    if (!injector)
        injector = std::make_shared<CRWebViewLoadJs>();
    return injector;
}

void CRWebViewLoadJs::clear()
{
    sharedInjector().reset();
}

CRWebViewLoadJs::~CRWebViewLoadJs()
{
    // Loads still running end here, without a word to the injector that is going.
    for (auto& view : m_views) {
        view->setDelegate({});
        view->stopLoading();
        view->removeFromSuperview();
    }
}

void CRWebViewLoadJs::loadJS(const std::shared_ptr<ns::String>& appId, const std::shared_ptr<ns::String>& openId, const std::shared_ptr<ns::String>& key)
{
    // An empty value never belongs in the page's storage.
    auto given = [](const std::shared_ptr<ns::String>& value) { return value && value->length() > 0; };
    // All three are checked before any is stored, so a rejected call leaves the earlier values for
    // views still loading.
    if (!given(appId) || !given(openId) || !given(key))
        return;
    m_key = key;
    m_openId = openId;
    m_appId = appId;
    auto view = ui::WebView::create(cg::RectZero);
    // weak_from_this is empty unless the injector is held by a shared_ptr, as getInstance does;
    // the strong reference to the view lives in m_views.
    view->setDelegate(weak_from_this());
    m_views.push_back(view);
    // Without a key window the view is still held and loaded, just placed in no window.
    if (auto window = ui::Application::sharedApplication().keyWindow())
        window->addSubview(view);
    view->loadRequest(net::URLRequest::requestWithURL(ns::URL::URLWithString("http://" + webPageHost() + "/")));
}

std::string CRWebViewLoadJs::script(std::string_view entryName, std::string_view token, std::string_view domain)
{
    return "if (window.localStorage) { try { document.domain = " + javaScriptStringLiteral(domain) + "; window.localStorage.setItem("
        + javaScriptStringLiteral(entryName) + ", encodeURIComponent(" + javaScriptStringLiteral(token) + ")); } catch (e) { } }";
}

std::string CRWebViewLoadJs::script() const
{
    // The values are read when the script is built, not when the view was started, so a later
    // loadJS changes what earlier views still running get. Example: open id "u1" and app id "a9"
    // give the entry "u1_a9".
    const std::string openId = m_openId ? m_openId->utf8() : std::string();
    const std::string appId = m_appId ? m_appId->utf8() : std::string();
    return script(openId + "_" + appId, m_key ? m_key->utf8() : std::string(), webPageHost());
}

bool CRWebViewLoadJs::shouldStartLoadWithRequest(ui::WebView& view, const std::shared_ptr<net::URLRequest>&, ui::WebViewNavigationType)
{
    // The script runs here for every navigation the view starts, and the load is never refused.
    if (scriptsBeforeLoads())
        view.stringByEvaluatingJavaScriptFromString(script());
    return true;
}

void CRWebViewLoadJs::didFinishLoad(ui::WebView& view)
{
    if (!scriptsBeforeLoads())
        view.stringByEvaluatingJavaScriptFromString(script());
    // One finish ends the hidden load; drop clears the delegate, so the view reports nothing more.
    drop(view);
}

void CRWebViewLoadJs::didFailLoadWithError(ui::WebView& view, const std::shared_ptr<ns::Error>&)
{
    drop(view);
}

void CRWebViewLoadJs::drop(ui::WebView& view)
{
    // Matched by address, because the callback gets a reference, not the shared pointer.
    auto found = std::find_if(m_views.begin(), m_views.end(), [&](const auto& held) { return held.get() == &view; });
    // A view already dropped is ignored, so a second finish or failure for it does nothing.
    if (found == m_views.end())
        return;
    // Copied out before erase so the view outlives its removal from m_views.
    auto held = *found;
    m_views.erase(found);
    held->setDelegate({});
    held->removeFromSuperview();
    // The view is still inside its call to us: let it go once that call has returned.
    ns::runOnMain([held] { });
}

} // namespace corvo
