/*
 * Drives the web sign-on: it builds the authorize URL and loads it in the kit's web view, or opens
 * it in the system browser, then watches each navigation for a redirect that carries the token, a
 * cancel, a request to switch to the browser, or a reply addressed to the app. Browser sign-ons
 * are matched back to their reply by serial through m_login_dict, which holds the random key the
 * token is decoded with. The kit is its own web-view delegate, and the outcome reaches the login
 * delegate as success or failure with the serial. A token found in the web view is only stored
 * here and reported when the web view finishes.
 */
#include "partner-kit/web-login/cr_login_view_kit.h"

#include "base/endpoints/endpoints.h"
#include "partner-kit/json/crosdksvc_json.h"
#include "partner-kit/open-api/corvo_request.h"
#include "partner-kit/open-api/tc_api_tool.h"
#include "partner-kit/web-login/script_text.h"
#include "partner-kit/web-login/url_extend.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

namespace corvo {

namespace {

std::string host(const char* endpoint)
{
    // Looks up the named endpoint's host and dereferences the result, so the endpoint must exist.
    return std::string(base::endpoints::find(endpoint)->host);
}

std::string text(const ns::Id& value)
{
    auto string = ns::as<ns::String>(value);
    return string ? string->utf8() : std::string();
}

bool isEmpty(const std::shared_ptr<ns::String>& value)
{
    // Null and empty strings both count as empty.
    return !value || value->utf8().empty();
}

} // namespace

std::string CRLoginViewKit::loginPageURL()
{
    return "https://" + host("corvo.oauth") + "/oauth2.0/m_authorize";
}

std::string CRLoginViewKit::defaultRedirectURI()
{
    return "http://" + host("corvo.home");
}

std::shared_ptr<CRLoginViewKit> CRLoginViewKit::create()
{
    std::shared_ptr<CRLoginViewKit> kit(new CRLoginViewKit);
    // The kit is its own web-view delegate, held weakly so it does not keep itself alive.
    kit->setDelegate(std::weak_ptr<CRWebViewKitDelegate>(kit));
    return kit;
}

std::shared_ptr<CRLoginViewKit> CRLoginViewKit::initWithAppId(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI,
    std::shared_ptr<ns::Array> permissions, std::weak_ptr<CRLoginViewDelegate> loginDelegate)
{
    auto kit = create();
    kit->setAuthorData(std::move(appId), std::move(redirectURI), std::move(permissions));
    kit->m_login_delegate = std::move(loginDelegate);
    return kit;
}

CRLoginViewKit::~CRLoginViewKit()
{
    m_is_use_safari = m_is_browser_error = m_is_user_cancel = false;
    m_login_count = 0;
    m_login_dict.clear();
}

void CRLoginViewKit::setAuthorData(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI, std::shared_ptr<ns::Array> permissions)
{
    m_app_id = std::move(appId);
    m_redirect_uri = std::move(redirectURI);
    m_permissions = std::move(permissions);
}

void CRLoginViewKit::clearData()
{
    cleanUp();
    m_error_url.reset();
    m_new_login_delegate.reset();
    m_permissions.reset();
    m_redirect_uri.reset();
}

void CRLoginViewKit::cleanUp()
{
    m_access_token.reset();
    m_open_id.reset();
    m_expiration_date.reset();
}

std::string CRLoginViewKit::normalizeRedirectURI()
{
    std::string uri = isEmpty(m_redirect_uri) ? defaultRedirectURI() : m_redirect_uri->utf8();
    const size_t scheme = uri.find("://");
    if (scheme != std::string::npos)
        uri = uri.substr(scheme + 3);
    m_redirect_uri = ns::str(uri);
    return "auth://" + uri;
}

std::shared_ptr<ns::MutableDictionary> CRLoginViewKit::loginParameters(const std::shared_ptr<ns::Dictionary>& extra, bool browser, const std::string& key)
{
    const std::string redirect = normalizeRedirectURI();
    auto params = ns::MutableDictionary::create({ { "response_type", ns::str("token") }, { "client_id", m_app_id }, { "redirect_uri", ns::str(redirect) },
        { "display", ns::str("mobile") }, { "state", ns::str("test") } });
    // Browser-only keys: token_key is the random key the returned token is decoded with, and
    // serial ties the reply to its record.
    if (browser)
        params->setObject(ns::str("1"), "browser");
    params->setObject(ns::str("1"), "switch");
    if (browser) {
        params->setObject(ns::str(key), "token_key");
        params->setObject(m_serial, "serial");
    }
    // SDK info goes in first and the extra parameters after it, so the extra entries override
    // matching keys; scope is set last and wins over both.
    if (auto info = TcApiTool::SDKInfo())
        params->addEntriesFromDictionary(*info);
    if (extra && extra->count())
        params->addEntriesFromDictionary(*extra);
    if (m_permissions) {
        std::string scope;
        for (size_t i = 0; i < m_permissions->count(); ++i)
            scope += (i ? "," : "") + m_permissions->objectAtIndex(i)->description();
        params->setObject(ns::str(scope), "scope");
    }
    return params;
}

bool CRLoginViewKit::openWithExtraParams(const std::shared_ptr<ns::Dictionary>& extra)
{
    m_is_use_safari = false;
    if (isEmpty(m_app_id)) {
        m_is_browser_error = false;
        return false;
    }
    auto params = loginParameters(extra, false, {});
    // Tells the page that the browser attempt failed; the flag is used for one open only and then
    // cleared.
    if (m_is_browser_error)
        params->setObject(ns::str("1"), "browser_error");
    auto url = generateUrlString(loginPageURL(), params);
    loadURL(url, ns::str(""), std::weak_ptr<CRWebViewKitDelegate>(self()));
    m_is_browser_error = false;
    return true;
}

bool CRLoginViewKit::open()
{
    return openWithExtraParams(nullptr);
}

bool CRLoginViewKit::openWithAppId(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI, std::shared_ptr<ns::Array> permissions,
    std::weak_ptr<CRLoginViewDelegate> loginDelegate)
{
    setAuthorData(std::move(appId), std::move(redirectURI), std::move(permissions));
    m_login_delegate = std::move(loginDelegate);
    return open();
}

bool CRLoginViewKit::openWithSafariAndExtraParams(const std::shared_ptr<ns::Dictionary>& extra)
{
    if (isEmpty(m_app_id))
        return false;
    const std::string key = TcApiTool::random16Str()->utf8();
    if (isEmpty(m_serial))
        return false;
    // The record is written before the scheme and multitasking checks, so it stays even when those
    // checks make this return false.
    m_login_dict[m_serial->utf8()] = { ns::str(key), m_new_login_delegate };
    auto params = loginParameters(extra, true, key);
    // The scheme is the application's own: its bundle answers, as for the sign-on's other paths.
    auto& application = ui::Application::sharedApplication();
    if (!TcApiTool::isRegistSchemeInfoPlistFile(ns::str("corvo" + m_app_id->utf8()), *application.bundle()))
        return false;
    if (!ui::Device::currentDevice().isMultitaskingSupported())
        return false;
    params->setObject(getOwnBaseUrl(), "redirect_uri");
    auto url = ns::URL::URLWithString(CorvoRequest::serializeURL(loginPageURL(), params));
    m_is_use_safari = url && application.canOpenURL(url);
    if (!m_is_use_safari)
        return false;
    // m_is_use_safari ends true only when the URL was both openable and actually opened.
    m_is_use_safari = application.openURL(url);
    return m_is_use_safari;
}

void CRLoginViewKit::openWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate>)
{
    cleanUp();
    // The delegate argument is ignored; the kit always installs itself.
    store(std::move(url), std::move(title), std::weak_ptr<CRWebViewKitDelegate>(self()));
    CRWebViewKit::open();
}

