/*
 * Lays out and recycles the rows of a scrolling table. rebuildGeometry asks the data source and
 * the delegate for section and row counts and heights, and stores each section's edges. tileCells
 * then requests cells only for rows that meet the visible bounds, hands scrolled-off cells to a
 * reuse queue and places section header and footer views. Touches and swipes go to a
 * TableViewInteraction, which calls back through InteractionTable, while selection and editing
 * state stay in the table. Setters that change geometry clear m_loaded so the next layout pass
 * reloads everything. Inserts and deletes keep visible cells when the data source agrees with the
 * change, and reload otherwise.
 */
#include "platform/ui/table_view.h"

#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/system_text.h"
#include "platform/ui/table_view_interaction.h"
#include "platform/ui/touch.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ui {

namespace {

// Horizontal margin of grouped rows and of the white group drawn behind them.
constexpr double groupedInset = 10;
// Height of a grouped header or footer that has a title and no delegate height.
constexpr double groupedTitledHeight = 36;
const cg::Color groupedBackground { 0.77, 0.8, 0.85 };

// Negative, infinite and NaN heights give the fallback, so setRowHeight(-5) keeps the current row
// height.
double usableHeight(double height, double fallback)
{
    return std::isfinite(height) && height >= 0 ? height : fallback;
}

// A section's built-in header or footer: its title drawn in the table style's look.
class SectionTitleView final : public View {
public:
    SectionTitleView(std::string title, TableViewStyle style, bool footer)
        : View(cg::RectZero), m_title(std::move(title)), m_style(style), m_footer(footer) { }
    std::string_view className() const override { return "UITableViewHeaderFooterView"; }
    std::string accessibilityText() const override { return m_title; }

    // Plain style draws a translucent bar with a white bold title, 12 points in and centred
    // vertically. Grouped style draws a dark title: headers bold, left-aligned and 6 points above
    // the bottom; footers centred and 6 points below the top.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Rect b = bounds();
        if (m_style == TableViewStyle::Plain) {
            context.setFillColor({ 0.58, 0.63, 0.69, 0.9 });
            context.fillRect(b);
            cg::Font font = cg::Font::boldSystemFontOfSize(15);
            context.setFillColor(cg::Color::whiteColor());
            cg::drawInRect(m_title, cg::RectMake(12, (b.size.height - font.lineHeight()) / 2, b.size.width - 24, font.lineHeight()),
                font, cg::LineBreakMode::TailTruncation);
            return;
        }
        cg::Font font = m_footer ? cg::Font::systemFontOfSize(15) : cg::Font::boldSystemFontOfSize(17);
        context.setFillColor({ 0.3, 0.34, 0.42 });
        double y = m_footer ? 6 : b.size.height - font.lineHeight() - 6;
        cg::drawInRect(m_title, cg::RectMake(20, y, b.size.width - 40, font.lineHeight()), font,
            cg::LineBreakMode::TailTruncation, m_footer ? cg::TextAlignment::Center : cg::TextAlignment::Left);
    }

private:
    std::string m_title;
    TableViewStyle m_style;
    bool m_footer;
};

} // namespace

// What the interaction may ask of the table, and no more.
class TableView::InteractionTable final : public TableViewInteraction::Table {
public:
    // Holds a reference; the table owns this object for the table's whole life.
    explicit InteractionTable(TableView& table) : m_table(table) { }
    View& view() override { return m_table; }
    std::optional<IndexPath> rowAtPoint(cg::Point point) const override { return m_table.indexPathForRowAtPoint(point); }
    std::shared_ptr<TableViewCell> cellOfRow(const IndexPath& row) const override { return m_table.cellForRowAtIndexPath(row); }
    std::optional<cg::Rect> rectOfRow(const IndexPath& row) const override { return m_table.rectForRowAtIndexPath(row); }
    bool editing() const override { return m_table.m_editing; }
    bool selectable() const override { return m_table.m_allows_selection; }
    double rowInsetX() const override { return m_table.insetX(); }
    bool canDeleteRow(const IndexPath& row) override { return m_table.canDelete(row); }
    // The delegate's title is used when it gives one; otherwise the platform's localised "Delete".
    std::string deleteTitleForRow(const IndexPath& row) override
    {
        auto delegate = m_table.m_table_delegate.lock();
        if (delegate && delegate->titleForDeleteConfirmationButtonForRowAtIndexPath)
            return delegate->titleForDeleteConfirmationButtonForRowAtIndexPath(m_table, row);
        return systemText("Delete");
    }
    void selectRowFromTouch(const IndexPath& row) override { m_table.selectFromTouch(row); }
    // Keeps the table alive through the data source callback, and checks that the row still
    // exists, since the data may have changed after the button appeared.
    void deleteRow(const IndexPath& row) override
    {
        auto keep = m_table.shared();
        auto source = m_table.m_data_source.lock();
        if (source && m_table.exists(row))
            source->commitEditingStyle(m_table, TableViewCellEditingStyle::Delete, row);
    }

private:
    TableView& m_table; // the table owns this
};

