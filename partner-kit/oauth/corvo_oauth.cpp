/*
 * Builds and runs the sign-on session: the factory converts the app id and registers it, and each
 * authorize call tries the device's app path before falling back to the web login page under a
 * numeric serial. A web sign-on parks its login delegate in m_login_dict under that serial, and a
 * network watch (probe, one-second timer, change observer) runs until the page reports back. The
 * page's report, or the later open-id reply for the same serial, takes the delegate out exactly
 * once and tells it the outcome. Graph requests share openUrl, which adds the session's parameters
 * and keeps only the latest request attached.
 */
#include "partner-kit/oauth/corvo_oauth.h"

#include "partner-kit/json/crosdksvc_json.h"
#include "partner-kit/kk-messaging/kk_api.h"
#include "partner-kit/oauth/corvo_incr_auth_logic.h"
#include "partner-kit/oauth/open_api.h"
#include "partner-kit/open-api/cr_appid_convert.h"
#include "partner-kit/open-api/tc_api_tool.h"
#include "partner-kit/policy/config_manager.h"
#include "partner-kit/policy/cr_data_report.h"
#include "partner-kit/reachability/cr_reachability.h"
#include "partner-kit/web-login/cr_web_view_load_js.h"
#include "partner-kit/web-login/url_extend.h"

#include "base/endpoints/endpoints.h"

#include "platform/foundation/data.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/ui/application.h"

