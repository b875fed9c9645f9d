/*
 * Implements JourneyTest's steps, each driving the launched application through taps, typing and
 * the virtual clock and checking the screen it lands on. The constructor launches the application
 * and waits for the engine's uid, the info list and the courier catalog, then dismisses the
 * first-launch guide. openDetail stores the new screen in m_detail, which pickCourier,
 * confirmNumber, moreMenu, rowAction, rowTexts and rowOf all act on, so openDetail must run first.
 * archiveContains and serviceOrders read back what was stored, from the archive file and from the
 * service's SQLite store.
 */
#include "tests/app/detail/journey_support.h"

#include "app/detail/order_info_cell.h"
#include "app/orders/order_list_view_controller.h"
#include "app/picker/express_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/device_record.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/testing/typing.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>

namespace detail_testing {

JourneyTest::JourneyTest(double start)
    : ScreenTest(DETAIL_REFERENCES_DIR, DETAIL_RENDERED_DIR, start)
{
    prepareDetailState();
    // A fixed hardware address, so the device record reports the same one on every run.
    ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F });
    startService([] { return true; });
    launchApplication();
    // Launching waits with a longer limit (60) than the other waits, until the engine has a uid
    // and an info list and the courier catalog holds data.
    EXPECT_TRUE(runUntil([] {
        auto engine = core::ServerEngine::sharedServerEngine();
        return engine->uid() && engine->infoList() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted();
    }, 60));
    settle();
    // The guide is dismissed only after settling, so its overlay is on screen.
    dismissGuide(app::AppDelegate::FirstLaunchGuideTag);
}

JourneyTest::~JourneyTest()
{
    // The screen is released before the application quits.
    m_detail.reset();
    quitApplication();
    clearDetailState();
}

std::string JourneyTest::tipText()
{
    // The latest tip's text, also while the window is on its way in or out.
    return toolkit::TipWindow::GetInstance()->progressHUD()->labelText().value_or("");
}

bool JourneyTest::waitForTipToGo()
{
    return runUntil([] { return toolkit::TipWindow::GetInstance()->isHidden(); }, 10);
}

void JourneyTest::dismissGuide(long tag)
{
    auto overlay = ui::testing::findViewWithTag(tag);
    ASSERT_TRUE(overlay);
    // The overlay's first subview is taken as its button. The tap is made at the button's screen
    // centre and must land on the button itself, which shows that nothing covers it.
    auto button = overlay->subviews().front();
    EXPECT_EQ(ui::testing::tap(ui::testing::screenCenterOf(*button)), button);
    EXPECT_FALSE(ui::testing::findViewWithTag(tag));
}

std::shared_ptr<app::OrderInfoViewController> JourneyTest::openDetail()
{
    auto list = m_delegate->orderListViewController();
    EXPECT_TRUE(list->rightBarButton());
    // With no add button, the failure is recorded and null is returned instead of tapping.
    if (!list->rightBarButton())
        return nullptr;
    EXPECT_TRUE(ui::testing::tap(*list->rightBarButton()));
    settle();
    // The screen is read as the selected tab's visible controller. It comes back null if something
    // other than a detail screen is on top.
    m_detail = std::dynamic_pointer_cast<app::OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
    EXPECT_TRUE(m_detail);
    // The first add shows its guide once.
    if (ui::testing::findViewWithTag(app::AppDelegate::FirstAddOrderGuideTag))
        dismissGuide(app::AppDelegate::FirstAddOrderGuideTag);
    return m_detail;
}

void JourneyTest::pickCourier(const std::string& kind, const std::string& courier, const std::string& search)
{
    ASSERT_TRUE(m_detail->addButton());
    // A showing tip would take the tap on the add button, so the step waits for it to go.
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_TRUE(ui::testing::tap(*m_detail->addButton()));
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "快递选择");
    EXPECT_EQ(sheet->tag(), app::OrderInfoViewController::KindSheetTag);
    ASSERT_TRUE(ui::testing::pressActionSheetButton(kind));
    settle(0.6);
    // The picker is presented modally from the detail screen.
    auto picker = std::dynamic_pointer_cast<app::ExpressListViewController>(m_detail->modalViewController());
    ASSERT_TRUE(picker);
    if (!search.empty()) {
        ASSERT_TRUE(ui::testing::type(*picker->searchBar()->textField(), search));
        settle(0.5);
    }
    auto data = picker->data();
    long row = -1;
    // Scans every row, and the last row with that name wins. With no data, row stays -1 and the
    // assertion fails, naming the courier.
    for (size_t i = 0; data && i < data->count(); ++i)
        if (data->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8() == courier)
            row = static_cast<long>(i);
    ASSERT_GE(row, 0) << courier;
    // Out of the search first, so that the cover lets the row be touched.
    picker->searchBar()->resignFirstResponder();
    settle(0.5);
    // Scrolled without animation and laid out, so that the row has a cell to tap.
    picker->myTable()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
    picker->myTable()->layoutIfNeeded();
    auto cell = picker->myTable()->cellForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(*cell));
    settle(1);
    // A shown input panel is the sign that the pick took effect.
    ASSERT_TRUE(m_detail->inputView());
}

