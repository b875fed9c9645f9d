// Journeys that meet a late answer of the service: the tracking service holds a reply back while
// the test taps on (back, a courier picked, the title edited, the order deleted, the application
// quit), then lets it go. What the user confirmed must reach the order list, the saved file (a
// relaunch reads it) and the service's store, once and once only, and nothing else changes.
#include "tests/app/detail/journey_support.h"

#include "app/orders/order_list_view_controller.h"

#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/ui/testing/typing.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

namespace detail_testing {
namespace {

using app::OrderInfoViewController;

class LeftEarlyJourneyTest : public JourneyTest {
protected:
    using JourneyTest::JourneyTest;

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

    static std::shared_ptr<core::OrderBindObject> orderTitled(const std::string& title)
    {
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList())
            if (order->order() && order->order()->title() && order->order()->title()->utf8() == title)
                return order;
        return nullptr;
    }

    static std::vector<std::string> numbersOf(const core::OrderBindObject& order)
    {
        std::vector<std::string> numbers;
        auto list = order.subExpressArray();
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto express = list->objectAtIndexAs<core::SubExpress>(i);
            numbers.push_back((express->exid() ? express->exid()->utf8() : "") + ":" + (express->exnum() ? express->exnum()->utf8() : ""));
        }
        return numbers;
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

// The creation answers while the input panel is open (a courier picked, the number not yet
// typed): the number confirmed afterwards is still queried, shown and kept.
TEST_F(LeftEarlyJourneyTest, ANumberConfirmedAfterTheCreationAnsweredUnderTheOpenPanelIsKept)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "礼物\n"));
    ASSERT_TRUE(creation.held());
    pickCourier("国内快递", "迅驰速运", "xc");
    creation.release();
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    settle();
    confirmNumber("XC20131105");
    ASSERT_TRUE(runUntil([] { return answered("XC20131105") && tipText() == "更新成功"; })) << ::testing::PrintToString(storedOrders());
    settle();
    ASSERT_EQ(rowTexts().size(), 1u);
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_NO_FATAL_FAILURE(tapBack());
    expectOneOrderEverywhere("礼物", "XC20131105");
}

// The application quits while the creation of a new order with a number is on its way: after the
// relaunch the order is in the list with that number and is finished on the service.
TEST_F(LeftEarlyJourneyTest, AnOrderWhoseCreationIsOnItsWayWhenTheApplicationEndsIsKept)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    diru::testing::HeldReply creation(*m_service, "create.order");
    confirmNumber("XC20131106");
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(relaunch());
    creation.release();
    ASSERT_TRUE(onlyOrder()) << ::testing::PrintToString(storedOrders());
    EXPECT_EQ(listRows(), 1);
    EXPECT_EQ(numbersOf(*onlyOrder()), std::vector<std::string> { "xunchi:XC20131106" });

    ASSERT_TRUE(runUntil([] { return answered("XC20131106"); }, 300)) << ::testing::PrintToString(storedOrders());
    settle();
    // The first creation's answer never came back: its order stays on the service, empty.
    size_t withTheNumber = 0;
    for (auto& order : serviceOrders()) {
        withTheNumber += order.numbers == std::vector<std::string> { "XC20131106" };
        EXPECT_TRUE(order.numbers.empty() || order.id == onlyOrder()->order()->orderID()->utf8());
    }
    EXPECT_EQ(withTheNumber, 1u);
    ASSERT_NO_FATAL_FAILURE(relaunch());
    ASSERT_TRUE(onlyOrder());
    EXPECT_EQ(numbersOf(*onlyOrder()), std::vector<std::string> { "xunchi:XC20131106" });
}

// A number added with the service stopped is kept offline; once the service is back and the
// update loop has created the order and queried the number, the reopened order shows that one
// number and no row without a courier and number.
TEST_F(LeftEarlyJourneyTest, AnOfflineOrderReopenedWhenItsAnswerArrivesGetsNoBlankRow)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    m_service->stop();
    confirmNumber("XC20131110");
    ASSERT_TRUE(runUntil([this] {
        auto rows = rowTexts();
        return rows.size() == 1 && rows[0].find("网络连失败，请检查后重试") != std::string::npos;
    })) << ::testing::PrintToString(storedOrders());
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_NO_FATAL_FAILURE(tapBack());

    startService([] { return true; });
    ASSERT_TRUE(tapRow(*m_delegate->orderListViewController()->myTable(), 0));
    m_detail = std::dynamic_pointer_cast<OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
    ASSERT_TRUE(m_detail);
    ASSERT_TRUE(runUntil([] { return answered("XC20131110"); }, 300)) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(numbersOf(*m_detail->data()), std::vector<std::string> { "xunchi:XC20131110" });
    EXPECT_EQ(rowTexts().size(), 1u) << ::testing::PrintToString(rowTexts());
}

