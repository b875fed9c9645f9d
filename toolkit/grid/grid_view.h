// GridView: a scrolling grid of equally sized cells that keeps as subviews only the cells near
// the visible area, reuses the others, and animates single items in, out, across and back.
//
// For: tiles of pictures or buttons. A data source gives the count, the item size and a cell
// per position; a layout strategy (grid_layout_strategies.h) places them. Taps on items and on
// empty space, an editing mode with delete buttons, sorting by long press and drag (with
// scrolling near the edges), and a two-finger pinch, turn and move that lifts a cell into a
// client's full-size view and back are the grid's own (grid_view_interaction.cpp).
// Not for: keeping the items (the client changes its model first, then tells the grid).
// Rules:
//  - Main thread only. Data source and delegates are not owned; a slot left empty is a message
//    the client does not answer (the grid then runs on with no, zero or nothing).
//  - A loaded cell's tag is its position + 50 (`GridViewCellTagOffset`); 49 marks a cell on its
//    way out, 0 the cell being dragged. Every operation that shifts positions re-tags every
//    loaded cell it moves, so a tap or delete always reaches the item the cell shows.
//  - Item operations check their indices; a bad one is logged as a programming error and the
//    operation does nothing.
//  - Timed work (the end of a transformation, auto-scroll re-checks) runs on the main loop.
#pragma once

#include "toolkit/grid/grid_layout_strategies.h"
#include "toolkit/grid/grid_view_cell.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace toolkit {

class GridView;

inline constexpr long GridViewCellTagOffset = 50;
// The notification that the interface is about to turn (the grid re-asks the item size).
inline constexpr std::string_view GridViewWillChangeStatusBarOrientationNotification = "UIApplicationWillChangeStatusBarOrientationNotification";

enum GridViewAnimation : unsigned {
    GridViewItemAnimationNone = 0,
    GridViewItemAnimationFade = 1,
    GridViewItemAnimationScroll = 128,
};

enum GridViewScrollAnchor : long {
    GridViewScrollPositionNone = 0,
    GridViewScrollPositionTop = 1,
    GridViewScrollPositionMiddle = 2,
    GridViewScrollPositionBottom = 3,
};

enum GridViewSortStyle : long {
    GridViewSortStyleShift = 0,
    GridViewSortStyleExchange = 1,
};

class GridViewDataSource {
public:
    virtual ~GridViewDataSource() = default;
    std::function<long(GridView&)> numberOfItemsInGridView;
    std::function<cg::Size(GridView&, ui::InterfaceOrientation)> sizeForItemsInInterfaceOrientation;
    std::function<std::shared_ptr<GridViewCell>(GridView&, long index)> cellForItemAtIndex;
    std::function<bool(GridView&, long index)> canDeleteItemAtIndex;
};

class GridViewActionDelegate {
public:
    virtual ~GridViewActionDelegate() = default;
    std::function<void(GridView&, long index)> didTapOnItemAtIndex;
    std::function<void(GridView&)> gridViewDidTapOnEmptySpace;
    // Without it the grid never enters editing mode.
    std::function<void(GridView&, long index)> processDeleteActionForItemAtIndex;
    std::function<void(GridView&, bool edit)> changedEdit;
};

class GridViewSortingDelegate {
public:
    virtual ~GridViewSortingDelegate() = default;
    std::function<void(GridView&, GridViewCell&)> didStartMovingCell;
    std::function<void(GridView&, GridViewCell&)> didEndMovingCell;
    // Without it the dragged cell shakes.
    std::function<bool(GridView&, GridViewCell&, long index)> shouldAllowShakingBehaviorWhenMovingCell;
    // Shift style.
    std::function<void(GridView&, long from, long to)> moveItemAtIndex;
    // Exchange style.
    std::function<void(GridView&, long a, long b)> exchangeItemAtIndex;
};

