// Touching the grid through the screen: taps on items and empty space, editing with delete
// buttons, long presses that start editing or sorting, sorting by drag in both styles,
// scrolling near the edges while dragging, and pinching a cell into full size and back. Also
// the cell's own behaviour and the view and recogniser additions.
#include "grid_test_support.h"

#include "toolkit/grid/grid_view_additions.h"

#include "platform/ui/image_view.h"
#include "platform/ui/testing/fingers.h"

namespace {

using grid_testing::GridFixture;
using grid_testing::nameOf;
using grid_testing::tagsMatchModel;
using toolkit::GridViewCell;
using ui::testing::Fingers;

class GridInteractionTest : public GridFixture {
protected:
    // True when the call was heard at any point since calls were last cleared.
    bool saw(const std::string& call) const
    {
        return std::find(m_model->calls.begin(), m_model->calls.end(), call) != m_model->calls.end();
    }

    // A long press on the item, a small move to start the drag, then on to `to` (screen).
    std::unique_ptr<Fingers> pressAndDrag(long item, cg::Point to)
    {
        // The hold of 0.3 s lets the long press begin. The 15-point sideways move then starts the
        // drag before the finger travels on to the target. The fingers stay down, so the caller
        // decides when to move on or lift.
        cg::Point from = centreOf(item);
        auto fingers = std::make_unique<Fingers>(std::vector<cg::Point> { from });
        fingers->hold(0.3);
        fingers->moveTo({ { from.x + 15, from.y } }, 1, 0.05);
        fingers->moveTo({ to }, 1, 0.05);
        return fingers;
    }
};

TEST_F(GridInteractionTest, TapsReachTheItemOrTheEmptySpace)
{
    show(7);
    ui::testing::tap({ 20, 20 }); // the left margin
    ui::testing::tap(centreOf(4));
    ui::testing::tap({ 160, 60 }); // between items 0 and 1
    ui::testing::tap({ 200, 400 }); // past the last item
    // Taps are reported in order, and only the tap on item 4 reaches an item; the margin, the
    // spacing and the space past the end all count as empty space.
    EXPECT_EQ(m_model->calls, (std::vector<std::string> { "empty", "tap 4", "empty", "empty" }));
}

TEST_F(GridInteractionTest, EditingShowsDeleteButtonsThatAskTheDelegate)
{
    show(7);
    m_model->undeletable = 3;
    auto processDelete = m_model->processDeleteActionForItemAtIndex;
    // With no delete handler, setEditing(true) is refused; the delegate is still told "edit on",
    // but the grid does not enter editing.
    m_model->processDeleteActionForItemAtIndex = nullptr;
    m_grid->setEditing(true); // a delegate that cannot delete keeps the grid out of editing
    EXPECT_FALSE(m_grid->isEditing());
    EXPECT_EQ(m_model->calls, std::vector<std::string> { "edit on" });

    m_model->processDeleteActionForItemAtIndex = processDelete;
    m_grid->setEditing(true);
    EXPECT_TRUE(m_grid->isEditing());
    for (long p = 0; p < 7; ++p)
        EXPECT_EQ(m_grid->cellForItemAtIndex(p)->deleteButton()->alpha(), p == 3 ? 0 : 1) << p;
    m_model->calls.clear();

    ui::testing::tap(centreOf(2)); // items do not answer taps while editing
    ui::testing::tap(*m_grid->cellForItemAtIndex(5)->deleteButton());
    // The hidden button is tapped by screen point rather than through the button, and the tap
    // misses.
    ui::testing::tap(ui::testing::screenCenterOf(*m_grid->cellForItemAtIndex(3)->deleteButton())); // hidden: missed
    EXPECT_EQ(m_model->calls, std::vector<std::string> { "delete 5" });

    m_model->calls.clear();
    ui::testing::tap({ 20, 20 }); // while editing, taps count only when they may end it
    EXPECT_TRUE(m_grid->isEditing());
    EXPECT_TRUE(m_model->calls.empty());
    ui::testing::setPictureFolders(GRID_REFERENCES_DIR, GRID_RENDERED_DIR);
    // Lets the grid move on 0.2 s before the picture is compared with the reference.
    ui::testing::advanceClock(0.2);
    ui::testing::expectMatchesReference(*m_window, "grid_editing", 1);
    // From here on, a tap on empty space ends editing: the delegate hears "empty" and then "edit
    // off".
    m_grid->setDisableEditOnEmptySpaceTap(true);
    ui::testing::tap(centreOf(2)); // still not on an item
    ui::testing::tap({ 20, 20 });
    EXPECT_FALSE(m_grid->isEditing());
    EXPECT_EQ(m_model->calls, (std::vector<std::string> { "empty", "edit off" }));
    // The delete buttons hide again once editing ends.
    EXPECT_EQ(m_grid->cellForItemAtIndex(5)->deleteButton()->alpha(), 0);
}

TEST_F(GridInteractionTest, LongPressesBeginOnlyForSortingOrEditing)
{
    show(7);
    {
        // No sorting delegate, no editing by long press: the press never begins.
        Fingers press({ centreOf(2) });
        // The press is held for a full second; without a sorting delegate and with editing by long
        // press off, it still never begins.
        press.hold(1.0);
        EXPECT_FALSE(toolkit::hasRecognizedValidGesture(*m_grid->longPressGesture()));
    }
    EXPECT_FALSE(saw("start moving"));
    m_model->calls.clear();

    m_grid->setEnableEditOnLongPress(true);
    // Even with editing by long press on, a long press on empty space does not start editing.
    ui::testing::longPress({ 20, 300 }, 1.0); // empty space: nothing
    EXPECT_FALSE(m_grid->isEditing());
    ui::testing::longPress(centreOf(2), 1.0);
    EXPECT_TRUE(m_grid->isEditing());
    EXPECT_EQ(m_model->calls, std::vector<std::string> { "edit on" });
    // A long press that starts editing does not pick up an item to sort.
    EXPECT_EQ(m_grid->sortMovingItem(), nullptr);
}

TEST_F(GridInteractionTest, SortingInBothStyles)
{
    struct Case {
        long style;
        const char* call;
    } cases[] = { { toolkit::GridViewSortStyleShift, "move 2 5" }, { toolkit::GridViewSortStyleExchange, "exchange 2 5" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // show() makes a new model for each case, so each case starts from item 0 to item 11 in
        // order.
        show(12);
        m_grid->setSortingDelegate(m_model);
        m_grid->setStyle(c.style);
        auto dragged = m_grid->cellForItemAtIndex(2);
        cg::Point five = centreOf(5);
        auto fingers = pressAndDrag(2, five);
        // The dragged cell becomes the moving item and is the same object the grid held at
        // position 2.
        EXPECT_EQ(m_grid->sortMovingItem(), dragged);
        // The dragged cell's tag is cleared for as long as it moves; tagsMatchModel then skips it.
        EXPECT_EQ(dragged->tag(), 0);
        EXPECT_TRUE(dragged->isInShakingMode());
        EXPECT_EQ(m_grid->sortFuturePosition(), 5);
        // The model is changed once, while the finger is still over item 5; it does not wait for
        // the lift.
        EXPECT_EQ(m_model->calls, (std::vector<std::string> { "start moving", c.call }));
        EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model)); // every cell but the dragged one

        // Over empty space, or back over its own target, nothing changes.
        fingers->moveTo({ { 20, 300 } }, 1, 0.05);
        fingers->moveTo({ five }, 1, 0.05);
        // Passing over empty space and coming back over position 5 adds no calls.
        EXPECT_EQ(m_model->calls.size(), 2u);

        fingers->lift();
        // Waits for the dragged cell to settle into its new place.
        ui::testing::advanceClock(0.3);
        EXPECT_EQ(m_model->calls.back(), "end moving");
        EXPECT_EQ(m_grid->sortMovingItem(), nullptr);
        // Once dropped, the cell's tag is its new position plus the tag offset.
        EXPECT_EQ(dragged->tag(), 5 + toolkit::GridViewCellTagOffset);
        EXPECT_EQ(dragged->frame(), m_grid->cellForItemAtIndex(5)->frame());
        // The dropped cell ends up exactly where the strategy puts position 5.
        EXPECT_EQ(dragged->frame().origin, m_grid->layoutStrategy()->originForItemAtPosition(5));
        EXPECT_FALSE(dragged->isInShakingMode());
        EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
        EXPECT_EQ(nameOf(*m_grid->cellForItemAtIndex(5)), "item 2");
    }
    // Shift moved 3, 4 and 5 down one; exchange swapped 2 and 5 only.
    EXPECT_EQ(m_model->names[2], "item 5");
    // m_model here is the one made by the last case, the exchange, so "item 3" is still at 3.
    EXPECT_EQ(m_model->names[3], "item 3");
}