// A refusal (2000) of one order's query, told while another order's screen shows a number of its
// own, changes only the order and number it was for.
TEST_F(LeftEarlyJourneyTest, ARefusalForAnotherOrderLeavesTheShownOrderAlone)
{
    openDetail();
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "甲\n"));
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    pickCourier("国内快递", "迅驰速运", "xc");
    m_service->refuseNext("query.exnum", 2000, "单号暂无信息");
    diru::testing::HeldReply refusal(*m_service, "query.exnum");
    confirmNumber("XC20131107");
    ASSERT_TRUE(refusal.held());
    ASSERT_NO_FATAL_FAILURE(tapBack());

    openDetail();
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "乙\n"));
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    pickCourier("国内快递", "迅驰速运", "xc");
    confirmNumber("XC20131108");
    ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    ASSERT_TRUE(waitForTipToGo());
    auto shown = m_detail->data();
    auto before = storedOrders();

    refusal.release();
    ASSERT_TRUE(runUntil([] {
        auto first = orderTitled("甲");
        return first && numbersOf(*first) == std::vector<std::string> { "xunchi:XC20131107" };
    })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(numbersOf(*shown), std::vector<std::string> { "xunchi:XC20131108" });
    auto number = shown->subExpressArray()->objectAtIndexAs<core::SubExpress>(0);
    EXPECT_TRUE(number->exProgress() && number->exProgress()->count() > 0);
    EXPECT_NE(number->msg() ? number->msg()->utf8() : "", "单号暂无信息");
    auto first = orderTitled("甲")->subExpressArray()->objectAtIndexAs<core::SubExpress>(0);
    EXPECT_EQ(first->msg() ? first->msg()->utf8() : "", "单号暂无信息");
    EXPECT_TRUE(archiveContains("XC20131108"));
}

// The title edited again while the creation is on its way reaches the service once the id comes.
TEST_F(LeftEarlyJourneyTest, ATitleChangedDuringTheCreationReachesTheService)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "礼物\n"));
    ASSERT_TRUE(creation.held());
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "盒\n"));
    creation.release();
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    ASSERT_TRUE(runUntil([this] { return served("update.order=0") == 1; }));
    settle();
    EXPECT_EQ(m_detail->data()->order()->title()->utf8(), "礼物盒");
    auto held = serviceOrders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].title, "礼物盒");
}

// The order deleted while its creation is on its way (a number waiting for the id) is deleted on
// the service once the id comes, and its number is not queried.
TEST_F(LeftEarlyJourneyTest, AnOrderDeletedDuringItsCreationIsDeletedOnTheService)
{
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    diru::testing::HeldReply creation(*m_service, "create.order");
    confirmNumber("XC20131111");
    ASSERT_TRUE(creation.held());
    settle();
    ASSERT_NO_FATAL_FAILURE(moreMenu("删除运单"));
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    settle();
    m_detail.reset();
    creation.release();
    ASSERT_TRUE(runUntil([this] { return served("create.order=0") == 1; }));
    ASSERT_TRUE(runUntil([this] { return served("delete.order=0") == 1; }, 10)) << ::testing::PrintToString(served());
    settle();
    EXPECT_EQ(served("query.exnum=0"), 0u);
    EXPECT_EQ(listRows(), 0);
    EXPECT_TRUE(serviceOrders().empty());
}

// Requests held one by one and ended in the order a case chooses.
class HeldOrderJourneyTest : public LeftEarlyJourneyTest {
protected:
    std::optional<diru::testing::HeldRequests::Request> waitFor(diru::testing::HeldRequests& held, const std::string& cmd, const std::string& key = {},
        const std::string& value = {})
    {
        std::optional<diru::testing::HeldRequests::Request> request;
        EXPECT_TRUE(runUntil([&] { return (request = held.find(cmd, key, value)).has_value(); })) << cmd << " " << value;
        return request;
    }