// setUpTable runs only once the shared_ptr owns the table, because it takes a weak reference
// through shared().
std::shared_ptr<TableView> TableView::create(const cg::Rect& frame, TableViewStyle style)
{
    std::shared_ptr<TableView> table(new TableView(frame, style));
    table->setUpTable();
    return table;
}

// m_interaction is built from *m_interaction_table, so m_interaction_table must be declared, and
// therefore initialised, before it.
TableView::TableView(const cg::Rect& frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
    , m_section_header_height(style == TableViewStyle::Grouped ? 10 : 22)
    , m_section_footer_height(style == TableViewStyle::Grouped ? 10 : 22)
    , m_interaction_table(std::make_unique<InteractionTable>(*this))
    , m_interaction(std::make_unique<TableViewInteraction>(*m_interaction_table))
{
}

TableView::~TableView() = default;

void TableView::setUpTable()
{
    setUp();
    setBackgroundColor(m_style == TableViewStyle::Grouped ? groupedBackground : cg::Color::whiteColor());
    setAlwaysBounceVertical(true);
    std::weak_ptr<View> weak = shared();
    // Weak capture, so the recognizer, held by the table, does not keep the table alive.
    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
            self->handleSwipe();
    });
    swipe->setDirection(SwipeGestureRecognizerDirectionLeft | SwipeGestureRecognizerDirectionRight);
    addGestureRecognizer(swipe);
}

// Any new source invalidates the geometry; nothing is asked of it until the next layout.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    m_data_source = std::move(dataSource);
    m_loaded = false;
    setNeedsLayout();
}

// The same object also becomes the scroll delegate, which relies on TableViewDelegate deriving
// from ScrollViewDelegate.
void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    m_table_delegate = delegate;
    if (auto strong = delegate.lock())
        setDelegate(std::static_pointer_cast<ScrollViewDelegate>(strong));
    else
        setDelegate({});
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    m_row_height = usableHeight(height, m_row_height);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height)
{
    m_section_header_height = usableHeight(height, m_section_header_height);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height)
{
    m_section_footer_height = usableHeight(height, m_section_footer_height);
    m_loaded = false;
    setNeedsLayout();
}

// tileCells applies separators to each visible cell on every pass, so no geometry reload is
// needed.
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    m_separator_style = style;
    setNeedsLayout();
}

void TableView::setSeparatorColor(const cg::Color& color)
{
    m_separator_color = color;
    setNeedsLayout();
}

// Index 0 keeps it behind everything; tileCells inserts cells just above it.
void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (m_background_view)
        m_background_view->removeFromSuperview();
    m_background_view = std::move(view);
    if (m_background_view) {
        insertSubviewAtIndex(m_background_view, 0);
        m_background_view->setFrame(bounds());
    }
}

// rebuildGeometry keeps the header's current frame height and stretches it to the table's width.
void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    if (m_table_header_view)
        m_table_header_view->removeFromSuperview();
    m_table_header_view = std::move(view);
    if (m_table_header_view)
        addSubview(m_table_header_view);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    if (m_table_footer_view)
        m_table_footer_view->removeFromSuperview();
    m_table_footer_view = std::move(view);
    if (m_table_footer_view)
        addSubview(m_table_footer_view);
    m_loaded = false;
    setNeedsLayout();
}

