// Journeys that leave a new order while the service is slow to answer its creation: the tracking
// service holds the "create.order" reply back while the test taps back, then lets it go. What the
// user confirmed must reach the order list, the saved file (a relaunch reads it) and the
// service's store, once and once only.
#include "tests/app/detail/journey_support.h"

#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/ui/testing/typing.h"

#include <sqlite3.h>

#include <chrono>

namespace detail_testing {
namespace {

using app::OrderInfoViewController;

// One order as the service's store holds it.
struct ServiceOrder {
    std::string id;
    std::string title;
    std::vector<std::string> numbers;
};

class LeftEarlyJourneyTest : public JourneyTest {
protected:
    using JourneyTest::JourneyTest;

    // The orders the service holds for this device's user, oldest first.
    std::vector<ServiceOrder> serviceOrders()
    {
        std::vector<ServiceOrder> orders;
        auto uid = core::ServerEngine::sharedServerEngine()->uid();
        sqlite3* db = nullptr;
        if (!uid || sqlite3_open_v2(m_service_options.databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot read the service's store";
            sqlite3_close(db);
            return orders;
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT o.order_id, o.title, COALESCE(group_concat(n.exnum), '') FROM orders o LEFT JOIN order_numbers n ON n.order_id = o.order_id "
            "WHERE o.uid = ? GROUP BY o.order_id ORDER BY o.order_id",
            -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, uid->utf8().c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ServiceOrder order { reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), {} };
            std::string numbers = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
            if (!numbers.empty())
                order.numbers.push_back(numbers);
            orders.push_back(order);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return orders;
    }

    // The application's orders: id, title and numbers with their state texts.
    static std::vector<std::string> storedOrders()
    {
        std::vector<std::string> texts;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            auto header = order->order();
            std::string text = (header && header->orderID() ? header->orderID()->utf8() : "-") + " " + (header && header->title() ? header->title()->utf8() : "-");
            auto numbers = order->subExpressArray();
            for (size_t i = 0; numbers && i < numbers->count(); ++i) {
                auto number = numbers->objectAtIndexAs<core::SubExpress>(i);
                text += " | " + (number->exnum() ? number->exnum()->utf8() : "") + ":" + (number->msg() ? number->msg()->utf8() : "");
            }
            texts.push_back(text);
        }
        return texts;
    }

    static std::shared_ptr<core::OrderBindObject> onlyOrder()
    {
        auto list = core::OrderCatalog::sharedOrderCatalog()->orderList();
        return list.size() == 1 ? list.front() : nullptr;
    }

    // The order holds `number` with an answer of the service (its state text).
    static bool answered(const std::string& number)
    {
        auto order = onlyOrder();
        if (!order || !order->order()->isLegal())
            return false;
        auto numbers = order->subExpressArray();
        for (size_t i = 0; numbers && i < numbers->count(); ++i) {
            auto express = numbers->objectAtIndexAs<core::SubExpress>(i);
            if (express->exnum() && express->exnum()->utf8() == number && express->exProgress() && express->exProgress()->count() > 0)
                return true;
        }
        return false;
    }

    // Taps the detail screen's back button where it is drawn; the orders tab shows again and the
    // screen is let go as the navigation lets it go.
    void tapBack()
    {
        ASSERT_TRUE(m_detail->leftBarButton());
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        settle(0.5);
        EXPECT_TRUE(std::dynamic_pointer_cast<app::OrderListViewController>(m_delegate->visibleViewControllerOfSelectedTab()));
        m_detail.reset();
    }

    long listRows() { return m_delegate->orderListViewController()->myTable()->numberOfRowsInSection(0); }

    // Quits and launches the application again in the same sandbox, on the same service.
    void relaunch()
    {
        quitApplication();
        launchApplication();
        ASSERT_TRUE(runUntil([] { return core::ServerEngine::sharedServerEngine()->uid() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }, 60));
        settle();
    }