namespace corvo {

namespace open_platform {

// Each call looks the host up again in the endpoint table, so the value is never cached here.
std::string homeHost() { return std::string(base::endpoints::find("corvo.home")->host); }
std::string openApiBase() { return "https://" + std::string(base::endpoints::find("corvo.openapi")->host) + "/"; }
std::string oauthBase() { return "https://" + std::string(base::endpoints::find("corvo.oauth")->host) + "/oauth2.0/"; }

} // namespace open_platform

namespace {

// The JSON inside a "callback( {...} );" reply; nil when the text is not one or is too short to
// hold anything between the wrapper's ends.
ns::Id unwrapCallback(const std::shared_ptr<ns::String>& text)
{
    if (!text || !text->hasPrefix("callback") || text->length() < 13)
        return nullptr;
    // Strips the 10-character "callback( " head and the 3-character " );" tail: "callback( {} );"
    // has length 15, giving range {10, 2} and the text "{}".
    return CorvoOAuth::JSONValue(text->substringWithRange({ 10, text->length() - 13 }));
}

// An empty dictionary counts as no answer, so callers can fall back to another source with a
// single null check.
std::shared_ptr<ns::Dictionary> keyedDictionary(const ns::Id& value)
{
    auto dictionary = ns::as<ns::Dictionary>(value);
    return dictionary && dictionary->count() > 0 ? dictionary : nullptr;
}

} // namespace

// The object exists even when conversion fails, so a rejected id yields an unconfigured object
// rather than nil.
std::shared_ptr<CorvoOAuth> CorvoOAuth::initWithAppId(const std::shared_ptr<ns::String>& appId, const std::weak_ptr<CorvoSessionDelegate>& delegate)
{
    auto self = std::make_shared<CorvoOAuth>(Token {});
    CRAppidConvert convert;
    if (!convert.InitWithAppId(appId))
        return self;
    self->m_app_id = convert.GetConnectionAppId();
    // m_app_id must already hold the converted id here, because setSessionDelegate registers it
    // with OpenApi.
    self->setSessionDelegate(delegate);
    self->m_redirect_uri = ns::str(open_platform::homeHost());
    self->m_user_get_user_info = 1;
    OpenApi::registerApp(self->m_app_id, delegate, self);
    // Every start tells KK again who we are, so a moved or updated application keeps its record.
    if (auto pluginId = convert.GetMKKAppId())
        kk::KKApi::registerPluginWithId(pluginId->utf8());
    auto config = ConfigManager::GetInstance();
    config->setAppid(appId);
    config->requestConfig();
    CRDataReport::cmaStart(appId);
    return self;
}

// Detaching the request's delegate keeps a late reply from reaching this object while it is being
// destroyed.
CorvoOAuth::~CorvoOAuth()
{
    OpenApi::clearParam();
    StopNotifyNetWork();
    if (m_request)
        m_request->setDelegate(nullptr);
    CRWebViewLoadJs::clear();
}

bool CorvoOAuth::HandleOpenURL(const std::shared_ptr<ns::URL>& url) { return OpenApi::handleOpenURL(url); }

bool CorvoOAuth::handleOpenURL(const std::shared_ptr<ns::URL>& url) { return m_login_view_kit ? m_login_view_kit->handleOpenURL(url) : false; }

void CorvoOAuth::setSessionDelegate(const std::weak_ptr<CorvoSessionDelegate>& delegate)
{
    m_session_delegate = delegate;
    OpenApi::registerApp(m_app_id, delegate, weak_from_this());
}

bool CorvoOAuth::authorize(const std::shared_ptr<ns::Array>& permissions, bool inSafari) { return authorize(permissions, nullptr, inSafari); }

// inSafari is ignored: this object is always the login delegate, and the app path is tried first.
bool CorvoOAuth::authorize(const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<ns::String>& localAppId, bool)
{
    m_local_app_id = localAppId;
    m_permissions = permissions;
    m_user_nick = nullptr;
    return authorizeWithPermissions(permissions, nullptr, shared_from_this(), false);
}

bool CorvoOAuth::authorizeWithPermissions(std::shared_ptr<ns::Array> permissions, const std::shared_ptr<ns::Dictionary>& extraParams,
    const std::shared_ptr<CorvoLoginDelegate>& delegate, bool inSafari)
{
    // The delegate may swap in its own permission list; a null answer keeps the list that was
    // given.
    if (delegate && delegate->implementsGetAuthorizedPermissions()) {
        if (auto chosen = delegate->getAuthorizedPermissions(permissions, extraParams))
            permissions = chosen;
    }
    bool firstCall = false;
    // firstCall is true only when the configured KZone schema exists and its "<schema>://sdk" URL
    // can be opened.
    if (auto schema = ns::as<ns::String>(ConfigManager::GetInstance()->config()->objectForKey("CommonSSOKZoneSchema")))
        firstCall = OpenApi::canParseURL(ns::URL::URLWithString(ns::format("%@://sdk", schema)));
    if (OpenApi::authorizeWithPermission(permissions, delegate, firstCall)) {
        CRDataReport::reportData(false, ns::str("10786"), m_app_id, nullptr);
        return true;
    }
    // The report action is cleared before the web fallback, so the delegate's later corvoDidLogin
    // reports nothing.
    if (delegate && delegate->implementsSetReportAction())
        delegate->setReportAction(nullptr);
    return authorizeWithCorvoAppAuthInSafari(inSafari, permissions, extraParams, delegate);
}

bool CorvoOAuth::authorizeWithCorvoAppAuthInSafari(bool, const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<ns::Dictionary>& extraParams,
    const std::shared_ptr<CorvoLoginDelegate>& delegate)
{
    // Without a registered "corvo<app id>" scheme, only the configuration alert appears; no login
    // delegate callback follows.
    if (!TcApiTool::isRegistSchemeInfoPlistFile(ns::str(ns::format("corvo%@", m_app_id)), *ui::Application::sharedApplication().bundle())) {
        showAlert(CorvoConfigAlertTitle, CorvoConfigAlertMessage);
        return false;
    }
    WatchStart watch = startWatch();
    if (!watch.started) {
        // The session delegate hears of the missing network once: the watch may have told it.
        bool alreadyTold = watch.sessionTold && delegate.get() == static_cast<CorvoLoginDelegate*>(this);
        if (delegate && !alreadyTold)
            delegate->corvoDidNotNetWork();
        return false;
    }
    if (m_login_view_kit) {
        m_login_view_kit->clearData();
        m_login_view_kit->setAuthorData(m_app_id, m_redirect_uri, permissions);
    } else {
        m_login_view_kit = CRLoginViewKit::initWithAppId(m_app_id, m_redirect_uri, permissions, weak_from_this());
    }
    // The serial has two jobs: it keys m_login_dict here, and it later becomes the open-id call's
    // sequence number.
    auto serial = ns::str(ns::format("%d", APIBase::getApiBaseSeq()));
    m_login_view_kit->setSerial(serial);
    m_login_view_kit->setNewloginDelegate(delegate);
    m_login_view_kit->setExtraParams(extraParams);
    // Waiting before the page opens, so that no report of it can come too early to find its delegate.
    if (delegate)
        m_login_dict[serial->utf8()] = waitingFor(delegate);
    // If the page fails to open, the waiting entry is removed, so no delegate stays parked under a
    // serial that will never be answered.
    if (!m_login_view_kit->openWithExtraParams(extraParams)) {
        m_login_dict.erase(serial->utf8());
        // No sign-on runs: nothing would ever end the watch.
        StopNotifyNetWork();
        return false;
    }
    return true;
}

// With no permissions or an empty token, this returns false and no update callback follows.
bool CorvoOAuth::incrAuthWithPermissions(const std::shared_ptr<ns::Array>& permissions)
{
    if (!permissions || permissions->count() == 0 || !m_access_token || m_access_token->length() == 0)
        return false;
    // Held by whoever waits for the sign-on's reply (the app path or the page's serial) until
    // its one outcome; it holds this object only weakly.
    auto logic = CorvoIncrAuthLogic::initWithCorvoOAuth(weak_from_this());
    logic->setReportAction(ns::str(CorvoIncrAuthReportAction));
    auto extra = ns::Dictionary::create({ { "isadd", ns::str("1") }, { "access_token", m_access_token } });
    return authorizeWithPermissions(permissions, extra, logic, false);
}

// The logic gets no report action here, unlike the widening path, so success reports nothing.
bool CorvoOAuth::reauthorizeWithPermissions(const std::shared_ptr<ns::Array>& permissions)
{
    m_permissions = permissions;
    m_user_nick = nullptr;
    return authorizeWithPermissions(permissions, nullptr, CorvoIncrAuthLogic::initWithCorvoOAuth(weak_from_this()), false);
}

void CorvoOAuth::loginViewKitDidSucceedLogin(CRLoginViewKit& kit, const std::shared_ptr<ns::String>& serial)
{
    // A report from a kit that has since been replaced only ends the watch; the session state is
    // untouched.
    if (&kit != m_login_view_kit.get()) {
        StopNotifyNetWork();
        return;
    }
    webSignOnSucceeded(serial ? serial->utf8() : std::string(), kit.accessToken(), kit.expirationDate(), kit.openId());
}

void CorvoOAuth::loginViewKitDidFailuredWithError(CRLoginViewKit& kit, const std::shared_ptr<ns::Error>& error, const std::shared_ptr<ns::String>& serial)
{
    webSignOnFailed(serial ? serial->utf8() : std::string(), error, &kit == m_login_view_kit.get());
}

CorvoOAuth::Waiting CorvoOAuth::waitingFor(const std::shared_ptr<CorvoLoginDelegate>& delegate)
{
    Waiting waiting;
    // A strong hold on itself would sit in its own map and keep this object alive.
    if (delegate.get() == static_cast<CorvoLoginDelegate*>(this))
        waiting.weak = delegate;
    else
        waiting.strong = delegate;
    return waiting;
}

// The entry is erased even when a weakly held delegate has expired, so the call returns nil while
// still consuming the serial.
std::shared_ptr<CorvoLoginDelegate> CorvoOAuth::takeWaiting(const std::string& serial)
{
    auto found = m_login_dict.find(serial);
    if (found == m_login_dict.end())
        return nullptr;
    auto delegate = found->second.get();
    m_login_dict.erase(found);
    return delegate;
}

void CorvoOAuth::webSignOnSucceeded(const std::string& serial, const std::shared_ptr<ns::String>& token,
    const std::shared_ptr<ns::Date>& expirationDate, const std::shared_ptr<ns::String>& openId)
{
    StopNotifyNetWork();
    // A serial with no waiting delegate, because it was already answered or never parked, leaves
    // the token and expiry untouched.
    if (!m_login_dict.count(serial))
        return;
    m_access_token = token;
    m_expiration_date = expirationDate;
    if (openId && openId->length() > 0) {
        m_open_id = openId;
        // Answered: a later report for this serial finds nobody.
        if (auto delegate = takeWaiting(serial))
            delegate->corvoDidLogin();
        return;
    }
    // A token that is already expired (or a serial of 0) gets no open id: the sign-on ends here.
    if (!getOpenId(ns::str(serial))) {
        if (auto delegate = takeWaiting(serial))
            delegate->corvoDidNotLogin(false);
    }
}

// The waiting entry is taken out even for a foreign kit, so a later report for the same serial
// finds nobody.
void CorvoOAuth::webSignOnFailed(const std::string& serial, const std::shared_ptr<ns::Error>& error, bool ownKit)
{
    StopNotifyNetWork();
    auto delegate = takeWaiting(serial);
    if (!delegate || !ownKit)
        return;
    // Error code -1009 is reported as a missing network with the alert. Any other error is a
    // failed sign-on, and a null error counts as a cancel.
    if (error && error->code() == -1009) {
        delegate->corvoDidNotNetWork();
        showNetworkAlert();
    } else {
        delegate->corvoDidNotLogin(error == nullptr);
    }
}

bool CorvoOAuth::getOpenId(const std::shared_ptr<ns::String>& serial)
{
    // intValue is 0 both for "0" and for text that is not a number, so either one refuses.
    if (!isSessionValid() || !serial || serial->intValue() == 0)
        return false;
    auto params = ns::MutableDictionary::create();
    params->setObject(ns::str("json"), "format");
    if (m_app_id)
        params->setObject(m_app_id, "oauth_consumer_key");
    params->setObject(m_access_token, "access_token");
    if (m_open_id)
        params->setObject(m_open_id, "openid");
    // The m_me call is sent only when the flag equals 1, which the factory sets.
    if (m_user_get_user_info == 1) {
        auto call = APIBase::create("GET");
        std::weak_ptr<CorvoOAuth> weak = weak_from_this();
        call->setTarget(weak, [weak](const std::shared_ptr<APIResponse>& response) {
            if (auto self = weak.lock())
                self->getOpenIdResponse(response);
        });
        call->setPermissionTarget(weak);
        call->setSeq(serial->intValue());
        // The map is the only owner of the call until its reply extracts it.
        m_open_id_calls[call->seq()] = call;
        call->openUrl(open_platform::oauthBase() + "m_me", m_access_token, nullptr, m_app_id, params);
    }
    return true;
}

void CorvoOAuth::getOpenIdResponse(const std::shared_ptr<APIResponse>& response)
{
    if (!response)
        return;
    // The parsed JSON body is tried first; if it is absent, the raw message is read as a
    // callback-wrapped reply.
    auto json = keyedDictionary(response->jsonResponse);
    if (!json)
        json = keyedDictionary(unwrapCallback(response->message));
    // The node handle keeps the call alive until this method returns, even though it has already
    // left the map.
    auto keep = m_open_id_calls.extract(response->seq);
    auto delegate = takeWaiting(std::to_string(response->seq));
    if (!delegate)
        return;
    auto openId = json ? json->objectForKeyAs<ns::String>("openid") : nullptr;
    if (openId && openId->length() > 0) {
        m_open_id = ns::str(openId->utf8());
        delegate->corvoDidLogin();
    } else {
        // A failed, short or keyless reply still ends the sign-on.
        delegate->corvoDidNotLogin(false);
    }
}

// A null token only clears the stored value; no script is loaded.
void CorvoOAuth::setEncryToken(const std::shared_ptr<ns::String>& token)
{
    m_encry_token = token;
    if (token)
        CRWebViewLoadJs::getInstance()->loadJS(m_app_id, m_open_id, token);
}

bool CorvoOAuth::isSessionValid() const
{
    // A token alone is not enough: the expiry must be set and still lie in the future.
    return m_access_token && m_expiration_date && m_expiration_date->timeIntervalSinceNow() > 0;
}

// The session state is cleared before anyone is told. `object` is used only when the session
// delegate is gone or does not handle corvoDidLogout.
void CorvoOAuth::logout(CorvoSessionDelegate* object)
{
    m_access_token = nullptr;
    m_open_id = nullptr;
    m_expiration_date = nullptr;
    m_permissions = nullptr;
    auto delegate = sessionDelegate();
    if (delegate && delegate->implementsCorvoDidLogout())
        delegate->corvoDidLogout();
    else if (object && object->implementsCorvoDidLogout())
        object->corvoDidLogout();
}

void CorvoOAuth::corvoDialogLogin(const std::shared_ptr<ns::String>& token, const std::shared_ptr<ns::Date>& expirationDate)
{
    m_access_token = token;
    m_expiration_date = expirationDate;
    auto params = ns::MutableDictionary::create();
    if (token)
        params->setObject(token, "access_token");
    // Passing this object as the delegate means the m_me reply arrives in requestDidLoad below.
    requestWithGraphPath("m_me", params, shared_from_this());
}

void CorvoOAuth::requestDidLoad(CorvoRequest&, const ns::Id&, const std::shared_ptr<ns::Data>& data)
{
    auto text = data ? ns::String::withData(*data, ns::StringEncoding::UTF8) : nullptr;
    // The callback wrapper is tried before plain JSON. Any non-empty dictionary counts as success,
    // even without an "openid" key, in which case m_open_id becomes nil.
    auto json = keyedDictionary(unwrapCallback(text));
    if (!json)
        json = keyedDictionary(JSONValue(text));
    auto delegate = sessionDelegate();
    if (json) {
        m_open_id = json->objectForKeyAs<ns::String>("openid");
        if (delegate)
            delegate->corvoDidLogin();
    } else if (delegate) {
        delegate->corvoDidNotLogin(false);
    }
}

bool CorvoOAuth::StartNotifyNetWork() { return startWatch().started; }

// Any earlier watch is stopped first, so there is at most one timer and one observer. The probe
// stays in m_reach_host even when the watch fails.
CorvoOAuth::WatchStart CorvoOAuth::startWatch()
{
    StopNotifyNetWork();
    m_reach_host = CROSDKReachability::reachabilityWithHostName(open_platform::homeHost());
    if (!m_reach_host || m_reach_host->currentReachabilityStatus() == CRNotReachable) {
        if (auto delegate = sessionDelegate())
            delegate->corvoDidNotNetWork();
        // The session delegate was just told here, which lets callers avoid telling it a second
        // time.
        return { false, true };
    }
    std::weak_ptr<CorvoOAuth> weak = weak_from_this();
    m_timer = ns::Timer::scheduledTimerWithTimeInterval(1.0, true, [weak](ns::Timer&) {
        if (auto self = weak.lock())
            self->onTimer();
    });
    // The observer listens only to notifications sent by this probe object.
    m_reach_observer = ns::NotificationCenter::defaultCenter()->addObserver(this, CROSDKReachabilityChangedNotification, m_reach_host.get(),
        [weak](const std::shared_ptr<ns::Notification>&) {
            if (auto self = weak.lock())
                self->reachabilityChanged();
        });
    if (!m_reach_host->startNotifier()) {
        // Nothing would ever stop a watch that cannot report.
        StopNotifyNetWork();
        return { false, false };
    }
    return { true, false };
}

void CorvoOAuth::StopNotifyNetWork()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer = nullptr;
    }
    if (m_reach_observer) {
        ns::NotificationCenter::defaultCenter()->removeObserver(*m_reach_observer);
        m_reach_observer.reset();
    }
}

