// ui::TabBarController: screens side by side, one shown at a time, chosen on a tab bar at the
// bottom (the platform's UITabBarController).
//
// For: the controllers and their tab bar items, the selected index and controller, a delegate
// that may refuse a tab the person taps and is told after, and hiding the bar while the
// selected navigation stack holds a controller that hides the bottom bar when pushed.
// Not for: more than five tabs (no "More" list).
// Rules:
//  - Main thread only. The controller owns its children; the delegate is not owned.
//  - The view is a "UILayoutContainerView" holding a "UITransitionView" (the selected
//    controller's view fills it) and the "UITabBar" (49 points, at the bottom).
//  - Selecting by program (setSelectedIndex, setSelectedViewController) asks nobody and tells
//    nobody; a tap on the bar asks shouldSelectViewController, selects, then tells
//    didSelectViewController. A tap on the tab already selected pops its navigation stack to
//    the root.
//  - Switching tabs sends the callbacks as ViewController describes, without animation.
#pragma once

#include "platform/ui/tab_bar.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    std::function<bool(TabBarController&, ViewController&)> shouldSelectViewController;
    std::function<void(TabBarController&, ViewController&)> didSelectViewController;
};

class TabBarController : public ViewController {
public:
    static constexpr long NotFound = -1;

    static std::shared_ptr<TabBarController> create();
    ~TabBarController() override;
    std::string_view className() const override { return "UITabBarController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_controllers; }
    // Keeps the selected controller when it stays, else selects the first.
    virtual void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    // NotFound when there are no controllers.
    long selectedIndex() const { return m_selected; }
    // An index out of range does nothing.
    virtual void setSelectedIndex(long index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

    const std::shared_ptr<TabBar>& tabBar() const { return m_tab_bar; }
    // The view the selected controller's view fills.
    const std::shared_ptr<View>& transitionView() const { return m_transition_view; }

    std::shared_ptr<TabBarControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // What a tap on the tab of `item` does (asks, selects, tells).
    void tabTapped(const std::shared_ptr<TabBarItem>& item);
    // A child replaced its tab bar item.
    void tabBarItemsChanged();
    // Places the bar and the transition view (the bar hides for a pushed controller that asks).
    void layoutContent();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    std::vector<std::shared_ptr<ViewController>> childViewControllers() const override { return m_controllers; }
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;

protected:
    TabBarController();

private:
    // By value: `from` is often m_shown itself, which changes on the way.
    void show(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to);
    bool hidesBar() const;

    std::vector<std::shared_ptr<ViewController>> m_controllers;
    std::weak_ptr<TabBarControllerDelegate> m_delegate;
    std::shared_ptr<TabBar> m_tab_bar;
    std::shared_ptr<View> m_transition_view;
    std::shared_ptr<ViewController> m_shown;
    long m_selected = NotFound;
};

} // namespace ui
