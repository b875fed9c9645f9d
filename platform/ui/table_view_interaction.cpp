/*
 * Turns the table's touches into row highlighting, row selection and the delete confirmation, and
 * reaches the table only through its Table interface. touchesBegan remembers the touched row and
 * highlights its cell. touchesEnded removes the highlight and, if the finger lifts over the same
 * row, selects it; in editing mode a tap in the control's room opens the delete button instead.
 * m_delete_button, m_delete_row and m_slid_cell describe the open button together:
 * showDeleteConfirmation sets them, hideDeleteConfirmation clears them and slides the cell back,
 * and a tap on the button runs commitDelete.
 */
#include "platform/ui/table_view_interaction.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

#include <algorithm>

namespace ui {

namespace {

// Room on the left of a row, in editing mode, where a tap hits the delete control.
constexpr double editControlRoom = 42;

} // namespace

// The button a swipe (or the editing control) shows on a row; a tap on it deletes the row.
class TableViewInteraction::DeleteButton final : public View {
public:
    DeleteButton(TableViewInteraction& interaction, std::string title)
        : View(cg::RectZero), m_interaction(interaction), m_title(std::move(title)) { }
    std::string_view className() const override { return "UITableViewCellDeleteConfirmationControl"; }
    std::string accessibilityText() const override { return m_title; }

    // A red rounded rect with the title centred in it, inset 4 on each side and truncated at the
    // tail when it does not fit.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Rect b = bounds();
        cg::Path path;
        path.addRoundedRect(b, 5);
        context.setFillColor({ 0.82, 0.1, 0.1 });
        context.addPath(path);
        context.fillPath();
        cg::Font font = cg::Font::boldSystemFontOfSize(14);
        context.setFillColor(cg::Color::whiteColor());
        cg::drawInRect(m_title, cg::RectMake(4, (b.size.height - font.lineHeight()) / 2, b.size.width - 8, font.lineHeight()),
            font, cg::LineBreakMode::TailTruncation, cg::TextAlignment::Center);
    }

    // The button takes its touches itself, so the row under it is not selected.
    void touchesBegan(const TouchSet&, Event*) override { }
    void touchesMoved(const TouchSet&, Event*) override { }
    void touchesCancelled(const TouchSet&, Event*) override { }
    // The row is deleted only if the finger lifts inside the button, so dragging off the button
    // before lifting deletes nothing.
    void touchesEnded(const TouchSet& touches, Event*) override
    {
        if (!touches.empty() && pointInside(touches.front()->locationInView(this), nullptr))
            m_interaction.commitDelete();
    }

private:
    TableViewInteraction& m_interaction; // shown only while the interaction holds it
    std::string m_title;
};

TableViewInteraction::TableViewInteraction(Table& table)
    : m_table(table)
{
}

TableViewInteraction::~TableViewInteraction() = default;

// Only the first touch counts; an empty set gives no row.
std::optional<IndexPath> TableViewInteraction::rowOf(const TouchSet& touches) const
{
    if (touches.empty())
        return std::nullopt;
    return m_table.rowAtPoint(touches.front()->locationInView(&m_table.view()));
}

void TableViewInteraction::touchesBegan(const TouchSet& touches)
{
    // Cleared first, so that a touch which only hides the button leaves touchesEnded nothing to
    // act on.
    m_touched.reset();
    if (m_delete_button) {
        // A touch elsewhere while the delete button shows only puts the button away.
        hideDeleteConfirmation();
        return;
    }
    m_touched = rowOf(touches);
    // While editing, or when the table is not selectable, nothing is highlighted, but the row is
    // still remembered so that touchesEnded can handle editing taps.
    if (m_touched && !m_table.editing() && m_table.selectable())
        if (auto cell = m_table.cellOfRow(*m_touched))
            cell->setHighlighted(true);
}

void TableViewInteraction::touchesCancelled()
{
    if (m_touched)
        if (auto cell = m_table.cellOfRow(*m_touched))
            cell->setHighlighted(false);
    m_touched.reset();
}

