// ExpressViewController: the courier catalogue tab. A menu bar under the title bar offers the
// three courier kinds ("国内", "转运", "国外"); the table below lists the couriers of the chosen
// kind from the local courier store, and a row opens the courier's detail screen.
//
// For: the third tab's root screen (the application shell makes it with create() and puts it in
// its navigation controller).
// Not for: choosing a courier for an order (the courier picker) or fetching the lists (the
// service client keeps the courier store up to date).
// Rules:
//  - Main thread only. The forwarding kind is selected when the view loads.
//  - Every menu selection, the same one again included, reads the kind's list from the store
//    afresh and reloads the table.
//  - The title bar's right button sits flush with the right edge, as tall as the title bar less
//    the part the content view slides under.
#pragma once

#include "app/base/diru_view_controller.h"
#include "app/couriers/strip_menu_bar.h"

#include "core/model/catalog_objects.h"

#include "platform/foundation/collections.h"
#include "platform/ui/table_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace app {

class ExpressViewController final : public DIruViewController,
                                    public StripMenuBarDelegate,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
public:
    struct MenuItem {
        std::string_view title;
        int32_t kind;
    };
    // Menu index to the courier store's kind.
    static constexpr std::array<MenuItem, 3> MenuItems { {
        { "国内", core::ExpressInfo::Domestic },
        { "转运", core::ExpressInfo::Forwarding },
        { "国外", core::ExpressInfo::Foreign },
    } };
    static constexpr unsigned ForwardingMenuIndex = 1;
    static constexpr double RowHeight = 57;
    static constexpr double MenuBarHeight = 40;

    static std::shared_ptr<ExpressViewController> create();
    std::string_view className() const override { return "ExpressViewController"; }

    void setRightBarButton(std::shared_ptr<ui::Button> button) override;
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;
    // The list of the menu's selected kind, into the table.
    void reloadData();

    unsigned itemCountInMenuBar(StripMenuBar& menuBar) override;
    std::string itemTitleAtIndex(unsigned index, StripMenuBar& menuBar) override;
    void itemSelectedAtIndex(unsigned index, StripMenuBar& menuBar) override;

    long numberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ExpressInfo objects of the kind shown.
    const std::shared_ptr<ns::Array>& data() const { return m_data; }
    void setData(std::shared_ptr<ns::Array> data) { m_data = std::move(data); }
    const std::shared_ptr<ui::TableView>& myTable() const { return m_my_table; }
    const std::shared_ptr<StripMenuBar>& menuBar() const { return m_menu_bar; }

private:
    ExpressViewController();
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath);
    std::shared_ptr<core::ExpressInfo> courierAt(long row) const;

    std::shared_ptr<ui::TableView> m_my_table;
    std::shared_ptr<StripMenuBar> m_menu_bar;
    std::shared_ptr<ns::Array> m_data;
};

} // namespace app
