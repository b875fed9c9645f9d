/*
 * Keeps a page count and a current page, draws one dot per page centred in the bounds, and turns a
 * tap left or right of the current dot into a one-page move. sizeForNumberOfPages gives both the
 * fitting size and the row width that drawing and tap handling centre on, so all three agree on
 * where the dots are.
 */
#include "platform/ui/page_control.h"

#include "platform/graphics/context.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr cg::CGFloat dotSide = 6;
// Dots repeat every 16 points.
constexpr cg::CGFloat dotSpacing = 10;
// Beyond this many dots the row is wider than any screen; the rest are not drawn.
constexpr long maximumDrawnDots = 1000;

} // namespace

std::shared_ptr<PageControl> PageControl::create(const cg::Rect& frame)
{
    return std::shared_ptr<PageControl>(new PageControl(frame));
}

PageControl::PageControl(const cg::Rect& frame)
    : Control(frame)
{
    setOpaque(false);
}

void PageControl::setNumberOfPages(long pages)
{
    m_pages = std::max(pages, 0L);
    // Example: current 4 with the count set to 3 becomes 2; a count of 0 or less makes it 0.
    m_current = std::clamp(m_current, 0L, std::max(m_pages - 1, 0L));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(long page)
{
    m_current = std::clamp(page, 0L, std::max(m_pages - 1, 0L));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides)
{
    m_hides_for_single_page = hides;
    setNeedsDisplay();
}

cg::Size PageControl::sizeForNumberOfPages(long pages) const
{
    pages = std::clamp(pages, 0L, maximumDrawnDots);
    // Example: 5 pages give 5 × 16 − 10 = 70 points wide; the height is always 36.
    return { pages > 0 ? pages * (dotSide + dotSpacing) - dotSpacing : 0, 36 };
}

cg::Size PageControl::sizeThatFits(cg::Size) const
{
    return sizeForNumberOfPages(m_pages);
}

void PageControl::endTrackingWithTouch(const Touch* touch, Event* event)
{
    // Ignored when no touch, no pages, or the finger lifted outside the control.
    if (!touch || m_pages == 0 || !pointInside(touch->locationInView(this), event))
        return;
    cg::Rect rect = bounds();
    cg::CGFloat rowWidth = sizeForNumberOfPages(m_pages).width;
    // Example: width 100, 5 pages, row 70, so the row starts at 15; current 2 puts the dot's
    // middle at 15 + 32 + 3 = 50, and a tap at x 40 moves to page 1.
    cg::CGFloat currentDotMiddle = rect.origin.x + std::floor((rect.size.width - rowWidth) / 2) + m_current * (dotSide + dotSpacing)
        + dotSide / 2;
    long page = touch->locationInView(this).x < currentDotMiddle ? m_current - 1 : m_current + 1;
    // No move past the first or last page, and then no ValueChanged is sent.
    if (page < 0 || page >= m_pages)
        return;
    setCurrentPage(page);
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

void PageControl::drawRect(cg::Context& context, const cg::Rect&)
{
    // Draws nothing with no pages, or with one page when hidesForSinglePage is set.
    if (m_pages == 0 || (m_hides_for_single_page && m_pages == 1))
        return;
    cg::Rect rect = bounds();
    long drawn = std::min(m_pages, maximumDrawnDots);
    cg::CGFloat x = rect.origin.x + std::floor((rect.size.width - sizeForNumberOfPages(drawn).width) / 2);
    cg::CGFloat y = rect.origin.y + std::floor((rect.size.height - dotSide) / 2);
    for (long i = 0; i < drawn; ++i) {
        // The current dot is fully opaque white, the others 30 % white.
        context.setFillColor(cg::Color(1, 1, 1, i == m_current ? 1 : 0.3));
        context.fillEllipseInRect(cg::RectMake(x + i * (dotSide + dotSpacing), y, dotSide, dotSide));
    }
}

} // namespace ui
