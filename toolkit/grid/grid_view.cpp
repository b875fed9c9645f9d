/*
 * Runs a scrolling grid of equally sized cells: a layout strategy supplies the geometry, a weakly
 * held data source supplies the count, the item size and the cells, and cells are kept as subviews
 * for the positions in the visible range plus any sort-moving or transforming cell. Each cell's
 * tag is its position plus GridViewCellTagOffset, and lookup, relayout and every edit go through
 * that tag; a cell being retired gets a tag below the offset so that no position finds it. Layout
 * runs recomputeSizeAnimated (strategy setup, then rebase, then content size), then
 * relayoutItemsAnimated, then loadRequiredItems, which widens and trims the loaded range and
 * recycles cells through a reuse pool. itemSubviews serves a cached list, so every change to
 * subviews must be followed by setSubviewsCacheAsInvalid. Insert, remove, reload and swap retag
 * cells at once and animate the visible change afterwards, finishing in completion blocks that
 * hold the grid only weakly.
 */
#include "toolkit/grid/grid_view.h"

#include "toolkit/grid/grid_view_additions.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Every standard grid animation shares GridView::AnimationDuration and AnimationOptions with no
// delay; the completion may be left empty.
void standardAnimation(const std::function<void()>& animations, std::function<void(bool)> completion = {})
{
    ui::View::animateWithDuration(GridView::AnimationDuration, 0, GridView::AnimationOptions, animations, std::move(completion));
}

} // namespace

// Construction is two-phase: the constructor only builds the ScrollView, and setUp and then
// commonInit always run on the grid before it is returned.
std::shared_ptr<GridView> GridView::initWithFrame(const cg::Rect& frame)
{
    std::shared_ptr<GridView> grid(new GridView(frame));
    grid->setUp();
    grid->commonInit();
    return grid;
}

GridView::GridView(const cg::Rect& frame)
    : ScrollView(frame)
{
}

GridView::~GridView()
{
    // The observers registered under the memory-warning and rotation tokens are removed, and
    // delayed perform requests aimed at the grid or at m_finish_target are cancelled.
    auto center = ns::NotificationCenter::defaultCenter();
    center->removeObserver(m_memory_warning_token);
    center->removeObserver(m_rotate_token);
    ns::cancelPreviousPerformRequests(this);
    ns::cancelPreviousPerformRequests(&m_finish_target);
}

void GridView::reportInvalidIndex(const char* operation, const char* description)
{
    // A programming error of the caller: said loudly, and the operation does not go on.
    ns::log(std::string("*** Assertion failure in -[GridView ") + operation + "], GridView: " + description);
}

cg::Rect GridView::itemFrame(long position) const
{
    // Every item gets the same size, m_item_size; only the origin depends on the position and on
    // the strategy's last rebase.
    return { m_layout_strategy->originForItemAtPosition(position), m_item_size };
}

GridViewRange GridView::visibleRange() const
{
    // For non-paged strategies this range may run past the item count, so loadRequiredItems checks
    // each position against m_number_total_items.
    return m_layout_strategy->rangeOfPositionsInBoundsFromOffset(contentOffset());
}

void GridView::setDataSource(const std::shared_ptr<GridViewDataSource>& dataSource)
{
    // The data source is held weakly (it is locked before each use), and setting it reloads
    // everything at once.
    m_data_source = dataSource;
    reloadData();
}

void GridView::setLayoutStrategy(std::shared_ptr<GridViewLayoutStrategy> strategy)
{
    // A null strategy is ignored and the current one stays; otherwise the paging flag follows the
    // strategy and the new geometry applies at the next layout.
    if (!strategy)
        return;
    m_layout_strategy = std::move(strategy);
    setPagingEnabled(m_layout_strategy->requiresEnablingPaging());
    setNeedsLayout();
}

