// OrderListViewController: the orders tab, the application's home — a pull-to-refresh list of
// every order of the order store, newest and unfinished first, from which the user opens an
// order, starts a new one (the add button in the title bar), refreshes one order (the row's
// refresh button) or every unfinished one (pulling), and deletes one (swiping).
// UIButtonEventHandler: the process-wide target of the add buttons (this tab's and the courier
// catalogue's) that opens a new order.
//
// Not for: the order itself (the order detail screen) or the replies (the service client
// merges them into the store; this screen only follows "query.exnum").
// Rules:
//  - Main thread only, apart from the requests of a refresh: a pull queues one operation per
//    order on the shared queue of CSUtil, a row's refresh runs on a thread of its own. `step`
//    is set here, on the main thread, before they start: 4 while a refresh runs, 3 once the
//    order's reply came.
//  - The "query.exnum" observer is registered when the view loads, at start-up, before any
//    detail screen observes the same name; the detail screen relies on running after it.
//  - An order without courier numbers takes no part in a pull: nothing would ever settle it.
#pragma once

#include "app/base/diru_view_controller.h"
#include "app/orders/order_list_cell.h"

#include "toolkit/tables/pull_to_refresh_table_view.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/table_view.h"

#include <memory>
#include <mutex>

namespace app {

class OrderListViewController final : public DIruViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
public:
    // Subviews the list adds to each new row.
    static constexpr long RefreshButtonTag = 117;
    static constexpr long DoneLabelTag = 102;
    // The user-defaults key of the list's last-refresh text.
    static constexpr std::string_view HeaderKey = "mnlymhydppmo";
    static constexpr std::string_view CellIdentifier = "cell";

    static std::shared_ptr<OrderListViewController> create();
    ~OrderListViewController() override;
    std::string_view className() const override { return "OrderListViewController"; }

    // After the base class, the button sits at the bar's right edge, as high as the bar less 7.
    void setRightBarButton(std::shared_ptr<ui::Button> button) override;
    // Reloads the table and ends its loading state (the shell calls it after a network failure).
    void reloadData();
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool implementsCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath) override;

    // The row's refresh button: refreshes that one order on a thread of its own.
    void ActionUpdate(ui::Control& sender);
    // "query.exnum": the order's refresh has its reply.
    void ActionFinshUpdate(const std::shared_ptr<ns::Notification>& notification);
    // Asks for every courier number of the order, in order (any thread).
    static void updateThread(const std::shared_ptr<core::OrderBindObject>& order);
    // Queues the refresh of every unfinished order that has courier numbers; answers whether
    // any was queued.
    bool updateAllThread();

    // Row height: 70 + the courier numbers' height.
    static double rowHeight(const core::OrderBindObject* order);

    const std::shared_ptr<toolkit::QPullToRefreshTableView>& myTable() const { return m_my_table; }

private:
    OrderListViewController();
    void didSelectRow(const ui::IndexPath& indexPath);
    void didScroll();
    void didEndDragging();
    std::shared_ptr<core::OrderBindObject> orderAt(long row) const;

    std::shared_ptr<toolkit::QPullToRefreshTableView> m_my_table;
};

// The target of the add buttons: one per process.
class UIButtonEventHandler final {
public:
    static std::shared_ptr<UIButtonEventHandler> sharedUIButtonEventHandler();

    // Opens the detail screen of a new order on the selected tab (sender ignored).
    void ActionAddOrder(ui::Control* sender);

    struct Token { };
    explicit UIButtonEventHandler(Token) { }
    UIButtonEventHandler(const UIButtonEventHandler&) = delete;
    UIButtonEventHandler& operator=(const UIButtonEventHandler&) = delete;
};

} // namespace app