TEST_F(GridInteractionTest, AutoScrollStopsAtTheEnds)
{
    show(30);
    m_grid->setSortingDelegate(m_model);
    // Item 6's centre is 95 points from the bottom edge: inside the band of one item height.
    auto fingers = pressAndDrag(6, { 120, 400 });
    ASSERT_NE(m_grid->sortMovingItem(), nullptr);
    double highest = 0;
    for (int i = 0; i < 100; ++i) {
        // A hundred steps of 0.1 s give the scroll ten seconds to run as far as it can.
        ui::testing::advanceClock(0.1);
        highest = std::max(highest, m_grid->contentOffset().y);
    }
    // Fifteen rows give 5 + 15·100 + 14·10 + 5 = 1650 points of content; 1650 - 480 = 1170 is the
    // furthest the grid can scroll.
    EXPECT_EQ(m_grid->maxPossibleContentOffset().y, 1170);
    EXPECT_EQ(highest, 1170);
    EXPECT_EQ(m_grid->contentOffset().y, 1170);

    // Moving into the top band makes the grid scroll back toward the top.
    fingers->moveTo({ { 120, 60 } }, 2, 0.1); // into the band at the top
    double lowest = 1170;
    for (int i = 0; i < 100; ++i) {
        ui::testing::advanceClock(0.1);
        lowest = std::min(lowest, m_grid->contentOffset().y);
    }
    // Scrolling up stops at 0 and never goes past the top.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(m_grid->contentOffset().y, 0);
    fingers->lift();
    ui::testing::advanceClock(1);
    EXPECT_EQ(m_grid->sortMovingItem(), nullptr);
    EXPECT_EQ(m_grid->contentOffset().y, 0);
    // Scrolling while dragging leaves every loaded cell showing the model's name for its position.
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
}