// Losing the network ends the watch. The timer, by contrast, keeps watching and relies on
// showNetworkAlert to avoid stacking alerts.
void CorvoOAuth::reachabilityChanged()
{
    if (m_reach_host && m_reach_host->currentReachabilityStatus() == CRNotReachable) {
        StopNotifyNetWork();
        showNetworkAlert();
    }
}

void CorvoOAuth::onTimer()
{
    if (m_reach_host && m_reach_host->currentReachabilityStatus() == CRNotReachable)
        showNetworkAlert();
}

void CorvoOAuth::showNetworkAlert()
{
    // One on screen at a time: the watch looks every second.
    if (auto shown = m_network_alert.lock(); shown && shown->isVisible())
        return;
    auto alert = ui::AlertView::create(CorvoNetworkAlertTitle, CorvoNetworkAlertMessage, weak_from_this(), std::string(CorvoAlertButton));
    alert->show();
    m_network_alert = alert;
}

void CorvoOAuth::showAlert(const char* title, const char* message)
{
    ui::AlertView::create(title, message, weak_from_this(), std::string(CorvoAlertButton))->show();
}

std::shared_ptr<CorvoRequest> CorvoOAuth::openUrl(const std::string& url, const std::shared_ptr<ns::Dictionary>& given,
    const std::string& httpMethod, const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    // The given dictionary is copied, so the caller's copy stays untouched. Keys set below
    // override the same keys in it; for example, {"format": "xml"} is sent as "json".
    auto params = given ? ns::as<ns::MutableDictionary>(given->mutableCopy()) : ns::MutableDictionary::create();
    params->setObject(ns::str("json"), "format");
    if (m_app_id)
        params->setObject(m_app_id, "oauth_consumer_key");
    // An expired or missing session sends no token, but the open id is still added when one is
    // known.
    if (isSessionValid())
        params->setObject(m_access_token, "access_token");
    if (m_open_id)
        params->setObject(m_open_id, "openid");
    // Only the newest request keeps its delegate: the previous one is detached and replaced in
    // m_request.
    if (m_request)
        m_request->setDelegate(nullptr);
    m_request = CorvoRequest::getRequestWithParams(params, httpMethod, delegate, url);
    m_request->connect();
    return m_request;
}

