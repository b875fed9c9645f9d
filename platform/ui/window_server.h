// ui::WindowServer: the screen's list of windows and where touches land.
//
// For: which windows are shown and in what order, the key window, hit-testing a screen point
// across windows (highest level first; among equal levels the one shown last), and turning
// raw touch reports (from the display's mouse or a test driver) into touch events.
// Not for: drawing (render.h) or the application's life cycle; the application hooks in here.
// Rules:
//  - Main thread only. One server per process.
//  - A window joins the list when first shown and stays while it lives; a shown window is kept
//    alive by the server until it is hidden again.
//  - A touch that lands on no window is dropped, with all its later reports; so is one on what
//    is still drawn of a window or view on its way out (View::isLeavingAt): a quick second tap
//    on a closing menu, sheet or alert is taken by it, never by what is below. Reports for a
//    finger that is not down (a move before a began) are ignored; a began for a finger already
//    down ends the old touch as cancelled first.
//  - Before hit-testing a new touch the server lays out pending views.
//  - Taps count up when a touch begins within 0.35 s of the last one's end and within 45 points
//    of it.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/touch.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

class GestureRecognizer;
class Responder;
class View;
class Window;

class WindowServer {
public:
    static WindowServer& shared();

    // Every window shown at least once and still alive, in the order they were first shown.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The shown windows from back to front: by level, then by the order they were last shown.
    std::vector<std::shared_ptr<Window>> visibleWindows() const;
    std::shared_ptr<Window> keyWindow() const;

    // The view a touch at this screen point would go to; nil when it lands on no window or on
    // something on its way out.
    std::shared_ptr<View> hitTest(cg::Point screenPoint) const;

    // Reports from the screen, one event's worth: the fingers that changed (Began, Moved, Ended
    // or Cancelled); fingers not listed stay where they are (stationary).
    void sendTouches(const std::vector<TouchInput>& inputs);
    // Ends every touch down as cancelled (the display lost its window, a test ends).
    void cancelAllTouches();
    // The touches down now.
    TouchSet activeTouches() const;

    // The application's hooks. When set, every event goes to `on_send_event`, which hands it on
    // with deliverEvent (the platform's application-level sendEvent); else straight to delivery.
    std::function<void(Event&)> on_send_event;
    void deliverEvent(Event& event);
    // The responder after every window in the chain (the application); not owned.
    void setApplicationResponder(Responder* responder) { m_application = responder; }
    Responder* applicationResponder() const { return m_application; }

    // For tests: forgets every window, touch and recognizer in progress, and drops the
    // completions, delegate calls and timers still waiting on the run loop.
    void reset();

    // Used by Window and GestureRecognizer.
    void windowShown(const std::shared_ptr<Window>& window);
    void windowHidden(const Window* window);
    void makeKeyWindow(const std::shared_ptr<Window>& window);
    // Recognisers that saw touches of the current gesture; they are reset together once every
    // touch has ended and none is waiting for another to fail.
    const std::vector<std::shared_ptr<GestureRecognizer>>& activeRecognizers() const { return m_active_recognizers; }
    void settleRecognizers();
    void addActiveRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);

    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;

private:
    WindowServer() = default;

    struct Entry {
        std::weak_ptr<Window> window;
        std::shared_ptr<Window> retained; // while shown
        unsigned long shownOrder = 0;
    };

    void beginTouch(const TouchInput& input, double now);
    // The view and window a touch at the point goes to; both nil when it goes nowhere.
    std::pair<std::shared_ptr<View>, std::shared_ptr<Window>> touchTarget(cg::Point screenPoint) const;

    std::vector<Entry> m_windows;
    unsigned long m_next_order = 1;
    std::weak_ptr<Window> m_key_window;
    TouchSet m_touches;
    std::vector<std::shared_ptr<GestureRecognizer>> m_active_recognizers;
    Responder* m_application = nullptr;
    // The last touch that ended, for counting taps.
    cg::Point m_last_tap_location;
    double m_last_tap_time = -1e9;
    int m_last_tap_count = 0;
};

} // namespace ui