class GridViewTransformationDelegate {
public:
    virtual ~GridViewTransformationDelegate() = default;
    std::function<cg::Size(GridView&, GridViewCell&, long index, ui::InterfaceOrientation)> sizeInFullSizeForCell;
    std::function<std::shared_ptr<ui::View>(GridView&, GridViewCell&, long index)> fullSizeViewForCell;
    std::function<void(GridView&, GridViewCell&)> didStartTransformingCell;
    std::function<void(GridView&, GridViewCell&)> didEnterFullSizeForCell;
    std::function<void(GridView&, GridViewCell&)> didEndTransformingCell;
};

class GridView : public ui::ScrollView {
public:
    // Standard animation of the grid's changes.
    static constexpr double AnimationDuration = 0.3;
    static constexpr unsigned AnimationOptions = ui::ViewAnimationOptionAllowUserInteraction | ui::ViewAnimationOptionBeginFromCurrentState;

    static std::shared_ptr<GridView> initWithFrame(const cg::Rect& frame = cg::RectZero);
    ~GridView() override;
    std::string_view className() const override { return "GridView"; }

    // Setting the data source reloads at once.
    std::shared_ptr<GridViewDataSource> dataSource() const { return m_data_source.lock(); }
    void setDataSource(const std::shared_ptr<GridViewDataSource>& dataSource);
    std::shared_ptr<GridViewActionDelegate> actionDelegate() const { return m_action_delegate.lock(); }
    void setActionDelegate(const std::shared_ptr<GridViewActionDelegate>& delegate) { m_action_delegate = delegate; }
    std::shared_ptr<GridViewSortingDelegate> sortingDelegate() const { return m_sorting_delegate.lock(); }
    void setSortingDelegate(const std::shared_ptr<GridViewSortingDelegate>& delegate) { m_sorting_delegate = delegate; }
    std::shared_ptr<GridViewTransformationDelegate> transformDelegate() const { return m_transform_delegate.lock(); }
    void setTransformDelegate(const std::shared_ptr<GridViewTransformationDelegate>& delegate) { m_transform_delegate = delegate; }

    const std::shared_ptr<GridViewLayoutStrategy>& layoutStrategy() const { return m_layout_strategy; }
    void setLayoutStrategy(std::shared_ptr<GridViewLayoutStrategy> strategy);
    // The view that hosts a cell while it is dragged or transformed; nil means the grid.
    ui::View* mainSuperView() const { return m_main_super_view ? m_main_super_view : const_cast<GridView*>(this); }
    void setMainSuperView(ui::View* view) { m_main_super_view = view == this ? nullptr : view; }
    long itemSpacing() const { return m_item_spacing; }
    void setItemSpacing(long spacing);
    long style() const { return m_style; }
    void setStyle(long style) { m_style = style; }
    bool centerGrid() const { return m_center_grid; }
    void setCenterGrid(bool centre);
    const cg::EdgeInsets& minEdgeInsets() const { return m_min_edge_insets; }
    void setMinEdgeInsets(const cg::EdgeInsets& insets);
    double minimumPressDuration() const;
    void setMinimumPressDuration(double seconds);
    bool showFullSizeViewWithAlphaWhenTransforming() const { return m_show_full_size_with_alpha; }
    void setShowFullSizeViewWithAlphaWhenTransforming(bool show) { m_show_full_size_with_alpha = show; }
    bool isEditing() const { return m_editing; }
    // setEditing(editing, false), then the action delegate hears the value asked for.
    void setEditing(bool editing);
    void setEditing(bool editing, bool animated);
    bool enableEditOnLongPress() const { return m_enable_edit_on_long_press; }
    void setEnableEditOnLongPress(bool enable) { m_enable_edit_on_long_press = enable; }
    bool disableEditOnEmptySpaceTap() const { return m_disable_edit_on_empty_space_tap; }
    void setDisableEditOnEmptySpaceTap(bool disable) { m_disable_edit_on_empty_space_tap = disable; }
    ui::ScrollView& scrollView() { return *this; }
    long firstPositionLoaded() const { return m_first_position_loaded.load(); }
    void setFirstPositionLoaded(long position) { m_first_position_loaded.store(position); }
    long lastPositionLoaded() const { return m_last_position_loaded.load(); }
    void setLastPositionLoaded(long position) { m_last_position_loaded.store(position); }
    long numberOfItems() const { return m_number_total_items; }
    cg::Size itemSize() const { return m_item_size; }
    cg::Point maxPossibleContentOffset() const { return m_max_possible_content_offset; }
    bool isInTransformingState() const { return m_transforming_item != nullptr; }
    bool isInFullSizeMode() const { return m_in_full_size_mode; }
    size_t reusableCellCount() const { return m_reusable_cells.size(); }

