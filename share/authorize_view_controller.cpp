/*
 * Runs the sign-in page and its two frames. The base controller builds the authorise address,
 * becomes the web view's delegate, and classifies each navigation with
 * VVSocialShareAuthorizeNavigation. Pages of the flow load under a loading indicator, while an end
 * of the flow becomes the page's report and, outside the edit screen, a close. Every path that can
 * end the page (redirect, load failure, no network, back or close button) goes through report and
 * m_reported, so only the first reaches the handler. The modal form lays out a tagged panel and
 * moves it by its centre; the dialog form scales and fades a dimmed box.
 */
#include "share/authorize_view_controller.h"

#include "share/authorize_navigation.h"
#include "share/share_config.h"
#include "share/share_progress_hud.h"
#include "share/share_theme.h"
#include "share/share_utility.h"
#include "share/user_vector.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace share {

namespace {

// Takes focus from the page's focused element so its keyboard goes away. Run before the page
// closes and when the back button is pressed.
constexpr const char* BlurScript = "document.activeElement.blur()";

// Every character but A-Z a-z 0-9 - . _ ~ escaped: what may stand in a URL, less "!*'();:@&=+$,/?%#[]".
const ns::CharacterSet& parameterValueCharacters()
{
    // Built once on first use and shared by every URL that generateURL builds.
    static const auto set = ns::CharacterSet::characterSetWithCharactersInString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return *set;
}

// Read on each call, so a panel takes whatever theme the config holds when it is built.
std::shared_ptr<VVSocialShareTheme> currentTheme() { return VVSocialShareConfig::currentConfig()->theme; }

bool isLandscape(ui::InterfaceOrientation orientation)
{
    return orientation == ui::InterfaceOrientation::LandscapeLeft || orientation == ui::InterfaceOrientation::LandscapeRight;
}

} // namespace

// ---- the page

VVSocialShareAuthorizeBaseViewController::VVSocialShareAuthorizeBaseViewController(std::string type, ShareResultHandler handler)
    : mediaType(std::move(type))
    , m_handler(std::move(handler))
{
}

// A static cast is enough because every page is made as one of this class's forms. Gives
// loadAuthWebPage a pointer to hand the web view as its weak delegate.
std::shared_ptr<VVSocialShareAuthorizeBaseViewController> VVSocialShareAuthorizeBaseViewController::self() const
{
    return std::static_pointer_cast<VVSocialShareAuthorizeBaseViewController>(sharedScreen());
}

void VVSocialShareAuthorizeBaseViewController::loadView()
{
    VVSocialShareBaseViewController::loadView();
    // Made with a zero rect: each form's loadView calls this first, then places the web view in
    // its own layout.
    webView = ui::WebView::create(cg::RectZero);
}

std::shared_ptr<ns::MutableDictionary> VVSocialShareAuthorizeBaseViewController::prepareAuthParams() const
{
    auto params = ns::MutableDictionary::create();
    // A token response is asked for so the token comes back on the redirect, where forURL reads
    // access_token from the parameters.
    params->setObject(ns::str("token"), "response_type");
    // The redirect target is exactly successAddress, so the server's final redirect matches
    // forURL's success prefix.
    params->setObject(ns::str(VVSocialShareAuthorizeNavigation::successAddress()), "redirect_uri");
    params->setObject(ns::str("mobile"), "display");
    params->setObject(ns::str("ios"), "client_type");
    params->setObject(ns::str(mediaType), "media_type");
    // client_id is left out entirely when the config holds no key.
    if (const auto& key = VVSocialShareConfig::currentConfig()->apiKey)
        params->setObject(ns::str(*key), "client_id");
    return params;
}

std::shared_ptr<ns::URL> VVSocialShareAuthorizeBaseViewController::generateURL() const
{
    // Joins the parameters as name=value pairs with "&", in the dictionary's enumeration order.
    // Only values are percent-escaped, so a value "a b" is written "a%20b".
    std::string pairs;
    prepareAuthParams()->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        auto name = ns::as<ns::String>(key);
        auto text = ns::as<ns::String>(value);
        if (!pairs.empty())
            pairs += "&";
        // A key or value that is not a string becomes empty text rather than being skipped, which
        // can leave a pair such as "=".
        pairs += (name ? name->utf8() : std::string()) + "=" + ns::percentEscape(text ? text->utf8() : std::string(), parameterValueCharacters());
    });
    return ns::URL::URLWithString(VVSocialShareAuthorizeNavigation::authorizeAddress() + "?" + pairs);
}

