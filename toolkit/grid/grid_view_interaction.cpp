// The grid's touch behaviour: taps, editing with delete buttons, sorting by long press and
// drag with scrolling near the edges, and the two-finger transformation of a cell into its
// full-size view and back.
#include "toolkit/grid/grid_view.h"

#include "toolkit/grid/grid_view_additions.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Limits on the content's scale during a pinch.
constexpr double maximumScale = 3;
constexpr double minimumScale = 0.5;
// At the end of a transformation, a last pinch scale above 2 opens full size; anything else
// returns the cell to the grid.
constexpr double fullSizeScale = 2;
constexpr double fadeInScale = 1.5;
// The scale the content is given, and the pinch restarted from, when a cell in full size is
// pinched again.
constexpr double pinchedAgainScale = 2.5;
constexpr double maximumBackgroundAlpha = 0.9;
// Delay before finishing a transformation, long enough for the pinch, rotation and two-finger pan
// to end together.
constexpr double finishDelay = 0.1;
constexpr double autoScrollRecheck = 0.5;

// Backdrop behind a transforming cell; it darkens as the cell grows.
cg::Color darkGray(double alpha)
{
    return cg::Color::darkGrayColor().colorWithAlphaComponent(alpha);
}

bool isPinch(const ui::GestureRecognizer& recognizer)
{
    return dynamic_cast<const ui::PinchGestureRecognizer*>(&recognizer) != nullptr;
}

// Any state in which a recogniser has stopped, whether it succeeded or not.
bool isOver(ui::GestureRecognizerState state)
{
    using S = ui::GestureRecognizerState;
    return state == S::Ended || state == S::Cancelled || state == S::Failed;
}

} // namespace

// Routes each recogniser's begin question to the grid, and lets every one of them run at the same
// time as the others.
class GridView::RecognizerDelegate final : public ui::GestureRecognizerDelegate {
public:
    explicit RecognizerDelegate(GridView& grid) : m_grid(grid) { }
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override { return m_grid.gestureRecognizerShouldBegin(recognizer); }
    // Always true, so pinch, rotation and the two-finger pan act on the same cell together, and
    // the long press and sorting pan overlap.
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override { return true; }

private:
    GridView& m_grid; // the grid owns this
};

