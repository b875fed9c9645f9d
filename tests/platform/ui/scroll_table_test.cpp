// Scroll and table views driven as a person would: drags through the pan recogniser with the
// virtual clock (offsets, rubber band, deceleration, paging), taps that select rows, the reuse
// queue, swipe to delete, pictures of plain and grouped tables, and tables that are empty,
// zero-sized, huge or fed bad answers.
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ui;
using cg::Point;
using cg::RectMake;

// Rows named "<section>.<row>"; counts every cell it makes.
class Rows final : public TableViewDataSource {
public:
    // One entry per section holding its row count; the default is one section of 5 rows.
    std::vector<long> counts { 5 };
    // Titles are looked up by section index, and a section past the end of the list gets an empty
    // title.
    std::vector<std::string> headers;
    std::vector<std::string> footers;
    bool deletes = true;
    // When false, cellForRowAtIndexPath answers null, for the case of a data source that gives no
    // cells.
    bool answersCells = true;
    bool ownBackgrounds = false; // cells bring their own background view
    // Counts only cells built fresh, not those taken from the reuse queue, so tests can prove
    // reuse.
    int made = 0;
    // Index paths deleted through commitEditingStyle, in the order they came.
    std::vector<IndexPath> committed;

    long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(counts.size()); }
    long numberOfRowsInSection(TableView&, long section) override { return counts[static_cast<size_t>(section)]; }
    std::string titleForHeaderInSection(TableView&, long s) override { return s < long(headers.size()) ? headers[size_t(s)] : ""; }
    std::string titleForFooterInSection(TableView&, long s) override { return s < long(footers.size()) ? footers[size_t(s)] : ""; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override
    {
        if (!answersCells)
            return nullptr;
        // The reuse queue is tried first; a new cell is built and counted only when the queue is
        // empty.
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            ++made;
        }
        // The text is "section.row", for example "0.3" for row 3 of section 0, which the tests
        // read back.
        cell->textLabel()->setText(std::to_string(p.section) + "." + std::to_string(p.row));
        // A reused cell keeps the background it was given, so each cell gets at most one.
        if (ownBackgrounds && !cell->backgroundView()) {
            auto background = View::create(cell->bounds());
            background->setBackgroundColor(cg::Color::whiteColor());
            cell->setBackgroundView(background);
        }
        return cell;
    }
    // Whether the table sees commit support decides whether a swipe offers delete at all.
    bool implementsCommitEditingStyle() const override { return deletes; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override
    {
        committed.push_back(p);
        // The count drops before deleteRowsAtIndexPaths so the table's count check after the
        // delete agrees; a mismatch is logged and the table reloads, as the end of
        // OddTablesNeverCrash shows.
        --counts[static_cast<size_t>(p.section)];
        table.deleteRowsAtIndexPaths({ p }, TableViewRowAnimation::Fade);
    }
};

// Writes every delegate call it hears as a line.
struct Recorder final : TableViewDelegate {
    std::vector<std::string> calls;
    // The vertical offset at each didScroll, in call order.
    std::vector<double> offsets;
    Recorder()
    {
        scrollViewDidScroll = [this](ScrollView& s) { offsets.push_back(s.contentOffset().y); };
        scrollViewWillBeginDragging = [this](ScrollView&) { calls.push_back("willBeginDragging"); };
        // The + marks a true flag; after a flick it comes right before willBeginDecelerating.
        scrollViewDidEndDragging = [this](ScrollView&, bool d) { calls.push_back(d ? "didEndDragging+" : "didEndDragging"); };
        scrollViewWillBeginDecelerating = [this](ScrollView&) { calls.push_back("willBeginDecelerating"); };
        scrollViewDidEndDecelerating = [this](ScrollView&) { calls.push_back("didEndDecelerating"); };
        scrollViewDidEndScrollingAnimation = [this](ScrollView&) { calls.push_back("didEndScrollingAnimation"); };
        // description gives the "[0, 2]" form that the expected call lists use.
        didSelectRowAtIndexPath = [this](TableView&, const IndexPath& p) { calls.push_back("select" + p.description()); };
        didDeselectRowAtIndexPath = [this](TableView&, const IndexPath& p) { calls.push_back("deselect" + p.description()); };
    }
};

class ScrollTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::setPictureFolders(UI_REFERENCES_DIR, UI_RENDERED_DIR);
        // A key, visible window receives the driver's touches for the views added to it.
        m_window = Window::create();
        m_window->makeKeyAndVisible();
    }

    // The table shares the fixture's data source and recorder, so counts set before the call take
    // effect, and layoutIfNeeded makes its cells at once.
    std::shared_ptr<TableView> makeTable(TableViewStyle style = TableViewStyle::Plain, cg::Rect frame = RectMake(0, 0, 320, 480))
    {
        auto table = TableView::create(frame, style);
        table->setDataSource(m_rows);
        table->setTableDelegate(m_recorder);
        m_window->addSubview(table);
        table->layoutIfNeeded();
        return table;
    }

    std::vector<std::string> texts(const TableView& table)
    {
        std::vector<std::string> found;
        // Labels are collected in visibleCells order, the order the tests compare against.
        for (auto& cell : table.visibleCells())
            found.push_back(cell->textLabel()->text());
        return found;
    }

    ui::testing::Session m_session;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<Rows> m_rows = std::make_shared<Rows>();
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollTableTest, DragScrollsTheTableThenDeceleratesToAStop)
{
    // 100 rows of 44 give 4400 points of content and a largest offset of 4400 - 480 = 3920.
    m_rows->counts = { 100 };
    auto table = makeTable();
    // The finger moves 300 points up in 10 steps over 0.3 seconds, fast enough to fling.
    ui::testing::drag({ 160, 400 }, { 160, 100 }, 10, 0.3);

    // The content followed the finger the whole way, in order.
    ASSERT_FALSE(m_recorder->offsets.empty());
    // Offsets rise in order, and the last one recorded during the drag equals the 300 points the
    // finger moved.
    EXPECT_TRUE(std::is_sorted(m_recorder->offsets.begin(), m_recorder->offsets.end()));
    EXPECT_DOUBLE_EQ(m_recorder->offsets.back(), 300);
    EXPECT_EQ(m_recorder->calls, (std::vector<std::string> { "willBeginDragging", "didEndDragging+", "willBeginDecelerating" }));
    EXPECT_FALSE(table->isDragging());
    EXPECT_TRUE(table->isDecelerating());

    // 0.05 seconds of virtual time after the lift the offset is already past 300.
    ui::testing::advanceClock(0.05);
    EXPECT_GT(table->contentOffset().y, 300) << "the flick carries on after the finger lifts";
    // Ten seconds is long enough for deceleration to finish.
    ui::testing::advanceClock(10);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_EQ(m_recorder->calls.back(), "didEndDecelerating");
    double y = table->contentOffset().y;
    EXPECT_LE(y, table->maximumContentOffset().y);

    // Only the rows in view have cells, and they are the right ones.
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    // With rows 44 tall, at y = 1000 the first visible row is floor(1000 / 44) = 22 and the last
    // is ceil(1480 / 44) - 1 = 33.
    EXPECT_EQ(visible.front().row, long(std::floor(y / 44)));
    EXPECT_EQ(visible.back().row, long(std::ceil((y + 480) / 44)) - 1);
    EXPECT_EQ(table->cellForRowAtIndexPath(visible.front())->textLabel()->text(), "0." + std::to_string(visible.front().row));
}