void GridView::setItemSpacing(long spacing)
{
    // Spacing, centring and minimum insets are only stored here; recomputeSizeAnimated hands them
    // to the strategy on the next layout.
    m_item_spacing = spacing;
    setNeedsLayout();
}

void GridView::setCenterGrid(bool centre)
{
    m_center_grid = centre;
    setNeedsLayout();
}

void GridView::setMinEdgeInsets(const cg::EdgeInsets& insets)
{
    m_min_edge_insets = insets;
    setNeedsLayout();
}

double GridView::minimumPressDuration() const
{
    // The press duration lives on the long-press recogniser; the grid keeps no copy of it.
    return m_long_press_gesture->minimumPressDuration();
}

void GridView::setMinimumPressDuration(double seconds)
{
    m_long_press_gesture->setMinimumPressDuration(seconds);
}

void GridView::applyWithoutAnimation(const std::function<void()>& block)
{
    if (!block)
        return;
    // Disabling actions inside an explicit transaction suppresses implicit layer animations for
    // everything the block changes; a null block does nothing.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    block();
    ui::Transaction::commit();
}

// Layout.

void GridView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (!m_rotation_active) {
        layoutSubviewsWithAnimation(GridViewItemAnimationNone);
        return;
    }
    // The flag is cleared first, so any layout pass triggered below takes the plain path.
    m_rotation_active = false;
    auto dataSource = m_data_source.lock();
    // After a rotation the item size is asked again for the new orientation; with no data source
    // or callback it becomes zero.
    cg::Size size = dataSource && dataSource->sizeForItemsInInterfaceOrientation
        ? dataSource->sizeForItemsInInterfaceOrientation(*this, currentOrientation())
        : cg::Size {};
    if (size != m_item_size) {
        m_item_size = size;
        for (const auto& cell : itemSubviews()) {
            // The transforming item keeps its own size; every other cell is resized at origin zero
            // and its content view refilled, while positions are fixed later by relayout.
            if (cell == m_transforming_item)
                continue;
            cell->setBounds({ { 0, 0 }, size });
            if (cell->contentView())
                cell->contentView()->setFrame(cell->bounds());
        }
    }
    // A cell in full-size mode asks the transform delegate for its full size in the new
    // orientation; its full-size view's centre is saved and restored so a size change does not
    // shift it.
    if (m_transforming_item && m_transforming_item->isInFullSizeMode()) {
        auto delegate = m_transform_delegate.lock();
        long position = m_transforming_item->tag() - GridViewCellTagOffset;
        cg::Size full = delegate && delegate->sizeInFullSizeForCell
            ? delegate->sizeInFullSizeForCell(*this, *m_transforming_item, position, currentOrientation())
            : cg::Size {};
        if (full != m_transforming_item->fullSize()) {
            cg::Point centre = m_transforming_item->fullSizeView() ? m_transforming_item->fullSizeView()->center() : cg::Point {};
            m_transforming_item->setFullSize(full);
            if (m_transforming_item->fullSizeView())
                m_transforming_item->fullSizeView()->setCenter(centre);
        }
    }
    // The rotated layout is shown as one 0.25-second crossfade of the layer while the frames
    // themselves jump without implicit animation.
    auto fade = ui::TransitionAnimation::animation();
    fade->setDuration(0.25);
    fade->setTimingFunction(ui::MediaTimingFunction::EaseInEaseOut);
    layer()->addAnimation(fade, "rotationAnimation");
    applyWithoutAnimation([this] { layoutSubviewsWithAnimation(GridViewItemAnimationNone); });
    // When paging, the offset is snapped to a page boundary by rectForPoint, which rounds up.
    if (isPagingEnabled())
        setContentOffset(rectForPoint(contentOffset(), true).origin, true);
}

void GridView::layoutSubviewsWithAnimation(unsigned animation)
{
    // Order matters: the strategy must be set up and rebased before frames are computed or the
    // visible range is asked. Only the fade bit decides whether frames move animated.
    recomputeSizeAnimated(true);
    relayoutItemsAnimated(animation & GridViewItemAnimationFade);
    loadRequiredItems();
}

