/*
 * Shows a web page with back, forward, reload or stop, and an action button, and keeps those
 * buttons in step with the web view. loadView creates the web view and starts the request. The
 * start, finish and failure callbacks each toggle the network indicator and call
 * updateToolbarItems. That method builds the items lazily and puts them in the phone toolbar, or
 * on a pad in a small toolbar on the right of the navigation bar. The action button opens a cached
 * sheet built from the available-action flags; picking a button opens, copies or mails the current
 * address and drops the cache. The controller must be inside a navigation controller when it
 * appears.
 */
#include "toolkit/browser/web_browser_controller.h"

#include "platform/foundation/object.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "platform/ui/image_named.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/toolbar.h"

#include <vector>

namespace toolkit {

namespace {

// The button images are narrower than a bar's default item.
constexpr double ArrowItemWidth = 18;

std::shared_ptr<ui::BarButtonItem> space(ui::BarButtonSystemItem kind, double width = 0)
{
    // A width of 0 or less keeps the system item's own width, as the flexible space uses.
    auto item = ui::BarButtonItem::createWithBarButtonSystemItem(kind);
    if (width > 0)
        item->setWidth(width);
    return item;
}

} // namespace

std::shared_ptr<WebBrowserController> WebBrowserController::initWithURL(std::shared_ptr<ns::URL> url)
{
    auto controller = std::shared_ptr<WebBrowserController>(new WebBrowserController);
    controller->m_url = std::move(url);
    // New browsers offer opening in the browser and mailing the link; copying stays off until set.
    controller->m_available_actions = WebBrowserActionOpenInBrowser | WebBrowserActionMailLink;
    return controller;
}

std::shared_ptr<WebBrowserController> WebBrowserController::initWithAddress(std::string_view address)
{
    return initWithURL(ns::URL::URLWithString(address));
}

WebBrowserController::~WebBrowserController()
{
    // Cleared so the web view keeps no delegate pointing at this controller; the indicator is
    // hidden in case a load was still running.
    if (m_main_web_view)
        m_main_web_view->setDelegate({});
    setNetworkActivityIndicatorVisible(false);
}

std::shared_ptr<WebBrowserController> WebBrowserController::sharedBrowser() const
{
    return std::static_pointer_cast<WebBrowserController>(shared());
}

std::shared_ptr<ns::URL> WebBrowserController::currentURL() const
{
    if (!m_main_web_view || !m_main_web_view->request())
        return nullptr;
    return m_main_web_view->request()->URL();
}

bool WebBrowserController::isPad()
{
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

void WebBrowserController::setNetworkActivityIndicatorVisible(bool visible)
{
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(visible);
}

std::shared_ptr<ui::BarButtonItem> WebBrowserController::makeItem(std::shared_ptr<ui::BarButtonItem> item,
    void (WebBrowserController::*action)())
{
    // The item never keeps its screen alive.
    std::weak_ptr<WebBrowserController> weak = sharedBrowser();
    item->setTarget(this);
    // The closure holds only a weak pointer and does nothing once the controller is gone; the
    // member pointer picks which click handler runs.
    item->setAction([weak, action](ui::BarButtonItem&) {
        if (auto controller = weak.lock())
            ((*controller).*action)();
    });
    return item;
}

const std::shared_ptr<ui::BarButtonItem>& WebBrowserController::backBarButtonItem()
{
    // Items are built on first request and kept until viewDidUnload clears them, so repeated
    // toolbar updates reuse the same objects.
    if (!m_back_item) {
        m_back_item = makeItem(ui::BarButtonItem::createWithImage(ui::imageNamed("back"), ui::BarButtonItemStyle::Plain),
            &WebBrowserController::goBackClicked);
        m_back_item->setWidth(ArrowItemWidth);
    }
    return m_back_item;
}

const std::shared_ptr<ui::BarButtonItem>& WebBrowserController::forwardBarButtonItem()
{
    if (!m_forward_item) {
        m_forward_item = makeItem(ui::BarButtonItem::createWithImage(ui::imageNamed("forward"), ui::BarButtonItemStyle::Plain),
            &WebBrowserController::goForwardClicked);
        m_forward_item->setWidth(ArrowItemWidth);
    }
    return m_forward_item;
}

const std::shared_ptr<ui::BarButtonItem>& WebBrowserController::refreshBarButtonItem()
{
    if (!m_refresh_item)
        m_refresh_item = makeItem(ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Refresh),
            &WebBrowserController::reloadClicked);
    return m_refresh_item;
}

const std::shared_ptr<ui::BarButtonItem>& WebBrowserController::stopBarButtonItem()
{
    if (!m_stop_item)
        m_stop_item = makeItem(ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Stop),
            &WebBrowserController::stopClicked);
    return m_stop_item;
}