    // The order and its one number, as the user left them, also after a relaunch; the service
    // holds that order once, with that number.
    void expectOneOrderEverywhere(const std::string& title, const std::string& number)
    {
        auto order = onlyOrder();
        ASSERT_TRUE(order) << ::testing::PrintToString(storedOrders());
        std::string id = order->order()->orderID()->utf8();
        EXPECT_EQ(order->order()->title()->utf8(), title);
        EXPECT_EQ(listRows(), 1);
        EXPECT_TRUE(archiveContains(id));
        EXPECT_TRUE(archiveContains(number));

        auto held = serviceOrders();
        ASSERT_EQ(held.size(), 1u) << "the service holds one order for the one on the phone";
        EXPECT_EQ(held[0].id, id);
        EXPECT_EQ(held[0].title, title);
        EXPECT_EQ(held[0].numbers, std::vector<std::string> { number });

        ASSERT_NO_FATAL_FAILURE(relaunch());
        auto again = onlyOrder();
        ASSERT_TRUE(again) << ::testing::PrintToString(storedOrders());
        EXPECT_EQ(again->order()->orderID()->utf8(), id);
        ASSERT_TRUE(again->subExpressArray());
        ASSERT_EQ(again->subExpressArray()->count(), 1u);
        EXPECT_EQ(again->subExpressArray()->objectAtIndexAs<core::SubExpress>(0)->exnum()->utf8(), number);
        EXPECT_EQ(listRows(), 1);
    }
};

TEST_F(LeftEarlyJourneyTest, BackBeforeTheOrderHasItsIdKeepsTheOrderAndQueriesItsNumber)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    diru::testing::HeldReply creation(*m_service, "create.order");
    confirmNumber("XC20131101");
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(tapBack());
    EXPECT_EQ(listRows(), 0);

    creation.release();
    ASSERT_TRUE(runUntil([] { return answered("XC20131101"); })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(onlyOrder()->step(), OrderInfoViewController::StepSettled);
    EXPECT_EQ(served("create.order=0"), 1u);
    EXPECT_EQ(served("query.exnum=0"), 1u);
    expectOneOrderEverywhere(toolkit::CSUtil::defaultTitle()->utf8(), "XC20131101");
}

// The title typed and ended (which creates the order), then back at once.
TEST_F(LeftEarlyJourneyTest, BackBeforeTheTitledOrderHasItsIdKeepsItsTitle)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "生日礼物\n"));
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(tapBack());

    creation.release();
    ASSERT_TRUE(runUntil([] { return onlyOrder() && onlyOrder()->order()->isLegal(); })) << ::testing::PrintToString(storedOrders());
    settle();
    auto order = onlyOrder();
    EXPECT_EQ(order->order()->title()->utf8(), "生日礼物");
    EXPECT_EQ(order->step(), OrderInfoViewController::StepSettled);
    EXPECT_EQ(listRows(), 1);
    EXPECT_TRUE(archiveContains(order->order()->orderID()->utf8()));
    auto held = serviceOrders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].id, order->order()->orderID()->utf8());
    EXPECT_EQ(held[0].title, "生日礼物");
    ASSERT_NO_FATAL_FAILURE(relaunch());
    ASSERT_TRUE(onlyOrder());
    EXPECT_EQ(onlyOrder()->order()->title()->utf8(), "生日礼物");
}

// The title's creation on its way while a number is picked and confirmed: one creation, and the
// number is queried once the id comes.
TEST_F(LeftEarlyJourneyTest, ANumberConfirmedWhileTheTitlesCreationIsOnItsWayWaitsForItsId)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "生日礼物\n"));
    ASSERT_TRUE(creation.held());
    pickCourier("国内快递", "迅驰速运", "xc");
    confirmNumber("XC20131102");
    settle();
    // Only the first creation's reply is held: a second one would have been answered by now.
    EXPECT_EQ(served("create.order=0"), 0u) << "a second creation of the order";

    creation.release();
    ASSERT_TRUE(runUntil([] { return answered("XC20131102") && tipText() == "更新成功"; })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20131102 | 状态:", 0), 0u) << rows[0];
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_NO_FATAL_FAILURE(tapBack());
    EXPECT_EQ(served("create.order=0"), 1u);
    expectOneOrderEverywhere("生日礼物", "XC20131102");
}

