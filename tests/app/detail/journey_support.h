// Journeys through the detail screen against the local tracking service on loopback: a fresh
// sandbox, a virtual clock, the shared service client registered with a full courier catalogue,
// a window with a navigation stack, and what the tests read back (tips, rows, the service log).
#pragma once

#include "app/detail/order_info_view_controller.h"

#include "tests/app/detail/detail_test_support.h"
#include "tests/support/tracking_service.h"

#include "platform/foundation/testing/virtual_clock.h"
#include "platform/ui/navigation_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace detail_testing {

// What the shell and the orders tab do with results before the detail screen hears them, in
// their place until the application shell is part of these tests: the orders tab settles an
// order at 4 when its result comes; a transfer failure (cannot connect, offline) turns the
// visible detail screen's query into the offline fallback, or gives an order still being
// created a local "$" id, and settles every order at 4. Registered before any detail screen.
class ResultRouting {
public:
    explicit ResultRouting(std::function<std::shared_ptr<app::OrderInfoViewController>()> visibleDetail);
    ~ResultRouting();
    ResultRouting(const ResultRouting&) = delete;
    ResultRouting& operator=(const ResultRouting&) = delete;

private:
    std::function<std::shared_ptr<app::OrderInfoViewController>()> m_visible_detail;
};

class JourneyTest : public ::testing::Test {
protected:
    JourneyTest();
    ~JourneyTest() override;

    // Sets what reachability answers everywhere, as a change of network.
    static void setOnline(bool online);
    static bool runUntil(const std::function<bool()>& predicate, double seconds = 30);
    static void settle(double seconds = 1);
    // The text of the tip showing now ("" when none).
    static std::string tipText();
    // The tip window takes the touches below the bars while a tip shows: a person waits.
    static bool waitForTipToGo();

    // A navigation stack in the window holding a plain root screen and, pushed on it, the
    // detail screen of `order` (nil: a new order).
    std::shared_ptr<app::OrderInfoViewController> openDetail(std::shared_ptr<core::OrderBindObject> order = nullptr);
    // Through the add button, the kind sheet and the picker (typing `search` first when given),
    // to the input panel for the courier named `courier`.
    void pickCourier(const std::string& kind, const std::string& courier, const std::string& search = {});
    // Types the number into the panel and confirms.
    void confirmNumber(const std::string& number, const std::string& remark = {});
    // The texts of the detail table's rows: name | number | state.
    std::vector<std::string> rowTexts();
    // The commands the service answered, in order, with their codes ("create.order=0").
    std::vector<std::string> served() const;
    size_t served(const std::string& entry) const;
    // Whether the stored order list holds this (ASCII) text, once background saves are done.
    bool archiveContains(const std::string& text);

    diru::testing::TemporarySandbox m_sandbox;
    ns::testing::VirtualClock m_clock;
    ui::testing::Session m_session;
    diru::testing::TemporaryDirectory m_folder;
    diru::testing::TrackingServiceProcess::Options m_options { diru::testing::serviceOptionsIn(m_folder) };
    std::unique_ptr<diru::testing::TrackingServiceProcess> m_tracking;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<app::OrderInfoViewController> m_detail;
    std::unique_ptr<ResultRouting> m_routing;
};

} // namespace detail_testing