void GridView::recomputeSizeAnimated(bool animated)
{
    // Setup must come before rebase, as the strategy requires; both run on every layout so that
    // size, spacing or count changes are picked up.
    m_layout_strategy->setupItemSize(m_item_size, m_item_spacing, m_min_edge_insets, m_center_grid);
    m_layout_strategy->rebaseWithItemCount(m_number_total_items, bounds());
    cg::Size content = m_layout_strategy->contentSize();
    m_min_possible_content_offset = { 0, 0 };
    // The largest offset is content minus bounds plus the right or bottom inset and can be
    // negative when content is smaller; content height 1000, bounds 400 and bottom inset 20 give
    // 620. The smallest is always zero.
    m_max_possible_content_offset = { content.width - bounds().size.width + contentInset().right,
        content.height - bounds().size.height + contentInset().bottom };
    // An unchanged content size returns early, so no empty animation is started.
    if (contentSize() == content)
        return;
    if (animated)
        standardAnimation([this, content] { setContentSize(content); });
    else
        setContentSize(content);
}

void GridView::relayoutItemsAnimated(bool animated)
{
    auto relayout = [this] {
        for (const auto& cell : itemSubviews()) {
            // The sort-moving and transforming cells are placed by their own gestures, so relayout
            // leaves them where they are.
            if (cell == m_sort_moving_item || cell == m_transforming_item)
                continue;
            long position = positionForItemSubview(*cell);
            if (position < 0)
                continue; // on its way out: it fades where it stands
            cg::Rect target = itemFrame(position);
            // Frames are assigned only when they differ, so cells already in place are not
            // animated.
            if (cell->frame() != target)
                cell->setFrame(target);
        }
    };
    if (animated)
        standardAnimation(relayout);
    else
        relayout();
}

// The second argument is not read. Without paging the result is just an item-sized rect at the
// point.
cg::Rect GridView::rectForPoint(cg::Point point, bool) const
{
    if (!isPagingEnabled())
        return { point, m_item_size };
    cg::EdgeInsets inset = contentInset();
    double pageWidth = bounds().size.width - inset.left - inset.right;
    double pageHeight = bounds().size.height - inset.top - inset.bottom;
    // Coordinates round up to the next multiple of the inset-reduced page; with a page width of
    // 320, x 330 gives ceil(1.03) = 2 and so 640, while x 320 stays 320. A page size of zero or
    // less yields 0.
    double x = pageWidth > 0 ? pageWidth * std::ceil(point.x / pageWidth) : 0;
    double y = pageHeight > 0 ? pageHeight * std::ceil(point.y / pageHeight) : 0;
    return { { x, y }, { pageWidth, pageHeight } };
}

// Sets the offset without animation and loads items only when the offset actually changed.
void GridView::contentOffset(cg::Point offset)
{
    cg::Point current = ScrollView::contentOffset();
    ScrollView::setContentOffset(offset, false);
    if (offset.x != current.x || offset.y != current.y)
        loadRequiredItems();
}

// Loading and reuse.

