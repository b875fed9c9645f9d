/*
 * Puts a set of child controllers behind a tab bar and shows one at a time inside a transition
 * view. setViewControllers filters and adopts the children and mirrors their tab bar items onto
 * the bar. Selecting by index, by controller or by tap all end in show(), which swaps the child's
 * view inside the transition view and sends appearance callbacks. They also end in layoutContent,
 * which places the bar and hides it for some navigation stacks. m_selected indexes m_controllers,
 * while m_shown is the child whose view is actually installed, which stays behind until the view
 * loads.
 */
#include "platform/ui/tab_bar_controller.h"

#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace ui {

std::shared_ptr<TabBarController> TabBarController::create()
{
    auto controller = std::shared_ptr<TabBarController>(new TabBarController);
    std::weak_ptr<ViewController> weak = controller;
    // The bar belongs to the controller, so the callback holds only a weak reference; a strong one
    // would form a cycle keeping both alive.
    controller->m_tab_bar->on_select = [weak](TabBar&, const std::shared_ptr<TabBarItem>& item) {
        if (auto self = std::static_pointer_cast<TabBarController>(weak.lock()))
            self->tabTapped(item);
    };
    return controller;
}

TabBarController::TabBarController()
{
    cg::CGFloat width = Screen::mainScreen().applicationFrame().size.width;
    m_tab_bar = TabBar::create(cg::RectMake(0, 0, width, TabBar::height));
    m_transition_view = View::createWithClassName("UITransitionView");
    m_transition_view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
}

TabBarController::~TabBarController()
{
    // A bar still held elsewhere after this point no longer calls back.
    m_tab_bar->on_select = nullptr;
    // Only children that still name this controller as their parent are detached.
    for (auto& child : m_controllers) {
        if (child->m_parent == this)
            child->setParentViewController(nullptr);
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const
{
    if (m_selected < 0 || m_selected >= static_cast<long>(m_controllers.size()))
        return nullptr;
    return m_controllers[static_cast<size_t>(m_selected)];
}

std::vector<std::shared_ptr<ViewController>> TabBarController::visibleChildViewControllers() const
{
    if (m_shown)
        return { m_shown };
    return {};
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool)
{
    // Keeps this controller alive while children and callbacks run.
    auto keep = shared();
    auto previous = selectedViewController();
    std::vector<std::shared_ptr<ViewController>> accepted;
    // Nulls and repeats are dropped, so [A, A, B] becomes [A, B]. A newcomer that is this
    // controller, already has a parent or is presenting is skipped and logged; current children
    // pass even though their parent is this controller.
    for (auto& controller : controllers) {
        if (!controller || std::find(accepted.begin(), accepted.end(), controller) != accepted.end())
            continue;
        bool ours = std::find(m_controllers.begin(), m_controllers.end(), controller) != m_controllers.end();
        if (!ours && (controller.get() == this || controller->m_parent || controller->m_presenting)) {
            ns::log("setViewControllers: skipping a controller that is already in a container or presented");
            continue;
        }
        accepted.push_back(controller);
    }
    auto old = std::move(m_controllers);
    m_controllers = std::move(accepted);
    // New children are attached before showing, and old ones are detached only after the new
    // selection is shown. A child kept in both lists therefore never loses its parent.
    for (auto& controller : m_controllers)
        controller->setParentViewController(this);
    tabBarItemsChanged();

    auto it = std::find(m_controllers.begin(), m_controllers.end(), previous);
    // The previous selection keeps its new position if it stayed; otherwise the first tab is
    // chosen. NotFound results only for an empty list.
    m_selected = it != m_controllers.end() ? static_cast<long>(it - m_controllers.begin())
        : m_controllers.empty()             ? NotFound
                                            : 0;
    auto to = selectedViewController();
    m_tab_bar->setSelectedItem(to ? to->tabBarItem() : nullptr);
    // m_shown is passed by value because show reassigns it.
    show(m_shown, to);
    for (auto& controller : old) {
        if (controller->m_parent == this && std::find(m_controllers.begin(), m_controllers.end(), controller) == m_controllers.end())
            controller->setParentViewController(nullptr);
    }
}

// Rebuilds the bar's items from the children in order, then restores the selection mark, because
// setItems may have cleared it.
void TabBarController::tabBarItemsChanged()
{
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& controller : m_controllers)
        items.push_back(controller->tabBarItem());
    m_tab_bar->setItems(std::move(items));
    auto selected = selectedViewController();
    m_tab_bar->setSelectedItem(selected ? selected->tabBarItem() : nullptr);
}

// An out-of-range index does nothing. Re-selecting the current index only re-lays out, since show
// then sees from == to.
void TabBarController::setSelectedIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(m_controllers.size()))
        return;
    auto keep = shared();
    m_selected = index;
    auto to = m_controllers[static_cast<size_t>(index)];
    m_tab_bar->setSelectedItem(to->tabBarItem());
    show(m_shown, to);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller)
{
    auto it = std::find(m_controllers.begin(), m_controllers.end(), controller);
    if (it != m_controllers.end())
        setSelectedIndex(static_cast<long>(it - m_controllers.begin()));
}