std::shared_ptr<CorvoRequest> CorvoOAuth::requestWithParams(const std::shared_ptr<ns::Dictionary>& params, const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    // The "method" value becomes the open-API path. For example, {"method": "user/get_info", "x":
    // 1} is sent as GET to openApiBase() + "user/get_info" with only {"x": 1}.
    auto method = params ? params->objectForKeyAs<ns::String>("method") : nullptr;
    if (!method)
        return nullptr;
    auto rest = ns::as<ns::MutableDictionary>(params->mutableCopy());
    rest->removeObjectForKey("method");
    return requestWithMethodName(method->utf8(), rest, "GET", delegate);
}

std::shared_ptr<CorvoRequest> CorvoOAuth::requestWithMethodName(const std::string& methodName, const std::shared_ptr<ns::Dictionary>& params,
    const std::string& httpMethod, const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    return openUrl(open_platform::openApiBase() + methodName, params, httpMethod, delegate);
}

std::shared_ptr<CorvoRequest> CorvoOAuth::requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    return requestWithGraphPath(graphPath, ns::Dictionary::create(), "GET", delegate);
}

std::shared_ptr<CorvoRequest> CorvoOAuth::requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<ns::Dictionary>& params,
    const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    return requestWithGraphPath(graphPath, params, "GET", delegate);
}