// Asks for full size at 200 × 300, builds a plain view of that size for each cell and records
// every delegate call.
class Transformer final : public toolkit::GridViewTransformationDelegate {
public:
    Transformer()
    {
        sizeInFullSizeForCell = [](toolkit::GridView&, GridViewCell&, long, ui::InterfaceOrientation) { return cg::Size { 200, 300 }; };
        fullSizeViewForCell = [this](toolkit::GridView&, GridViewCell&, long index) {
            auto view = ui::View::create(cg::RectMake(0, 0, 200, 300));
            view->setBackgroundColor(cg::Color(0.5, 0.7, 1.0));
            calls.push_back("full size view " + std::to_string(index));
            return view;
        };
        didStartTransformingCell = [this](toolkit::GridView&, GridViewCell&) { calls.push_back("start"); };
        didEnterFullSizeForCell = [this](toolkit::GridView&, GridViewCell&) { calls.push_back("full size"); };
        didEndTransformingCell = [this](toolkit::GridView&, GridViewCell&) { calls.push_back("end"); };
    }
    std::vector<std::string> calls;
};

TEST_F(GridInteractionTest, PinchIntoFullSizeAndBack)
{
    show(7);
    auto transformer = std::make_shared<Transformer>();
    m_grid->setTransformDelegate(transformer);
    auto cell = m_grid->cellForItemAtIndex(1);
    cg::Rect home = cell->frame();

    // Two fingers on item 1, spread apart.
    cg::Point centre = centreOf(1);
    Fingers spread(Fingers::pair(centre, 20));
    // The fingers move from 20 apart to 90 apart in 10 steps over 0.3 s.
    spread.moveTo(Fingers::pair(centre, 90), 10, 0.3);
    EXPECT_EQ(m_grid->transformingItem(), cell);
    // The full-size view is asked for before the grid reports that transforming has started.
    EXPECT_EQ(transformer->calls, (std::vector<std::string> { "full size view 1", "start" }));
    // The content view is scaled up while the fingers spread.
    EXPECT_GT(cell->contentView()->transform().a, 1);
    // The grid refuses to start editing while a cell is being transformed.
    m_grid->setEditing(true); // not while a cell is transformed
    EXPECT_FALSE(m_grid->isEditing());
    spread.lift();
    ui::testing::advanceClock(0.1);
    // Lifting after a wide enough spread puts the cell into full size.
    EXPECT_EQ(transformer->calls.back(), "full size");
    EXPECT_TRUE(m_grid->isInFullSizeMode());
    EXPECT_TRUE(cell->isInFullSizeMode());
    ui::testing::advanceClock(0.3);
    // 200 × 300 centred in the 320 × 480 grid: (320 - 200) / 2 = 60 and (480 - 300) / 2 = 90.
    EXPECT_EQ(cell->fullSizeView()->frame(), cg::RectMake(60, 90, 200, 300));
    EXPECT_EQ(cell->fullSizeView()->alpha(), 1);
    // The pinch recogniser now sits on the full-size view, so the closing pinch below is seen
    // there.
    EXPECT_EQ(m_grid->pinchGesture()->view(), cell->fullSizeView().get());

    // Pinching the full-size view closed takes the cell home.
    Fingers close(Fingers::pair({ 160, 240 }, 150));
    close.moveTo(Fingers::pair({ 160, 240 }, 30), 10, 0.3);
    // Full size ends during the closing pinch, before the fingers lift.
    EXPECT_FALSE(cell->isInFullSizeMode());
    close.lift();
    // One wait for the lift and one for the animation back home.
    ui::testing::advanceClock(0.1 + 0.3);
    EXPECT_EQ(transformer->calls.back(), "end");
    EXPECT_EQ(m_grid->transformingItem(), nullptr);
    EXPECT_EQ(cell->superview(), m_grid.get());
    EXPECT_EQ(cell->frame(), home);
    EXPECT_EQ(cell->fullSizeView(), nullptr);
    // The pinch recogniser returns to the grid itself.
    EXPECT_EQ(m_grid->pinchGesture()->view(), m_grid.get());
    EXPECT_TRUE(tagsMatchModel(*m_grid, *m_model));
    ui::testing::tap(centreOf(1));
    // Taps reach the item again once it is back in the grid.
    EXPECT_EQ(m_model->calls.back(), "tap 1");
}