void CRLoginViewKit::loadURL(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    // Reuses the web view that is already shown; otherwise it stores the URL and opens a new one.
    if (webViewController()) {
        CRWebViewKit::loadURL(std::move(url), std::move(title), std::weak_ptr<CRWebViewKitDelegate>(self()));
        return;
    }
    store(std::move(url), std::move(title), std::move(delegate));
    CRWebViewKit::open();
}

std::shared_ptr<ns::String> CRLoginViewKit::getOwnBaseUrl() const
{
    return ns::str("corvo" + (m_app_id ? m_app_id->utf8() : std::string()) + "://" + (m_redirect_uri ? m_redirect_uri->utf8() : std::string()));
}

void CRLoginViewKit::reportSuccess(const std::shared_ptr<ns::String>& serial)
{
    if (auto delegate = m_login_delegate.lock())
        delegate->loginViewKitDidSucceedLogin(*this, serial);
}

void CRLoginViewKit::reportFailure(const std::shared_ptr<ns::Error>& error, const std::shared_ptr<ns::String>& serial)
{
    if (auto delegate = m_login_delegate.lock())
        delegate->loginViewKitDidFailuredWithError(*this, error, serial);
}

bool CRLoginViewKit::webViewKitShouldStartLoadWithRequest(CRWebViewKit&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType)
{
    // Stops a redirect loop: after LoopGuard counted loads the next navigation is refused and the
    // count starts again.
    if (m_login_count >= LoopGuard) {
        m_login_count = 0;
        return false;
    }
    if (!request || !request->URL())
        return false;
    const std::string url = request->URL()->absoluteString();
    const std::string appId = m_app_id ? m_app_id->utf8() : std::string();
    const std::string redirect = m_redirect_uri ? m_redirect_uri->utf8() : std::string();
    // Reloads of the stored request URL are allowed but counted toward the guard.
    if (requestUrl() && url == requestUrl()->utf8()) {
        ++m_login_count;
        return true;
    }
    if (url.find("auth://" + redirect) != std::string::npos) {
        if (url.find("access_token") != std::string::npos) {
            // The token is looked for in the fragment first, then in the query. It is only stored
            // here; success is reported later, when the web view finishes.
            auto params = dictionaryByParseUrlFromSeparator(url, "#");
            if (!params || !params->count())
                params = dictionaryByParseUrlFromSeparator(url, "?");
            m_access_token = ns::as<ns::String>(params->objectForKey("access_token"));
            m_open_id = ns::as<ns::String>(params->objectForKey("openid"));
            m_expiration_date = ns::Date::now()->dateByAddingTimeInterval(static_cast<double>(ns::str(text(params->objectForKey("expires_in")))->intValue()));
        }
        doClose();
        m_login_count = 0;
        return false;
    }
    // A sign-on reply reached inside the web view is handled like one opened by the system.
    if (url.find("corvo" + appId + "://" + host("corvo.signon-reply") + "/") != std::string::npos) {
        handleOpenURL(request->URL());
        m_login_count = 0;
        return false;
    }
    if (url == "corvo" + appId + "://cancel") {
        m_is_use_safari = false;
        m_is_user_cancel = true;
        m_login_count = 0;
        doClose();
        return false;
    }
    // Any other navigation loads normally.
    if (url.find("auth://browser") == std::string::npos)
        return true;

    // The page asks for the browser.
    auto params = dictionaryByParseUrlFromSeparator(url, "?");
    if (url.find("redir") != std::string::npos) {
        m_error_url.reset();
        m_error_url = ns::as<ns::String>(params->objectForKey("redir"));
    }
    const std::string fallToWebView = text(params->objectForKey("fall_to_wv"));
    // Once the browser has opened, the count is reset and the page's own navigation goes on.
    if (openWithSafariAndExtraParams(m_extra_params)) {
        m_login_count = 0;
        return true;
    }
    // Otherwise the page may ask to retry in the web view with browser_error set, or name an error
    // page to show; both count toward the guard.
    if (fallToWebView == "1") {
        m_is_browser_error = true;
        ++m_login_count;
        openWithExtraParams(m_extra_params);
        return false;
    }
    if (!isEmpty(m_error_url)) {
        loadURL(m_error_url, ns::str("错误"), std::weak_ptr<CRWebViewKitDelegate>(self()));
        ++m_login_count;
        return false;
    }
    return true;
}