void VVSocialShareAuthorizeBaseViewController::loadAuthWebPage()
{
    // Forces loadView, so webView exists even when the edit screen calls this before the page has
    // shown.
    view();
    // A weak delegate, so the web view does not keep the page alive.
    webView->setDelegate(std::weak_ptr<ui::WebViewDelegate>(self()));
    webView->loadRequest(net::URLRequest::requestWithURL(generateURL()));
}

void VVSocialShareAuthorizeBaseViewController::viewControllerDidShow()
{
    VVSocialShareBaseViewController::viewControllerDidShow();
    // Without a network the page never loads: checkNetwork has already reported local error 1001,
    // and the page closes.
    if (checkNetwork())
        loadAuthWebPage();
    else
        closeAuthorizeController();
}

void VVSocialShareAuthorizeBaseViewController::viewControllerWillClose()
{
    VVSocialShareBaseViewController::viewControllerWillClose();
    if (!webView)
        return;
    // No keyboard over the closing page, and no navigation decision taken while or after it goes.
    webView->stringByEvaluatingJavaScriptFromString(BlurScript);
    webView->setDelegate({});
}

bool VVSocialShareAuthorizeBaseViewController::shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request,
    ui::WebViewNavigationType)
{
    using Kind = VVSocialShareAuthorizeNavigation::Kind;
    // A missing request is treated like a missing URL, which classifies as Load and is let
    // through.
    auto decision = VVSocialShareAuthorizeNavigation::forURL(request ? request->URL().get() : nullptr);
    if (decision.kind == Kind::Load) {
        // The indicator is made only once. didFinishLoad hides it but keeps the pointer, so later
        // navigations do not show it again.
        if (!progressView) {
            const auto& root = view();
            progressView = VVSocialShareProgressHUD::initWithView(root.get());
            root->addSubview(progressView);
            // The indicator takes no touches, so they pass through to the web page under it.
            progressView->setUserInteractionEnabled(false);
            progressView->setLabelText(std::string("加载中"));
            progressView->show(true);
        }
        return true;
    }
    // The flow has ended: the page goes nowhere from here, and reports only the first end.
    if (m_reported)
        return false;
    // Only the three ending kinds reach here; Load returned above and is listed just to make the
    // switch complete.
    switch (decision.kind) {
    case Kind::Cancelled:
        report(VVSocialShareResultCancel, nullptr);
        break;
    case Kind::Failed:
        report(VVSocialShareResultFail, VVSocialShareError::errorWithErrorCode(decision.errorCode, VVSocialShareErrorTypeAuth));
        break;
    case Kind::Token: {
        auto info = std::make_shared<VVSocialShareUserInfo>();
        // The token fields are stored under this page's media type before the report, so the
        // handler already finds the signed-in user.
        info->storeTokenInfo(decision.params);
        VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, mediaType);
        report(VVSocialShareResultSuccess, nullptr);
        break;
    }
    case Kind::Load:
        break;
    }
    // Closes after reporting, even on a duplicate end that was dropped above.
    closeAuthorizeController();
    return false;
}

void VVSocialShareAuthorizeBaseViewController::didFinishLoad(ui::WebView&)
{
    // No navigation has started yet, so there is no indicator to hide.
    if (!progressView)
        return;
    progressView->hide(true);
    progressView->removeFromSuperview();
}

void VVSocialShareAuthorizeBaseViewController::didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>& error)
{
    // Refused and superseded loads end this way; they are no failure of the sign-in.
    if (error && ((error->domain() == ui::WebKitErrorDomain && error->code() == ui::WebKitErrorFrameLoadInterrupted)
                     || (error->domain() == ns::NSURLErrorDomain && error->code() == -999)))
        return;
    // Once the page has reported, a later load failure neither reports nor closes a second time.
    if (m_reported)
        return;
    report(VVSocialShareResultFail, error);
    closeAuthorizeController();
}