    // A new order titled `title`, created at once, with `number` confirmed: its query is held.
    void orderWithHeldQuery(diru::testing::HeldRequests& held, const std::string& title, const std::string& number)
    {
        openDetail();
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), title + "\n"));
        ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(number);
        ASSERT_TRUE(waitFor(held, "query.exnum", "exnum", number));
        ASSERT_NO_FATAL_FAILURE(tapBack());
    }

    static bool keptOffline(const std::string& title, const std::string& number)
    {
        auto order = orderTitled(title);
        auto numbers = order ? order->subExpressArray() : nullptr;
        if (!numbers || numbers->count() != 1)
            return false;
        auto express = numbers->objectAtIndexAs<core::SubExpress>(0);
        return express->exnum()->utf8() == number && express->msg() && express->msg()->utf8() == app::OrderOfflineTip;
    }
};

// A left order's creation answered after another screen's own creation was sent: each screen and
// the follow-up take only their own order's answer.
TEST_F(HeldOrderJourneyTest, EachCreationAnswerGoesToItsOwnOrder)
{
    diru::testing::HeldRequests held(*m_service, { "create.order" });
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    confirmNumber("XC20131121");
    auto first = waitFor(held, "create.order");
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(tapBack());
    openDetail();
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "乙\n"));
    ASSERT_TRUE(runUntil([&] { return held.waiting().size() == 2; }));
    auto shown = m_detail->data();

    held.answer(*first);
    ASSERT_TRUE(runUntil([] { return orderTitled(toolkit::CSUtil::defaultTitle()->utf8()) && answered("XC20131121"); }));
    EXPECT_TRUE(shown->order()->orderID() == nullptr || shown->order()->orderID()->length() == 0);
    held.answerAll();
    ASSERT_TRUE(runUntil([&] { return shown->order()->isLegal(); }));
    settle();
    auto left = orderTitled(toolkit::CSUtil::defaultTitle()->utf8());
    ASSERT_TRUE(left);
    EXPECT_NE(left->order()->orderID()->utf8(), shown->order()->orderID()->utf8());
    EXPECT_EQ(numbersOf(*left), std::vector<std::string> { "xunchi:XC20131121" });
    EXPECT_TRUE(numbersOf(*shown).empty());
    EXPECT_EQ(serviceOrders().size(), 2u);
}

// Back while a new number's query is on its way, and the query fails: the number stays, offline.
TEST_F(HeldOrderJourneyTest, ANumberWhoseQueryFailsAfterBackIsKeptOffline)
{
    diru::testing::HeldRequests held(*m_service, { "query.exnum" });
    ASSERT_NO_FATAL_FAILURE(orderWithHeldQuery(held, "甲", "XC20131122"));
    held.drop(*held.find("query.exnum"));
    ASSERT_TRUE(runUntil([] { return keptOffline("甲", "XC20131122"); })) << ::testing::PrintToString(storedOrders());
    EXPECT_TRUE(archiveContains("XC20131122"));
}

