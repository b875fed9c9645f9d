/*
 * Gives each controller a view loaded on first use, tracks its appearance state and passes each
 * appearance transition on to its visible children, and presents or dismisses one modal controller
 * by sliding its view into or out of the presenter view's superview. A ContainerView reports an
 * outermost controller appearing or disappearing as it enters or leaves a window, but stays silent
 * while a modal transition manages appearance itself. Presenting and dismissing each begin their
 * transitions, may animate, then end them in finishPresenting or finishDismissing. A generation
 * counter makes completions from older transitions do nothing. Titles go through one process-wide
 * setter when one is installed.
 */
#include "platform/ui/view_controller.h"

#include "platform/foundation/main_thread_check.h"
#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// One setter for the whole process, shared by every controller; it is empty until setTitleSetter
// installs one, and then setTitle hands every title to it.
ViewController::TitleSetter& titleSetter()
{
    static ViewController::TitleSetter setter;
    return setter;
}

} // namespace

// A container controller's view: it makes an outermost controller appear and disappear as it
// enters and leaves a window. Children and presented controllers are told by their container
// or presenter instead.
class ViewController::ContainerView final : public View {
public:
    static std::shared_ptr<ContainerView> create(ViewController& controller, const cg::Rect& frame)
    {
        return std::shared_ptr<ContainerView>(new ContainerView(controller, frame));
    }
    std::string_view className() const override { return "UILayoutContainerView"; }
    void forgetController() { m_controller = nullptr; }

    // Only entering a window from none, or leaving one for none, counts; a move straight from one
    // window to another reports nothing.
    void willMoveToWindow(Window* newWindow) override
    {
        if (!acts())
            return;
        if (newWindow && !window())
            m_controller->beginAppearanceTransition(true, false);
        else if (!newWindow && window())
            m_controller->beginAppearanceTransition(false, false);
    }
    // endAppearanceTransition ignores a controller that is not mid-transition, so this may run
    // after every move.
    void didMoveToWindow() override
    {
        if (acts())
            m_controller->endAppearanceTransition();
    }

private:
    ContainerView(ViewController& controller, const cg::Rect& frame)
        : View(frame)
        , m_controller(&controller)
    {
    }
    // Reports only for an outermost controller that is not presented and whose appearance no modal
    // transition is managing; children and presented controllers are told by their container or
    // presenter.
    bool acts() const
    {
        return m_controller && !m_controller->m_parent && !m_controller->m_presenting && !m_controller->m_managing_appearance;
    }

    ViewController* m_controller; // the controller owns its view and clears this first
};

std::shared_ptr<ViewController> ViewController::create()
{
    return std::shared_ptr<ViewController>(new ViewController);
}

ViewController::ViewController() = default;

// Clears the presented controller's back pointer so it never points at a dead presenter;
// setView(nullptr) also clears the view's controller pointer and the container view's controller
// pointer.
ViewController::~ViewController()
{
    if (m_modal && m_modal->m_presenting == this)
        m_modal->m_presenting = nullptr;
    setView(nullptr);
}

std::shared_ptr<ViewController> ViewController::shared() const
{
    // Null while the controller is being made or destroyed.
    return std::static_pointer_cast<ViewController>(std::const_pointer_cast<ns::Object>(weak_from_this().lock()));
}

void ViewController::setTitleSetter(TitleSetter setter) { titleSetter() = std::move(setter); }

// loadView runs first; if it set no view, a plain view with the application frame is used.
// viewDidLoad runs after every load, including the reload that follows a memory warning that
// dropped the view.
const std::shared_ptr<View>& ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(View::create(Screen::mainScreen().applicationFrame()));
        viewDidLoad();
    }
    return m_view;
}

// The old view's controller pointer is cleared only if it still names this controller, since
// another controller may have taken that view.
void ViewController::setView(std::shared_ptr<View> view)
{
    if (m_view == view)
        return;
    if (m_view) {
        if (m_view->viewController() == this)
            m_view->setViewController(nullptr);
        if (auto container = std::dynamic_pointer_cast<ContainerView>(m_view))
            container->forgetController();
    }
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(this);
}

// Fills the application frame and follows its superview's width and height.
void ViewController::loadView()
{
    auto view = View::create(Screen::mainScreen().applicationFrame());
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    setView(std::move(view));
}

