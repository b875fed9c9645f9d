/*
 * Runs the orders tab. Rows come from the shared order catalog's list, each drawn by an
 * OrderListCell that carries an added refresh button and done label. A refresh, of one row or of
 * the whole list by pulling, marks orders StepUpdating and sends one express query per courier
 * number. Each "query.exnum" reply settles the order whose id it names. A pull refresh ends, and
 * the list is saved, only once no order is still updating. The title bar's add button goes through
 * a shared handler.
 */
#include "app/orders/order_list_view_controller.h"
#include "app/shell/stat_event.h"

#include "app/detail/order_info_view_controller.h"
#include "app/detail/order_waiting_work.h"
#include "app/shell/app_delegate.h"

#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/format.h"
#include "platform/foundation/thread.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"

#include <mutex>

namespace app {

namespace {

using Step = OrderInfoViewController::Step;

const cg::Color DoneText { 0.31640625, 0.36328125, 0.40234375, 1 };
const cg::Color DoneBackground { 0.9609375, 0.9765625, 0.99609375, 1 };

bool hasNumbers(const core::OrderBindObject& order)
{
    return OrderListCell::numberCount(&order) > 0;
}

bool isDone(const core::OrderBindObject& order)
{
    auto header = order.order();
    return header && header->done();
}

} // namespace

std::shared_ptr<OrderListViewController> OrderListViewController::create()
{
    return std::shared_ptr<OrderListViewController>(new OrderListViewController);
}

OrderListViewController::OrderListViewController()
{
    scrollViewDidScroll = [this](ui::ScrollView&) { didScroll(); };
    scrollViewDidEndDragging = [this](ui::ScrollView&, bool) { didEndDragging(); };
    didSelectRowAtIndexPath = [this](ui::TableView&, const ui::IndexPath& indexPath) { didSelectRow(indexPath); };
    // A row past the end of the list gets a null order, which counts as no numbers and so gives
    // the 70-point minimum.
    heightForRowAtIndexPath = [this](ui::TableView&, const ui::IndexPath& indexPath) { return rowHeight(orderAt(indexPath.row).get()); };
}

OrderListViewController::~OrderListViewController()
{
    // The "query.exnum" observer added in viewDidLoad captures this, so it is removed here before
    // the object goes away.
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

double OrderListViewController::rowHeight(const core::OrderBindObject* order)
{
    // If the 14-point line height were 17, an order with two numbers would get 2 × 44 + 70 = 158
    // points.
    return OrderListCellInnerView::numbersHeight(OrderListCell::numberCount(order)) + 70;
}

void OrderListViewController::setRightBarButton(std::shared_ptr<ui::Button> button)
{
    DIruViewController::setRightBarButton(button);
    if (!button)
        return;
    // The button is pinned to the right edge of the application frame, 7 points shorter than the
    // title bar. On a 320-point screen a 44-point button sits at x 276.
    double width = button->frame().size.width;
    double barHeight = titleView() ? titleView()->frame().size.height : TitleBarHeight;
    button->setFrame(cg::RectMake(ui::Screen::mainScreen().applicationFrame().size.width - width, 0, width, barHeight - 7));
}

void OrderListViewController::reloadData()
{
    // This is the same call used below to end a pull load.
    if (m_my_table)
        m_my_table->reloadData(false);
}

void OrderListViewController::viewWillAppear(bool animated)
{
    DIruViewController::viewWillAppear(animated);
    if (m_my_table)
        m_my_table->reloadData();
}

void OrderListViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();

    auto normal = ui::imageNamed("title_add_btn_nor");
    // A missing image leaves the button zero-sized. Taps go to the shared handler, not to this
    // screen.
    auto add = ui::Button::create(normal ? cg::RectMake(0, 0, normal->size().width, normal->size().height) : cg::RectZero);
    add->setBackgroundImage(normal, ui::ControlStateNormal);
    add->setBackgroundImage(ui::imageNamed("title_add_btn_pressed"), ui::ControlStateHighlighted);
    setRightBarButton(add);
    add->addTarget(this, [](ui::Control& sender, ui::Event*) { UIButtonEventHandler::sharedUIButtonEventHandler()->ActionAddOrder(&sender); },
        ui::ControlEventTouchUpInside);

    m_my_table = toolkit::QPullToRefreshTableView::create(contentView()->bounds());
    contentView()->addSubview(m_my_table);
    // The table is given this screen as its delegate and data source through shared(), so the
    // screen has to be owned by the shared pointer create() returns.
    auto self = std::static_pointer_cast<OrderListViewController>(shared());
    m_my_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_my_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_my_table->setHeaderkey(std::string(HeaderKey));
    m_my_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_my_table->setBackgroundColor(cg::Color::clearColor());
    m_my_table->setBackgroundView(nullptr);
    m_my_table->setTableFooterView(nullptr);

    // Replies from any sender are taken; ActionFinshUpdate matches them to orders by id.
    ns::NotificationCenter::defaultCenter()->addObserver(this, "query.exnum", nullptr,
        [this](const std::shared_ptr<ns::Notification>& notification) { ActionFinshUpdate(notification); });

    if (auto delegate = AppDelegate::current())
        delegate->showGuideScene(AppDelegate::FirstLaunchKey);
}

std::shared_ptr<core::OrderBindObject> OrderListViewController::orderAt(long row) const
{
    // The catalog's list is read afresh on each call. A negative or past-the-end row gives
    // nullptr, not an error.
    auto list = core::OrderCatalog::sharedOrderCatalog()->orderList();
    if (row < 0 || static_cast<size_t>(row) >= list.size())
        return nullptr;
    return list[static_cast<size_t>(row)];
}

long OrderListViewController::numberOfRowsInSection(ui::TableView&, long)
{
    return static_cast<long>(core::OrderCatalog::sharedOrderCatalog()->orderList().size());
}

std::shared_ptr<ui::TableViewCell> OrderListViewController::cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OrderListCell>(tableView.dequeueReusableCellWithIdentifier(std::string(CellIdentifier)));
    // Only new cells get the refresh button and done label. Reused cells keep theirs, which is why
    // viewWithTag can find them below.
    if (!cell) {
        cell = OrderListCell::create(ui::TableViewCellStyle::Default, std::string(CellIdentifier));
        cg::Rect area = cell->bounds();
        auto refresh = ui::Button::create(cg::RectMake(area.size.width - 60, 13, 45, 32));
        refresh->setImage(ui::imageNamed("order_refresh_nor.png"), ui::ControlStateNormal);
        refresh->setImage(ui::imageNamed("order_refresh_pressed.png"), ui::ControlStateHighlighted);
        refresh->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        refresh->setTag(RefreshButtonTag);
        refresh->addTarget(this, [this](ui::Control& sender, ui::Event*) { ActionUpdate(sender); }, ui::ControlEventTouchUpInside);
        cell->addSubview(refresh);

        cg::Rect doneFrame = refresh->frame();
        // The done label takes the button's place, 2 points lower; the code below shows at most
        // one of the two.
        doneFrame.origin.y += 2;
        auto done = ui::Label::create(doneFrame);
        done->setTextAlignment(cg::TextAlignment::Center);
        done->setText("已完成");
        done->setFont(cg::Font::systemFontOfSize(12));
        done->setTextColor(DoneText);
        done->setBackgroundColor(DoneBackground);
        done->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        done->setTag(DoneLabelTag);
        cell->addSubview(done);
    }

