/*
 * The news tab: a pull-to-refresh table whose first row opens the deals list, with an unread
 * badge, and whose other rows show news entries that each open a web page or a sub-list. Results
 * arrive by notification. A "get.info.sub" list is taken only when its sid matches this screen's,
 * and a service error stops the loading spinner. SubInfoViewController reuses the screen for one
 * section, without the pull header, the deals row or the favourites button, and isTabRoot() tells
 * the two apart by exact type. On the tab, entry i is at row i+1; in a section it is at row i.
 */
#include "app/news/information_view_controller.h"

#include "app/deals/fav_list_view_controller.h"
#include "app/deals/product_list_view_controller.h"
#include "app/news/information_view_cell.h"
#include "app/news/list_look.h"
#include "app/news/web_page.h"

#include "core/service/server_engine.h"

#include "platform/foundation/format.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

#include <typeinfo>

namespace app {

namespace {

// The fixed title and subtitle of the deals row at row 0.
constexpr std::string_view DealsRowTitle = "优惠速递";
constexpr std::string_view DealsRowDetail = "最新、最便宜的海外优惠信息";

// A new arrow view on each call, so no two cells share one.
std::shared_ptr<ui::View> arrowAccessory()
{
    auto arrow = ui::ImageView::create(cg::RectMake(0, 0, 6, 11));
    arrow->setImage(ui::imageNamed("web_info_item_arrow.png"));
    return arrow;
}

std::string newsText(const std::shared_ptr<ns::String>& text)
{
    return text ? text->utf8() : std::string();
}

} // namespace

std::shared_ptr<InformationViewController> InformationViewController::create()
{
    return std::shared_ptr<InformationViewController>(new InformationViewController);
}

InformationViewController::InformationViewController()
{
    // The table's delegate hooks call back through this pointer, so they must not outlive the
    // controller.
    scrollViewDidScroll = [this](ui::ScrollView& scrollView) { scrollViewDidScrollOf(scrollView); };
    scrollViewDidEndDragging = [this](ui::ScrollView& scrollView, bool willDecelerate) { scrollViewDidEndDraggingOf(scrollView, willDecelerate); };
    didSelectRowAtIndexPath = [this](ui::TableView& tableView, const ui::IndexPath& indexPath) { didSelectRowAtIndexPathOf(tableView, indexPath); };
}

InformationViewController::~InformationViewController()
{
    // The observers added in observeNewsResults capture this pointer, so they are removed before
    // the object goes.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

bool InformationViewController::isTabRoot() const
{
    // Compares the exact type, not the kind: a SubInfoViewController is an
    // InformationViewController but is not the tab root.
    return typeid(*this) == typeid(InformationViewController);
}

std::string InformationViewController::unreadBadgeText(long unread)
{
    // Worked: 0 or less gives no badge, 7 gives "7" and 12 gives "9+".
    if (unread <= 0)
        return {};
    return unread > 9 ? std::string("9+") : ns::format("%ld", unread);
}

void InformationViewController::setUnread(long unread)
{
    m_unread = unread;
    // Only the tab root shows the deals row, so a section screen skips the reload.
    if (m_my_table && isTabRoot())
        m_my_table->reloadData();
}

void InformationViewController::reloadData()
{
    // Arriving data ends the loading state that viewWillAppear started.
    if (m_act_view && m_act_view->isAnimating())
        m_act_view->stopAnimating();
    if (m_my_table)
        m_my_table->reloadData(false);
}

void InformationViewController::observeNewsResults()
{
    auto center = ns::NotificationCenter::defaultCenter();
    // Registered from viewDidLoad, so results sent before the view loads never reach this screen.
    center->addObserver(this, "get.info.sub", nullptr, [this](const std::shared_ptr<ns::Notification>& note) { updateData(note); });
    center->addObserver(this, core::ServerEngine::ErrorNotification, nullptr, [this](const std::shared_ptr<ns::Notification>& note) { networkError(note); });
}

void InformationViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    const auto& content = contentView();

    m_my_table = toolkit::QPullToRefreshTableView::create(content->bounds());
    content->addSubview(m_my_table);
    // The table holds the controller as its delegate and data source through the shared pointer
    // taken here.
    auto self = std::static_pointer_cast<InformationViewController>(shared());
    m_my_table->setTableDelegate(self);
    m_my_table->setDataSource(self);
    m_my_table->setHeaderkey(std::string(HeaderKey));
    m_my_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_my_table->setBackgroundColor(listlook::Background);
    m_my_table->setBackgroundView(nullptr);
    m_my_table->setTableFooterView(nullptr);
    m_my_table->setRowHeight(listlook::RowHeight);

    observeNewsResults();

    m_act_view = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_act_view->sizeToFit();
    auto bounds = content->bounds();
    // Centred 40 points above the middle of the content view.
    m_act_view->setCenter(cg::PointMake(cg::RectGetMidX(bounds), cg::RectGetMidY(bounds) - 40));
    content->addSubview(m_act_view);

    // Only the tab root gets the favourites button.
    if (isTabRoot()) {
        auto button = ui::Button::create(cg::RectMake(0, 0, 62, 10));
        button->setBackgroundImage(ui::imageNamed("fav_btn_bg_nor.png"), ui::ControlStateNormal);
        button->setBackgroundImage(ui::imageNamed("fav_btn_bg_pressed.png"), ui::ControlStateHighlighted);
        button->addTarget(this, [this](ui::Control&, ui::Event*) { ActionOpenFavCatagory(); }, ui::ControlEventTouchUpInside);
        setRightBarButton(button);
    }
}

void InformationViewController::viewWillAppear(bool animated)
{
    DIruViewController::viewWillAppear(animated);
    // The spinner runs only while no data has arrived; reloadData and networkError stop it.
    if (!m_data && m_act_view)
        m_act_view->startAnimating();
}

void InformationViewController::viewDidAppear(bool animated)
{
    DIruViewController::viewDidAppear(animated);
    if (m_my_table) {
        // Clears the selection left by the row that was opened before returning to this screen.
        if (auto selected = m_my_table->indexPathForSelectedRow())
            m_my_table->deselectRowAtIndexPath(*selected, true);
    }
}

void InformationViewController::ActionOpenFavCatagory()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    auto favourites = FavListViewController::create();
    favourites->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(favourites, true);
}