std::shared_ptr<View> ViewController::makeContainerView(const cg::Rect& frame)
{
    auto view = ContainerView::create(*this, frame);
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    return view;
}

void ViewController::viewWillAppear(bool) { }
void ViewController::viewDidAppear(bool) { }
void ViewController::viewWillDisappear(bool) { }
void ViewController::viewDidDisappear(bool) { }

// Returns at once when `appearing` equals isAppearing(), so repeating a begin sends no second
// will-callback. Appearing loads the view before viewWillAppear, and `keep` keeps the controller
// alive if a callback drops the last other owner.
void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing == isAppearing())
        return;
    auto keep = shared();
    if (appearing)
        view();
    m_appearance = appearing ? Appearance::Appearing : Appearance::Disappearing;
    m_appearance_animated = animated;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    // Visible children get their begin after this controller's own callback.
    for (auto& child : visibleChildViewControllers())
        child->beginAppearanceTransition(appearing, animated);
}

// Acts only mid-transition; otherwise it returns before touching the children, so an extra end is
// harmless.
void ViewController::endAppearanceTransition()
{
    auto keep = shared();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearance_animated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearance_animated);
    } else {
        return;
    }
    for (auto& child : visibleChildViewControllers())
        child->endAppearanceTransition();
}

// An installed setter gets the title instead of this controller; platformSetTitle is then up to
// the setter.
void ViewController::setTitle(std::string title)
{
    if (auto& setter = titleSetter())
        setter(*this, title);
    else
        platformSetTitle(std::move(title));
}

// Copies the title to the navigation item and the tab bar item, creating either one if it does not
// exist yet.
void ViewController::platformSetTitle(std::string title)
{
    m_title = std::move(title);
    navigationItem()->setTitle(m_title);
    tabBarItem()->setTitle(m_title);
}

// Created on first use with the current title.
const std::shared_ptr<NavigationItem>& ViewController::navigationItem()
{
    if (!m_navigation_item)
        m_navigation_item = NavigationItem::create(m_title);
    return m_navigation_item;
}

const std::shared_ptr<TabBarItem>& ViewController::tabBarItem()
{
    if (!m_tab_bar_item)
        m_tab_bar_item = TabBarItem::create(m_title);
    return m_tab_bar_item;
}

// The tab bar controller is told only when some ancestor is one.
void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item)
{
    m_tab_bar_item = std::move(item);
    if (auto* tabs = tabBarController())
        tabs->tabBarItemsChanged();
}

// The animated flag is ignored; the navigation controller is told only when this controller is its
// top one.
void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    m_toolbar_items = std::move(items);
    if (auto* navigation = navigationController(); navigation && navigation->topViewController().get() == this)
        navigation->toolbarItemsChanged();
}

// A child answers its container; a presented controller answers its presenter.
ViewController* ViewController::parentViewController() const { return m_parent ? m_parent : m_presenting; }