bool CRLoginViewKit::handleOpenURL(const std::shared_ptr<ns::URL>& url)
{
    if (!url)
        return false;
    const std::string absolute = url->absoluteString();
    const std::string appId = m_app_id ? m_app_id->utf8() : std::string();
    // Accepts only URLs under the sign-on reply host or the app's own base URL, and only while
    // some browser sign-on is pending.
    if (!absolute.starts_with("corvo" + appId + "://" + host("corvo.signon-reply")) && !absolute.starts_with(getOwnBaseUrl()->utf8()))
        return false;
    if (m_login_dict.empty())
        return false;
    auto fragment = url->fragment();
    auto query = url->query();
    if (!fragment && !query)
        return false;
    // The fragment wins over the query when both are present.
    auto params = parseURLParams(fragment ? *fragment : *query);

    if (auto cb = ns::as<ns::String>(params->objectForKey("cb"))) {
        std::string keys;
        params->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id&, bool&) { keys += (keys.empty() ? "" : ",") + key->description(); });
        // The reply's keys only: its values hold the token.
        ns::trace("CRLoginViewKit: reply for page callback with " + keys);
        auto json = CROSDKSVCJSONWriter().stringWithFragment(params);
        // The callback runs only when its name is a plain dotted identifier and the JSON is made
        // script-safe; otherwise the view is just closed.
        if (json && isPlainDottedIdentifier(cb->utf8())) {
            const std::string script = cb->utf8() + "(" + scriptSafeJSON(json->utf8()) + ")";
            std::weak_ptr<CRLoginViewKit> weak = self();
            // Deferred to the main run loop and held weakly, so a kit released in the meantime
            // skips the call.
            ns::runOnMain([weak, script] {
                if (auto kit = weak.lock())
                    kit->doJsFun(script);
            });
        } else {
            doClose();
        }
    } else {
        doClose();
    }

    auto serial = ns::as<ns::String>(params->objectForKey("serial"));
    auto record = serial ? m_login_dict.find(serial->utf8()) : m_login_dict.end();
    if (record == m_login_dict.end() || !record->second.tokenKey)
        return false;
    auto key = record->second.tokenKey;
    // The record is used once: a second reply with the same serial finds nothing and returns
    // false.
    m_login_dict.erase(record);

    if (params->objectForKey("access_token")) {
        // The token arrives encoded and is decoded with the key stored for this serial.
        m_access_token = TcApiTool::decodeAccessToken(ns::as<ns::String>(params->objectForKey("access_token")), key);
        if (auto openId = ns::as<ns::String>(params->objectForKey("openid")))
            m_open_id = openId;
        const int expiresIn = ns::str(text(params->objectForKey("expires_in")))->intValue();
        if (expiresIn != 0)
            m_expiration_date = ns::Date::now()->dateByAddingTimeInterval(expiresIn);
        // Success needs a token and an expiry from this very reply; anything less ends the
        // sign-on as failed rather than leaving it waiting for ever.
        if (!isEmpty(m_access_token) && expiresIn != 0)
            reportSuccess(serial);
        else
            reportFailure(ns::Error::create("", 0), serial);
        return true;
    }

    const std::string error = text(params->objectForKey("error"));
    if (error == "service_disabled_use_browser") {
        m_serial = serial;
        // The service asks for the browser: the serial is kept and the browser is tried, and
        // failing that the sign-on fails.
        if (!openWithSafari())
            reportFailure(ns::Error::create("", 0), serial);
    } else if (!params->objectForKey("error_code") && (error.empty() || error == "access_denied")) {
        // A plain denial, or a reply with neither error nor token, fails with a null error, unlike
        // the error object used for every other failure.
        reportFailure(nullptr, serial);
    } else {
        reportFailure(ns::Error::create("", 0), serial);
    }
    return true;
}