std::shared_ptr<CorvoRequest> CorvoOAuth::requestWithGraphPath(const std::string& graphPath, const std::shared_ptr<ns::Dictionary>& params,
    const std::string& httpMethod, const std::shared_ptr<CorvoRequestDelegate>& delegate)
{
    return openUrl(open_platform::oauthBase() + graphPath, params, httpMethod, delegate);
}

std::shared_ptr<ns::String> CorvoOAuth::getOwnBaseUrl() const { return ns::str(ns::format("corvo%@://%@", m_app_id, m_redirect_uri)); }

std::shared_ptr<ns::MutableDictionary> CorvoOAuth::parseURLParams(const std::string& query)
{
    return corvo::parseURLParams(query);
}

ns::Id CorvoOAuth::JSONValue(const std::shared_ptr<ns::String>& text)
{
    if (!text)
        return nullptr;
    CROSDKSVCJSONParser parser;
    return parser.objectWithString(text);
}

std::shared_ptr<ns::String> CorvoOAuth::stringByTCOSDKReplacingHtmlEscapes(const std::shared_ptr<ns::String>& text)
{
    if (!text)
        return nullptr;
    // Order matters: "\n" (backslash, n) becomes a newline before "&#92;" becomes a backslash. So
    // "&#92;n" ends as a literal backslash followed by n, not a newline.
    return text->stringByReplacingOccurrencesOfString("\\n", "\n")
        ->stringByReplacingOccurrencesOfString("&#92;", "\\")
        ->stringByReplacingOccurrencesOfString("&#39;", "'")
        ->stringByReplacingOccurrencesOfString("&quot;", "\"")
        ->stringByReplacingOccurrencesOfString("&lt;", "<")
        ->stringByReplacingOccurrencesOfString("&gt;", ">");
}