// Walks containers only, never presenters, so a presented controller outside any navigation
// controller answers null.
NavigationController* ViewController::navigationController() const
{
    for (auto* controller = m_parent; controller; controller = controller->m_parent) {
        if (auto* navigation = dynamic_cast<NavigationController*>(controller))
            return navigation;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (auto* controller = m_parent; controller; controller = controller->m_parent) {
        if (auto* tabs = dynamic_cast<TabBarController*>(controller))
            return tabs;
    }
    return nullptr;
}

ViewController* ViewController::outermost()
{
    auto* controller = this;
    while (controller->m_parent)
        controller = controller->m_parent;
    return controller;
}

// The first modal found walking from this controller up its containers.
std::shared_ptr<ViewController> ViewController::modalViewController() const
{
    for (auto* controller = this; controller; controller = controller->m_parent) {
        if (controller->m_modal)
            return controller->m_modal;
    }
    return nullptr;
}

ViewController* ViewController::presentingViewController() const
{
    for (auto* controller = this; controller; controller = controller->m_parent) {
        if (controller->m_presenting)
            return controller->m_presenting;
    }
    return nullptr;
}

// The presenter is the outermost container ancestor, so a child presents for its whole hierarchy.
void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    ns::checkMainThread("ui::ViewController::presentModalViewController");
    if (!controller)
        return;
    auto* presenter = outermost();
    // Refuses the presenter itself, and any controller that is already a child or already
    // presented.
    if (controller.get() == presenter || controller->m_parent || controller->m_presenting) {
        ns::log("presentModalViewController: the controller is already shown elsewhere");
        return;
    }
    if (presenter->m_modal) {
        ns::log("presentModalViewController: already presenting a controller");
        return;
    }
    auto keep = presenter->shared();
    // A dismissal still sliding out ends first.
    if (auto leaving = presenter->m_dismissing)
        presenter->finishDismissing(leaving, presenter->m_modal_generation);
    // Recorded before the screen check, so a presenter that is not on the screen still counts as
    // presenting.
    presenter->m_modal = controller;
    controller->m_presenting = presenter;
    View* container = presenter->m_view ? presenter->m_view->superview() : nullptr;
    if (!container)
        return; // not on the screen: nothing moves, nobody appears
    auto& modalView = controller->view();
    // Full-screen layout covers the screen's bounds converted into the container's space;
    // otherwise the presented view takes the presenter view's frame.
    cg::Rect frame = controller->m_wants_full_screen_layout ? container->convertRectFromView(Screen::mainScreen().bounds(), nullptr)
                                                             : presenter->m_view->frame();
    if (frame.size.width <= 0 || frame.size.height <= 0)
        frame = Screen::mainScreen().applicationFrame();
    // On a pad a form sheet is centred within a 20-point margin on each side. Example: a sheet 540
    // wide in a frame 768 wide at x 0 sits at x = round(228 / 2) = 114.
    if (controller->m_modal_presentation_style == ModalPresentationStyle::FormSheet && Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
        double width = std::min(formSheetSize.width, frame.size.width - 40);
        double height = std::min(formSheetSize.height, frame.size.height - 40);
        frame = cg::RectMake(frame.origin.x + std::round((frame.size.width - width) / 2), frame.origin.y + std::round((frame.size.height - height) / 2), width, height);
    }
    bool presenterShown = presenter->isAppearing();
    // Stops the ContainerView reports while the presenter's view leaves the window;
    // finishPresenting clears it.
    presenter->m_managing_appearance = true;
    if (presenterShown)
        presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    container->addSubview(modalView);
    // Each transition gets a new generation; a completion carrying an older one does nothing.
    unsigned long generation = ++presenter->m_modal_generation;
    if (!animated) {
        modalView->setFrame(frame);
        presenter->finishPresenting(controller, generation);
        return;
    }
    // Slides up from just below the container's bottom edge.
    cg::Rect start = frame;
    // Starts one container height down, just below the bottom edge.
    start.origin.y = container->bounds().size.height;
    modalView->setFrame(start);
    std::weak_ptr<ViewController> weakPresenter = keep;
    View::animateWithDuration(modalTransitionDuration, 0, ViewAnimationOptionCurveEaseInOut,
        [&] { modalView->setFrame(frame); },
        // Weak: the animation lives in the presented view's layer, which the controller owns.
        [weakPresenter, weakPresented = std::weak_ptr<ViewController>(controller), generation](bool) {
            auto strong = weakPresenter.lock();
            auto presented = weakPresented.lock();
            if (strong && presented)
                strong->finishPresenting(presented, generation);
        });
}

void ViewController::finishPresenting(const std::shared_ptr<ViewController>& presented, unsigned long generation)
{
    // Ignores stale generations, a different modal, or a presentation already finished;
    // dismissModalViewControllerAnimated calls this to end a slide still running.
    if (generation != m_modal_generation || m_modal != presented || !m_managing_appearance)
        return;
    auto keep = shared();
    // The covered view leaves the window, as the platform takes it away.
    if (m_view && m_view->superview() && presented->m_view && m_view->superview() == presented->m_view->superview())
        m_view->removeFromSuperview();
    endAppearanceTransition();
    presented->endAppearanceTransition();
    m_managing_appearance = false;
}

