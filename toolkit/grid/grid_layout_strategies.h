// The geometry of the grid view: how many items fit per row, column or page, the margins in
// use, the content size, the origin of a position, the position under a point, and which
// positions are worth loading for a scroll offset.
//
// For: GridView, which talks to a strategy only through GridViewLayoutStrategy and takes the
// paging flag from it. Four kinds: vertical (rows, scrolling down), horizontal (columns,
// scrolling sideways) and two horizontally paged ones that order a page's items left to right
// or top to bottom. GridViewLayoutStrategyFactory makes them from a kind number.
// Rules:
//  - Calls come in the grid's order: setup, rebase (item count and bounds), then any number of
//    questions until the next setup or rebase. Points are in the grid's content space.
//  - Counts never drop below one per row, column or page row, even for items wider than the
//    bounds. Item sizes whose extent plus spacing is not positive, and empty bounds in the paged
//    kinds, fit one item, place nothing under any point and load an empty range.
//  - Ranges may reach past the item count (except the paged ones, which are cut at it).
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>

namespace toolkit {

enum GridViewLayoutKind : long {
    GridViewLayoutVertical = 0,
    GridViewLayoutHorizontal = 1,
    GridViewLayoutHorizontalPagedLTR = 2,
    GridViewLayoutHorizontalPagedTTB = 3,
};

inline constexpr long GridViewNoPosition = -1;

// A run of positions (the platform's NSRange).
struct GridViewRange {
    long location = 0;
    long length = 0;
    long end() const { return location + length; }
    bool operator==(const GridViewRange&) const = default;
};

class GridViewLayoutStrategy {
public:
    virtual ~GridViewLayoutStrategy() = default;
    virtual long type() const = 0;
    virtual void setupItemSize(cg::Size itemSize, long itemSpacing, const cg::EdgeInsets& minEdgeInsets, bool centeredGrid) = 0;
    virtual void rebaseWithItemCount(long count, const cg::Rect& bounds) = 0;
    virtual cg::Size contentSize() const = 0;
    virtual cg::Point originForItemAtPosition(long position) const = 0;
    // GridViewNoPosition off every item.
    virtual long itemPositionFromLocation(cg::Point location) const = 0;
    virtual GridViewRange rangeOfPositionsInBoundsFromOffset(cg::Point offset) const = 0;
    // The kind's answer: whether the grid must page.
    virtual bool requiresEnablingPaging() const = 0;
};

class GridViewLayoutStrategyBase : public GridViewLayoutStrategy {
public:
    long type() const override { return m_type; }
    void setupItemSize(cg::Size itemSize, long itemSpacing, const cg::EdgeInsets& minEdgeInsets, bool centeredGrid) override;
    cg::Size contentSize() const override { return m_content_size; }

    cg::Size itemSize() const { return m_item_size; }
    long itemSpacing() const { return m_item_spacing; }
    const cg::EdgeInsets& minEdgeInsets() const { return m_min_edge_insets; }
    bool centeredGrid() const { return m_centered_grid; }
    long itemCount() const { return m_item_count; }
    const cg::EdgeInsets& edgeInsets() const { return m_edge_insets; }
    const cg::Rect& gridBounds() const { return m_grid_bounds; }

protected:
    explicit GridViewLayoutStrategyBase(long type) : m_type(type) { }
    // Margins (centred or the minimum) and the content size around a block of items.
    void setEdgeAndContentSizeFromAbsoluteContentSize(cg::Size block);
    // How many items of `extent` fit in `available` with the spacing between them; at least 1.
    static long itemsThatFit(double extent, double spacing, double available);
    // Item extent plus spacing on each axis; not positive means nothing can be placed.
    double stepX() const { return m_item_size.width + double(m_item_spacing); }
    double stepY() const { return m_item_size.height + double(m_item_spacing); }
    bool hasSteps() const { return stepX() > 0 && stepY() > 0; }

