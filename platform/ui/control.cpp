/*
 * Turns the first touch of each touch set into highlight changes, calls to the tracking hooks and
 * control events, and runs the actions registered for those events. Registrations sit in a vector
 * with increasing ids. sendActionsForControlEvents takes a snapshot of the matching ids before
 * running any action, so actions can add or remove registrations during a send. The enabled,
 * selected and highlighted flags make up state(), and each change to them calls stateDidChange so
 * subclasses can redraw.
 */
#include "platform/ui/control.h"

#include "platform/ui/touch.h"

#include <algorithm>

namespace ui {

std::shared_ptr<Control> Control::create(const cg::Rect& frame)
{
    return std::shared_ptr<Control>(new Control(frame));
}

Control::Control(const cg::Rect& frame)
    : View(frame)
{
}

void Control::addTarget(const void* target, Action action, unsigned controlEvents)
{
    if (!action || controlEvents == 0)
        return;
    // Ids start at 1 and only grow, so every registration can be told apart, even when one target
    // registers the same events twice; the vector keeps the order in which they were added.
    m_registrations.push_back({ target, std::move(action), controlEvents, m_next_registration++ });
}

void Control::removeTarget(const void* target, unsigned controlEvents)
{
    for (auto& registration : m_registrations) {
        if (target && registration.target != target)
            continue;
        // Only the given bits are cleared, and a registration is dropped once it has none left:
        // removing touch down from a registration for touch down and touch up inside leaves it
        // with touch up inside. A nil target matches every registration.
        registration.events &= ~controlEvents;
    }
    std::erase_if(m_registrations, [](const Registration& r) { return r.events == 0; });
}

unsigned Control::allControlEvents() const
{
    unsigned events = 0;
    for (auto& registration : m_registrations)
        events |= registration.events;
    return events;
}

void Control::sendActionsForControlEvents(unsigned controlEvents, Event* event)
{
    // Keep the control alive and work on ids, so actions may change the registrations.
    auto self = shared();
    std::vector<int> due;
    for (auto& registration : m_registrations) {
        if (registration.events & controlEvents)
            due.push_back(registration.id);
    }
    // A registration that an earlier action in this send removed, or whose matching bits it
    // cleared, is skipped; a registration added during the send was not in the snapshot and first
    // runs on the next send.
    for (int id : due) {
        auto it = std::find_if(m_registrations.begin(), m_registrations.end(), [id](const Registration& r) { return r.id == id; });
        if (it == m_registrations.end() || !(it->events & controlEvents))
            continue;
        // The action is copied before the call, so removing its registration from inside the
        // action does not destroy the function while it is running.
        Action action = it->action;
        action(*this, event);
    }
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Disabling also drops the highlight, with a single stateDidChange call for both changes.
    if (!enabled)
        m_highlighted = false;
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
}

// Selected while highlighted gives 1|4 = 5; a disabled, unselected control gives 2.
unsigned Control::state() const
{
    unsigned state = ControlStateNormal;
    if (m_highlighted)
        state |= ControlStateHighlighted;
    if (!m_enabled)
        state |= ControlStateDisabled;
    if (m_selected)
        state |= ControlStateSelected;
    return state;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment)
{
    m_horizontal_alignment = alignment;
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment alignment)
{
    m_vertical_alignment = alignment;
    setNeedsLayout();
    setNeedsDisplay();
}

void Control::stateDidChange()
{
    setNeedsLayout();
    setNeedsDisplay();
}

bool Control::beginTrackingWithTouch(const Touch&, Event*) { return true; }
bool Control::continueTrackingWithTouch(const Touch&, Event*) { return true; }
void Control::endTrackingWithTouch(const Touch*, Event*) { }
void Control::cancelTrackingWithEvent(Event*) { }

std::shared_ptr<View> Control::hitTest(cg::Point point, Event* event)
{
    // A disabled control answers no view, so the touch goes to whatever else hit-testing finds.
    if (!m_enabled)
        return nullptr;
    return View::hitTest(point, event);
}

void Control::touchesBegan(const TouchSet& touches, Event* event)
{
    if (touches.empty() || !m_enabled)
        return;
    auto self = shared();
    const Touch& touch = *touches.front();
    m_touch_inside = true;
    // The highlight and the touch-down events happen even when beginTrackingWithTouch refuses;
    // refusing only stops the later calls to the continue and end hooks.
    m_tracking = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    // A tap count above 1 sends touch down together with touch down repeat in a single send.
    sendActionsForControlEvents(touch.tapCount() > 1 ? ControlEventTouchDown | ControlEventTouchDownRepeat : ControlEventTouchDown, event);
}

void Control::touchesMoved(const TouchSet& touches, Event* event)
{
    if (touches.empty() || !m_enabled)
        return;
    auto self = shared();
    const Touch& touch = *touches.front();
    bool wasInside = m_touch_inside;
    m_touch_inside = pointInside(touch.locationInView(this), event);
    setHighlighted(m_touch_inside);
    if (m_tracking)
        m_tracking = continueTrackingWithTouch(touch, event);
    unsigned events = m_touch_inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Drag inside or drag outside goes with every move; enter or exit is added only on the move
    // that crosses the edge.
    if (wasInside != m_touch_inside)
        events |= m_touch_inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, Event* event)
{
    if (touches.empty())
        return;
    auto self = shared();
    const Touch& touch = *touches.front();
    m_touch_inside = pointInside(touch.locationInView(this), event);
    if (m_tracking)
        endTrackingWithTouch(&touch, event);
    m_tracking = false;
    // The highlight is cleared before the actions run, so they see the control unhighlighted. This
    // method runs even when the control is disabled, and only the up-inside or up-outside send is
    // withheld then.
    setHighlighted(false);
    if (m_enabled)
        sendActionsForControlEvents(m_touch_inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, event);
    m_touch_inside = false;
}

void Control::touchesCancelled(const TouchSet&, Event* event)
{
    auto self = shared();
    if (m_tracking)
        cancelTrackingWithEvent(event);
    m_tracking = false;
    m_touch_inside = false;
    setHighlighted(false);
    // Touch cancel is sent without checking whether the control is enabled.
    sendActionsForControlEvents(ControlEventTouchCancel, event);
}

} // namespace ui
