// Journeys through the detail screen as a person makes them: the application launched through
// its delegate against the local tracking service on loopback, on a virtual clock, in a fresh
// sandbox; the detail screen reached from the orders tab's add button, and what the tests read
// back (tips, rows, the stored order list, the service's log).
#pragma once

#include "app/detail/order_info_view_controller.h"

#include "tests/app/detail/detail_test_support.h"
#include "tests/support/screen_test.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace detail_testing {

// 2013-09-01 00:00:00 UTC in seconds since the reference date.
inline constexpr double JourneyStartTime = 399686400;

// One order as the service's store holds it, its numbers in the order they were added.
struct ServiceOrder {
    std::string id;
    std::string title;
    std::vector<std::string> numbers;
};

class JourneyTest : public diru::testing::ScreenTest {
protected:
    // `start`: the clock's first moment, in seconds since the reference date.
    explicit JourneyTest(double start = JourneyStartTime);
    ~JourneyTest() override;

    // The text of the tip showing now ("" when none).
    static std::string tipText();
    // The tip window takes the touches below the bars while a tip shows: a person waits.
    static bool waitForTipToGo();
    // Takes a guide overlay away through its own button.
    static void dismissGuide(long tag);

    // From the orders tab's add button (its guide taken away) to a new order's detail screen.
    std::shared_ptr<app::OrderInfoViewController> openDetail();
    // Through the add button, the kind sheet and the picker (typing `search` first when given),
    // to the input panel for the courier named `courier`.
    void pickCourier(const std::string& kind, const std::string& courier, const std::string& search = {});
    // Types the number into the panel and confirms.
    void confirmNumber(const std::string& number, const std::string& remark = {});
    // Through the bar's more button (once no tip covers it), the menu's item named `item`.
    void moreMenu(const std::string& item);
    // Taps the action button of the row's number (a 迅驰速运 one) and answers its sheet.
    void rowAction(long row, const std::string& button);
    // The row showing `number`; -1 when none does.
    long rowOf(const std::string& number);
    // The texts of the detail table's rows: name | number | state.
    std::vector<std::string> rowTexts();
    // Whether the stored order list holds this (ASCII) text, once background saves are done.
    bool archiveContains(const std::string& text);
    // The orders the service holds for this device's user, by id.
    std::vector<ServiceOrder> serviceOrders();

    std::shared_ptr<app::OrderInfoViewController> m_detail;
};

} // namespace detail_testing