TEST_F(ScrollTableTest, DraggingPastAnEdgeRubberBandsAndSettlesBack)
{
    struct Case {
        const char* name;
        bool bounces;
        Point from, to;
        double farthest;  // the offset furthest past the edge while dragging
        double rest;
    };
    const Case cases[] = {
        { "top, bouncing", true, { 160, 100 }, { 160, 300 }, -100, 0 },
        { "top, not bouncing", false, { 160, 100 }, { 160, 300 }, 0, 0 },
        { "bottom, bouncing", true, { 160, 300 }, { 160, 100 }, 880 - 480 + 100, 880 - 480 },
    };
    m_rows->counts = { 20 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = makeTable();
        table->setBounces(c.bounces);
        // The bottom case starts resting at the bottom edge; the top cases start at 0.
        if (c.rest > 0)
            table->setContentOffset({ 0, c.rest });
        // The recorder is shared by every case, so earlier offsets are dropped.
        m_recorder->offsets.clear();
        // Slowly, so nothing is flung.
        ui::testing::drag(c.from, c.to, 20, 4);
        // Keeps the signed offset furthest from the resting one; for a rest of 0, -100 beats -50.
        double farthest = c.rest;
        for (double o : m_recorder->offsets)
            farthest = std::fabs(o - c.rest) > std::fabs(farthest - c.rest) ? o : farthest;
        EXPECT_NEAR(farthest, c.farthest, 0.01);
        // Three seconds lets the band spring back to the edge.
        ui::testing::advanceClock(3);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.rest);
        EXPECT_FALSE(table->isDecelerating());
        // The table leaves the window so the next case's new table is the only one under the
        // finger.
        table->removeFromSuperview();
    }
}

TEST_F(ScrollTableTest, PagingSettlesOnAPage)
{
    struct Case {
        double dx;
        double seconds;
        double page;
    };
    // A slow short drag falls back; a quick one or one past half way turns the page.
    const Case cases[] = { { -100, 4, 0 }, { -100, 0.1, 320 }, { -200, 4, 320 }, { 100, 0.1, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        SCOPED_TRACE(c.seconds);
        auto scroll = ScrollView::create(RectMake(0, 0, 320, 480));
        // Content as tall as the view leaves no room to scroll up or down.
        scroll->setContentSize({ 960, 480 });
        scroll->setPagingEnabled(true);
        m_window->addSubview(scroll);
        ui::testing::drag({ 200, 200 }, { 200 + c.dx, 200 }, 10, c.seconds);
        ui::testing::advanceClock(3);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().x, c.page);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0) << "content as tall as the view does not move up and down";
        scroll->removeFromSuperview();
    }
}

TEST_F(ScrollTableTest, AnimatedOffsetEndsOnTheClock)
{
    auto scroll = ScrollView::create(RectMake(0, 0, 320, 480));
    scroll->setContentSize({ 320, 2000 });
    scroll->setDelegate(m_recorder);
    m_window->addSubview(scroll);
    scroll->setContentOffset({ 0, 500 }, true);
    EXPECT_EQ(scroll->contentOffset().y, 0) << "nothing moves inside the call";
    // After 0.2 s the move is part way and no end call has come yet.
    ui::testing::advanceClock(0.2);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_LT(scroll->contentOffset().y, 500);
    EXPECT_TRUE(m_recorder->calls.empty());
    // By 0.35 s in total the move is complete and its single end call has arrived.
    ui::testing::advanceClock(0.15);
    EXPECT_EQ(scroll->contentOffset().y, 500);
    EXPECT_EQ(m_recorder->calls, std::vector<std::string> { "didEndScrollingAnimation" });
    // More than five didScroll calls show the offset moved in steps, not in one jump.
    EXPECT_GT(m_recorder->offsets.size(), 5u);

    // scrollRectToVisible moves the least distance, within the content.
    struct Case {
        cg::Rect rect;
        double y;
    };
    // The view is 480 tall over 2000 of content, so offsets run 0 to 1520; a rect at 1000..1100
    // needs offset 1100 - 480 = 620, and one ending at 2490 would need 2010, clamped to 1520.
    const Case cases[] = {
        { RectMake(0, 600, 10, 10), 500 },    // already shown
        { RectMake(0, 1000, 10, 100), 620 },  // below: its bottom comes to the view's bottom
        { RectMake(0, 100, 10, 10), 100 },    // above: its top comes to the view's top
        { RectMake(0, 1990, 10, 500), 1520 }, // past the end: clamped
    };
    for (const auto& c : cases) {
        // Each case starts from offset 500, showing 500 to 980.
        scroll->setContentOffset({ 0, 500 });
        scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll->contentOffset().y, c.y) << c.rect.origin.y;
    }
}

