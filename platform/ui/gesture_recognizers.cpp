/*
 * Concrete recognisers for taps, long presses, pans, pinches, rotations and swipes. Each one reads
 * the base class's tracked touches and their centroid in screen points inside its touch handlers.
 * Each moves through setState, which arbitrates with other recognisers and ignores transitions
 * that do not apply. Timed rules use startTimer, whose callback runs only while the recogniser is
 * alive. Each reset calls the base reset and clears the recogniser's own measurements.
 */
#include "platform/ui/gesture_recognizers.h"

#include "platform/foundation/clock.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

#include <cmath>
#include <numbers>

namespace ui {

namespace {

double distance(cg::Point a, cg::Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

template <class T>
std::shared_ptr<T> make(GestureRecognizer::Action action)
{
    // Built through T's Token tag; the action becomes the first target, and an empty action adds
    // none.
    auto recognizer = std::make_shared<T>(typename T::Token {});
    recognizer->addTarget(std::move(action));
    return recognizer;
}

} // namespace

// Tap.

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action)
{
    return make<TapGestureRecognizer>(std::move(action));
}

void TapGestureRecognizer::touchesBegan(const TouchSet&, Event&)
{
    // A finger that goes down in time for the next tap stops the interval timer that would
    // otherwise fail the gesture.
    cancelTimer();
    m_touches_seen = std::max(m_touches_seen, numberOfTouches());
    if (numberOfTouches() > m_touches_required) {
        setState(State::Failed);
        return;
    }
    m_start = centroidOnScreen();
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, Event&)
{
    if (distance(centroidOnScreen(), m_start) > allowableMovement)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, Event&)
{
    if (touches.size() < numberOfTouches())
        return; // fingers still down
    // A tap needs exactly the required number of fingers at its peak: with two required, a
    // one-finger tap fails here.
    if (m_touches_seen != m_touches_required) {
        setState(State::Failed);
        return;
    }
    m_touches_seen = 0;
    // Double tap: the first lift makes m_taps 1 and starts the interval timer, a finger down in
    // time cancels it, and the second lift recognises.
    if (++m_taps >= m_taps_required) {
        setState(State::Recognized);
        return;
    }
    // Fires only if no next tap begins within maximumTapInterval; the timer skips its callback
    // once the recogniser is gone, so `this` is live when it runs.
    startTimer(maximumTapInterval, [this] { setState(State::Failed); });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Failed);
}

void TapGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_taps = 0;
    m_touches_seen = 0;
}

// Long press.

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::create(Action action)
{
    return make<LongPressGestureRecognizer>(std::move(action));
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, Event&)
{
    // Extra fingers fail a press that is still waiting, while a press that has already begun
    // ignores them.
    if (numberOfTouches() > m_touches_required) {
        if (state() == State::Possible)
            setState(State::Failed);
        return;
    }
    m_start = centroidOnScreen();
    // The timer starts, and restarts, each time exactly the required number of fingers is down;
    // with fewer, the press waits for more.
    if (numberOfTouches() == m_touches_required)
        startTimer(m_minimum_duration, [this] {
            if (state() == State::Possible)
                setState(State::Began);
        });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, Event&)
{
    // Before the timer fires, moving too far fails the press; afterwards, every move reports
    // Changed.
    if (state() == State::Possible) {
        if (distance(centroidOnScreen(), m_start) > m_allowable_movement)
            setState(State::Failed);
        return;
    }
    setState(State::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, Event&)
{
    // Lifting a finger before m_minimum_duration fails the press; after it has begun, lifting ends
    // it.
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Cancelled);
}

void LongPressGestureRecognizer::reset()
{
    GestureRecognizer::reset();
}

// Pan.

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action)
{
    return make<PanGestureRecognizer>(std::move(action));
}

cg::Point PanGestureRecognizer::vectorInView(cg::Point screenVector, const View* view) const
{
    // The vector is mapped as a size through the inverted screen transform, so it stays a
    // displacement rather than a position.
    if (!view)
        return screenVector;
    cg::AffineTransform toView = cg::AffineTransformInvert(view->transformToScreen());
    cg::Size v = cg::SizeApplyAffineTransform({ screenVector.x, screenVector.y }, toView);
    return { v.width, v.height };
}