const std::shared_ptr<ui::BarButtonItem>& WebBrowserController::actionBarButtonItem()
{
    if (!m_action_item)
        m_action_item = makeItem(ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Action),
            &WebBrowserController::actionButtonClicked);
    return m_action_item;
}

const std::shared_ptr<ui::ActionSheet>& WebBrowserController::pageActionSheet()
{
    if (m_page_action_sheet)
        return m_page_action_sheet;
    auto url = currentURL();
    // The sheet's title is the page's address, or empty when there is no page request yet.
    m_page_action_sheet = ui::ActionSheet::create(url ? url->absoluteString() : std::string(), sharedBrowser(),
        std::nullopt, std::nullopt);
    if (m_available_actions & WebBrowserActionCopyLink)
        m_page_action_sheet->addButtonWithTitle(std::string(CopyLinkTitle));
    if (m_available_actions & WebBrowserActionOpenInBrowser)
        m_page_action_sheet->addButtonWithTitle(std::string(OpenInBrowserTitle));
    if ((m_available_actions & WebBrowserActionMailLink) && media::MailComposeViewController::canSendMail())
        m_page_action_sheet->addButtonWithTitle(std::string(MailLinkTitle));
    m_page_action_sheet->addButtonWithTitle(std::string(CancelTitle));
    // Cancel is always added last, so its index is the count minus one: with the default flags and
    // mail available, three buttons give index 2.
    m_page_action_sheet->setCancelButtonIndex(m_page_action_sheet->numberOfButtons() - 1);
    return m_page_action_sheet;
}

void WebBrowserController::loadView()
{
    // One web view is both the screen's view and the page's: the page is requested once.
    auto webView = ui::WebView::create(ui::Screen::mainScreen().bounds());
    // The controller is the web view's delegate, which is how didStartLoad, didFinishLoad and
    // didFailLoadWithError reach it.
    webView->setDelegate(sharedBrowser());
    webView->setScalesPageToFit(true);
    m_main_web_view = webView;
    setView(webView);
    // An address that did not parse leaves the page empty.
    if (m_url)
        webView->loadRequest(net::URLRequest::requestWithURL(m_url));
}

void WebBrowserController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Builds the first set of items before any load, so back and forward start disabled.
    updateToolbarItems();
}

void WebBrowserController::ActionBack()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void WebBrowserController::viewDidUnload()
{
    ui::ViewController::viewDidUnload();
    if (m_main_web_view)
        m_main_web_view->setDelegate({});
    // Everything built from the view is released here; the accessors rebuild the items and the
    // sheet on their next use.
    m_main_web_view = nullptr;
    m_back_item = nullptr;
    m_forward_item = nullptr;
    m_refresh_item = nullptr;
    m_stop_item = nullptr;
    m_action_item = nullptr;
    m_page_action_sheet = nullptr;
}

void WebBrowserController::viewWillAppear(bool animated)
{
    // Raises before the base call, so a browser shown without a navigation controller never gets
    // as far as appearing.
    if (!navigationController())
        ns::Exception::raise(ns::NSInternalInconsistencyException,
            "WebBrowserController needs to be contained in a UINavigationController. If you are presenting "
            "WebBrowserController modally, use ModalWebBrowserController instead.");
    ui::ViewController::viewWillAppear(animated);
    // Only phones use the navigation controller's toolbar; a pad keeps its buttons in the
    // navigation bar.
    if (!isPad())
        navigationController()->setToolbarHidden(false, animated);
}

void WebBrowserController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (!isPad())
        if (auto* navigation = navigationController())
            navigation->setToolbarHidden(true, animated);
}

bool WebBrowserController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    // Every orientation on a pad; on a phone, every one but upside-down portrait.
    return isPad() || orientation != ui::InterfaceOrientation::PortraitUpsideDown;
}

