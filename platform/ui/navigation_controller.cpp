/*
 * Keeps a stack of child controllers and shows the top one's view inside a clipping transition
 * view, between a navigation bar and a toolbar whose items follow the stack. Every push, pop,
 * pop-to and replace first finishes any pending transition, then edits m_stack and adopts new
 * children, then hands off to showTop. showTop syncs the bars, loads and sizes the arriving view,
 * and sends the delegate and appearance calls. It either finishes at once or slides. The finishing
 * work waits in m_finish_transition so that a later change or the animation's completion runs it
 * once, and m_generation makes a stale completion do nothing.
 */
#include "platform/ui/navigation_controller.h"

#include "platform/foundation/main_thread_check.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"

#include <algorithm>

namespace ui {

std::shared_ptr<NavigationController> NavigationController::create()
{
    // Built with new rather than make_shared because the constructor is protected.
    return std::shared_ptr<NavigationController>(new NavigationController);
}

// A null root leaves the stack empty.
std::shared_ptr<NavigationController> NavigationController::createWithRootViewController(std::shared_ptr<ViewController> root)
{
    auto navigation = create();
    if (root)
        navigation->setViewControllers({ std::move(root) });
    return navigation;
}

NavigationController::NavigationController()
{
    // Bar and toolbar take the screen's width for now; layoutBars resizes them to the view's
    // bounds once the view loads.
    cg::CGFloat width = Screen::mainScreen().applicationFrame().size.width;
    m_bar = NavigationBar::create(cg::RectMake(0, 0, width, NavigationBar::height));
    m_bar->setDelegate(this);
    m_toolbar = Toolbar::create(cg::RectMake(0, 0, width, Toolbar::height));
    // Hidden here to match m_toolbar_hidden, which starts true.
    m_toolbar->setHidden(true);
    m_transition_view = View::createWithClassName("UINavigationTransitionView");
    // Clipping hides the parts of the two views that slide outside the transition view's bounds.
    m_transition_view->setClipsToBounds(true);
    m_transition_view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
}

NavigationController::~NavigationController()
{
    // The bar was given this as a plain delegate, so that link is cut before the controller goes.
    m_bar->setDelegate(nullptr);
    for (auto& child : m_stack) {
        // Only children still parented here are detached.
        if (child->m_parent == this)
            child->setParentViewController(nullptr);
    }
}

bool NavigationController::canAdopt(const ViewController& controller) const
{
    // Refuses itself, any controller with a parent and any with m_presenting set. Because adopt
    // makes this the parent, a controller already on this stack is refused too, so the same one
    // cannot be pushed twice.
    return &controller != this && !controller.m_parent && !controller.m_presenting;
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller)
{
    controller->setParentViewController(this);
}

void NavigationController::release(const std::shared_ptr<ViewController>& controller)
{
    // Released only when still parented here and no longer on the stack, so a controller that was
    // removed and then put back before the slide ended keeps its parent.
    if (controller->m_parent == this && std::find(m_stack.begin(), m_stack.end(), controller) == m_stack.end())
        controller->setParentViewController(nullptr);
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    // This controller's own modal wins, then the top's modal, then the top; null for an empty
    // stack with no modal.
    if (m_modal)
        return m_modal;
    auto top = topViewController();
    if (top && top->m_modal)
        return top->m_modal;
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildViewControllers() const
{
    // Only the child whose view sits in the transition view; empty before the view loads or when
    // the stack is empty.
    if (m_shown)
        return { m_shown };
    return {};
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    ns::checkMainThread("ui::NavigationController::pushViewController");
    if (!controller)
        return;
    if (!canAdopt(*controller)) {
        ns::log("pushViewController: the controller is already in a stack or presented");
        return;
    }
    // Holds a strong reference to this while delegate and appearance calls run, in case they drop
    // the last outside one.
    auto keep = shared();
    // Finishing first makes `from` the settled top rather than a controller still half off screen.
    finishTransition();
    auto from = topViewController();
    adopt(controller);
    m_stack.push_back(std::move(controller));
    showTop(from, animated, true, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    ns::checkMainThread("ui::NavigationController::popViewControllerAnimated");
    auto keep = shared();
    finishTransition();
    // The root is never popped; a pending transition is still finished first.
    if (m_stack.size() < 2)
        return nullptr;
    auto from = m_stack.back();
    m_stack.pop_back();
    // forward false slides the views to the right, and the popped controller is released only
    // after the slide ends.
    showTop(from, animated, false, { from });
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController& controller, bool animated)
{
    ns::checkMainThread("ui::NavigationController::popToViewController");
    auto keep = shared();
    finishTransition();
    // Matched by address, not by value.
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& c) { return c.get() == &controller; });
    // Example: stack [A, B, C], popToViewController(A) removes [B, C] (bottom first), slides back
    // from C to A and returns [B, C]; a target that is absent or already on top changes nothing.
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, m_stack.end());
    auto from = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    showTop(from, animated, false, removed);
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    ns::checkMainThread("ui::NavigationController::popToRootViewControllerAnimated");
    // Returns without finishing a pending transition; with only a root, popToViewController
    // returns empty.
    if (m_stack.empty())
        return {};
    return popToViewController(*m_stack.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    auto keep = shared();
    finishTransition();
    std::vector<std::shared_ptr<ViewController>> accepted;
    for (auto& controller : controllers) {
        // Nulls are dropped and duplicates keep only their first place.
        if (!controller || std::find(accepted.begin(), accepted.end(), controller) != accepted.end())
            continue;
        // Controllers already on this stack pass even though canAdopt refuses them as parented
        // here.
        bool ours = std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end();
        if (!ours && !canAdopt(*controller)) {
            ns::log("setViewControllers: skipping a controller that is already in a stack or presented");
            continue;
        }
        accepted.push_back(controller);
    }
    auto from = topViewController();
    auto old = std::move(m_stack);
    m_stack = std::move(accepted);
    // Existing children are adopted again too, which only sets this as their parent once more.
    for (auto& controller : m_stack)
        adopt(controller);
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& controller : old) {
        if (std::find(m_stack.begin(), m_stack.end(), controller) == m_stack.end())
            removed.push_back(controller);
    }
    auto to = topViewController();
    // Example: old [A, B], new [B, C] removes A and, C being new, slides forward; new [A] puts
    // back a controller that was there and slides back like a pop; an empty stack counts as
    // forward.
    bool forward = !to || std::find(old.begin(), old.end(), to) == old.end();
    showTop(from, animated, forward, std::move(removed));
}