TEST_F(ScrollTableTest, ZoomScalesTheDelegatesViewWithinLimits)
{
    auto scroll = ScrollView::create(RectMake(0, 0, 320, 480));
    auto content = View::create(RectMake(0, 0, 200, 100));
    scroll->addSubview(content);
    scroll->setDelegate(m_recorder);
    int zooms = 0;
    m_recorder->scrollViewDidZoom = [&](ScrollView&) { ++zooms; };
    // The delegate names no view to zoom yet, so the scale stays 1.
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 1) << "without a view to zoom nothing changes";

    m_recorder->viewForZoomingInScrollView = [&](ScrollView&) { return content; };
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(3);
    struct Case {
        double asked, scale;
    };
    // The limits are 0.5 and 3: 10 clamps to 3, 0.1 to 0.5, and NaN comes out as 0.5.
    for (auto c : { Case { 2, 2 }, Case { 10, 3 }, Case { 0.1, 0.5 }, Case { NAN, 0.5 } }) {
        scroll->setZoomScale(c.asked);
        EXPECT_EQ(scroll->zoomScale(), c.scale) << c.asked;
        // The content width follows the scale, for example 200 x 2 = 400, while the zoomed view
        // stays at the origin.
        EXPECT_EQ(scroll->contentSize().width, 200 * c.scale);
        EXPECT_EQ(content->frame().origin.x, 0);
    }
    // The five setZoomScale calls so far bring three didZoom calls.
    EXPECT_EQ(zooms, 3);

    // Two fingers moving apart to twice their distance double the scale.
    m_window->addSubview(scroll);
    // Back to 1 before the pinch, so the gesture alone has to reach 2.
    scroll->setZoomScale(1);
    auto touch = [](int finger, Point at, TouchPhase phase) { WindowServer::shared().sendTouches({ { finger, at, phase } }); };
    // The two fingers start 40 apart, at x 140 and 180.
    touch(1, { 140, 200 }, TouchPhase::Began);
    touch(2, { 180, 200 }, TouchPhase::Began);
    // Each step moves both fingers out around x 160; d runs 20 to 40, so the distance grows from
    // 40 to 80, twice the start.
    for (double d = 20; d <= 40; d += 5) {
        ui::testing::advanceClock(0.02);
        WindowServer::shared().sendTouches({ { 1, { 160 - d, 200 }, TouchPhase::Moved }, { 2, { 160 + d, 200 }, TouchPhase::Moved } });
    }
    // The fingers lift where the last move left them, 80 apart.
    touch(1, { 120, 200 }, TouchPhase::Ended);
    touch(2, { 200, 200 }, TouchPhase::Ended);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);

    ns::testing::LogCapture logs;
    // A NaN offset is rejected: x stays 0 and one message is logged.
    scroll->setContentOffset({ NAN, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 0);
    EXPECT_EQ(logs.messages().size(), 1u);
}

TEST_F(ScrollTableTest, TableHeaderAndFooterViewsFrameTheRows)
{
    auto table = makeTable();
    table->setTableHeaderView(View::create(RectMake(0, 0, 100, 60)));
    // The header is 60 tall and the footer 30; their 100-point width is widened to the table's
    // 320.
    table->setTableFooterView(View::create(RectMake(0, 0, 100, 30)));
    auto background = View::create();
    table->setBackgroundView(background);
    table->layoutIfNeeded();
    EXPECT_EQ(table->tableHeaderView()->frame(), RectMake(0, 0, 320, 60));
    // Rows start below the header at 60, the footer follows 5 rows at 60 + 5 * 44 = 280, and the
    // content is 280 + 30 = 310 tall.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 })->origin.y, 60);
    EXPECT_EQ(table->tableFooterView()->frame(), RectMake(0, 60 + 5 * 44, 320, 30));
    EXPECT_EQ(table->contentSize().height, 60 + 5 * 44 + 30);
    // y 30 falls in the header, so no row; y 104 = 60 + 44 is the top of row 1.
    EXPECT_EQ(table->indexPathForRowAtPoint({ 5, 30 }), std::nullopt);
    EXPECT_EQ(table->indexPathForRowAtPoint({ 5, 60 + 44 }), (IndexPath { 0, 1 }));

    // The background stays put behind the rows as they scroll.
    table->setContentOffset({ 0, 50 });
    // At offset 50 the background's frame starts at y 50 and covers the table's 320 x 480, and it
    // stays the first subview, behind the rows.
    EXPECT_EQ(background->frame(), RectMake(0, 50, 320, 480));
    EXPECT_EQ(table->subviews().front(), background);

    // Reloading a row asks the data source for its cell again.
    int before = m_rows->made;
    auto old = table->cellForRowAtIndexPath({ 0, 2 });
    table->reloadRowsAtIndexPaths({ { 0, 2 } }, TableViewRowAnimation::None);
    // The reloaded row's own cell went to the queue and came back, so no new cell was built.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 }), old) << "its own cell came back through the queue";
    EXPECT_EQ(m_rows->made, before);
}