bool VVSocialShareAuthorizeBaseViewController::checkNetwork()
{
    if (VVSocialShareUtility::isExistenceNetwork())
        return true;
    // Local error 1001 is reported here; the caller decides whether to close.
    report(VVSocialShareResultFail, VVSocialShareError::errorWithErrorCode(1001, VVSocialShareErrorTypeLocal));
    return false;
}

void VVSocialShareAuthorizeBaseViewController::closeAuthorizeController()
{
    // Inside the edit screen the page stays open, and the edit screen acts on the report.
    if (!isFromSharePage)
        close(true);
}

void VVSocialShareAuthorizeBaseViewController::report(int state, const std::shared_ptr<ns::Error>& error)
{
    if (m_reported)
        return;
    // Set before the handler runs, so a report made from inside the handler is dropped.
    m_reported = true;
    // The block may let the page go (an embedding screen removes it): hold it until the end.
    auto keep = sharedScreen();
    // Failures go through reportFailure with the error. Other states call the block directly with
    // no response and are not shown when there is no block.
    if (state == VVSocialShareResultFail)
        reportFailure(m_handler, mediaType, error);
    else if (m_handler)
        m_handler(state, std::string(mediaType), nullptr, nullptr);
}

void VVSocialShareAuthorizeBaseViewController::userBackedOut()
{
    if (m_reported)
        return;
    // Keeps the page alive across both the report and the close, since either may drop the last
    // other owner.
    auto keep = sharedScreen();
    report(VVSocialShareResultCancel, nullptr);
    closeAuthorizeController();
}

// ---- the modal form's panel

VVSocialShareAuthorizeModalView::VVSocialShareAuthorizeModalView()
    : ui::View(cg::RectZero)
{
}

std::shared_ptr<VVSocialShareAuthorizeModalView> VVSocialShareAuthorizeModalView::initWithWebView(const std::shared_ptr<ui::WebView>& webView)
{
    // Made with new because the constructor is private.
    auto panel = std::shared_ptr<VVSocialShareAuthorizeModalView>(new VVSocialShareAuthorizeModalView);
    auto theme = currentTheme();
    if (webView) {
        // The tags are how layout finds each part again through viewWithTag.
        webView->setTag(WebViewTag);
        panel->addSubview(webView);
    }
    auto header = ui::ImageView::create(cg::RectZero);
    header->setTag(HeaderTag);
    header->setImage(theme ? theme->headerImage() : nullptr);
    // Lets touches reach the back button placed inside the header.
    header->setUserInteractionEnabled(true);
    panel->addSubview(header);

    auto title = ui::Label::create(cg::RectZero);
    title->setTag(TitleTag);
    title->setText("登录帐号");
    title->setTextAlignment(cg::TextAlignment::Center);
    title->setFont(cg::Font::systemFontOfSize(16));
    title->setBackgroundColor(cg::Color::clearColor());
    // The title keeps its default colour unless the theme gives one.
    if (theme && theme->headerTitleColor())
        title->setTextColor(*theme->headerTitleColor());
    header->addSubview(title);

    auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
    back->setTag(BackButtonTag);
    back->setImage(theme ? theme->goBackImage() : nullptr, ui::ControlStateNormal);
    VVSocialShareAuthorizeModalView* owner = panel.get();
    // The panel owns the button, so the action never outlives the panel.
    back->addTarget(panel.get(), [owner](ui::Control&, ui::Event*) { owner->doClose(); }, ui::ControlEventTouchUpInside);
    header->addSubview(back);
    return panel;
}

void VVSocialShareAuthorizeModalView::doClose()
{
    // Runs the blur before telling the delegate, so the keyboard is gone before the page starts to
    // close.
    if (auto web = std::dynamic_pointer_cast<ui::WebView>(viewWithTag(WebViewTag)))
        web->stringByEvaluatingJavaScriptFromString(BlurScript);
    // The delegate is weak: once the controller is gone, the press does nothing.
    if (auto listener = delegate.lock())
        listener->userDidCancel();
}

