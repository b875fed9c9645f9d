// ExpressListViewController: the courier picker. Shows the couriers of one kind, most recently
// picked first, narrowed by a search over the name or the pinyin initials of the name, and
// hands the chosen courier to its delegate.
//
// For: the order detail screen, which presents it after the kind sheet.
// Not for: closing itself (the screen that presented it sends it ActionBack when it has the
// answer) or adding the number (the order detail screen does).
// Rules: main thread only. The delegate is not owned; its one operation is an optional slot,
// and a delegate that leaves it empty gets nothing and the picker stays. Picking records the
// courier's use in the courier store, which puts it first in later lists of its kind. The
// picker follows the keyboard from its creation until its back action.
#pragma once

#include "app/base/diru_view_controller.h"

#include "core/model/catalog_objects.h"
#include "toolkit/search/search_bar.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/table_view.h"

#include <functional>
#include <memory>

namespace app {

class ExpressListViewController;

class ExpressListViewControllerDelegate {
public:
    virtual ~ExpressListViewControllerDelegate() = default;
    std::function<void(ExpressListViewController&, const std::shared_ptr<core::ExpressInfo>&)> expressListViewControllerDidSelectedExpress;
};

class ExpressListViewController final : public DIruViewController {
public:
    // `type`: 0 domestic, 1 foreign, 2 forwarding.
    static std::shared_ptr<ExpressListViewController> initWithType(int type);
    ~ExpressListViewController() override;
    std::string_view className() const override { return "ExpressListViewController"; }

    void viewDidLoad() override;
    // Sent by the search bar on every change of its text.
    void searchBarValueChange(toolkit::MSFSearchBar& searchBar);
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath);
    void keyboardWillShow(const ns::Notification& notification);
    void keyboardWillHide(const ns::Notification& notification);
    void ActionBack(ui::Control* sender) override;

    std::shared_ptr<ExpressListViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ExpressListViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // ExpressInfo: the rows shown.
    const std::shared_ptr<ns::Array>& data() const { return m_data; }
    void setData(std::shared_ptr<ns::Array> data) { m_data = std::move(data); }
    int myType() const { return m_myType; }
    const std::shared_ptr<ui::TableView>& myTable() const { return m_myTable; }
    const std::shared_ptr<toolkit::MSFSearchBar>& searchBar() const { return m_searchBar; }

    // The kind's couriers from the store, most recently picked first.
    static std::shared_ptr<ns::Array> sortedExpressInfo(int type);

private:
    class Table;
    class SearchDelegate;
    explicit ExpressListViewController(int type);
    cg::Rect restingTableFrame() const;

    std::shared_ptr<ui::TableView> m_myTable;
    std::shared_ptr<toolkit::MSFSearchBar> m_searchBar;
    int m_myType = 0;
    std::weak_ptr<ExpressListViewControllerDelegate> m_delegate;
    std::shared_ptr<ns::Array> m_data;
    std::shared_ptr<Table> m_table_glue;
    std::shared_ptr<SearchDelegate> m_search_glue;
    bool m_observing = false;
};

} // namespace app