TEST_F(ScrollTableTest, TappingRowsSelectsThroughTheDelegate)
{
    auto table = makeTable();
    // Rows are 44 tall, so y 108 lies in row 2 (88 to 132) and y 196 in row 4.
    ui::testing::tap(Point { 160, 2 * 44 + 20 });
    ui::testing::tap(Point { 160, 4 * 44 + 20 });
    // Five rows end at y 220, so y 400 hits no row and the selection stays.
    ui::testing::tap(Point { 160, 400 }); // below the last row: nothing
    // Selecting row 4 deselects row 2 first, and the delegate hears both, in that order.
    EXPECT_EQ(m_recorder->calls, (std::vector<std::string> { "select[0, 2]", "deselect[0, 2]", "select[0, 4]" }));
    ASSERT_TRUE(table->indexPathForSelectedRow());
    EXPECT_EQ(*table->indexPathForSelectedRow(), (IndexPath { 0, 4 }));
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 4 })->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());

    table->deselectRowAtIndexPath({ 0, 4 }, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 4 })->isSelected());

    // The delegate may redirect or refuse a selection.
    m_recorder->calls.clear();
    // Row 1 is refused and every other row is redirected to row 0, so the tap on row 3 selects row
    // 0.
    m_recorder->willSelectRowAtIndexPath = [](TableView&, const IndexPath& p) -> std::optional<IndexPath> {
        if (p.row == 1)
            return std::nullopt;
        return IndexPath { 0, 0 };
    };
    ui::testing::tap(Point { 160, 1 * 44 + 20 });
    ui::testing::tap(Point { 160, 3 * 44 + 20 });
    EXPECT_EQ(m_recorder->calls, std::vector<std::string> { "select[0, 0]" });
}

TEST_F(ScrollTableTest, HugeTablesMakeOnlyVisibleCellsAndReuseThem)
{
    m_rows->counts = { 100000 };
    auto table = makeTable();
    // 480 / 44 is about 10.9, so 11 rows are at least partly in view.
    EXPECT_EQ(table->visibleCells().size(), 11u); // 480 / 44
    EXPECT_EQ(m_rows->made, 11);
    // 100000 rows of 44 give 4,400,000 points of content.
    EXPECT_DOUBLE_EQ(table->contentSize().height, 4400000);

    table->scrollToRowAtIndexPath({ 0, 50000 }, TableViewScrollPosition::Top, false);
    // Row 50000 at the top needs offset 50000 * 44 = 2,200,000.
    EXPECT_EQ(table->contentOffset().y, 50000 * 44);
    EXPECT_EQ(texts(*table).front(), "0.50000");
    EXPECT_EQ(m_rows->made, 11) << "the rows that left handed their cells to the new ones";
    table->scrollToRowAtIndexPath({ 0, 99999 }, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(texts(*table).back(), "0.99999");
    // Reaching the very end may need at most one cell more.
    EXPECT_LE(m_rows->made, 12);

    // A cell whose row leaves the view comes back from the queue, looking unselected.
    auto cell = table->cellForRowAtIndexPath({ 0, 99999 });
    // Selecting without scrolling marks the cell itself as selected.
    table->selectRowAtIndexPath({ 0, 99999 }, false, TableViewScrollPosition::None);
    EXPECT_TRUE(cell->isSelected());
    // Back at the top, row 99999 has no cell, and its old cell is shown for another row with its
    // selection cleared.
    table->setContentOffset({ 0, 0 });
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 99999 }));
    bool handedBack = false;
    for (auto& visible : table->visibleCells())
        handedBack = handedBack || (visible == cell && !visible->isSelected());
    EXPECT_TRUE(handedBack);
    // The queue holds nothing under an identifier no cell used.
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier("other"));
}

