/*
 * Draws a 12-spoke busy wheel whose brightest spoke advances on a repeating timer. startAnimating
 * creates the timer and shows the view. Each tick moves m_step on and asks for a redraw, and
 * drawRect fades the spokes by how far they trail m_step. stopAnimating drops the timer, whose
 * presence is what isAnimating checks, and hides the view when hidesWhenStopped is set.
 */
#include "platform/ui/activity_indicator.h"

#include "platform/foundation/timer.h"
#include "platform/graphics/context.h"

#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr int spokes = 12;

cg::CGFloat sideFor(ActivityIndicatorViewStyle style)
{
    // WhiteLarge is 37 points square; White and Gray are both 20.
    return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
}

} // namespace

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorViewStyle style)
{
    return std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(cg::RectMake(0, 0, sideFor(style), sideFor(style)))
    , m_style(style)
{
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Hidden from the start because hidesWhenStopped begins true and the wheel is not turning.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView()
{
    if (m_timer)
        m_timer->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style)
{
    m_style = style;
    // The center is kept across the size change, so the wheel grows or shrinks in place.
    cg::Point center = this->center();
    setBounds(cg::RectMake(0, 0, sideFor(style), sideFor(style)));
    setCenter(center);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hides_when_stopped = hides;
    // While turning the view stays shown; the flag only takes effect now if the wheel is stopped.
    if (!isAnimating())
        setHidden(hides);
}

void ActivityIndicatorView::startAnimating()
{
    setHidden(false);
    // A second start only makes sure the view is shown; the running timer is kept.
    if (m_timer)
        return;
    // The timer holds the view weakly, so it never keeps a released view alive; once the view is
    // gone, the next tick invalidates the timer.
    std::weak_ptr<View> weak = shared();
    m_timer = ns::Timer::scheduledTimerWithTimeInterval(1.0 / spokes, true, [weak](ns::Timer& timer) {
        auto view = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        if (!view) {
            timer.invalidate();
            return;
        }
        view->m_step = (view->m_step + 1) % spokes;
        view->setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer = nullptr;
    if (m_hides_when_stopped)
        setHidden(true);
}

cg::Size ActivityIndicatorView::sizeThatFits(cg::Size) const
{
    return { sideFor(m_style), sideFor(m_style) };
}

void ActivityIndicatorView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect rect = bounds();
    cg::CGFloat radius = std::min(rect.size.width, rect.size.height) / 2;
    if (radius <= 0)
        return;
    // Gray draws mid-grey spokes; the two white styles draw white ones.
    cg::CGFloat grey = m_style == ActivityIndicatorViewStyle::Gray ? 0.5 : 1;
    cg::Point middle { cg::RectGetMidX(rect), cg::RectGetMidY(rect) };
    context.setLineWidth(radius * 0.2);
    context.setLineCap(cg::LineCap::Round);
    for (int i = 0; i < spokes; ++i) {
        // The brightest spoke is the current step; the ones behind it fade.
        int behind = (m_step - i + spokes) % spokes;
        // Spoke 0 lies at minus a quarter turn, and each next spoke is 30 degrees further on.
        double angle = i * 2 * std::numbers::pi / spokes - std::numbers::pi / 2;
        // Alpha falls by 0.07 per spoke behind: with m_step 3, spoke 3 is at 1, spoke 0 at 0.79
        // and spoke 4 (11 behind) at 0.23.
        context.setStrokeColor(cg::Color(grey, grey, grey, 1 - behind * 0.07));
        context.beginPath();
        // Each spoke runs from 0.45 to 0.85 of the radius, with round caps and a width of 0.2
        // radius.
        context.moveToPoint(middle.x + std::cos(angle) * radius * 0.45, middle.y + std::sin(angle) * radius * 0.45);
        context.addLineToPoint(middle.x + std::cos(angle) * radius * 0.85, middle.y + std::sin(angle) * radius * 0.85);
        context.strokePath();
    }
}

} // namespace ui