void GridView::reloadData()
{
    cg::Point offset = ScrollView::contentOffset();
    // The subviews are copied first because removing cells changes the list being walked; the
    // sort-moving and transforming cells survive a reload.
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(subviews())) {
        if (auto cell = std::dynamic_pointer_cast<GridViewCell>(subview)) {
            if (cell == m_sort_moving_item || cell == m_transforming_item)
                continue;
            cell->removeFromSuperview();
            queueReusableCell(cell);
        }
    }
    // Clearing the loaded range makes the next loadRequiredItems treat every visible position as
    // new.
    setFirstPositionLoaded(GridViewNoPosition);
    setLastPositionLoaded(GridViewNoPosition);
    setSubviewsCacheAsInvalid();

    auto dataSource = m_data_source.lock();
    // Missing callbacks give zero items and a zero item size; a negative count is clamped to zero.
    long count = dataSource && dataSource->numberOfItemsInGridView ? dataSource->numberOfItemsInGridView(*this) : 0;
    cg::Size size = dataSource && dataSource->sizeForItemsInInterfaceOrientation
        ? dataSource->sizeForItemsInInterfaceOrientation(*this, currentOrientation())
        : cg::Size {};
    m_item_size = size;
    m_number_total_items = std::max(count, 0L);
    recomputeSizeAnimated(false);

    // The previous offset is kept but clamped into the new limits, with the minimum applied last
    // so a negative maximum yields zero; y 900 with a maximum of 620 becomes 620.
    cg::Point clamped {
        std::max(std::min(offset.x, m_max_possible_content_offset.x), m_min_possible_content_offset.x),
        std::max(std::min(offset.y, m_max_possible_content_offset.y), m_min_possible_content_offset.y),
    };
    ScrollView::setContentOffset(clamped, false);
    loadRequiredItems();
    setSubviewsCacheAsInvalid();
    setNeedsLayout();
}

void GridView::loadRequiredItems()
{
    // The loaded range is first widened to the union of the old loaded range and the visible
    // range, then cleanupUnseenItems trims it back to the visible range and recycles the cells
    // that fell out.
    GridViewRange range = visibleRange();
    long oldFirst = firstPositionLoaded();
    long oldLast = lastPositionLoaded();
    // lastPositionLoaded serves as an exclusive end here, so the old range is [first, last).
    GridViewRange old { oldFirst, oldLast - oldFirst };
    setFirstPositionLoaded(oldFirst == GridViewNoPosition ? range.location : std::min(oldFirst, range.location));
    setLastPositionLoaded(oldLast == GridViewNoPosition ? range.end() : std::max(oldLast, range.end()));
    setSubviewsCacheAsInvalid();
    cleanupUnseenItems();

    bool force = firstPositionLoaded() == GridViewNoPosition || lastPositionLoaded() == GridViewNoPosition;
    for (long p = range.location; p < range.end(); ++p) {
        // Casting to unsigned makes a position before old.location wrap to a huge value, so one
        // comparison covers both sides; with old {4, 6}, p 3 and p 10 are outside and p 4 to 9
        // inside. Positions inside the old range are not created again.
        bool outsideOld = static_cast<unsigned long>(p - old.location) >= static_cast<unsigned long>(old.length);
        // Positions past the item count are skipped, as is any position that already has a cell.
        if ((force || outsideOld) && p < m_number_total_items && !cellForItemAtIndex(p)) {
            if (auto cell = newItemSubViewForPosition(p)) {
                addSubview(cell);
                setSubviewsCacheAsInvalid();
            }
        }
    }
}

void GridView::cleanupUnseenItems()
{
    // Each cell is queued before it leaves the superview, and the cache is invalidated after each
    // removal because cellForItemAtIndex reads it.
    GridViewRange range = visibleRange();
    if (firstPositionLoaded() < range.location) {
        for (long p = firstPositionLoaded(); p < range.location; ++p) {
            if (auto cell = cellForItemAtIndex(p)) {
                queueReusableCell(cell);
                cell->removeFromSuperview();
                setSubviewsCacheAsInvalid();
            }
        }
        setFirstPositionLoaded(range.location);
        setSubviewsCacheAsInvalid();
    }
    if (range.end() < lastPositionLoaded()) {
        // The upper sweep runs through lastPositionLoaded inclusive; afterwards the loaded range
        // ends where the visible range does.
        for (long p = range.end(); p <= lastPositionLoaded(); ++p) {
            if (auto cell = cellForItemAtIndex(p)) {
                queueReusableCell(cell);
                cell->removeFromSuperview();
                setSubviewsCacheAsInvalid();
            }
        }
        setLastPositionLoaded(range.end());
        setSubviewsCacheAsInvalid();
    }
}

