/*
 * Builds and runs the application shell. Launch starts the stats session, registers the observers,
 * then builds the window, its title strip and the four-tab bar, each tab wrapped in a navigation
 * controller. The observers send service results and failures on: list arrivals reload their
 * screens, unread counts mark the news tab, network failures go to the order screen that waits for
 * them, and failed "query.exnum" replies merge into their order through m_error_pack. The push
 * token is reported once a user id exists, with delayed retries keyed by m_pending_token. The
 * lifecycle hooks save the order catalogue.
 */
#include "app/shell/app_delegate.h"

#include "app/couriers/express_view_controller.h"
#include "app/detail/order_follow_up.h"
#include "app/detail/order_info_view_controller.h"
#include "app/detail/order_waiting_work.h"
#include "app/news/information_view_controller.h"
#include "app/orders/order_list_view_controller.h"
#include "app/settings/setting_view_controller.h"
#include "app/shell/font_text_measure.h"

#include "core/converters/reply_converters.h"
#include "core/service/server_engine.h"
#include "core/stores/order_catalog.h"
#include "share/share_sdk.h"
#include "toolkit/controllers/appearance.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/format.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_error.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "app/shell/stat_event.h"
#include "stats/mob_stat.h"

#include <cmath>

namespace app {

namespace {

// Red, green, blue and alpha in the 0 to 1 range, set as the title colour of each tab button.
const cg::Color TabTitleColor { 0.40625, 0.46484375, 0.54296875, 1 };

// Missing and null values give an empty string, strings give their UTF-8, and anything else gives
// its "%@" description, so an order id sent as a number can still be compared with a string id.
std::string textOfValue(const ns::Id& value)
{
    if (!value || ns::as<ns::Null>(value))
        return {};
    if (auto text = ns::as<ns::String>(value))
        return text->utf8();
    return ns::format("%@", value);
}

// The root gets the snapshot gesture turned on before it is wrapped, so each tab's first screen
// has it.
std::shared_ptr<ui::NavigationController> wrapped(const std::shared_ptr<DIruViewController>& root)
{
    root->setEnableSnapShotGesture(true);
    return ui::NavigationController::createWithRootViewController(root);
}

} // namespace

// Sends the tab bar's selection callback on to the shell. The lambda holds a plain reference to
// the owner, which the comment below relies on.
class AppDelegate::TabBarDelegate final : public ui::TabBarControllerDelegate {
public:
    explicit TabBarDelegate(AppDelegate& owner)
    {
        // The shell outlives its tab bar controller.
        didSelectViewController = [&owner](ui::TabBarController& tabs, ui::ViewController& selected) {
            owner.tabBarControllerDidSelectViewController(tabs, selected);
        };
    }
};

// Made as a shared object so that reportToken's weak_from_this has an owner to refer to.
std::shared_ptr<AppDelegate> AppDelegate::create()
{
    return std::make_shared<AppDelegate>(Token {});
}

AppDelegate::AppDelegate(Token) { }

// The delayed token retry and the observer lambdas all capture this. Cancelling and removing them
// here keeps any of them from running after the delegate is gone.
AppDelegate::~AppDelegate()
{
    ns::cancelPreviousPerformRequests(&m_pending_token);
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

std::shared_ptr<AppDelegate> AppDelegate::current()
{
    return std::dynamic_pointer_cast<AppDelegate>(ui::Application::sharedApplication().delegate().lock());
}

bool AppDelegate::didFinishLaunchingWithOptions(ui::Application& application, const std::shared_ptr<ns::Dictionary>&)
{
    // The stats session starts before anything else, so its exception logging covers the rest of
    // launch.
    auto stat = stats::VavarMobStat::defaultStat();
    stat->setEnableExceptionLog(true);
    stat->setChannelId("1000");
    stat->setSessionResumeInterval(60);
    stat->startWithAppId(DIRU_STATS_APP_ID);
    core::TextMeasure::install(std::make_shared<FontTextMeasure>());
    // The observers are registered before any screen exists, which is why each handler checks its
    // screen for null.
    addListener();
    application.registerForRemoteNotificationTypes(ui::RemoteNotificationTypeBadge | ui::RemoteNotificationTypeSound | ui::RemoteNotificationTypeAlert);
    application.setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    toolkit::installAppearance();

    auto& screen = ui::Screen::mainScreen();
    m_window = ui::Window::create(screen.bounds());
    // A strip 50 points high placed just under the 20-point status bar, as wide as the application
    // frame, showing the title image.
    auto strip = ui::View::create(cg::RectMake(0, 20, screen.applicationFrame().size.width, 50));
    strip->setBackgroundColor(cg::Color::clearColor());
    strip->layer()->setContents(std::shared_ptr<const cg::Image>(ui::imageNamed("title_bg.png")));
    m_window->addSubview(strip);
    m_window->setBackgroundColor(cg::Color::colorWithPatternImage(ui::imageNamed("main_bg.png")));

    m_orders = OrderListViewController::create();
    m_express = ExpressViewController::create();
    m_news = InformationViewController::create();
    m_settings = SettingViewController::create();
    // The members are made in one order, but the bar order set below is orders, news, courier,
    // settings. That bar order must match the Tab enum (NewsTab is 1), which the unread tip and
    // the tab events rely on.
    auto ordersNavigation = wrapped(m_orders);
    auto expressNavigation = wrapped(m_express);
    auto newsNavigation = wrapped(m_news);
    auto settingsNavigation = wrapped(m_settings);

    m_tab_bar_controller = toolkit::RotableTabBarController::create();
    m_tab_bar_controller->setViewControllers({ ordersNavigation, newsNavigation, expressNavigation, settingsNavigation });
    // Kept in a member, so the delegate lives as long as the shell.
    m_tab_bar_delegate = std::make_shared<TabBarDelegate>(*this);
    m_tab_bar_controller->setDelegate(m_tab_bar_delegate);
    // As the window's root controller its view lies in the application frame, under the status
    // bar; the tab bar is fixed at the bottom of the screen all the same.
    m_tab_bar_controller->view()->setFrame(screen.applicationFrame());
    m_window->addSubview(m_tab_bar_controller->view());
    m_window->makeKeyAndVisible();

    // If the image is missing, the background view keeps no frame and shows nothing.
    auto background = ui::ImageView::create();
    if (auto image = ui::imageNamed("bottom_bar_bg_e.png")) {
        background->setImage(image);
        background->setFrame(cg::RectMake(0, 0, screen.bounds().size.width, image->size().height));
    }
    m_tab_bar_controller->setBackgroundView(background);

    struct TabLook {
        const char* title;
        const char* icon;
    };
    // One entry for each tab in bar order. The index counts up 0 to 3 as each button is placed at
    // the same position as its controller.
    static constexpr TabLook looks[] = {
        { "我的运单", "tab_orders_icon.png" },
        { "海淘资讯", "tab_info_icon.png" },
        { "快递信息", "tab_express_icon.png" },
        { "设置", "tab_icon_setting_icon.png" },
    };
    long index = 0;
    for (auto& look : looks) {
        auto button = toolkit::VerticalButton::initWithFrame(cg::RectZero);
        button->setTitle(look.title);
        button->setTitleColor(TabTitleColor);
        button->setNormalImage(ui::imageNamed(look.icon));
        button->setSelectedImage(ui::imageNamed("tabs_btn_bg_pressed_e.png"));
        m_tab_bar_controller->setButton(button, index++);
    }
    m_tab_bar_controller->setSelectedIndex(OrdersTab);

    // Fills the news tab from the engine's current info list, so it has content before any
    // "get.info.list" reply arrives.
    auto engine = core::ServerEngine::sharedServerEngine();
    m_news->setData(engine->infoList());
    m_news->reloadData();

    // Called directly, so the first launch sends the same list and unread requests as a return to
    // the foreground.
    willEnterForeground(application);
    return true;
}

void AppDelegate::addListener()
{
    auto& center = ns::NotificationCenter::defaultCenter();
    // The "error" object is either an ns::Error or a reply dictionary; ActionErrorHandle tells the
    // two apart. Both courier-list results share one handler.
    center->addObserver(this, core::ServerEngine::ErrorNotification, nullptr, [this](const auto& n) { ActionErrorHandle(n->object()); });
    center->addObserver(this, "get.info.list", nullptr, [this](const auto&) { ActionGetInfoList(); });
    center->addObserver(this, "query.forwardex.list", nullptr, [this](const auto&) { ActionGetExpressList(); });
    center->addObserver(this, "query.standardex.list", nullptr, [this](const auto&) { ActionGetExpressList(); });
    center->addObserver(this, "goods.unread.check", nullptr, [this](const auto& n) { ActionGetUnreadList(n->object()); });
    // After the failure routing above, before the orders tab: what a detail screen left is
    // settled before the tab redraws.
    m_order_follow_up = OrderFollowUp::create([this] {
        if (m_orders)
            m_orders->reloadData();
    });
}

// Example: a count of 3 while the orders tab is selected adds a tip to the news tab. The same
// count with the news tab selected adds none. A count of 0 adds no tip and removes none, because
// the tip is cleared only when the news tab is selected.
void AppDelegate::ActionGetUnreadList(const ns::Id& count)
{
    // A reply without a count (or with null) means nothing unread.
    auto number = ns::as<ns::Number>(count);
    if (!number)
        number = ns::Number::numberWithInt(0);
    if (number->integerValue() > 0 && m_tab_bar_controller && m_tab_bar_controller->selectedIndex() != NewsTab)
        m_tab_bar_controller->addNewTipAtIndex(NewsTab);
    // Stored even when the news screen is absent, so unread() stays current for the screens that
    // read it.
    m_unread = number;
    if (!m_news)
        return;
    // The news tab shows the count on its deals row.
    m_news->setUnread(number->integerValue());
    if (m_news->tableView())
        m_news->tableView()->reloadData(false);
}

void AppDelegate::ActionGetExpressList()
{
    if (m_express)
        m_express->reloadData();
}

void AppDelegate::ActionGetInfoList()
{
    if (!m_news)
        return;
    m_news->setData(core::ServerEngine::sharedServerEngine()->infoList());
    m_news->reloadData();
}

// Null when the selected tab's controller is not a navigation controller; the visible-screen
// lookup below inherits that.
std::shared_ptr<ui::NavigationController> AppDelegate::selectedNavigationController() const
{
    if (!m_tab_bar_controller)
        return nullptr;
    return std::dynamic_pointer_cast<ui::NavigationController>(m_tab_bar_controller->selectedViewController());
}

std::shared_ptr<ui::ViewController> AppDelegate::visibleViewControllerOfSelectedTab() const
{
    auto navigation = selectedNavigationController();
    return navigation ? navigation->visibleViewController() : nullptr;
}

// The progress HUD is hidden for any object. A transfer error always shows the failure message,
// but only the two connection errors go further. A reply dictionary is always kept as m_error_pack
// and is merged only for "query.exnum". Objects of any other type end here.
void AppDelegate::ActionErrorHandle(const ns::Id& object)
{
    toolkit::TipWindow::GetInstance()->hideProgressHUD(true);
    if (auto error = ns::as<ns::Error>(object)) {
        toolkit::TipWindow::GetInstance()->showProgressHUDCompleteMessage(std::string("网络请求失败，请检查后重试"), toolkit::TipTypeFailed);
        if (error->code() != net::URLErrorCannotConnectToHost && error->code() != net::URLErrorNotConnectedToInternet)
            return;
        routeNetworkFailure(*error);
        // Every order still in StepUpdating is reset and settled, whichever screen is shown, since
        // its update cannot finish.
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            if (order->step() == OrderInfoViewController::StepUpdating) {
                order->resetUpdateState();
                order->setStep(OrderInfoViewController::StepSettled);
            }
        }
        return;
    }
    if (auto reply = ns::as<ns::Dictionary>(object)) {
        m_error_pack = reply;
        if (textOfValue(reply->objectForKey("cmd")) == "query.exnum")
            addAnErrorExpressNode();
    }
}

// With the order list visible, it just reloads. With a detail screen visible, the failure's
// userInfo decides which of two cases, if any, applies.
void AppDelegate::routeNetworkFailure(const ns::Error& error)
{
    auto visible = visibleViewControllerOfSelectedTab();
    if (auto list = std::dynamic_pointer_cast<OrderListViewController>(visible)) {
        list->reloadData();
        return;
    }
    auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(visible);
    if (!detail || !detail->data())
        return;
    // Only the detail screen's own request: a failure of any other leaves its order alone.
    auto info = error.userInfo();
    std::string cmd = info ? textOfValue(info->objectForKey("cmd")) : std::string();
    std::string failedOrder = info ? textOfValue(info->objectForKey("order_id")) : std::string();
    auto order = detail->data();
    auto header = order->order();
    auto orderID = header ? header->orderID() : nullptr;

    // The number the failed query was for, when the failure names it: a number the order holds
    // (a refresh) is no new number to keep offline.
    auto failedExid = info ? info->objectForKey("exid") : nullptr;
    auto failedExnum = info ? info->objectForKey("exnum") : nullptr;
    bool named = ns::as<ns::String>(failedExid) && ns::as<ns::String>(failedExnum);
    bool held = named && order->isExistedOrderID(ns::as<ns::String>(failedExid), ns::as<ns::String>(failedExnum));
    // Example: the detail is querying, the failed cmd is "query.exnum", its order_id equals the
    // shown order's id, and the failed exid and exnum are not a pair the order already holds. The
    // order then goes offline, and a result with flag "1", the order id and, when named, the pair
    // is posted and saved. A held pair means a refresh, so nothing changes.
    if (order->step() == OrderInfoViewController::StepQuerying && cmd == "query.exnum" && orderID && failedOrder == orderID->utf8() && !held) {
        order->setStep(OrderInfoViewController::StepOffline);
        auto result = ns::MutableDictionary::create();
        result->setObject(ns::str(ns::format("%d", 1)), "flag");
        result->setObject(orderID, "order_id");
        if (named) {
            result->setObject(failedExid, "exid");
            result->setObject(failedExnum, "exnum");
        }
        ns::NotificationCenter::defaultCenter()->postNotification("query.exnum", result);
        core::OrderCatalog::sharedOrderCatalog()->saveList();
    } else if (cmd == "create.order" && detail->isCreatingOrder() && info && info->objectForKey(core::ServerEngine::OrderInfoKey) == order) {
        // Told as the creation's answer, to that order only.
        auto named = ns::MutableDictionary::create();
        named->setObject(order, core::ServerEngine::OrderInfoKey);
        ns::NotificationCenter::defaultCenter()->postNotification("create.order", localOrderID(), named);
    }
}

// Works from the reply kept by ActionErrorHandle; without one nothing happens.
void AppDelegate::addAnErrorExpressNode()
{
    auto reply = m_error_pack;
    if (!reply)
        return;
    auto data = reply->objectForKeyAs<ns::Dictionary>("data");
    auto code = ns::as<ns::Number>(reply->objectForKey("code"));
    auto msg = reply->objectForKey("msg");

    // Example: the reply has code 2000 and data naming order "A7" with an empty exnum. The shown
    // detail is A7 with pending exid "x" and exnum "123". The data is then replaced by x/123/A7
    // plus the msg, and the order's update state is reset to that pair. A refused number of "999"
    // would leave the data as it came.
    if (code && code->integerValue() == 2000) {
        // The refusal names the order its request was for: the shown screen's number stands in
        // for the reply's only when it is that order's.
        auto detail = std::dynamic_pointer_cast<OrderInfoViewController>(visibleViewControllerOfSelectedTab());
        auto shownHeader = detail && detail->data() ? detail->data()->order() : nullptr;
        bool shownOrder = shownHeader && shownHeader->orderID() && data && textOfValue(data->objectForKey("order_id")) == shownHeader->orderID()->utf8();
        std::string refusedNumber = data ? textOfValue(data->objectForKey("exnum")) : std::string();
        if (shownOrder && !detail->tmpExid().empty() && !detail->tmpExnum().empty() && (refusedNumber.empty() || refusedNumber == detail->tmpExnum())) {
            auto exid = ns::str(detail->tmpExid());
            auto exnum = ns::str(detail->tmpExnum());
            detail->data()->resetUpdateState(exid, exnum);
            auto replaced = ns::MutableDictionary::create();
            replaced->setObject(exid, "exid");
            replaced->setObject(exnum, "exnum");
            auto header = detail->data()->order();
            if (header && header->orderID())
                replaced->setObject(header->orderID(), "order_id");
            if (msg)
                replaced->setObject(msg, "msg");
            data = replaced;
        }
    }
    if (!data)
        return;
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    // An order id the catalogue does not know ends the merge, and no result is posted.
    auto order = catalog->objectForOrderID(data->objectForKey("order_id"));
    if (!order)
        return;
    // The top-level msg overrides any msg inside data; without one, data's msg is removed, so a
    // stale message is not merged.
    auto merged = ns::as<ns::MutableDictionary>(data->mutableCopy());
    if (msg)
        merged->setObject(msg, "msg");
    else
        merged->removeObjectForKey(ns::str("msg"));
    // The reply's time goes with the merge. Whether a node was added becomes flag "1" or "0" in
    // the result.
    bool added = core::DataObject::mergeBindInfoObject(*merged, order, reply->objectForKey("time"));

    auto result = ns::MutableDictionary::create();
    result->setObject(ns::str(ns::format("%d", added ? 1 : 0)), "flag");
    if (auto header = order->order(); header && header->orderID())
        result->setObject(header->orderID(), "order_id");
    // The number refused, so that only its own waiting ends.
    if (merged->objectForKey("exid") && merged->objectForKey("exnum")) {
        result->setObject(merged->objectForKey("exid"), "exid");
        result->setObject(merged->objectForKey("exnum"), "exnum");
    }
    // Posted under the reply's own cmd, so the screens that observe that request get it.
    ns::NotificationCenter::defaultCenter()->postNotification(textOfValue(reply->objectForKey("cmd")), result);
    // Another number of the order whose query is still on its way keeps it querying.
    auto* work = OrderWaitingWork::shared().find(order.get());
    order->setStep(work && work->anyQuerying() ? OrderInfoViewController::StepQuerying : OrderInfoViewController::StepSettled);
    catalog->saveList();
}

// Any key other than the two guide keys is ignored. The marker is written before the overlay is
// built, so the guide counts as shown even when there is no tab bar to put it on.
void AppDelegate::showGuideScene(std::string_view key)
{
    bool first = key == FirstLaunchKey;
    if (!first && key != FirstAddOrderLaunchKey)
        return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(key))
        return;
    defaults->setObject(ns::str("1"), key);
    defaults->synchronize();
    if (!m_tab_bar_controller)
        return;

