// VVSocialShareWindow and VVSocialShareBaseViewController: the kit's own dimmed overlay window
// above the host application, and the base class of every kit screen, which puts itself into
// that window with a fade, takes itself out, and changes over to the next screen in place.
//
// For: kit screens (menus, edit screen, sign-in screens, SMS and e-mail): subclass the base
// screen, build the view in loadView/viewDidLoad, put animated view changes into
// viewControllerWillOnForeground / viewControllerWillOnBackground (they run inside the named
// animation blocks), and call show(true), close(true) or changeToViewController(next).
// Not for: host screens; the kit never presents over the host's controllers.
// Rules:
//  - Main thread only. One overlay at a time, shared by every kit screen: the screen on display
//    is the overlay's root view controller and the overlay owns it. An opener may drop its
//    reference once show() returns; a change-over keeps the incoming screen alive until it is
//    the root.
//  - Hook order of show: willShow, willOnForeground (in "VVSocialShareViewControllerShow"),
//    didShow when that block ends. Of close: willClose, willOnBackground (in
//    "VVSocialShareViewControllerClose"), didClose when it ends. Of a change-over: outgoing
//    willClose, willOnBackground (in "VVSocialShareViewControllerChangeStart"); then incoming
//    didChangeOver, willShow, willOnForeground (in "VVSocialShareViewControllerChangeFinish"),
//    didShow. Without animation no block is opened and the did-hook runs before the call returns.
//  - The overlay remembers the window that was key before it (never itself, never replaced
//    while remembered) and gives the key back when the last screen closes: to that window while
//    it is still shown, else to the application's main window (its first shown normal-level
//    window). A window shown above the overlay (an alert) keeps the key it took.
//  - A close that ends after another screen took the overlay leaves the overlay alone.
//  - Rotation questions are answered by the configuration's top view controller while it lives,
//    else yes, yes and all four orientations.
#pragma once

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <memory>
#include <string>
#include <string_view>

namespace share {

class VVSocialShareWindow : public ui::Window {
public:
    static std::shared_ptr<VVSocialShareWindow> create(const cg::Rect& frame);
    std::string_view className() const override { return "VVSocialShareWindow"; }

    // The overlay on display now; nil while no kit screen is up.
    static std::shared_ptr<VVSocialShareWindow> current();
    // For tests: forgets the overlay (hidden first) without any hook.
    static void reset();

    // Remembers the key window (see the rules), takes the normal window level and the half
    // transparent black background, then becomes key and visible.
    void makeKeyAndVisible();
    // Gives the key back once the overlay is hidden (see the rules).
    void resignKeyWindow() override;

    const std::shared_ptr<ui::Window>& oldKeyWindow() const { return m_old_key_window; }
    void setOldKeyWindow(std::shared_ptr<ui::Window> window) { m_old_key_window = std::move(window); }

protected:
    explicit VVSocialShareWindow(const cg::Rect& frame);

private:
    friend class VVSocialShareBaseViewController;
    static void setCurrent(std::shared_ptr<VVSocialShareWindow> window);

    std::shared_ptr<ui::Window> m_old_key_window;
    bool m_giving_key_back = false;
};

class VVSocialShareBaseViewController : public ui::ViewController {
public:
    static constexpr double transitionSeconds = 0.3;
    static constexpr const char* ShowAnimationID = "VVSocialShareViewControllerShow";
    static constexpr const char* CloseAnimationID = "VVSocialShareViewControllerClose";
    static constexpr const char* ChangeStartAnimationID = "VVSocialShareViewControllerChangeStart";
    static constexpr const char* ChangeFinishAnimationID = "VVSocialShareViewControllerChangeFinish";

    static std::shared_ptr<VVSocialShareBaseViewController> create();
    std::string_view className() const override { return "VVSocialShareBaseViewController"; }

    // This screen as its own type; nil while it is being made or destroyed.
    std::shared_ptr<VVSocialShareBaseViewController> sharedScreen() const;

    void show(bool animated);
    void close(bool animated);
    void changeToViewController(std::shared_ptr<VVSocialShareBaseViewController> next);

    // Hooks; the base's do nothing except viewControllerDidClose (takes the overlay away and
    // gives the key back) and viewControllerDidChangeOver (the change-over's second half).
    // Overrides of those two call the base.
    virtual void viewControllerWillShow() { }
    virtual void viewControllerDidShow() { }
    virtual void viewControllerWillClose() { }
    virtual void viewControllerDidClose();
    virtual void viewControllerWillOnForeground() { }
    virtual void viewControllerWillOnBackground() { }
    virtual void viewControllerDidChangeOver();

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;
    bool shouldAutorotate() const override;
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;

protected:
    VVSocialShareBaseViewController() = default;
};

} // namespace share
