/*
 * Shows a modal web page for Pipit authorization and turns the page's redirect into a response.
 * initWithAuthorizeRequest builds the view; show sizes it, covers the key window, bounces it in
 * and only then loads the authorize address. The web view delegate watches each navigation, and
 * once one reaches the request's redirect address carrying a token or an error, it finishes with a
 * PPAuthorizeResponse handed to PipitSDK. While the view is shown, orientation notifications
 * resize and rotate it. InstallPipitAppAlert asks whether to download the client, and on cancel it
 * answers the held request with code -4.
 */
#include "connectors/pipit/authorize_web_view.h"

#include "connectors/pipit/coding_internal.h"
#include "connectors/pipit/pipit_sdk.h"
#include "connectors/pipit/web_view_drawing.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/graphics/context.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace pipit {

namespace {

// Only the query after it is ever read; the address is never loaded.
constexpr const char* PlaceholderPrefix = "http://placeholder?";

// Translucent grey behind the page; the border below is the same grey, opaque.
const cg::Color BackdropColour { 0.3, 0.3, 0.3, 0.8 };
const cg::Color BorderColour { 0.3, 0.3, 0.3, 1.0 };

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

int statusBarOrientation() { return static_cast<int>(ui::StatusBar::orientation()); }

// Status-bar orientations 3 and 4 count as landscape here and in transformForOrientation.
bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

} // namespace

// Construction and build are split because build calls shared(), which needs the view already held
// by a shared_ptr; views made here get that order.
std::shared_ptr<PPAuthorizeWebView> PPAuthorizeWebView::initWithAuthorizeRequest(std::shared_ptr<PPAuthorizeRequest> request)
{
    auto view = std::shared_ptr<PPAuthorizeWebView>(new PPAuthorizeWebView(std::move(request)));
    view->build();
    return view;
}

// Starts with a zero frame; sizeToFitOrientation sets the real one during show.
PPAuthorizeWebView::PPAuthorizeWebView(std::shared_ptr<PPAuthorizeRequest> request)
    : ui::View(cg::RectZero)
    , m_request(std::move(request))
{
}

// Otherwise only hide removes the observer; this covers a view freed while still registered.
PPAuthorizeWebView::~PPAuthorizeWebView()
{
    if (m_observing)
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

void PPAuthorizeWebView::build()
{
    setBackgroundColor(cg::Color::clearColor());
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setContentMode(ui::ContentMode::Redraw);

    m_web_view = ui::WebView::create();
    // The view's own reference, as a delegate that the web view does not own.
    m_web_view->setDelegate(std::shared_ptr<ui::WebViewDelegate>(std::static_pointer_cast<PPAuthorizeWebView>(shared()), this));
    m_web_view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(m_web_view);

    m_close_button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_close_button->setImage(ui::imageNamed("PipitSDK.bundle/images/close.png"), ui::ControlStateNormal);
    m_close_button->setTitleColor(cg::Color(167 / 255.0, 184 / 255.0, 216 / 255.0, 1), ui::ControlStateNormal);
    m_close_button->setTitleColor(cg::Color::whiteColor(), ui::ControlStateHighlighted);
    m_close_button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(12));
    // The close button captures a weak pointer, so its target never keeps the view alive, and a
    // press after the view is gone does nothing.
    std::weak_ptr<PPAuthorizeWebView> weak = std::static_pointer_cast<PPAuthorizeWebView>(shared());
    m_close_button->addTarget(this, [weak](ui::Control&, ui::Event*) {
        if (auto view = weak.lock())
            view->closeButtonPressed();
    }, ui::ControlEventTouchUpInside);
    m_close_button->setAutoresizingMask(ui::ViewAutoresizingFlexibleRightMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    addSubview(m_close_button);

    m_indicator = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_indicator->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin
        | ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    addSubview(m_indicator);

    // Empty backdrop; showWebView sizes it to the window and makes it this view's parent, and hide
    // removes both.
    m_modal_background = ui::View::create();
}

// ---- drawing

void PPAuthorizeWebView::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // Fills the whole rect with the backdrop, then strokes a border inset by 10 points; for a
    // 300×400 rect at the origin the border is (10, 11, 280, 379).
    pipit::drawRect(context, rect, BackdropColour, 0);
    strokeLines(context, cg::RectMake(std::ceil(rect.origin.x + 10), std::ceil(rect.origin.y + 10) + 1, rect.size.width - 20, rect.size.height - 21), BorderColour);
}