// A creation reply without an order id is no answer: the left order is kept with a local id.
TEST_F(HeldOrderJourneyTest, ACreationReplyWithoutAnIdKeepsTheOrderWithALocalID)
{
    diru::testing::HeldRequests held(*m_service, { "create.order" });
    openDetail();
    pickCourier("国内快递", "迅驰速运", "xc");
    confirmNumber("XC20131123");
    auto creation = waitFor(held, "create.order");
    ASSERT_TRUE(creation);
    ASSERT_NO_FATAL_FAILURE(tapBack());
    held.answerWithoutOrderID(*creation);
    ASSERT_TRUE(runUntil([] { return keptOffline(toolkit::CSUtil::defaultTitle()->utf8(), "XC20131123"); })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_EQ(onlyOrder()->order()->orderID()->utf8()[0], '$');
    EXPECT_EQ(listRows(), 1);
}

// Two left orders' queries: the end of one (answered or refused) leaves the other followed, so
// that the other's failure still keeps its number.
TEST_F(HeldOrderJourneyTest, OneFollowedNumbersEndLeavesAnothersFollowed)
{
    for (bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "refused" : "answered");
        std::string first = refused ? "丙" : "甲";
        std::string second = refused ? "丁" : "乙";
        std::string firstNumber = refused ? "XC20131126" : "XC20131124";
        std::string secondNumber = refused ? "XC20131127" : "XC20131125";
        diru::testing::HeldRequests held(*m_service, { "query.exnum" });
        ASSERT_NO_FATAL_FAILURE(orderWithHeldQuery(held, first, firstNumber));
        ASSERT_NO_FATAL_FAILURE(orderWithHeldQuery(held, second, secondNumber));
        if (refused)
            held.refuse(*held.find("query.exnum", "exnum", firstNumber), 2000, "单号暂无信息");
        else
            held.answer(*held.find("query.exnum", "exnum", firstNumber));
        ASSERT_TRUE(runUntil([&] { return orderTitled(first) && numbersOf(*orderTitled(first)).size() == 1; }));
        settle();
        held.drop(*held.find("query.exnum", "exnum", secondNumber));
        ASSERT_TRUE(runUntil([&] { return keptOffline(second, secondNumber); })) << ::testing::PrintToString(storedOrders());
        ASSERT_TRUE(waitForTipToGo());
    }
}

// The state text of `number` in the order titled `title` ("(none)" when the order lacks it).
static std::string stateOf(const std::string& title, const std::string& number)
{
    std::shared_ptr<core::OrderBindObject> order;
    for (auto& candidate : core::OrderCatalog::sharedOrderCatalog()->orderList())
        if (candidate->order() && candidate->order()->title() && candidate->order()->title()->utf8() == title)
            order = candidate;
    auto numbers = order ? order->subExpressArray() : nullptr;
    for (size_t i = 0; numbers && i < numbers->count(); ++i) {
        auto express = numbers->objectAtIndexAs<core::SubExpress>(i);
        if (express->exnum() && express->exnum()->utf8() == number)
            return express->msg() ? express->msg()->utf8() : std::string();
    }
    return "(none)";
}

// How a held query ends in a script.
enum class Ending { Answer, Drop, Refuse };