void TableViewInteraction::touchesEnded(const TouchSet& touches)
{
    // The row is copied and then cleared, so the state is reset on every return path below.
    auto touched = m_touched;
    m_touched.reset();
    if (!touched)
        return;
    if (auto cell = m_table.cellOfRow(*touched))
        cell->setHighlighted(false);
    // Lifting over another row, or outside any row, cancels the selection; an empty optional never
    // equals a row.
    if (rowOf(touches) != touched)
        return;
    if (m_table.editing()) {
        double x = touches.front()->locationInView(&m_table.view()).x;
        // x is in the table view's coordinates. With a row inset of 0, only taps left of 42 open
        // the button, and only for rows the table lets the user delete.
        if (x < m_table.rowInsetX() + editControlRoom && m_table.canDeleteRow(*touched))
            showDeleteConfirmation(*touched);
        return;
    }
    m_table.selectRowFromTouch(*touched);
}

void TableViewInteraction::swiped(cg::Point location)
{
    // While editing, swipes are ignored; in that mode the button opens from a tap on the control
    // instead.
    if (m_table.editing())
        return;
    auto row = m_table.rowAtPoint(location);
    if (row && m_table.canDeleteRow(*row))
        showDeleteConfirmation(*row);
}

void TableViewInteraction::showDeleteConfirmation(const IndexPath& row)
{
    // Hiding first means at most one button shows. If the row has no rect, the old button is still
    // gone and no new one appears.
    hideDeleteConfirmation();
    std::string title = m_table.deleteTitleForRow(row);
    auto rect = m_table.rectOfRow(row);
    if (!rect)
        return;
    // The button is as wide as the title plus 8 on each side, but at least 64: a title 40 wide
    // gives 64, one 70 wide gives 86. It is 30 tall, centred on the row and 10 in from the row's
    // right end.
    double width = std::max(64.0, cg::sizeWithFont(title, cg::Font::boldSystemFontOfSize(14)).width + 16);
    m_delete_button = std::shared_ptr<View>(new DeleteButton(*this, title));
    m_delete_button->setFrame(cg::RectMake(cg::RectGetMaxX(*rect) - width - 10, rect->origin.y + (rect->size.height - 30) / 2, width, 30));
    // The button goes on the table view, not on the cell, so it stays put while the cell's content
    // moves.
    m_table.view().addSubview(m_delete_button);
    m_delete_row = row;
    // The row's content slides aside, so that the button takes the room it leaves instead of
    // covering what the row shows at its end.
    if (auto cell = m_table.cellOfRow(row)) {
        // Setting the bounds origin's x to the button's width plus 20 draws the cell's subviews
        // that far to the left, which frees that room at the right end.
        cg::Rect slid = cell->bounds();
        slid.origin.x = width + 20;
        cell->setBounds(slid);
        m_slid_cell = cell;
    }
}

void TableViewInteraction::hideDeleteConfirmation()
{
    if (m_delete_button)
        m_delete_button->removeFromSuperview();
    m_delete_button.reset();
    m_delete_row.reset();
    // The cell is held weakly; if it is already gone there is nothing to slide back.
    if (auto cell = m_slid_cell.lock()) {
        cg::Rect back = cell->bounds();
        back.origin.x = 0;
        cell->setBounds(back);
    }
    m_slid_cell.reset();
}

void TableViewInteraction::keepDeleteButtonOnTop()
{
    if (m_delete_button)
        m_table.view().bringSubviewToFront(m_delete_button.get());
}

void TableViewInteraction::cellLeftRow(const TableViewCell& cell)
{
    // The cells are compared by address.
    if (m_slid_cell.lock().get() == &cell)
        hideDeleteConfirmation();
}

void TableViewInteraction::commitDelete()
{
    // The row is copied because hideDeleteConfirmation clears m_delete_row; the table deletes the
    // row only after the button is gone and the cell is back in place.
    auto row = m_delete_row;
    hideDeleteConfirmation();
    if (row)
        m_table.deleteRow(*row);
}

} // namespace ui