// The presenter is the nearest of this controller and its containers that presents; failing that,
// the controller presenting this one.
void ViewController::dismissModalViewControllerAnimated(bool animated)
{
    ns::checkMainThread("ui::ViewController::dismissModalViewControllerAnimated");
    ViewController* presenter = nullptr;
    for (auto* controller = this; controller && !presenter; controller = controller->m_parent) {
        if (controller->m_modal)
            presenter = controller;
    }
    if (!presenter)
        presenter = presentingViewController();
    if (!presenter || !presenter->m_modal)
        return;
    auto keep = presenter->shared();
    auto presented = presenter->m_modal;
    // A presentation still sliding in ends first.
    presenter->finishPresenting(presented, presenter->m_modal_generation);
    // A modal on top of the presented controller goes first, without animation.
    if (presented->m_modal)
        presented->dismissModalViewControllerAnimated(false);
    // Cleared at once, but the presented controller keeps its presenter pointer until
    // finishDismissing.
    presenter->m_modal.reset();
    View* container = presented->m_view ? presented->m_view->superview() : nullptr;
    // Never shown: only the back pointer is cleared, and no callbacks run.
    if (!container) {
        presented->m_presenting = nullptr;
        return;
    }
    bool shown = presented->isAppearing();
    presenter->m_managing_appearance = true;
    // Lets a new presentation end this dismissal at once.
    presenter->m_dismissing = presented;
    if (shown)
        presented->beginAppearanceTransition(false, animated);
    // May reload the presenter's view if a memory warning dropped it.
    auto& presenterView = presenter->view();
    // Puts the presenter's view back beneath the leaving view when finishPresenting took it out.
    if (presenterView->superview() != container)
        container->insertSubviewBelow(presenterView, presented->m_view.get());
    if (shown)
        presenter->beginAppearanceTransition(true, animated);
    unsigned long generation = ++presenter->m_modal_generation;
    if (!animated) {
        presenter->finishDismissing(presented, generation);
        return;
    }
    cg::Rect end = presented->m_view->frame();
    end.origin.y = container->bounds().size.height;
    std::weak_ptr<ViewController> weakPresenter = keep;
    View::animateWithDuration(modalTransitionDuration, 0, ViewAnimationOptionCurveEaseInOut,
        [&] { presented->m_view->setFrame(end); },
        [weakPresenter, weakPresented = std::weak_ptr<ViewController>(presented), generation](bool) {
            auto strong = weakPresenter.lock();
            auto leaving = weakPresented.lock();
            if (strong && leaving)
                strong->finishDismissing(leaving, generation);
        });
}

void ViewController::finishDismissing(const std::shared_ptr<ViewController>& presented, unsigned long generation)
{
    // Ignores stale generations and dismissals already finished.
    if (generation != m_modal_generation || m_dismissing != presented)
        return;
    auto keep = shared();
    m_dismissing.reset();
    if (presented->m_view)
        presented->m_view->removeFromSuperview();
    presented->endAppearanceTransition();
    endAppearanceTransition();
    // Cleared last, so presentingViewController still answers the presenter during the
    // did-disappear callbacks.
    presented->m_presenting = nullptr;
    m_managing_appearance = false;
}

// Portrait only by default.
bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}

// Built from shouldAutorotateToInterfaceOrientation, so overriding that one method changes this
// mask too.
InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const
{
    InterfaceOrientationMask mask = 0;
    for (auto orientation : { InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
             InterfaceOrientation::LandscapeRight, InterfaceOrientation::LandscapeLeft })
        if (shouldAutorotateToInterfaceOrientation(orientation))
            mask |= interfaceOrientationMaskFor(orientation);
    return mask;
}

InterfaceOrientation ViewController::interfaceOrientation() const
{
    // The status bar's orientation, the same for every controller.
    return StatusBar::orientation();
}

// Children and the modal are warned first. The view is dropped only while it has no superview;
// viewDidUnload follows, and the next view() call reloads it.
void ViewController::didReceiveMemoryWarning()
{
    auto keep = shared();
    for (auto& child : childViewControllers())
        child->didReceiveMemoryWarning();
    if (m_modal)
        m_modal->didReceiveMemoryWarning();
    if (m_view && !m_view->superview()) {
        setView(nullptr);
        viewDidUnload();
    }
}

// The next responder is the view's superview, or null before the view is loaded.
Responder* ViewController::nextResponder() const { return m_view ? m_view->superview() : nullptr; }

} // namespace ui
