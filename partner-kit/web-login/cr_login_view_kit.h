// CRLoginViewKit: the web sign-on. Opens the open platform's login page in the kit's own window
// (it is a CRWebViewKit and its own page delegate), watches every navigation of the page for the
// redirect that carries the token, hands the sign-on to the browser when the page asks, and reads
// the browser's reply on the "corvo" + app id scheme, decoding its token with the per-attempt key.
// Results go to the login delegate, tagged with the serial the session gave the sign-on.
//
// Rules:
//  - Main thread only. Delegates are not owned.
//  - A page that keeps loading itself is stopped after 21 counted loads.
//  - A browser reply is read once: its record (serial -> token key) goes when it is read; replies
//    for unknown serials do nothing.
//  - A reply's "cb" is run as a page callback only when it is a plain dotted identifier, with the
//    reply's JSON (U+2028 and U+2029 escaped) as its one argument; otherwise the page just closes.
//  - Token values are never written to the log.
#pragma once

#include "partner-kit/screens/cr_web_view_kit.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace corvo {

class CRLoginViewKit;
class CorvoLoginDelegate;

// Both optional; the defaults hear nothing.
class CRLoginViewDelegate {
public:
    virtual ~CRLoginViewDelegate() = default;
    // A token and expiry date are on the kit.
    virtual void loginViewKitDidSucceedLogin(CRLoginViewKit&, const std::shared_ptr<ns::String>& /*serial*/) { }
    // The sign-on ended without a token; a nil error means the user cancelled.
    virtual void loginViewKitDidFailuredWithError(CRLoginViewKit&, const std::shared_ptr<ns::Error>&, const std::shared_ptr<ns::String>& /*serial*/) { }
};

class CRLoginViewKit final : public CRWebViewKit, public CRWebViewKitDelegate {
public:
    // After this many counted loads of the page the next navigation is refused.
    static constexpr uint32_t LoopGuard = 21;

    static std::shared_ptr<CRLoginViewKit> create();
    static std::shared_ptr<CRLoginViewKit> initWithAppId(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI,
        std::shared_ptr<ns::Array> permissions, std::weak_ptr<CRLoginViewDelegate> loginDelegate);
    ~CRLoginViewKit() override;

    void setAuthorData(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI, std::shared_ptr<ns::Array> permissions);
    // Clears token, open id, error URL, expiry, the application's delegate, permissions and
    // redirect URI (not the browser records, not the serial).
    void clearData();
    // Clears token, open id and expiry.
    void cleanUp();