void InformationViewController::networkError(const std::shared_ptr<ns::Notification>& notification)
{
    // Any object in the error notification other than an ns::Error leaves the spinner running.
    if (ns::isKind<ns::Error>(notification->object()) && m_act_view && m_act_view->isAnimating())
        m_act_view->stopAnimating();
}

void InformationViewController::updateData(const std::shared_ptr<ns::Notification>& notification)
{
    auto result = ns::as<ns::Dictionary>(notification->object());
    if (!result)
        return;
    // A sid that came as a number still names the same section.
    auto sid = result->objectForKey("sid");
    // Ignored when either sid is missing, so a screen without a sid of its own takes no list.
    if (!sid || !m_sid || ns::describe(sid) != m_sid->utf8())
        return;
    // A dictionary without an "obj" array leaves the current data and the table unchanged.
    if (auto list = result->objectForKeyAs<ns::Array>("obj")) {
        setData(list);
        reloadData();
    }
}

void InformationViewController::scrollViewDidScrollOf(ui::ScrollView&)
{
    // Without the header, as on section screens, the pull tracking is skipped entirely.
    if (m_my_table && m_my_table->hasHeaderView())
        m_my_table->tableViewDidDragging();
}

void InformationViewController::scrollViewDidEndDraggingOf(ui::ScrollView&, bool)
{
    if (!m_my_table || !m_my_table->hasHeaderView())
        return;
    // Only a drag that ends in the Refresh state starts a request, and the table is put into its
    // refreshing state before the request goes out.
    if (m_my_table->tableViewDidEndDragging() == toolkit::QPullToRefreshTableView::Refresh) {
        m_my_table->setOnRefresh(true);
        core::ServerEngine::sharedServerEngine()->RequestInfomation();
    }
}

long InformationViewController::numberOfRowsInSection(ui::TableView&, long)
{
    // One row more than the entries, for the deals row: no data gives 1 row, 5 entries give 6.
    return (m_data ? static_cast<long>(m_data->count()) : 0) + 1;
}