    void reloadData();
    void reloadObjectAtIndex(long index, bool animated);
    void reloadObjectAtIndex(long index, unsigned animation);
    void insertObjectAtIndex(long index, bool animated);
    void insertObjectAtIndex(long index, unsigned animation);
    // Never fades or scrolls, whatever the flag.
    void removeObjectAtIndex(long index, bool animated);
    void removeObjectAtIndex(long index, unsigned animation);
    void swapObjectAtIndex(long index1, long index2, bool animated);
    void swapObjectAtIndex(long index1, long index2, unsigned animation);
    void scrollToObjectAtIndex(long index, long anchor, bool animated);

    std::shared_ptr<GridViewCell> dequeueReusableCell();
    std::shared_ptr<GridViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The loaded cell of a position; nil when it is not loaded.
    std::shared_ptr<GridViewCell> cellForItemAtIndex(long position);
    // Its tag - 50, or -1 for a view carrying no position.
    long positionForItemSubview(const ui::View& view) const;
    // The loaded cells in subview order.
    std::vector<std::shared_ptr<GridViewCell>> itemSubviews();

    void layoutSubviewsWithAnimation(unsigned animation);
    // Runs the block with implicit layer actions off.
    static void applyWithoutAnimation(const std::function<void()>& block);
    cg::Rect rectForPoint(cg::Point point, bool pagingMode) const;
    using ui::ScrollView::contentOffset;
    // Sets the offset and loads what became visible.
    void contentOffset(cg::Point offset);

    void layoutSubviews() override;

