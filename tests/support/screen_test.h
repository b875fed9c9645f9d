// What the screens' suites share: the test's thread as the main thread, a fresh sandbox and
// process-wide state per case on a virtual clock, the local tracking service with the client
// pointed at it, a window holding a screen the way the application holds a tab (a navigation
// controller inside a tab bar controller) or the application itself launched through its
// delegate, and reading and tapping the rows of tables.
// Rules: one case at a time on the test's thread; everything a case started ends with it.
#pragma once

#include "app/shell/app_delegate.h"

#include "tests/support/sandbox.h"
#include "tests/support/tracking_service.h"

#include "toolkit/web-cache/data_cache.h"
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace diru::testing {

// 2012-06-01 00:00:00 UTC in seconds since the reference date, where a case's clock starts
// unless its suite names another moment.
inline constexpr double ScreenTestStartTime = 360201600;

// The test's thread runs the main loop.
struct MainThread {
    MainThread();
};

class ScreenTest : public ::testing::Test {
protected:
    // `references` and `rendered`: the suite's picture folders; `start`: the clock's first moment.
    ScreenTest(std::string references, std::string rendered, double start = ScreenTestStartTime);
    ~ScreenTest() override;

    // Starts the local service (again on its old port after a stop), points the client at it
    // and waits until `ready` holds.
    void startService(const std::function<bool()>& ready);
    // The commands the service answered, in order, as "cmd=code".
    std::vector<std::string> served() const;
    size_t served(const std::string& entry) const;

    // `root` as the only tab's root, in a navigation controller, in a new key window.
    void showInTabBar(const std::shared_ptr<ui::ViewController>& root);
    // Pushes `screen` onto the shown tab's stack without animation.
    void push(const std::shared_ptr<ui::ViewController>& screen);
    ui::ViewController* topScreen() const;

    // The application launched through its delegate as main launches it, in place of a tab;
    // quitting ends it and forgets its stores and client, keeping the sandbox.
    std::shared_ptr<app::AppDelegate> launchApplication();
    void quitApplication();

    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30);
    // Lets what is under way finish, moving the clock on.
    static void settle(double seconds = 1);

    // The texts of the table's visible rows: `text` of each cell, else its text label's text.
    static std::vector<std::string> rowTexts(ui::TableView& table, const std::function<std::string(ui::TableViewCell&)>& text = {});
    // Scrolls row `row` of section 0 into view, taps it where it is drawn and settles.
    static bool tapRow(ui::TableView& table, long row);
    static std::string pasteboardText();
    static std::vector<std::string> openedURLs();

    MainThread m_main_thread;
    TemporarySandbox m_sandbox;
    ns::testing::VirtualClock m_clock;
    ui::testing::Session m_session;
    TemporaryDirectory m_folder;
    TrackingServiceProcess::Options m_service_options { serviceOptionsIn(m_folder) };
    std::unique_ptr<TrackingServiceProcess> m_service;
    std::shared_ptr<toolkit::WdDataCache> m_cache;
    std::shared_ptr<toolkit::WdWebDataManager> m_manager;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::TabBarController> m_tabs;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<app::AppDelegate> m_delegate;
};

} // namespace diru::testing