void InformationViewController::showInfo(ui::TableViewCell& cell, const core::InfoObject* info)
{
    // A missing entry gives an empty row instead of the reused cell's old text.
    cell.textLabel()->setText(info ? newsText(info->title()) : std::string());
    if (const auto& detail = cell.detailTextLabel())
        detail->setText(info ? newsText(info->desc()) : std::string());
    auto color = info ? info->color() : nullptr;
    // An entry's own colour wins; without one the title takes the secondary text colour.
    cell.textLabel()->setTextColor(color ? color->color() : listlook::SecondaryText);
    cell.textLabel()->setHighlightedTextColor(listlook::SecondaryText);
    bool bold = info && info->isBold();
    cell.textLabel()->setFont(bold ? cg::Font::boldSystemFontOfSize(14) : cg::Font::systemFontOfSize(14));
}

void InformationViewController::showDealsRow(ui::TableViewCell& cell)
{
    cell.textLabel()->setText(std::string(DealsRowTitle));
    cell.textLabel()->setFont(cg::Font::systemFontOfSize(14));
    cell.detailTextLabel()->setText(std::string(DealsRowDetail));
    cell.textLabel()->setTextColor(listlook::Highlight);
    cell.textLabel()->setHighlightedTextColor(listlook::Highlight);
    cell.setAccessoryView(arrowAccessory());

    // The badge and its label are looked up by tag on the reused cell, made only once, and removed
    // when there is nothing to show.
    std::string text = unreadBadgeText(m_unread);
    if (text.empty()) {
        if (auto badge = cell.viewWithTag(BadgeTag))
            badge->removeFromSuperview();
        return;
    }
    auto font = cg::Font::boldSystemFontOfSize(10);
    // The badge is 10 points wider than the text and its label sits 5 points in, so text 12 wide
    // gets a badge 22 wide with 5 points on each side.
    auto size = cg::sizeWithFont(text, font);
    auto badge = std::dynamic_pointer_cast<ui::ImageView>(cell.viewWithTag(BadgeTag));
    if (!badge) {
        badge = ui::ImageView::create();
        badge->setTag(BadgeTag);
        if (auto image = ui::imageNamed("tab_unread_bg")) {
            auto half = image->size();
            // Stretched from its middle point, so only the centre grows with the text.
            badge->setImage(image->stretchableImageWithLeftCapWidth(static_cast<int>(half.width / 2), static_cast<int>(half.height / 2)));
        }
        auto label = ui::Label::create();
        label->setTag(BadgeLabelTag);
        label->setFont(font);
        label->setTextAlignment(cg::TextAlignment::Center);
        label->setTextColor(cg::Color::whiteColor());
        label->setBackgroundColor(cg::Color::clearColor());
        badge->addSubview(label);
        cell.contentView()->addSubview(badge);
    }
    badge->setFrame(cg::RectMake(70, 13, size.width + 10, 16));
    if (auto label = std::dynamic_pointer_cast<ui::Label>(badge->viewWithTag(BadgeLabelTag))) {
        label->setFrame(cg::RectMake(5, 1, size.width, size.height));
        label->setText(text);
    }
}

std::shared_ptr<ui::TableViewCell> InformationViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("cell");
    if (!cell)
        cell = InformationViewCell::create(ui::TableViewCellStyle::Subtitle, "cell");
    if (indexPath.row == 0) {
        showDealsRow(*cell);
        return cell;
    }
    // A cell reused from row 0 would still carry the badge, so it is taken off here.
    if (auto badge = cell->viewWithTag(BadgeTag))
        badge->removeFromSuperview();
    // Row 1 maps to entry 0, because row 0 is the deals row.
    size_t index = static_cast<size_t>(indexPath.row - 1);
    auto info = m_data && index < m_data->count() ? m_data->objectAtIndexAs<core::InfoObject>(index) : nullptr;
    showInfo(*cell, info.get());
    // Entries with a link show no arrow; the others, and empty rows, do.
    cell->setAccessoryView(info && info->hasLinkURL() ? nullptr : arrowAccessory());
    return cell;
}