std::shared_ptr<GridViewCell> GridView::newItemSubViewForPosition(long position)
{
    auto dataSource = m_data_source.lock();
    // The data source supplies the cell, possibly dequeued from the pool; no cell means nothing is
    // added for this position.
    auto cell = dataSource && dataSource->cellForItemAtIndex ? dataSource->cellForItemAtIndex(*this, position) : nullptr;
    if (!cell)
        return nullptr;
    cg::Rect frame = itemFrame(position);
    // The frame is set with implicit animations off, so a reused cell appears in place instead of
    // gliding from its old frame.
    applyWithoutAnimation([&] {
        cell->setFrame(frame);
        if (cell->contentView())
            cell->contentView()->setFrame(cell->bounds());
    });
    // The tag encodes the position; cellForItemAtIndex and positionForItemSubview decode it, so
    // any change of position must retag the cell.
    cell->setTag(position + GridViewCellTagOffset);
    // A cell shows editing controls only while the grid edits and the data source allows deleting
    // that position; a missing callback means not deletable.
    bool canDelete = m_editing && dataSource->canDeleteItemAtIndex && dataSource->canDeleteItemAtIndex(*this, position);
    cell->setEditing(canDelete, false);
    installDeleteBlock(*cell);
    return cell;
}

std::vector<std::shared_ptr<GridViewCell>> GridView::itemSubviews()
{
    // The list is cached under m_cache_lock and returned by copy; without
    // setSubviewsCacheAsInvalid after a subview change this returns stale cells.
    std::lock_guard guard(m_cache_lock);
    if (m_items_subviews_cache_is_valid)
        return m_item_subviews_cache;
    std::vector<std::shared_ptr<GridViewCell>> cells;
    cells.reserve(static_cast<size_t>(std::max(m_number_total_items, 0L)));
    for (const auto& subview : subviews())
        if (auto cell = std::dynamic_pointer_cast<GridViewCell>(subview))
            cells.push_back(std::move(cell));
    m_item_subviews_cache = cells;
    m_items_subviews_cache_is_valid = true;
    return cells;
}

std::shared_ptr<GridViewCell> GridView::cellForItemAtIndex(long position)
{
    // A linear scan by tag; retired cells carry a tag below the offset and never match a valid
    // position.
    for (const auto& cell : itemSubviews())
        if (cell->tag() == position + GridViewCellTagOffset)
            return cell;
    return nullptr;
}

long GridView::positionForItemSubview(const ui::View& view) const
{
    // Tags below the offset mark retired cells and decode to GridViewNoPosition.
    return view.tag() >= GridViewCellTagOffset ? view.tag() - GridViewCellTagOffset : GridViewNoPosition;
}

void GridView::queueReusableCell(const std::shared_ptr<GridViewCell>& cell)
{
    if (!cell)
        return;
    // Alpha and background are reset because removal and reload fade cells out; without this a
    // reused cell would come back invisible.
    cell->prepareForReuse();
    cell->setAlpha(1);
    cell->setBackgroundColor(cg::Color::clearColor());
    m_reusable_cells.push_back(cell);
}

std::shared_ptr<GridViewCell> GridView::dequeueReusableCell()
{
    if (m_reusable_cells.empty())
        return nullptr;
    // Plain dequeue takes the most recently queued cell, while the identifier version takes the
    // oldest matching one. The pool grows without limit until a memory warning clears it.
    auto cell = m_reusable_cells.back();
    m_reusable_cells.pop_back();
    return cell;
}

std::shared_ptr<GridViewCell> GridView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto found = std::find_if(m_reusable_cells.begin(), m_reusable_cells.end(),
        [&](const std::shared_ptr<GridViewCell>& cell) { return cell->reuseIdentifier() == identifier; });
    if (found == m_reusable_cells.end())
        return nullptr;
    auto cell = *found;
    m_reusable_cells.erase(found);
    return cell;
}

