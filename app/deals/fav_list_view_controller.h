// FavListViewController: the favourite deals ("我的收藏"), opened from the news tab's title bar,
// with the user's personal favourites address at the bottom when the service gives one.
//
// For: listing the favourites read from "fl.info", opening a deal's detail (this list is its
// delegate), deleting a favourite by a sideways swipe, copying or opening the address.
// Not for: the deals list.
// Rules:
//  - Main thread only. Made through create(); shared from birth.
//  - Deleting changes this list and its table first; then an immutable snapshot goes to the
//    favourites writer, whose block also reports the removal to the service.
//  - The address sheet (tag URLSheetTag) is answered by the pressed button's title.
#pragma once

#include "app/base/diru_view_controller.h"
#include "app/deals/product_datail_view_controller.h"

#include "platform/foundation/collections.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"

#include <memory>

namespace app {

class FavListViewController final : public DIruViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::ActionSheetDelegate,
                                    public ProductDatailViewControllerDelegate {
public:
    static constexpr long TableTag = 116;
    static constexpr long URLBarTag = 117;
    static constexpr std::string_view Title = "我的收藏";

    static std::shared_ptr<FavListViewController> create();
    std::string_view className() const override { return "FavListViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    bool implementsCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath) override;

    void detailViewControllerDidSetFav(ProductDatailViewController& controller, bool favourite) override;
    void showURLSheet();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) override;

    const std::shared_ptr<ns::MutableArray>& favGids() const { return m_fav_gids; }
    // The address the bottom bar offers; empty when the service gave none.
    std::string favoritesURL() const;

private:
    FavListViewController();
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    std::shared_ptr<ui::TableView> table() const;

    std::shared_ptr<ns::MutableArray> m_fav_gids;
};

} // namespace app
