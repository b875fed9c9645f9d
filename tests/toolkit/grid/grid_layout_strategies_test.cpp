// The grid's layout strategies: counts, margins and content sizes, origins, the position under
// a point (items, spacing, margins, past the end), loading ranges, paging orders, and sizes that
// could never fit anything.
#include "toolkit/grid/grid_layout_strategies.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit;

// The 5-point margins each strategy is set up with before any centring changes them.
const cg::EdgeInsets Fives { 5, 5, 5, 5 };
// A 320 × 480 portrait screen, used as the default bounds.
const cg::Rect Phone = cg::RectMake(0, 0, 320, 480);

// Builds a strategy the same way in every test: item size, spacing, margins and centring go in
// first, then the item count and bounds. Types 0 to 3 are the only ones the factory makes.
std::shared_ptr<GridViewLayoutStrategy> strategy(long type, long count, bool centred, cg::Size item = { 100, 100 }, long spacing = 10,
    cg::Rect bounds = Phone)
{
    auto s = GridViewLayoutStrategyFactory::strategyFromType(type);
    s->setupItemSize(item, spacing, Fives, centred);
    // Rebasing is what computes the per-row and per-page counts, the margins and the content size
    // from the setup done just before.
    s->rebaseWithItemCount(count, bounds);
    return s;
}

TEST(GridLayoutStrategies, FactoryMakesTheFourKinds)
{
    struct Case {
        long type;
        bool paging;
    } cases[] = { { 0, false }, { 1, false }, { 2, true }, { 3, true } };
    for (const auto& c : cases) {
        auto s = GridViewLayoutStrategyFactory::strategyFromType(c.type);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type(), c.type);
        EXPECT_EQ(s->requiresEnablingPaging(), c.paging);
    }
    // Out-of-range types, whether above or below, give null rather than a strategy.
    EXPECT_EQ(GridViewLayoutStrategyFactory::strategyFromType(4), nullptr);
    EXPECT_EQ(GridViewLayoutStrategyFactory::strategyFromType(-1), nullptr);
}

