// ui::testing::Fingers: several fingers on the screen at once, put down, held, moved and
// lifted on the session's virtual clock, for gestures of more than one touch (pinch, rotation,
// two-finger drags) and for presses that turn into drags.
//
// For: tests that script a gesture step by step through the real event path
// (WindowServer::sendTouches: recognisers, then views). Not for: single taps (driver.h).
// Rules:
//  - Needs a ui::testing::Session. Points are screen points. Every change of the fingers is one
//    event; moves go in even steps, the clock advancing before each.
//  - Fingers still down when the object dies are lifted (Ended), so a case leaves nothing down.
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>
#include <vector>

namespace ui {
class View;
}

namespace ui::testing {

class Fingers {
public:
    // Puts one finger down at each point, all in one event.
    explicit Fingers(std::vector<cg::Point> points);
    ~Fingers();
    Fingers(const Fingers&) = delete;
    Fingers& operator=(const Fingers&) = delete;

    // The view finger `index` went to when it touched down; nil when it landed on no window.
    std::shared_ptr<View> hitView(size_t index) const;
    const std::vector<cg::Point>& points() const { return m_points; }

    // Keeps still for `seconds` on the clock.
    void hold(double seconds);
    // Moves every finger evenly to its point in `steps` moves over `seconds`.
    void moveTo(const std::vector<cg::Point>& points, int steps = 10, double seconds = 0.3);
    // Lifts every finger, in one event.
    void lift();

    // Two fingers `distance` apart across `centre`, turned by `angle` (radians, clockwise on the
    // screen from the horizontal).
    static std::vector<cg::Point> pair(cg::Point centre, double distance, double angle = 0);

private:
    std::vector<int> m_ids;
    std::vector<cg::Point> m_points;
    std::vector<std::shared_ptr<View>> m_hits;
    bool m_down = false;
};

} // namespace ui::testing
