/*
 * Computes grid layouts: how many items fit across, where each item's origin lies, which item is
 * under a point, and which positions a visible window may show. setupItemSize fixes item size,
 * spacing and minimum insets, then rebaseWithItemCount recomputes counts, insets and content size
 * whenever the count or bounds change. The other queries only read that state, so they mean
 * something only after a rebase. The vertical strategy fills rows, the horizontal one fills
 * columns, and the paged ones split content into bounds-wide pages.
 */
#include "toolkit/grid/grid_layout_strategies.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Beyond this many items across, positions would overflow long before anything is drawn.
constexpr long maximumAcross = 1L << 20;

// Splits the leftover space evenly around the block, floored, but never below the minimum on any
// side; for example, bounds 320 wide, a block 300 wide and a minimum left of 5 give hx = 10, so
// left and right are 10.
cg::EdgeInsets centredInsets(const cg::EdgeInsets& min, cg::Size bounds, cg::Size block)
{
    double hx = std::floor((bounds.width - block.width) * 0.5);
    double hy = std::floor((bounds.height - block.height) * 0.5);
    cg::EdgeInsets e;
    e.top = std::trunc(std::max(min.top, hy));
    e.left = std::trunc(std::max(min.left, hx));
    e.bottom = std::trunc(std::max(min.bottom, hy));
    e.right = std::trunc(std::max(min.right, hx));
    return e;
}

// Rounds up, so 7 items at 3 per row need 3 rows; a non-positive divisor yields 0 instead of
// dividing by zero.
long ceilDiv(long n, long d)
{
    return d > 0 ? static_cast<long>(std::ceil(static_cast<double>(n) / static_cast<double>(d))) : 0;
}

} // namespace

// The base.

void GridViewLayoutStrategyBase::setupItemSize(cg::Size itemSize, long itemSpacing, const cg::EdgeInsets& minEdgeInsets, bool centeredGrid)
{
    m_item_size = itemSize;
    m_item_spacing = itemSpacing;
    m_min_edge_insets = minEdgeInsets;
    m_centered_grid = centeredGrid;
}

void GridViewLayoutStrategyBase::setEdgeAndContentSizeFromAbsoluteContentSize(cg::Size block)
{
    // Content size is the block plus whichever insets were chosen, so a 300 x 200 block with
    // 10-point insets all round gives 320 x 220.
    m_edge_insets = m_centered_grid ? centredInsets(m_min_edge_insets, m_grid_bounds.size, block) : m_min_edge_insets;
    m_content_size = { block.width + m_edge_insets.left + m_edge_insets.right, block.height + m_edge_insets.top + m_edge_insets.bottom };
}

long GridViewLayoutStrategyBase::itemsThatFit(double extent, double spacing, double available)
{
    double step = extent + spacing;
    // A zero, negative or NaN step cannot be divided by, so one item per line is assumed.
    if (!(step > 0))
        return 1;
    // The first count for which one more would not fit: (n + 1) x step - spacing > available.
    double estimate = std::floor((available + spacing) / step);
    // The floor is only a starting point: it is clamped to 1..maximumAcross, and the loops correct
    // floating-point error. With item 100, spacing 10 and 320 available: floor(330 / 110) = 3; 3 x
    // 110 − 10 = 320 fits, 4 would need 430, so n stays 3.
    long n = std::clamp(static_cast<long>(std::isfinite(estimate) ? std::max(estimate, 1.0) : 1.0), 1L, maximumAcross);
    while (n < maximumAcross && (n + 1) * step - spacing <= available)
        ++n;
    // Never drops below 1, so one item is placed even when it is wider than the space.
    while (n > 1 && n * step - spacing > available)
        --n;
    return n;
}

// Vertical.

void GridViewLayoutVerticalStrategy::rebaseWithItemCount(long count, const cg::Rect& bounds)
{
    m_item_count = count;
    m_grid_bounds = bounds;
    // Items per row come from the minimum insets, not the centred ones, because centring needs the
    // block that this count produces.
    double available = bounds.size.width - m_min_edge_insets.left - m_min_edge_insets.right;
    m_items_per_row = itemsThatFit(m_item_size.width, double(m_item_spacing), available);
    long rows = ceilDiv(count, m_items_per_row);
    double s = double(m_item_spacing);
    // Fewer items than a row narrow the block, and the trailing spacing is removed: with stepX 110
    // and 3 per row, 5 items give a block 3 x 110 − 10 = 320 wide over 2 rows.
    cg::Size block { std::ceil(double(std::min(count, m_items_per_row)) * stepX()) - s, std::ceil(double(rows) * stepY()) - s };
    setEdgeAndContentSizeFromAbsoluteContentSize(block);
}

cg::Point GridViewLayoutVerticalStrategy::originForItemAtPosition(long position) const
{
    if (m_items_per_row <= 0 || position < 0)
        return { 0, 0 };
    long column = position % m_items_per_row;
    long row = position / m_items_per_row;
    return { double(column) * stepX() + m_edge_insets.left, double(row) * stepY() + m_edge_insets.top };
}

