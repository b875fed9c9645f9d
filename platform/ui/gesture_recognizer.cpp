/*
 * Base gesture recogniser. Subclasses feed it touches through addTrackedTouch and
 * removeTrackedTouch and move it with setState, which checks the delegate, failure requirements
 * and simultaneity against the window server's active recognisers before committing. Committed
 * states other than Failed call the targets in order, from a copied list. A recogniser that must
 * wait keeps its requested state in m_pending until requiredFailed or requiredRecognized settles
 * it. Each recogniser has one run-loop timer for timed gestures, and reset clears it along with
 * the held state and touches.
 */
#include "platform/ui/gesture_recognizer.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/ui/internal.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <algorithm>

namespace ui {

GestureRecognizer::~GestureRecognizer()
{
    if (m_timer)
        m_timer->invalidate();
}

int GestureRecognizer::addTarget(Action action)
{
    // The token is used up even for an empty action, which stores no target, so tokens start at 1
    // and never repeat.
    int token = m_next_token++;
    if (action)
        m_targets.emplace_back(token, std::move(action));
    return token;
}

void GestureRecognizer::removeTarget(int token)
{
    std::erase_if(m_targets, [&](auto& target) { return target.first == token; });
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    // Fails or cancels while still enabled, so targets hear Cancelled when a Began or Changed
    // gesture is disabled.
    if (!enabled)
        forceFail();
    m_enabled = enabled;
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    if (other && other.get() != this)
        m_required_to_fail.push_back(other);
}

bool GestureRecognizer::requiresToFail(const GestureRecognizer& other) const
{
    return std::any_of(m_required_to_fail.begin(), m_required_to_fail.end(), [&](auto& weak) { return weak.lock().get() == &other; });
}

cg::Point GestureRecognizer::centroidOnScreen() const
{
    // With no touches left, it answers where they were last, as saved by addTrackedTouch and
    // removeTrackedTouch.
    if (m_touches.empty())
        return m_last_location;
    cg::Point sum;
    for (auto& touch : m_touches) {
        // Each touch is converted from its window to screen points, and one with no window is
        // taken as is. Two touches at (0,0) and (10,20) give (5,10).
        cg::Point p = touch->window() ? touch->window()->convertPointToScreen(touch->locationInView(nullptr)) : touch->locationInView(nullptr);
        sum.x += p.x;
        sum.y += p.y;
    }
    double count = static_cast<double>(m_touches.size());
    return { sum.x / count, sum.y / count };
}

cg::Point GestureRecognizer::locationInView(const View* view) const
{
    cg::Point onScreen = centroidOnScreen();
    if (!view)
        return onScreen;
    return cg::PointApplyAffineTransform(onScreen, cg::AffineTransformInvert(view->transformToScreen()));
}

cg::Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const
{
    if (index >= m_touches.size())
        return locationInView(view);
    const Touch& touch = *m_touches[index];
    if (!view)
        return touch.window() ? touch.window()->convertPointToScreen(touch.locationInView(nullptr)) : touch.locationInView(nullptr);
    return touch.locationInView(view);
}

bool GestureRecognizer::tracksTouch(const Touch* touch) const
{
    return std::any_of(m_touches.begin(), m_touches.end(), [&](auto& t) { return t.get() == touch; });
}

void GestureRecognizer::addTrackedTouch(const std::shared_ptr<Touch>& touch)
{
    if (!tracksTouch(touch.get()))
        m_touches.push_back(touch);
    m_last_location = centroidOnScreen();
}

void GestureRecognizer::removeTrackedTouch(const Touch* touch)
{
    // Recorded before the touch goes, so after the last finger lifts, the location stays where the
    // fingers were.
    m_last_location = centroidOnScreen();
    std::erase_if(m_touches, [&](auto& t) { return t.get() == touch; });
}

void GestureRecognizer::touchesBegan(const TouchSet&, Event&) { }
void GestureRecognizer::touchesMoved(const TouchSet&, Event&) { }
void GestureRecognizer::touchesEnded(const TouchSet&, Event&) { }
void GestureRecognizer::touchesCancelled(const TouchSet&, Event&) { }

void GestureRecognizer::reset()
{
    cancelTimer();
    m_state = State::Possible;
    m_pending.reset();
    m_touches.clear();
}

bool GestureRecognizer::isExpectingMore() const
{
    return m_pending.has_value() || (m_timer && m_timer->isValid());
}

bool GestureRecognizer::isFinal() const
{
    return m_state == State::Ended || m_state == State::Cancelled || m_state == State::Failed;
}

void GestureRecognizer::forceFail()
{
    if (m_state == State::Began || m_state == State::Changed)
        setState(State::Cancelled);
    else if (m_state == State::Possible)
        setState(State::Failed);
}

bool GestureRecognizer::canRecognizeSimultaneouslyWith(GestureRecognizer& other)
{
    if (auto delegate = m_delegate.lock(); delegate && delegate->gestureRecognizerShouldRecognizeSimultaneously(*this, other))
        return true;
    if (auto delegate = other.m_delegate.lock(); delegate && delegate->gestureRecognizerShouldRecognizeSimultaneously(other, *this))
        return true;
    return false;
}

void GestureRecognizer::setState(State state)
{
    // Held so that a target or delegate that drops the last owner during this call cannot destroy
    // the recogniser before the call returns.
    auto keep = std::static_pointer_cast<GestureRecognizer>(weak_from_this().lock());
    WindowServer& server = WindowServer::shared();
    switch (state) {
    case State::Possible:
        // Only reset returns a recogniser to Possible, so asking for it here does nothing.
        return;
    case State::Began:
    case State::Ended:
        if (m_state == State::Possible) {
            if (auto delegate = m_delegate.lock(); delegate && !delegate->gestureRecognizerShouldBegin(*this)) {
                setState(State::Failed);
                return;
            }
            for (auto& weak : m_required_to_fail) {
                auto required = weak.lock();
                if (!required)
                    continue;
                bool active = std::find(server.activeRecognizers().begin(), server.activeRecognizers().end(), required)
                    != server.activeRecognizers().end();
                if (!active)
                    continue; // it never saw this gesture: it counts as failed
                // A required recogniser is still deciding, so the requested state is kept in
                // m_pending; requiredFailed retries it later.
                if (required->m_state == State::Possible) {
                    m_pending = state;
                    return;
                }
                // A required recogniser that has begun, changed, ended or been cancelled makes
                // this one fail.
                if (required->m_state != State::Failed) {
                    setState(State::Failed);
                    return;
                }
            }
            // A copy of the active list, so the loops below walk a fixed set while states change.
            auto others = server.activeRecognizers();
            for (auto& other : others) {
                if (other.get() == this)
                    continue;
                bool recognizing = other->m_state == State::Began || other->m_state == State::Changed;
                if (recognizing && !canRecognizeSimultaneouslyWith(*other)) {
                    setState(State::Failed);
                    return;
                }
            }
            m_pending.reset();
            commitState(state);
            for (auto& other : others) {
                // Every other recogniser still Possible either was waiting on this one and fails
                // through requiredRecognized, or fails unless the two may run together.
                if (other.get() == this || other->m_state != State::Possible)
                    continue;
                if (other->requiresToFail(*this) && other->m_pending)
                    other->requiredRecognized();
                else if (!canRecognizeSimultaneouslyWith(*other))
                    other->setState(State::Failed);
            }
            if (m_cancels_touches_in_view)
                cancelTouchesInViews();
            return;
        }
        // Ended closes a running continuous gesture; any other request outside Possible, such as
        // Began twice, is dropped.
        if (state == State::Ended && (m_state == State::Began || m_state == State::Changed))
            commitState(State::Ended);
        return;
    case State::Changed:
        if (m_state == State::Began || m_state == State::Changed)
            commitState(State::Changed);
        return;
    case State::Cancelled:
        if (m_state == State::Began || m_state == State::Changed)
            commitState(State::Cancelled);
        else if (m_state == State::Possible)
            setState(State::Failed);
        return;
    case State::Failed: {
        if (m_state != State::Possible)
            return;
        m_pending.reset();
        // The timer is cancelled along with any held state, since a failed recogniser expects
        // nothing more.
        cancelTimer();
        commitState(State::Failed);
        auto others = server.activeRecognizers();
        // Recognisers waiting on this one get to retry their held state.
        for (auto& other : others)
            if (other.get() != this && other->m_pending && other->requiresToFail(*this))
                other->requiredFailed();
        return;
    }
    }
}

void GestureRecognizer::requiredFailed()
{
    if (!m_pending)
        return;
    // The held state is cleared before the retry, so setState can hold it again if another
    // required recogniser is still Possible.
    State state = *m_pending;
    m_pending.reset();
    setState(state);
}

void GestureRecognizer::requiredRecognized()
{
    // Something this one waited for has recognised, so the held state is dropped and this one
    // fails.
    m_pending.reset();
    setState(State::Failed);
}

void GestureRecognizer::commitState(State state)
{
    m_state = state;
    if (state != State::Failed)
        fireTargets();
}

void GestureRecognizer::fireTargets()
{
    auto keep = weak_from_this().lock();
    // Targets are copied so that an action which adds or removes targets does not disturb the
    // loop.
    auto targets = m_targets;
    for (auto& [token, action] : targets)
        action(*this);
}

void GestureRecognizer::cancelTouchesInViews()
{
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
    for (auto& touch : m_touches) {
        // The flag sits on the touch, so each touch is cancelled at most once, even when several
        // recognisers track it.
        if (touch->m_cancelled_for_view)
            continue;
        touch->m_cancelled_for_view = true;
        if (!touch->m_delivered_to_view || !touch->m_view)
            continue;
        // Touches are grouped by view, so each view gets one touchesCancelled call carrying all of
        // its touches.
        auto group = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == touch->m_view; });
        if (group == groups.end())
            groups.emplace_back(touch->m_view, TouchSet { touch });
        else
            group->second.push_back(touch);
    }
    for (auto& [view, touches] : groups)
        view->touchesCancelled(touches, nullptr);
}

void GestureRecognizer::startTimer(double seconds, std::function<void()> fire)
{
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = std::static_pointer_cast<GestureRecognizer>(weak_from_this().lock());
    // The closure holds the recogniser weakly, so a timer that outlives it fires into nothing.
    m_timer = detail::scheduleTimer(seconds, [weak, fire = std::move(fire)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before fire runs, so fire may start a new timer without losing it, and
        // isExpectingMore stops counting the spent one.
        self->m_timer.reset();
        fire();
        // The callback runs from the run loop rather than from touch handling, so it ends by
        // asking the shared window server to settle recognisers.
        WindowServer::shared().settleRecognizers();
    });
}

void GestureRecognizer::cancelTimer()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

} // namespace ui
