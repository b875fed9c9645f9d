// ui::TableView: a scrolling list of rows in sections (the platform's UITableView), plain or
// grouped.
//
// For: asking a data source for sections, rows and cells, placing the rows (heights from the
// delegate or rowHeight) with section headers and footers, keeping only the cells of visible
// rows (others go to a reuse queue by identifier), selection by tap, deselection, inserting and
// deleting rows, and deleting through editing mode or a sideways swipe on a row.
// Not for: what a row shows (TableViewCell) or keeping the data (the data source).
// Rules:
//  - Main thread only. Neither the data source nor the delegate is owned.
//  - The data source's counts are read at reloadData (and when first laid out), and after
//    inserts and deletes, which check them: a count that does not add up is logged and the
//    table reloads, rather than showing rows that do not exist.
//  - Cells are asked for on layout, only for rows in the visible bounds; a cell whose row
//    leaves the bounds goes to the reuse queue (prepareForReuse runs when it is handed out).
//  - Negative, not finite or missing heights count as rowHeight (rows) or zero (headers).
//  - Inserting and deleting take effect at once (no row animation); the callbacks are as the
//    platform makes them.
#pragma once

#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TableView;
class TableViewInteraction;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfRowsInSection(TableView& tableView, long section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;

    virtual long numberOfSectionsInTableView(TableView&) { return 1; }
    // Empty: no title.
    virtual std::string titleForHeaderInSection(TableView&, long) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, long) { return {}; }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Rows can be deleted (by editing mode or swipe) only when this answers true.
    virtual bool implementsCommitEditingStyle() const { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) { }
};

// Every slot is optional; an empty slot leaves the table's own behaviour.
class TableViewDelegate : public ScrollViewDelegate {
public:
    std::function<double(TableView&, const IndexPath&)> heightForRowAtIndexPath;
    std::function<double(TableView&, long section)> heightForHeaderInSection;
    std::function<double(TableView&, long section)> heightForFooterInSection;
    std::function<std::shared_ptr<View>(TableView&, long section)> viewForHeaderInSection;
    std::function<std::shared_ptr<View>(TableView&, long section)> viewForFooterInSection;
    // Answers the row to select instead, or nothing to select none.
    std::function<std::optional<IndexPath>(TableView&, const IndexPath&)> willSelectRowAtIndexPath;
    std::function<void(TableView&, const IndexPath&)> didSelectRowAtIndexPath;
    std::function<void(TableView&, const IndexPath&)> didDeselectRowAtIndexPath;
    std::function<TableViewCellEditingStyle(TableView&, const IndexPath&)> editingStyleForRowAtIndexPath;
    std::function<std::string(TableView&, const IndexPath&)> titleForDeleteConfirmationButtonForRowAtIndexPath;
};

class TableView : public ScrollView {
public:
    static std::shared_ptr<TableView> create(const cg::Rect& frame, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    std::string_view className() const override { return "UITableView"; }

    TableViewStyle style() const { return m_style; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_data_source.lock(); }
    // Also the scroll view's delegate.
    void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_table_delegate.lock(); }

    // Heights; the defaults are 44 for rows and, for headers and footers, 22 (plain) or 10
    // (grouped), more when a title shows.
    double rowHeight() const { return m_row_height; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_section_header_height; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_section_footer_height; }
    void setSectionFooterHeight(double height);

    TableViewCellSeparatorStyle separatorStyle() const { return m_separator_style; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    const cg::Color& separatorColor() const { return m_separator_color; }
    void setSeparatorColor(const cg::Color& color);
    // Behind the rows, filling the table's frame.
    const std::shared_ptr<View>& backgroundView() const { return m_background_view; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Above the first section and below the last; their heights are their frames'.
    const std::shared_ptr<View>& tableHeaderView() const { return m_table_header_view; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_table_footer_view; }
    void setTableFooterView(std::shared_ptr<View> view);
    bool allowsSelection() const { return m_allows_selection; }
    void setAllowsSelection(bool allows) { m_allows_selection = allows; }

    void reloadData();
    // Asks again for the cells of these rows (when visible).
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    // The data source must already answer the new counts.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);

    // A cell waiting in the reuse queue under the identifier; nil when none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell of a visible row; nil otherwise.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    // In the table's bounds space; nothing outside every row.
    std::optional<IndexPath> indexPathForRowAtPoint(cg::Point point) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // Nothing for a row that does not exist.
    std::optional<cg::Rect> rectForRowAtIndexPath(const IndexPath& indexPath) const;
    long numberOfSections() const { return static_cast<long>(m_sections.size()); }
    // 0 for a section that does not exist.
    long numberOfRowsInSection(long section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // Programmatic: the delegate is not called. Rows that do not exist are ignored.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    TableView(const cg::Rect& frame, TableViewStyle style);
    // Installs the recognisers and the look; factories (also subclasses') call it once shared.
    void setUpTable();
    void contentOffsetDidChange() override;

private:
    struct Section {
        double top = 0;          // header's top, in content space
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops; // row i spans rowTops[i]..rowTops[i+1]; one more than rows
        std::string headerTitle;
        std::string footerTitle;
        double bottom() const { return rowTops.back() + footerHeight; }
    };
    class InteractionTable;

    void rebuildGeometry();
    bool exists(const IndexPath& indexPath) const;
    void tileCells();
    void tileSectionViews(const cg::Rect& visible);
    void enqueue(std::shared_ptr<TableViewCell> cell);
    void dropAllCells();
    double insetX() const;
    void selectFromTouch(const IndexPath& indexPath);
    void handleSwipe();
    TableViewCellEditingStyle editingStyleFor(const IndexPath& indexPath);
    bool canDelete(const IndexPath& indexPath);

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_data_source;
    std::weak_ptr<TableViewDelegate> m_table_delegate;
    std::vector<Section> m_sections;
    bool m_loaded = false;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reuse_queue;
    std::map<std::pair<long, bool>, std::shared_ptr<View>> m_section_views; // (section, footer)
    std::shared_ptr<View> m_background_view;
    std::shared_ptr<View> m_table_header_view;
    std::shared_ptr<View> m_table_footer_view;
    std::optional<IndexPath> m_selected;
    double m_row_height = 44;
    double m_section_header_height;
    double m_section_footer_height;
    cg::Color m_separator_color { 0.88, 0.88, 0.88 };
    TableViewCellSeparatorStyle m_separator_style = TableViewCellSeparatorStyle::SingleLine;
    bool m_allows_selection = true;
    bool m_editing = false;
    // Touches, swipes and the delete button; it reaches the table only through its adapter.
    std::unique_ptr<InteractionTable> m_interaction_table;
    std::unique_ptr<TableViewInteraction> m_interaction;
};

} // namespace ui