// Two numbers confirmed one after the other while the first still waits (for the order's
// creation, or for its own query), with the person going back or reopening the order at each
// point, and the first number's request ended each way: both numbers are in the order, each with
// its own state, in the stored list, on the service (when it was queried there) and after a relaunch.
TEST_F(HeldOrderJourneyTest, EveryNumberConfirmedWhileAnotherWaitsIsKept)
{
    // A query's progress tip covers the add button until back: the second number of an order
    // that has its id comes after back and reopening it.
    struct Case {
        const char* title;
        bool duringCreation;
        bool reopenBetween;
        bool backAfter;
        Ending ending;
    };
    const Case cases[] = {
        { "甲", true, false, false, Ending::Answer },
        { "乙", true, false, false, Ending::Drop },
        { "丙", true, false, false, Ending::Refuse },
        { "丁", true, false, true, Ending::Answer },
        { "戊", true, false, true, Ending::Drop },
        { "己", true, false, true, Ending::Refuse },
        { "庚", false, true, false, Ending::Drop },
        { "辛", false, true, false, Ending::Refuse },
        { "壬", false, true, true, Ending::Drop },
        { "癸", false, true, false, Ending::Answer },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string first = "XC2014030" + std::to_string(index) + "1";
        std::string second = "XC2014030" + std::to_string(index++) + "2";
        {
            diru::testing::HeldRequests held(*m_service, { "create.order", "query.exnum" });
            openDetail();
            ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), std::string(c.title) + "\n"));
            auto creation = waitFor(held, "create.order");
            ASSERT_TRUE(creation);
            if (!c.duringCreation) {
                held.answer(*creation);
                ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
            }
            pickCourier("国内快递", "迅驰速运", "xc");
            confirmNumber(first);
            settle();
            if (!c.duringCreation)
                ASSERT_TRUE(waitFor(held, "query.exnum", "exnum", first));
            if (c.reopenBetween) {
                ASSERT_NO_FATAL_FAILURE(tapBack());
                ASSERT_TRUE(tapRow(*m_delegate->orderListViewController()->myTable(), 0));
                settle();
                m_detail = std::dynamic_pointer_cast<OrderInfoViewController>(m_delegate->visibleViewControllerOfSelectedTab());
                ASSERT_TRUE(m_detail);
            }
            ASSERT_TRUE(waitForTipToGo());
            pickCourier("国内快递", "迅驰速运", "xc");
            confirmNumber(second);
            settle();
            if (c.backAfter)
                ASSERT_NO_FATAL_FAILURE(tapBack());
            if (c.duringCreation)
                held.answer(*creation);
            auto firstQuery = waitFor(held, "query.exnum", "exnum", first);
            auto secondQuery = waitFor(held, "query.exnum", "exnum", second);
            ASSERT_TRUE(firstQuery && secondQuery) << ::testing::PrintToString(storedOrders());
            if (c.ending == Ending::Answer)
                held.answer(*firstQuery);
            else if (c.ending == Ending::Drop)
                held.drop(*firstQuery);
            else
                held.refuse(*firstQuery, 2000, "单号暂无信息");
            settle();
            held.answer(*secondQuery);
            ASSERT_TRUE(runUntil([&] { return stateOf(c.title, first) != "(none)" && stateOf(c.title, second) != "(none)"; }))
                << ::testing::PrintToString(storedOrders());
            settle();
        }
        ASSERT_TRUE(waitForTipToGo());
        std::string firstState = stateOf(c.title, first);
        if (c.ending == Ending::Drop)
            EXPECT_EQ(firstState, app::OrderOfflineTip);
        else if (c.ending == Ending::Refuse)
            EXPECT_EQ(firstState, "单号暂无信息");
        else
            EXPECT_NE(firstState, app::OrderOfflineTip);
        EXPECT_NE(stateOf(c.title, second), app::OrderOfflineTip);
        EXPECT_NE(stateOf(c.title, second), "单号暂无信息");
        auto order = orderTitled(c.title);
        ASSERT_TRUE(order);
        EXPECT_EQ(numbersOf(*order).size(), 2u) << ::testing::PrintToString(storedOrders());
        // The service holds what it was asked about and answered (a held request ends before it runs).
        for (auto& held : serviceOrders())
            if (held.id == order->order()->orderID()->utf8()) {
                std::set<std::string> numbers(held.numbers.begin(), held.numbers.end());
                EXPECT_TRUE(numbers.contains(second));
                EXPECT_EQ(numbers.contains(first), c.ending == Ending::Answer);
            }
        if (m_detail)
            ASSERT_NO_FATAL_FAILURE(tapBack());
        EXPECT_TRUE(archiveContains(first));
        EXPECT_TRUE(archiveContains(second));
    }
    // Each order with its numbers (their states go on changing with the service's time).
    auto held = [] {
        std::set<std::string> orders;
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            auto numbers = numbersOf(*order);
            std::sort(numbers.begin(), numbers.end());
            orders.insert(order->order()->orderID()->utf8() + " " + order->order()->title()->utf8() + " " + ::testing::PrintToString(numbers));
        }
        return orders;
    };
    auto before = held();
    EXPECT_EQ(before.size(), std::size(cases));
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_EQ(held(), before);
}

// An order holding a number gets a second one; the first's refresh is answered or refused, then
// the second's query fails after back: the second stays, offline, with its own state text.
TEST_F(HeldOrderJourneyTest, AnotherNumbersAnswerOrRefusalLeavesTheWaitingNumberItsOwnEnd)
{
    int index = 0;
    for (bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "refused" : "answered");
        std::string title = refused ? "乙" : "甲";
        std::string first = "XC2014040" + std::to_string(index) + "1";
        std::string second = "XC2014040" + std::to_string(index++) + "2";
        openDetail();
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), title + "\n"));
        ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(first);
        ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
        diru::testing::HeldRequests held(*m_service, { "query.exnum" });
        rowAction(0, "立即更新");
        auto refresh = waitFor(held, "query.exnum", "exnum", first);
        ASSERT_TRUE(refresh);
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(second);
        auto query = waitFor(held, "query.exnum", "exnum", second);
        ASSERT_TRUE(query);
        ASSERT_NO_FATAL_FAILURE(tapBack());
        if (refused)
            held.refuse(*refresh, 2000, "单号暂无信息");
        else
            held.answer(*refresh);
        settle();
        held.drop(*query);
        ASSERT_TRUE(runUntil([&] { return stateOf(title, second) == app::OrderOfflineTip; })) << ::testing::PrintToString(storedOrders());
        EXPECT_EQ(stateOf(title, first) == "单号暂无信息", refused);
        EXPECT_TRUE(archiveContains(second));
        ASSERT_TRUE(waitForTipToGo());
    }
}

