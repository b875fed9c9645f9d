/*
 * Drives several touches at once through WindowServer::sendTouches, each finger keeping its own
 * identifier for the object's life. The constructor puts every finger down in one Began event and
 * records the view each touch reached. moveTo and lift then send Moved and Ended events for all
 * the fingers together, starting from the points kept in m_points. The constructor, hold, moveTo
 * and lift reach the virtual clock or the check through session(), which raises when no Session is
 * current.
 */
#include "platform/ui/testing/fingers.h"

#include "platform/foundation/object.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window_server.h"

#include <algorithm>
#include <cmath>

namespace ui::testing {

namespace {

// Apart from the single finger the driver's taps use.
int nextIdentifier()
{
    // Pre-incremented from 1000, so the first finger gets 1001; the counter keeps growing for the
    // life of the process, so fingers of different Fingers objects do not share ids.
    static int identifier = 1000;
    return ++identifier;
}

// Raises NSInternalInconsistencyException when no Session is current, so fingers used outside a
// session fail at once instead of running without a virtual clock.
Session& session()
{
    if (!Session::current())
        ns::Exception::raise(ns::NSInternalInconsistencyException, "ui::testing::Fingers needs a ui::testing::Session");
    return *Session::current();
}

} // namespace

Fingers::Fingers(std::vector<cg::Point> points)
    : m_points(std::move(points))
{
    // Called only for its check, so it raises before any touch is sent.
    session();
    std::vector<TouchInput> inputs;
    for (const auto& point : m_points) {
        m_ids.push_back(nextIdentifier());
        inputs.push_back({ m_ids.back(), point, TouchPhase::Began });
    }
    WindowServer& server = WindowServer::shared();
    // All fingers go down in a single event, so recognisers see them begin together.
    server.sendTouches(inputs);
    m_down = true;
    // Views are read right after the Began event. A finger whose id is not among the active
    // touches (it landed on no window) keeps a null hit, so m_hits holds one entry per finger, in
    // order.
    auto active = server.activeTouches();
    for (int id : m_ids) {
        std::shared_ptr<View> hit;
        for (const auto& touch : active)
            if (touch->identifier() == id)
                hit = touch->view();
        m_hits.push_back(hit);
    }
}

Fingers::~Fingers()
{
    // lift reaches the clock through session(), which would raise once the session has ended; in
    // that case the fingers are left as they are.
    if (m_down && Session::current())
        lift();
}

std::shared_ptr<View> Fingers::hitView(size_t index) const
{
    // An index out of range answers null instead of throwing.
    return index < m_hits.size() ? m_hits[index] : nullptr;
}

void Fingers::hold(double seconds)
{
    // A negative duration is treated as zero.
    session().clock().advance(std::max(seconds, 0.0));
}

void Fingers::moveTo(const std::vector<cg::Point>& points, int steps, double seconds)
{
    // Ignored when the fingers are up or when the number of points differs from the number of
    // fingers.
    if (!m_down || points.size() != m_points.size())
        return;
    steps = std::max(steps, 1);
    std::vector<cg::Point> from = m_points;
    // Steps are at least 1. With the defaults of 10 steps over 0.3 s, each step advances 0.03 s;
    // at i = 5, f is 0.5, so every finger is halfway to its target.
    double step = std::max(seconds, 0.0) / steps;
    for (int i = 1; i <= steps; ++i) {
        session().clock().advance(step);
        double f = static_cast<double>(i) / steps;
        std::vector<TouchInput> inputs;
        for (size_t k = 0; k < m_ids.size(); ++k) {
            // Interpolated from the starting points in from, not from the previous step, so the
            // last step (f = 1) lands exactly on the target.
            m_points[k] = { from[k].x + (points[k].x - from[k].x) * f, from[k].y + (points[k].y - from[k].y) * f };
            inputs.push_back({ m_ids[k], m_points[k], TouchPhase::Moved });
        }
        WindowServer::shared().sendTouches(inputs);
    }
}

void Fingers::lift()
{
    if (!m_down)
        return;
    std::vector<TouchInput> inputs;
    for (size_t k = 0; k < m_ids.size(); ++k)
        inputs.push_back({ m_ids[k], m_points[k], TouchPhase::Ended });
    WindowServer::shared().sendTouches(inputs);
    m_down = false;
    // Advancing by zero lets what the Ended event made due run before the caller goes on.
    session().clock().advance(0);
}

std::vector<cg::Point> Fingers::pair(cg::Point centre, double distance, double angle)
{
    // Example: centre (100, 100), distance 40 and angle 0 give dx 20 and dy 0, so the fingers go
    // at (80, 100) and (120, 100), symmetric about the centre.
    double dx = std::cos(angle) * distance / 2;
    double dy = std::sin(angle) * distance / 2;
    return { { centre.x - dx, centre.y - dy }, { centre.x + dx, centre.y + dy } };
}

} // namespace ui::testing