TEST_F(GridInteractionTest, ASmallPinchReturnsTheCellToTheGrid)
{
    show(7);
    auto transformer = std::make_shared<Transformer>();
    m_grid->setTransformDelegate(transformer);
    Fingers nearlyStill(Fingers::pair(centreOf(0), 20));
    // A spread from 20 to 35 is too small: the transform starts and ends without reaching full
    // size.
    nearlyStill.moveTo(Fingers::pair(centreOf(0), 35), 5, 0.2);
    nearlyStill.lift();
    ui::testing::advanceClock(0.5);
    EXPECT_EQ(transformer->calls, (std::vector<std::string> { "full size view 0", "start", "end" }));
    EXPECT_FALSE(m_grid->isInFullSizeMode());
    // Item 0 returns to (55, 25), which matches the centred origin in the strategy tests.
    EXPECT_EQ(m_grid->cellForItemAtIndex(0)->frame(), cg::RectMake(55, 25, 100, 100));

    // Fingers on two different items transform nothing.
    Fingers across(Fingers::pair({ 160, 55 }, 110));
    across.moveTo(Fingers::pair({ 160, 55 }, 200), 5, 0.2);
    across.lift();
    ui::testing::advanceClock(0.5);
    // No further transformer calls: the two fingers fell on different items.
    EXPECT_EQ(transformer->calls.size(), 3u);
}

// The cell and the additions.

