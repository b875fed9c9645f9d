/*
 * Keeps the screen's windows and turns raw touch reports into touch events. Each window has an
 * entry holding it weakly, plus a strong reference while it is shown. visibleWindows orders the
 * shown ones, and touchTarget hit-tests them from the front. sendTouches updates or creates Touch
 * objects (beginTouch finds the view, the tap count and the recognisers) and builds one Event for
 * the hook or deliverEvent. It then drops finished touches and calls settleRecognizers, which
 * resets the gesture's recognisers only once no touch is down.
 */
#include "platform/ui/window_server.h"

#include "platform/foundation/clock.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/internal.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Compared in beginTouch against the last ended touch: seconds since its end, and the
// straight-line distance in screen points from where it ended.
constexpr double multipleTapInterval = 0.35;
constexpr double multipleTapDistance = 45;

bool isDone(TouchPhase phase)
{
    return phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
}

} // namespace

// touchTarget compares hits against this one shared view, so it works as a marker meaning the
// touch is swallowed.
std::shared_ptr<View> detail::leavingViewTouchSink()
{
    // Never destroyed, never in a window: a touch sent here goes nowhere.
    static auto* sink = new std::shared_ptr<View>(View::createWithClassName("UILeavingViewTouchSink"));
    return *sink;
}

WindowServer& WindowServer::shared()
{
    // Never destroyed: windows outlive the end of main without reaching a dead run loop.
    static auto* server = new WindowServer();
    return *server;
}

// Entries are only ever appended, so their order is the order windows were first shown; entries
// whose window has died are skipped.
std::vector<std::shared_ptr<Window>> WindowServer::windows() const
{
    std::vector<std::shared_ptr<Window>> list;
    for (auto& entry : m_windows)
        if (auto window = entry.window.lock())
            list.push_back(std::move(window));
    return list;
}

std::vector<std::shared_ptr<Window>> WindowServer::visibleWindows() const
{
    // Only entries holding a strong reference are candidates, and a window that reports itself
    // hidden is left out even then.
    std::vector<const Entry*> shown;
    for (auto& entry : m_windows)
        if (entry.retained && !entry.retained->isHidden())
            shown.push_back(&entry);
    // shownOrder values are unique, so equal levels are always decided and the most recently shown
    // window sorts last (frontmost).
    std::stable_sort(shown.begin(), shown.end(), [](const Entry* a, const Entry* b) {
        if (a->retained->windowLevel() != b->retained->windowLevel())
            return a->retained->windowLevel() < b->retained->windowLevel();
        return a->shownOrder < b->shownOrder;
    });
    std::vector<std::shared_ptr<Window>> list;
    for (auto* entry : shown)
        list.push_back(entry->retained);
    return list;
}

std::shared_ptr<Window> WindowServer::keyWindow() const
{
    return m_key_window.lock();
}

void WindowServer::windowShown(const std::shared_ptr<Window>& window)
{
    // Expired entries are swept only when a new window is added, which keeps the vector from
    // growing with dead windows.
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& e) { return e.window.lock() == window; });
    if (it == m_windows.end()) {
        std::erase_if(m_windows, [](auto& e) { return e.window.expired(); });
        m_windows.push_back({ window, nullptr, 0 });
        it = m_windows.end() - 1;
    }
    // The order is refreshed only when the window was not held as shown. Example: A shown (1), B
    // shown (2), A hidden and shown again gets 3, so A is now in front of B at the same level;
    // showing A twice without hiding it keeps 1.
    if (!it->retained)
        it->shownOrder = m_next_order++;
    it->retained = window;
}

void WindowServer::windowHidden(const Window* window)
{
    // Only the strong reference goes; the weak entry stays, so windows() still lists the window
    // while it lives.
    for (auto& entry : m_windows)
        if (entry.retained.get() == window)
            entry.retained.reset();
}

void WindowServer::makeKeyWindow(const std::shared_ptr<Window>& window)
{
    // Making the current key window key again calls neither hook. The new window is stored before
    // the old one's resignKeyWindow runs, so during that call keyWindow() already answers the new
    // window.
    auto old = m_key_window.lock();
    if (old == window)
        return;
    m_key_window = window;
    if (old)
        old->resignKeyWindow();
    window->becomeKeyWindow();
}