    // The login page in the kit's window; false without an app id.
    bool openWithExtraParams(const std::shared_ptr<ns::Dictionary>& extra);
    bool open() override;
    bool openWithAppId(std::shared_ptr<ns::String> appId, std::shared_ptr<ns::String> redirectURI, std::shared_ptr<ns::Array> permissions,
        std::weak_ptr<CRLoginViewDelegate> loginDelegate);
    // The login page in the browser; false when it cannot be opened there.
    bool openWithSafariAndExtraParams(const std::shared_ptr<ns::Dictionary>& extra);
    bool openWithSafari() { return openWithSafariAndExtraParams(nullptr); }
    void openWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate) override;
    void loadURL(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate) override;
    // "corvo" + app id + "://" + redirect URI.
    std::shared_ptr<ns::String> getOwnBaseUrl() const;

    // A reply from the browser; true once its serial's record has been read.
    bool handleOpenURL(const std::shared_ptr<ns::URL>& url);
    // Runs the script in the page, then closes it.
    void doJsFun(const std::string& script);

    // The page's events (the kit is its own page delegate).
    bool webViewKitShouldStartLoadWithRequest(CRWebViewKit&, const std::shared_ptr<net::URLRequest>&, ui::WebViewNavigationType) override;
    void webViewKitDidFinishedWithError(CRWebViewKit&, const std::shared_ptr<ns::Error>&) override;
    void webViewKitDidLoadWithNetworkError(CRWebViewKit&, const std::shared_ptr<ns::Error>&) override;

    // Where the login page lives: the https OAuth base + "m_authorize".
    static std::string loginPageURL();
    // The redirect URI used when none is given: the open platform's home page.
    static std::string defaultRedirectURI();

    const std::shared_ptr<ns::String>& accessToken() const { return m_access_token; }
    const std::shared_ptr<ns::String>& openId() const { return m_open_id; }
    const std::shared_ptr<ns::Date>& expirationDate() const { return m_expiration_date; }
    const std::shared_ptr<ns::String>& appId() const { return m_app_id; }
    void setAppId(std::shared_ptr<ns::String> appId) { m_app_id = std::move(appId); }
    const std::shared_ptr<ns::String>& redirectURI() const { return m_redirect_uri; }
    void setRedirectURI(std::shared_ptr<ns::String> uri) { m_redirect_uri = std::move(uri); }
    const std::shared_ptr<ns::Array>& permissions() const { return m_permissions; }
    void setPermissions(std::shared_ptr<ns::Array> permissions) { m_permissions = std::move(permissions); }
    std::shared_ptr<CRLoginViewDelegate> loginDelegate() const { return m_login_delegate.lock(); }
    void setLoginDelegate(std::weak_ptr<CRLoginViewDelegate> delegate) { m_login_delegate = std::move(delegate); }
    const std::shared_ptr<ns::Dictionary>& extraParams() const { return m_extra_params; }
    void setExtraParams(std::shared_ptr<ns::Dictionary> extra) { m_extra_params = std::move(extra); }
    const std::shared_ptr<ns::String>& errorUrl() const { return m_error_url; }
    const std::shared_ptr<ns::String>& serial() const { return m_serial; }
    void setSerial(std::shared_ptr<ns::String> serial) { m_serial = std::move(serial); }
    void setNewloginDelegate(std::weak_ptr<CorvoLoginDelegate> delegate) { m_new_login_delegate = std::move(delegate); }
    uint32_t loginCount() const { return m_login_count; }
    bool isUseSafari() const { return m_is_use_safari; }
    // Browser sign-ons waiting for their reply.
    size_t pendingBrowserSignOns() const { return m_login_dict.size(); }

private:
    struct SafariRecord {
        std::shared_ptr<ns::String> tokenKey;
        std::weak_ptr<CorvoLoginDelegate> newLoginDel;
    };

    CRLoginViewKit() = default;
    std::shared_ptr<CRLoginViewKit> self() { return std::static_pointer_cast<CRLoginViewKit>(shared_from_this()); }
    // Cuts the scheme off the redirect URI (the home page when none); answers "auth://" + it.
    std::string normalizeRedirectURI();
    std::shared_ptr<ns::MutableDictionary> loginParameters(const std::shared_ptr<ns::Dictionary>& extra, bool browser, const std::string& key);
    void reportSuccess(const std::shared_ptr<ns::String>& serial);
    void reportFailure(const std::shared_ptr<ns::Error>& error, const std::shared_ptr<ns::String>& serial);

    bool m_is_use_safari = false;
    bool m_is_browser_error = false;
    bool m_is_user_cancel = false;
    uint32_t m_login_count = 0;
    std::shared_ptr<ns::String> m_access_token;
    std::shared_ptr<ns::String> m_open_id;
    std::shared_ptr<ns::Date> m_expiration_date;
    std::shared_ptr<ns::String> m_app_id;
    std::shared_ptr<ns::String> m_redirect_uri;
    std::shared_ptr<ns::Array> m_permissions;
    std::weak_ptr<CRLoginViewDelegate> m_login_delegate;
    std::shared_ptr<ns::Dictionary> m_extra_params;
    std::shared_ptr<ns::String> m_error_url;
    std::map<std::string, SafariRecord> m_login_dict;
    std::shared_ptr<ns::String> m_serial;
    std::weak_ptr<CorvoLoginDelegate> m_new_login_delegate;
};

} // namespace corvo
