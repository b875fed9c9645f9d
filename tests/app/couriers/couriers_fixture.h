// What the courier screens' tests share: a fresh sandbox, device folder and stores per test on a
// virtual clock, the local tracking service with the client pointed at it, a web data cache of
// the sandbox's own, and the screens shown in a window the way the application holds them (the
// tab in a navigation controller inside a tab bar controller).
#pragma once

#include "app/couriers/express_guide_view_controller.h"
#include "app/couriers/express_view_controller.h"

#include "core/model/catalog_objects.h"

#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include "toolkit/web-cache/data_cache.h"
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app::testing {

// The test's thread runs the main loop.
struct MainThread {
    MainThread();
};

class CouriersTest : public ::testing::Test {
protected:
    CouriersTest();
    ~CouriersTest() override;

    // Starts the local service, points the client at it and waits until the courier store
    // holds all three kinds.
    void startService();
    // The catalogue tab as the third tab's root, shown in the key window.
    std::shared_ptr<ExpressViewController> showTab();
    // The detail screen of `courier` pushed onto a navigation controller in the key window.
    std::shared_ptr<ExpressGuideViewController> showGuide(std::shared_ptr<core::ExpressInfo> courier);
    // `root` as the only tab's root, in a navigation controller, shown in a new key window.
    void showInTabBar(const std::shared_ptr<ui::ViewController>& root);

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30);
    // Lets what is under way finish, moving the clock a little.
    static void settle(double seconds = 1);

    // The texts of the visible rows of a table, as "title|detail" for grouped cells and the
    // name for the tab's cells.
    static std::vector<std::string> rowTexts(ui::TableView& table);
    // Taps row `row` of the table through the screen.
    static bool tapRow(ui::TableView& table, long row);
    // Taps the menu bar's item at `index` through the screen.
    static bool tapMenuItem(StripMenuBar& bar, unsigned index);
    // Whether every visible logo of the tab's table has its picture.
    static bool logosLoaded(ui::TableView& table);
    // The general pasteboard's text; empty when none.
    static std::string pasteboardText();
    // The titles of the front action sheet's buttons, by index.
    static std::vector<std::string> sheetButtons();

    MainThread m_main_thread;
    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    diru::testing::TemporaryDirectory m_folder;
    std::unique_ptr<diru::testing::TrackingServiceProcess> m_service;
    std::shared_ptr<toolkit::WdDataCache> m_cache;
    std::shared_ptr<toolkit::WdWebDataManager> m_manager;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::TabBarController> m_tabs;
    std::shared_ptr<ui::NavigationController> m_navigation;
};

// A courier made field by field, for the detail screen's cases.
struct CourierFields {
    int32_t type = core::ExpressInfo::Domestic;
    std::string name = "测试快递";
    std::string url;
    std::string state;
    std::string price;
    std::string tel;
    std::string email;
    std::string kk;
};
std::shared_ptr<core::ExpressInfo> makeCourier(const CourierFields& fields);
// The fields a case sets, over the defaults.
template <class Fill>
std::shared_ptr<core::ExpressInfo> courierWith(Fill fill)
{
    CourierFields fields;
    fill(fields);
    return makeCourier(fields);
}

} // namespace app::testing
