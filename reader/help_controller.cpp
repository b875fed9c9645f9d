/*
 * Runs the help page. viewDidLoad builds a web view above a 44-point toolbar, loads the bundled
 * code-help.html and keeps the web view hidden until didFinishLoad shows it and passes the page
 * the reason through onCodeHelp. The controller is the web view's delegate only while shown:
 * viewWillAppear sets it, and viewWillDisappear, cleanup and the destructor clear it. File URLs
 * load in place; any other navigation raises an alert, and clickedButtonAtIndex opens the saved
 * link only on OK. The toolbar carries a back button only while the web view can go back.
 */
#include "reader/help_controller.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "platform/ui/image_named.h"

namespace reader {

std::shared_ptr<CodeHelpController> CodeHelpController::initWithReason(std::optional<std::string> reason)
{
    auto controller = std::make_shared<CodeHelpController>(Token {});
    // An empty string given as the reason is kept as it is; only nil becomes INFO.
    controller->m_reason = reason ? *reason : "INFO";
    return controller;
}

CodeHelpController::~CodeHelpController()
{
    // Cleared so the web view is left with no delegate pointing at a controller being destroyed.
    if (m_web_view)
        m_web_view->setDelegate({});
}

void CodeHelpController::cleanup()
{
    // Releases every view and button viewDidLoad made; a later viewDidLoad builds them again.
    if (m_web_view)
        m_web_view->setDelegate({});
    m_toolbar.reset();
    m_web_view.reset();
    m_done_btn.reset();
    m_back_btn.reset();
    m_space.reset();
}

void CodeHelpController::viewDidUnload()
{
    cleanup();
}

void CodeHelpController::dismiss()
{
    // A delegate that reports implementing helpControllerDidFinish is left to close the
    // controller; otherwise the controller dismisses itself.
    if (auto delegate = m_delegate.lock(); delegate && delegate->implementsHelpControllerDidFinish())
        delegate->helpControllerDidFinish(*this);
    else
        dismissModalViewControllerAnimated(true);
}

bool CodeHelpController::isInterfaceOrientationSupported(int orientation) const
{
    // With no orientations set and a parent present, the parent decides. Otherwise the
    // orientation's bit is tested, and values outside 0..31 count as unsupported.
    if (auto parent = parentViewController(); parent && m_orientations == 0)
        return parent->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation(orientation));
    return orientation >= 0 && orientation < 32 && (m_orientations >> orientation) & 1;
}

void CodeHelpController::setInterfaceOrientationSupported(int orientation, bool supported)
{
    if (orientation < 0 || orientation >= 32)
        return;
    // Example: supporting 1 and then 3 makes the mask 0b1010 = 10; removing 1 afterwards leaves 8.
    if (supported)
        m_orientations |= 1u << orientation;
    else
        m_orientations &= ~(1u << orientation);
}

bool CodeHelpController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    return isInterfaceOrientationSupported(int(orientation));
}

void CodeHelpController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto view = this->view();
    // A view with zero width or height gets a 320x480 frame, so the layout below has room.
    if (view->bounds().size.width == 0 || view->bounds().size.height == 0)
        view->setFrame(cg::RectMake(0, 0, 320, 480));
    view->setBackgroundColor(cg::Color::colorWithWhite(0.125, 1));
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    cg::Size size = view->bounds().size;

    // The web view takes all but the bottom 44 points and the toolbar takes that strip: at 320x480
    // the web view is 320x436 and the toolbar starts at y=436.
    m_web_view = ui::WebView::create(cg::RectMake(0, 0, size.width, size.height - 44));
    m_web_view->setDelegate(std::static_pointer_cast<CodeHelpController>(shared()));
    m_web_view->setBackgroundColor(cg::Color::colorWithWhite(0.125, 1));
    m_web_view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleBottomMargin);
    // Stays hidden until didFinishLoad reveals it.
    m_web_view->setHidden(true);
    view->addSubview(m_web_view);

    m_toolbar = ui::Toolbar::create(cg::RectMake(0, size.height - 44, size.width, 44));
    m_toolbar->setBarStyle(ui::BarStyle::Black);
    m_toolbar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleTopMargin);

    std::weak_ptr<CodeHelpController> weak = std::static_pointer_cast<CodeHelpController>(shared());
    // The action captures a weak reference, so the button this controller holds does not keep the
    // controller alive.
    m_done_btn = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, this, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->dismiss();
    });
    // The back button is made now, but only didFinishLoad puts it on the toolbar.
    std::weak_ptr<ui::WebView> web = m_web_view;
    m_back_btn = ui::BarButtonItem::createWithImage(ui::imageNamed("code-back.png"), ui::BarButtonItemStyle::Plain, m_web_view.get(),
        [web](ui::BarButtonItem&) {
            if (auto view = web.lock())
                view->goBack();
        });
    m_space = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
    m_toolbar->setItems({ m_space, m_done_btn });
    view->addSubview(m_toolbar);

    std::optional<std::string> path = ns::Bundle::mainBundle()->pathForResource("code-help", "html");
    auto url = path ? ns::URL::fileURLWithPath(*path) : nullptr;
    auto request = url ? net::URLRequest::requestWithURL(url) : nullptr;
    // If the file, its URL or the request is missing, the error is logged and the web view stays
    // hidden.
    if (!request) {
        ns::log("ERROR: unable to load code-help.html from bundle");
        return;
    }
    m_web_view->loadRequest(request);
}