double TableView::insetX() const
{
    return m_style == TableViewStyle::Grouped ? groupedInset : 0;
}

// Recomputes every section's y positions from top to bottom and sets the content size. It needs no
// cells and reads heights from the delegate where the delegate provides them.
void TableView::rebuildGeometry()
{
    auto keep = shared();
    m_sections.clear();
    auto source = m_data_source.lock();
    auto delegate = m_table_delegate.lock();
    // The table header comes first; a negative height counts as 0.
    double y = m_table_header_view ? std::max(0.0, m_table_header_view->frame().size.height) : 0;
    if (m_table_header_view)
        m_table_header_view->setFrame(cg::RectMake(0, 0, bounds().size.width, y));
    long sections = source ? std::max(0L, source->numberOfSectionsInTableView(*this)) : 0;
    bool grouped = m_style == TableViewStyle::Grouped;
    for (long s = 0; s < sections; ++s) {
        Section section;
        section.top = y;
        section.headerTitle = source->titleForHeaderInSection(*this, s);
        section.footerTitle = source->titleForFooterInSection(*this, s);
        // A section counts as having a header when it has a title, or when the delegate can make
        // header views at all.
        bool headerShown = !section.headerTitle.empty() || (delegate && delegate->viewForHeaderInSection);
        bool footerShown = !section.footerTitle.empty() || (delegate && delegate->viewForFooterInSection);
        // A grouped section with a title gets 36 points. A shown header without a title gets the
        // section header height. An absent header gives 0 in plain style, but grouped style keeps
        // the section header height as spacing, so untitled groups sit 10 points apart by default.
        double header = headerShown ? (grouped && !section.headerTitle.empty() ? groupedTitledHeight : m_section_header_height)
                                    : (grouped ? m_section_header_height : 0);
        double footer = footerShown ? (grouped && !section.footerTitle.empty() ? groupedTitledHeight : m_section_footer_height)
                                    : (grouped ? m_section_footer_height : 0);
        // A delegate height overrides all of this, and an invalid one becomes 0.
        if (delegate && delegate->heightForHeaderInSection)
            header = usableHeight(delegate->heightForHeaderInSection(*this, s), 0);
        if (delegate && delegate->heightForFooterInSection)
            footer = usableHeight(delegate->heightForFooterInSection(*this, s), 0);
        section.headerHeight = header;
        section.footerHeight = footer;
        y += header;
        long rows = std::max(0L, source->numberOfRowsInSection(*this, s));
        // rowTops holds one more entry than there are rows: each row's top, then the bottom of the
        // last row. Three 44-point rows starting at 36 give 36, 80, 124 and 168.
        section.rowTops.reserve(static_cast<size_t>(rows) + 1);
        section.rowTops.push_back(y);
        for (long r = 0; r < rows; ++r) {
            double h = m_row_height;
            // An invalid delegate row height falls back to the table's row height, not to 0.
            if (delegate && delegate->heightForRowAtIndexPath)
                h = usableHeight(delegate->heightForRowAtIndexPath(*this, { s, r }), m_row_height);
            y += h;
            section.rowTops.push_back(y);
        }
        y += footer;
        m_sections.push_back(std::move(section));
    }
    if (m_table_footer_view) {
        double h = std::max(0.0, m_table_footer_view->frame().size.height);
        m_table_footer_view->setFrame(cg::RectMake(0, y, bounds().size.width, h));
        y += h;
    }
    // The content width is the current bounds width, which layoutSubviews compares to detect a
    // resize.
    setContentSize({ bounds().size.width, y });
    m_loaded = true;
}

// Counts come from the stored geometry rather than from the data source, so they describe the
// table as it was last built.
long TableView::numberOfRowsInSection(long section) const
{
    if (section < 0 || section >= numberOfSections())
        return 0;
    return static_cast<long>(m_sections[static_cast<size_t>(section)].rowTops.size()) - 1;
}

bool TableView::exists(const IndexPath& indexPath) const
{
    return indexPath.row >= 0 && indexPath.row < numberOfRowsInSection(indexPath.section);
}