    // Example: on a screen 320 wide with a 60-wide button, the first guide's button sits top-right
    // at x = 260. The second guide's button is centred at x = 130, 90 points down. A missing image
    // gives a zero size.
    cg::Rect screen = ui::Screen::mainScreen().bounds();
    double width = std::floor(screen.size.width);
    double height = std::floor(screen.size.height);
    // The first guide points at the orders tab's add button, so it starts where the tab's
    // screens start: the top of the tab bar controller's view, under the status bar.
    auto overlay = ui::View::create(cg::RectMake(0, 0, width, height));
    // The tag tells the two overlays apart for anyone looking them up in the view tree.
    overlay->setTag(first ? FirstLaunchGuideTag : FirstAddOrderGuideTag);
    overlay->setBackgroundColor(cg::Color(0, 0, 0, 0.7));

    // Both buttons on the overlay use this, and either one closes it.
    auto hide = [this](ui::Control& sender, ui::Event*) { hiddenGuideLayout(sender); };
    auto button = ui::Button::create();
    auto buttonImage = ui::imageNamed(first ? "guide_main_add_btn.png" : "guide_addexnum_btn.png");
    cg::Size buttonSize = buttonImage ? buttonImage->size() : cg::Size {};
    button->setImage(buttonImage, ui::ControlStateNormal);
    button->setFrame(first ? cg::RectMake(width - buttonSize.width, 0, buttonSize.width, buttonSize.height)
                           : cg::RectMake((width - buttonSize.width) / 2, 90, buttonSize.width, buttonSize.height));
    button->addTarget(this, hide, ui::ControlEventTouchUpInside);
    overlay->addSubview(button);

