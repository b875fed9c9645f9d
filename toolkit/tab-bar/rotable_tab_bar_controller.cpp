/*
 * Lays custom VerticalButtons over a platform tab bar and keeps them in step with selection.
 * setButton places each button in an equal-width segment, tags it 100 + index and targets
 * ActionClick, which feeds setSelectedIndex. setSelectedIndex swaps the selected and interaction
 * states and informs the delegate. fixTabBar runs again after each change to the bar to restore
 * the fixed layout. viewDidLoad creates the selection view, setViewControllers sizes and places
 * it, and animateSelectionToItemAtIndex slides it. Broken preconditions go through check, which
 * logs and returns false so the caller leaves its state untouched.
 */
#include "toolkit/tab-bar/rotable_tab_bar_controller.h"

#include "toolkit/tab-bar/tab_bar_sugar.h"

#include "platform/foundation/log.h"
#include "platform/ui/image_named.h"

namespace toolkit {

namespace {

// A broken precondition: say which check failed, as the assertion would, and let the caller
// return without touching anything.
bool check(bool condition, const char* method, const char* text)
{
    // Only logs, in the assertion's wording; nothing aborts.
    if (!condition)
        ns::log(std::string("*** Assertion failure in -[RotableTabBarController ") + method + "]: " + text);
    return condition;
}

} // namespace

std::shared_ptr<RotableTabBarController> RotableTabBarController::create()
{
    // Built with new because the constructor is protected and make_shared cannot reach it.
    return std::shared_ptr<RotableTabBarController>(new RotableTabBarController);
}

RotableTabBarController::RotableTabBarController()
{
    // Reserves capacity only; more than four buttons still fit.
    m_button_array.reserve(4);
}

RotableTabBarController::~RotableTabBarController()
{
    // The buttons are shared and also held by the bar, so each drops its targets on this before
    // the controller is gone.
    for (auto& button : m_button_array)
        button->removeTarget(this, ui::ControlEventAllEvents);
}

bool RotableTabBarController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const
{
    return orientation == ui::InterfaceOrientation::Portrait;
}

void RotableTabBarController::clean(ui::View& view, const std::optional<cg::Color>& backgroundColor)
{
    // Applied to every view in the tree, one recursion level per depth.
    view.setBackgroundColor(backgroundColor);
    for (auto& subview : view.subviews())
        clean(*subview, backgroundColor);
}

void RotableTabBarController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    m_button_array.clear();
    double barHeight = tabBar()->frame().size.height;
    // Width 0 until setViewControllers sizes it. The view is 9 high and sits 14 points above the
    // bottom of the bar's height at load time.
    m_selection_view = ui::ImageView::create(cg::RectMake(0, barHeight - 14, 0, 9));
    if (!view()->subviews().empty())
        view()->subviews().front()->setClipsToBounds(true);
    clean(*view(), cg::Color::clearColor());
    // Loading placed the bar the platform's way; put it back where it belongs.
    fixTabBar(*tabBar());
}

void RotableTabBarController::setBackgroundView(std::shared_ptr<ui::View> view)
{
    // Passing the current view again removes it and adds it back.
    if (m_background_view)
        m_background_view->removeFromSuperview();
    m_background_view = std::move(view);
    auto& bar = tabBar();
    if (m_background_view)
        bar->addSubview(m_background_view);
    // Without clipping turned off, the extra point above and below the bar would be cut away.
    bar->setClipsToBounds(false);
    fixTabBar(*bar);
    if (m_background_view) {
        cg::Rect b = bar->bounds();
        // Set after fixTabBar so bounds are final: a 45-point bar gives a view 47 high starting at
        // y −1.
        m_background_view->setFrame(cg::RectMake(0, -1, b.size.width, b.size.height + 2));
    }
}

void RotableTabBarController::setViewControllers(std::vector<std::shared_ptr<ui::ViewController>> controllers, bool animated)
{
    // The bar is part of the view: load it first, so that the selection view exists.
    view();
    // view() above loads the view, which runs viewDidLoad and creates the selection view when
    // needed.
    ui::TabBarController::setViewControllers(std::move(controllers), animated);
    if (viewControllers().empty())
        return;
    auto& bar = tabBar();
    if (m_selection_view) {
        // A 320-wide bar with 4 controllers gives 80, and selected index 2 puts the marker at x
        // 160. A negative selected index counts as 0.
        double segment = bar->frame().size.width / static_cast<double>(viewControllers().size());
        cg::Rect frame = m_selection_view->frame();
        frame.origin.x = segment * static_cast<double>(std::max(0L, selectedIndex()));
        frame.size.width = segment;
        m_selection_view->setFrame(frame);
        // Keeps the marker in front of the background view.
        bar->insertSubviewAbove(m_selection_view, m_background_view.get());
    }
    fixTabBar(*bar);
}