TEST(GridLayoutStrategies, MarginsAndContentSizes)
{
    // 100-point items, 10 apart, in 320 x 480 with 5-point margins: two across (320 would be
    // 330 - 10 = 320 > 310), four down.
    struct Case {
        const char* name;
        long type;
        long count;
        bool centred;
        cg::EdgeInsets insets;
        cg::Size content;
    } cases[] = {
        { "vertical", 0, 7, false, Fives, { 220, 440 } },
        { "vertical centred", 0, 7, true, { 25, 55, 25, 55 }, { 320, 480 } },
        { "vertical, no items: margins less the spacing", 0, 0, false, Fives, { 0, 0 } },
        { "horizontal", 1, 7, false, Fives, { 220, 440 } },
        { "horizontal centred", 1, 7, true, { 25, 55, 25, 55 }, { 320, 480 } },
        { "paged", 2, 20, false, Fives, { 960, 480 } },
        { "paged centred: still whole pages", 3, 20, true, { 25, 55, 25, 55 }, { 960, 480 } },
        { "centring never goes below the minimum", 0, 40, true, { 5, 55, 5, 55 }, { 320, 2200 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = strategy(c.type, c.count, c.centred);
        // edgeInsets() is reached only through the base class. The cast is a reference cast, so it
        // throws for a strategy that does not derive from that base.
        auto& base = dynamic_cast<GridViewLayoutStrategyBase&>(*s);
        EXPECT_EQ(base.edgeInsets(), c.insets);
        EXPECT_EQ(s->contentSize(), c.content);
    }
}

TEST(GridLayoutStrategies, OriginsAndPositionsUnderPoints)
{
    struct Case {
        const char* name;
        long type;
        long count;
        bool centred;
        long position;
        cg::Point origin;
        cg::Point probe;
        long found;
    } cases[] = {
        { "vertical: row 1, column 1", 0, 7, true, 3, { 165, 135 }, { 170, 140 }, 3 },
        { "vertical: in the spacing", 0, 7, true, 2, { 55, 135 }, { 160, 140 }, -1 },
        { "vertical: in the margin", 0, 7, true, 0, { 55, 25 }, { 10, 40 }, -1 },
        { "vertical: past the last item", 0, 7, true, 6, { 55, 355 }, { 170, 360 }, -1 },
        { "horizontal: column 1, row 1", 1, 7, false, 5, { 115, 115 }, { 120, 120 }, 5 },
        { "horizontal: in the spacing", 1, 7, false, 4, { 115, 5 }, { 120, 108 }, -1 },
        { "paged left to right: page 1", 2, 20, false, 9, { 435, 5 }, { 440, 10 }, 9 },
        { "paged top to bottom: page 1", 3, 20, false, 9, { 325, 115 }, { 440, 10 }, 12 },
        { "paged: past the last item", 2, 20, false, 19, { 755, 115 }, { 875, 120 }, -1 },
        { "negative position", 0, 7, false, -1, { 0, 0 }, { -5, -5 }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = strategy(c.type, c.count, c.centred);
        EXPECT_EQ(s->originForItemAtPosition(c.position), c.origin);
        EXPECT_EQ(s->itemPositionFromLocation(c.probe), c.found);
    }
}

TEST(GridLayoutStrategies, RangesToLoad)
{
    struct Case {
        const char* name;
        long type;
        long count;
        cg::Point offset;
        GridViewRange range;
    } cases[] = {
        { "vertical at the top: rows 0-5", 0, 30, { 0, 0 }, { 0, 12 } },
        { "vertical above the top", 0, 30, { 0, -50 }, { 0, 12 } },
        { "vertical: one row above the first shown", 0, 30, { 0, 250 }, { 2, 14 } },
        { "vertical: not cut at the count", 0, 3, { 0, 0 }, { 0, 12 } },
        { "horizontal at the left: columns 0-3", 1, 30, { 0, 0 }, { 0, 16 } },
        { "horizontal: one column before", 1, 30, { 250, 0 }, { 4, 24 } },
        { "paged: first page loads pages 0-2", 2, 40, { 0, 0 }, { 0, 24 } },
        { "paged: page 2 loads pages 1-3", 2, 40, { 640, 0 }, { 8, 24 } },
        { "paged: cut at the count", 3, 20, { 640, 0 }, { 8, 12 } },
    };
    // The vertical strategy does not cut its range at the item count, while the paged ones do:
    // with 20 items, pages 1 and 2 give 8 to 19, a length of 12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = strategy(c.type, c.count, false);
        EXPECT_EQ(s->rangeOfPositionsInBoundsFromOffset(c.offset), c.range);
    }
}

TEST(GridLayoutStrategies, SizesThatFitNothingEndAndPlaceNothing)
{
    struct Case {
        const char* name;
        long type;
        cg::Size item;
        long spacing;
        cg::Rect bounds;
        long rangeLength;
    } cases[] = {
        { "no item size", 0, { 0, 0 }, 0, Phone, 0 },
        { "spacing eats the item", 1, { 10, 10 }, -10, Phone, 0 },
        { "negative size", 0, { -20, 30 }, 5, Phone, 0 },
        { "paged, no width", 2, { 100, 100 }, 10, cg::RectMake(0, 0, 0, 480), 0 },
        // Pages are bounds wide whatever the item: one item a page, three pages loaded.
        { "paged top to bottom, no size", 3, { 0, 0 }, 0, Phone, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = strategy(c.type, 12, true, c.item, c.spacing, c.bounds);
        // A strategy whose sizes fit nothing finds no item under a point, whether near the origin
        // or far past the bounds.
        EXPECT_EQ(s->itemPositionFromLocation({ 50, 50 }), -1);
        EXPECT_EQ(s->itemPositionFromLocation({ 5000, 50 }), -1);
        EXPECT_EQ(s->rangeOfPositionsInBoundsFromOffset({ 100, 100 }).length, c.rangeLength);
    }
    // Wider than the bounds: still one across.
    auto wide = strategy(0, 3, false, { 400, 100 });
    // Even a 400-point item in 320-point bounds gets one column, never zero.
    EXPECT_EQ(dynamic_cast<GridViewLayoutVerticalStrategy&>(*wide).numberOfItemsPerRow(), 1);
    auto tall = strategy(2, 3, false, { 400, 600 });
    // The same holds per page when the item is both wider and taller than the bounds.
    EXPECT_EQ(dynamic_cast<GridViewLayoutHorizontalPagedStrategy&>(*tall).numberOfItemsPerPage(), 1);
}

} // namespace
