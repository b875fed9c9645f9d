// The Pipit sign-on served inside the application when the client is missing or too old: the
// OAuth page in a web view floating over the window, whose redirect carrying the result becomes
// a PPAuthorizeResponse delivered as if the client had answered; and the alert that offers to
// download the client for any other request.
//
// Rules:
//  - Main thread only. A shown view is kept by the view tree until it hides; the connector
//    keeps no reference.
//  - Every page the web view is about to load is looked at: an address whose fragment (else
//    query) holds both "error" and "error_code" ends with -3, one holding both "access_token"
//    and "expires_in" with 0; such a page is never loaded. The close button ends with -1.
//  - The OAuth host's cookies are cleared when the view shows and when it hides, so every
//    sign-on starts afresh.
#pragma once

#include "connectors/pipit/transfer_objects.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class ActivityIndicatorView;
class Button;
} // namespace ui

namespace pipit {

class PPAuthorizeWebView final : public ui::View, public ui::WebViewDelegate {
public:
    static std::shared_ptr<PPAuthorizeWebView> initWithAuthorizeRequest(std::shared_ptr<PPAuthorizeRequest> request);
    ~PPAuthorizeWebView() override;

    std::string_view className() const override { return "PPAuthorizeWebView"; }

    void show();
    void hide();

    const std::shared_ptr<PPAuthorizeRequest>& authorizeRequest() const { return m_request; }
    const std::shared_ptr<ui::WebView>& webView() const { return m_web_view; }
    const std::shared_ptr<ui::Button>& closeButton() const { return m_close_button; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return m_indicator; }
    const std::shared_ptr<ui::View>& modalBackgroundView() const { return m_modal_background; }

    // The page's address: the authorisation URL with the request's parameters.
    std::string authorizeAddress() const;

    // Tells the page whether it lies in landscape (a script; nothing calls it on a turn).
    void updateWebOrientation();

    // What a redirect to `url` means: the result code and the parameters the page sent, or
    // nothing when it carries no result.
    struct Result {
        int code;
        std::shared_ptr<ns::Dictionary> info;
    };
    static std::optional<Result> resultOfAddress(const std::string& url);
    // Whether `url` goes to the redirect address `redirect` (scheme, host, port and path alike),
    // whatever its query and fragment: the only address a result is taken from, so that a page
    // inside the flow cannot hand over a token of its choosing.
    static bool isRedirectAddress(const std::string& url, const std::string& redirect);
    // The seconds an "expires_in" value gives: its leading decimal number, 0 when it has none or
    // one no date can hold (a page must not make the expiry unstorable).
    static double expiresInSeconds(const Text& value);
    // The text after the last `split` as the query of a fixed placeholder address; nil when
    // `split` does not occur.
    static Text fixedUrlStringFromURL(const std::string& url, char split);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;

    bool shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType) override;
    void didFinishLoad(ui::WebView&) override;
    void didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>&) override;

private:
    explicit PPAuthorizeWebView(std::shared_ptr<PPAuthorizeRequest> request);
    void build();
    bool shouldRotateToOrientation(int orientation) const;
    cg::AffineTransform transformForOrientation() const;
    void sizeToFitOrientation(bool transform);
    void deviceOrientationDidChange();
    void addObservers();
    void removeObservers();
    // Animates to `transform` over `seconds`; then `next` runs, while the view lives.
    void animateBounce(const cg::AffineTransform& transform, double seconds, void (PPAuthorizeWebView::*next)());
    void bounce1AnimationStopped();
    void bounce2AnimationStopped();
    void bounce3AnimationStopped();
    void showIndicator();
    void hideIndicator();
    void load();
    void showWebView();
    void cleanCookies();
    void closeButtonPressed();
    void authorizeDidFinishWithResponseCode(int code, const std::shared_ptr<ns::Dictionary>& info);

    std::shared_ptr<PPAuthorizeRequest> m_request;
    std::shared_ptr<ui::WebView> m_web_view;
    std::shared_ptr<ui::Button> m_close_button;
    std::shared_ptr<ui::View> m_modal_background;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    int m_previous_orientation = 0;
    bool m_observing = false;
};

// Asks whether to download the Pipit client for an object that found none.
class InstallPipitAppAlert final : public ui::AlertViewDelegate, public std::enable_shared_from_this<InstallPipitAppAlert> {
public:
    // Keeps the object and shows the question.
    void alertWithTransferObject(const std::shared_ptr<PPDataTransferObject>& object);
    const std::shared_ptr<PPDataTransferObject>& transferObject() const { return m_transfer_object; }
    void setTransferObject(std::shared_ptr<PPDataTransferObject> object) { m_transfer_object = std::move(object); }

    // The client's download page.
    static std::string downloadAddress();

    void willDismissWithButtonIndex(ui::AlertView& alert, long index) override;

private:
    std::shared_ptr<PPDataTransferObject> m_transfer_object;
};

} // namespace pipit