std::pair<std::shared_ptr<View>, std::shared_ptr<Window>> WindowServer::touchTarget(cg::Point screenPoint) const
{
    auto shown = visibleWindows();
    // Front to back, so the first window with a hit wins and windows behind it are never tried.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        Window& window = **it;
        auto hit = window.hitTest(window.convertPointFromScreen(screenPoint), nullptr);
        // A window on its way out (fading, sliding off) still covers what it draws.
        if (!hit && window.isLeavingAt(screenPoint))
            hit = detail::leavingViewTouchSink();
        // A hit on the sink, whether from a leaving window or returned by a hit test, ends the
        // search with no target, so nothing below can get the touch.
        if (hit == detail::leavingViewTouchSink())
            return {};
        if (hit)
            return { hit, *it };
    }
    return {};
}

std::shared_ptr<View> WindowServer::hitTest(cg::Point screenPoint) const
{
    return touchTarget(screenPoint).first;
}

TouchSet WindowServer::activeTouches() const
{
    return m_touches;
}

void WindowServer::addActiveRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (std::find(m_active_recognizers.begin(), m_active_recognizers.end(), recognizer) == m_active_recognizers.end())
        m_active_recognizers.push_back(recognizer);
}

void WindowServer::beginTouch(const TouchInput& input, double now)
{
    // Layout runs first so the hit test below sees current frames.
    layoutPendingViews();
    auto [hit, window] = touchTarget(input.location);
    if (!hit)
        return;

    auto touch = std::make_shared<Touch>(Touch::Token {}, input.identifier);
    touch->m_phase = TouchPhase::Began;
    touch->m_view = hit;
    touch->m_window = window;
    touch->m_location = touch->m_previous_location = window->convertPointFromScreen(input.location);
    touch->m_timestamp = now;
    // m_last_tap_location is stored in screen points, so both points are in screen space. Example:
    // the last touch ended with count 1; a touch 0.2 s later and 10 points away gets count 2, and
    // one 0.5 s later gets 1.
    double distance = std::hypot(input.location.x - m_last_tap_location.x, input.location.y - m_last_tap_location.y);
    bool continues = now - m_last_tap_time <= multipleTapInterval && distance <= multipleTapDistance;
    touch->m_tap_count = continues ? m_last_tap_count + 1 : 1;
    // Recognisers are collected from the hit view outward through its superviews, innermost first,
    // and only the enabled ones.
    for (View* view = hit.get(); view; view = view->superview())
        for (auto& recognizer : view->gestureRecognizers())
            if (recognizer->isEnabled())
                touch->m_recognizers.push_back(recognizer);

    if (m_touches.empty()) {
        // A new gesture: recognisers left waiting from the last one that this touch does not
        // reach have lost their chance.
        auto waiting = m_active_recognizers;
        for (auto& recognizer : waiting)
            if (std::find(touch->m_recognizers.begin(), touch->m_recognizers.end(), recognizer) == touch->m_recognizers.end())
                recognizer->forceFail();
        // The new touch is not in m_touches yet, so the list is still empty and settleRecognizers
        // does its reset pass here.
        settleRecognizers();
    }
    m_touches.push_back(std::move(touch));
}