std::optional<cg::Rect> TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const
{
    if (!exists(indexPath))
        return std::nullopt;
    const auto& tops = m_sections[static_cast<size_t>(indexPath.section)].rowTops;
    auto r = static_cast<size_t>(indexPath.row);
    return cg::RectMake(insetX(), tops[r], bounds().size.width - 2 * insetX(), tops[r + 1] - tops[r]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(cg::Point point) const
{
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& tops = m_sections[s].rowTops;
        if (point.y < tops.front() || point.y >= tops.back())
            continue;
        // upper_bound finds the first edge past y, and the row before it contains y. With tops 36,
        // 80, 124 and 168 and y = 100, it returns edge 124 at index 2, so the row is 1. Points in
        // headers, footers or gaps match no row.
        auto it = std::upper_bound(tops.begin(), tops.end(), point.y);
        long row = static_cast<long>(it - tops.begin()) - 1;
        if (row >= 0 && row < static_cast<long>(tops.size()) - 1)
            return IndexPath { static_cast<long>(s), row };
    }
    return std::nullopt;
}

// Only visible cells are searched, so a cell in the reuse queue has no row.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    for (auto& [indexPath, visible] : m_visible)
        if (visible.get() == &cell)
            return indexPath;
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    auto it = m_visible.find(indexPath);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [indexPath, cell] : m_visible)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> paths;
    for (auto& [indexPath, cell] : m_visible)
        paths.push_back(indexPath);
    return paths;
}

// Last in, first out; the cell is prepared for reuse before it is returned. An unknown identifier
// or an empty queue gives null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto it = m_reuse_queue.find(identifier);
    if (it == m_reuse_queue.end() || it->second.empty())
        return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::enqueue(std::shared_ptr<TableViewCell> cell)
{
    // The interaction hears that the cell is leaving before it is removed from the table.
    m_interaction->cellLeftRow(*cell);
    cell->removeFromSuperview();
    // Cells without an identifier are not handed out again.
    if (!cell->reuseIdentifier().empty())
        m_reuse_queue[cell->reuseIdentifier()].push_back(std::move(cell));
}

void TableView::dropAllCells()
{
    // The map is moved out before enqueuing, so nothing called during enqueue sees these cells as
    // visible. clear() puts the moved-from map into a known empty state.
    auto visible = std::move(m_visible);
    m_visible.clear();
    for (auto& [indexPath, cell] : visible)
        enqueue(cell);
    for (auto& [key, view] : m_section_views)
        view->removeFromSuperview();
    m_section_views.clear();
}

// A full reload hides any delete confirmation, returns all cells and section views, drops the
// selection, rebuilds the geometry and re-tiles.
void TableView::reloadData()
{
    auto keep = shared();
    m_interaction->hideDeleteConfirmation();
    dropAllCells();
    m_selected.reset();
    rebuildGeometry();
    cg::Point offset = contentOffset(), max = maximumContentOffset();
    // Pulls the offset back when the content has shrunk below it, but not during a drag, so the
    // finger keeps control.
    if (offset.y > max.y && !isDragging())
        setContentOffset({ offset.x, max.y });
    tileCells();
}

// Only visible rows are reloaded: their cells are returned and tileCells asks the data source
// again. Off-screen rows are asked for when they scroll in anyway.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation)
{
    for (const auto& indexPath : indexPaths) {
        auto it = m_visible.find(indexPath);
        if (it == m_visible.end())
            continue;
        auto cell = it->second;
        m_visible.erase(it);
        enqueue(cell);
    }
    tileCells();
}