void NavigationController::syncBars()
{
    std::vector<std::shared_ptr<NavigationItem>> items;
    // One item per controller, bottom to top, so the bar can show each one's back button.
    for (auto& controller : m_stack)
        items.push_back(controller->navigationItem());
    m_bar->setItems(std::move(items));
    toolbarItemsChanged();
}

void NavigationController::toolbarItemsChanged()
{
    auto top = topViewController();
    // The toolbar always shows the current top's items, or none for an empty stack.
    m_toolbar->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>> {});
}

void NavigationController::showTop(const std::shared_ptr<ViewController>& from, bool animated, bool forward,
    std::vector<std::shared_ptr<ViewController>> removed)
{
    syncBars();
    auto to = topViewController();
    if (!isViewLoaded() || from == to) {
        // Nothing shows yet (loadView puts the top in place) or the top stays.
        if (!isViewLoaded())
            m_shown = nullptr;
        // Nothing slides here, so removed controllers are released at once.
        for (auto& controller : removed)
            release(controller);
        if (auto* tabs = tabBarController())
            tabs->layoutContent();
        return;
    }
    // The tab bar goes or comes back first, so that the arriving view loads and appears at the
    // height it keeps (a controller that hides the tab bar gets the whole height).
    if (auto* tabs = tabBarController())
        tabs->layoutContent();
    // The arriving view loads first, as the platform asks for it before anything moves.
    if (to)
        to->view();
    // Appearance calls are sent only while this controller is appearing. Animation also needs both
    // ends, so a push onto an empty stack or a pop to nothing is never animated.
    bool shown = isAppearing();
    animated = animated && shown && from && to;
    auto delegate = m_delegate.lock();
    // willShow comes before any beginAppearanceTransition.
    if (to && delegate && delegate->willShowViewController)
        delegate->willShowViewController(*this, *to, animated);
    // Sized before it is told it will appear, so that it lays itself out at its own height.
    cg::Rect bounds = m_transition_view->bounds();
    if (to) {
        to->view()->setFrame(bounds);
        to->view()->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    }
    if (shown) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // Added above from's view, which stays in place until the finish closure removes it.
    if (to)
        m_transition_view->addSubview(to->view());
    // m_shown switches now, so visibleChildViewControllers reports the arriving child while the
    // slide is still moving.
    m_shown = to;
    if (auto* tabs = tabBarController())
        tabs->layoutContent();

    // The closure holds this only weakly, so a pending transition never keeps the controller
    // alive; from, to and removed are held strongly.
    std::weak_ptr<ViewController> weakSelf = shared();
    m_finish_transition = [weakSelf, from, to, shown, animated, removed = std::move(removed), bounds] {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        if (!self)
            return;
        // from's view is taken out only if it is still in this transition view. Its frame goes
        // back to the bounds so the slide's offset does not stay with it.
        if (from && from != to && from->m_view && from->m_view->superview() == self->m_transition_view.get()) {
            from->m_view->removeFromSuperview();
            from->m_view->setFrame(bounds);
        }
        if (shown) {
            if (from)
                from->endAppearanceTransition();
            if (to)
                to->endAppearanceTransition();
        }
        // Released after the end calls, so each removed controller is still a child while it hears
        // that it disappeared.
        for (auto& controller : removed)
            self->release(controller);
        auto delegate = self->m_delegate.lock();
        if (to && delegate && delegate->didShowViewController)
            delegate->didShowViewController(*self, *to, animated);
    };
    // Each transition gets a new number that its animation completion checks.
    unsigned long generation = ++m_generation;
    // Without animation every end call and didShow arrive before showTop returns.
    if (!animated) {
        finishTransition();
        return;
    }
    double width = bounds.size.width;
    // Example with width 320: a push starts the new view at x 320 and moves it to 0 while the old
    // one moves to −320; a pop starts at −320 and moves the old one to 320.
    to->m_view->setFrame(cg::RectOffset(bounds, forward ? width : -width, 0));
    View::animateWithDuration(transitionDuration, 0, ViewAnimationOptionCurveEaseInOut,
        [&] {
            to->m_view->setFrame(bounds);
            from->m_view->setFrame(cg::RectOffset(bounds, forward ? -width : width, 0));
        },
        [weakSelf, generation](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
            // If a newer change already finished this transition and started its own, the numbers
            // differ and this completion leaves the newer one alone.
            if (self && self->m_generation == generation)
                self->finishTransition();
        });
}