void WindowServer::sendTouches(const std::vector<TouchInput>& inputs)
{
    double now = ns::monotonicTime();
    // Every touch starts the event as stationary; only the reports below change a phase.
    for (auto& touch : m_touches)
        touch->m_phase = TouchPhase::Stationary;

    auto findDown = [&](int identifier) -> std::shared_ptr<Touch> {
        for (auto& touch : m_touches)
            if (touch->m_identifier == identifier && !isDone(touch->m_phase))
                return touch;
        return nullptr;
    };

    bool changed = false;
    for (const TouchInput& input : inputs) {
        // A report with a non-finite coordinate is ignored entirely, even a began.
        if (!std::isfinite(input.location.x) || !std::isfinite(input.location.y))
            continue;
        auto touch = findDown(input.identifier);
        if (input.phase == TouchPhase::Began) {
            if (touch) {
                // The same finger cannot go down twice: the old touch ends as cancelled first.
                TouchInput cancel { input.identifier, input.location, TouchPhase::Cancelled };
                // The recursive call delivers the cancel as its own event and erases the old
                // touch. The phases are then set back to stationary so the cancel does not show in
                // this event.
                sendTouches({ cancel });
                for (auto& t : m_touches)
                    t->m_phase = TouchPhase::Stationary;
            }
            size_t before = m_touches.size();
            beginTouch(input, now);
            // A began that lands on no window adds no touch and so by itself produces no event.
            changed |= m_touches.size() != before;
            continue;
        }
        if (!touch || input.phase == TouchPhase::Stationary)
            continue;
        touch->m_previous_location = touch->m_location;
        // The touch keeps the window it began in, even when the finger moves over another window.
        touch->m_location = touch->m_window->convertPointFromScreen(input.location);
        touch->m_phase = input.phase;
        touch->m_timestamp = now;
        changed = true;
    }
    // When no report changed anything, no event is sent and the touches are not pruned.
    if (!changed)
        return;

    // The event carries every touch down, stationary ones included.
    Event event(Event::Token {}, now, m_touches);
    if (on_send_event)
        on_send_event(event);
    else
        deliverEvent(event);

    // When several touches end in one event, the last one in the list sets the tap record.
    for (auto& touch : m_touches) {
        if (touch->m_phase == TouchPhase::Ended) {
            m_last_tap_location = touch->m_window->convertPointToScreen(touch->m_location);
            m_last_tap_time = now;
            m_last_tap_count = touch->m_tap_count;
        }
    }
    // Finished touches are removed only after delivery, so views and recognisers see their Ended
    // or Cancelled phase once.
    std::erase_if(m_touches, [](auto& touch) { return isDone(touch->m_phase); });
    settleRecognizers();
}

void WindowServer::deliverEvent(Event& event)
{
    // Each window appears once, in the order of its first non-stationary touch; a window with only
    // stationary touches gets no sendEvent.
    std::vector<std::shared_ptr<Window>> windows;
    for (auto& touch : event.allTouches())
        if (touch->phase() != TouchPhase::Stationary && touch->window()
            && std::find(windows.begin(), windows.end(), touch->window()) == windows.end())
            windows.push_back(touch->window());
    for (auto& window : windows)
        window->sendEvent(event);
}

void WindowServer::cancelAllTouches()
{
    // Cancels go through sendTouches so they are delivered and cleaned up like any other report.
    std::vector<TouchInput> inputs;
    for (auto& touch : m_touches)
        if (!isDone(touch->m_phase))
            inputs.push_back({ touch->m_identifier, touch->m_window->convertPointToScreen(touch->m_location), TouchPhase::Cancelled });
    if (!inputs.empty())
        sendTouches(inputs);
}

void WindowServer::settleRecognizers()
{
    // Nothing settles while any touch is down.
    if (!m_touches.empty())
        return;
    auto recognizers = m_active_recognizers;
    bool resetSome = false;
    for (auto& recognizer : recognizers) {
        // A recogniser still expecting more (for example, awaiting a further tap) stays active;
        // all others are reset and removed.
        if (recognizer->isExpectingMore())
            continue;
        recognizer->reset();
        std::erase(m_active_recognizers, recognizer);
        resetSome = true;
    }
    // A recogniser waiting for one that has just gone back to rest waits no longer.
    if (resetSome) {
        auto waiting = m_active_recognizers;
        for (auto& recognizer : waiting)
            if (recognizer->isWaiting())
                recognizer->requiredFailed();
        // It repeats while the list shrank or some waiting recogniser no longer expects more. Each
        // further round needs at least one reset, so it stops once a pass resets nothing.
        if (waiting.size() != m_active_recognizers.size() || std::any_of(waiting.begin(), waiting.end(), [](auto& r) { return !r->isExpectingMore(); }))
            settleRecognizers();
    }
}

void WindowServer::reset()
{
    m_touches.clear();
    auto recognizers = std::move(m_active_recognizers);
    // A moved-from vector's contents are unspecified, so it is cleared explicitly.
    m_active_recognizers.clear();
    for (auto& recognizer : recognizers)
        recognizer->reset();
    m_windows.clear();
    m_key_window.reset();
    // Far in the past, so the first touch after a reset always has tap count 1.
    m_last_tap_time = -1e9;
    m_last_tap_count = 0;
    m_application = nullptr;
    on_send_event = nullptr;
    detail::cancelPendingWork();
}

} // namespace ui