long GridViewLayoutVerticalStrategy::itemPositionFromLocation(cg::Point location) const
{
    if (!hasSteps())
        return GridViewNoPosition;
    // trunc rounds toward zero, so points just left of or above the first item map to column or
    // row 0; the containment test below rejects them, as it rejects points in the spacing.
    long column = static_cast<long>(std::trunc((location.x - m_edge_insets.left) / stepX()));
    long row = static_cast<long>(std::trunc((location.y - m_edge_insets.top) / stepY()));
    long position = column + row * m_items_per_row;
    if (position >= m_item_count || position < 0)
        return GridViewNoPosition;
    cg::Point origin = originForItemAtPosition(position);
    cg::Rect item { origin, m_item_size };
    return cg::RectContainsPoint(item, location) ? position : GridViewNoPosition;
}

GridViewRange GridViewLayoutVerticalStrategy::rangeOfPositionsInBoundsFromOffset(cg::Point offset) const
{
    if (!hasSteps())
        return {};
    double y = std::max(offset.y, 0.0);
    // One row before the first visible row is included, and the range runs to the row after the
    // last, so edge rows are covered. With offset 0, height 480 and stepY 110 this gives rows 0 to
    // 5, and the length is not limited by the item count.
    long firstRow = std::max(0L, static_cast<long>(std::trunc(y / stepY())) - 1);
    long lastRow = static_cast<long>(std::ceil((y + m_grid_bounds.size.height) / stepY()));
    long location = firstRow * m_items_per_row;
    return { location, (lastRow + 1) * m_items_per_row - location };
}

// Horizontal.

void GridViewLayoutHorizontalStrategy::rebaseWithItemCount(long count, const cg::Rect& bounds)
{
    m_item_count = count;
    m_grid_bounds = bounds;
    double available = bounds.size.height - m_min_edge_insets.top - m_min_edge_insets.bottom;
    m_items_per_column = itemsThatFit(m_item_size.height, double(m_item_spacing), available);
    long columns = ceilDiv(count, m_items_per_column);
    double s = double(m_item_spacing);
    cg::Size block { std::ceil(double(columns) * stepX()) - s, std::ceil(double(std::min(count, m_items_per_column)) * stepY()) - s };
    setEdgeAndContentSizeFromAbsoluteContentSize(block);
}

cg::Point GridViewLayoutHorizontalStrategy::originForItemAtPosition(long position) const
{
    if (m_items_per_column <= 0 || position < 0)
        return { 0, 0 };
    long column = position / m_items_per_column;
    long row = position % m_items_per_column;
    return { double(column) * stepX() + m_edge_insets.left, double(row) * stepY() + m_edge_insets.top };
}

long GridViewLayoutHorizontalStrategy::itemPositionFromLocation(cg::Point location) const
{
    if (!hasSteps())
        return GridViewNoPosition;
    long column = static_cast<long>(std::trunc((location.x - m_edge_insets.left) / stepX()));
    long row = static_cast<long>(std::trunc((location.y - m_edge_insets.top) / stepY()));
    // Positions run down each column first, so with 4 per column, column 2, row 1 is position 1 +
    // 2 x 4 = 9.
    long position = row + column * m_items_per_column;
    if (position >= m_item_count || position < 0)
        return GridViewNoPosition;
    cg::Rect item { originForItemAtPosition(position), m_item_size };
    return cg::RectContainsPoint(item, location) ? position : GridViewNoPosition;
}

GridViewRange GridViewLayoutHorizontalStrategy::rangeOfPositionsInBoundsFromOffset(cg::Point offset) const
{
    if (!hasSteps())
        return {};
    double x = std::max(offset.x, 0.0);
    long firstColumn = std::max(0L, static_cast<long>(std::trunc(x / stepX())) - 1);
    long lastColumn = static_cast<long>(std::ceil((x + m_grid_bounds.size.width) / stepX()));
    long location = firstColumn * m_items_per_column;
    return { location, (lastColumn + 1) * m_items_per_column - location };
}

// Horizontal, paged.

void GridViewLayoutHorizontalPagedStrategy::rebaseWithItemCount(long count, const cg::Rect& bounds)
{
    // The horizontal rebase runs first to fill items per column and the count; its insets and
    // content size are then overwritten for pages.
    GridViewLayoutHorizontalStrategy::rebaseWithItemCount(count, bounds);
    double available = std::trunc(bounds.size.width - m_min_edge_insets.right - m_min_edge_insets.left);
    m_items_per_row = itemsThatFit(m_item_size.width, double(m_item_spacing), available);
    m_items_per_page = m_items_per_row * m_items_per_column;
    m_pages = ceilDiv(count, m_items_per_page);
    double s = double(m_item_spacing);
    // Centring uses one full page rather than the whole content, so every page, including a
    // part-filled last one, shares the same insets.
    cg::Size page { double(m_items_per_row) * stepX() - s, double(m_items_per_column) * stepY() - s };
    m_edge_insets = m_centered_grid ? centredInsets(m_min_edge_insets, bounds.size, page) : m_min_edge_insets;
    // One bounds width per page: 10 items at 6 per page make 2 pages, twice the bounds width.
    m_content_size = { bounds.size.width * double(m_pages), bounds.size.height };
}

