// ui::Control: a view that turns touches into actions (the platform's UIControl).
//
// For: the control events (touch down, drag inside/outside, up inside/outside, cancel, value
// changed, the editing events), target-action with std::function actions registered for a set
// of events under a target's identity, the states (normal, highlighted, disabled, selected),
// highlight tracking while a finger is down, and content alignment for subclasses.
// Not for: how a control looks (subclasses draw) or what its value is.
// Rules:
//  - Main thread only. Targets are identities, never kept alive; remove a target before it
//    dies (or capture a weak pointer in the action).
//  - A touch counts as inside while it is within the bounds. Tracking starts at touch down
//    (beginTrackingWithTouch may refuse), highlights while the finger is inside, and ends with
//    touch up inside or outside, or cancel.
//  - A disabled control takes no touches: hit-testing passes through it to what lies below.
//  - Actions run in the order they were added; an action may add or remove targets safely.
#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class Touch;

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// Bits; Normal is none of them.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum class ControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    static std::shared_ptr<Control> create(const cg::Rect& frame = cg::RectZero);
    std::string_view className() const override { return "UIControl"; }

    // The sender and the event (nil when the action is sent outside a touch event).
    using Action = std::function<void(Control& sender, Event* event)>;
    // An empty action or no events does nothing.
    void addTarget(const void* target, Action action, unsigned controlEvents);
    // The target's actions for any of these events; a nil target means every target.
    void removeTarget(const void* target, unsigned controlEvents);
    // The events some action is registered for.
    unsigned allControlEvents() const;
    // Runs the actions registered for any of the events.
    void sendActionsForControlEvents(unsigned controlEvents, Event* event = nullptr);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    // The ControlState bits that hold now.
    unsigned state() const;

    ControlContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontal_alignment; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment);
    ControlContentVerticalAlignment contentVerticalAlignment() const { return m_vertical_alignment; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment alignment);

    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touch_inside; }

    // Tracking hooks for subclasses, in this view's bounds space through the touch. Begin and
    // continue answer whether to go on tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, Event* event);
    virtual bool continueTrackingWithTouch(const Touch& touch, Event* event);
    virtual void endTrackingWithTouch(const Touch* touch, Event* event);
    virtual void cancelTrackingWithEvent(Event* event);

    std::shared_ptr<View> hitTest(cg::Point point, Event* event) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    explicit Control(const cg::Rect& frame);
    // Called after enabled, selected or highlighted changed; the default redraws and lays out.
    virtual void stateDidChange();

private:
    struct Registration {
        const void* target;
        Action action;
        unsigned events;
        int id;
    };

    std::vector<Registration> m_registrations;
    int m_next_registration = 1;
    ControlContentHorizontalAlignment m_horizontal_alignment = ControlContentHorizontalAlignment::Center;
    ControlContentVerticalAlignment m_vertical_alignment = ControlContentVerticalAlignment::Center;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touch_inside = false;
};

} // namespace ui
