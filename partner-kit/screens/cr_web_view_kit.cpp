/*
 * Shows a web page in a window of its own that slides in from one screen width to the left, or
 * hands the page to a caller who presents it. CRWebViewController owns the web view and reports
 * loads and its close to a weak CRWebViewControllerDelegate, which is the CRWebViewKit; the kit
 * passes them on to its own weak CRWebViewKitDelegate. Closing runs from the close button through
 * onClickClose, the page's doClose and webViewControllerDidCloseWithLastError to the kit's
 * doClose, which brings the moved windows back and slides the window out; animationFinished then
 * ends in closeWindow. m_is_closing makes doClose run once per window, and m_moved_windows records
 * what must come back.
 */
#include "partner-kit/screens/cr_web_view_kit.h"

#include "partner-kit/open-api/tc_api_tool.h"
#include "partner-kit/screens/kit_windows.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image_named.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace corvo {

namespace {

// Default bar image name; the ".bundle" in it makes navigationBarImagePath join it to the resource
// path directly.
constexpr const char* kitBarImage = "CorvoOpenApi_IOS_Bundle.bundle/corvoSDKNavigationBar.png";

std::shared_ptr<ui::Window> currentKeyWindow() { return ui::WindowServer::shared().keyWindow(); }

} // namespace

// --- the page ---------------------------------------------------------------------------------

std::shared_ptr<CRWebViewController> CRWebViewController::create()
{
    return std::shared_ptr<CRWebViewController>(new CRWebViewController);
}

void CRWebViewController::viewDidLoad()
{
    m_nload_count = 0;
    ui::ViewController::viewDidLoad();
    auto& root = view();
    constexpr unsigned everyWay = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth
        | ui::ViewAutoresizingFlexibleRightMargin | ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleHeight
        | ui::ViewAutoresizingFlexibleBottomMargin;
    // The web view fills the root view and resizes with it in every direction; the page is its
    // delegate.
    m_webview = ui::WebView::create(root->bounds());
    m_webview->setAutoresizingMask(everyWay);
    m_webview->setDelegate(std::dynamic_pointer_cast<CRWebViewController>(shared()));
    root->addSubview(m_webview);
    m_activity = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_activity->setAutoresizingMask(everyWay);
    // The spinner is centred on the web view and hides whenever it stops.
    m_activity->setCenter(m_webview->center());
    m_activity->setHidesWhenStopped(true);
    root->addSubview(m_activity);
    // Loading starts here because the web view exists only now; loadURL before the view loads does
    // nothing.
    loadURL();
}

void CRWebViewController::loadURL()
{
    if (!m_webview)
        return;
    // A null URL string gives a URL built from an empty string.
    auto url = ns::URL::URLWithString(m_request_url ? m_request_url->utf8() : std::string());
    // Each load bypasses the local cache and times out after requestTimeout, 30 seconds.
    m_webview->loadRequest(net::URLRequest::requestWithURL(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, requestTimeout));
}

void CRWebViewController::stopLoad()
{
    if (m_webview)
        m_webview->stopLoading();
}

void CRWebViewController::reportClose()
{
    // Locked before the reset so the delegate stays alive for the call.
    auto delegate = m_delegate.lock();
    // Told once: the close and the disappearance that may follow it share the report.
    m_delegate.reset();
    if (delegate)
        delegate->webViewControllerDidCloseWithLastError(*this, m_error);
}

void CRWebViewController::doClose()
{
    m_nload_count = 0;
    // Marked finished before reporting, so the delegate sees finished() true.
    m_finished = true;
    reportClose();
}

void CRWebViewController::viewDidDisappear(bool animated)
{
    // Reports only if doClose has not already, since reportClose let go of the delegate.
    reportClose();
    ui::ViewController::viewDidDisappear(animated);
}

bool CRWebViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    auto delegate = m_delegate.lock();
    // The delegate takes a non-const page, hence the cast; without a delegate every orientation is
    // allowed.
    return delegate ? delegate->webViewControllerShouldAutorotateToInterfaceOrientation(const_cast<CRWebViewController&>(*this), orientation)
                    : true;
}

bool CRWebViewController::shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request,
    ui::WebViewNavigationType type)
{
    auto delegate = m_delegate.lock();
    // Without a delegate every request loads.
    return delegate ? delegate->webViewControllerShouldStartLoadWithRequest(*this, request, type) : true;
}

void CRWebViewController::didStartLoad(ui::WebView&)
{
    m_activity->startAnimating();
}