// ---- orientation and size

bool PPAuthorizeWebView::shouldRotateToOrientation(int orientation) const
{
    // Only orientations 1 to 4 trigger a rotation, and never the one last sized for, so repeated
    // notifications are ignored.
    return orientation != m_previous_orientation && orientation >= 1 && orientation <= 4;
}

cg::AffineTransform PPAuthorizeWebView::transformForOrientation() const
{
    // Angles per status-bar orientation: 2 turns half a circle, 3 a quarter and 4 three quarters;
    // any other value leaves the view upright.
    switch (statusBarOrientation()) {
    case 2: return cg::AffineTransformMakeRotation(-std::numbers::pi);
    case 3: return cg::AffineTransformMakeRotation(std::numbers::pi / 2);
    case 4: return cg::AffineTransformMakeRotation(3 * std::numbers::pi / 2);
    default: return cg::AffineTransformIdentity;
    }
}

void PPAuthorizeWebView::sizeToFitOrientation(bool transform)
{
    // The identity goes on first so setFrame works on an unrotated view; the rotation is put back
    // afterwards.
    if (transform)
        setTransform(cg::AffineTransformIdentity);
    cg::Rect frame = ui::Screen::mainScreen().applicationFrame();
    // On a pad the view takes 60% of the application frame, elsewhere all of it; a 768×1004 frame
    // gives floor(460.8)=460 by floor(602.4)=602, and in landscape the frame becomes 602 wide by
    // 460 high before the rotation turns it.
    double factor = isPad() ? 0.6 : 1.0;
    // Recorded here so shouldRotateToOrientation can skip the orientation already applied.
    m_previous_orientation = statusBarOrientation();
    double width = std::floor(factor * frame.size.width), height = std::floor(factor * frame.size.height);
    setFrame(isLandscape(m_previous_orientation) ? cg::RectMake(0, 0, height, width) : cg::RectMake(0, 0, width, height));
    // Centred on the application frame, with each half rounded up.
    setCenter({ frame.origin.x + std::ceil(frame.size.width / 2), frame.origin.y + std::ceil(frame.size.height / 2) });
    if (transform)
        setTransform(transformForOrientation());
}

void PPAuthorizeWebView::deviceOrientationDidChange()
{
    if (!shouldRotateToOrientation(statusBarOrientation()))
        return;
    ui::View::beginAnimations();
    ui::View::setAnimationCurve(ui::ViewAnimationCurve::EaseInOut);
    // Uses the status bar's own duration so the resize runs alongside its rotation.
    ui::View::setAnimationDuration(ui::StatusBar::orientationAnimationDuration());
    sizeToFitOrientation(true);
    ui::View::commitAnimations();
}

void PPAuthorizeWebView::updateWebOrientation()
{
    // Tells the loaded page through a body attribute: landscape sets orientation to 90, and
    // portrait removes it.
    if (isLandscape(statusBarOrientation()))
        m_web_view->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);");
    else
        m_web_view->stringByEvaluatingJavaScriptFromString("document.body.removeAttribute('orientation');");
}

void PPAuthorizeWebView::addObservers()
{
    // The flag makes repeated calls register only once and lets the destructor know whether to
    // unregister.
    if (m_observing)
        return;
    m_observing = true;
    std::weak_ptr<PPAuthorizeWebView> weak = std::static_pointer_cast<PPAuthorizeWebView>(shared());
    // Weak capture: a notification arriving after the view is freed does nothing.
    ns::NotificationCenter::defaultCenter()->addObserver(this, ui::DeviceOrientationDidChangeNotification, nullptr, [weak](const std::shared_ptr<ns::Notification>&) {
        if (auto view = weak.lock())
            view->deviceOrientationDidChange();
    });
}