cg::Point PanGestureRecognizer::translationInView(const View* view) const
{
    return vectorInView({ m_last.x - m_start.x, m_last.y - m_start.y }, view);
}

void PanGestureRecognizer::setTranslation(cg::Point translation, const View* view)
{
    cg::Point onScreen = translation;
    if (view) {
        cg::Size v = cg::SizeApplyAffineTransform({ translation.x, translation.y }, view->transformToScreen());
        onScreen = { v.width, v.height };
    }
    // Moves the start so the translation reads as given: with m_last at (100,50), a zero
    // translation puts m_start at (100,50).
    m_start = { m_last.x - onScreen.x, m_last.y - onScreen.y };
}

cg::Point PanGestureRecognizer::velocityInView(const View* view) const
{
    return vectorInView(m_velocity, view);
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, Event& event)
{
    if (numberOfTouches() > m_maximum_touches) {
        if (state() == State::Possible)
            setState(State::Failed);
        return;
    }
    // A finger added later moves the centroid: keep the translation where it was.
    cg::Point now = centroidOnScreen();
    // Example: with start (0,0) and last (30,0), a second finger moves the centroid to (50,0), so
    // start becomes (20,0) and the translation stays 30.
    if (!m_tracking)
        m_start = now;
    else
        m_start = { m_start.x + now.x - m_last.x, m_start.y + now.y - m_last.y };
    m_tracking = true;
    m_last = now;
    m_last_time = event.timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, Event& event)
{
    cg::Point now = centroidOnScreen();
    double dt = event.timestamp() - m_last_time;
    // Two events with the same timestamp keep the previous velocity instead of dividing by zero.
    if (dt > 0)
        m_velocity = { (now.x - m_last.x) / dt, (now.y - m_last.y) / dt };
    m_last = now;
    m_last_time = event.timestamp();
    if (state() == State::Possible) {
        if (numberOfTouches() >= m_minimum_touches && distance(now, m_start) >= hysteresis)
            setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, Event&)
{
    if (touches.size() < numberOfTouches()) {
        // Some fingers stay: the centroid jumps, the translation does not.
        return;
    }
    // All remaining fingers have lifted: a pan that never began fails, and a running one ends.
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Cancelled);
}

void PanGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_start = m_last = m_velocity = {};
    m_last_time = 0;
    m_tracking = false;
}

// Pinch.

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::create(Action action)
{
    return make<PinchGestureRecognizer>(std::move(action));
}

double PinchGestureRecognizer::distance() const
{
    if (numberOfTouches() < 2)
        return 0;
    return ui::distance(locationOfTouch(0, nullptr), locationOfTouch(1, nullptr));
}

void PinchGestureRecognizer::setScale(double scale)
{
    // Later distances scale from the one now.
    if (m_scale > 0 && scale > 0 && std::isfinite(scale))
        m_initial_distance = m_initial_distance * m_scale / scale;
    m_scale = scale;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, Event& event)
{
    if (numberOfTouches() > 2) {
        if (state() == State::Possible)
            setState(State::Failed);
        return;
    }
    if (numberOfTouches() == 2) {
        m_initial_distance = distance();
        m_scale = 1;
        m_last_time = event.timestamp();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, Event& event)
{
    // A zero baseline (two fingers at one point) is skipped rather than divided by.
    if (numberOfTouches() < 2 || m_initial_distance <= 0)
        return;
    double current = distance();
    double scale = current / m_initial_distance;
    double dt = event.timestamp() - m_last_time;
    if (dt > 0)
        m_velocity = (scale - m_scale) / dt;
    m_last_time = event.timestamp();
    if (state() == State::Possible) {
        // The distance must change by 8 points: from a baseline of 100, a current distance of 108
        // begins with scale 1.08, while 107 keeps waiting.
        if (std::abs(current - m_initial_distance) < 8)
            return;
        m_scale = scale;
        setState(State::Began);
        return;
    }
    m_scale = scale;
    setState(State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, Event&)
{
    // Lifting either finger ends the pinch.
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Cancelled);
}

void PinchGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_initial_distance = 0;
    m_scale = 1;
    m_velocity = 0;
    m_last_time = 0;
}

// Rotation.