void InformationViewController::didSelectRowAtIndexPathOf(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto* navigation = navigationController();
    if (indexPath.row == 0) {
        if (!navigation)
            return;
        auto deals = ProductListViewController::create();
        deals->setHidesBottomBarWhenPushed(true);
        navigation->pushViewController(deals, true);
        // Opening the deals clears the unread count and asks the deals list for new data; the
        // reload below then drops the badge.
        if (m_unread > 0) {
            m_unread = 0;
            deals->loadNewData();
        }
        tableView.reloadData();
        return;
    }
    size_t index = static_cast<size_t>(indexPath.row - 1);
    // Rows past the end of the data open nothing.
    if (m_data && index < m_data->count())
        openInfo(m_data->objectAtIndexAs<core::InfoObject>(index));
}

void InformationViewController::openInfo(const std::shared_ptr<core::InfoObject>& info)
{
    auto* navigation = navigationController();
    if (!info || !navigation)
        return;
    // A link wins over a sid: such an entry always opens a web page and never a sub-list.
    if (info->hasLinkURL()) {
        pushWebPage(*navigation, info->linkUrl()->utf8());
        return;
    }
    auto sid = info->sid();
    // Without a sid there is no section to ask for, so the entry opens nothing.
    if (!sid || sid->length() == 0)
        return;
    auto sub = SubInfoViewController::create();
    sub->setSid(sid);
    navigation->pushViewController(sub, true);
    // The section's list is requested after the screen is pushed, and its answer is accepted
    // through that screen's own sid check in updateData.
    core::ServerEngine::sharedServerEngine()->RequestSubInfo(sid);
    sub->setTitle(newsText(info->title()));
}

// SubInfoViewController

std::shared_ptr<SubInfoViewController> SubInfoViewController::create()
{
    return std::shared_ptr<SubInfoViewController>(new SubInfoViewController);
}

void SubInfoViewController::viewDidLoad()
{
    InformationViewController::viewDidLoad();
    // Without the header, the scroll handlers skip pull-to-refresh on section screens.
    m_my_table->removeHeaderView();
}

long SubInfoViewController::numberOfRowsInSection(ui::TableView&, long)
{
    // There is no deals row here: rows equal entries, and no data gives 0 rows.
    return data() ? static_cast<long>(data()->count()) : 0;
}

std::shared_ptr<ui::TableViewCell> SubInfoViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("cell");
    if (!cell) {
        // Plain cells, styled once when they are made; reused cells keep that look.
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, "cell");
        cell->setBackgroundColor(cg::Color::clearColor());
        cell->contentView()->setBackgroundColor(cg::Color::clearColor());
        cell->textLabel()->setBackgroundColor(cg::Color::clearColor());
        const auto& detail = cell->detailTextLabel();
        detail->setBackgroundColor(cg::Color::clearColor());
        detail->setFont(cg::Font::systemFontOfSize(12));
        detail->setTextColor(listlook::SecondaryText);
        detail->setHighlightedTextColor(listlook::SecondaryText);
        cell->setSelectedBackgroundView(listlook::makeSelectedBackground());
        auto divider = listlook::makeDividerView();
        // The divider's height comes from its image, or 1 when it has none, and the divider is
        // placed so that its bottom meets y 58.
        double height = divider->image() ? divider->image()->size().height : 1;
        divider->setFrame(cg::RectMake(0, 58 - height, cell->bounds().size.width, height));
        cell->addSubview(divider);
    }
    // Row i is entry i here.
    size_t index = static_cast<size_t>(indexPath.row);
    auto info = data() && index < data()->count() ? data()->objectAtIndexAs<core::InfoObject>(index) : nullptr;
    showInfo(*cell, info.get());
    cell->setAccessoryView(info && info->hasLinkURL() ? nullptr : arrowAccessory());
    return cell;
}

void SubInfoViewController::didSelectRowAtIndexPathOf(ui::TableView&, const ui::IndexPath& indexPath)
{
    size_t index = static_cast<size_t>(indexPath.row);
    // The same bounds check as on the tab, without the deals offset.
    if (data() && index < data()->count())
        openInfo(data()->objectAtIndexAs<core::InfoObject>(index));
}

} // namespace app