// A tap whose item matches no child is ignored. The delegate may refuse the tap; after a refusal
// nothing changes and the delegate is not told.
void TabBarController::tabTapped(const std::shared_ptr<TabBarItem>& item)
{
    auto it = std::find_if(m_controllers.begin(), m_controllers.end(), [&](auto& c) { return c->tabBarItem() == item; });
    if (it == m_controllers.end())
        return;
    auto keep = shared();
    auto controller = *it;
    auto delegate = m_delegate.lock();
    if (delegate && delegate->shouldSelectViewController && !delegate->shouldSelectViewController(*this, *controller))
        return;
    // Re-tapping the selected tab pops a navigation controller to its root; other kinds of
    // controller are left as they are, and the delegate is still told.
    if (controller == selectedViewController()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(controller))
            navigation->popToRootViewControllerAnimated(true);
    } else {
        setSelectedIndex(static_cast<long>(it - m_controllers.begin()));
    }
    // Locked again, because the selection's callbacks may have released the delegate.
    delegate = m_delegate.lock();
    if (delegate && delegate->didSelectViewController)
        delegate->didSelectViewController(*this, *controller);
}

void TabBarController::show(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to)
{
    // Before the view loads, only the selection changes; loadView installs the view later.
    if (!isViewLoaded() || from == to) {
        layoutContent();
        return;
    }
    // Loading the incoming view first makes its loading happen before the appearance callbacks.
    if (to)
        to->view();
    // Appearance callbacks are sent only while this controller is itself appearing, as begin and
    // end pairs around the swap.
    bool shown = isAppearing();
    if (shown) {
        if (from)
            from->beginAppearanceTransition(false, false);
        if (to)
            to->beginAppearanceTransition(true, false);
    }
    if (from && from->m_view && from->m_view->superview() == m_transition_view.get())
        from->m_view->removeFromSuperview();
    m_shown = to;
    // Laid out before the view is added, so the transition view already has the height that fits
    // the new selection's bar visibility.
    layoutContent();
    if (to) {
        auto& view = to->view();
        view->setFrame(m_transition_view->bounds());
        view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        m_transition_view->addSubview(view);
    }
    if (shown) {
        if (from)
            from->endAppearanceTransition();
        if (to)
            to->endAppearanceTransition();
    }
}

bool TabBarController::hidesBar() const
{
    auto navigation = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    if (!navigation)
        return false;
    auto& stack = navigation->viewControllers();
    // True when any controller in the selected navigation stack asks to hide the bottom bar, not
    // only the top one.
    return std::any_of(stack.begin(), stack.end(), [](auto& c) { return c->hidesBottomBarWhenPushed(); });
}

void TabBarController::layoutContent()
{
    if (!isViewLoaded())
        return;
    cg::Rect b = view()->bounds();
    bool hidden = hidesBar();
    // The bar is pinned to the bottom. In a 460-point view it sits at y 411 and the transition
    // view is 411 tall, or 460 tall when the bar is hidden.
    m_tab_bar->setFrame(cg::RectMake(0, b.size.height - TabBar::height, b.size.width, TabBar::height));
    m_tab_bar->setHidden(hidden);
    m_transition_view->setFrame(cg::RectMake(0, 0, b.size.width, b.size.height - (hidden ? 0 : TabBar::height)));
}

void TabBarController::loadView()
{
    auto container = makeContainerView(Screen::mainScreen().applicationFrame());
    container->addSubview(m_transition_view);
    container->addSubview(m_tab_bar);
    setView(container);
    // Reset so show treats the selected child as new and installs its view.
    m_shown = nullptr;
    show(nullptr, selectedViewController());
}

bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (m_controllers.empty())
        return ViewController::shouldAutorotateToInterfaceOrientation(orientation);
    // Rotation is allowed only when every child allows it; with no children, the base class
    // decides.
    return std::all_of(m_controllers.begin(), m_controllers.end(),
        [&](auto& c) { return c->shouldAutorotateToInterfaceOrientation(orientation); });
}

} // namespace ui