// Inserts rows while keeping visible cells, provided the data source already reports the new
// counts.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation)
{
    auto keep = shared();
    auto source = m_data_source.lock();
    std::set<IndexPath> inserted(indexPaths.begin(), indexPaths.end());
    std::vector<long> expected;
    for (long s = 0; s < numberOfSections(); ++s)
        expected.push_back(numberOfRowsInSection(s));
    // The expected count per section is the old count plus the inserts; the set counts each
    // repeated path once. A section of 3 rows with inserts at rows 1 and 3 expects 5, and the
    // source must report 5.
    for (const auto& indexPath : inserted) {
        if (indexPath.section >= 0 && indexPath.section < numberOfSections())
            ++expected[static_cast<size_t>(indexPath.section)];
    }
    bool consistent = source && source->numberOfSectionsInTableView(*this) == numberOfSections();
    for (long s = 0; consistent && s < numberOfSections(); ++s)
        consistent = source->numberOfRowsInSection(*this, s) == expected[static_cast<size_t>(s)];
    // Every inserted path must also fall inside the new count of an existing section. A path in a
    // section that does not exist yet makes the change inconsistent.
    for (const auto& indexPath : inserted)
        consistent = consistent && indexPath.row >= 0 && indexPath.section >= 0 && indexPath.section < numberOfSections()
            && indexPath.row < expected[static_cast<size_t>(indexPath.section)];
    if (!consistent) {
        ns::log("TableView: rows inserted do not match the data source's counts; reloading");
        reloadData();
        return;
    }
    m_interaction->hideDeleteConfirmation();
    // Rows after an inserted one move down by one per inserted row before them.
    auto moved = [&](IndexPath p) {
        // Visited in ascending order, each inserted row at or before p's current row pushes p down
        // one. With inserts at 1 and 3, old row 1 becomes 2 and old row 2 becomes 4.
        for (const auto& i : inserted)
            if (i.section == p.section && i.row <= p.row)
                ++p.row;
        return p;
    };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible;
    for (auto& [indexPath, cell] : m_visible)
        visible[moved(indexPath)] = cell;
    m_visible = std::move(visible);
    // The selection follows its row.
    if (m_selected)
        m_selected = moved(*m_selected);
    rebuildGeometry();
    tileCells();
}

// Deletes rows while keeping the other visible cells, provided the data source already reports the
// reduced counts.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation)
{
    auto keep = shared();
    auto source = m_data_source.lock();
    std::set<IndexPath> deleted(indexPaths.begin(), indexPaths.end());
    bool consistent = source && source->numberOfSectionsInTableView(*this) == numberOfSections();
    // Every deleted path must exist in the current geometry.
    for (const auto& indexPath : deleted)
        consistent = consistent && exists(indexPath);
    for (long s = 0; consistent && s < numberOfSections(); ++s) {
        long gone = std::count_if(deleted.begin(), deleted.end(), [s](const IndexPath& p) { return p.section == s; });
        consistent = source->numberOfRowsInSection(*this, s) == numberOfRowsInSection(s) - gone;
    }
    if (!consistent) {
        ns::log("TableView: rows deleted do not match the data source's counts; reloading");
        reloadData();
        return;
    }
    m_interaction->hideDeleteConfirmation();
    // Each row moves up by the number of deleted rows before it in its section. With 5 rows and
    // rows 1 and 3 deleted, the source must report 3, and old row 4 becomes row 2.
    auto moved = [&](IndexPath p) {
        long before = std::count_if(deleted.begin(), deleted.end(),
            [&](const IndexPath& d) { return d.section == p.section && d.row < p.row; });
        p.row -= before;
        return p;
    };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible;
    for (auto& [indexPath, cell] : m_visible) {
        // Cells of deleted rows go to the reuse queue; the others are stored again under their new
        // rows.
        if (deleted.count(indexPath))
            enqueue(cell);
        else
            visible[moved(indexPath)] = cell;
    }
    m_visible = std::move(visible);
    // A deleted selected row clears the selection.
    if (m_selected)
        m_selected = deleted.count(*m_selected) ? std::nullopt : std::optional(moved(*m_selected));
    rebuildGeometry();
    cg::Point offset = contentOffset(), max = maximumContentOffset();
    if (offset.y > max.y && !isDragging())
        setContentOffset({ offset.x, max.y });
    tileCells();
}

// A change of width forces a full reload, since row rects, the header and footer frames and the
// content width all follow the bounds width.
void TableView::layoutSubviews()
{
    if (!m_loaded || contentSize().width != bounds().size.width)
        reloadData();
    else
        tileCells();
}

