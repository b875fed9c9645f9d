// ui::NavigationController: a stack of screens with a navigation bar above them and an optional
// toolbar below (the platform's UINavigationController).
//
// For: pushing and popping controllers (animated or not), replacing the stack, the top and
// visible controllers, showing and hiding the bar and the toolbar, and a delegate told before
// and after a controller is shown. The bar's items follow the stack; its back button pops.
// Not for: what the screens show.
// Rules:
//  - Main thread only. The controller owns the stack; the delegate is not owned.
//  - The view is a "UILayoutContainerView" holding a "UINavigationTransitionView" (the top
//    controller's view fills it), the "UINavigationBar" (44 points, at the top) and the
//    "UIToolbar" (44 points, at the bottom, hidden by default).
//  - An animated push slides the new view in from the right over 0.35 s while the old one
//    leaves to the left; a pop the other way. The callbacks come as ViewController describes;
//    the delegate's willShow comes before them, didShow after. A change asked for while another
//    is still moving finishes the first at once.
//  - Pushing a controller that is already in a stack (or presented) is refused with a log line.
#pragma once

#include "platform/ui/navigation_bar.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    std::function<void(NavigationController&, ViewController&, bool animated)> willShowViewController;
    std::function<void(NavigationController&, ViewController&, bool animated)> didShowViewController;
};

class NavigationController : public ViewController, public NavigationBarDelegate {
public:
    static constexpr double transitionDuration = 0.35;

    static std::shared_ptr<NavigationController> create();
    static std::shared_ptr<NavigationController> createWithRootViewController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    std::string_view className() const override { return "UINavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    virtual void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    virtual void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Nil when only the root is left.
    virtual std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The controllers popped, bottom first; empty when the target is not in the stack or on top.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController& controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // The top controller, or what it (or this controller) presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    const std::shared_ptr<NavigationBar>& navigationBar() const { return m_bar; }
    bool isNavigationBarHidden() const { return m_bar_hidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    const std::shared_ptr<Toolbar>& toolbar() const { return m_toolbar; }
    bool isToolbarHidden() const { return m_toolbar_hidden; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // The view the top controller's view fills.
    const std::shared_ptr<View>& transitionView() const { return m_transition_view; }

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Whether a slide is still moving.
    bool isTransitioning() const { return static_cast<bool>(m_finish_transition); }

    // The top controller changed its toolbar items.
    void toolbarItemsChanged();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    std::vector<std::shared_ptr<ViewController>> childViewControllers() const override { return m_stack; }
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;
    bool navigationBarShouldPopItem(NavigationBar& bar, NavigationItem& item) override;

protected:
    NavigationController();

private:
    void adopt(const std::shared_ptr<ViewController>& controller);
    void release(const std::shared_ptr<ViewController>& controller);
    bool canAdopt(const ViewController& controller) const;
    // Shows the new top after the stack changed from `from` on top.
    void showTop(const std::shared_ptr<ViewController>& from, bool animated, bool forward,
        std::vector<std::shared_ptr<ViewController>> removed);
    void finishTransition();
    void syncBars();
    void layoutBars();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<Toolbar> m_toolbar;
    std::shared_ptr<View> m_transition_view;
    // The child whose view shows in the transition view when no slide moves.
    std::shared_ptr<ViewController> m_shown;
    std::function<void()> m_finish_transition;
    unsigned long m_generation = 0;
    bool m_bar_hidden = false;
    bool m_toolbar_hidden = true;
};

} // namespace ui
