/*
 * Test fixture for the courier screens, built on ScreenTest with the courier reference and render
 * directories. It shows the catalogue tab or one courier's detail screen through the shared
 * tab-bar helpers, and reads back what a case checks: row texts, logo pictures and action-sheet
 * titles. It also taps menu-bar items by screen point. makeCourier and courierWith build couriers
 * from CourierFields, so a detail case sets only the fields it needs.
 */
#include "tests/app/couriers/couriers_fixture.h"

#include "app/couriers/express_info_cell.h"

#include "core/stores/express_catalog.h"

#include "platform/foundation/string.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/ui/alert_view.h"

namespace app::testing {

CouriersTest::CouriersTest()
    : ScreenTest(COURIERS_REFERENCES_DIR, COURIERS_RENDERED_DIR)
{
    // The mail composer's test state is reset here and again in the destructor, so a case neither
    // inherits nor leaves behind a composer state.
    media::MailComposeViewController::resetForTesting();
}

CouriersTest::~CouriersTest()
{
    media::MailComposeViewController::resetForTesting();
}

void CouriersTest::startService()
{
    // The predicate is handed to ScreenTest::startService as its readiness check, and it asks the
    // shared ExpressCatalog whether its data exists.
    ScreenTest::startService([] { return core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); });
}

std::shared_ptr<ExpressViewController> CouriersTest::showTab()
{
    auto tab = ExpressViewController::create();
    // The snapshot gesture is switched on before the tab is shown, so it is already active on the
    // screen the case sees.
    tab->setEnableSnapShotGesture(true);
    showInTabBar(tab);
    return tab;
}

std::shared_ptr<ExpressGuideViewController> CouriersTest::showGuide(std::shared_ptr<core::ExpressInfo> courier)
{
    // A fresh catalogue tab is shown first, so the guide is pushed onto that tab's m_navigation.
    // The push is not animated.
    showInTabBar(ExpressViewController::create());
    auto guide = ExpressGuideViewController::create(courier);
    m_navigation->pushViewController(guide, false);
    auto name = courier->name();
    // A courier without a name gets an empty title instead of a null one.
    guide->setTitle(name ? name->utf8() : std::string());
    // Settling before returning lets the push and layout finish, so the caller inspects the screen
    // as it will be drawn.
    settle();
    return guide;
}

std::vector<std::string> CouriersTest::rowTexts(ui::TableView& table)
{
    return ScreenTest::rowTexts(table, [](ui::TableViewCell& cell) {
        // Courier cells report only their title label. Any other cell reports its text and detail
        // joined by "|", with nothing after the bar when the cell has no detail label, e.g.
        // "title|".
        if (auto* courier = dynamic_cast<ExpressInfoCell*>(&cell))
            return courier->expressTitle()->text();
        return cell.textLabel()->text() + "|" + (cell.detailTextLabel() ? cell.detailTextLabel()->text() : "");
    });
}

bool CouriersTest::tapMenuItem(StripMenuBar& bar, unsigned index)
{
    auto& strip = *bar.menuBarView();
    // fillParams runs before the item centre is read, so getCenterOfItemAtIndex uses the bar's
    // current items.
    strip.fillParams();
    cg::Point inStrip { strip.getCenterOfItemAtIndex(index), strip.bounds().size.height / 2 };
    // Passing nullptr converts the point from the strip's coordinates to window coordinates, which
    // ui::testing::tap expects. The point sits at the item's centre and halfway down the strip.
    cg::Point onScreen = strip.convertPointToView(inStrip, nullptr);
    // The result is true only when the tap landed on some view.
    return ui::testing::tap(onScreen) != nullptr;
}

bool CouriersTest::logosLoaded(ui::TableView& table)
{
    // The layout pass makes visibleCells match the current data before the cells are read.
    table.layoutIfNeeded();
    auto cells = table.visibleCells();
    // An empty table counts as not loaded, so a wait on this check does not succeed before any
    // rows appear.
    if (cells.empty())
        return false;
    for (const auto& cell : cells) {
        auto courier = std::dynamic_pointer_cast<ExpressInfoCell>(cell);
        // Any visible cell that is not an ExpressInfoCell, or whose icon has no image yet, makes
        // the whole check false.
        if (!courier || !courier->expressIcon()->image())
            return false;
    }
    return true;
}

std::vector<std::string> CouriersTest::sheetButtons()
{
    std::vector<std::string> titles;
    // With no action sheet on screen the list is empty.
    if (auto sheet = ui::testing::visibleActionSheet()) {
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
    }
    return titles;
}

std::shared_ptr<core::ExpressInfo> makeCourier(const CourierFields& fields)
{
    auto courier = core::ExpressInfo::create();
    // Empty strings become null, so a case leaves a field absent by leaving it empty in
    // CourierFields.
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
    // Every made courier gets the same exid, "test". Only the other fields come from the case.
    courier->setExid(ns::str("test"));
    courier->setType(fields.type);
    courier->setName(text(fields.name));
    courier->setUrl(text(fields.url));
    courier->setState(text(fields.state));
    courier->setPrice(text(fields.price));
    courier->setTel(text(fields.tel));
    courier->setEmail(text(fields.email));
    courier->setKk(text(fields.kk));
    return courier;
}

} // namespace app::testing
