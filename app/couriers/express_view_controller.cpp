/*
 * Runs the courier catalogue screen. viewDidLoad() builds the title bar's add button, a strip menu
 * bar over MenuItems with drawn dividers, and a table, and makes this controller the delegate of
 * both. The menu selection drives reloadData(), which asks the shared courier catalogue for the
 * selected kind's list and stores it in m_data. The table's row count, its cells and its taps all
 * read that array through courierAt(). A tap pushes a guide screen for the courier and logs a stat
 * event carrying its exid. reloadData() does nothing until viewDidLoad() has made the menu bar.
 */
#include "app/shell/stat_event.h"
#include "app/couriers/express_view_controller.h"

#include "app/couriers/express_guide_view_controller.h"
#include "app/couriers/express_info_cell.h"
#include "app/couriers/screen_palette.h"
#include "app/orders/order_list_view_controller.h"

#include "core/stores/express_catalog.h"

#include "platform/graphics/image.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

#include <cmath>

namespace app {

std::shared_ptr<ExpressViewController> ExpressViewController::create()
{
    return std::shared_ptr<ExpressViewController>(new ExpressViewController);
}

ExpressViewController::ExpressViewController()
{
    // Row selection is wired by assigning a function member rather than overriding, and it
    // forwards to the private didSelectRow().
    didSelectRowAtIndexPath = [this](ui::TableView& table, const ui::IndexPath& indexPath) { didSelectRow(table, indexPath); };
}

void ExpressViewController::setRightBarButton(std::shared_ptr<ui::Button> button)
{
    // The base class installs the button first, and only its frame is adjusted here. A null button
    // is passed through and nothing else happens.
    DIruViewController::setRightBarButton(button);
    if (!button)
        return;
    double width = button->frame().size.width;
    // Without a title view, TitleBarHeight is used. For a 44-wide button on a 320-point screen,
    // the button sits at x 276, flush with the right edge.
    double barHeight = titleView() ? titleView()->frame().size.height : TitleBarHeight;
    button->setFrame(cg::RectMake(ui::Screen::mainScreen().applicationFrame().size.width - width, 0, width, barHeight - ContentOverlap));
}

void ExpressViewController::viewWillAppear(bool animated)
{
    DIruViewController::viewWillAppear(animated);
    if (m_my_table) {
        if (auto selected = m_my_table->indexPathForSelectedRow())
            m_my_table->deselectRowAtIndexPath(*selected, true);
    }
}

void ExpressViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    const auto& content = contentView();
    double width = ui::Screen::mainScreen().applicationFrame().size.width;

    auto normal = ui::imageNamed("title_add_btn_nor");
    auto add = ui::Button::create(normal ? cg::RectMake(0, 0, normal->size().width, normal->size().height) : cg::RectZero);
    add->setBackgroundImage(normal, ui::ControlStateNormal);
    add->setBackgroundImage(ui::imageNamed("title_add_btn_pressed"), ui::ControlStateHighlighted);
    // The handler ignores the registered target and passes the tapped control to the shared button
    // event handler's ActionAddOrder.
    add->addTarget(this, [](ui::Control& sender, ui::Event*) { UIButtonEventHandler::sharedUIButtonEventHandler()->ActionAddOrder(&sender); },
        ui::ControlEventTouchUpInside);
    setRightBarButton(add);

    // The menu bar and the table take this controller as a shared or weak delegate. That pointer
    // comes from shared(), which relies on the controller being owned by the shared_ptr that
    // create() makes.
    auto self = std::static_pointer_cast<ExpressViewController>(shared());
    m_menu_bar = StripMenuBar::create(cg::RectMake(0, 0, ui::Screen::mainScreen().bounds().size.width, MenuBarHeight), 0);
    m_menu_bar->setDelegate(self);
    m_menu_bar->setBounces(true);
    // The forwarding kind starts selected, and m_data is loaded for it directly below rather than
    // through reloadData().
    m_menu_bar->setSelectedItemIndex(ForwardingMenuIndex);
    m_menu_bar->setBackgroundColor(cg::Color::clearColor());
    if (auto divider = ui::imageNamed("express_tab_divider.png")) {
        double height = divider->size().height;
        // Two divider lines split the bar into thirds. On a 320-point width the step is floor(316
        // / 3) = 105, so the lines sit at x 105 and 210.
        double step = std::floor((width - 4) / 3);
        for (int i = 1; i <= 2; ++i) {
            auto line = ui::ImageView::create(cg::RectMake(step * i, MenuBarHeight - height, 2, height));
            line->setImage(divider);
            m_menu_bar->addSubview(line);
        }
    }
    content->addSubview(m_menu_bar);

