// The grid view: what is loaded for an offset, reuse, reloads that keep or clamp the offset,
// inserting, removing, swapping and reloading items with the tags kept right (a tap always
// reaches the item the cell shows), scrolling to items, bad indices and memory warnings.
#include "grid_test_support.h"

#include "platform/ui/application.h"

namespace {

using grid_testing::GridFixture;
using grid_testing::loadedPositions;
using grid_testing::nameOf;
using grid_testing::tagsMatchModel;

// Collects every position from from to to inclusive, so positions(0, 11) has twelve entries and a
// from above to gives an empty list, in the same form loadedPositions returns.
std::vector<long> positions(long from, long to)
{
    std::vector<long> result;
    for (long p = from; p <= to; ++p)
        result.push_back(p);
    return result;
}

// Adds nothing to GridFixture; it only gives the tests below a name of their own.
class GridViewTest : public GridFixture { };

TEST_F(GridViewTest, StartsWithTheDefaults)
{
    EXPECT_EQ(m_grid->itemSpacing(), 10);
    EXPECT_EQ(m_grid->style(), toolkit::GridViewSortStyleExchange);
    EXPECT_TRUE(m_grid->centerGrid());
    EXPECT_EQ(m_grid->minEdgeInsets(), (cg::EdgeInsets { 5, 5, 5, 5 }));
    EXPECT_EQ(m_grid->minimumPressDuration(), 0.2);
    EXPECT_EQ(m_grid->layoutStrategy()->type(), toolkit::GridViewLayoutVertical);
    EXPECT_EQ(m_grid->mainSuperView(), m_grid.get());
    EXPECT_FALSE(m_grid->isEditing());
    EXPECT_FALSE(m_grid->clipsToBounds());
    EXPECT_EQ(m_grid->panGestureRecognizer()->maximumNumberOfTouches(), 1u);
    // Switching to a horizontal paged strategy turns paging on by itself, with no separate paging
    // call.
    m_grid->setLayoutStrategy(toolkit::GridViewLayoutStrategyFactory::strategyFromType(toolkit::GridViewLayoutHorizontalPagedLTR));
    EXPECT_TRUE(m_grid->isPagingEnabled());
}

TEST_F(GridViewTest, LoadsTheCellsNearTheVisibleAreaAndReusesTheRest)
{
    show(30);
    // Items are 100 by 100 with a spacing of 10, two to a row, so 30 items make 15 rows of 110,
    // which is 1650 high.
    EXPECT_EQ(m_grid->contentSize(), (cg::Size { 320, 1650 }));
    EXPECT_EQ(loadedPositions(*m_grid), positions(0, 11)); // two rows below the six shown
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    // Item 3 is the second item of row 1: y is 5 + 110 = 115, and centring two 100-wide items 10
    // apart in 320 puts the left one at 55 and this one at 55 + 110 = 165.
    EXPECT_EQ(m_grid->cellForItemAtIndex(3)->frame(), cg::RectMake(165, 115, 100, 100));
    EXPECT_EQ(m_model->made, 12);

    m_grid->contentOffset({ 0, 600 });
    EXPECT_EQ(loadedPositions(*m_grid), positions(8, 21));
    // At 600 the range is 8 to 21, so positions 12 to 21 need ten cells; positions 0 to 7 left the
    // range and their eight cells were pooled, so only two more are made, 12 + 2 = 14, and the
    // pool ends empty.
    EXPECT_EQ(m_model->made, 14); // eight of the ten new ones came from the pool
    EXPECT_EQ(m_grid->reusableCellCount(), 0u);
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    EXPECT_EQ(m_grid->cellForItemAtIndex(0), nullptr);

    // Scrolling by dragging loads in the layout pass.
    ui::testing::drag({ 160, 400 }, { 160, 100 }, 10, 0.3);
    // Lets the drag's deceleration run out on the test clock, so the final offset and its layout
    // pass are settled before the checks.
    ui::testing::advanceClock(3);
    EXPECT_GT(m_grid->contentOffset().y, 600);
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    // The expected loaded range is whatever the strategy reports for the final offset, cut off at
    // 30 because the range can run past the last item.
    auto range = m_grid->layoutStrategy()->rangeOfPositionsInBoundsFromOffset(m_grid->contentOffset());
    EXPECT_EQ(loadedPositions(*m_grid), positions(range.location, std::min(range.end(), 30L) - 1));

    long shown = range.location + 4; // the first item of the first row fully in view
    // tapName taps the cell labelled with that name and returns what the tap reported, so a
    // matching index shows that the reused cell's tag follows the item it now shows.
    EXPECT_EQ(tapName("item " + std::to_string(shown)), "tap " + std::to_string(shown));
}

TEST_F(GridViewTest, ReloadKeepsTheOffsetWhileItStillFits)
{
    show(30);
    m_grid->contentOffset({ 0, 600 });
    m_model->names.resize(20); // 10 rows: 1100 high, 620 to scroll
    m_grid->reloadData();
    // 600 is still within the 620 that can be scrolled, so the offset stays.
    EXPECT_EQ(m_grid->contentOffset(), (cg::Point { 0, 600 }));
    // Four items make two rows, 220 high, shorter than the 480-high view, so the offset can only
    // be 0 and every item loads.
    m_model->names.resize(4);
    m_grid->reloadData();
    EXPECT_EQ(m_grid->contentOffset(), (cg::Point { 0, 0 }));
    EXPECT_EQ(loadedPositions(*m_grid), positions(0, 3));
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));

    // Without a data source the grid reports no items, a zero item size and no cells.
    m_grid->setDataSource(nullptr);
    EXPECT_EQ(m_grid->numberOfItems(), 0);
    EXPECT_EQ(m_grid->itemSize(), (cg::Size { 0, 0 }));
    EXPECT_TRUE(m_grid->itemSubviews().empty());
}