// Scrolling re-tiles only once geometry exists, so scrolling before the first layout asks nothing
// of the data source.
void TableView::contentOffsetDidChange()
{
    if (m_loaded)
        tileCells();
}

// Makes the visible cells match the visible rows. It finds the needed rows, returns the other
// cells, asks for missing ones, then reapplies separators and frames to each cell.
void TableView::tileCells()
{
    auto keep = shared();
    // A scroll view's bounds are the visible part of its content, so their origin is the content
    // offset.
    cg::Rect visible = bounds();
    if (m_background_view)
        m_background_view->setFrame(visible);
    std::set<IndexPath> needed;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& tops = m_sections[s].rowTops;
        // Sections without rows, or lying wholly above or below the visible rect, are skipped.
        if (tops.size() < 2 || tops.back() <= visible.origin.y || tops.front() >= cg::RectGetMaxY(visible))
            continue;
        auto first = std::upper_bound(tops.begin(), tops.end(), visible.origin.y);
        // Starts at the row containing the visible top, or at row 0 when the section begins below
        // the top.
        size_t row = first == tops.begin() ? 0 : static_cast<size_t>(first - tops.begin()) - 1;
        for (; row + 1 < tops.size() && tops[row] < cg::RectGetMaxY(visible); ++row) {
            // A row is needed while it starts above the visible bottom and either has height or
            // starts at or below the top; a zero-height row just above the top is left out.
            if (tops[row + 1] > tops[row] || tops[row] >= visible.origin.y)
                needed.insert({ static_cast<long>(s), static_cast<long>(row) });
        }
    }
    // Unneeded cells are returned before new ones are requested, so the data source can dequeue
    // them for rows coming into view in this same pass.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (needed.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        it = m_visible.erase(it);
        enqueue(cell);
    }
    auto source = m_data_source.lock();
    bool grouped = m_style == TableViewStyle::Grouped;
    for (const auto& indexPath : needed) {
        // operator[] creates an empty entry, which is erased below when the data source returns no
        // cell.
        auto& cell = m_visible[indexPath];
        if (!cell) {
            auto made = source ? source->cellForRowAtIndexPath(*this, indexPath) : nullptr;
            if (!made) {
                ns::log("TableView: the data source gave no cell for row %ld of section %ld", indexPath.row, indexPath.section);
                m_visible.erase(indexPath);
                continue;
            }
            cell = made;
            // Cells are inserted at the back (index 0, or just above the background view), so
            // section views and the table header and footer stay above them.
            if (cell->superview() != this) {
                if (m_background_view)
                    insertSubviewAbove(cell, m_background_view.get());
                else
                    insertSubviewAtIndex(cell, 0);
            }
            // In a grouped table, a cell without its own background view loses its background
            // colour, so the white group drawn in drawRect shows through.
            if (grouped && !cell->backgroundView())
                cell->setBackgroundColor(std::nullopt);
            // Selection and editing are set only on newly obtained cells; cells already visible
            // keep what the selection and editing methods gave them.
            cell->setSelected(m_selected == indexPath);
            cell->setEditing(m_editing && editingStyleFor(indexPath) == TableViewCellEditingStyle::Delete);
        }
        // A grouped table's separators belong to the rounded group background; a cell that brings
        // its own background view replaces that, separator and all.
        bool lastInGroup = grouped && indexPath.row == numberOfRowsInSection(indexPath.section) - 1;
        bool ownBackground = grouped && cell->backgroundView();
        cell->setSeparator(lastInGroup || ownBackground ? TableViewCellSeparatorStyle::None : m_separator_style, m_separator_color);
        // The rect is present, because every needed path came from the current geometry.
        cell->setFrame(*rectForRowAtIndexPath(indexPath));
    }
    tileSectionViews(visible);
    // The delete button is raised above any cells inserted in this pass.
    m_interaction->keepDeleteButtonOnTop();
    // Grouped backgrounds depend on the visible rect, so the table redraws on every pass.
    setNeedsDisplay();
}

