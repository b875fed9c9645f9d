// What the news, deals and settings tests share: a fresh sandbox, defaults and stores per test
// on a virtual clock, the local tracking service with the client pointed at it, a web data
// cache of the sandbox's own, and a screen shown the way the application holds it (the tab
// root in a navigation controller inside a tab bar controller).
#pragma once

#include "core/model/catalog_objects.h"

#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include "toolkit/web-cache/data_cache.h"
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <nlohmann/json.hpp>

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

class TabsTest : public ::testing::Test {
protected:
    // `pictures`: the folder of this suite's references and the one for its rendered pictures.
    TabsTest(std::string references, std::string rendered);
    ~TabsTest() override;

    // Starts the local service, points the client at it and waits for its user id and base
    // information.
    void startService();
    // `root` as the only tab's root, shown in the key window.
    void showRoot(const std::shared_ptr<ui::ViewController>& root);
    // Pushes `screen` onto the shown tab's stack without animation.
    void push(const std::shared_ptr<ui::ViewController>& screen);
    ui::ViewController* topScreen() const;

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30);
    static void settle(double seconds = 1);

    static std::vector<std::string> rowTitles(ui::TableView& table);
    static bool tapRow(ui::TableView& table, long row);
    // Pulls the table down past its top (refresh) or up past its end (more) through the screen.
    static void pullDown(ui::TableView& table);
    static void pullUp(ui::TableView& table);
    static void swipeRow(ui::TableView& table, long row);
    static std::string pasteboardText();
    static std::vector<std::string> openedURLs();

    // The commands the service answered, in order, as "cmd=code".
    std::vector<std::string> served() const;
    // The service's favourite gids of the client's user.
    std::vector<std::string> serviceFavourites() const;

public:
    static std::shared_ptr<core::ProductObject> makeDeal(const std::string& gid, const std::string& title, const std::string& price);
    static std::shared_ptr<core::InfoObject> makeInfo(const std::string& sid, const std::string& title, const std::string& link);

protected:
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

} // namespace app::testing