void GridView::receivedMemoryWarningNotification()
{
    // Offscreen cells are recycled first, then the whole pool is dropped.
    cleanupUnseenItems();
    m_reusable_cells.clear();
}

void GridView::receivedWillRotateNotification()
{
    // The flag is consumed by the next layoutSubviews, which then asks the item size again.
    m_rotation_active = true;
    setNeedsLayout();
}

// Item changes.

void GridView::scrollToObjectAtIndex(long index, long anchor, bool animated)
{
    // The index is clamped to [0, count], so the count itself is accepted and scrolls to where a
    // next item would start.
    index = std::clamp(index, 0L, std::max(m_number_total_items, 0L));
    cg::Point origin = m_layout_strategy->originForItemAtPosition(index);
    // With paging the target is the page rect rounded up by rectForPoint, and the anchor is
    // ignored.
    cg::Rect target = rectForPoint(origin, isPagingEnabled());
    if (!isPagingEnabled()) {
        // Without paging the target starts as the item's own rect; the anchor adjusts its y, never
        // below zero, and an unknown anchor keeps the item rect.
        switch (anchor) {
        case GridViewScrollPositionTop:
            target.origin.y = origin.y;
            break;
        case GridViewScrollPositionMiddle:
            target.origin.y = std::max(origin.y - std::ceil((target.size.height - m_item_size.height) * 0.5), 0.0);
            break;
        case GridViewScrollPositionBottom:
            target.origin.y = std::max(std::floor(origin.y - (target.size.height - m_item_size.height)), 0.0);
            break;
        default:
            target = { origin, m_item_size };
            break;
        }
    }
    // The scroll itself is not animated; the surrounding block gives it AnimationDuration when
    // animated and none otherwise.
    ui::View::animateWithDuration(animated ? AnimationDuration : 0, 0, AnimationOptions,
        [this, target] { scrollRectToVisible(target, false); }, [](bool) { });
}

void GridView::reloadObjectAtIndex(long index, bool animated)
{
    // The boolean form maps true to the scroll flag, not to a fade.
    reloadObjectAtIndex(index, animated ? unsigned(GridViewItemAnimationScroll) : unsigned(GridViewItemAnimationNone));
}

void GridView::reloadObjectAtIndex(long index, unsigned animation)
{
    if (index < 0 || index >= m_number_total_items) {
        reportInvalidIndex("reloadObjectAtIndex:withAnimation:", "Invalid index");
        return;
    }
    // The replacement is built at alpha 0 and added beside the old cell, whose tag is retired so
    // lookups find only the new one and relayout skips the old.
    auto old = cellForItemAtIndex(index);
    auto cell = newItemSubViewForPosition(index);
    if (cell) {
        cell->setFrame(itemFrame(index));
        cell->setAlpha(0);
        addSubview(cell);
    }
    if (old)
        old->setTag(GridViewCellTagOffset - 1);
    std::weak_ptr<ui::View> weakSelf = shared();
    // With the fade bit both cells crossfade over AnimationDuration, otherwise instantly; the old
    // cell leaves the superview only in the completion.
    ui::View::animateWithDuration((animation & GridViewItemAnimationFade) ? AnimationDuration : 0, 0, AnimationOptions,
        [this, weakSelf, old, cell, index, animation] {
            if (!weakSelf.lock())
                return;
            if (animation & GridViewItemAnimationScroll)
                scrollToObjectAtIndex(index, GridViewScrollPositionNone, false);
            if (old)
                old->setAlpha(0);
            if (cell)
                cell->setAlpha(1);
        },
        [weakSelf, old](bool) {
            if (old)
                old->removeFromSuperview();
            if (auto self = std::static_pointer_cast<GridView>(weakSelf.lock()))
                self->setSubviewsCacheAsInvalid();
        });
    setSubviewsCacheAsInvalid();
}