void RotableTabBarController::setSelectedIndex(long index)
{
    // Read before the base class changes it.
    long old = selectedIndex();
    ui::TabBarController::setSelectedIndex(index);
    fixTabBar(*tabBar());
    long count = static_cast<long>(m_button_array.size());
    bool known = index >= 0 && index < count;
    // Runs only when both indexes have buttons. When index equals old, the button is disabled and
    // then enabled again, so it ends up enabled and selected.
    if (known && old >= 0 && old < count) {
        m_button_array[index]->setUserInteractionEnabled(false);
        m_button_array[old]->setUserInteractionEnabled(true);
        m_button_array[old]->setSelected(false);
        m_button_array[index]->setSelected(true);
    }
    auto delegate = this->delegate();
    // The delegate is called only when it has the callback and index is valid for both the buttons
    // and the controllers.
    if (delegate && delegate->didSelectViewController && known && index < static_cast<long>(viewControllers().size()))
        delegate->didSelectViewController(*this, *viewControllers()[index]);
}

void RotableTabBarController::animateSelectionToItemAtIndex(long)
{
    if (!m_selection_view)
        return;
    auto selection = m_selection_view;
    cg::Rect frame = selection->frame();
    // An empty frame (width 0 before setViewControllers) jumps into place instead of sliding.
    double duration = cg::RectIsEmpty(frame) ? 0 : selectionAnimationDuration;
    // The current width serves as the segment: width 80 and selected index 3 give x 240.
    frame.origin.x = static_cast<double>(std::max(0L, selectedIndex())) * frame.size.width;
    // BeginFromCurrentState lets a new selection start from wherever a slide in progress has
    // reached. The lambda captures selection by value, which keeps the view alive until the
    // animation runs.
    ui::View::animateWithDuration(duration, 0, ui::ViewAnimationOptionBeginFromCurrentState | ui::ViewAnimationOptionCurveEaseOut,
        [selection, frame] { selection->setFrame(frame); }, {});
}

void RotableTabBarController::setButton(std::shared_ptr<VerticalButton> button, long index)
{
    if (!check(button != nullptr, "setButton:atIndex:", "btn!=nil"))
        return;
    // Checked before anything changes, so that a refused button is neither kept nor placed.
    if (!check(!viewControllers().empty(), "setButton:atIndex:", "[self.viewControllers count]> 0"))
        return;
    // Accepts index = count, which appends one button; anything beyond would leave a gap.
    long count = static_cast<long>(m_button_array.size());
    if (!check(index >= 0 && index <= count, "setButton:atIndex:", "index <= [buttonArray count]"))
        return;
    if (index < count) {
        auto& replaced = m_button_array[index];
        // Re-placing the same button skips removal; it is added to the bar again below.
        if (replaced != button) {
            replaced->removeTarget(this, ui::ControlEventAllEvents);
            replaced->removeFromSuperview();
        }
        // replaced refers into the vector, so this stores the new button in its slot.
        replaced = button;
    } else {
        m_button_array.push_back(button);
    }
    auto& bar = tabBar();
    // Segments divide by the number of controllers, not buttons: 320 / 4 = 80, so index 1 gets
    // (80, 0, 80, bar height).
    double segment = bar->frame().size.width / static_cast<double>(viewControllers().size());
    button->setFrame(cg::RectMake(segment * static_cast<double>(index), 0, segment, bar->frame().size.height));
    bar->addSubview(button);
    button->setTag(buttonTagBase + index);
    // Removing first keeps a re-placed button from holding the same target twice.
    button->removeTarget(this, ui::ControlEventAllEvents);
    // Captures a raw this; the destructor removes these targets.
    button->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionClick(sender); }, ui::ControlEventTouchUpInside);
}

void RotableTabBarController::addNewTipAtIndex(long index)
{
    if (!check(index >= 0 && index < static_cast<long>(m_button_array.size()), "addNewTipAtIndex:", "index < [buttonArray count]"))
        return;
    auto& button = m_button_array[index];
    button->setBadgeImage(ui::imageNamed("new_notify"));
    // Redraws the button so the badge appears without waiting for another change.
    button->setNeedsDisplay();
}

void RotableTabBarController::removeTipAtIdnex(long index)
{
    if (!check(index >= 0 && index < static_cast<long>(m_button_array.size()), "removeTipAtIdnex:", "index < [buttonArray count]"))
        return;
    auto& button = m_button_array[index];
    button->setBadgeImage(nullptr);
    button->setNeedsDisplay();
}

void RotableTabBarController::ActionClick(ui::Control& button)
{
    // Tag 102 selects index 2.
    setSelectedIndex(button.tag() - buttonTagBase);
}

} // namespace toolkit