long GridViewLayoutHorizontalPagedStrategy::pageForItemAtIndex(long index) const
{
    if (m_items_per_page <= 0)
        return 0;
    return std::max(0L, static_cast<long>(std::floor(double(index) / double(m_items_per_page))));
}

cg::Point GridViewLayoutHorizontalPagedStrategy::originForItemAtColumn(long column, long row, long page) const
{
    return { double(page) * m_grid_bounds.size.width + double(column) * stepX() + m_edge_insets.left,
        double(row) * stepY() + m_edge_insets.top };
}

long GridViewLayoutHorizontalPagedStrategy::positionForItemAtColumn(long column, long row, long page) const
{
    return column + row * m_items_per_row + page * m_items_per_page;
}

long GridViewLayoutHorizontalPagedStrategy::columnForItemAtPosition(long position) const
{
    // Pages fill row by row: with 3 per row and 6 per page, position 10 is item 4 of page 1,
    // giving column 4 % 3 = 1 and row 4 / 3 = 1.
    return m_items_per_page > 0 ? (position % m_items_per_page) % m_items_per_row : 0;
}

long GridViewLayoutHorizontalPagedStrategy::rowForItemAtPosition(long position) const
{
    return m_items_per_page > 0 ? (position % m_items_per_page) / m_items_per_row : 0;
}

cg::Point GridViewLayoutHorizontalPagedStrategy::originForItemAtPosition(long position) const
{
    long page = pageForItemAtIndex(position);
    return originForItemAtColumn(columnForItemAtPosition(position), rowForItemAtPosition(position), page);
}

long GridViewLayoutHorizontalPagedStrategy::itemPositionFromLocation(cg::Point location) const
{
    double width = m_grid_bounds.size.width;
    if (!(width > 0) || !hasSteps())
        return GridViewNoPosition;
    // The first page whose right edge is not left of the point.
    long page = 0;
    // A point exactly on a page edge belongs to the page that ends there: with width 320, x = 640
    // gives page 1 and x = 641 gives page 2.
    if (location.x > width)
        page = static_cast<long>(std::ceil(location.x / width)) - 1;
    while (page > 0 && double(page) * width >= location.x)
        --page;
    while (double(page + 1) * width < location.x)
        ++page;
    cg::Point first = originForItemAtColumn(0, 0, page);
    long column = static_cast<long>(std::trunc((location.x - first.x) / stepX()));
    long row = static_cast<long>(std::trunc((location.y - first.y) / stepY()));
    long position = positionForItemAtColumn(column, row, page);
    if (position >= m_item_count || position < 0)
        return GridViewNoPosition;
    cg::Rect item { originForItemAtPosition(position), m_item_size };
    return cg::RectContainsPoint(item, location) ? position : GridViewNoPosition;
}

GridViewRange GridViewLayoutHorizontalPagedStrategy::rangeOfPositionsInBoundsFromOffset(cg::Point offset) const
{
    double width = m_grid_bounds.size.width;
    if (!(width > 0))
        return {};
    // Three pages' worth are returned, clipped to the item count: the page before the offset's
    // page, that page and the next; 6 per page at page 2 gives positions 6 to 23.
    long page = static_cast<long>(std::floor(std::max(offset.x, 0.0) / width));
    long location = std::max(0L, (page - 1) * m_items_per_page);
    long end = std::min(location + 3 * m_items_per_page, m_item_count);
    return { location, std::max(0L, end - location) };
}

// Paged, top to bottom.

long GridViewLayoutHorizontalPagedTTBStrategy::positionForItemAtColumn(long column, long row, long page) const
{
    // Pages fill column by column: with 2 per column, column 1 row 0 of page 0 is position 2,
    // where the row-by-row layout with 3 per row gives 1.
    return row + column * m_items_per_column + page * m_items_per_page;
}

long GridViewLayoutHorizontalPagedTTBStrategy::columnForItemAtPosition(long position) const
{
    return m_items_per_page > 0 ? (position % m_items_per_page) / m_items_per_column : 0;
}

long GridViewLayoutHorizontalPagedTTBStrategy::rowForItemAtPosition(long position) const
{
    return m_items_per_page > 0 ? (position % m_items_per_page) % m_items_per_column : 0;
}

// The factory.

std::shared_ptr<GridViewLayoutStrategy> GridViewLayoutStrategyFactory::strategyFromType(long type)
{
    switch (type) {
    case GridViewLayoutVertical:
        return std::make_shared<GridViewLayoutVerticalStrategy>();
    case GridViewLayoutHorizontal:
        return std::make_shared<GridViewLayoutHorizontalStrategy>();
    case GridViewLayoutHorizontalPagedLTR:
        return std::make_shared<GridViewLayoutHorizontalPagedLTRStrategy>();
    case GridViewLayoutHorizontalPagedTTB:
        return std::make_shared<GridViewLayoutHorizontalPagedTTBStrategy>();
    // Any other type gives null, so callers have to check the result.
    default:
        return nullptr;
    }
}

} // namespace toolkit
