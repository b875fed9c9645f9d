/*
 * Reads a touch's window-space locations in any view's space and picks out an event's touches by
 * view, window or gesture recognizer, each filter keeping the event's order.
 */
#include "platform/ui/touch.h"

#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// The point is returned unconverted when no view is given, the touch has no window, or the view is
// that window itself.
cg::Point inView(const Touch& touch, cg::Point windowPoint, const View* view)
{
    const Window* window = touch.window().get();
    if (!view || !window || view == window)
        return windowPoint;
    return window->convertPointToView(windowPoint, view);
}

} // namespace

cg::Point Touch::locationInView(const View* view) const
{
    return inView(*this, m_location, view);
}

cg::Point Touch::previousLocationInView(const View* view) const
{
    return inView(*this, m_previous_location, view);
}

TouchSet Event::touchesForView(const View* view) const
{
    TouchSet found;
    // Matches by pointer identity, so a null view finds touches that have none.
    for (auto& touch : m_touches)
        if (touch->view().get() == view)
            found.push_back(touch);
    return found;
}

TouchSet Event::touchesForWindow(const Window* window) const
{
    TouchSet found;
    for (auto& touch : m_touches)
        if (touch->window().get() == window)
            found.push_back(touch);
    return found;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const
{
    TouchSet found;
    // A null recognizer yields an empty set; otherwise tracksTouch alone decides.
    for (auto& touch : m_touches)
        if (recognizer && recognizer->tracksTouch(touch.get()))
            found.push_back(touch);
    return found;
}

} // namespace ui