// Keeps a view, keyed by section and footer flag, for each header or footer that has height and
// meets the visible rect, and removes the rest. A header starts at section.top; a footer starts at
// the bottom of the last row.
void TableView::tileSectionViews(const cg::Rect& visible)
{
    auto delegate = m_table_delegate.lock();
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section& section = m_sections[s];
        for (bool footer : { false, true }) {
            double top = footer ? section.rowTops.back() : section.top;
            double height = footer ? section.footerHeight : section.headerHeight;
            cg::Rect frame = cg::RectMake(0, top, bounds().size.width, height);
            auto key = std::make_pair(static_cast<long>(s), footer);
            auto it = m_section_views.find(key);
            bool shows = height > 0 && cg::RectIntersectsRect(frame, visible);
            if (!shows) {
                if (it != m_section_views.end()) {
                    it->second->removeFromSuperview();
                    m_section_views.erase(it);
                }
                continue;
            }
            if (it == m_section_views.end()) {
                std::shared_ptr<View> view;
                // A delegate view is used first, and a title falls back to the built-in
                // SectionTitleView. With neither, nothing is stored, so the delegate is asked
                // again on the next pass.
                auto slot = footer ? (delegate ? delegate->viewForFooterInSection : nullptr)
                                   : (delegate ? delegate->viewForHeaderInSection : nullptr);
                if (slot)
                    view = slot(*this, static_cast<long>(s));
                const std::string& title = footer ? section.footerTitle : section.headerTitle;
                if (!view && !title.empty())
                    view = std::shared_ptr<View>(new SectionTitleView(title, m_style, footer));
                if (!view)
                    continue;
                addSubview(view);
                it = m_section_views.emplace(key, view).first;
            }
            // Frames are reapplied on every pass, so existing views follow changes of width.
            it->second->setFrame(frame);
        }
    }
}

// Only grouped tables draw here: a white rounded rectangle with a grey 1-point border behind each
// section's rows. Sections without rows have zero height and are skipped.
void TableView::drawRect(cg::Context& context, const cg::Rect&)
{
    if (m_style != TableViewStyle::Grouped)
        return;
    // The rounded white group behind each section's rows.
    cg::Rect visible = bounds();
    for (const Section& section : m_sections) {
        cg::Rect group = cg::RectMake(groupedInset, section.rowTops.front(), visible.size.width - 2 * groupedInset,
            section.rowTops.back() - section.rowTops.front());
        if (group.size.height <= 0 || group.size.width <= 0 || !cg::RectIntersectsRect(group, visible))
            continue;
        // Very tall groups are drawn only around what shows, so huge tables stay cheap.
        if (group.size.height > 4 * visible.size.height + 40) {
            // Cut to 20 points beyond the visible rect, so the rounded corners at the cut lie off
            // screen. In a 460-point view, groups taller than 1880 points are cut.
            double top = std::max(group.origin.y, visible.origin.y - 20);
            double bottom = std::min(cg::RectGetMaxY(group), cg::RectGetMaxY(visible) + 20);
            group = cg::RectMake(group.origin.x, top, group.size.width, bottom - top);
        }
        cg::Path path;
        // Inset by half a point, so the 1-point stroke, centred on the path, stays inside the
        // group rect.
        path.addRoundedRect(cg::RectInset(group, 0.5, 0.5), 9);
        context.setFillColor(cg::Color::whiteColor());
        context.addPath(path);
        context.fillPath();
        context.setStrokeColor({ 0.67, 0.67, 0.67 });
        context.setLineWidth(1);
        context.addPath(path);
        context.strokePath();
    }
}

// The finger: the interaction decides; selection and editing are the table's.

void TableView::touchesBegan(const TouchSet& touches, Event*)
{
    m_interaction->touchesBegan(touches);
}

void TableView::touchesMoved(const TouchSet&, Event*) { }

void TableView::touchesCancelled(const TouchSet&, Event*)
{
    m_interaction->touchesCancelled();
}

void TableView::touchesEnded(const TouchSet& touches, Event*)
{
    // Keeps the table alive while the interaction's callbacks run.
    auto keep = shared();
    m_interaction->touchesEnded(touches);
}

