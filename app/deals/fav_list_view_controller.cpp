/*
 * Shows the favourite deals in a table whose rows index straight into m_fav_gids, a mutable list
 * read from the favourites file when the controller is built. viewDidLoad builds the table and,
 * when the service gives a favourites address, a bottom bar whose button opens an action sheet to
 * copy or open that address. Tapping a row pushes a ProductDatailViewController with this
 * controller as its delegate. A swipe delete changes the list and the table together, then queues
 * a snapshot write and a report to the service.
 */
#include "app/deals/fav_list_view_controller.h"

#include "app/deals/product_archive.h"
#include "app/deals/product_view_cell.h"
#include "app/news/list_look.h"
#include "app/news/web_page.h"

#include "core/service/server_engine.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/format.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/window.h"

namespace app {

namespace {

// Each title is both a sheet button's label and the key that clickedButtonAtIndex compares the
// pressed button's title against.
constexpr std::string_view CopyTitle = "复制链接";
constexpr std::string_view OpenTitle = "打开链接";

} // namespace

std::shared_ptr<FavListViewController> FavListViewController::create()
{
    return std::shared_ptr<FavListViewController>(new FavListViewController);
}

// The list is read once here; after that it changes through row deletes and through the detail
// screen's report when that screen is left.
FavListViewController::FavListViewController()
    : m_fav_gids(deals::readFavourites())
{
    didSelectRowAtIndexPath = [this](ui::TableView& tableView, const ui::IndexPath& indexPath) { didSelectRow(tableView, indexPath); };
}

// Asked afresh on each call, so the bar and the sheet use whatever address the server engine holds
// at that moment; a missing base info or address gives the empty string.
std::string FavListViewController::favoritesURL() const
{
    auto info = core::ServerEngine::sharedServerEngine()->baseInfo();
    auto url = info ? info->favoritesURL() : nullptr;
    return url ? url->utf8() : std::string();
}

// Found by TableTag under the content view; null before viewDidLoad has added it, or when there is
// no content view.
std::shared_ptr<ui::TableView> FavListViewController::table() const
{
    const auto& content = contentView();
    return content ? std::dynamic_pointer_cast<ui::TableView>(content->viewWithTag(TableTag)) : nullptr;
}

void FavListViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    const auto& content = contentView();
    auto table = ui::TableView::create(content->bounds());
    auto self = std::static_pointer_cast<FavListViewController>(shared());
    table->setTableDelegate(self);
    table->setDataSource(self);
    table->setBackgroundColor(listlook::Background);
    table->setBackgroundView(nullptr);
    table->setRowHeight(listlook::RowHeight);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setTag(TableTag);
    content->addSubview(table);
    setTitle(std::string(Title));

    std::string url = favoritesURL();
    // Without an address no bar or footer is made, and the table keeps the whole content height.
    if (url.empty())
        return;
    double height = content->bounds().size.height;
    // The bar covers the last 30 points of the content view, on top of the table; e.g. a content
    // height of 416 puts it at y 386.
    auto bar = ui::View::create(cg::RectMake(0, height - 30, 320, 30));
    bar->setTag(URLBarTag);
    auto shade = ui::View::create(bar->bounds());
    shade->setBackgroundColor(cg::Color { 0, 0, 0, 0.35 });
    shade->layer()->setShadowOffset(cg::SizeMake(0, 0));
    bar->addSubview(shade);
    auto button = ui::Button::create(bar->bounds());
    button->setBackgroundColor(cg::Color::clearColor());
    button->titleLabel()->setFont(cg::Font::systemFontOfSize(13));
    button->setTitleColor(cg::Color::whiteColor(), ui::ControlStateNormal);
    button->setTitleColor(listlook::Highlight, ui::ControlStateHighlighted);
    button->setTitle(ns::format(" 专属收藏网址:%@", ns::str(url)), ui::ControlStateNormal);
    button->addTarget(this, [this](ui::Control&, ui::Event*) { showURLSheet(); }, ui::ControlEventTouchUpInside);
    bar->addSubview(button);
    content->addSubview(bar);
    // The last row scrolls clear of the bar.
    table->setTableFooterView(ui::View::create(bar->bounds()));
}