    auto order = orderAt(indexPath.row);
    // With no order, a reused cell is returned still showing whatever it showed before.
    if (!order)
        return cell;
    cell->setData(order);
    auto refresh = cell->viewWithTag(RefreshButtonTag);
    auto done = cell->viewWithTag(DoneLabelTag);
    // Finished orders show the done label. Updating orders hide the button and spin the image. Any
    // other order shows the button.
    if (isDone(*order)) {
        done->setHidden(false);
        refresh->setHidden(true);
    } else {
        done->setHidden(true);
        if (order->step() == Step::StepUpdating) {
            refresh->setHidden(true);
            cell->refreshView()->startAnimating();
        } else {
            refresh->setHidden(false);
        }
    }
    // Without courier numbers there is nothing to refresh, so this overrides the choice above:
    // both are hidden and the spinner stops.
    if (!hasNumbers(*order)) {
        done->setHidden(true);
        refresh->setHidden(true);
        cell->refreshView()->stopAnimating();
    }
    return cell;
}

void OrderListViewController::didSelectRow(const ui::IndexPath& indexPath)
{
    auto order = orderAt(indexPath.row);
    if (!order)
        return;
    // The order is marked read before its detail is pushed. The stat event carries the order id,
    // or an empty string without one.
    order->doRead();
    auto detail = OrderInfoViewController::initWithOrder(order);
    detail->setHidesBottomBarWhenPushed(true);
    if (auto* navigation = navigationController())
        navigation->pushViewController(detail, true);
    auto header = order->order();
    auto orderId = header ? header->orderID() : nullptr;
    logStatEvent("order_item_onclick", orderId ? orderId->utf8() : std::string());
}

void OrderListViewController::commitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    auto order = orderAt(indexPath.row);
    if (!order)
        return;
    // The row count is read from the catalog, so the order has to be gone from orderList before
    // the table removes the row.
    OrderWaitingWork::deleteOrder(order);
    tableView.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
}

void OrderListViewController::didScroll()
{
    if (m_my_table)
        m_my_table->tableViewDidDragging();
}

void OrderListViewController::didEndDragging()
{
    // With no orders, a finished pull is ignored.
    if (!m_my_table || core::OrderCatalog::sharedOrderCatalog()->orderList().empty())
        return;
    int asked = m_my_table->tableViewDidEndDragging();
    if (asked == toolkit::QPullToRefreshTableView::LoadMore) {
        // The list has no more to load: left loading, the table would ignore pulls until it timed out.
        m_my_table->reloadData(false);
        return;
    }
    // Only a refresh request starts work; any other result changes nothing.
    if (asked != toolkit::QPullToRefreshTableView::Refresh)
        return;
    if (updateAllThread()) {
        m_my_table->setOnRefresh(true);
        logStatEvent("order_push_refresh", "");
    } else {
        // When no order qualifies, a warning tip ("无可更新的运单") is shown and the pull is ended at
        // once.
        toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(std::string("无可更新的运单"), toolkit::TipTypeWarning);
        m_my_table->reloadData(false);
    }
}