    // The recognisers, for tests and owners that arbitrate with them.
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGesture() const { return m_tap_gesture; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressGesture() const { return m_long_press_gesture; }
    const std::shared_ptr<ui::PanGestureRecognizer>& sortingPanGesture() const { return m_sorting_pan_gesture; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchGesture() const { return m_pinch_gesture; }
    const std::shared_ptr<ui::RotationGestureRecognizer>& rotationGesture() const { return m_rotation_gesture; }
    const std::shared_ptr<ui::PanGestureRecognizer>& panGesture() const { return m_pan_gesture; }
    const std::shared_ptr<GridViewCell>& sortMovingItem() const { return m_sort_moving_item; }
    long sortFuturePosition() const { return m_sort_future_position; }
    const std::shared_ptr<GridViewCell>& transformingItem() const { return m_transforming_item; }

protected:
    explicit GridView(const cg::Rect& frame);
    // Scrolling lays the grid out again: that is where cells come into view.
    void contentOffsetDidChange() override { setNeedsLayout(); }

private:
    class RecognizerDelegate;
    friend class RecognizerDelegate;

    void commonInit();
    void receivedMemoryWarningNotification();
    void receivedWillRotateNotification();
    void setSubviewsCacheAsInvalid() { m_items_subviews_cache_is_valid = false; }
    std::shared_ptr<GridViewCell> newItemSubViewForPosition(long position);
    void recomputeSizeAnimated(bool animated);
    void relayoutItemsAnimated(bool animated);
    void loadRequiredItems();
    void cleanupUnseenItems();
    void queueReusableCell(const std::shared_ptr<GridViewCell>& cell);
    cg::Rect itemFrame(long position) const;
    GridViewRange visibleRange() const;
    ui::InterfaceOrientation currentOrientation() const { return ui::InterfaceOrientation::Portrait; }
    static void reportInvalidIndex(const char* operation, const char* description);

    // Interaction (grid_view_interaction.cpp).
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer);
    void tapGestureUpdated(ui::GestureRecognizer& recognizer);
    void longPressGestureUpdated(ui::GestureRecognizer& recognizer);
    void sortingPanGestureUpdated(ui::GestureRecognizer& recognizer);
    void sortingAutoScrollMovementCheck();
    void sortingMoveDidStartAtPoint(cg::Point point);
    void sortingMoveDidStopAtPoint(cg::Point point);
    void sortingMoveDidContinueToPoint(cg::Point point);
    void panGestureUpdated(ui::GestureRecognizer& recognizer);
    void pinchGestureUpdated(ui::GestureRecognizer& recognizer);
    void rotationGestureUpdated(ui::GestureRecognizer& recognizer);
    void transformingGestureDidBeginWithGesture(ui::GestureRecognizer& recognizer);
    void transformingGestureDidEnd();
    void transformingGestureDidFinish();
    void installDeleteBlock(GridViewCell& cell);
    bool isScrolling() const { return isDragging() || isDecelerating(); }

    std::shared_ptr<RecognizerDelegate> m_recognizer_delegate;
    std::shared_ptr<ui::PanGestureRecognizer> m_sorting_pan_gesture;
    std::shared_ptr<ui::LongPressGestureRecognizer> m_long_press_gesture;
    std::shared_ptr<ui::PinchGestureRecognizer> m_pinch_gesture;
    std::shared_ptr<ui::TapGestureRecognizer> m_tap_gesture;
    std::shared_ptr<ui::RotationGestureRecognizer> m_rotation_gesture;
    std::shared_ptr<ui::PanGestureRecognizer> m_pan_gesture;
    long m_number_total_items = 0;
    cg::Size m_item_size {};
    std::vector<std::shared_ptr<GridViewCell>> m_reusable_cells;
    std::shared_ptr<GridViewCell> m_sort_moving_item;
    long m_sort_future_position = GridViewNoPosition;
    bool m_auto_scroll_active = false;
    cg::Point m_min_possible_content_offset {};
    cg::Point m_max_possible_content_offset {};
    std::shared_ptr<GridViewCell> m_transforming_item;
    double m_last_rotation = 0;
    double m_last_scale = 1;
    bool m_in_full_size_mode = false;
    bool m_in_transforming_state = false;
    bool m_rotation_active = false;
    std::weak_ptr<GridViewSortingDelegate> m_sorting_delegate;
    std::weak_ptr<GridViewDataSource> m_data_source;
    std::weak_ptr<GridViewTransformationDelegate> m_transform_delegate;
    std::weak_ptr<GridViewActionDelegate> m_action_delegate;
    ui::View* m_main_super_view = nullptr;
    std::shared_ptr<GridViewLayoutStrategy> m_layout_strategy;
    long m_item_spacing = 10;
    long m_style = GridViewSortStyleExchange;
    bool m_center_grid = true;
    cg::EdgeInsets m_min_edge_insets { 5, 5, 5, 5 };
    bool m_show_full_size_with_alpha = true;
    bool m_editing = false;
    bool m_enable_edit_on_long_press = false;
    bool m_disable_edit_on_empty_space_tap = false;
    bool m_items_subviews_cache_is_valid = false;
    std::vector<std::shared_ptr<GridViewCell>> m_item_subviews_cache;
    std::recursive_mutex m_cache_lock;
    std::atomic<long> m_first_position_loaded = 0;
    std::atomic<long> m_last_position_loaded = 0;
    ns::NotificationCenter::ObserverToken m_memory_warning_token;
    ns::NotificationCenter::ObserverToken m_rotate_token;
    // Identity for the delayed finish of a transformation (cancelled and replaced by each end).
    int m_finish_target = 0;
};

} // namespace toolkit