    auto content = ui::ImageView::createWithImage(ui::imageNamed(first ? "guide_main_content.png" : "guide_addexnum_content.png"));
    cg::Rect contentFrame = content->frame();
    contentFrame.origin = first ? cg::Point { 20, 30 } : cg::Point { 17, 175 };
    content->setFrame(contentFrame);
    overlay->addSubview(content);

    auto know = ui::Button::create();
    auto knowImage = ui::imageNamed("i_know_btn.png");
    cg::Size knowSize = knowImage ? knowImage->size() : cg::Size {};
    know->setImage(knowImage, ui::ControlStateNormal);
    know->setFrame(first ? cg::RectMake(185, 130, knowSize.width, knowSize.height) : cg::RectMake(187, 317, knowSize.width, knowSize.height));
    know->addTarget(this, hide, ui::ControlEventTouchUpInside);
    overlay->addSubview(know);

    m_tab_bar_controller->view()->addSubview(overlay);
}

// Both guide buttons are direct subviews of the overlay, so removing the sender's superview
// removes the whole overlay.
void AppDelegate::hiddenGuideLayout(ui::Control& sender)
{
    if (auto* overlay = sender.superview())
        overlay->removeFromSuperview();
}

// The token data becomes text through its "%@" description; a null token is ignored.
void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&, const std::shared_ptr<ns::Data>& token)
{
    if (!token)
        return;
    reportToken(ns::str(ns::format("%@", token)));
}