// A refusal of a refresh of one number of the shown order changes that number only, not the
// number the screen added last.
TEST_F(HeldOrderJourneyTest, ARefusalOfOneNumberOfTheShownOrderChangesOnlyThatNumber)
{
    openDetail();
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "甲\n"));
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    for (const char* number : { "XC20140501", "XC20140502" }) {
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(number);
        ASSERT_TRUE(runUntil([&] { return rowOf(number) >= 0 && tipText() == "更新成功"; }));
        ASSERT_TRUE(waitForTipToGo());
    }
    ASSERT_EQ(m_detail->tmpExnum(), "XC20140502");
    diru::testing::HeldRequests held(*m_service, { "query.exnum" });
    rowAction(rowOf("XC20140501"), "立即更新");
    auto refresh = waitFor(held, "query.exnum", "exnum", "XC20140501");
    ASSERT_TRUE(refresh);
    held.refuse(*refresh, 2000, "单号暂无信息");
    ASSERT_TRUE(runUntil([] { return stateOf("甲", "XC20140501") == "单号暂无信息"; })) << ::testing::PrintToString(storedOrders());
    settle();
    EXPECT_NE(stateOf("甲", "XC20140502"), "单号暂无信息");
    EXPECT_EQ(rowTexts().size(), 2u);
    EXPECT_NE(rowTexts()[rowOf("XC20140502")].find("状态:"), std::string::npos);
    EXPECT_EQ(rowTexts()[rowOf("XC20140502")].find("单号暂无信息"), std::string::npos);
}

// The order deleted while its creation is on its way, and the creation then fails: it does not
// come back, with a local id or otherwise, now or after a relaunch.
TEST_F(HeldOrderJourneyTest, AnOrderDeletedDuringItsCreationStaysDeletedWhenTheCreationFails)
{
    {
        diru::testing::HeldRequests held(*m_service, { "create.order" });
        openDetail();
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber("XC20140601");
        auto creation = waitFor(held, "create.order");
        ASSERT_TRUE(creation);
        settle();
        ASSERT_NO_FATAL_FAILURE(moreMenu("删除运单"));
        ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
        settle();
        m_detail.reset();
        held.drop(*creation);
        ASSERT_TRUE(runUntil([&] { return held.waiting().empty(); }));
        settle(2);
    }
    EXPECT_EQ(listRows(), 0);
    EXPECT_TRUE(storedOrders().empty()) << ::testing::PrintToString(storedOrders());
    EXPECT_FALSE(archiveContains("XC20140601"));
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_TRUE(storedOrders().empty()) << ::testing::PrintToString(storedOrders());
    EXPECT_EQ(listRows(), 0);
}

// The creation fails (dropped or refused) while its screen shows, a number waiting for the id, and
// the person then deletes the order there: nothing of it comes back, not as an order kept offline
// for the update loop, not on the service, and no delete without an id is sent.
TEST_F(HeldOrderJourneyTest, AnOrderDeletedAfterItsCreationFailedOnItsScreenStaysDeleted)
{
    for (bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "refused" : "dropped");
        {
            diru::testing::HeldRequests held(*m_service, { "create.order" });
            openDetail();
            ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "礼物\n"));
            auto creation = waitFor(held, "create.order");
            ASSERT_TRUE(creation);
            pickCourier("国内快递", "迅驰速运", "xc");
            confirmNumber("XC20140701");
            settle();
            if (refused)
                held.refuse(*creation, 2000, "创建失败");
            else
                held.drop(*creation);
            ASSERT_TRUE(runUntil([&] { return held.waiting().empty(); }));
            settle();
            ASSERT_NO_FATAL_FAILURE(moreMenu("删除运单"));
            ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
            settle();
            m_detail.reset();
        }
        // The update loop has had the time to create an order kept offline.
        settle(3 * core::ServerEngine::IdlePause);
        EXPECT_TRUE(storedOrders().empty()) << ::testing::PrintToString(storedOrders());
        EXPECT_EQ(listRows(), 0);
        EXPECT_TRUE(serviceOrders().empty());
        EXPECT_FALSE(archiveContains("XC20140701"));
        for (auto& request : served())
            EXPECT_NE(request.rfind("delete.order", 0), 0u) << request;
    }
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_TRUE(storedOrders().empty()) << ::testing::PrintToString(storedOrders());
}

