// ProductListViewController: the deals list ("优惠速递"), opened from the news tab's first row:
// deals from shops abroad, newest first, paged by the service's mark, kept between runs.
//
// For: showing the cached deals at once (or refreshing at once on the first run), pull down for
// the newest page, push up at the end for the next page, opening a deal's detail screen.
// Not for: the news rows it inherits the screen from.
// Rules:
//  - Main thread only. Made through create(); shared from birth.
//  - Observes only "get.goods_info.list" (none of the news screen's notifications).
//  - Every reply stores its paging mark under the defaults key "gid"; a first page with deals
//    stores the first deal's pid under "pid" (the service client's new-deals check reads it).
//    The rows are then archived to "list.info" (see product_archive.h).
//  - A paging mark of "0" or none means there is no next page: a load-more pull then requests
//    nothing and ends at once, as the first page would otherwise be appended again.
#pragma once

#include "app/news/information_view_controller.h"

#include <memory>
#include <string>

namespace app {

class ProductListViewController final : public InformationViewController {
public:
    enum UpState : int { Replace = 0, Append = 1 };
    static constexpr std::string_view HeaderKey = "mmnf";
    static constexpr std::string_view FooterKey = "jiangea";
    static constexpr std::string_view PagingMarkKey = "gid";
    static constexpr std::string_view NewestDealKey = "pid";
    static constexpr std::string_view Title = "优惠速递";

    static std::shared_ptr<ProductListViewController> create();
    std::string_view className() const override { return "ProductListViewController"; }

    // Loads the view if need be, shows the refresh and asks for the first page (unless it is
    // already being asked for).
    void loadNewData();
    void viewDidLoad() override;
    void AcitionGetProList(const std::shared_ptr<ns::Notification>& notification);

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPathOf(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<ns::String>& minID() const { return m_min_id; }
    void setMinID(std::shared_ptr<ns::String> minID) { m_min_id = std::move(minID); }
    int upState() const { return m_up_state; }

protected:
    void scrollViewDidEndDraggingOf(ui::ScrollView& scrollView, bool willDecelerate) override;

private:
    ProductListViewController() = default;
    void requestFirstPage();
    bool hasNextPage() const;

    int m_up_state = Replace;
    bool m_awaiting_first_page = false;
    std::shared_ptr<ns::String> m_min_id;
};

} // namespace app
