// ui::GestureRecognizer: turns a view's touches into a gesture (the platform's
// UIGestureRecognizer); the kinds are in gesture_recognizers.h.
//
// For: recognising taps, presses, drags, pinches, rotations and swipes on a view and its
// subviews, arbitrating between recognisers that compete for the same touches, and telling
// targets as the gesture goes.
// Not for: delivering touches to views (Window::sendEvent does, see touch.h).
// Rules:
//  - Main thread only. A view owns its recognisers; `view()` is a plain back pointer.
//  - States: Possible -> Recognized (discrete) or Began -> Changed... -> Ended / Cancelled
//    (continuous), or Possible -> Failed. Targets hear Began, Changed, Ended (= Recognized)
//    and Cancelled, in the order they were added.
//  - Before leaving Possible for Began or Recognized: the delegate may refuse
//    (gestureRecognizerShouldBegin, and the recognizer fails); a recognizer that must wait for
//    others to fail (requireGestureRecognizerToFail) holds its state until they fail, and fails
//    if one of them recognises; one that is not allowed to run together with a recognizer
//    already recognising (neither delegate answers shouldRecognizeSimultaneously) fails.
//    Once it recognises, every other recogniser of the gesture still Possible that may not run
//    with it fails.
//  - Timed behaviour (long press, waiting for a second tap) runs on main run loop timers, so a
//    virtual clock drives it.
//  - Once every touch has ended, recognisers in a final state go back to Possible (reset) together.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ns {
class Timer;
}

namespace ui {

class Event;
class GestureRecognizer;
class Touch;
class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

// The recogniser's delegate: every answer defaults to the platform's behaviour without one.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) { return false; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Touch&) { return true; }
};

class GestureRecognizer : public ns::Object {
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;

    ~GestureRecognizer() override;
    std::string_view className() const override { return "UIGestureRecognizer"; }

    // Answers a token for removeTarget.
    int addTarget(Action action);
    void removeTarget(int token);

    State state() const { return m_state; }
    View* view() const { return m_view; }
    bool isEnabled() const { return m_enabled; }
    // Disabling a recogniser in the middle of its gesture cancels it (or fails it while Possible).
    void setEnabled(bool enabled);
    // Whether recognising cancels the touches in the view (true by default).
    bool cancelsTouchesInView() const { return m_cancels_touches_in_view; }
    void setCancelsTouchesInView(bool cancels) { m_cancels_touches_in_view = cancels; }
    // Not owned.
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    // This recogniser recognises only once `other` has failed. Held weakly.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // Where the gesture is: the centroid of its touches (where they were last, once lifted),
    // in the view's space; a nil view means screen points.
    virtual cg::Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return m_touches.size(); }
    cg::Point locationOfTouch(size_t index, const View* view) const;

    // What subclasses implement; the touches are those of the event this recogniser tracks.
    virtual void touchesBegan(const TouchSet& touches, Event& event);
    virtual void touchesMoved(const TouchSet& touches, Event& event);
    virtual void touchesEnded(const TouchSet& touches, Event& event);
    virtual void touchesCancelled(const TouchSet& touches, Event& event);
    // Back to Possible after a gesture; subclasses clear their own state and call this.
    virtual void reset();

    // For WindowServer and Window.
    void attachToView(View* view) { m_view = view; }
    bool tracksTouch(const Touch* touch) const;
    void addTrackedTouch(const std::shared_ptr<Touch>& touch);
    void removeTrackedTouch(const Touch* touch);
    // Whether it waits for others to fail before taking its held state.
    bool isWaiting() const { return m_pending.has_value(); }
    // Whether it expects more of this gesture (a timer runs, or it holds a state).
    bool isExpectingMore() const;
    bool isFinal() const;
    void forceFail();
    bool canRecognizeSimultaneouslyWith(GestureRecognizer& other);
    // One it waits for failed or went back to rest: take the held state if nothing else holds it.
    void requiredFailed();

protected:
    GestureRecognizer() = default;
    // Moves through the rules above; subclasses call it.
    void setState(State state);
    const TouchSet& trackedTouches() const { return m_touches; }
    // One timer on the main run loop (any mode); a new one replaces the old. Cleared on reset.
    void startTimer(double seconds, std::function<void()> fire);
    void cancelTimer();
    // The centroid of the tracked touches in screen points.
    cg::Point centroidOnScreen() const;

private:
    void commitState(State state);
    void requiredRecognized();
    void fireTargets();
    void cancelTouchesInViews();
    bool requiresToFail(const GestureRecognizer& other) const;

    View* m_view = nullptr;
    State m_state = State::Possible;
    std::optional<State> m_pending;
    std::vector<std::pair<int, Action>> m_targets;
    int m_next_token = 1;
    bool m_enabled = true;
    bool m_cancels_touches_in_view = true;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::vector<std::weak_ptr<GestureRecognizer>> m_required_to_fail;
    TouchSet m_touches;
    cg::Point m_last_location; // screen points
    std::shared_ptr<ns::Timer> m_timer;
};

} // namespace ui