void OrderListViewController::updateThread(const std::shared_ptr<core::OrderBindObject>& order)
{
    if (!order)
        return;
    auto header = order->order();
    auto numbers = order->subExpressArray();
    auto engine = core::ServerEngine::sharedServerEngine();
    // One query is sent per courier number, with the order id (nil without a header), the courier
    // id and the number. Replies come back as "query.exnum".
    for (size_t i = 0; numbers && i < numbers->count(); ++i) {
        if (auto number = numbers->objectAtIndexAs<core::SubExpress>(i))
            engine->RequestQueryExpress(header ? header->orderID() : nullptr, number->exid(), number->exnum());
    }
}

bool OrderListViewController::updateAllThread()
{
    bool queued = false;
    auto queue = toolkit::CSUtil::mainQueue();
    // Orders are marked updating before the reload so their rows show spinners. The queries are
    // queued on the main queue and run later. The result tells the caller whether any order was
    // queued.
    for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
        // An order without numbers would get no reply and stay "updating" for good.
        if (isDone(*order) || !hasNumbers(*order))
            continue;
        order->setStep(Step::StepUpdating);
        // The block holds its own reference to the order, so the order stays alive until its
        // queries are sent.
        queue->addOperationWithBlock([order] { updateThread(order); });
        queued = true;
    }
    if (m_my_table)
        m_my_table->reloadData();
    return queued;
}

void OrderListViewController::ActionUpdate(ui::Control& sender)
{
    if (!m_my_table)
        return;
    // The row is found from the button's centre converted into table coordinates. A tap that maps
    // to no row or order does nothing.
    cg::Point centre = sender.superview() ? sender.superview()->convertPointToView(sender.center(), m_my_table.get()) : sender.center();
    auto indexPath = m_my_table->indexPathForRowAtPoint(centre);
    if (!indexPath)
        return;
    auto order = orderAt(indexPath->row);
    if (!order)
        return;
    sender.setHidden(true);
    if (auto cell = std::dynamic_pointer_cast<OrderListCell>(m_my_table->cellForRowAtIndexPath(*indexPath)))
        cell->refreshView()->startAnimating();
    order->setStep(Step::StepUpdating);
    // A single-row refresh runs its queries on a detached thread, not on the main queue the pull
    // refresh uses.
    ns::Thread::detachNewThread([order] { updateThread(order); }, "order refresh");
}

void OrderListViewController::ActionFinshUpdate(const std::shared_ptr<ns::Notification>& notification)
{
    auto info = ns::as<ns::Dictionary>(notification ? notification->object() : nullptr);
    auto repliedID = info ? info->objectForKey("order_id") : nullptr;
    // The replied id is formatted as text so it can be compared with the order id's UTF-8 form.
    // Without an id, no updating order matches.
    std::string replied = repliedID ? ns::format("%@", repliedID) : std::string();
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    auto list = catalog->orderList();
    for (auto& order : list) {
        // Finished orders are settled on every reply, whether or not they were named.
        if (isDone(*order)) {
            order->setStep(Step::StepSettled);
            continue;
        }
        auto header = order->order();
        if (order->step() == Step::StepUpdating && header && header->orderID() && repliedID && header->orderID()->utf8() == replied)
            order->setStep(Step::StepSettled);
    }
    if (!m_my_table)
        return;
    // During a pull refresh, each reply returns early while any order is still updating. The last
    // reply reloads, ends the refresh and saves the list. Outside a pull refresh, each reply only
    // reloads.
    if (m_my_table->onRefresh()) {
        for (auto& order : list) {
            if (order->step() == Step::StepUpdating)
                return;
        }
        m_my_table->reloadData(false);
        m_my_table->setOnRefresh(false);
        catalog->saveList();
        return;
    }
    m_my_table->reloadData(false);
}

std::shared_ptr<UIButtonEventHandler> UIButtonEventHandler::sharedUIButtonEventHandler()
{
    // The handler is created once, under a lock.
    static std::mutex lock;
    static std::shared_ptr<UIButtonEventHandler> handler;
    std::lock_guard guard(lock);
    if (!handler)
        handler = std::make_shared<UIButtonEventHandler>(Token {});
    return handler;
}

void UIButtonEventHandler::ActionAddOrder(ui::Control*)
{
    auto delegate = AppDelegate::current();
    if (!delegate || !delegate->tabBarController())
        return;
    // The new-order screen is pushed onto the selected tab's navigation controller. Nothing
    // happens when the delegate, tab bar or navigation controller is missing.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(delegate->tabBarController()->selectedViewController());
    if (!navigation)
        return;
    // A null order opens the detail screen for a new order.
    auto detail = OrderInfoViewController::initWithOrder(nullptr);
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, true);
    logStatEvent("od_add_btn", "");
}

} // namespace app