// Cancelling first leaves at most one retry pending. A token equal to the stored one is not sent
// again.
void AppDelegate::reportToken(const std::shared_ptr<ns::String>& text)
{
    ns::cancelPreviousPerformRequests(&m_pending_token);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto known = defaults->stringForKey(TokenKey);
    if (known && known->utf8() == text->utf8())
        return;
    auto engine = core::ServerEngine::sharedServerEngine();
    auto uid = engine->uid();
    if (!uid || uid->length() == 0) {
        // The service takes the token only from a registered user; on a first launch the
        // registration is still under way. Kept as "reported" now, it would never be sent.
        std::weak_ptr<ns::Object> weak = weak_from_this();
        // The weak pointer lets a retry that runs after the delegate is gone do nothing.
        ns::performAfterDelay(&m_pending_token, [this, weak, text] {
            if (weak.lock())
                reportToken(text);
        }, TokenRetryInterval);
        return;
    }
    // Stored before the request is made, so the same token is not requested twice.
    defaults->setObject(text, TokenKey);
    defaults->synchronize();
    engine->RequestServerPush(text);
}

// With the stored token gone, the next token is reported even if it is unchanged.
void AppDelegate::removeToken()
{
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(TokenKey);
}

void AppDelegate::didReceiveRemoteNotification(ui::Application&, const std::shared_ptr<ns::Dictionary>&)
{
    // The payload itself is not read.
    logStatEvent("push_event", "");
}

