// The detail screen's rows: one per courier number, expanding to its tracking lines, deleted by
// a swipe or the row's sheet.
#include "app/detail/order_info_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"

#include "platform/foundation/run_loop.h"
#include "platform/ui/image_named.h"

#include <algorithm>

namespace app {

size_t OrderInfoViewController::subExpressCount() const
{
    auto list = m_data->subExpressArray();
    // Zero when the order has no list.
    return list ? list->count() : 0;
}

std::shared_ptr<core::SubExpress> OrderInfoViewController::subExpressAt(long row) const
{
    auto list = m_data->subExpressArray();
    // Null for a negative or out-of-range row, which every caller here checks.
    if (!list || row < 0 || static_cast<size_t>(row) >= list->count())
        return nullptr;
    return list->objectAtIndexAs<core::SubExpress>(static_cast<size_t>(row));
}

bool OrderInfoViewController::isExpanded(long row) const
{
    // Expansion is matched by row number only; the stored path's section plays no part.
    return std::any_of(m_expandCellArrray.begin(), m_expandCellArrray.end(), [row](const ui::IndexPath& p) { return p.row == row; });
}

double OrderInfoViewController::heightForRow(const ui::IndexPath& indexPath) const
{
    auto express = subExpressAt(indexPath.row);
    // A row with no entry gets height 0.
    return express ? express->calRowHeight(isExpanded(indexPath.row)) : 0;
}

void OrderInfoViewController::shiftExpandedRows()
{
    // Moves each remembered expanded row down one, for callers that put a new row above it.
    for (auto& path : m_expandCellArrray)
        path.row += 1;
}

std::shared_ptr<ui::TableViewCell> OrderInfoViewController::cellForRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OrderInfoCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
    // The action button is added only when a cell is first built, so a reused cell keeps its
    // single button. It sits 5 points past the time label's right edge, 10 points larger than its
    // image, and keeps its right-side place when the cell resizes.
    if (!cell) {
        cell = OrderInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "cell");
        auto normal = ui::imageNamed("action_btn_nor");
        cg::Size s = normal ? normal->size() : cg::Size { 0, 0 };
        cg::Rect time = cell->timeLabel()->frame();
        auto action = imageButton(cg::RectMake(cg::RectGetMaxX(time) - 5, time.origin.y - 5, s.width + 10, s.height + 10), "action_btn_nor", "action_btn_pressed");
        action->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        action->setAccessibilityLabel("row action");
        action->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionMore(sender); }, ui::ControlEventTouchUpInside);
        cell->addSubview(action);
    }
    auto express = subExpressAt(indexPath.row);
    auto header = m_data->order();
    // Every field is set on each call, because a reused cell carries the last row's values.
    cell->setHideExNum(m_hideExNum);
    cell->setFinish(header && header->done());
    cell->setData(express);
    cell->setInfo(express ? core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(express->exid()) : nullptr);
    cell->setExpand(isExpanded(indexPath.row));
    auto lines = express ? express->exProgress() : nullptr;
    // The arrow shows only when the row has tracking lines to expand.
    cell->arrowView()->setHidden(!lines || lines->count() == 0);
    return cell;
}

void OrderInfoViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    std::weak_ptr<ui::TableView> table = std::static_pointer_cast<ui::TableView>(tableView.shared());
    // The deselect waits 0.1 s and holds the table weakly.
    ns::performAfterDelay(this, [table, indexPath] {
        if (auto t = table.lock())
            t->deselectRowAtIndexPath(indexPath, true);
    }, 0.1);
    // A tap while the title is being edited only ends the editing.
    if (m_titleTextFiled->isEditing()) {
        endTitleEditing();
        return;
    }
    auto express = subExpressAt(indexPath.row);
    auto lines = express ? express->exProgress() : nullptr;
    if (!lines || lines->count() == 0)
        return;
    // Scrolling stays off until the layout animation's completion turns it back on.
    tableView.setScrollEnabled(false);
    auto found = std::find_if(m_expandCellArrray.begin(), m_expandCellArrray.end(), [&](const ui::IndexPath& p) { return p.row == indexPath.row; });
    if (found != m_expandCellArrray.end())
        m_expandCellArrray.erase(found);
    else
        m_expandCellArrray.insert(m_expandCellArrray.begin(), indexPath);
    // The row's height changes with it, which only a full reload measures again.
    tableView.reloadData();
    std::weak_ptr<ui::TableView> weakTable = table;
    ui::View::animateWithDuration(0.35, [this] { layoutViews(); }, [weakTable](bool) {
        if (auto t = weakTable.lock())
            t->setScrollEnabled(true);
    });
}

// The list entry is removed first, then the expanded rows are remapped. With rows 1 and 3
// expanded, deleting row 1 leaves only row 2.
void OrderInfoViewController::deleteSubExpressAtRow(long row, bool animated)
{
    auto express = subExpressAt(row);
    if (!express)
        return;
    // An answer already on its way about it does not bring it back.
    m_data->removeSubExpress(express->exid(), express->exnum());
    // The expanded rows below the deleted one move up with their numbers.
    std::vector<ui::IndexPath> kept;
    for (auto path : m_expandCellArrray) {
        if (path.row == row)
            continue;
        if (path.row > row)
            path.row -= 1;
        kept.push_back(path);
    }
    m_expandCellArrray = kept;
    auto header = m_data->order();
    // The service delete is sent even when the order has no header.
    core::ServerEngine::sharedServerEngine()->PostDeleteExnum(express->exnum(), header ? header->orderID() : nullptr, express->exid());
    saveListInBackground();
    // A swipe deletes the row with animation before the full reload.
    if (animated)
        m_myTable->deleteRowsAtIndexPaths({ ui::IndexPath { 0, row } }, ui::TableViewRowAnimation::Fade);
    reloadData();
    layoutViews();
}

} // namespace app