TEST_F(ScrollTableTest, SwipeShowsDeleteAndTappingItCommits)
{
    auto table = makeTable();
    // A leftward drag of 150 points across row 1 (y 66), over 0.2 s, brings up the delete button.
    ui::testing::drag({ 250, 44 + 22 }, { 100, 44 + 22 }, 5, 0.2);
    auto button = ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibilityText(), "删除") << "in the device's language";
    EXPECT_EQ(table->contentOffset().y, 0) << "a sideways swipe does not scroll";
    EXPECT_TRUE(m_recorder->calls.empty()) << "nor select";
    // Tapping the button commits row 1, and the table then shows four rows, without 0.1.
    EXPECT_TRUE(ui::testing::tap(*button));
    EXPECT_EQ(m_rows->committed, (std::vector<IndexPath> { IndexPath { 0, 1 } }));
    EXPECT_EQ(texts(*table), (std::vector<std::string> { "0.0", "0.2", "0.3", "0.4" }));
    EXPECT_FALSE(ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl"));
    EXPECT_TRUE(m_recorder->calls.empty());

    // Editing mode: the control on the left brings the button too, with the delegate's title.
    m_recorder->titleForDeleteConfirmationButtonForRowAtIndexPath = [](TableView&, const IndexPath&) { return "Remove"; };
    table->setEditing(true);
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 0 })->isEditing());
    // x 20 in row 0 (y 22) is on the editing control at the left.
    ui::testing::tap(Point { 20, 22 });
    auto remove = ui::testing::findViewWithText("Remove");
    ASSERT_TRUE(remove);
    ui::testing::tap(*remove);
    // The second commit leaves 5 - 2 = 3 rows.
    EXPECT_EQ(m_rows->committed.size(), 2u);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);

    // Without commitEditingStyle the data source has no deletable rows.
    table->setEditing(false);
    // With commit support off, the same swipe brings no button.
    m_rows->deletes = false;
    ui::testing::drag({ 250, 22 }, { 100, 22 }, 5, 0.2);
    EXPECT_FALSE(ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl"));
}

// A drag that starts on the delete button scrolls the table without touching its rows: the swiped
// row leaves, the button with it, and its cell, handed to a row coming in, shows that row's
// content where it belongs, also after the next drag.
TEST_F(ScrollTableTest, ACellSlidAsideForDeleteComesBackUnshiftedForAnotherRow)
{
    // Thirty rows leave room to scroll the swiped row well out of view.
    m_rows->counts = { 30 };
    auto table = makeTable();
    auto swiped = table->cellForRowAtIndexPath({ 0, 1 });
    ui::testing::drag({ 250, 44 + 22 }, { 100, 44 + 22 }, 5, 0.2);
    auto button = ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl");
    ASSERT_TRUE(button);
    ASSERT_NE(swiped->bounds().origin.x, 0) << "the row's content slid aside for the button";

    cg::Point onButton = ui::testing::screenCenterOf(*button);
    // The drag starts on the button and moves 300 points up slowly, over 4 seconds.
    ui::testing::drag(onButton, { onButton.x, onButton.y - 300 }, 20, 4);
    ui::testing::advanceClock(10);
    // Rows 0 and 1 end at 88, so an offset of at least 88 has both out of view.
    ASSERT_GE(table->contentOffset().y, 2 * 44) << "the swiped row left";
    auto visible = table->visibleCells();
    ASSERT_NE(std::find(visible.begin(), visible.end(), swiped), visible.end()) << "its cell shows another row";
    EXPECT_FALSE(ui::testing::findViewByClassName("UITableViewCellDeleteConfirmationControl")) << "the button went with its row";
    // Every row's text starts where a fresh cell's does.
    auto fresh = TableViewCell::create(TableViewCellStyle::Default, "row");
    fresh->setFrame(swiped->frame());
    fresh->textLabel()->setText("0.0");
    fresh->layoutIfNeeded();
    const double start = fresh->textLabel()->convertPointToView({ 0, 0 }, fresh.get()).x;
    for (const auto& cell : visible) {
        SCOPED_TRACE(cell->textLabel()->text());
        // Every visible cell, the reused one among them, has its content back at x 0 and its label
        // where the fresh cell's is.
        EXPECT_EQ(cell->bounds().origin.x, 0);
        EXPECT_EQ(cell->textLabel()->convertPointToView({ 0, 0 }, cell.get()).x, start);
    }

    // A drag back a little, over the rows: each row's text and line where a row's belong.
    ui::testing::drag({ 160, 200 }, { 160, 288 }, 20, 4);
    ui::testing::advanceClock(10);
    // Neither drag committed a delete.
    EXPECT_TRUE(m_rows->committed.empty());
    ui::testing::expectMatchesReference(*table, "table_swiped_row_scrolled_away", 1);
}