void CodeHelpController::viewWillAppear(bool animated)
{
    if (!m_web_view)
        ns::assertFail("-[CodeHelpController viewWillAppear:]", __LINE__, "webView");
    if (m_web_view) {
        // A page still loading is hidden again, so didFinishLoad reveals it and repeats the
        // onCodeHelp call.
        if (m_web_view->isLoading())
            m_web_view->setHidden(true);
        // Restores the delegate that viewWillDisappear cleared.
        m_web_view->setDelegate(std::static_pointer_cast<CodeHelpController>(shared()));
    }
    ui::ViewController::viewWillAppear(animated);
}

void CodeHelpController::viewWillDisappear(bool animated)
{
    if (m_web_view) {
        m_web_view->stopLoading();
        m_web_view->setDelegate({});
    }
    ui::ViewController::viewWillDisappear(animated);
}

void CodeHelpController::willAnimateRotationToInterfaceOrientation(int, double)
{
    if (m_web_view)
        m_web_view->reload();
}

void CodeHelpController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation)
{
    ns::trace(ns::format("CodeHelpController: frame=%@ webView.frame=%@ toolbar.frame=%@", view()->frame(),
        m_web_view ? m_web_view->frame() : cg::RectZero, m_toolbar ? m_toolbar->frame() : cg::RectZero));
}

bool CodeHelpController::shouldStartLoadWithRequest(ui::WebView&, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType)
{
    // A null request gives a null URL, which takes the alert path with no link to open.
    auto url = request ? request->URL() : nullptr;
    if (url && url->isFileURL())
        return true;
    // Kept for clickedButtonAtIndex; returning false keeps the web view on its current page.
    m_link_url = url;
    auto alert = ui::AlertView::create("Open External Link", "Close this application and open link in Safari?",
        std::static_pointer_cast<CodeHelpController>(shared()), "Cancel", { "OK" });
    alert->show();
    return false;
}

void CodeHelpController::didFinishLoad(ui::WebView& webView)
{
    // A hidden web view means this is a first showing, so the page learns the reason before it
    // becomes visible in an animated block.
    if (webView.isHidden()) {
        webView.stringByEvaluatingJavaScriptFromString(ns::format("onCodeHelp({reason:\"%@\"});", ns::str(m_reason)));
        ui::View::beginAnimations("CodeHelp");
        webView.setHidden(false);
        ui::View::commitAnimations();
    }
    // The back button is recognised by being the first toolbar item. It is added or removed, with
    // animation, only when that state differs from canGoBack.
    bool backShown = !m_toolbar->items().empty() && m_toolbar->items().front() == m_back_btn;
    if (webView.canGoBack() && !backShown)
        m_toolbar->setItems({ m_back_btn, m_space, m_done_btn }, true);
    else if (!webView.canGoBack() && backShown)
        m_toolbar->setItems({ m_space, m_done_btn }, true);
}

void CodeHelpController::clickedButtonAtIndex(ui::AlertView&, long index)
{
    // Index 0 is the Cancel button; any other index, the OK button, opens the saved link outside
    // the application.
    if (index != 0 && m_link_url)
        ui::Application::sharedApplication().openURL(m_link_url);
}

} // namespace reader
