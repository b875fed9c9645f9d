// AppDelegate: the application shell — start-up, the window with its title strip and the
// four-tab bar (orders, news, courier catalogue, settings), the result observers that concern
// more than one screen, the routing of service failures to the screen that waits for them,
// the two first-launch guide overlays, the push token, and the background and foreground hooks.
//
// For: main (through ui::Application), and the screens, which reach it with current() for the
// tab bar controller, the guide overlays and the unread count.
// Not for: the screens' own results (each screen observes what it waits for).
// Rules:
//  - Main thread only; the service client posts its results there. The delegate lives as long
//    as the process and its observers stay registered (tests drop it between cases).
//  - A transfer failure reaches an order detail screen only when it is the visible screen of
//    the selected tab and the failed request was its own: "query.exnum" for its order, or the
//    "create.order" it has outstanding.
//  - User defaults: "token" (the last device token reported), "firstLaunch" and
//    "firstAddOrderLaunch" ("1" once the guide overlay has shown).
#pragma once

#include "toolkit/tab-bar/rotable_tab_bar_controller.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

#include <memory>
#include <string_view>

namespace app {

class OrderListViewController;
class OrderFollowUp;
class InformationViewController;
class ExpressViewController;
class SettingViewController;

class AppDelegate final : public ui::Responder, public ui::ApplicationDelegate {
public:
    static constexpr std::string_view FirstLaunchKey = "firstLaunch";
    static constexpr std::string_view FirstAddOrderLaunchKey = "firstAddOrderLaunch";
    static constexpr std::string_view TokenKey = "token";
    static constexpr long FirstLaunchGuideTag = 111;
    static constexpr long FirstAddOrderGuideTag = 112;
    // Tabs, in bar order.
    enum Tab : long { OrdersTab = 0, NewsTab = 1, ExpressTab = 2, SettingsTab = 3 };

    static std::shared_ptr<AppDelegate> create();
    // The application's delegate; nil when it is not set or not an AppDelegate.
    static std::shared_ptr<AppDelegate> current();
    ~AppDelegate() override;
    std::string_view className() const override { return "AppDelegate"; }

    bool didFinishLaunchingWithOptions(ui::Application& application, const std::shared_ptr<ns::Dictionary>& options) override;
    void addListener();
    // "goods.unread.check": the count of unread deals (a missing or null count is 0).
    void ActionGetUnreadList(const ns::Id& count);
    // Either courier list arrived.
    void ActionGetExpressList();
    // "get.info.list".
    void ActionGetInfoList();
    // "error": a transfer error (ns::Error) or the reply of a non-zero code (a dictionary).
    void ActionErrorHandle(const ns::Id& object);
    // A failed "query.exnum" reply still carries the number's state: merge it into its order.
    void addAnErrorExpressNode();
    // The guide overlay for "firstLaunch" or "firstAddOrderLaunch", once per installation.
    void showGuideScene(std::string_view key);
    // Removes the overlay the sender is on.
    void hiddenGuideLayout(ui::Control& sender);

    void didRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application, const std::shared_ptr<ns::Data>& token) override;
    void removeToken();
    // Stores and reports a token that differs from the last one reported; without a user id
    // yet, tries again every TokenRetryInterval seconds until there is one.
    void reportToken(const std::shared_ptr<ns::String>& text);
    static constexpr double TokenRetryInterval = 2;
    void didFailToRegisterForRemoteNotificationsWithError(ui::Application&, const std::shared_ptr<ns::Error>&) override { }
    void didReceiveRemoteNotification(ui::Application& application, const std::shared_ptr<ns::Dictionary>& payload) override;
    bool openURL(ui::Application& application, const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation) override;
    void didEnterBackground(ui::Application& application) override;
    void willEnterForeground(ui::Application& application) override;
    void willTerminate(ui::Application& application) override;
    void tabBarControllerDidSelectViewController(ui::TabBarController& controller, ui::ViewController& selected);

    const std::shared_ptr<ns::Number>& unread() const { return m_unread; }
    void setUnread(std::shared_ptr<ns::Number> unread) { m_unread = std::move(unread); }
    const std::shared_ptr<toolkit::RotableTabBarController>& tabBarController() const { return m_tab_bar_controller; }
    const std::shared_ptr<ns::Dictionary>& errorPack() const { return m_error_pack; }
    void setErrorPack(std::shared_ptr<ns::Dictionary> pack) { m_error_pack = std::move(pack); }
    const std::shared_ptr<ui::Window>& window() const { return m_window; }

    // The root screens of the tabs.
    const std::shared_ptr<OrderListViewController>& orderListViewController() const { return m_orders; }
    // Finishes what an order detail screen left when the user went back before the answer.
    const std::shared_ptr<OrderFollowUp>& orderFollowUp() const { return m_order_follow_up; }
    const std::shared_ptr<InformationViewController>& informationViewController() const { return m_news; }
    const std::shared_ptr<ExpressViewController>& expressViewController() const { return m_express; }
    const std::shared_ptr<SettingViewController>& settingViewController() const { return m_settings; }
    // The navigation controller of the selected tab, and the screen it shows.
    std::shared_ptr<ui::NavigationController> selectedNavigationController() const;
    std::shared_ptr<ui::ViewController> visibleViewControllerOfSelectedTab() const;

    struct Token { };
    explicit AppDelegate(Token);

private:
    class TabBarDelegate;

    // A transfer failure of the network kind, for the screen that waits for it.
    void routeNetworkFailure(const ns::Error& error);

    std::shared_ptr<ns::Number> m_unread;
    std::shared_ptr<toolkit::RotableTabBarController> m_tab_bar_controller;
    std::shared_ptr<ns::Dictionary> m_error_pack;
    std::shared_ptr<ui::Window> m_window;

    std::shared_ptr<OrderListViewController> m_orders;
    std::shared_ptr<OrderFollowUp> m_order_follow_up;
    std::shared_ptr<InformationViewController> m_news;
    std::shared_ptr<ExpressViewController> m_express;
    std::shared_ptr<SettingViewController> m_settings;
    std::shared_ptr<TabBarDelegate> m_tab_bar_delegate;
    // The identity of the delayed token report.
    char m_pending_token = 0;
};

} // namespace app