void CRWebViewController::didFinishLoad(ui::WebView& webView)
{
    m_activity->stopAnimating();
    // The bar keeps the title it was given; only a page opened without one takes the document's.
    if (!m_web_title)
        m_web_title = ns::str(webView.stringByEvaluatingJavaScriptFromString("document.title"));
}

void CRWebViewController::didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>& error)
{
    m_activity->stopAnimating();
    // Kept so the close reports it as the last error.
    m_error = error;
    if (auto delegate = m_delegate.lock())
        delegate->webViewControllerDidFailLoadWithError(*this, error);
}

// --- the bar around it ------------------------------------------------------------------------

std::shared_ptr<CRWebNavigationController> CRWebNavigationController::createWithRootViewController(std::shared_ptr<ui::ViewController> root)
{
    std::shared_ptr<CRWebNavigationController> controller(new CRWebNavigationController);
    // The page is the only controller on the stack.
    controller->setViewControllers({ std::move(root) });
    return controller;
}

std::string CRWebNavigationController::navigationBarImagePath()
{
    auto bundle = ns::Bundle::mainBundle();
    std::string name = kitBarImage;
    // A NavigationBar entry overrides the default name; an entry that is not a string gives an
    // empty path, which viewDidLoad takes as no image.
    if (auto resources = TcApiTool::getAppDefinePath()) {
        if (auto value = resources->objectForKey("NavigationBar")) {
            auto text = ns::as<ns::String>(value);
            if (!text)
                return {};
            name = text->utf8();
        }
    }
    // The default name contains ".bundle", so it becomes the resource path plus
    // "/CorvoOpenApi_IOS_Bundle.bundle/corvoSDKNavigationBar.png"; other names are looked up in
    // the main bundle, and a failed lookup gives an empty string.
    if (name.find(".bundle") != std::string::npos)
        return bundle->resourcePath() + "/" + name;
    return bundle->pathForResource(name).value_or(std::string());
}

void CRWebNavigationController::viewDidLoad()
{
    ui::NavigationController::viewDidLoad();
    std::string path = navigationBarImagePath();
    if (path.empty() || !ns::FileManager::defaultManager()->fileExistsAtPath(path))
        return;
    // Loaded the way the platform loads a named picture, so a double-scale file serves a
    // double-scale screen.
    std::string relative = path.substr(std::min(path.size(), ns::Bundle::mainBundle()->resourcePath().size() + 1));
    auto image = ui::imageNamed(relative);
    // If the named lookup finds nothing, the file is read directly.
    if (!image)
        image = cg::Image::imageWithContentsOfFile(path);
    if (!image)
        return;
    auto& bar = navigationBar();
    cg::Size barSize = bar->frame().size;
    // The cap widths are the bar frame's width and height, truncated to integers.
    image = image->stretchableImageWithLeftCapWidth(static_cast<int>(barSize.width), static_cast<int>(barSize.height));
    bar->setBackgroundImage(image, ui::BarMetrics::Default);
}

// --- the window -------------------------------------------------------------------------------

std::shared_ptr<CRWebViewKit> CRWebViewKit::create()
{
    return std::shared_ptr<CRWebViewKit>(new CRWebViewKit);
}

std::shared_ptr<CRWebViewKit> CRWebViewKit::initWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title,
    std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    auto kit = create();
    kit->store(std::move(url), std::move(title), std::move(delegate));
    return kit;
}

CRWebViewKit::~CRWebViewKit()
{
    // Stored values and the outside delegate go first; closeWindow then brings moved windows back
    // and detaches the page.
    m_request_url.reset();
    m_web_title.reset();
    m_delegate.reset();
    closeWindow();
    // Reached when no window was shown, as with a page from getViewControllerWithUrl, which
    // closeWindow does not detach.
    if (m_web_view_controller)
        m_web_view_controller->setDelegate({});
    ns::cancelPreviousPerformRequests(this);
}

void CRWebViewKit::store(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    m_request_url = std::move(url);
    m_web_title = std::move(title);
    m_delegate = std::move(delegate);
}

std::shared_ptr<CRWebViewController> CRWebViewKit::makeController()
{
    auto controller = CRWebViewController::create();
    controller->setRequestURLStr(m_request_url);
    controller->setWebTitle(m_web_title);
    // The page reports to this kit through a weak reference, so it never keeps the kit alive.
    controller->setDelegate(weak_from_this());
    return controller;
}