void VVSocialShareAuthorizeModalView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Landscape is read from the status bar on every layout, so rotating switches the header
    // between 44 and 32 points.
    if (isLandscape(ui::Application::sharedApplication().statusBarOrientation()))
        setHorizontalFrame();
    else
        setVerticalFrame();
}

namespace {

// Places the panel's parts from its current frame. For an upright 320×480 panel: header
// 0,0,320×44; title at x (320−170)/2 = 75, y 12, 170×20; back button 0,8,50×28; web view
// 0,44,320×436. Any part that is missing is skipped.
void placeModalParts(ui::View& panel, double headerHeight, double titleY, double buttonY, double buttonHeight)
{
    double width = panel.frame().size.width;
    double height = panel.frame().size.height;
    auto header = panel.viewWithTag(VVSocialShareAuthorizeModalView::HeaderTag);
    if (header)
        header->setFrame(cg::RectMake(0, 0, width, headerHeight));
    // Without a header, the title is centred on the panel's width.
    double headerWidth = header ? header->frame().size.width : width;
    if (auto title = panel.viewWithTag(VVSocialShareAuthorizeModalView::TitleTag))
        title->setFrame(cg::RectMake((headerWidth - 170) / 2, titleY, 170, 20));
    if (auto back = panel.viewWithTag(VVSocialShareAuthorizeModalView::BackButtonTag))
        back->setFrame(cg::RectMake(0, buttonY, 50, buttonHeight));
    if (auto web = panel.viewWithTag(VVSocialShareAuthorizeModalView::WebViewTag))
        web->setFrame(cg::RectMake(0, headerHeight, width, height - headerHeight));
}

} // namespace

void VVSocialShareAuthorizeModalView::setVerticalFrame() { placeModalParts(*this, 44, 12, 8, 28); }

// Landscape, for a 480×320 panel: a 32-point header, title at x 155, y 6, and the web view 480×288
// below.
void VVSocialShareAuthorizeModalView::setHorizontalFrame() { placeModalParts(*this, 32, 6, 4, 24); }

// ---- the modal form

VVSocialShareAuthorizeModalViewController::VVSocialShareAuthorizeModalViewController(Token, std::string type, ShareResultHandler handler)
    : VVSocialShareAuthorizeBaseViewController(std::move(type), std::move(handler))
{
    isFromSharePage = false;
}

std::shared_ptr<VVSocialShareAuthorizeModalViewController> VVSocialShareAuthorizeModalViewController::initWithRequestMediaType(const std::string& type,
    ShareResultHandler handler)
{
    // make_shared needs a public constructor; the Token parameter marks calls that come through
    // this factory.
    return std::make_shared<VVSocialShareAuthorizeModalViewController>(Token {}, type, std::move(handler));
}

void VVSocialShareAuthorizeModalViewController::loadView()
{
    VVSocialShareAuthorizeBaseViewController::loadView();
    authView = VVSocialShareAuthorizeModalView::initWithWebView(webView);
    const auto& root = view();
    root->addSubview(authView);
    // The controller is the panel's weak delegate, so the back button reaches userDidCancel
    // without keeping the controller alive.
    authView->delegate = std::static_pointer_cast<VVSocialShareAuthorizeModalViewController>(sharedScreen());
    authView->setBackgroundColor(cg::Color::whiteColor());
    // The panel matches the root's size. Its centre y is rootHeight − panelHeight/2, so it starts
    // out covering the root exactly.
    authView->setBounds(root->bounds());
    authView->setCenter(cg::Point { authView->bounds().size.width / 2, root->bounds().size.height - authView->bounds().size.height / 2 });
    authView->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
}

void VVSocialShareAuthorizeModalViewController::placePanel(double below)
{
    double height = view()->bounds().size.height;
    double panel = authView->bounds().size.height;
    // The centre y is height + below × panel / 2. With both at 480: below 1 gives 720, so the top
    // edge sits at the bottom edge and the panel is out of sight; below −1 gives 240, so the panel
    // covers the view.
    authView->setCenter(cg::Point { authView->bounds().size.width / 2, height + below * panel / 2 });
}

void VVSocialShareAuthorizeModalViewController::viewControllerWillShow()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillShow();
    // Starts just below the bottom edge, so the move to the foreground brings it up.
    placePanel(1);
}