TEST(GridViewCellTest, DeleteButtonContentAndFullSizeView)
{
    ui::testing::Session session;
    auto cell = GridViewCell::initWithFrame(cg::RectMake(0, 0, 80, 60));
    EXPECT_EQ(cell->deleteButton()->alpha(), 0);
    // The delete button is a 35-point square that sticks out 5 points beyond the cell's top-left
    // corner.
    EXPECT_EQ(cell->deleteButton()->frame(), cg::RectMake(-5, -5, 35, 35));
    EXPECT_EQ(cell->deleteButton()->accessibilityText(), "X");

    cell->setEditing(true);
    auto wobble = cell->layer()->animationForKey(toolkit::ShakeAnimationKey);
    ASSERT_NE(wobble, nullptr);
    // Setting the same editing state again keeps the running wobble rather than starting a new
    // one.
    cell->setEditing(true); // unchanged: the wobble goes on as it was
    EXPECT_EQ(cell->layer()->animationForKey(toolkit::ShakeAnimationKey), wobble);
    EXPECT_EQ(cell->deleteButton()->alpha(), 1);
    cell->setEditing(false);
    EXPECT_EQ(cell->layer()->animationForKey(toolkit::ShakeAnimationKey), nullptr);

    auto first = ui::View::create(cg::RectMake(9, 9, 9, 9));
    cell->setContentView(first);
    // A new content view is stretched to the cell's bounds, whatever its own frame was.
    EXPECT_EQ(first->frame(), cg::RectMake(0, 0, 80, 60));
    first->setFrame(cg::RectMake(4, 4, 40, 30));
    auto second = ui::View::create();
    cell->setContentView(second);
    // A replacing content view takes over the old view's current frame, and the old view is
    // removed from the cell.
    EXPECT_EQ(second->frame(), cg::RectMake(4, 4, 40, 30));
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(cell->subviews().back(), cell->deleteButton()); // the button stays on top

    auto full = ui::View::create(cg::RectMake(0, 0, 10, 10));
    cell->setFullSizeView(full);
    // The full-size view is added hidden and fills the cell until full size is entered.
    EXPECT_EQ(full->alpha(), 0);
    EXPECT_EQ(full->frame(), cell->bounds());
    cell->setFullSize({ 120, 90 });
    cell->switchToFullSizeMode(true);
    EXPECT_EQ(second->alpha(), 0);
    ui::testing::advanceClock(0.3);
    cell->layoutIfNeeded();
    // The 120 × 90 full size is centred on the 80 × 60 cell: (80 - 120) / 2 = -20 and (60 - 90) /
    // 2 = -15.
    EXPECT_EQ(full->frame(), cg::RectMake(-20, -15, 120, 90));
    cell->switchToFullSizeMode(false);
    // Right after leaving full size, the content is drawn at 0.6 opacity; after 0.3 s it is back
    // to 1.
    EXPECT_EQ(second->layer()->presentationState().opacity, 0.6);
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(second->layer()->presentationState().opacity, 1);

    int deleted = 0;
    cell->setDeleteBlock([&](GridViewCell&) { ++deleted; });
    cell->deleteButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(deleted, 1);
    // Reuse drops the full-size view and the delete block but keeps the content view.
    cell->prepareForReuse();
    EXPECT_EQ(cell->fullSizeView(), nullptr);
    EXPECT_FALSE(cell->deleteBlock());
    EXPECT_EQ(cell->contentView(), second);
}

TEST(GridViewCellTest, HighlightReachesNestedViewsButNotTheContentView)
{
    ui::testing::Session session;
    auto cell = GridViewCell::initWithFrame(cg::RectMake(0, 0, 80, 60));
    auto content = ui::ImageView::create(cg::RectMake(0, 0, 80, 60));
    auto plain = ui::View::create();
    auto nested = ui::ImageView::create();
    plain->addSubview(nested);
    content->addSubview(plain);
    cell->setContentView(content);
    cell->setHighlighted(true);
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_TRUE(nested->isHighlighted());
    // Highlighting reaches image views nested deeper down, but not the content view itself.
    EXPECT_FALSE(content->isHighlighted());
    cell->setHighlighted(false);
    EXPECT_FALSE(nested->isHighlighted());
}

TEST(GridViewAdditionsTest, WalksSubviewsAndStopsOneLevel)
{
    auto root = ui::View::create();
    std::vector<std::shared_ptr<ui::View>> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(ui::View::create());
        views.back()->setTag(i);
    }
    // root: 0 (children 1, 2), 3 (child 4), 5
    views[0]->addSubview(views[1]);
    views[0]->addSubview(views[2]);
    views[3]->addSubview(views[4]);
    root->addSubview(views[0]);
    root->addSubview(views[3]);
    root->addSubview(views[5]);
    std::vector<long> seen;
    toolkit::recursiveEnumerateSubviewsUsingBlock(*root, [&](ui::View& view, bool& stop) {
        seen.push_back(view.tag());
        // Stopping inside 0's children skips 2 only; the walk still visits 3, 4 and 5, so stop
        // does not end the whole walk.
        stop = view.tag() == 1; // ends the walk of 0's children only
    });
    EXPECT_EQ(seen, (std::vector<long> { 0, 1, 3, 4, 5 }));

    auto pan = ui::PanGestureRecognizer::create();
    // Ending the pan leaves it enabled, and it does not count as a recognised gesture.
    toolkit::end(*pan);
    EXPECT_TRUE(pan->isEnabled());
    EXPECT_FALSE(toolkit::hasRecognizedValidGesture(*pan));
}

} // namespace