void GridView::commonInit()
{
    // Created first so that every recogniser below can be given it.
    m_recognizer_delegate = std::make_shared<RecognizerDelegate>(*this);
    std::weak_ptr<ui::View> weak = shared();
    // Wraps a member handler in a callback that holds the grid weakly; once the grid is gone the
    // callback does nothing.
    auto action = [weak](void (GridView::*handler)(ui::GestureRecognizer&)) {
        return [weak, handler](ui::GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<GridView>(weak.lock()))
                ((*self).*handler)(recognizer);
        };
    };

    m_tap_gesture = ui::TapGestureRecognizer::create(action(&GridView::tapGestureUpdated));
    m_tap_gesture->setNumberOfTapsRequired(1);
    m_tap_gesture->setNumberOfTouchesRequired(1);
    // The tap does not cancel touches, so cells still see touchesBegan and highlight while
    // pressed.
    m_tap_gesture->setCancelsTouchesInView(false);
    m_tap_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_tap_gesture);

    m_pinch_gesture = ui::PinchGestureRecognizer::create(action(&GridView::pinchGestureUpdated));
    m_pinch_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_pinch_gesture);
    m_rotation_gesture = ui::RotationGestureRecognizer::create(action(&GridView::rotationGestureUpdated));
    m_rotation_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_rotation_gesture);

    m_pan_gesture = ui::PanGestureRecognizer::create(action(&GridView::panGestureUpdated));
    // Exactly two fingers, which keeps this pan apart from the scroll view's one-finger drag and
    // the sorting drag.
    m_pan_gesture->setMinimumNumberOfTouches(2);
    m_pan_gesture->setMaximumNumberOfTouches(2);
    m_pan_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_pan_gesture);

    // Only begins while a cell is being moved and the long press is still going (see
    // gestureRecognizerShouldBegin).
    m_sorting_pan_gesture = ui::PanGestureRecognizer::create(action(&GridView::sortingPanGestureUpdated));
    m_sorting_pan_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_sorting_pan_gesture);

    m_long_press_gesture = ui::LongPressGestureRecognizer::create(action(&GridView::longPressGestureUpdated));
    m_long_press_gesture->setNumberOfTouchesRequired(1);
    m_long_press_gesture->setCancelsTouchesInView(false);
    m_long_press_gesture->setDelegate(m_recognizer_delegate);
    addGestureRecognizer(m_long_press_gesture);

    // The scroll view's own drag: one finger, and only once a sorting drag is ruled out.
    panGestureRecognizer()->setMaximumNumberOfTouches(1);
    panGestureRecognizer()->requireGestureRecognizerToFail(m_sorting_pan_gesture);

    // A vertical layout by default; paging follows whatever the strategy requires.
    m_layout_strategy = GridViewLayoutStrategyFactory::strategyFromType(GridViewLayoutVertical);
    setPagingEnabled(m_layout_strategy->requiresEnablingPaging());
    m_main_super_view = nullptr;
    setEditing(false);
    m_item_spacing = 10;
    m_style = GridViewSortStyleExchange;
    // Long press time before a sort or an edit starts.
    setMinimumPressDuration(0.2);
    m_show_full_size_with_alpha = true;
    m_min_edge_insets = { 5, 5, 5, 5 };
    // Off so that cells can be drawn outside the grid's bounds.
    setClipsToBounds(false);

    m_sort_future_position = GridViewNoPosition;
    m_item_size = {};
    m_center_grid = true;
    m_last_scale = 1.0;
    m_last_rotation = 0;
    m_min_possible_content_offset = { 0, 0 };
    m_max_possible_content_offset = { 0, 0 };
    m_reusable_cells.clear();

    auto center = ns::NotificationCenter::defaultCenter();
    // Both observers hold the grid weakly, like the recogniser callbacks.
    m_memory_warning_token = center->addObserver(this, ui::ApplicationDidReceiveMemoryWarningNotification, nullptr, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<GridView>(weak.lock()))
            self->receivedMemoryWarningNotification();
    });
    m_rotate_token = center->addObserver(this, GridViewWillChangeStatusBarOrientationNotification, nullptr, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<GridView>(weak.lock()))
            self->receivedWillRotateNotification();
    });
}

// When each recogniser may begin.

bool GridView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer)
{
    // With editing on and empty-space taps set to leave editing, the tap only begins over empty
    // space.
    if (&recognizer == m_tap_gesture.get()) {
        if (m_editing && m_disable_edit_on_empty_space_tap)
            return m_layout_strategy->itemPositionFromLocation(recognizer.locationInView(this)) == GridViewNoPosition;
        // Otherwise no tap while scrolling, while editing, or while a long press is in progress.
        return !isScrolling() && !m_editing && !hasRecognizedValidGesture(*m_long_press_gesture);
    }
    // A long press needs something to do, either sorting or entering edit mode, and no scroll or
    // editing in progress.
    if (&recognizer == m_long_press_gesture.get())
        return (m_sorting_delegate.lock() || m_enable_edit_on_long_press) && !isScrolling() && !m_editing;
    // The sorting drag only follows a long press that has already picked up a cell.
    if (&recognizer == m_sorting_pan_gesture.get())
        return m_sort_moving_item && hasRecognizedValidGesture(*m_long_press_gesture);
    if (&recognizer == m_pinch_gesture.get() || &recognizer == m_rotation_gesture.get() || &recognizer == m_pan_gesture.get()) {
        // Transformations need a transform delegate, exactly two touches and no editing.
        if (!m_transform_delegate.lock() || recognizer.numberOfTouches() != 2 || m_editing)
            return false;
        // Once a cell is transforming, the other two-finger recognisers may join in freely.
        if (m_transforming_item)
            return true;
        long first = m_layout_strategy->itemPositionFromLocation(recognizer.locationOfTouch(0, this));
        long second = m_layout_strategy->itemPositionFromLocation(recognizer.locationOfTouch(1, this));
        // Both fingers must fall on the same item, so a pinch that spans two items does nothing.
        return first == second && first != GridViewNoPosition;
    }
    return true;
}

// Taps and editing.