void FavListViewController::viewDidAppear(bool animated)
{
    DIruViewController::viewDidAppear(animated);
    // A row left selected by the tap that pushed the detail screen is deselected, with animation,
    // on return.
    if (auto list = table()) {
        if (auto selected = list->indexPathForSelectedRow())
            list->deselectRowAtIndexPath(*selected, true);
    }
}

long FavListViewController::numberOfRowsInSection(ui::TableView&, long)
{
    return static_cast<long>(m_fav_gids->count());
}

std::shared_ptr<ui::TableViewCell> FavListViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Cells are reused under one identifier and made only when none is free.
    auto cell = std::dynamic_pointer_cast<ProductViewCell>(tableView.dequeueReusableCellWithIdentifier("sugar"));
    if (!cell)
        cell = ProductViewCell::create(ui::TableViewCellStyle::Default, "sugar");
    size_t index = static_cast<size_t>(indexPath.row);
    if (index < m_fav_gids->count())
        cell->setProduct(m_fav_gids->objectAtIndexAs<core::ProductObject>(index));
    return cell;
}

void FavListViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    size_t index = static_cast<size_t>(indexPath.row);
    auto* navigation = navigationController();
    // Does nothing when there is no navigation controller or the row is past the list's end.
    if (!navigation || index >= m_fav_gids->count())
        return;
    auto detail = ProductDatailViewController::create(m_fav_gids->objectAtIndexAs<core::ProductObject>(index));
    detail->setHidesBottomBarWhenPushed(true);
    // As delegate, this controller hears from the detail screen when it is left with the deal not
    // favoured.
    detail->setDelegate(std::static_pointer_cast<FavListViewController>(shared()));
    navigation->pushViewController(detail, true);
}

void FavListViewController::commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath)
{
    size_t index = static_cast<size_t>(indexPath.row);
    // Only the Delete style is handled; a row past the list's end is ignored.
    if (style != ui::TableViewCellEditingStyle::Delete || index >= m_fav_gids->count())
        return;
    auto deal = m_fav_gids->objectAtIndexAs<core::ProductObject>(index);
    // The list changes before anything is written, so the file always gets the list without it.
    m_fav_gids->removeObjectAtIndex(index);
    tableView.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
    // The gid is taken out before the block is queued; with no gid the file is still written but
    // nothing is reported.
    auto gid = deal ? deal->gid() : nullptr;
    deals::writeProducts(deals::snapshotOf(*m_fav_gids), deals::FavouritesFileName, [gid] {
        if (gid)
            core::ServerEngine::sharedServerEngine()->RequestfSetProudct(gid, false);
    });
}

// The detail screen keeps its own list read from the file, so its unfavouring is mirrored here:
// the first entry with the same gid is removed and the table reloaded, and with no match only the
// reload happens. The flag is not read.
void FavListViewController::detailViewControllerDidSetFav(ProductDatailViewController& controller, bool)
{
    if (!controller.data())
        return;
    long index = deals::indexOfDeal(*m_fav_gids, *controller.data());
    if (index >= 0)
        m_fav_gids->removeObjectAtIndex(static_cast<size_t>(index));
    if (auto list = table())
        list->reloadData();
}

void FavListViewController::showURLSheet()
{
    auto self = std::static_pointer_cast<FavListViewController>(shared());
    auto sheet = ui::ActionSheet::create("提示", self, std::string("取消"), std::nullopt, { std::string(CopyTitle), std::string(OpenTitle) });
    std::shared_ptr<ui::View> host = ui::Application::sharedApplication().keyWindow();
    // Shown over the key window, or over this controller's view when there is no key window.
    sheet->showInView(host ? host : view());
}

void FavListViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex)
{
    // Buttons are told apart by title, so cancel, or any title not matched below, does nothing;
    // the address is read again, and an empty one ends the handling.
    std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    std::string url = favoritesURL();
    if (url.empty())
        return;
    if (title == CopyTitle) {
        ui::Pasteboard::generalPasteboard()->setString(url);
        toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(std::string("已复制"), 1);
    } else if (title == OpenTitle) {
        if (auto* navigation = navigationController())
            pushWebPage(*navigation, url);
    }
}

} // namespace app