std::shared_ptr<RotationGestureRecognizer> RotationGestureRecognizer::create(Action action)
{
    return make<RotationGestureRecognizer>(std::move(action));
}

double RotationGestureRecognizer::angle() const
{
    // The angle of the line from the first touch to the second, in radians from atan2.
    cg::Point a = locationOfTouch(0, nullptr), b = locationOfTouch(1, nullptr);
    return std::atan2(b.y - a.y, b.x - a.x);
}

void RotationGestureRecognizer::setRotation(double rotation)
{
    // Shifts the offset so the next computed rotation continues from the value set: setting a
    // rotation of 0.5 to 0 adds 0.5 to the offset.
    m_offset += m_rotation - rotation;
    m_rotation = rotation;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet&, Event& event)
{
    if (numberOfTouches() > 2) {
        if (state() == State::Possible)
            setState(State::Failed);
        return;
    }
    if (numberOfTouches() == 2) {
        m_initial_angle = angle();
        m_rotation = 0;
        m_offset = 0;
        m_last_time = event.timestamp();
    }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet&, Event& event)
{
    if (numberOfTouches() < 2)
        return;
    double turned = angle() - m_initial_angle;
    // atan2 wraps at ±π, so the turn is folded back: a baseline of 3.1 and an angle of -3.1 give
    // -6.2, folded to about 0.08.
    while (turned > std::numbers::pi)
        turned -= 2 * std::numbers::pi;
    while (turned < -std::numbers::pi)
        turned += 2 * std::numbers::pi;
    // setRotation's offset is taken out of what is reported, but the begin threshold below uses
    // the raw turn.
    double rotation = turned - m_offset;
    double dt = event.timestamp() - m_last_time;
    if (dt > 0)
        m_velocity = (rotation - m_rotation) / dt;
    m_last_time = event.timestamp();
    if (state() == State::Possible) {
        // The rotation begins only after 0.05 radians of raw turn.
        if (std::abs(turned) < 0.05)
            return;
        m_rotation = rotation;
        setState(State::Began);
        return;
    }
    m_rotation = rotation;
    setState(State::Changed);
}

void RotationGestureRecognizer::touchesEnded(const TouchSet&, Event&)
{
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void RotationGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Cancelled);
}

void RotationGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_initial_angle = m_rotation = m_offset = m_velocity = m_last_time = 0;
}

// Swipe.

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create(Action action)
{
    return make<SwipeGestureRecognizer>(std::move(action));
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, Event&)
{
    if (numberOfTouches() > m_touches_required) {
        setState(State::Failed);
        return;
    }
    m_start = centroidOnScreen();
    // Restarted on each finger down; the swipe fails if it has not recognised within
    // maximumDuration.
    startTimer(maximumDuration, [this] { setState(State::Failed); });
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, Event&)
{
    if (numberOfTouches() != m_touches_required)
        return;
    cg::Point now = centroidOnScreen();
    double dx = now.x - m_start.x, dy = now.y - m_start.y;
    // The larger axis picks the direction, and a tie goes horizontal: dx -30 with dy 5 is Left,
    // with along 30 and across 5.
    bool horizontal = std::abs(dx) >= std::abs(dy);
    double along = horizontal ? std::abs(dx) : std::abs(dy);
    double across = horizontal ? std::abs(dy) : std::abs(dx);
    unsigned direction = horizontal ? (dx >= 0 ? SwipeGestureRecognizerDirectionRight : SwipeGestureRecognizerDirectionLeft)
                                    : (dy >= 0 ? SwipeGestureRecognizerDirectionDown : SwipeGestureRecognizerDirectionUp);
    // Moving 10 points along a direction the mask does not allow fails the swipe early.
    if (along >= 10 && !(m_direction & direction)) {
        setState(State::Failed);
        return;
    }
    // Recognises once the move is far enough and runs no more than half as far across as along.
    if (along >= minimumDistance && across <= along / 2) {
        cancelTimer();
        setState(State::Recognized);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, Event&)
{
    // Lifting before the swipe recognises fails it; after recognition, this request is ignored.
    setState(State::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, Event&)
{
    setState(State::Failed);
}

void SwipeGestureRecognizer::reset()
{
    GestureRecognizer::reset();
}

} // namespace ui