void GridView::tapGestureUpdated(ui::GestureRecognizer& recognizer)
{
    // Item positions come from the layout strategy, so a touch in the spacing between items counts
    // as empty space.
    long position = m_layout_strategy->itemPositionFromLocation(recognizer.locationInView(this));
    auto delegate = m_action_delegate.lock();
    if (position == GridViewNoPosition) {
        if (delegate && delegate->gridViewDidTapOnEmptySpace)
            delegate->gridViewDidTapOnEmptySpace(*this);
        // This goes through setEditing(bool), so the action delegate also hears about the change.
        if (m_disable_edit_on_empty_space_tap)
            setEditing(false);
        return;
    }
    // While editing, taps on items are left to the delete buttons.
    if (m_editing)
        return;
    // Clears the highlight the cell set in touchesBegan before the delegate acts on the tap.
    if (auto cell = cellForItemAtIndex(position))
        cell->setHighlighted(false);
    if (delegate && delegate->didTapOnItemAtIndex)
        delegate->didTapOnItemAtIndex(*this, position);
}

void GridView::setEditing(bool editing)
{
    setEditing(editing, false);
    auto delegate = m_action_delegate.lock();
    if (delegate && delegate->changedEdit)
        delegate->changedEdit(*this, editing);
}

void GridView::setEditing(bool editing, bool animated)
{
    auto delegate = m_action_delegate.lock();
    // Nothing changes without a delete handler, during a transformation, or when the value is
    // already set; in each of these cases the cells are left alone.
    if (!delegate || !delegate->processDeleteActionForItemAtIndex || m_transforming_item || editing == m_editing)
        return;
    auto dataSource = m_data_source.lock();
    for (const auto& cell : itemSubviews()) {
        long position = positionForItemSubview(*cell);
        if (position == GridViewNoPosition)
            continue;
        // Each loaded cell shows its button only when the data source says that item can be
        // deleted; with no answer, no button is shown.
        bool canDelete = editing && dataSource && dataSource->canDeleteItemAtIndex && dataSource->canDeleteItemAtIndex(*this, position);
        cell->setEditing(canDelete, animated);
    }
    // Set after the loop, so the equality check at the top compares against the last state that
    // was applied.
    m_editing = editing;
}

void GridView::installDeleteBlock(GridViewCell& cell)
{
    std::weak_ptr<ui::View> weak = shared();
    // The position is read from the tag at press time, so a cell that was shifted or swapped since
    // deletes the item it now shows.
    cell.setDeleteBlock([weak](GridViewCell& pressed) {
        auto self = std::static_pointer_cast<GridView>(weak.lock());
        if (!self)
            return;
        long position = self->positionForItemSubview(pressed);
        if (position == GridViewNoPosition)
            return;
        auto dataSource = self->m_data_source.lock();
        // The data source is asked again at the moment of the press.
        if (dataSource && dataSource->canDeleteItemAtIndex && !dataSource->canDeleteItemAtIndex(*self, position))
            return;
        auto delegate = self->m_action_delegate.lock();
        if (delegate && delegate->processDeleteActionForItemAtIndex)
            delegate->processDeleteActionForItemAtIndex(*self, position);
    });
}

// Sorting.

void GridView::longPressGestureUpdated(ui::GestureRecognizer& recognizer)
{
    cg::Point location = recognizer.locationInView(this);
    // With edit-on-long-press set, a press on an item enters editing instead of sorting; every
    // state of that press returns here, so no drag starts.
    if (m_enable_edit_on_long_press && !m_editing) {
        if (m_layout_strategy->itemPositionFromLocation(location) != GridViewNoPosition)
            setEditing(true);
        return;
    }
    using S = ui::GestureRecognizerState;
    // A new drag cannot start while an earlier one is still animating back, since
    // m_sort_moving_item is cleared only when that animation ends.
    if (recognizer.state() == S::Began) {
        if (!m_sort_moving_item && m_layout_strategy->itemPositionFromLocation(location) != GridViewNoPosition)
            sortingMoveDidStartAtPoint(location);
    } else if (isOver(recognizer.state())) {
        // Ends the sorting pan along with the long press, which also stops the auto-scroll loop.
        end(*m_sorting_pan_gesture);
        if (m_sort_moving_item)
            sortingMoveDidStopAtPoint(location);
    }
}

