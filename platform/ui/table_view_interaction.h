// ui::TableViewInteraction: a table's answers to the finger — a touched row highlighted and then
// selected, the editing control's tap, and the delete button that it or a sideways swipe shows,
// with the row's content slid aside for it.
//
// For: TableView, which owns one and hands it its touches and swipes.
// Not for: rows, selection or the data source: the interaction reaches them only through Table,
// the narrow interface its table view gives it, so that the table uses the interaction and
// never the other way round.
// Rules: main thread only; the table outlives its interaction.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/index_path.h"
#include "platform/ui/responder.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class TableViewCell;
class View;

class TableViewInteraction {
public:
    // What the interaction asks of its table.
    class Table {
    public:
        virtual ~Table() = default;
        // The table's view: where touches are located and the delete button shows.
        virtual View& view() = 0;
        virtual std::optional<IndexPath> rowAtPoint(cg::Point point) const = 0;
        virtual std::shared_ptr<TableViewCell> cellOfRow(const IndexPath& row) const = 0;
        virtual std::optional<cg::Rect> rectOfRow(const IndexPath& row) const = 0;
        virtual bool editing() const = 0;
        virtual bool selectable() const = 0;
        // How far in from the left the rows start; in editing mode the control lies there.
        virtual double rowInsetX() const = 0;
        virtual bool canDeleteRow(const IndexPath& row) = 0;
        virtual std::string deleteTitleForRow(const IndexPath& row) = 0;
        // A tap chose the row: the table asks its delegate and selects.
        virtual void selectRowFromTouch(const IndexPath& row) = 0;
        // The delete button was tapped for the row.
        virtual void deleteRow(const IndexPath& row) = 0;
    };

    explicit TableViewInteraction(Table& table);
    ~TableViewInteraction();
    TableViewInteraction(const TableViewInteraction&) = delete;
    TableViewInteraction& operator=(const TableViewInteraction&) = delete;

    void touchesBegan(const TouchSet& touches);
    void touchesEnded(const TouchSet& touches);
    void touchesCancelled();
    // A sideways swipe ended at `location` (in the table's view).
    void swiped(cg::Point location);
    void showDeleteConfirmation(const IndexPath& row);
    void hideDeleteConfirmation();
    // After the rows were laid out again: the button stays above them.
    void keepDeleteButtonOnTop();
    // The cell leaves its row (scrolled out, reloaded): when its content slid aside for the
    // button, the button goes with the row, and the cell goes back unshifted.
    void cellLeftRow(const TableViewCell& cell);

private:
    class DeleteButton;
    std::optional<IndexPath> rowOf(const TouchSet& touches) const;
    void commitDelete();

    Table& m_table; // the table owns the interaction
    std::shared_ptr<View> m_delete_button;
    std::optional<IndexPath> m_delete_row;
    // The cell whose content slid aside for the button.
    std::weak_ptr<TableViewCell> m_slid_cell;
    std::optional<IndexPath> m_touched;
};

} // namespace ui