void VVSocialShareAuthorizeModalViewController::viewControllerWillOnForeground()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillOnForeground();
    // Covers the view while the page is in front.
    placePanel(-1);
}

void VVSocialShareAuthorizeModalViewController::viewControllerWillOnBackground()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillOnBackground();
    // Goes back below the bottom edge while the page leaves the front.
    placePanel(1);
}

// The back button leads to the same cancel-then-close path as the dialog's close button.
void VVSocialShareAuthorizeModalViewController::userDidCancel() { userBackedOut(); }

// ---- the dialog form

VVSocialShareAuthorizeDialogViewController::VVSocialShareAuthorizeDialogViewController(Token, std::string type, ShareResultHandler handler)
    : VVSocialShareAuthorizeBaseViewController(std::move(type), std::move(handler))
{
}

std::shared_ptr<VVSocialShareAuthorizeDialogViewController> VVSocialShareAuthorizeDialogViewController::initWithRequestMediaType(const std::string& type,
    ShareResultHandler handler)
{
    return std::make_shared<VVSocialShareAuthorizeDialogViewController>(Token {}, type, std::move(handler));
}

void VVSocialShareAuthorizeDialogViewController::loadView()
{
    VVSocialShareAuthorizeBaseViewController::loadView();
    backgroundView = ui::View::create(cg::RectZero);
    closeButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
    const auto& root = view();
    root->setBackgroundColor(cg::Color::clearColor());
    root->addSubview(backgroundView);
    backgroundView->addSubview(webView);
    backgroundView->addSubview(closeButton);
    // The controller owns its view and so the button: the action never outlives the controller.
    closeButton->addTarget(this, [this](ui::Control&, ui::Event*) { closeAuthorizeWindows(); }, ui::ControlEventTouchUpInside);

    auto bounds = root->bounds();
    // The box is 20 points smaller than the root and centred, leaving 10 on each side. For a
    // 320×480 root it is 300×460, and the web view inside it is 285×445, leaving a 7.5-point dim
    // border.
    backgroundView->setBounds(cg::RectMake(0, 0, bounds.size.width - 20, bounds.size.height - 20));
    backgroundView->setCenter(cg::Point { bounds.size.width / 2, bounds.size.height / 2 });
    auto box = backgroundView->bounds();
    webView->setBounds(cg::RectMake(0, 0, box.size.width - 15, box.size.height - 15));
    webView->setCenter(cg::Point { box.size.width / 2, box.size.height / 2 });
    closeButton->setBounds(cg::RectMake(0, 0, 30, 30));
    // The 30-point button is centred 15 points in from the box's top right, so it fills that
    // corner. Its flexible left margin keeps it at the right edge as the box resizes.
    closeButton->setCenter(cg::Point { backgroundView->frame().size.width - 15, 15 });
    closeButton->setImage(VVSocialShareUtility::getBundleSourceImage(std::string(CloseButtonImage)), ui::ControlStateNormal);

    // Starts unscaled. viewControllerWillShow shrinks the box to 0.8 and
    // viewControllerWillOnForeground brings it back to 1.
    backgroundView->setTransform(cg::AffineTransformIdentity);
    backgroundView->setBackgroundColor(cg::Color::colorWithWhite(0, 0.5));
    backgroundView->layer()->setCornerRadius(10);
    backgroundView->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    closeButton->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
}

void VVSocialShareAuthorizeDialogViewController::viewControllerWillShow()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillShow();
    backgroundView->setTransform(cg::AffineTransformMakeScale(0.8, 0.8));
}

void VVSocialShareAuthorizeDialogViewController::viewControllerWillOnForeground()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillOnForeground();
    backgroundView->setTransform(cg::AffineTransformMakeScale(1, 1));
}

void VVSocialShareAuthorizeDialogViewController::viewControllerWillOnBackground()
{
    VVSocialShareAuthorizeBaseViewController::viewControllerWillOnBackground();
    // The whole form, not just the box, fades to transparent as it leaves the front.
    view()->setAlpha(0);
}

void VVSocialShareAuthorizeDialogViewController::closeAuthorizeWindows() { userBackedOut(); }

} // namespace share