void GridView::sortingMoveDidStartAtPoint(cg::Point point)
{
    long position = m_layout_strategy->itemPositionFromLocation(point);
    auto cell = cellForItemAtIndex(position);
    if (!cell)
        return;
    // Lifting the cell first makes it draw above its neighbours when the host is the grid itself.
    bringSubviewToFront(cell.get());
    m_sort_moving_item = cell;

    ui::View* host = mainSuperView();
    // Converts the frame into the host, so the cell keeps its place on screen after the move.
    cg::Rect frame = convertRectToView(cell->frame(), host);
    cell->removeFromSuperview();
    cell->setFrame(frame);
    host->addSubview(cell);
    // The cell has left the grid's subviews (or changed order in them), so the cached list is
    // rebuilt.
    setSubviewsCacheAsInvalid();

    // The slot the cell is headed for starts as its own position, and tag 0 keeps it out of every
    // position lookup and re-tagging while it moves.
    m_sort_future_position = cell->tag() - GridViewCellTagOffset;
    cell->setTag(0);

    auto delegate = m_sorting_delegate.lock();
    if (delegate && delegate->didStartMovingCell)
        delegate->didStartMovingCell(*this, *cell);
    // The cell shakes unless the delegate says otherwise.
    bool shake = true;
    if (delegate && delegate->shouldAllowShakingBehaviorWhenMovingCell)
        shake = delegate->shouldAllowShakingBehaviorWhenMovingCell(*this, *cell, position);
    cell->shake(shake);
}

void GridView::sortingPanGestureUpdated(ui::GestureRecognizer& recognizer)
{
    using S = ui::GestureRecognizerState;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    switch (recognizer.state()) {
    case S::Began:
        // Starts the auto-scroll loop, which runs until the drag ends.
        m_auto_scroll_active = true;
        sortingAutoScrollMovementCheck();
        break;
    case S::Changed:
        if (m_sort_moving_item) {
            cg::Point translation = pan.translationInView(this);
            // The translation is measured from the start of the drag, so the cell keeps its frame
            // and is moved by its transform alone.
            m_sort_moving_item->setTransform(cg::AffineTransformMakeTranslation(translation.x, translation.y));
            sortingMoveDidContinueToPoint(pan.locationInView(this));
        }
        break;
    case S::Ended:
    case S::Cancelled:
    case S::Failed:
        // Clearing this makes the next auto-scroll check stop.
        m_auto_scroll_active = false;
        break;
    default:
        break;
    }
}

void GridView::sortingMoveDidContinueToPoint(cg::Point point)
{
    long position = m_layout_strategy->itemPositionFromLocation(point);
    long target = m_sort_future_position;
    // Points over nothing, over the current slot, or past the last item are ignored.
    if (position == GridViewNoPosition || position == target || position >= m_number_total_items)
        return;

    // Checks whether a loaded cell other than the dragged one shows that position; if none does,
    // only the future slot moves.
    bool taken = false;
    for (const auto& cell : itemSubviews())
        if (cell != m_sort_moving_item && cell->tag() == position + GridViewCellTagOffset)
            taken = true;

    if (taken) {
        auto delegate = m_sorting_delegate.lock();
        // Shift example: with target 2 and position 5, the cells at 3, 4 and 5 become 2, 3 and 4,
        // and the dragged cell will land at 5; moving back from 5 to 2 instead turns 2, 3 and 4
        // into 3, 4 and 5.
        if (m_style == GridViewSortStyleShift) {
            for (const auto& cell : itemSubviews()) {
                if (cell == m_sort_moving_item)
                    continue;
                long tag = cell->tag();
                if (position > target) {
                    if (tag == position + GridViewCellTagOffset || (tag >= target + GridViewCellTagOffset && tag < position + GridViewCellTagOffset)) {
                        cell->setTag(tag - 1);
                        // Shifted cells go to the back so they pass under the dragged cell.
                        sendSubviewToBack(cell.get());
                    }
                } else {
                    if (tag == position + GridViewCellTagOffset || (tag > position + GridViewCellTagOffset && tag <= target + GridViewCellTagOffset)) {
                        cell->setTag(tag + 1);
                        sendSubviewToBack(cell.get());
                    }
                }
            }
            setSubviewsCacheAsInvalid();
            // The client is told only after the cells are re-tagged, and before the grid lays them
            // out again.
            if (delegate && delegate->moveItemAtIndex)
                delegate->moveItemAtIndex(*this, target, position);
            // Re-lays out the items, animated, now that their tags have changed.
            relayoutItemsAnimated(true);
        } else {
            // Exchange: only the cell at the hovered position changes, taking the dragged cell's
            // old slot and animating into that frame.
            if (m_sort_moving_item) {
                if (auto cell = cellForItemAtIndex(position)) {
                    cell->setTag(target + GridViewCellTagOffset);
                    cg::Rect frame = itemFrame(target);
                    std::weak_ptr<GridViewCell> weak = cell;
                    ui::View::animateWithDuration(AnimationDuration, 0, AnimationOptions, [weak, frame] {
                        if (auto c = weak.lock())
                            c->setFrame(frame);
                    }, {});
                }
            }
            if (delegate && delegate->exchangeItemAtIndex)
                delegate->exchangeItemAtIndex(*this, target, position);
        }
    }
    // The dragged cell now belongs at the hovered position, whether or not another cell had to
    // move out of the way.
    m_sort_future_position = position;
}