// A title changed while the creation is on its way, which then fails with the screen still
// showing: back keeps the order, with the title typed last, and the update loop creates it on the
// service with that title.
TEST_F(HeldOrderJourneyTest, ATitledOrderWhoseCreationFailedOnItsScreenIsKeptWhenThePersonGoesBack)
{
    {
        diru::testing::HeldRequests held(*m_service, { "create.order" });
        openDetail();
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "礼物\n"));
        auto creation = waitFor(held, "create.order");
        ASSERT_TRUE(creation);
        ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "盒\n"));
        held.drop(*creation);
        ASSERT_TRUE(runUntil([&] { return held.waiting().empty(); }));
        settle();
        ASSERT_TRUE(waitForTipToGo());
        ASSERT_NO_FATAL_FAILURE(tapBack());
    }
    ASSERT_TRUE(orderTitled("礼物盒")) << ::testing::PrintToString(storedOrders());
    EXPECT_EQ(listRows(), 1);
    ASSERT_TRUE(runUntil([] { return onlyOrder() && onlyOrder()->order()->isLegal(); }, 300)) << ::testing::PrintToString(storedOrders());
    settle();
    auto held = serviceOrders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].title, "礼物盒");
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_TRUE(orderTitled("礼物盒")) << ::testing::PrintToString(storedOrders());
}

// The application ends while the creation of an order that has only its title is on its way:
// after the relaunch the order is there with its title, and is created on the service.
TEST_F(LeftEarlyJourneyTest, AnOrderWithOnlyATitleWhoseCreationIsOnItsWayWhenTheApplicationEndsIsKept)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "生日礼物\n"));
    ASSERT_TRUE(creation.held());
    ASSERT_NO_FATAL_FAILURE(relaunch());
    creation.release();
    ASSERT_TRUE(onlyOrder()) << ::testing::PrintToString(storedOrders());
    EXPECT_EQ(onlyOrder()->order()->title()->utf8(), "生日礼物");
    EXPECT_EQ(listRows(), 1);
    ASSERT_TRUE(runUntil([] { return onlyOrder() && onlyOrder()->order()->isLegal(); }, 300)) << ::testing::PrintToString(storedOrders());
    settle();
    std::string id = onlyOrder()->order()->orderID()->utf8();
    bool found = false;
    for (auto& order : serviceOrders())
        if (order.id == id) {
            found = true;
            EXPECT_EQ(order.title, "生日礼物");
        }
    EXPECT_TRUE(found);
}

// The title typed, ended (which creates the order) and cleared before the creation answers: the
// adopted order has the default title, here, in the list, on the service and after a relaunch.
TEST_F(LeftEarlyJourneyTest, AnOrderWhoseTitleWasClearedDuringItsCreationGetsTheDefaultTitle)
{
    openDetail();
    diru::testing::HeldReply creation(*m_service, "create.order");
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "礼物\n"));
    ASSERT_TRUE(creation.held());
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), "\b\b\n"));
    settle();
    EXPECT_EQ(m_detail->titleTextFiled()->text(), "");
    creation.release();
    ASSERT_TRUE(runUntil([this] { return m_detail->data()->order()->isLegal(); }));
    ASSERT_TRUE(runUntil([this] { return served("update.order=0") == 1; }));
    settle();
    std::string title = toolkit::CSUtil::defaultTitle()->utf8();
    EXPECT_EQ(m_detail->titleTextFiled()->text(), title);
    ASSERT_TRUE(onlyOrder());
    EXPECT_EQ(onlyOrder()->order()->title()->utf8(), title);
    auto held = serviceOrders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].title, title);
    ASSERT_NO_FATAL_FAILURE(tapBack());
    EXPECT_EQ(listRows(), 1);
    ASSERT_NO_FATAL_FAILURE(relaunch());
    ASSERT_TRUE(onlyOrder());
    EXPECT_EQ(onlyOrder()->order()->title()->utf8(), title);
}

} // namespace
} // namespace detail_testing