TEST_F(ScrollTableTest, GroupedCellsWithTheirOwnBackgroundDrawNoSeparator)
{
    // Pixels of the separator colour (red) in the rendered table.
    auto redPixels = [](const TableView& table) {
        // Rendered at scale 1; a null image counts 0.
        auto image = renderView(table, 1);
        int count = 0;
        for (int y = 0; image && y < image->CGImage()->height(); ++y) {
            for (int x = 0; x < image->CGImage()->width(); ++x) {
                cg::Color c = image->CGImage()->colorAtPixel(x, y);
                // A pixel counts as red when red is above 0.8 and green and blue are below 0.3;
                // the bool adds 1.
                count += c.red > 0.8 && c.green < 0.3 && c.blue < 0.3;
            }
        }
        return count;
    };
    for (bool own : { false, true }) {
        SCOPED_TRACE(own ? "own backgrounds" : "the group's background");
        m_rows->ownBackgrounds = own;
        auto table = makeTable(TableViewStyle::Grouped);
        table->setSeparatorStyle(TableViewCellSeparatorStyle::SingleLine);
        table->setSeparatorColor(cg::Color(1, 0, 0, 1));
        // The table reloads and lays out again after the separator settings, so the cells it draws
        // carry them.
        table->reloadData();
        table->layoutIfNeeded();
        if (own)
            EXPECT_EQ(redPixels(*table), 0);
        else
            EXPECT_GT(redPixels(*table), 100) << "the group's lines between its rows";
        table->removeFromSuperview();
    }
}

TEST_F(ScrollTableTest, PlainAndGroupedTablesRender)
{
    // Two sections of 2 and 3 rows; only the second has a footer, since the first is given an
    // empty title.
    m_rows->counts = { 2, 3 };
    m_rows->headers = { "Parcels", "Done" };
    m_rows->footers = { "", "3 delivered" };
    for (auto style : { TableViewStyle::Plain, TableViewStyle::Grouped }) {
        auto table = makeTable(style);
        auto first = table->cellForRowAtIndexPath({ 0, 0 });
        // Accessories are set on the live cells, so the picture shows them without a reload.
        first->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        auto checked = table->cellForRowAtIndexPath({ 1, 1 });
        checked->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        // Row 1.0 is selected without scrolling, so its selected look is in the picture.
        table->selectRowAtIndexPath({ 1, 0 }, false, TableViewScrollPosition::None);
        const char* name = style == TableViewStyle::Plain ? "table_plain" : "table_grouped";
        // Both scales compare against the same picture name.
        for (double scale : { 1.0, 2.0 })
            ui::testing::expectMatchesReference(*table, name, scale);
        table->removeFromSuperview();
    }
}