TEST_F(GridViewTest, InsertingBeforeTheLoadedCellsRetagsThem)
{
    show(30);
    m_grid->contentOffset({ 0, 600 });
    m_model->names.insert(m_model->names.begin(), "new");
    // The grid is told after the model has changed, because it asks the model again for the new
    // item.
    m_grid->insertObjectAtIndex(0, false);
    EXPECT_EQ(m_grid->numberOfItems(), 31);
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    // The same slots stay loaded; only what they show and their tags shift by one.
    EXPECT_EQ(loadedPositions(*m_grid), positions(8, 21));
    // The old item 10 now sits at index 11, so tapping it must report 11; for the same reason slot
    // 8 now holds the name that was at 7.
    EXPECT_EQ(tapName("item 10"), "tap 11");
    EXPECT_EQ(nameOf(*m_grid->cellForItemAtIndex(8)), "item 7");
}

TEST_F(GridViewTest, ItemChangesKeepTagsRight)
{
    // Seven items in rows of two fit in the view, so after every step each position is loaded.
    show(7);
    // Each step changes the model first and the grid second, then names the positions expected to
    // be loaded; the append uses index 8, equal to the count after the first insertion, which the
    // grid takes as the end.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<long> loaded;
    } steps[] = {
        { "insert inside", [&] { m_model->names.insert(m_model->names.begin() + 2, "new"); m_grid->insertObjectAtIndex(2, false); }, positions(0, 7) },
        { "append", [&] { m_model->names.push_back("last"); m_grid->insertObjectAtIndex(8, false); }, positions(0, 8) },
        { "remove", [&] { m_model->names.erase(m_model->names.begin() + 1); m_grid->removeObjectAtIndex(1, true); }, positions(0, 7) },
        { "swap", [&] { std::swap(m_model->names[0], m_model->names[6]); m_grid->swapObjectAtIndex(0, 6, false); }, positions(0, 7) },
        { "reload", [&] { m_model->names[3] = "changed"; m_grid->reloadObjectAtIndex(3, false); }, positions(0, 7) },
        { "remove the last", [&] { m_model->names.pop_back(); m_grid->removeObjectAtIndex(7, false); }, positions(0, 6) },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ui::testing::advanceClock(0.7); // every fade and the delayed fade-in of an insertion
        EXPECT_EQ(m_grid->numberOfItems(), long(m_model->names.size()));
        EXPECT_EQ(loadedPositions(*m_grid), step.loaded);
        EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
        for (const auto& cell : m_grid->itemSubviews()) {
            // Each cell must stand at its position's layout origin and be fully opaque, so no move
            // or fade was left half done.
            EXPECT_EQ(cell->frame().origin, m_grid->layoutStrategy()->originForItemAtPosition(m_grid->positionForItemSubview(*cell)));
            EXPECT_EQ(cell->alpha(), 1);
        }
    }
    // Traced through the steps, the names end as item 6, new, item 2, changed, item 4, item 5,
    // item 0, so "changed" is at 3 and "item 6" at 0.
    EXPECT_EQ(tapName("changed"), "tap 3");
    EXPECT_EQ(tapName("item 6"), "tap 0");
}

TEST_F(GridViewTest, RemovalFadesTheCellAndPoolsIt)
{
    show(5);
    auto leaving = m_grid->cellForItemAtIndex(2);
    m_model->names.erase(m_model->names.begin() + 2);
    m_grid->removeObjectAtIndex(2, toolkit::GridViewItemAnimationFade);
    // The leaving cell gets a tag one below GridViewCellTagOffset at once, so it maps to no item,
    // while it stays a subview until its fade ends.
    EXPECT_EQ(leaving->tag(), toolkit::GridViewCellTagOffset - 1);
    EXPECT_EQ(leaving->superview(), m_grid.get());
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(leaving->superview(), nullptr);
    EXPECT_EQ(m_grid->dequeueReusableCellWithIdentifier("other"), nullptr);
    // Once the fade ends, the cell is pooled under its own identifier only; another identifier
    // gets nothing.
    EXPECT_EQ(m_grid->dequeueReusableCellWithIdentifier("tile"), leaving);
    // Four items remain, so index 4 is past the end.
    EXPECT_EQ(m_grid->cellForItemAtIndex(4), nullptr);
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
}

