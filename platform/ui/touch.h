// Touches and touch events (the platform's UITouch and UIEvent).
//
// A touch is one finger from touching down to lifting. Its view and window are fixed when it
// begins (by hit-testing); its location is kept in its window's space and read in any view's.
// An event carries every touch on the screen at one moment, each with the phase it is in then.
//
// Order of delivery for each event (Window::sendEvent): first the gesture recognisers that
// track the touches (those of the touch's view and its ancestors, deepest first, when the
// touch began), then the views. When a recognizer recognises its gesture and cancels touches
// in view, the views get touchesCancelled for its touches at once, and no other phase of them
// after. A touch that ends in the same event in which a recognizer recognises reaches its view
// as cancelled, not ended (the platform delays the end for the recognizer's sake; here nothing
// waits).
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/responder.h"

#include <memory>
#include <vector>

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return m_phase; }
    // In the view's bounds space; nil means the touch's window.
    cg::Point locationInView(const View* view) const;
    cg::Point previousLocationInView(const View* view) const;
    // The view hit when the touch began; it stays the touch's view while the touch lasts.
    const std::shared_ptr<View>& view() const { return m_view; }
    const std::shared_ptr<Window>& window() const { return m_window; }
    // 1 for a single tap; 2 when it began soon after and near the last one that ended, and so on.
    int tapCount() const { return m_tap_count; }
    // On the ns::monotonicTime() clock.
    double timestamp() const { return m_timestamp; }
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Which finger of the input this is (TouchInput::identifier).
    int identifier() const { return m_identifier; }

    struct Token { };
    Touch(Token, int identifier) : m_identifier(identifier) { }

private:
    friend class WindowServer;
    friend class Window;
    friend class GestureRecognizer;

    int m_identifier;
    TouchPhase m_phase = TouchPhase::Began;
    cg::Point m_location;
    cg::Point m_previous_location;
    std::shared_ptr<View> m_view;
    std::shared_ptr<Window> m_window;
    int m_tap_count = 1;
    double m_timestamp = 0;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    // Set once the view heard the touch begin.
    bool m_delivered_to_view = false;
    // Set once the view was told the touch is cancelled; it hears nothing more of it.
    bool m_cancelled_for_view = false;
};

class Event {
public:
    double timestamp() const { return m_timestamp; }
    // Every touch on the screen, in the order they began.
    const TouchSet& allTouches() const { return m_touches; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForWindow(const Window* window) const;
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

    struct Token { };
    Event(Token, double timestamp, TouchSet touches) : m_timestamp(timestamp), m_touches(std::move(touches)) { }

private:
    double m_timestamp;
    TouchSet m_touches;
};

// One finger's report from the screen (the display or a test driver), in screen points.
struct TouchInput {
    int identifier = 0;
    cg::Point location;
    TouchPhase phase = TouchPhase::Began;
};

} // namespace ui