void NavigationController::finishTransition()
{
    // Moved out and cleared before the call, so a finishTransition reached from inside the closure
    // (for example a push from didShow) finds nothing to run.
    auto finish = std::move(m_finish_transition);
    m_finish_transition = nullptr;
    if (finish)
        finish();
}

void NavigationController::loadView()
{
    // The transition view goes in first so the bar and toolbar draw above it.
    auto container = makeContainerView(Screen::mainScreen().applicationFrame());
    container->addSubview(m_transition_view);
    container->addSubview(m_bar);
    container->addSubview(m_toolbar);
    setView(container);
    layoutBars();
    // Puts the top in place directly, with no appearance or delegate calls, since showTop skipped
    // this while unloaded.
    m_shown = topViewController();
    if (m_shown) {
        auto& view = m_shown->view();
        view->setFrame(m_transition_view->bounds());
        view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        m_transition_view->addSubview(view);
    }
}

void NavigationController::layoutBars()
{
    if (!isViewLoaded())
        return;
    // Example: bounds 320×480, a 44-point bar shown and the toolbar hidden give a transition view
    // at y 44, 320×436; std::max keeps the height at 0 when the view is shorter than both bars.
    cg::Rect b = view()->bounds();
    m_bar->setFrame(cg::RectMake(0, 0, b.size.width, NavigationBar::height));
    m_bar->setHidden(m_bar_hidden);
    m_toolbar->setFrame(cg::RectMake(0, b.size.height - Toolbar::height, b.size.width, Toolbar::height));
    m_toolbar->setHidden(m_toolbar_hidden);
    double top = m_bar_hidden ? 0 : NavigationBar::height;
    double bottom = m_toolbar_hidden ? 0 : Toolbar::height;
    m_transition_view->setFrame(cg::RectMake(0, top, b.size.width, std::max(0.0, b.size.height - top - bottom)));
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // Shown or hidden at once; there is no slide.
    m_bar_hidden = hidden;
    layoutBars();
}

void NavigationController::setToolbarHidden(bool hidden, bool)
{
    m_toolbar_hidden = hidden;
    layoutBars();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // Defers to the top controller, and uses the base rule when the stack is empty.
    auto top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

bool NavigationController::navigationBarShouldPopItem(NavigationBar&, NavigationItem& item)
{
    auto top = topViewController();
    // Only the top's item triggers a pop, and popViewControllerAnimated refuses to pop the root.
    if (top && top->navigationItem().get() == &item)
        popViewControllerAnimated(true);
    // The stack keeps the bar in step; the bar must not pop by itself.
    return false;
}

} // namespace ui
