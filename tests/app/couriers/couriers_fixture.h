// What the courier screens' tests add to the screens' shared fixture: the catalogue tab and a
// courier's detail screen shown as the application holds them, the courier rows' texts, the
// menu bar, the logos and the action sheets' buttons.
#pragma once

#include "app/couriers/express_guide_view_controller.h"
#include "app/couriers/express_view_controller.h"

#include "core/model/catalog_objects.h"

#include "tests/support/screen_test.h"

#include <memory>
#include <string>
#include <vector>

namespace app::testing {

class CouriersTest : public diru::testing::ScreenTest {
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

    // The texts of the visible rows of a table, as "title|detail" for grouped cells and the
    // name for the tab's cells.
    static std::vector<std::string> rowTexts(ui::TableView& table);
    // Taps the menu bar's item at `index` through the screen.
    static bool tapMenuItem(StripMenuBar& bar, unsigned index);
    // Whether every visible logo of the tab's table has its picture.
    static bool logosLoaded(ui::TableView& table);
    // The titles of the front action sheet's buttons, by index.
    static std::vector<std::string> sheetButtons();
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