void TableView::handleSwipe()
{
    // The swipe's location is read from the first swipe recognizer on the table, which setUpTable
    // installed.
    auto recognizer = std::find_if(gestureRecognizers().begin(), gestureRecognizers().end(),
        [](auto& r) { return dynamic_cast<SwipeGestureRecognizer*>(r.get()) != nullptr; });
    if (recognizer != gestureRecognizers().end())
        m_interaction->swiped((*recognizer)->locationInView(this));
}

// Selection from a tap, with delegate callbacks. willSelect may redirect to another row or cancel
// by returning nothing, and a target that does not exist is ignored.
void TableView::selectFromTouch(const IndexPath& touched)
{
    if (!m_allows_selection)
        return;
    auto delegate = m_table_delegate.lock();
    std::optional<IndexPath> target = touched;
    if (delegate && delegate->willSelectRowAtIndexPath)
        target = delegate->willSelectRowAtIndexPath(*this, touched);
    if (!target || !exists(*target))
        return;
    // A different previous row is deselected, and the delegate told, before the new row is
    // selected. Tapping the selected row again skips the deselection but still calls didSelect.
    if (m_selected && *m_selected != *target) {
        IndexPath old = *m_selected;
        m_selected.reset();
        if (auto cell = cellForRowAtIndexPath(old))
            cell->setSelected(false);
        if (delegate && delegate->didDeselectRowAtIndexPath)
            delegate->didDeselectRowAtIndexPath(*this, old);
    }
    m_selected = target;
    if (auto cell = cellForRowAtIndexPath(*target))
        cell->setSelected(true);
    if (delegate && delegate->didSelectRowAtIndexPath)
        delegate->didSelectRowAtIndexPath(*this, *target);
}

// Selection by program: no delegate callbacks, and the table scrolls to the row unless position is
// None.
void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated, TableViewScrollPosition position)
{
    if (!exists(indexPath))
        return;
    if (m_selected)
        if (auto cell = cellForRowAtIndexPath(*m_selected))
            cell->setSelected(false);
    m_selected = indexPath;
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(true);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    // Only the selected row can be deselected; any other path is ignored.
    if (m_selected != indexPath)
        return;
    m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    // Builds the geometry first, so a scroll requested before the first layout still finds the
    // row.
    if (!m_loaded)
        reloadData();
    auto rect = rectForRowAtIndexPath(indexPath);
    if (!rect) {
        ns::log("TableView: cannot scroll to row %ld of section %ld, which does not exist", indexPath.row, indexPath.section);
        return;
    }
    double h = bounds().size.height;
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(*rect, animated);
        return;
    case TableViewScrollPosition::Top: y = rect->origin.y; break;
    // Middle centres the row: a row from 400 to 444 in a 460-point view gives y = 422 - 230 = 192.
    case TableViewScrollPosition::Middle: y = cg::RectGetMidY(*rect) - h / 2; break;
    case TableViewScrollPosition::Bottom: y = cg::RectGetMaxY(*rect) - h; break;
    }
    // Clamped so the offset never passes either end of the content.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({ contentOffset().x, y }, animated);
}

void TableView::setEditing(bool editing, bool)
{
    // Only rows whose editing style is Delete show the editing state; the animated flag is
    // ignored.
    m_editing = editing;
    m_interaction->hideDeleteConfirmation();
    for (auto& [indexPath, cell] : m_visible)
        cell->setEditing(editing && editingStyleFor(indexPath) == TableViewCellEditingStyle::Delete);
}

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& indexPath)
{
    auto delegate = m_table_delegate.lock();
    if (delegate && delegate->editingStyleForRowAtIndexPath)
        return delegate->editingStyleForRowAtIndexPath(*this, indexPath);
    // Without the delegate function, every row's editing style is Delete.
    return TableViewCellEditingStyle::Delete;
}

bool TableView::canDelete(const IndexPath& indexPath)
{
    // A row can be deleted only when the data source exists, implements commit and calls the row
    // editable, and the row exists with the Delete style.
    auto source = m_data_source.lock();
    return source && source->implementsCommitEditingStyle() && exists(indexPath)
        && source->canEditRowAtIndexPath(*this, indexPath) && editingStyleFor(indexPath) == TableViewCellEditingStyle::Delete;
}

} // namespace ui