// Both at once: the title's creation on its way, a number confirmed, and back before the answer.
TEST_F(LeftEarlyJourneyTest, BackAfterANumberWaitedForTheTitlesCreation)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "外套\n"));
    ASSERT_TRUE(creation.held());
    pickCourier("国内快递", "迅驰速运", "xc");
    confirmNumber("XC20131103");
    settle();
    ASSERT_NO_FATAL_FAILURE(tapBack());

    creation.release();
    ASSERT_TRUE(runUntil([] { return answered("XC20131103"); })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(served("create.order=0"), 1u);
    expectOneOrderEverywhere("外套", "XC20131103");
}

// The creation refused after the screen is gone: the order is kept with a local id and its number
// offline, and the update loop creates it and queries the number later.
TEST_F(LeftEarlyJourneyTest, ACreationThatFailsAfterBackIsKeptOfflineAndFinishedLater)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    m_service->refuseNext("create.order", 5, "busy");
    diru::testing::HeldReply creation(*m_service, "create.order");
    confirmNumber("XC20131104");
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(tapBack());
    creation.release();

    ASSERT_TRUE(runUntil([] { return onlyOrder() != nullptr; })) << ::testing::PrintToString(storedOrders());
    settle();
    auto order = onlyOrder();
    ASSERT_EQ(order->order()->orderID()->utf8()[0], '$');
    EXPECT_EQ(storedOrders()[0], order->order()->orderID()->utf8() + " " + toolkit::CSUtil::defaultTitle()->utf8() + " | XC20131104:网络连失败，请检查后重试");
    EXPECT_EQ(listRows(), 1);
    EXPECT_TRUE(archiveContains("XC20131104"));

    // The update loop finishes it.
    ASSERT_TRUE(runUntil([] { return answered("XC20131104"); }, 300)) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(served("create.order=5"), 1u);
    EXPECT_EQ(served("create.order=0"), 1u);
    expectOneOrderEverywhere(toolkit::CSUtil::defaultTitle()->utf8(), "XC20131104");
}

// After January 2038 the seconds since 1970 no longer fit an int: the offline row that the
// follow-up keeps for a left screen's number still gets its time, kept in 32 bits.
class LeftEarlyJourneyAfter2038Test : public LeftEarlyJourneyTest {
protected:
    LeftEarlyJourneyAfter2038Test()
        : LeftEarlyJourneyTest(2208988800.0 - ns::TimeIntervalSince1970AtReferenceDate) // 2040-01-01
    {
    }
};

TEST_F(LeftEarlyJourneyAfter2038Test, ACreationThatFailsAfterBackKeepsItsNumberOffline)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    m_service->refuseNext("create.order", 5, "busy");
    diru::testing::HeldReply creation(*m_service, "create.order");
    confirmNumber("XC20400102");
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(tapBack());
    creation.release();

    ASSERT_TRUE(runUntil([] { return onlyOrder() != nullptr; })) << ::testing::PrintToString(storedOrders());
    settle();
    auto numbers = onlyOrder()->subExpressArray();
    ASSERT_TRUE(numbers);
    ASSERT_EQ(numbers->count(), 1u);
    auto number = numbers->objectAtIndexAs<core::SubExpress>(0);
    EXPECT_EQ(number->exnum()->utf8(), "XC20400102");
    const auto now = static_cast<int64_t>(m_clock.now() + ns::TimeIntervalSince1970AtReferenceDate);
    EXPECT_GE(number->time(), static_cast<int32_t>(int64_t(2208988800)));
    EXPECT_LE(number->time(), static_cast<int32_t>(now));
}

} // namespace
} // namespace detail_testing