void PPAuthorizeWebView::removeObservers()
{
    if (!m_observing)
        return;
    m_observing = false;
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

// ---- showing

void PPAuthorizeWebView::animateBounce(const cg::AffineTransform& transform, double seconds, void (PPAuthorizeWebView::*next)())
{
    // Each step animates to the given transform and, when it stops, calls next only if the view
    // still exists, so the chain 1.1 → 0.9 → 1.0 → load ends early if the view goes away.
    std::weak_ptr<PPAuthorizeWebView> weak = std::static_pointer_cast<PPAuthorizeWebView>(shared());
    ui::View::beginAnimations();
    ui::View::setAnimationDuration(seconds);
    ui::View::setAnimationDidStopSelector([weak, next](const std::string&, bool, void*) {
        if (auto view = weak.lock())
            (view.get()->*next)();
    });
    setTransform(transform);
    ui::View::commitAnimations();
}

void PPAuthorizeWebView::bounce1AnimationStopped()
{
    // Second step: from 1.1 down to 0.9 of the upright size in 0.15 s.
    animateBounce(cg::AffineTransformScale(transformForOrientation(), 0.9, 0.9), 0.15, &PPAuthorizeWebView::bounce2AnimationStopped);
}

void PPAuthorizeWebView::bounce2AnimationStopped()
{
    // Third step: back to exactly the upright transform, after which the page loads.
    animateBounce(transformForOrientation(), 0.15, &PPAuthorizeWebView::bounce3AnimationStopped);
}

void PPAuthorizeWebView::bounce3AnimationStopped()
{
    // The authorize page is requested only after the bounce ends.
    load();
}

void PPAuthorizeWebView::showIndicator()
{
    m_indicator->sizeToFit();
    m_indicator->startAnimating();
    // Centred on the web view, which show has already framed.
    m_indicator->setCenter(m_web_view->center());
}

void PPAuthorizeWebView::hideIndicator()
{
    m_indicator->stopAnimating();
}

std::string PPAuthorizeWebView::authorizeAddress() const
{
    // Query for the web authorize page; client_id and packagename come from the request's app when
    // it has one, otherwise they are passed as absent.
    auto params = ns::MutableDictionary::create();
    const auto& app = m_request->app;
    putText(*params, "response_type", "code");
    putText(*params, "display", "mobile");
    putText(*params, "client_id", app ? app->appKey : std::nullopt);
    putText(*params, "redirect_uri", m_request->redirectURI);
    putText(*params, "scope", m_request->scope);
    putText(*params, "packagename", app ? app->bundleID : std::nullopt);
    putText(*params, "key_hash", PipitSDK::hashKey());
    // A failed serialization leaves the address empty; load sends a request only when
    // URLWithString yields a URL.
    return PipitSDK::serializeURLString(PipitSDK::webAuthorizeURL(), *params).value_or("");
}

void PPAuthorizeWebView::load()
{
    auto url = ns::URL::URLWithString(authorizeAddress());
    if (url)
        m_web_view->loadRequest(net::URLRequest::requestWithURL(url));
}

void PPAuthorizeWebView::showWebView()
{
    auto& application = ui::Application::sharedApplication();
    auto window = application.keyWindow();
    // Falls back to the first window when there is no key window; with no window at all, nothing
    // is added.
    if (!window) {
        auto windows = application.windows();
        if (!windows.empty())
            window = windows.front();
    }
    if (!window)
        return;
    m_modal_background->setFrame(window->frame());
    // The backdrop covers the whole window and holds this view, keeping it alive while it is
    // shown.
    m_modal_background->addSubview(shared());
    window->addSubview(m_modal_background);

    cg::AffineTransform upright = transformForOrientation();
    // Starts nearly invisible at 0.001 scale and grows to 1.1 in 0.2 s, the first bounce step.
    setTransform(cg::AffineTransformScale(upright, 0.001, 0.001));
    animateBounce(cg::AffineTransformScale(upright, 1.1, 1.1), 0.2, &PPAuthorizeWebView::bounce1AnimationStopped);
}

void PPAuthorizeWebView::cleanCookies()
{
    // Clears cookies for the authorize host on both show and hide, so a sign-in session does not
    // carry over from one showing to the next.
    if (auto host = ns::URL::URLWithString(PipitSDK::webAuthorizeHost()))
        net::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookiesForURL(*host);
}

void PPAuthorizeWebView::show()
{
    cleanCookies();
    // The frames below depend on bounds, so sizing comes first; the web view sits 11 points
    // inside, matching drawRect's border.
    sizeToFitOrientation(false);
    m_close_button->sizeToFit();
    m_close_button->setFrame(cg::RectMake(2, 2, 29, 29));
    m_web_view->setFrame(cg::RectMake(11, 11, bounds().size.width - 22, bounds().size.height - 21));
    showWebView();
    showIndicator();
    addObservers();
}

void PPAuthorizeWebView::hide()
{
    // Holds the view while it is removed from the backdrop and the window, which may hold its
    // other references.
    auto self = shared();
    cleanCookies();
    removeObservers();
    m_web_view->stopLoading();
    m_modal_background->removeFromSuperview();
    removeFromSuperview();
}

void PPAuthorizeWebView::closeButtonPressed()
{
    // Closing reports code -1 with no info.
    authorizeDidFinishWithResponseCode(-1, nullptr);
}

// ---- the page's answer

void PPAuthorizeWebView::didFinishLoad(ui::WebView&) { hideIndicator(); }

// A load failure only stops the spinner; the view stays up until it is closed or redirected.
void PPAuthorizeWebView::didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>&) { hideIndicator(); }