    long m_type;
    cg::Size m_item_size {};
    long m_item_spacing = 0;
    cg::EdgeInsets m_min_edge_insets {};
    bool m_centered_grid = false;
    long m_item_count = 0;
    cg::EdgeInsets m_edge_insets {};
    cg::Rect m_grid_bounds {};
    cg::Size m_content_size {};
};

class GridViewLayoutVerticalStrategy : public GridViewLayoutStrategyBase {
public:
    GridViewLayoutVerticalStrategy() : GridViewLayoutStrategyBase(GridViewLayoutVertical) { }
    void rebaseWithItemCount(long count, const cg::Rect& bounds) override;
    cg::Point originForItemAtPosition(long position) const override;
    long itemPositionFromLocation(cg::Point location) const override;
    GridViewRange rangeOfPositionsInBoundsFromOffset(cg::Point offset) const override;
    bool requiresEnablingPaging() const override { return false; }
    long numberOfItemsPerRow() const { return m_items_per_row; }

private:
    long m_items_per_row = 0;
};

class GridViewLayoutHorizontalStrategy : public GridViewLayoutStrategyBase {
public:
    GridViewLayoutHorizontalStrategy() : GridViewLayoutStrategyBase(GridViewLayoutHorizontal) { }
    void rebaseWithItemCount(long count, const cg::Rect& bounds) override;
    cg::Point originForItemAtPosition(long position) const override;
    long itemPositionFromLocation(cg::Point location) const override;
    GridViewRange rangeOfPositionsInBoundsFromOffset(cg::Point offset) const override;
    bool requiresEnablingPaging() const override { return false; }
    long numberOfItemsPerColumn() const { return m_items_per_column; }

protected:
    explicit GridViewLayoutHorizontalStrategy(long type) : GridViewLayoutStrategyBase(type) { }
    long m_items_per_column = 0;
};

// Pages side by side, each one bounds wide; the margins are inside every page.
class GridViewLayoutHorizontalPagedStrategy : public GridViewLayoutHorizontalStrategy {
public:
    GridViewLayoutHorizontalPagedStrategy() : GridViewLayoutHorizontalStrategy(GridViewLayoutHorizontal) { }
    void rebaseWithItemCount(long count, const cg::Rect& bounds) override;
    cg::Point originForItemAtPosition(long position) const override;
    long itemPositionFromLocation(cg::Point location) const override;
    GridViewRange rangeOfPositionsInBoundsFromOffset(cg::Point offset) const override;
    bool requiresEnablingPaging() const override { return true; }

    long pageForItemAtIndex(long index) const;
    cg::Point originForItemAtColumn(long column, long row, long page) const;
    // The order of items inside a page: left to right here.
    virtual long positionForItemAtColumn(long column, long row, long page) const;
    virtual long columnForItemAtPosition(long position) const;
    virtual long rowForItemAtPosition(long position) const;

    long numberOfItemsPerPage() const { return m_items_per_page; }
    long numberOfItemsPerRow() const { return m_items_per_row; }
    long numberOfPages() const { return m_pages; }

protected:
    explicit GridViewLayoutHorizontalPagedStrategy(long type) : GridViewLayoutHorizontalStrategy(type) { }
    long m_items_per_row = 0;
    long m_items_per_page = 0;
    long m_pages = 0;
};

class GridViewLayoutHorizontalPagedLTRStrategy final : public GridViewLayoutHorizontalPagedStrategy {
public:
    GridViewLayoutHorizontalPagedLTRStrategy() : GridViewLayoutHorizontalPagedStrategy(GridViewLayoutHorizontalPagedLTR) { }
};

class GridViewLayoutHorizontalPagedTTBStrategy final : public GridViewLayoutHorizontalPagedStrategy {
public:
    GridViewLayoutHorizontalPagedTTBStrategy() : GridViewLayoutHorizontalPagedStrategy(GridViewLayoutHorizontalPagedTTB) { }
    long positionForItemAtColumn(long column, long row, long page) const override;
    long columnForItemAtPosition(long position) const override;
    long rowForItemAtPosition(long position) const override;
};

class GridViewLayoutStrategyFactory {
public:
    // Nil for a kind outside 0-3.
    static std::shared_ptr<GridViewLayoutStrategy> strategyFromType(long type);
};

} // namespace toolkit