void GridView::sortingAutoScrollMovementCheck()
{
    if (!m_sort_moving_item || !m_auto_scroll_active)
        return;
    // The location is in the grid's content coordinates; subtracting the offset gives its place
    // within the visible bounds.
    cg::Point location = m_sorting_pan_gesture->locationInView(this);
    cg::Point offset = ScrollView::contentOffset();
    cg::Point visible { location.x - offset.x, location.y - offset.y };
    // The item height is used as the edge margin on both axes.
    double threshold = m_item_size.height;
    cg::Point target = offset;
    cg::Size size = bounds().size;

    // Example: with bounds 500 high, items 100 x 120 and the finger at a visible y of 420, 420 +
    // 120 > 500, so the offset moves down by 60, up to the largest possible offset.
    if (visible.x + threshold > size.width)
        target.x = std::min(target.x + m_item_size.width * 0.5, m_max_possible_content_offset.x);
    else if (visible.x - threshold <= 0)
        target.x = std::max(target.x - m_item_size.width * 0.5, m_min_possible_content_offset.x);
    if (visible.y + threshold > size.height)
        target.y = std::min(target.y + m_item_size.height * 0.5, m_max_possible_content_offset.y);
    else if (visible.y - threshold <= 0)
        target.y = std::max(target.y - m_item_size.height * 0.5, m_min_possible_content_offset.y);

    std::weak_ptr<ui::View> weak = shared();
    // When no scroll is needed, the check runs again in 0.5 s and keeps the loop alive.
    if (target == offset) {
        ns::performAfterDelay(this, [weak] {
            if (auto self = std::static_pointer_cast<GridView>(weak.lock()))
                self->sortingAutoScrollMovementCheck();
        }, autoScrollRecheck);
        return;
    }
    // After each scroll step the offset is set again, the drag is replayed at the same point
    // because the content moved under the finger, and the loop checks once more.
    ui::View::animateWithDuration(AnimationDuration, 0, AnimationOptions, [this, target] { ScrollView::setContentOffset(target, false); },
        [weak, target, location](bool) {
            auto self = std::static_pointer_cast<GridView>(weak.lock());
            if (!self)
                return;
            self->ScrollView::setContentOffset(target, false);
            if (self->m_auto_scroll_active)
                self->sortingMoveDidContinueToPoint(location);
            self->sortingAutoScrollMovementCheck();
        });
}