double PPAuthorizeWebView::expiresInSeconds(const Text& value)
{
    // Absent, unparsable, non-finite or too large values all count as 0 seconds; strtod reads a
    // leading number, so "3600s" gives 3600 while "abc" gives 0.
    if (!value)
        return 0;
    char* end = nullptr;
    double seconds = std::strtod(value->c_str(), &end);
    // Beyond a few thousand years a date stops being one (and is no longer stored exactly).
    return end == value->c_str() || !std::isfinite(seconds) || std::fabs(seconds) > 1e11 ? 0 : seconds;
}

Text PPAuthorizeWebView::fixedUrlStringFromURL(const std::string& url, char split)
{
    auto at = url.rfind(split);
    if (at == std::string::npos)
        return std::nullopt;
    return PlaceholderPrefix + url.substr(at + 1);
}

std::optional<PPAuthorizeWebView::Result> PPAuthorizeWebView::resultOfAddress(const std::string& url)
{
    // The fragment is tried before the query; the first form holding error with error_code (code
    // -3) or access_token with expires_in (code 0) wins, and error is checked first.
    for (char split : { '#', '?' }) {
        auto form = fixedUrlStringFromURL(url, split);
        if (!form)
            continue;
        std::optional<int> code;
        if (PipitSDK::queryValueWithName("error", *form) && PipitSDK::queryValueWithName("error_code", *form))
            code = -3;
        else if (PipitSDK::queryValueWithName("access_token", *form) && PipitSDK::queryValueWithName("expires_in", *form))
            code = 0;
        if (!code)
            continue;
        // The placeholder holds no "#", and after the last "#" none follows: its query runs to the end
        // unless a "?" split left a fragment behind.
        std::string query = form->substr(std::string_view(PlaceholderPrefix).size());
        // For "cb?access_token=a&expires_in=9#z" the '#' form finds nothing, and the '?' form's
        // query is cut at '#' to "access_token=a&expires_in=9".
        query = query.substr(0, query.find('#'));
        return Result { *code, PipitSDK::queryDictionaryOfURLQuery(query) };
    }
    return std::nullopt;
}

