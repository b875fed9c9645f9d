/*
 * Manages the single shared overlay window for the kit's screens, and the show, close and
 * change-over sequence of the base screen. show() makes or reuses the overlay, sets the screen as
 * its root and runs the hooks inside a named animation. close() runs the closing hooks; didClose
 * then removes the screen, hides the overlay and hands the key back. changeToViewController()
 * finishes in the incoming screen's didChangeOver, which replaces the root in the same overlay.
 * Rotation questions are passed on to the configuration's top view controller.
 */
#include "share/share_window.h"

#include "share/share_config.h"

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_server.h"

namespace share {

namespace {

// Allocated on the heap and never deleted, so this pointer is never destroyed at program exit.
std::shared_ptr<VVSocialShareWindow>& overlay()
{
    static auto* window = new std::shared_ptr<VVSocialShareWindow>();
    return *window;
}

bool isShown(const std::shared_ptr<ui::Window>& window)
{
    return window && !window->isHidden();
}

// The application's own window: the first shown normal-level window that is not the overlay.
std::shared_ptr<ui::Window> mainWindow()
{
    for (auto& window : ui::Application::sharedApplication().windows())
        if (isShown(window) && window->windowLevel() == ui::WindowLevelNormal && !dynamic_cast<VVSocialShareWindow*>(window.get()))
            return window;
    return nullptr;
}

} // namespace

// VVSocialShareWindow

VVSocialShareWindow::VVSocialShareWindow(const cg::Rect& frame)
    : Window(frame)
{
}

std::shared_ptr<VVSocialShareWindow> VVSocialShareWindow::create(const cg::Rect& frame)
{
    return std::shared_ptr<VVSocialShareWindow>(new VVSocialShareWindow(frame));
}

std::shared_ptr<VVSocialShareWindow> VVSocialShareWindow::current()
{
    return overlay();
}

void VVSocialShareWindow::reset()
{
    // The flag makes any resign triggered by hiding return early, so a reset hands no key back.
    if (auto window = overlay()) {
        window->m_giving_key_back = true;
        window->setRootViewController(nullptr);
        window->setHidden(true);
    }
    overlay().reset();
}

void VVSocialShareWindow::setCurrent(std::shared_ptr<VVSocialShareWindow> window)
{
    overlay() = std::move(window);
}

void VVSocialShareWindow::makeKeyAndVisible()
{
    // Only the first call remembers: a later one (a second screen, or re-keying after an alert)
    // would find the overlay or the alert's window key, and the host's window would never get
    // the key back.
    auto key = ui::WindowServer::shared().keyWindow();
    if (!m_old_key_window && key && key.get() != this)
        m_old_key_window = key;
    setWindowLevel(ui::WindowLevelNormal);
    // This runs after show() has cleared the background, so each call ends with the
    // half-transparent black dim in place.
    setBackgroundColor(cg::Color(0, 0, 0, 0.5));
    Window::makeKeyAndVisible();
}

void VVSocialShareWindow::resignKeyWindow()
{
    Window::resignKeyWindow();
    // While the overlay is up, a window that took the key above it (an alert) keeps it and
    // hands it back itself.
    if (!isHidden() || m_giving_key_back)
        return;
    // The flag stops the re-entry that target->makeKeyWindow() can cause by making this window
    // resign again.
    m_giving_key_back = true;
    // When the remembered window is gone or hidden, the key goes to the first shown normal-level
    // window that is not the overlay.
    auto target = isShown(m_old_key_window) ? m_old_key_window : mainWindow();
    if (target)
        target->makeKeyWindow();
    m_giving_key_back = false;
}

// VVSocialShareBaseViewController

std::shared_ptr<VVSocialShareBaseViewController> VVSocialShareBaseViewController::create()
{
    return std::shared_ptr<VVSocialShareBaseViewController>(new VVSocialShareBaseViewController());
}

std::shared_ptr<VVSocialShareBaseViewController> VVSocialShareBaseViewController::sharedScreen() const
{
    return std::static_pointer_cast<VVSocialShareBaseViewController>(shared());
}

void VVSocialShareBaseViewController::show(bool animated)
{
    auto self = sharedScreen();
    auto window = VVSocialShareWindow::current();
    if (!window) {
        // A new overlay covers the main screen's bounds and becomes the current one, which every
        // later kit screen reuses.
        window = VVSocialShareWindow::create(ui::Screen::mainScreen().bounds());
        VVSocialShareWindow::setCurrent(window);
    }
    // Starts transparent so that the animated fade brings it in. Without animation, alpha is set
    // to 1 below.
    window->setAlpha(0);
    window->setBackgroundColor(std::nullopt);
    // The window owns the screen from here on; a screen it showed before is let go.
    window->setRootViewController(self);
    window->makeKeyAndVisible();
    if (animated)
        ui::View::animateWithDuration(transitionSeconds, [window] { window->setAlpha(1); });

    viewControllerWillShow();
    if (animated) {
        ui::View::beginAnimations(ShowAnimationID, this);
        ui::View::setAnimationDuration(transitionSeconds);
    }
    viewControllerWillOnForeground();
    if (!animated) {
        window->setAlpha(1);
        viewControllerDidShow();
        return;
    }
    ui::View::setAnimationCurve(ui::ViewAnimationCurve::EaseIn);
    ui::View::setAnimationDelegate(self);
    // Captured weakly, so if the overlay lets this screen go before the animation ends, didShow is
    // simply not called.
    ui::View::setAnimationDidStopSelector([weak = std::weak_ptr(self)](const std::string&, bool, void*) {
        if (auto screen = weak.lock())
            screen->viewControllerDidShow();
    });
    ui::View::commitAnimations();
}

void VVSocialShareBaseViewController::close(bool animated)
{
    auto self = sharedScreen();
    // The window fade runs only when the view is loaded and sits in a window. The hooks below run
    // in either case.
    if (animated && isViewLoaded()) {
        if (ui::Window* window = view()->window()) {
            auto fading = std::static_pointer_cast<ui::Window>(window->shared());
            ui::View::animateWithDuration(transitionSeconds, [fading] { fading->setAlpha(0); });
        }
    }
    viewControllerWillClose();
    if (animated) {
        ui::View::beginAnimations(CloseAnimationID, this);
        ui::View::setAnimationDuration(transitionSeconds);
    }
    viewControllerWillOnBackground();
    if (!animated) {
        viewControllerDidClose();
        return;
    }
    ui::View::setAnimationDelegate(self);
    ui::View::setAnimationDidStopSelector([weak = std::weak_ptr(self)](const std::string&, bool, void*) {
        if (auto screen = weak.lock())
            screen->viewControllerDidClose();
    });
    ui::View::setAnimationCurve(ui::ViewAnimationCurve::EaseIn);
    ui::View::commitAnimations();
}

void VVSocialShareBaseViewController::changeToViewController(std::shared_ptr<VVSocialShareBaseViewController> next)
{
    if (!next)
        return;
    // The outgoing screen runs only willClose and willOnBackground. It gets no didClose, because
    // the overlay stays up and the incoming screen replaces it as root.
    viewControllerWillClose();
    ui::View::beginAnimations(ChangeStartAnimationID, this);
    ui::View::setAnimationDuration(transitionSeconds);
    viewControllerWillOnBackground();
    // The incoming screen lives in the animation's delegate until it is the overlay's root.
    ui::View::setAnimationDelegate(next);
    // The strong capture holds the incoming screen as well, so it outlives the outgoing screen's
    // animation until didChangeOver runs.
    ui::View::setAnimationDidStopSelector([next](const std::string&, bool, void*) { next->viewControllerDidChangeOver(); });
    ui::View::setAnimationCurve(ui::ViewAnimationCurve::EaseIn);
    ui::View::commitAnimations();
}

void VVSocialShareBaseViewController::viewControllerDidChangeOver()
{
    auto self = sharedScreen();
    // Into the overlay itself, not whatever window is key now: an alert may hold the key.
    auto window = VVSocialShareWindow::current();
    if (!window) {
        ns::log("VVSocialShareBaseViewController: the overlay closed during a change-over; the next screen is dropped");
        return;
    }
    // Making this screen the root replaces the outgoing screen, which the overlay no longer holds
    // from here on.
    window->setRootViewController(self);

    viewControllerWillShow();
    ui::View::beginAnimations(ChangeFinishAnimationID, this);
    ui::View::setAnimationDuration(transitionSeconds);
    viewControllerWillOnForeground();
    ui::View::setAnimationCurve(ui::ViewAnimationCurve::EaseIn);
    ui::View::setAnimationDelegate(self);
    ui::View::setAnimationDidStopSelector([weak = std::weak_ptr(self)](const std::string&, bool, void*) {
        if (auto screen = weak.lock())
            screen->viewControllerDidShow();
    });
    ui::View::commitAnimations();
}

void VVSocialShareBaseViewController::viewControllerDidClose()
{
    auto window = VVSocialShareWindow::current();
    // Another screen took the overlay while this one faded out: the overlay is that screen's now.
    if (!window || window->rootViewController().get() != this)
        return;
    // Held until the method ends, because clearing the root can drop the overlay's last reference
    // to this screen while the method is still running.
    auto keep = sharedScreen();
    window->setRootViewController(nullptr);
    // Hidden before resigning, so resignKeyWindow passes its shown check and hands the key back.
    window->setHidden(true);
    // Also resigns when no shown window is key, so the host still gets a key window even if the
    // overlay had already lost it.
    if (window->isKeyWindow() || !isShown(ui::WindowServer::shared().keyWindow()))
        window->resignKeyWindow();
    // Forgets the overlay so that the next show() creates a fresh one.
    VVSocialShareWindow::setCurrent(nullptr);
}

bool VVSocialShareBaseViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    // The top view controller is held weakly. Once it is gone, every rotation is allowed.
    auto top = VVSocialShareConfig::currentConfig()->topViewController.lock();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

bool VVSocialShareBaseViewController::shouldAutorotate() const
{
    auto top = VVSocialShareConfig::currentConfig()->topViewController.lock();
    return top ? top->shouldAutorotate() : true;
}

ui::InterfaceOrientationMask VVSocialShareBaseViewController::supportedInterfaceOrientations() const
{
    auto top = VVSocialShareConfig::currentConfig()->topViewController.lock();
    return top ? top->supportedInterfaceOrientations() : ui::InterfaceOrientationMaskAll;
}

} // namespace share