void CRLoginViewKit::doJsFun(const std::string& script)
{
    if (auto controller = webViewController()) {
        if (auto webView = controller->webview())
            webView->stringByEvaluatingJavaScriptFromString(script);
    }
    // The view is closed whether or not there was a web view to run the script in.
    doClose();
}

void CRLoginViewKit::webViewKitDidFinishedWithError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error)
{
    // Keeps the kit alive while the delegate callbacks below run.
    auto keep = self();
    if (!isEmpty(m_access_token) && m_expiration_date) {
        // A token present while the browser was used only clears the flag; the view is not closed
        // here.
        if (m_is_use_safari) {
            m_is_use_safari = false;
            return;
        }
        reportSuccess(m_serial);
    } else if (!m_is_use_safari) {
        // A user cancel is reported with a null error, and the flag is then cleared for the next
        // attempt.
        reportFailure(m_is_user_cancel ? nullptr : error, m_serial);
        m_is_user_cancel = false;
    }
    doClose();
}

void CRLoginViewKit::webViewKitDidLoadWithNetworkError(CRWebViewKit&, const std::shared_ptr<ns::Error>& error)
{
    // Network errors are not reported while the browser holds the sign-on.
    if (!m_is_use_safari)
        reportFailure(error, m_serial);
}

} // namespace corvo