bool PPAuthorizeWebView::isRedirectAddress(const std::string& url, const std::string& redirect)
{
    auto page = ns::URL::URLWithString(url);
    auto named = ns::URL::URLWithString(redirect);
    if (!page || !named || !page->scheme() || !named->scheme())
        return false;
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    auto port = [&](const ns::URL& address) {
        auto scheme = lower(*address.scheme());
        return address.port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
    };
    auto path = [](const ns::URL& address) { return address.path().empty() ? std::string("/") : address.path(); };
    return lower(*page->scheme()) == lower(*named->scheme()) && lower(page->host().value_or("")) == lower(named->host().value_or(""))
        && port(*page) == port(*named) && path(*page) == path(*named);
}

bool PPAuthorizeWebView::shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType)
{
    auto url = request ? request->URL() : nullptr;
    // Navigations elsewhere, or a request with no redirect address, load normally.
    if (!url || !m_request || !m_request->redirectURI || !isRedirectAddress(url->absoluteString(), *m_request->redirectURI))
        return true;
    auto result = resultOfAddress(url->absoluteString());
    // A redirect that carries neither a token nor an error also loads normally.
    if (!result)
        return true;
    // Finishing hides this view, which may then be let go of while the web view still asks.
    auto self = shared();
    authorizeDidFinishWithResponseCode(result->code, result->info);
    // Returning false keeps the web view from loading the redirect address.
    return false;
}

void PPAuthorizeWebView::authorizeDidFinishWithResponseCode(int code, const std::shared_ptr<ns::Dictionary>& info)
{
    // Held so the view stays alive through didReceiveAuthorizeResponse.
    auto self = std::static_pointer_cast<PPAuthorizeWebView>(shared());
    auto response = std::make_shared<PPAuthorizeResponse>();
    response->statusCode = code;
    response->setUserInfo(info);
    // Only a success with info fills in the user, token and expiry; the expiry is now plus
    // expires_in, so "3600" gives an hour from now and an unusable value gives now.
    if (code == 0 && info) {
        response->userID = textIn(*info, "uid");
        response->accessToken = textIn(*info, "access_token");
        response->expirationDate = ns::Date::withTimeIntervalSinceReferenceDate(
            ns::Date::now()->timeIntervalSinceReferenceDate() + expiresInSeconds(textIn(*info, "expires_in")));
    }
    // The request id is returned on every outcome, including close and error.
    response->requestID = m_request ? m_request->requestID : std::nullopt;
    PipitSDK::didReceiveAuthorizeResponse(response, self);
}

// ---- install alert

std::string InstallPipitAppAlert::downloadAddress()
{
    // The host comes from the endpoint registry; without that entry the address has an empty host.
    auto endpoint = base::endpoints::find("pipit.download");
    return "http://" + std::string(endpoint ? endpoint->host : "") + "/appdetail.php?appID=84560";
}

void InstallPipitAppAlert::alertWithTransferObject(const std::shared_ptr<PPDataTransferObject>& object)
{
    // Held until the alert is dismissed, when willDismissWithButtonIndex takes it.
    m_transfer_object = object;
    // The platform's alerts hold their delegate weakly; the connector keeps this object for the process.
    auto alert = ui::AlertView::create("", "未安装微博客户端，\n是否现在去下载？", weak_from_this(), "以后再说", { "现在下载" });
    alert->show();
}

void InstallPipitAppAlert::willDismissWithButtonIndex(ui::AlertView& alert, long index)
{
    // Taken out first, so a second dismissal finds nothing and returns.
    auto object = std::move(m_transfer_object);
    m_transfer_object.reset();
    if (!object)
        return;
    // Cancel sends a held request's response, with code -4 and its request id, straight to the
    // current app; other transfer objects get no answer.
    if (index == alert.cancelButtonIndex()) {
        if (auto request = ns::as<PPBaseRequest>(object)) {
            auto response = request->associateResponse();
            response->statusCode = -4;
            response->requestID = request->requestID;
            PipitSDK::directlySendResponseToCurrentApp(response);
        }
        return;
    }
    // Any other button opens the download address and removes the object's pasteboard.
    if (auto url = ns::URL::URLWithString(downloadAddress()))
        ui::Application::sharedApplication().openURL(url);
    ui::Pasteboard::removePasteboardWithName(object->pasteboardName());
}

} // namespace pipit