void JourneyTest::confirmNumber(const std::string& number, const std::string& remark)
{
    auto input = m_detail->inputView();
    ASSERT_TRUE(input);
    // An empty number or remark types nothing and leaves that field as it is. Confirming with an
    // empty number is how the refusal is tested.
    if (!number.empty()) {
        ASSERT_TRUE(ui::testing::type(*input->textField(), number));
    }
    if (!remark.empty()) {
        ASSERT_TRUE(ui::testing::type(*input->remarkField(), remark));
    }
    ASSERT_TRUE(m_detail->rightBarButton());
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
}

std::vector<std::string> JourneyTest::rowTexts()
{
    std::vector<std::string> rows;
    auto table = m_detail->myTable();
    table->layoutIfNeeded();
    for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
        auto cell = std::dynamic_pointer_cast<app::OrderInfoCell>(table->cellForRowAtIndexPath({ 0, row }));
        if (!cell) {
            // A placeholder keeps each entry at its row's index.
            rows.push_back("(not shown)");
            continue;
        }
        // For example: 迅驰速运 | 快递号:XC20130901 | 状态:…, where the number and state labels carry their
        // own prefixes.
        rows.push_back(cell->nameLabel()->text() + " | " + cell->numLabel()->text() + " | " + cell->summaryLabel()->text());
    }
    return rows;
}

bool JourneyTest::archiveContains(const std::string& text)
{
    // Settles first so that pending saves reach the file. A missing file leaves bytes empty, and
    // the result is false.
    settle(0.5);
    std::ifstream file(core::OrderCatalog::archivePath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

void JourneyTest::moreMenu(const std::string& item)
{
    ASSERT_TRUE(waitForTipToGo());
    // Once the order exists, the right bar button is the more button.
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    settle(0.5);
    ASSERT_TRUE(m_detail->moreMenu());
    auto button = ui::testing::findViewWithText(item, m_detail->moreMenu().get());
    ASSERT_TRUE(button) << item;
    ASSERT_TRUE(ui::testing::tap(*button));
    settle(0.5);
}

void JourneyTest::rowAction(long row, const std::string& button)
{
    ASSERT_TRUE(waitForTipToGo());
    // A row below the fold is scrolled to first, as a person would.
    auto table = m_detail->myTable();
    table->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(cell);
    // The row's action button is found by its accessibility label inside the cell.
    auto action = ui::testing::findViewWithAccessibilityLabel("row action", cell.get());
    ASSERT_TRUE(action);
    ASSERT_TRUE(ui::testing::tap(*action));
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    // The sheet's title is the courier's name, so this step only passes for that courier's rows.
    EXPECT_EQ(sheet->title(), "迅驰速运");
    ASSERT_TRUE(ui::testing::pressActionSheetButton(button)) << button;
    settle(0.5);
}

long JourneyTest::rowOf(const std::string& number)
{
    auto rows = rowTexts();
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].find("快递号:" + number + " ") != std::string::npos)
            return static_cast<long>(row);
    return -1;
}

std::vector<ServiceOrder> JourneyTest::serviceOrders()
{
    std::vector<ServiceOrder> orders;
    auto uid = core::ServerEngine::sharedServerEngine()->uid();
    sqlite3* db = nullptr;
    // Without a uid, or when the store cannot be opened, a failure is recorded and an empty list
    // is returned. sqlite3_close accepts a null handle.
    if (!uid || sqlite3_open_v2(m_service_options.databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot read the service's store";
        sqlite3_close(db);
        return orders;
    }
    // Waits up to 5 s if the service holds a lock on the store.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT order_id, title FROM orders WHERE uid = ? ORDER BY order_id", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, uid->utf8().c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
        orders.push_back({ reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), {} });
    sqlite3_finalize(statement);
    // One statement serves every order: it is reset and rebound each time. Numbers come in the
    // order they were added, with ties ordered by number.
    sqlite3_prepare_v2(db, "SELECT exnum FROM order_numbers WHERE order_id = ? ORDER BY added, exnum", -1, &statement, nullptr);
    for (auto& order : orders) {
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, order.id.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            order.numbers.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return orders;
}

} // namespace detail_testing
