/*
 * Draws a page indicator itself and turns taps into one-page steps. It keeps a page count, a
 * current page (set by taps and setCurrentPage) and a displayed page (what is drawn). These two
 * differ only after a tap while display updates are deferred, until updateCurrentPageDisplay
 * copies current into displayed. displayMode chooses between the primary and fit modes from the
 * width sizeForNumberOfPages gives. drawRect and touchesEnded both use that mode with rowX and
 * barRect, so a tap is judged against the mark or bar end actually drawn.
 */
#include "toolkit/page-controls/ba_page_control.h"

#include "platform/graphics/context.h"
#include "platform/ui/touch.h"

#include <cmath>
#include <numbers>

namespace toolkit {

namespace {

// Marks 6 points across, starting 16 points apart, leave a 10-point gap between neighbours.
constexpr double markSize = 6;
constexpr double markPitch = 16;

} // namespace

std::shared_ptr<BAPageControl> BAPageControl::initWithFrame(const cg::Rect& frame)
{
    // Built with new because the constructor is protected.
    return std::shared_ptr<BAPageControl>(new BAPageControl(frame));
}

BAPageControl::BAPageControl(const cg::Rect& frame)
    : Control(frame)
{
    setupView();
}

void BAPageControl::setupView()
{
    setOpaque(false);
    // Redraw content mode makes a bounds change redraw, which the width-dependent mode choice and
    // alignment need.
    setContentMode(ui::ContentMode::Redraw);
    setBackgroundColor(cg::Color::clearColor());
    m_primary_mode = BAPageControlModeDots;
    m_fit_mode = BAPageControlModePillBar;
    m_alignment = BAPageControlAlignmentCenter;
    m_inset = 6;
}

int BAPageControl::clampedPage(int page) const
{
    // With no pages every page clamps to 0.
    if (m_number_of_pages <= 0)
        return 0;
    return std::clamp(page, 0, m_number_of_pages - 1);
}

void BAPageControl::setNumberOfPages(int pages)
{
    pages = std::max(pages, 0);
    if (pages == m_number_of_pages)
        return;
    m_number_of_pages = pages;
    // Shrinking pulls both pages into range; for example, current page 4 of 5 becomes 2 when the
    // count drops to 3.
    m_current_page = clampedPage(m_current_page);
    m_displayed_page = clampedPage(m_displayed_page);
    setNeedsDisplay();
}

void BAPageControl::setCurrentPage(int page)
{
    page = clampedPage(page);
    if (page == m_current_page)
        return;
    m_current_page = page;
    // Unlike a tap, setting the page moves the displayed page at once, whether or not display is
    // deferred.
    m_displayed_page = page;
    setNeedsDisplay();
}

void BAPageControl::updateCurrentPageDisplay()
{
    if (m_displayed_page == m_current_page)
        return;
    m_displayed_page = m_current_page;
    setNeedsDisplay();
}

void BAPageControl::setHidesForSinglePage(bool hides)
{
    if (hides == m_hides_for_single_page)
        return;
    m_hides_for_single_page = hides;
    setNeedsDisplay();
}

void BAPageControl::setPrimaryMode(int mode)
{
    if (mode == m_primary_mode)
        return;
    m_primary_mode = mode;
    setNeedsDisplay();
}

void BAPageControl::setFitMode(int mode)
{
    if (mode == m_fit_mode)
        return;
    m_fit_mode = mode;
    setNeedsDisplay();
}

void BAPageControl::setAlignment(int alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    setNeedsDisplay();
}

void BAPageControl::setInset(float inset)
{
    if (inset == m_inset)
        return;
    m_inset = inset;
    setNeedsDisplay();
}

cg::Size BAPageControl::sizeForNumberOfPages(int pages) const
{
    // For example, 5 pages need 5 x 16 - 10 = 70 by 6 points, and one shown page needs 6 by 6.
    if (pages >= 2 || (pages == 1 && !m_hides_for_single_page))
        return { pages * markPitch - 10, markSize };
    return { 0, 0 };
}

int BAPageControl::displayMode() const
{
    // Only dots and squares fall back to the fit mode. For example, 5 pages need 70 + 20 = 90
    // points, so at a width of 80 the fit mode is used.
    if ((m_primary_mode == BAPageControlModeDots || m_primary_mode == BAPageControlModeSquares)
        && bounds().size.width < sizeForNumberOfPages(m_number_of_pages).width + 20)
        return m_fit_mode;
    return m_primary_mode;
}

bool BAPageControl::showsNothing() const
{
    return m_number_of_pages == 0 || (m_number_of_pages == 1 && m_hides_for_single_page);
}

double BAPageControl::rowX() const
{
    double width = bounds().size.width;
    double row = sizeForNumberOfPages(m_number_of_pages).width;
    // For example, with width 100 and 5 pages, centre gives 15, left gives the inset 6, and right
    // gives 100 - 70 - 6 = 24. An unknown alignment starts at 0.
    switch (m_alignment) {
    case BAPageControlAlignmentCenter:
        return (width - row) / 2;
    case BAPageControlAlignmentLeft:
        return m_inset;
    case BAPageControlAlignmentRight:
        return width - row - m_inset;
    default:
        return 0;
    }
}

cg::Rect BAPageControl::barRect() const
{
    cg::Size size = bounds().size;
    return cg::RectMake(m_inset, (size.height - markSize) / 2, size.width - 2 * m_inset, markSize);
}

double BAPageControl::barFraction() const
{
    // For example, displayed page 2 of 5 gives 0.5. With fewer than two pages the fraction is 0,
    // so the filled part is empty.
    return m_number_of_pages >= 2 ? static_cast<double>(m_displayed_page) / (m_number_of_pages - 1) : 0;
}

void BAPageControl::addPillPathAroundRect(const cg::Rect& rect, cg::Context& context)
{
    double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // A zero-width rectangle adds no path, so page 0's empty fill draws nothing.
    if (w == 0)
        return;
    // The caps are half circles centred on the left and right edges, so the pill reaches h / 2
    // beyond the rectangle on each side.
    double radius = h / 2;
    context.moveToPoint(x, y + h);
    context.addArc(x, y + radius, radius, std::numbers::pi / 2, -std::numbers::pi / 2, false);
    context.addLineToPoint(x + w, y);
    context.addArc(x + w, y + radius, radius, -std::numbers::pi / 2, std::numbers::pi / 2, false);
    context.addLineToPoint(x, y + h);
}

void BAPageControl::drawRect(cg::Context& context, const cg::Rect&)
{
    if (showsNothing())
        return;
    cg::Color active = m_active_color.value_or(cg::Color::whiteColor());
    cg::Color inactive = m_inactive_color.value_or(active.colorWithAlphaComponent(0.3));
    int mode = displayMode();
    cg::Size size = bounds().size;

    if (mode == BAPageControlModeDots || mode == BAPageControlModeSquares) {
        double x = rowX();
        double y = (size.height - markSize) / 2;
        for (int i = 0; i < m_number_of_pages; ++i) {
            cg::Rect mark = cg::RectMake(x + markPitch * i, y, markSize, markSize);
            context.setFillColor(i == m_displayed_page ? active : inactive);
            if (mode == BAPageControlModeDots)
                context.fillEllipseInRect(mark);
            else
                context.fillRect(mark);
        }
        return;
    }

    cg::Rect bar = barRect();
    cg::Rect filled = bar;
    filled.size.width = barFraction() * bar.size.width;
    switch (mode) {
    case BAPageControlModePillBar:
        context.setFillColor(inactive);
        context.beginPath();
        addPillPathAroundRect(bar, context);
        context.fillPath();
        context.setFillColor(active);
        context.beginPath();
        addPillPathAroundRect(filled, context);
        context.fillPath();
        break;
    case BAPageControlModeRectangleBar:
        context.setFillColor(inactive);
        context.fillRect(bar);
        context.setFillColor(active);
        context.fillRect(filled);
        break;
    case BAPageControlModeOutlinedPillBar:
        context.setStrokeColor(active);
        context.setLineWidth(2);
        context.beginPath();
        // Grown 3 points up and down, the 12-point outline surrounds the 6-point fill.
        addPillPathAroundRect(cg::RectInset(bar, 0, -3), context);
        context.strokePath();
        context.setFillColor(active);
        context.beginPath();
        addPillPathAroundRect(filled, context);
        context.fillPath();
        break;
    default:
        break;
    }
}

void BAPageControl::touchesEnded(const ui::TouchSet& touches, ui::Event* event)
{
    if (showsNothing())
        return;
    int mode = displayMode();
    double reference;
    if (mode == BAPageControlModeDots || mode == BAPageControlModeSquares) {
        // The centre of the displayed mark; for example, rowX 15 and page 2 give 15 + 32 + 3 = 50,
        // so a tap at x = 40 moves to page 1.
        reference = rowX() + markPitch * m_displayed_page + markSize / 2;
    } else if (mode >= BAPageControlModePillBar && mode <= BAPageControlModeOutlinedPillBar) {
        cg::Rect bar = barRect();
        // In bar modes the reference is the end of the filled part.
        reference = bar.origin.x + barFraction() * bar.size.width;
    } else {
        reference = bounds().size.width / 2;
    }

    if (!touches.empty()) {
        double x = touches.front()->locationInView(this).x;
        int page = m_current_page;
        // Steps are taken from the displayed page. While display is deferred, repeated taps before
        // updateCurrentPageDisplay all land one page from the same displayed page.
        if (x < reference && m_displayed_page > 0)
            page = m_displayed_page - 1;
        else if (x > reference && m_displayed_page < m_number_of_pages - 1)
            page = m_displayed_page + 1;
        if (page != m_current_page) {
            m_current_page = page;
            // When deferred, the displayed page stays put until the owner calls
            // updateCurrentPageDisplay.
            if (!m_defers_current_page_display)
                updateCurrentPageDisplay();
            // ValueChanged is sent only when the page actually changed.
            sendActionsForControlEvents(ui::ControlEventValueChanged, event);
        }
    }
    // Passed on to the base class whether or not the page changed; the early return above skips
    // this.
    Control::touchesEnded(touches, event);
}

} // namespace toolkit