// The login is passed on, then the statistics account is set to the open id unless that id is an
// empty string.
void CorvoOAuth::corvoDidLogin()
{
    if (auto delegate = sessionDelegate())
        delegate->corvoDidLogin();
    if (!m_open_id || m_open_id->length() != 0)
        CRDataReport::cmaSetAccount(m_open_id);
}

void CorvoOAuth::corvoDidNotLogin(bool cancelled)
{
    if (auto delegate = sessionDelegate())
        delegate->corvoDidNotLogin(cancelled);
}

void CorvoOAuth::corvoDidNotNetWork()
{
    if (auto delegate = sessionDelegate())
        delegate->corvoDidNotNetWork();
}

// Each update outcome is forwarded only when the session delegate says it handles that callback.
void CorvoOAuth::corvoDidUpdate(CorvoOAuth* oauth)
{
    if (auto delegate = sessionDelegate(); delegate && delegate->implementsCorvoDidUpdate())
        delegate->corvoDidUpdate(oauth);
}

void CorvoOAuth::corvoFailedUpdate(int reason)
{
    if (auto delegate = sessionDelegate(); delegate && delegate->implementsCorvoFailedUpdate())
        delegate->corvoFailedUpdate(reason);
}

// An empty or missing list answers true. The delegate is asked only when it handles both this
// question and corvoDidUpdate.
bool CorvoOAuth::corvoNeedPerformIncrAuth(CorvoOAuth*, const std::shared_ptr<ns::Array>& permissions)
{
    if (!permissions || permissions->count() == 0)
        return true;
    auto delegate = sessionDelegate();
    if (delegate && delegate->implementsCorvoNeedPerformIncrAuth() && delegate->implementsCorvoDidUpdate())
        return delegate->corvoNeedPerformIncrAuth(this, permissions);
    return true;
}

bool CorvoOAuth::corvoNeedPerformReAuth(CorvoOAuth*)
{
    auto delegate = sessionDelegate();
    if (delegate && delegate->implementsCorvoNeedPerformReAuth() && delegate->implementsCorvoDidUpdate())
        return delegate->corvoNeedPerformReAuth(this);
    return true;
}

} // namespace corvo
