/*
 * Runs the deals list: it asks the service for pages, merges each reply into the rows, keeps the
 * paging mark and the newest deal's pid in the user defaults, archives the rows and pushes the
 * detail screen for a chosen row. viewDidLoad restores the cached rows and mark and subscribes to
 * the list reply and to service errors. Whichever path sends a request, whether requestFirstPage
 * or a pull, first sets m_up_state, and AcitionGetProList reads it to replace or append.
 * m_awaiting_first_page ties loadNewData to viewDidLoad, so that a first load with no cache sends
 * a single request.
 */
#include "app/deals/product_list_view_controller.h"

#include "app/deals/product_archive.h"
#include "app/deals/product_datail_view_controller.h"
#include "app/deals/product_view_cell.h"
#include "app/news/list_look.h"

#include "core/service/server_engine.h"

#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"

namespace app {

std::shared_ptr<ProductListViewController> ProductListViewController::create()
{
    return std::shared_ptr<ProductListViewController>(new ProductListViewController);
}

void ProductListViewController::requestFirstPage()
{
    m_my_table->beginRefresh();
    m_my_table->setOnRefresh(true);
    // Set before the request so that the reply replaces the rows. The flag stays set until a
    // dictionary reply arrives.
    m_up_state = Replace;
    m_awaiting_first_page = true;
    core::ServerEngine::sharedServerEngine()->RequestRecInfo(0);
}

// A mark must exist and read as a positive number: "0" or no mark gives false.
bool ProductListViewController::hasNextPage() const
{
    return m_min_id && m_min_id->intValue() > 0;
}

void ProductListViewController::loadNewData()
{
    // Forces the view to load, so viewDidLoad has run (and may already have set
    // m_awaiting_first_page) before the check below.
    view();
    // A list without a cache asked for the first page as it loaded: one request serves both.
    if (!m_awaiting_first_page)
        requestFirstPage();
}

void ProductListViewController::viewDidLoad()
{
    InformationViewController::viewDidLoad();
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // The mark from the last run's reply, so that load-more works on the cached rows.
    setMinID(defaults->stringForKey(PagingMarkKey));

    auto center = ns::NotificationCenter::defaultCenter();
    // Dropping earlier registrations first keeps a repeated viewDidLoad from registering the
    // handlers twice.
    center->removeObserver(this);
    center->addObserver(this, "get.goods_info.list", nullptr, [this](const std::shared_ptr<ns::Notification>& note) { AcitionGetProList(note); });
    // The news lists' sections are not this list's, but a failed request is: without it the
    // spinner of a list with nothing cached would turn for good.
    center->addObserver(this, core::ServerEngine::ErrorNotification, nullptr, [this](const std::shared_ptr<ns::Notification>& note) { networkError(note); });

    setData(deals::readProducts(deals::DealsFileName));
    if (!data())
        requestFirstPage();
    m_my_table->setRowHeight(listlook::RowHeight);
    m_my_table->setHeaderkey(std::string(HeaderKey));
    m_my_table->setFooterkey(std::string(FooterKey));
    m_my_table->setTableFooterView(m_my_table->footerView());
    setTitle(std::string(Title));
}

void ProductListViewController::AcitionGetProList(const std::shared_ptr<ns::Notification>& notification)
{
    auto reply = ns::as<ns::Dictionary>(notification->object());
    // A reply that is not a dictionary is ignored and leaves m_awaiting_first_page set.
    if (!reply)
        return;
    m_awaiting_first_page = false;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto mark = reply->objectForKey("maxid");
    // A missing or null "maxid" clears the mark, which ends paging. Any other value is kept as its
    // text, e.g. 1234 becomes "1234".
    setMinID(mark && !ns::isKind<ns::Null>(mark) ? ns::str(ns::describe(mark)) : nullptr);
    defaults->setObject(m_min_id, PagingMarkKey);
    defaults->synchronize();

    auto products = reply->objectForKeyAs<ns::Array>("product");
    auto rows = ns::MutableArray::create();
    // Append keeps the current rows ahead of the new ones: 20 shown plus 20 received gives 40
    // rows.
    if (m_up_state == Append && data()) {
        for (size_t i = 0; i < data()->count(); ++i)
            rows->addObject(data()->objectAtIndex(i));
    }
    // Entries that are not ProductObject are dropped. A reply without "product" adds no rows, so a
    // Replace then empties the list.
    for (size_t i = 0; products && i < products->count(); ++i) {
        if (ns::isKind<core::ProductObject>(products->objectAtIndex(i)))
            rows->addObject(products->objectAtIndex(i));
    }
    // Only a first page with rows records the first deal's pid; a deal without a pid stores 0.
    if (m_up_state == Replace && rows->count() > 0) {
        auto first = rows->objectAtIndexAs<core::ProductObject>(0);
        auto pid = first->pid();
        defaults->setInteger(pid ? pid->intValue() : 0, NewestDealKey);
        defaults->synchronize();
    }
    setData(rows);
    reloadData();
    // The archive gets a snapshot of the same rows the table now shows.
    deals::writeProducts(deals::snapshotOf(*rows), deals::DealsFileName);
}

void ProductListViewController::scrollViewDidEndDraggingOf(ui::ScrollView&, bool)
{
    // Without a header view, drags trigger no requests.
    if (!m_my_table || !m_my_table->hasHeaderView())
        return;
    switch (m_my_table->tableViewDidEndDragging()) {
    case toolkit::QPullToRefreshTableView::Refresh:
        m_my_table->setOnRefresh(true);
        m_up_state = Replace;
        core::ServerEngine::sharedServerEngine()->RequestRecInfo(0);
        break;
    case toolkit::QPullToRefreshTableView::LoadMore:
        m_my_table->setOnRefresh(true);
        m_up_state = Append;
        // Without a next page the pull ends at once with no request, because asking with 0 would
        // fetch the first page and append it again.
        if (hasNextPage())
            core::ServerEngine::sharedServerEngine()->RequestRecInfo(m_min_id->intValue());
        else
            m_my_table->reloadData(true);
        break;
    default:
        break;
    }
}

long ProductListViewController::numberOfRowsInSection(ui::TableView&, long)
{
    // No data yet means no rows.
    return data() ? static_cast<long>(data()->count()) : 0;
}

std::shared_ptr<ui::TableViewCell> ProductListViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<ProductViewCell>(tableView.dequeueReusableCellWithIdentifier("cell"));
    if (!cell)
        cell = ProductViewCell::create(ui::TableViewCellStyle::Subtitle, "cell");
    size_t index = static_cast<size_t>(indexPath.row);
    // A row outside the data leaves the reused cell with whatever deal it showed before.
    if (data() && index < data()->count())
        cell->setProduct(data()->objectAtIndexAs<core::ProductObject>(index));
    return cell;
}

void ProductListViewController::didSelectRowAtIndexPathOf(ui::TableView&, const ui::IndexPath& indexPath)
{
    size_t index = static_cast<size_t>(indexPath.row);
    auto* navigation = navigationController();
    // Without a navigation controller or a valid row, the tap does nothing.
    if (!navigation || !data() || index >= data()->count())
        return;
    auto detail = ProductDatailViewController::create(data()->objectAtIndexAs<core::ProductObject>(index));
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, true);
}

} // namespace app