// All incoming URLs go to the share SDK, and its answer is the application's answer.
bool AppDelegate::openURL(ui::Application&, const std::shared_ptr<ns::URL>& url, const std::string&, const ns::Id&)
{
    return share::VVSocialShareSDK::handleOpenURL(url);
}

// Saves the catalogue and clears the icon badge each time the application leaves the foreground.
void AppDelegate::didEnterBackground(ui::Application& application)
{
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::willEnterForeground(ui::Application&)
{
    auto engine = core::ServerEngine::sharedServerEngine();
    auto uid = engine->uid();
    // Both requests need a registered user; before that, a foreground return sends nothing.
    if (uid && uid->length() > 0) {
        engine->RequestNewExpressList();
        engine->RequestGoodUnread();
    }
}

// keepUnansweredAtEnd runs before saveList, so what it keeps is part of the saved list.
void AppDelegate::willTerminate(ui::Application&)
{
    // An order confirmed while its creation is on its way is in the list after the relaunch.
    OrderWaitingWork::shared().keepUnansweredAtEnd();
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    // The client's update loop runs on a thread of its own that reads the stores: it ends here,
    // before the process takes the stores down on its way out.
    core::ServerEngine::resetSharedServerEngine();
}

void AppDelegate::tabBarControllerDidSelectViewController(ui::TabBarController& controller, ui::ViewController&)
{
    static constexpr const char* TabEvents[] = { "tab_order", "tab_info", "tab_express", "tab_setting" };
    const long selected = controller.selectedIndex();
    // Indexes outside the four tab events log nothing. Selecting the news tab clears its unread
    // tip.
    if (selected >= 0 && selected < static_cast<long>(std::size(TabEvents)))
        logStatEvent(TabEvents[selected], "");
    if (controller.selectedIndex() == NewsTab && m_tab_bar_controller)
        m_tab_bar_controller->removeTipAtIdnex(NewsTab);
}

} // namespace app