void GridView::insertObjectAtIndex(long index, bool animated)
{
    insertObjectAtIndex(index, animated ? unsigned(GridViewItemAnimationScroll) : unsigned(GridViewItemAnimationNone));
}

void GridView::insertObjectAtIndex(long index, unsigned animation)
{
    // Inserting at the count is allowed and appends.
    if (index < 0 || index > m_number_total_items) {
        reportInvalidIndex("insertObjectAtIndex:withAnimation:", "Invalid index specified");
        return;
    }
    // The loaded range is read before retagging. The loop walks downward so a cell just moved to p
    // + 1 is not found and moved again: with cells at 3 and 4 and an insert at 3, 4 becomes 5 and
    // then 3 becomes 4.
    long first = firstPositionLoaded();
    long last = lastPositionLoaded();
    // Every loaded cell at or after the index moves one on, wherever the index lies: a cell
    // keeping its old tag would answer taps and deletes for its neighbour.
    for (long p = m_number_total_items - 1; p >= index; --p)
        if (auto moved = cellForItemAtIndex(p))
            moved->setTag(moved->tag() + 1);
    // A position inside the loaded range gets its cell now and the range grows by one; an insert
    // after the loaded range changes neither.
    if (first != GridViewNoPosition && first <= index && index <= last) {
        if (auto cell = newItemSubViewForPosition(index)) {
            if (animation & GridViewItemAnimationFade) {
                cell->setAlpha(0);
                std::weak_ptr<GridViewCell> weak = cell;
                // The fade-in waits one AnimationDuration, so it starts after the neighbours have
                // moved.
                ui::View::animateWithDuration(AnimationDuration, AnimationDuration, ui::ViewAnimationOptionNone, [weak] {
                    if (auto c = weak.lock())
                        c->setAlpha(1);
                }, {});
            }
            addSubview(cell);
        }
        setLastPositionLoaded(last + 1);
    } else if (first != GridViewNoPosition && index < first) {
        // The loaded cells moved one on: so does the range that describes them.
        setFirstPositionLoaded(first + 1);
        setLastPositionLoaded(last + 1);
    }
    // The count is raised before recomputing, so the strategy is rebased with the new item.
    ++m_number_total_items;
    recomputeSizeAnimated(true);

    // With the scroll flag, layout runs in the completion once the scroll is done, holding the
    // grid weakly.
    if (animation & GridViewItemAnimationScroll) {
        std::weak_ptr<ui::View> weakSelf = shared();
        standardAnimation([this, index] { scrollToObjectAtIndex(index, GridViewScrollPositionNone, false); },
            [weakSelf, animation](bool) {
                if (auto self = std::static_pointer_cast<GridView>(weakSelf.lock()))
                    self->layoutSubviewsWithAnimation(animation);
            });
    } else {
        layoutSubviewsWithAnimation(animation);
    }
    setSubviewsCacheAsInvalid();
}

void GridView::removeObjectAtIndex(long index, bool)
{
    // The flag is not consulted: removal is never faded nor scrolled this way.
    removeObjectAtIndex(index, unsigned(GridViewItemAnimationNone));
}