bool CRWebViewKit::open()
{
    // Any earlier window goes first, bringing its moved windows back, so moves never stack.
    closeWindow();
    m_key_window = currentKeyWindow();
    cg::Rect screen = ui::Screen::mainScreen().bounds();
    // On a 320-point screen at origin 0 the window starts at x -320, and MoveWindowIntoFrame
    // slides it to 0.
    m_window = ui::Window::create(cg::RectMake(screen.origin.x - screen.size.width, screen.origin.y, screen.size.width, screen.size.height));
    m_window->setWindowLevel(ui::WindowLevelNormal);
    m_window->makeKeyAndVisible();
    MoveWindowIntoFrame();

    m_web_view_controller = makeController();
    auto navigation = CRWebNavigationController::createWithRootViewController(m_web_view_controller);
    auto& item = m_web_view_controller->navigationItem();
    item->setTitle(m_web_title ? m_web_title->utf8() : std::string());
    // The button holds the kit weakly, so a released kit ignores a tap.
    std::weak_ptr<CRWebViewKit> weak = weak_from_this();
    auto close = ui::BarButtonItem::createWithTitle("关闭", ui::BarButtonItemStyle::Bordered, this, [weak](ui::BarButtonItem&) {
        if (auto kit = weak.lock())
            kit->onClickClose();
    });
    item->setLeftBarButtonItem(close);
    m_window->setRootViewController(navigation);

    // The kit's own window is listed before the others are moved, so the slide leaves it in place;
    // the check keeps it from being listed twice.
    if (std::find(m_windows_array.begin(), m_windows_array.end(), m_window) == m_windows_array.end())
        m_windows_array.push_back(m_window);
    MoveOtherWindowOutOfFrame();
    return true;
}

void CRWebViewKit::openWithUrl(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    // The stored URL, title and delegate are replaced and a new window opens, closing any window
    // that shows.
    store(std::move(url), std::move(title), std::move(delegate));
    open();
}

void CRWebViewKit::loadURL(std::shared_ptr<ns::String> url, std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    store(std::move(url), std::move(title), std::move(delegate));
    // Without a page this opens a window; otherwise the page is reused and reloaded in place,
    // which does nothing if its view has not loaded yet.
    if (!m_web_view_controller) {
        open();
        return;
    }
    m_web_view_controller->setWebTitle(m_web_title);
    m_web_view_controller->setDelegate(weak_from_this());
    m_web_view_controller->setRequestURLStr(m_request_url);
    m_web_view_controller->loadURL();
}

std::shared_ptr<CRWebViewController> CRWebViewKit::getViewControllerWithUrl(std::shared_ptr<ns::String> url,
    std::shared_ptr<ns::String> title, std::weak_ptr<CRWebViewKitDelegate> delegate)
{
    store(std::move(url), std::move(title), std::move(delegate));
    // The previous page is detached so its close or load failures no longer reach this kit.
    if (m_web_view_controller)
        m_web_view_controller->setDelegate({});
    // No window is made; the caller presents the page.
    m_web_view_controller = makeController();
    return m_web_view_controller;
}

void CRWebViewKit::onClickClose()
{
    // Held so the kit lives through the delegate callbacks even if the outside delegate drops its
    // last reference.
    auto keep = shared_from_this();
    // The page's doClose reaches webViewControllerDidCloseWithLastError, which already calls
    // doClose; the doClose below then returns on m_is_closing, or runs itself if the page had no
    // delegate.
    if (m_web_view_controller)
        m_web_view_controller->doClose();
    doClose();
}

void CRWebViewKit::doClose()
{
    // Ignored without a window or while a close runs; closeWindow clears the flag.
    if (!m_window || m_is_closing)
        return;
    m_is_closing = true;
    // The application's windows come back first, then this window slides out and is closed at the
    // slide's end.
    MoveOhterWindowIntoFrame(true);
    MoveWindowOutOfFrame(true);
}

void CRWebViewKit::doCloseWithNotAnimation()
{
    if (!m_window || m_is_closing)
        return;
    m_is_closing = true;
    // Same order without animation; MoveWindowOutOfFrame then closes the window at once.
    MoveOhterWindowIntoFrame(false);
    MoveWindowOutOfFrame(false);
}

void CRWebViewKit::closeWindow()
{
    if (!m_window)
        return;
    // A window dropped before its slide out (a new open, the kit released) must not leave the
    // application's windows aside.
    moveBackMovedWindows(false);
    // Focus goes back to the key window recorded at open only if it is still visible.
    if (m_key_window && !m_key_window->isHidden())
        m_key_window->makeKeyWindow();
    m_key_window.reset();
    auto window = std::move(m_window);
    window->setRootViewController(nullptr);
    window->setHidden(true);
    // The window list and the page go with the window, and m_is_closing is reset so the next
    // window can close.
    m_windows_array.clear();
    if (m_web_view_controller)
        m_web_view_controller->setDelegate({});
    m_web_view_controller.reset();
    m_is_closing = false;
}