TEST_F(ScrollTableTest, CellStylesRender)
{
    // A container four 44-point rows tall, one row for each style.
    auto row = View::create(RectMake(0, 0, 320, 4 * 44));
    const TableViewCellStyle styles[] = { TableViewCellStyle::Default, TableViewCellStyle::Value1, TableViewCellStyle::Value2,
        TableViewCellStyle::Subtitle };
    double y = 0;
    for (auto style : styles) {
        auto cell = TableViewCell::create(style, "");
        // The cells sit in a plain view, not a table, stacked 44 points apart.
        cell->setFrame(RectMake(0, y, 320, 44));
        cell->textLabel()->setText("Parcel 包裹");
        // Only styles that have a detail label get the second text.
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText("In transit");
        cell->setSeparator(TableViewCellSeparatorStyle::SingleLine, { 0.88, 0.88, 0.88 });
        row->addSubview(cell);
        y += 44;
    }
    ui::testing::expectMatchesReference(*row, "table_cell_styles", 1);
}

TEST_F(ScrollTableTest, OddTablesNeverCrash)
{
    struct Case {
        const char* name;
        std::vector<long> counts;
        cg::Rect frame;
        double rowHeight;
        bool answersCells;
        size_t visible;
    };
    // visible is the number of cells expected after layout: a zero-sized frame shows none of its
    // 10 rows, -5 falls back to 44 so 480 / 44 gives 11, and null cells leave nothing visible.
    const Case cases[] = {
        { "no sections", {}, RectMake(0, 0, 320, 480), 44, true, 0 },
        { "no rows", { 0, 0 }, RectMake(0, 0, 320, 480), 44, true, 0 },
        { "zero-sized table", { 10 }, RectMake(0, 0, 0, 0), 44, true, 0 },
        { "negative height falls back to 44", { 20 }, RectMake(0, 0, 320, 480), -5, true, 11 },
        { "rows of zero height show nothing", { 1000 }, RectMake(0, 0, 320, 480), 0, true, 0 },
        { "data source without cells", { 5 }, RectMake(0, 0, 320, 480), 44, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::testing::LogCapture logs;
        // The fixture's data source is reused across cases, so both fields are set again each
        // time.
        m_rows->counts = c.counts;
        m_rows->answersCells = c.answersCells;
        // Made without makeTable, so it has no delegate, and its row height is set before the data
        // source.
        auto table = TableView::create(c.frame);
        table->setRowHeight(c.rowHeight);
        table->setDataSource(m_rows);
        m_window->addSubview(table);
        table->layoutIfNeeded();
        EXPECT_EQ(table->visibleCells().size(), c.visible);
        // A point far below any content maps to no row.
        EXPECT_FALSE(table->indexPathForRowAtPoint({ 10, 10000 }));
        // Sections 3 and 7 exist in none of the cases; scrolling to and selecting them must be
        // ignored, leaving no selection.
        table->scrollToRowAtIndexPath({ 3, 3 }, TableViewScrollPosition::Middle, false);
        table->selectRowAtIndexPath({ 7, 0 }, false, TableViewScrollPosition::Top);
        EXPECT_FALSE(table->indexPathForSelectedRow());
        // A drag with the driver's default steps and time, then five seconds to settle.
        ui::testing::drag({ 160, 300 }, { 160, 50 });
        ui::testing::advanceClock(5);
        ui::renderView(*table, 1); // drawing must not crash either
        table->removeFromSuperview();
    }

    // A delete that the data source's counts do not match is logged and the table reloads.
    ns::testing::LogCapture logs;
    m_rows->counts = { 5 };
    m_rows->answersCells = true;
    auto table = makeTable();
    // The data source still says 5, so the delete does not match: one message is logged and the
    // table reloads to 5 rows.
    table->deleteRowsAtIndexPaths({ { 0, 1 } }, TableViewRowAnimation::None);
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(logs.messages().size(), 1u);
    // Section 4 does not exist; the call must return without crashing.
    table->deleteRowsAtIndexPaths({ { 4, 1 } }, TableViewRowAnimation::None);
    m_rows->counts = { 7 };
    // Counts go to 7 before two rows are inserted into 5, and 7 * 44 = 308 fits in 480, so all 7
    // show.
    table->insertRowsAtIndexPaths({ { 0, 0 }, { 0, 6 } }, TableViewRowAnimation::None);
    EXPECT_EQ(texts(*table).size(), 7u);
}

} // namespace