void GridView::sortingMoveDidStopAtPoint(cg::Point)
{
    // Only a lifted cell is put back; with no moving item there is nothing to do.
    auto cell = m_sort_moving_item;
    if (!cell)
        return;
    cell->shake(false);
    // The cell is re-tagged with its final slot before it rejoins the grid, so lookups find it
    // again.
    cell->setTag(m_sort_future_position + GridViewCellTagOffset);

    ui::View* host = mainSuperView();
    // Moves the cell back from the host into the grid without a visible jump.
    cg::Rect frame = host->convertRectToView(cell->frame(), this);
    cell->removeFromSuperview();
    cell->setFrame(frame);
    addSubview(cell);
    setSubviewsCacheAsInvalid();

    cg::Rect target = itemFrame(m_sort_future_position);
    std::weak_ptr<ui::View> weak = shared();
    // The drag transform is cleared in the same animation that slides the cell into its slot.
    ui::View::animateWithDuration(AnimationDuration, 0, ui::ViewAnimationOptionNone, [cell, target] {
        cell->setTransform(cg::AffineTransformIdentity);
        cell->setFrame(target);
    }, [weak, cell](bool) {
        auto self = std::static_pointer_cast<GridView>(weak.lock());
        if (!self)
            return;
        auto delegate = self->m_sorting_delegate.lock();
        if (delegate && delegate->didEndMovingCell)
            delegate->didEndMovingCell(*self, *cell);
        // The drag state is cleared only after the cell has landed and the delegate has heard.
        self->m_sort_moving_item = nullptr;
        self->m_sort_future_position = GridViewNoPosition;
        self->setSubviewsCacheAsInvalid();
    });
}

// Transformation.

void GridView::transformingGestureDidBeginWithGesture(ui::GestureRecognizer& recognizer)
{
    m_in_full_size_mode = false;
    // A new gesture on a cell in full size starts taking it back: the full-size view hides and the
    // content reappears, scaled 2.5 and centred where the full-size view was.
    if (m_in_transforming_state && m_transforming_item) {
        if (isPinch(recognizer))
            static_cast<ui::PinchGestureRecognizer&>(recognizer).setScale(pinchedAgainScale);
        m_in_transforming_state = false;
        auto& cell = *m_transforming_item;
        cg::Point centre = cell.fullSizeView() ? cell.fullSizeView()->center() : cell.center();
        cell.switchToFullSizeMode(false);
        if (cell.contentView()) {
            cell.contentView()->setTransform(cg::AffineTransformMakeScale(pinchedAgainScale, pinchedAgainScale));
            cell.contentView()->setCenter(centre);
        }
        return;
    }
    // A second recogniser beginning on a cell that is already transforming adds nothing.
    if (m_transforming_item)
        return;
    // Both fingers were checked to be on the same item before the gesture could begin, so the
    // first touch is enough.
    long position = m_layout_strategy->itemPositionFromLocation(recognizer.locationOfTouch(0, this));
    auto cell = cellForItemAtIndex(position);
    if (!cell)
        return;
    m_transforming_item = cell;
    ui::View* host = mainSuperView();
    cg::Rect frame = convertRectToView(cell->frame(), host);
    cell->removeFromSuperview();
    // The cell covers the host and resizes with it, which lets its content move anywhere over the
    // host.
    cell->setFrame(host->bounds());
    cell->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The content takes the cell's former frame in host coordinates, so it stays where it was on
    // screen.
    if (cell->contentView())
        cell->contentView()->setFrame(frame);
    host->addSubview(cell);
    host->bringSubviewToFront(cell.get());
    setSubviewsCacheAsInvalid();

    auto delegate = m_transform_delegate.lock();
    // The full size is asked only when the delegate answers; a cell left without a full-size view
    // keeps its previous value.
    if (delegate && delegate->sizeInFullSizeForCell)
        cell->setFullSize(delegate->sizeInFullSizeForCell(*this, *cell, position, currentOrientation()));
    cell->setFullSizeView(delegate && delegate->fullSizeViewForCell ? delegate->fullSizeViewForCell(*this, *cell, position) : nullptr);
    if (delegate && delegate->didStartTransformingCell)
        delegate->didStartTransformingCell(*this, *cell);
}

void GridView::transformingGestureDidEnd()
{
    // Each end cancels the pending finish and schedules a new one, so the three recognisers ending
    // together finish the transformation only once.
    ns::cancelPreviousPerformRequests(&m_finish_target);
    std::weak_ptr<ui::View> weak = shared();
    ns::performAfterDelay(&m_finish_target, [weak] {
        if (auto self = std::static_pointer_cast<GridView>(weak.lock()))
            self->transformingGestureDidFinish();
    }, finishDelay);
}

