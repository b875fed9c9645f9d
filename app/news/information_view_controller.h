// InformationViewController: the news tab's root ("海淘资讯", logo in the title bar), and the
// base of the news sub-lists and of the deals list.
//
// For: the fixed first row that leads to the deals list (with a badge counting new deals), the
// news sections the service sends (a section with a link opens the in-app browser, one without
// opens its sub-list, fetched by its sid), pull-to-refresh of the news list, and the title-bar
// button that opens the favourite deals.
// Not for: fetching the news list at start-up or keeping the count of new deals: the
// application delegate fills `data` on "get.info.list" and sets the count with setUnread on
// "goods.unread.check".
// Rules:
//  - Main thread only. Made through create(); shared from birth.
//  - From viewDidLoad on, the screen observes "get.info.sub" and "error" (any sender) until it
//    is destroyed. A sub-list takes only "get.info.sub" results of its own sid.
//  - The activity indicator spins while `data` is nil; a service error only stops it.
//  - Only the tab root itself (not a subclass) has the favourites button and the deals row.
#pragma once

#include "app/base/diru_view_controller.h"

#include "core/model/catalog_objects.h"
#include "toolkit/tables/pull_to_refresh_table_view.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/table_view.h"

#include <memory>
#include <string>

namespace app {

class InformationViewController : public DIruViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    // In the deals row: the badge image view and its label.
    static constexpr long BadgeTag = 105;
    static constexpr long BadgeLabelTag = 108;
    // The user-defaults key of the news list's last-update text (shared with the orders list).
    static constexpr std::string_view HeaderKey = "mnlymhydppmo";
    static constexpr std::string_view TabTitle = "海淘资讯";

    static std::shared_ptr<InformationViewController> create();
    ~InformationViewController() override;
    std::string_view className() const override { return "InformationViewController"; }

    // Stops the spinner and ends the pull table's load.
    virtual void reloadData();
    const std::shared_ptr<toolkit::QPullToRefreshTableView>& tableView() const { return m_my_table; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return m_act_view; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Pushes a new favourites list with the bottom bar hidden.
    void ActionOpenFavCatagory();
    void networkError(const std::shared_ptr<ns::Notification>& notification);
    virtual void updateData(const std::shared_ptr<ns::Notification>& notification);

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    virtual void didSelectRowAtIndexPathOf(ui::TableView& tableView, const ui::IndexPath& indexPath);

    // The section whose sub-list this screen shows; empty on the tab root.
    const std::shared_ptr<ns::String>& sid() const { return m_sid; }
    void setSid(std::shared_ptr<ns::String> sid) { m_sid = sid ? ns::as<ns::String>(sid->copy()) : nullptr; }
    // InfoObjects (ProductObjects on the deals list); nil until the first data arrives.
    const std::shared_ptr<ns::Array>& data() const { return m_data; }
    void setData(std::shared_ptr<ns::Array> data) { m_data = std::move(data); }

    // How many deals are new; the deals row shows it as a badge.
    long unread() const { return m_unread; }
    void setUnread(long unread);
    // The badge text: "" for none, the number up to 9, "9+" above.
    static std::string unreadBadgeText(long unread);

protected:
    InformationViewController();
    // The exact tab root, not a sub-list or the deals list.
    bool isTabRoot() const;
    // What a news section or item does when selected: its page in the in-app browser, or its
    // sub-list (titled with its title) fetched from the service.
    void openInfo(const std::shared_ptr<core::InfoObject>& info);
    // The text, colours and font of a news row.
    static void showInfo(ui::TableViewCell& cell, const core::InfoObject* info);
    // Pull-to-refresh, forwarded from the scroll delegate slots.
    virtual void scrollViewDidScrollOf(ui::ScrollView& scrollView);
    virtual void scrollViewDidEndDraggingOf(ui::ScrollView& scrollView, bool willDecelerate);
    void observeNewsResults();

    std::shared_ptr<toolkit::QPullToRefreshTableView> m_my_table;
    std::shared_ptr<ui::ActivityIndicatorView> m_act_view;

private:
    void showDealsRow(ui::TableViewCell& cell);

    std::shared_ptr<ns::String> m_sid;
    std::shared_ptr<ns::Array> m_data;
    long m_unread = 0;
};

// A news section's sub-list: the rows of one sid, without pull-to-refresh.
class SubInfoViewController final : public InformationViewController {
public:
    static std::shared_ptr<SubInfoViewController> create();
    std::string_view className() const override { return "SubInfoViewController"; }

    void viewDidLoad() override;
    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPathOf(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    SubInfoViewController() = default;
};

} // namespace app