void CRWebViewKit::moveBackMovedWindows(bool animated)
{
    // Taken out and cleared before moving, so a later call finds nothing and no window is moved
    // back twice.
    auto moved = std::move(m_moved_windows);
    m_moved_windows.clear();
    KitWindows::MoveAllWindowIntoScreen(moved, animated);
}

void CRWebViewKit::MoveOtherWindowOutOfFrame()
{
    KitWindows::slideOthersOut(m_windows_array, m_moved_windows, true);
}

void CRWebViewKit::MoveOhterWindowIntoFrame(bool animated)
{
    moveBackMovedWindows(animated);
    m_windows_array.clear();
}

void CRWebViewKit::MoveWindowOutOfFrame(bool animated)
{
    if (!m_window)
        return;
    cg::Rect frame = m_window->frame();
    // A window at x 0 on a 320-point screen ends at x -320.
    frame.origin.x -= ui::Screen::mainScreen().bounds().size.width;
    if (!animated) {
        m_window->setFrame(frame);
        closeWindow();
        return;
    }
    ui::View::beginAnimations("moveOutOfFrame", nullptr);
    ui::View::setAnimationDuration(slideOutDuration);
    std::weak_ptr<CRWebViewKit> weak = weak_from_this();
    // The end callback holds the kit weakly, so a released kit gets no call.
    ui::View::setAnimationDidStopSelector([weak](const std::string& animationId, bool finished, void* context) {
        if (auto kit = weak.lock())
            kit->animationFinished(animationId, finished, context);
    });
    m_window->setFrame(frame);
    ui::View::commitAnimations();
}

void CRWebViewKit::MoveWindowIntoFrame()
{
    if (!m_window)
        return;
    ui::View::beginAnimations("moveIntoFrame", nullptr);
    // The slide's time is a single-precision 0.2 widened, as the kit always had it.
    ui::View::setAnimationDuration(static_cast<double>(static_cast<float>(slideInDuration)));
    m_window->setFrame(ui::Screen::mainScreen().bounds());
    ui::View::commitAnimations();
}

void CRWebViewKit::animationFinished(const std::string& animationId, bool finished, void*)
{
    // The slide-in's end and an unfinished slide-out change nothing.
    if (animationId == "moveOutOfFrame" && finished)
        closeWindow();
}

void CRWebViewKit::webViewControllerDidCloseWithLastError(CRWebViewController&, const std::shared_ptr<ns::Error>& error)
{
    // Held through the callback; the outside delegate hears of the close before the window starts
    // sliding out.
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->webViewKitDidFinishedWithError(*this, error);
    doClose();
}

void CRWebViewKit::webViewControllerDidFailLoadWithError(CRWebViewController&, const std::shared_ptr<ns::Error>& error)
{
    auto delegate = m_delegate.lock();
    // Nothing is reported without a delegate or an error.
    if (!delegate || !error)
        return;
    // Code -999 in the URL error domain is a cancelled load and goes out as a content error; an
    // interrupted frame load is not reported; every other failure is a network error.
    if (error->domain() == ns::NSURLErrorDomain && error->code() == -999)
        delegate->webViewKitDidLoadWithContentError(*this, error);
    else if (error->domain() == ui::WebKitErrorDomain && error->code() == ui::WebKitErrorFrameLoadInterrupted)
        return;
    else
        delegate->webViewKitDidLoadWithNetworkError(*this, error);
}

bool CRWebViewKit::webViewControllerShouldStartLoadWithRequest(CRWebViewController&, const std::shared_ptr<net::URLRequest>& request,
    ui::WebViewNavigationType type)
{
    auto delegate = m_delegate.lock();
    // Forwarded to the outside delegate; without one every request loads.
    return delegate ? delegate->webViewKitShouldStartLoadWithRequest(*this, request, type) : true;
}

bool CRWebViewKit::webViewControllerShouldAutorotateToInterfaceOrientation(CRWebViewController&, ui::InterfaceOrientation orientation)
{
    auto delegate = m_delegate.lock();
    // Forwarded to the outside delegate; without one every orientation is allowed.
    return delegate ? delegate->webViewKitShouldAutorotateToInterfaceOrientation(*this, orientation) : true;
}

} // namespace corvo