void GridView::pinchGestureUpdated(ui::GestureRecognizer& recognizer)
{
    using S = ui::GestureRecognizerState;
    auto& pinch = static_cast<ui::PinchGestureRecognizer&>(recognizer);
    if (isOver(recognizer.state())) {
        transformingGestureDidEnd();
        return;
    }
    // On Began the cell is lifted first, and then the same event already scales it.
    if (recognizer.state() == S::Began)
        transformingGestureDidBeginWithGesture(recognizer);
    if (recognizer.state() != S::Began && recognizer.state() != S::Changed)
        return;
    if (!m_transforming_item || !m_transforming_item->contentView())
        return;
    auto& content = *m_transforming_item->contentView();
    auto current = content.layer()->valueForKeyPath("transform.scale");
    double scale = current ? std::get<double>(*current) : 1;
    // The step is the change in pinch scale since the last applied one. For example, from 1.0 to
    // 1.2, k = 1 - (1.0 - 1.2) = 1.2.
    double k = 1 - (m_last_scale - pinch.scale());
    // Clamped so that the content's scale times k stays within 0.5 to 3; at a scale of 2.8, k can
    // be at most about 1.07.
    k = std::min(k, maximumScale / scale);
    k = std::max(k, minimumScale / scale);
    // After the clamps, a step below 0.5 or above 3 is dropped, and m_last_scale is left as it
    // was.
    if (k < minimumScale || k > maximumScale)
        return;
    content.setTransform(cg::AffineTransformScale(content.transform(), k, k));
    // Recorded only when a step is applied; the finish compares this value with 2.
    m_last_scale = pinch.scale();
    scale += k;
    double alpha = std::clamp(1 - (maximumScale - scale), 0.0, 1.0);
    if (m_show_full_size_with_alpha && scale >= fadeInScale)
        m_transforming_item->stepToFullsizeWithAlpha(float(alpha));
    // The backdrop is capped at 0.9 alpha, the same value full-size mode uses.
    m_transforming_item->setBackgroundColor(darkGray(std::min(alpha, maximumBackgroundAlpha)));
}

void GridView::rotationGestureUpdated(ui::GestureRecognizer& recognizer)
{
    using S = ui::GestureRecognizerState;
    auto& rotation = static_cast<ui::RotationGestureRecognizer&>(recognizer);
    if (isOver(recognizer.state())) {
        transformingGestureDidEnd();
        return;
    }
    // Unlike the pinch, a rotation's Began only lifts the cell and applies no turn.
    if (recognizer.state() == S::Began) {
        transformingGestureDidBeginWithGesture(recognizer);
        return;
    }
    if (recognizer.state() != S::Changed || !m_transforming_item || !m_transforming_item->contentView())
        return;
    auto& content = *m_transforming_item->contentView();
    // Applies only the change since the last update, because the transform is turned on top of
    // itself.
    content.setTransform(cg::AffineTransformRotate(content.transform(), rotation.rotation() - m_last_rotation));
    m_last_rotation = rotation.rotation();
}

void GridView::panGestureUpdated(ui::GestureRecognizer& recognizer)
{
    using S = ui::GestureRecognizerState;
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    if (isOver(recognizer.state())) {
        setScrollEnabled(true);
        transformingGestureDidEnd();
        return;
    }
    if (recognizer.state() == S::Began) {
        // Stops scrolling while two fingers move a cell; every end of this pan turns it back on.
        setScrollEnabled(false);
        transformingGestureDidBeginWithGesture(recognizer);
        return;
    }
    if (recognizer.state() != S::Changed)
        return;
    // If the touch count changes, the pan is cancelled, which comes back here as an end.
    if (recognizer.numberOfTouches() != 2)
        end(recognizer);
    if (!m_transforming_item || !m_transforming_item->contentView())
        return;
    cg::Point translation = pan.translationInView(this);
    auto& content = *m_transforming_item->contentView();
    cg::Point centre = content.center();
    content.setCenter({ centre.x + translation.x, centre.y + translation.y });
    // The translation is reset after each move, so every change is applied as a step.
    pan.setTranslation({ 0, 0 }, this);
}

