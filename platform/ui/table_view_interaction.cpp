// TableView's answers to the finger: tapping rows to select them, and deleting rows through
// editing mode or a sideways swipe that shows a delete button.
#include "platform/ui/table_view.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/touch.h"

#include <algorithm>

namespace ui {

namespace {

// Room on the left of a row, in editing mode, where a tap hits the delete control.
constexpr double editControlRoom = 42;

std::optional<IndexPath> rowOf(TableView& table, const TouchSet& touches)
{
    if (touches.empty())
        return std::nullopt;
    return table.indexPathForRowAtPoint(touches.front()->locationInView(&table));
}

} // namespace

// The button a swipe (or the editing control) shows on a row; a tap on it deletes the row.
class TableView::DeleteButton final : public View {
public:
    DeleteButton(TableView& table, std::string title) : View(cg::RectZero), m_table(table), m_title(std::move(title)) { }
    std::string_view className() const override { return "UITableViewCellDeleteConfirmationControl"; }
    std::string accessibilityText() const override { return m_title; }
    const std::string& title() const { return m_title; }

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
    void touchesEnded(const TouchSet& touches, Event*) override
    {
        if (!touches.empty() && pointInside(touches.front()->locationInView(this), nullptr))
            m_table.commitDelete();
    }

private:
    TableView& m_table; // the table owns the button
    std::string m_title;
};

void TableView::touchesBegan(const TouchSet& touches, Event*)
{
    m_touched.reset();
    if (m_delete_button) {
        // A touch elsewhere while the delete button shows only puts the button away.
        hideDeleteConfirmation();
        return;
    }
    m_touched = rowOf(*this, touches);
    if (m_touched && !m_editing && m_allows_selection)
        if (auto cell = cellForRowAtIndexPath(*m_touched))
            cell->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet&, Event*) { }

void TableView::touchesCancelled(const TouchSet&, Event*)
{
    if (m_touched)
        if (auto cell = cellForRowAtIndexPath(*m_touched))
            cell->setHighlighted(false);
    m_touched.reset();
}

void TableView::touchesEnded(const TouchSet& touches, Event*)
{
    auto keep = shared();
    auto touched = m_touched;
    m_touched.reset();
    if (!touched)
        return;
    if (auto cell = cellForRowAtIndexPath(*touched))
        cell->setHighlighted(false);
    if (rowOf(*this, touches) != touched)
        return;
    if (m_editing) {
        double x = touches.front()->locationInView(this).x;
        if (x < insetX() + editControlRoom && canDelete(*touched))
            showDeleteConfirmation(*touched);
        return;
    }
    selectFromTouch(*touched);
}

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
    if (m_selected != indexPath)
        return;
    m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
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
    case TableViewScrollPosition::Middle: y = cg::RectGetMidY(*rect) - h / 2; break;
    case TableViewScrollPosition::Bottom: y = cg::RectGetMaxY(*rect) - h; break;
    }
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({ contentOffset().x, y }, animated);
}

void TableView::setEditing(bool editing, bool)
{
    m_editing = editing;
    hideDeleteConfirmation();
    for (auto& [indexPath, cell] : m_visible)
        cell->setEditing(editing && editingStyleFor(indexPath) == TableViewCellEditingStyle::Delete);
}

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& indexPath)
{
    auto delegate = m_table_delegate.lock();
    if (delegate && delegate->editingStyleForRowAtIndexPath)
        return delegate->editingStyleForRowAtIndexPath(*this, indexPath);
    return TableViewCellEditingStyle::Delete;
}

bool TableView::canDelete(const IndexPath& indexPath)
{
    auto source = m_data_source.lock();
    return source && source->implementsCommitEditingStyle() && exists(indexPath)
        && source->canEditRowAtIndexPath(*this, indexPath) && editingStyleFor(indexPath) == TableViewCellEditingStyle::Delete;
}

void TableView::handleSwipe()
{
    auto recognizer = std::find_if(gestureRecognizers().begin(), gestureRecognizers().end(),
        [](auto& r) { return dynamic_cast<SwipeGestureRecognizer*>(r.get()) != nullptr; });
    if (recognizer == gestureRecognizers().end() || m_editing)
        return;
    auto row = indexPathForRowAtPoint((*recognizer)->locationInView(this));
    if (row && canDelete(*row))
        showDeleteConfirmation(*row);
}

void TableView::showDeleteConfirmation(const IndexPath& indexPath)
{
    hideDeleteConfirmation();
    auto delegate = m_table_delegate.lock();
    std::string title = systemText("Delete");
    if (delegate && delegate->titleForDeleteConfirmationButtonForRowAtIndexPath)
        title = delegate->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, indexPath);
    auto rect = *rectForRowAtIndexPath(indexPath);
    double width = std::max(64.0, cg::sizeWithFont(title, cg::Font::boldSystemFontOfSize(14)).width + 16);
    m_delete_button = std::shared_ptr<View>(new DeleteButton(*this, title));
    m_delete_button->setFrame(cg::RectMake(cg::RectGetMaxX(rect) - width - 10, rect.origin.y + (rect.size.height - 30) / 2, width, 30));
    addSubview(m_delete_button);
    m_delete_row = indexPath;
    // The row's content slides aside, so that the button takes the room it leaves instead of
    // covering what the row shows at its end.
    if (auto cell = cellForRowAtIndexPath(indexPath)) {
        cg::Rect slid = cell->bounds();
        slid.origin.x = width + 20;
        cell->setBounds(slid);
        m_slid_cell = cell;
    }
}

void TableView::hideDeleteConfirmation()
{
    if (m_delete_button)
        m_delete_button->removeFromSuperview();
    m_delete_button.reset();
    m_delete_row.reset();
    if (auto cell = m_slid_cell.lock()) {
        cg::Rect back = cell->bounds();
        back.origin.x = 0;
        cell->setBounds(back);
    }
    m_slid_cell.reset();
}

void TableView::commitDelete()
{
    auto keep = shared();
    auto row = m_delete_row;
    hideDeleteConfirmation();
    auto source = m_data_source.lock();
    if (row && source && exists(*row))
        source->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *row);
}

} // namespace ui