TEST_F(GridViewTest, BadIndicesChangeNothing)
{
    show(6);
    // Each call is out of range for six items; inserting at 7 is rejected, while inserting at 6,
    // equal to the count, would append.
    std::function<void()> calls[] = {
        [&] { m_grid->reloadObjectAtIndex(-1, false); },
        [&] { m_grid->reloadObjectAtIndex(6, false); },
        [&] { m_grid->insertObjectAtIndex(-1, false); },
        [&] { m_grid->insertObjectAtIndex(7, false); },
        [&] { m_grid->removeObjectAtIndex(6, false); },
        [&] { m_grid->swapObjectAtIndex(6, 0, false); },
        [&] { m_grid->swapObjectAtIndex(0, -2, false); },
    };
    for (const auto& call : calls) {
        call();
        // Waits longer than any fade, so a change that did slip through would show.
        ui::testing::advanceClock(0.4);
        EXPECT_EQ(m_grid->numberOfItems(), 6);
        EXPECT_EQ(loadedPositions(*m_grid), positions(0, 5));
        EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    }
}

TEST_F(GridViewTest, ScrollsToItems)
{
    show(30);
    // Each case gives an index, an anchor and the offset expected once the animated scroll ends;
    // the view is 480 high (1100 less 620), item 20 is on row 10 from 1105 to 1205, so 1205 − 480
    // = 725, and 1170 is the largest offset, 1650 − 480.
    struct Case {
        long index;
        long anchor;
        double offset;
    } cases[] = {
        { 20, toolkit::GridViewScrollPositionNone, 725 },   // the item's bottom at the bottom
        { 20, toolkit::GridViewScrollPositionMiddle, 725 }, // paging off: still the item itself
        { -5, toolkit::GridViewScrollPositionTop, 5 },      // clamped to item 0
        { 30, toolkit::GridViewScrollPositionBottom, 1170 }, // where a next item would stand
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        m_grid->scrollToObjectAtIndex(c.index, c.anchor, true);
        ui::testing::advanceClock(0.4);
        EXPECT_EQ(m_grid->contentOffset().y, c.offset);
    }
    // An insertion that asks for it scrolls to the new item.
    m_grid->scrollToObjectAtIndex(0, 0, false);
    m_model->names.insert(m_model->names.begin() + 25, "new");
    m_grid->insertObjectAtIndex(25, true);
    ui::testing::advanceClock(1);
    // Item 25 is on row 12, from 5 + 12 × 110 = 1325 to 1425, and 1425 − 480 = 945.
    EXPECT_EQ(m_grid->contentOffset().y, 945); // row 12 just in view
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    EXPECT_EQ(tapName("new"), "tap 25");
}

TEST_F(GridViewTest, TurningTheInterfaceAsksForTheItemSizeAgain)
{
    show(9);
    // Three 80-wide items and two gaps of 10 take 260 of the 320.
    m_model->itemSize = { 80, 80 }; // three across now
    // Posting the orientation notification makes the grid ask its data source for the size again;
    // the layout pass then places every cell at it.
    ns::NotificationCenter::defaultCenter()->postNotification(toolkit::GridViewWillChangeStatusBarOrientationNotification);
    m_grid->layoutIfNeeded();
    EXPECT_EQ(m_grid->itemSize(), (cg::Size { 80, 80 }));
    for (const auto& cell : m_grid->itemSubviews()) {
        long position = m_grid->positionForItemSubview(*cell);
        EXPECT_EQ(cell->frame(), (cg::Rect { m_grid->layoutStrategy()->originForItemAtPosition(position), { 80, 80 } }));
        EXPECT_EQ(cell->contentView()->frame(), cg::RectMake(0, 0, 80, 80));
    }
    // Item 2 sharing item 0's row shows that three fit across now, where two did before.
    EXPECT_EQ(m_grid->layoutStrategy()->originForItemAtPosition(2).y, m_grid->layoutStrategy()->originForItemAtPosition(0).y);
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
}

TEST_F(GridViewTest, AMemoryWarningEmptiesThePoolOnly)
{
    show(30);
    m_grid->contentOffset({ 0, 600 });
    // Scrolling away and back leaves the cells of the far rows in the pool.
    m_grid->contentOffset({ 0, 0 }); // leaves cells in the pool
    ASSERT_GT(m_grid->reusableCellCount(), 0u);
    auto before = loadedPositions(*m_grid);
    ui::Application::sharedApplication().simulateMemoryWarning();
    EXPECT_EQ(m_grid->reusableCellCount(), 0u);
    // The warning drops only the pooled cells; the loaded ones stay as they were.
    EXPECT_EQ(loadedPositions(*m_grid), before);
}

} // namespace