    m_data = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(core::ExpressInfo::Forwarding);

    double menuBottom = cg::RectGetMaxY(m_menu_bar->frame());
    // The table fills the content view below the menu bar. With the bar 40 high at y 0, the table
    // starts at y 40.
    m_my_table = ui::TableView::create(cg::RectMake(0, menuBottom, width, content->frame().size.height - menuBottom));
    m_my_table->setBackgroundColor(palette::Background);
    m_my_table->setRowHeight(RowHeight);
    // Each cell draws its own bottom divider, so the table's separators are turned off.
    m_my_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_my_table->setTableDelegate(self);
    m_my_table->setDataSource(self);
    content->addSubview(m_my_table);
}

void ExpressViewController::reloadData()
{
    if (!m_menu_bar)
        return;
    unsigned index = m_menu_bar->selectedItemIndex();
    // An index outside MenuItems leaves both m_data and the table unchanged.
    if (index >= MenuItems.size())
        return;
    m_data = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(MenuItems[index].kind);
    if (m_my_table)
        m_my_table->reloadData();
}

unsigned ExpressViewController::itemCountInMenuBar(StripMenuBar&)
{
    return static_cast<unsigned>(MenuItems.size());
}

std::string ExpressViewController::itemTitleAtIndex(unsigned index, StripMenuBar&)
{
    // An out-of-range index gets an empty title instead of a read past the array.
    return index < MenuItems.size() ? std::string(MenuItems[index].title) : std::string();
}

void ExpressViewController::itemSelectedAtIndex(unsigned, StripMenuBar&)
{
    // The index argument is ignored. reloadData() reads the bar's own selection, which the bar's
    // tap handling sets before calling here.
    reloadData();
}

long ExpressViewController::numberOfRowsInSection(ui::TableView&, long)
{
    // With no array yet, the table is empty.
    return m_data ? static_cast<long>(m_data->count()) : 0;
}

std::shared_ptr<core::ExpressInfo> ExpressViewController::courierAt(long row) const
{
    // Every row lookup goes through this check, so a negative row or one past the current array
    // yields null instead of an out-of-range access.
    if (!m_data || row < 0 || static_cast<size_t>(row) >= m_data->count())
        return nullptr;
    return m_data->objectAtIndexAs<core::ExpressInfo>(static_cast<size_t>(row));
}

std::shared_ptr<ui::TableViewCell> ExpressViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Only an ExpressInfoCell is reused; anything else queued under "cell" is dropped and a new
    // cell is made.
    auto cell = std::dynamic_pointer_cast<ExpressInfoCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
    if (!cell)
        cell = ExpressInfoCell::create(ui::TableViewCellStyle::Default, "cell");
    // When the row has no courier, a reused cell keeps what it showed before.
    if (auto courier = courierAt(indexPath.row))
        cell->setExpressInfo(courier);
    return cell;
}

void ExpressViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto courier = courierAt(indexPath.row);
    if (!courier)
        return;
    // The guide is pushed before its title is set. Without a navigation controller, it is made and
    // titled but not shown.
    auto guide = ExpressGuideViewController::create(courier);
    if (auto* navigation = navigationController())
        navigation->pushViewController(guide, true);
    auto name = courier->name();
    guide->setTitle(name ? name->utf8() : std::string());
    auto exid = courier->exid();
    // The event carries the courier's exid, or an empty string when it has none.
    logStatEvent("ex_item_onclick", exid ? exid->utf8() : std::string());
}

} // namespace app