void WebBrowserController::updateToolbarItems()
{
    const bool loading = m_main_web_view && m_main_web_view->isLoading();
    backBarButtonItem()->setEnabled(m_main_web_view && m_main_web_view->canGoBack());
    forwardBarButtonItem()->setEnabled(m_main_web_view && m_main_web_view->canGoForward());
    actionBarButtonItem()->setEnabled(!loading);
    // One slot shows stop while loading and reload otherwise, so each start and end of a load
    // swaps it.
    auto reloadOrStop = loading ? stopBarButtonItem() : refreshBarButtonItem();

    auto fixed = space(ui::BarButtonSystemItem::FixedSpace, FixedSpaceWidth);
    auto flexible = space(ui::BarButtonSystemItem::FlexibleSpace);
    const bool anyAction = m_available_actions != 0;

    if (isPad()) {
        std::vector<std::shared_ptr<ui::BarButtonItem>> items;
        double width;
        // The pad toolbar is 250 wide when it carries the action button and 200 wide without it.
        if (anyAction) {
            width = 250;
            items = { fixed, reloadOrStop, flexible, backBarButtonItem(), flexible, forwardBarButtonItem(), flexible,
                actionBarButtonItem(), fixed };
        } else {
            width = 200;
            items = { fixed, reloadOrStop, flexible, backBarButtonItem(), flexible, forwardBarButtonItem(), fixed };
        }
        auto toolbar = ui::Toolbar::create(cg::RectMake(0, 0, width, ui::Toolbar::height));
        toolbar->setItems(std::move(items));
        navigationItem()->setRightBarButtonItem(ui::BarButtonItem::createWithCustomView(toolbar));
        return;
    }
    // On a phone with no action flags set, flexible spaces take the place of the fixed ends and
    // the action button.
    if (anyAction)
        setToolbarItems({ fixed, backBarButtonItem(), flexible, forwardBarButtonItem(), flexible, reloadOrStop, flexible,
            actionBarButtonItem(), fixed });
    else
        setToolbarItems({ flexible, backBarButtonItem(), flexible, forwardBarButtonItem(), flexible, reloadOrStop, flexible });
}

void WebBrowserController::didStartLoad(ui::WebView&)
{
    setNetworkActivityIndicatorVisible(true);
    updateToolbarItems();
}

void WebBrowserController::didFinishLoad(ui::WebView& webView)
{
    // Holds a strong reference for the rest of the call, so the controller stays alive while the
    // title is read and set.
    auto keep = shared();
    setNetworkActivityIndicatorVisible(false);
    // The page's own title, read by running script in the page, becomes the screen's title.
    setTitle(webView.stringByEvaluatingJavaScriptFromString("document.title"));
    updateToolbarItems();
}

void WebBrowserController::didFailLoadWithError(ui::WebView&, const std::shared_ptr<ns::Error>&)
{
    // A page that fails shows nothing to the user: the buttons tell the state.
    setNetworkActivityIndicatorVisible(false);
    updateToolbarItems();
}

void WebBrowserController::goBackClicked()
{
    if (m_main_web_view)
        m_main_web_view->goBack();
}

void WebBrowserController::goForwardClicked()
{
    if (m_main_web_view)
        m_main_web_view->goForward();
}

void WebBrowserController::reloadClicked()
{
    if (m_main_web_view)
        m_main_web_view->reload();
}

void WebBrowserController::stopClicked()
{
    if (m_main_web_view)
        m_main_web_view->stopLoading();
    // The indicator and the buttons are reset here directly rather than waiting for a delegate
    // callback.
    setNetworkActivityIndicatorVisible(false);
    updateToolbarItems();
}

void WebBrowserController::actionButtonClicked()
{
    // A second tap while the sheet is showing does nothing.
    if (m_page_action_sheet && m_page_action_sheet->isVisible())
        return;
    auto sheet = pageActionSheet();
    std::shared_ptr<ui::View> from;
    // On a pad the sheet is anchored to the action item's view, on a phone to the toolbar; the
    // controller's view is the fallback when neither exists.
    if (isPad())
        from = actionBarButtonItem()->view();
    else if (auto* navigation = navigationController())
        from = navigation->toolbar();
    sheet->showInView(from ? from : view());
}

void WebBrowserController::doneButtonClicked()
{
    dismissModalViewControllerAnimated(true);
}

void WebBrowserController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index)
{
    // Holds a strong reference so the controller lasts until the handler has finished.
    auto keep = shared();
    const std::string title = sheet.buttonTitleAtIndex(index);
    auto url = currentURL();
    // Buttons are matched by title, not index, since which buttons exist depends on the flags and
    // on whether mail can be sent.
    if (title == OpenInBrowserTitle) {
        if (url)
            ui::Application::sharedApplication().openURL(url);
    } else if (title == CopyLinkTitle) {
        if (url)
            ui::Pasteboard::generalPasteboard()->setString(url->absoluteString());
    } else if (title == MailLinkTitle) {
        auto composer = media::MailComposeViewController::create();
        composer->setMailComposeDelegate(sharedBrowser());
        composer->setSubject(m_main_web_view ? m_main_web_view->stringByEvaluatingJavaScriptFromString("document.title") : std::string());
        composer->setMessageBody(url ? url->absoluteString() : std::string(), false);
        presentModalViewController(composer, true);
    }
    // Dropping the cache makes the next tap build a fresh sheet with the address of the page
    // showing then.
    m_page_action_sheet = nullptr;
}

void WebBrowserController::didFinishWithResult(media::MailComposeViewController&, media::MailComposeResult,
    const std::shared_ptr<ns::Error>&)
{
    // The composer is dismissed whatever the result or error.
    dismissModalViewControllerAnimated(true);
}

} // namespace toolkit