void GridView::transformingGestureDidFinish()
{
    // A finish while the cell is already in full size does nothing; the next gesture on it starts
    // the way back.
    if (!m_transforming_item || m_in_transforming_state)
        return;
    auto cell = m_transforming_item;
    // A last pinch scale above 2 puts the cell into full size.
    if (m_last_scale > fullSizeScale) {
        m_last_rotation = 0;
        m_last_scale = 1;
        if (cell->superview())
            cell->superview()->bringSubviewToFront(cell.get());
        double angle = 0;
        if (cell->contentView()) {
            cg::AffineTransform t = cell->contentView()->transform();
            // The turn is read off the content's transform. Scaling does not change it: a rotation
            // of 0.5 rad at scale 2 gives a = 2cos 0.5 and b = 2sin 0.5, and atan2 returns 0.5.
            angle = std::atan2(t.b, t.a);
            cell->contentView()->setTransform(cg::AffineTransformIdentity);
        }
        cell->switchToFullSizeMode(true);
        cell->setBackgroundColor(darkGray(maximumBackgroundAlpha));
        if (auto full = cell->fullSizeView()) {
            // The full-size view starts at the content's angle and animates upright.
            full->setTransform(cg::AffineTransformMakeRotation(angle));
            std::weak_ptr<ui::View> weakFull = full;
            ui::View::animateWithDuration(AnimationDuration, 0, AnimationOptions, [weakFull] {
                if (auto f = weakFull.lock())
                    f->setTransform(cg::AffineTransformIdentity);
            }, {});
        }
        m_in_transforming_state = true;
        m_in_full_size_mode = true;
        auto delegate = m_transform_delegate.lock();
        if (delegate && delegate->didEnterFullSizeForCell)
            delegate->didEnterFullSizeForCell(*this, *cell);
        if (auto full = cell->fullSizeView()) {
            // The transformation recognisers are attached to the full-size view, so a pinch on it
            // can start the way back.
            full->addGestureRecognizer(m_pinch_gesture);
            full->addGestureRecognizer(m_rotation_gesture);
            full->addGestureRecognizer(m_pan_gesture);
        }
        return;
    }

    // Otherwise the cell goes back to its grid slot.
    m_last_rotation = 0;
    m_last_scale = 1;
    m_transforming_item = nullptr;
    // The cell kept its tag while transforming, so its position is still known.
    long position = positionForItemSubview(*cell);
    cg::Rect gridFrame = itemFrame(position);
    ui::View* host = mainSuperView();
    // The slot is converted into host coordinates because the cell covers the host, so its content
    // must shrink to where the slot appears there.
    cg::Rect hostFrame = convertRectToView(gridFrame, host);
    cell->switchToFullSizeMode(false);
    cell->setAutoresizingMask(ui::ViewAutoresizingNone);
    std::weak_ptr<ui::View> weak = shared();
    // The content shrinks and untwists into the slot's on-screen frame while the backdrop clears.
    ui::View::animateWithDuration(AnimationDuration, 0, AnimationOptions, [cell, hostFrame] {
        if (cell->contentView()) {
            cell->contentView()->setTransform(cg::AffineTransformIdentity);
            cell->contentView()->setFrame(hostFrame);
        }
        cell->setBackgroundColor(cg::Color::clearColor());
    }, [weak, cell, gridFrame](bool) {
        auto self = std::static_pointer_cast<GridView>(weak.lock());
        if (!self)
            return;
        // Afterwards the cell rejoins the grid at its slot, with the content filling it and the
        // full-size view dropped.
        cell->removeFromSuperview();
        cell->setFrame(gridFrame);
        if (cell->contentView())
            cell->contentView()->setFrame(cell->bounds());
        self->addSubview(cell);
        self->setSubviewsCacheAsInvalid();
        cell->setFullSizeView(nullptr);
        self->m_in_full_size_mode = false;
        auto delegate = self->m_transform_delegate.lock();
        if (delegate && delegate->didEndTransformingCell)
            delegate->didEndTransformingCell(*self, *cell);
        // The recognisers come back to the grid, in case full size had moved them onto the
        // full-size view.
        self->addGestureRecognizer(self->m_pinch_gesture);
        self->addGestureRecognizer(self->m_rotation_gesture);
        self->addGestureRecognizer(self->m_pan_gesture);
    });
}

} // namespace toolkit