void GridView::removeObjectAtIndex(long index, unsigned animation)
{
    if (index < 0 || index >= m_number_total_items) {
        reportInvalidIndex("removeObjectAtIndex:withAnimation:", "Invalid index specified");
        return;
    }
    // The removed cell is taken before retagging, since a neighbour takes its tag in the loop;
    // ascending is fine here because each cell moves onto a tag already passed.
    auto removed = cellForItemAtIndex(index);
    for (long p = index + 1; p < m_number_total_items; ++p)
        if (auto moved = cellForItemAtIndex(p))
            moved->setTag(moved->tag() - 1);
    if (removed)
        removed->setTag(GridViewCellTagOffset - 1);
    --m_number_total_items;

    std::weak_ptr<ui::View> weakSelf = shared();
    bool fade = animation & GridViewItemAnimationFade;
    // With the fade bit the cell fades and its content dims to 0.3 over AnimationDuration; the
    // content size shrinks in the same animation.
    ui::View::animateWithDuration(fade ? AnimationDuration : 0, 0, AnimationOptions,
        [this, removed, index, animation] {
            if (removed) {
                if (removed->contentView())
                    removed->contentView()->setAlpha(0.3);
                removed->setAlpha(0);
            }
            if (animation & GridViewItemAnimationScroll)
                scrollToObjectAtIndex(index, GridViewScrollPositionNone, false);
            recomputeSizeAnimated(true);
        },
        [weakSelf, removed, fade](bool) {
            auto self = std::static_pointer_cast<GridView>(weakSelf.lock());
            if (!self)
                return;
            if (removed) {
                // Content alpha is restored before queueing so a reused cell is not left dimmed.
                if (removed->contentView())
                    removed->contentView()->setAlpha(1);
                self->queueReusableCell(removed);
                removed->removeFromSuperview();
            }
            self->setSubviewsCacheAsInvalid();
            // Resetting the loaded range makes loadRequiredItems fill every visible gap, such as
            // the position that moved into view, and relayout then moves the remaining cells,
            // animated only with the fade bit.
            self->setFirstPositionLoaded(GridViewNoPosition);
            self->setLastPositionLoaded(GridViewNoPosition);
            self->loadRequiredItems();
            self->relayoutItemsAnimated(fade);
        });
    setSubviewsCacheAsInvalid();
}

void GridView::swapObjectAtIndex(long index1, long index2, bool animated)
{
    swapObjectAtIndex(index1, index2, animated ? unsigned(GridViewItemAnimationScroll) : unsigned(GridViewItemAnimationNone));
}

void GridView::swapObjectAtIndex(long index1, long index2, unsigned animation)
{
    if (index1 < 0 || index1 >= m_number_total_items) {
        reportInvalidIndex("swapObjectAtIndex:withObjectAtIndex:withAnimation:", "Invalid index1 specified");
        return;
    }
    if (index2 < 0 || index2 >= m_number_total_items) {
        reportInvalidIndex("swapObjectAtIndex:withObjectAtIndex:withAnimation:", "Invalid index2 specified");
        return;
    }
    // Tags and frames are exchanged at once, outside any animation; a position without a loaded
    // cell just leaves the other cell moved alone.
    auto first = cellForItemAtIndex(index1);
    auto second = cellForItemAtIndex(index2);
    if (first) {
        first->setTag(index2 + GridViewCellTagOffset);
        first->setFrame(itemFrame(index2));
    }
    if (second) {
        second->setTag(index1 + GridViewCellTagOffset);
        second->setFrame(itemFrame(index1));
    }
    // The reference rect starts at the current offset but takes the content size.
    cg::Rect visible { ScrollView::contentOffset(), contentSize() };
    std::weak_ptr<ui::View> weakSelf = shared();
    standardAnimation(
        [this, first, second, visible, index1, index2, animation] {
            // Scrolling happens only with the scroll flag: to index1 when the cell now there lies
            // off that rect, otherwise to index2 when its cell does.
            if (!(animation & GridViewItemAnimationScroll))
                return;
            if (second && !cg::RectIntersectsRect(second->frame(), visible))
                scrollToObjectAtIndex(index1, GridViewScrollPositionNone, false);
            else if (first && !cg::RectIntersectsRect(first->frame(), visible))
                scrollToObjectAtIndex(index2, GridViewScrollPositionNone, false);
        },
        [weakSelf](bool) {
            // The completion only requests layout, holding the grid weakly.
            if (auto self = weakSelf.lock())
                self->setNeedsLayout();
        });
}

} // namespace toolkit
