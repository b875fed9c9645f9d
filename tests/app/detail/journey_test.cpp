// Journeys through the order detail screen in the launched application against the local
// tracking service: adding an order by hand with the service up and with its process stopped,
// refreshing, editing and deleting a number, marking the order done and undoing it; which
// "create.order" answers the screen takes; scanned courier-number texts.
#include "tests/app/detail/journey_support.h"

#include "tests/support/port_hold.h"

#include "core/service/cipher_util.h"
#include "core/service/server_engine.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/support/cs_util.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/testing/typing.h"

#include <optional>

namespace detail_testing {
namespace {

using app::OrderInfoViewController;

class DetailJourneyTest : public JourneyTest {
protected:
    using JourneyTest::JourneyTest;

    // A new order with one number added by hand while the service answers.
    void addOrderOnline(const std::string& number)
    {
        openDetail();
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(number);
        ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
        ASSERT_TRUE(waitForTipToGo());
    }

    std::string orderID() const
    {
        auto id = m_detail->data()->order()->orderID();
        return id ? id->utf8() : std::string();
    }

    // A new order whose number is confirmed after the service's process went away: the network
    // stays up and the service's port refuses connections until `serviceReturns`.
    void addOrderWhileTheServiceIsStopped(const std::string& number, const std::string& remark = {})
    {
        openDetail();
        pickCourier("国内快递", "迅驰速运", "迅驰");
        int port = m_service->port();
        m_service->stop();
        m_hold = std::make_unique<diru::testing::PortHold>(port);
        ASSERT_TRUE(m_hold->held());
        confirmNumber(number, remark);
        ASSERT_TRUE(runUntil([&] { return m_detail->data()->step() == OrderInfoViewController::StepOffline && !rowTexts().empty(); }));
        EXPECT_EQ(tipText(), "网络请求失败，请检查后重试");
        settle();
        ASSERT_FALSE(orderID().empty());
        EXPECT_EQ(orderID()[0], '$');
    }

    // The service back on its port: the update loop creates the order and queries its number.
    void serviceReturns()
    {
        m_hold->release();
        startService([] { return true; });
        ASSERT_TRUE(runUntil([&] { return m_detail->data()->order()->isLegal(); }, 300));
        ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") >= 1 && tipText() == "更新成功"; }, 120));
        settle();
    }

    std::unique_ptr<diru::testing::PortHold> m_hold;
};

TEST_F(DetailJourneyTest, AddAnOrderByHandOnline)
{
    openDetail();
    EXPECT_TRUE(ui::testing::findViewWithText("添加运单", m_detail->titleView().get()));
    EXPECT_EQ(m_detail->rightBarButton()->accessibilityLabel(), "complete");

    pickCourier("国内快递", "迅驰速运", "xc");
    // The pick is remembered: that courier now leads its kind.
    auto catalog = core::ExpressCatalog::sharedExpressCatalog();
    EXPECT_GT(catalog->queryExpressInfoWithID(ns::str("xunchi"))->hit(), 0);
    EXPECT_EQ(app::ExpressListViewController::sortedExpressInfo(0)->objectAtIndexAs<core::ExpressInfo>(0)->exid()->utf8(), "xunchi");
    EXPECT_TRUE(ui::testing::findViewWithText("添加快递", m_detail->titleView().get()));
    EXPECT_TRUE(ui::testing::findViewWithText("迅驰速运", m_detail->inputView().get()));

    // An empty number is refused and the panel stays.
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    EXPECT_EQ(tipText(), "快递单号不能为空");
    EXPECT_TRUE(m_detail->inputView());
    // The tip covers the screen below the bars until it goes.
    ASSERT_TRUE(waitForTipToGo());

    // What shows once the screen has had its order's id (observers run in order of registering).
    // Observed only while this case runs, however it ends.
    struct TipOnCreation {
        TipOnCreation()
        {
            ns::NotificationCenter::defaultCenter()->addObserver(this, "create.order", nullptr, [this](const auto&) { text = tipText(); });
        }
        ~TipOnCreation() { ns::NotificationCenter::defaultCenter()->removeObserver(this); }
        std::string text;
    } tipOnCreation;
    confirmNumber("XC20130901", "外套");
    ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    EXPECT_EQ(tipOnCreation.text, "正在查询..");
    settle();
    EXPECT_FALSE(m_detail->inputView());
    EXPECT_EQ(served("create.order=0"), 1u);
    EXPECT_EQ(served("query.exnum=0"), 1u);
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    ASSERT_FALSE(orderID().empty());
    EXPECT_NE(orderID()[0], '$');
    EXPECT_EQ(m_detail->titleTextFiled()->text(), toolkit::CSUtil::defaultTitle()->utf8());
    EXPECT_TRUE(ui::testing::findViewWithText("运单详情", m_detail->titleView().get()));
    EXPECT_EQ(m_detail->rightBarButton()->accessibilityLabel(), "more");

    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20130901 | 状态:", 0), 0u) << rows[0];
    EXPECT_GT(rows[0].size(), std::string("迅驰速运 | 快递号:XC20130901 | 状态:").size());
    auto cell = std::dynamic_pointer_cast<app::OrderInfoCell>(m_detail->myTable()->cellForRowAtIndexPath({ 0, 0 }));
    EXPECT_EQ(cell->remarkLabel()->text(), "(外套)");
    EXPECT_EQ(cell->timeLabel()->text(), "刚刚更新");

    // Back: the order list is written with the order and its number.
    settle(0.5);
    ASSERT_TRUE(m_detail->leftBarButton());
    ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
    settle(1);
    EXPECT_TRUE(archiveContains(orderID()));
    EXPECT_TRUE(archiveContains("XC20130901"));
}

TEST_F(DetailJourneyTest, AddAnOrderWhileTheServiceIsStoppedKeepsTheNumberAndSendsItWhenItReturns)
{
    ASSERT_NO_FATAL_FAILURE(addOrderWhileTheServiceIsStopped("XC20130902"));
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "迅驰速运 | 快递号:XC20130902 | 状态:网络连失败，请检查后重试");
    EXPECT_TRUE(core::OrderCatalog::sharedOrderCatalog()->objectForOrderID(ns::str(orderID())));
    EXPECT_TRUE(archiveContains(orderID()));
    EXPECT_TRUE(archiveContains("XC20130902"));

    ASSERT_NO_FATAL_FAILURE(serviceReturns());
    EXPECT_EQ(served("create.order=0"), 1u);
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u) << "the number is not added twice";
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20130902 | 状态:", 0), 0u);
    EXPECT_EQ(rows[0].find("网络连失败"), std::string::npos) << rows[0];
    EXPECT_TRUE(archiveContains(orderID()));
}

TEST_F(DetailJourneyTest, AnEditedNumberOfAnOrderNotYetOnTheServiceIsTheOneItGetsThere)
{
    ASSERT_NO_FATAL_FAILURE(addOrderWhileTheServiceIsStopped("XC20130906", "外套"));

    // The number and its remark changed while the order has only its local id.
    rowAction(0, "编辑单号");
    ASSERT_TRUE(ui::testing::type(*m_detail->inputView()->textField(), "\b\b\b"));
    ASSERT_TRUE(ui::testing::type("777"));
    ASSERT_TRUE(ui::testing::type(*m_detail->inputView()->remarkField(), "\b\b帽子"));
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    settle();
    ASSERT_TRUE(waitForTipToGo());
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "迅驰速运 | 快递号:XC20130777 | 状态:网络连失败，请检查后重试");
    auto cell = std::dynamic_pointer_cast<app::OrderInfoCell>(m_detail->myTable()->cellForRowAtIndexPath({ 0, 0 }));
    EXPECT_EQ(cell->remarkLabel()->text(), "(帽子)");
    EXPECT_TRUE(ui::testing::screenMatchesReference("edited_number_local_order", 1));
    EXPECT_FALSE(archiveContains("XC20130906"));

    // The service returns: the order is created with the edited number, which is the one queried.
    ASSERT_NO_FATAL_FAILURE(serviceReturns());
    rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20130777 | 状态:", 0), 0u) << rows[0];
    EXPECT_EQ(rows[0].find("网络连失败"), std::string::npos) << rows[0];
    EXPECT_EQ(served("delete.exnum=0"), 0u);
}

// A refresh answered while an edit's panel is open (the orders tab settles the order first): the
// edit confirmed afterwards still replaces the number.
TEST_F(DetailJourneyTest, AnEditConfirmedAfterARefreshAnsweredUnderItsPanelReplacesTheNumber)
{
    ASSERT_NO_FATAL_FAILURE(addOrderOnline("XC20130911"));
    diru::testing::HeldRequests held(*m_service, { "query.exnum" });
    rowAction(0, "立即更新");
    std::optional<diru::testing::HeldRequests::Request> request;
    ASSERT_TRUE(runUntil([&] { return (request = held.find("query.exnum", "exnum", "XC20130911")).has_value(); }));
    rowAction(0, "编辑单号");
    held.answer(*request);
    ASSERT_TRUE(runUntil([&] { return m_detail->data()->step() == OrderInfoViewController::StepSettled && tipText() == "更新成功"; }));
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_TRUE(m_detail->inputView());
    ASSERT_TRUE(ui::testing::type(*m_detail->inputView()->textField(), "\b\b22"));
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    ASSERT_TRUE(runUntil([&] { return (request = held.find("query.exnum", "exnum", "XC20130922")).has_value(); }));
    held.answer(*request);
    ASSERT_TRUE(runUntil([&] { return served("delete.exnum=0") == 1; }));
    settle();
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20130922 | 状态:", 0), 0u) << rows[0];
}

// A number edited while a refresh of it, or of the order's other number, is on its way: whichever
// answer comes first, the old number goes here, in the stored list and on the service.
TEST_F(DetailJourneyTest, AnEditConfirmedWhileARefreshIsOnItsWayReplacesTheNumber)
{
    struct Case {
        const char* name;
        bool refreshOther;
        bool refreshAnswersFirst;
    };
    const Case cases[] = {
        { "same number, refresh answers first", false, true },
        { "same number, edit answers first", false, false },
        { "other number, refresh answers first", true, true },
        { "other number, edit answers first", true, false },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prefix = "XC2014010" + std::to_string(++index);
        std::string edited = prefix + "1", replacement = prefix + "9", other = prefix + "2";
        ASSERT_NO_FATAL_FAILURE(addOrderOnline(edited));
        if (c.refreshOther) {
            pickCourier("国内快递", "迅驰速运", "xc");
            confirmNumber(other);
            ASSERT_TRUE(runUntil([&] { return rowOf(other) >= 0 && tipText() == "更新成功"; }));
        }
        size_t deletions = served("delete.exnum=0");
        {
            diru::testing::HeldRequests held(*m_service, { "query.exnum" });
            std::optional<diru::testing::HeldRequests::Request> refresh, query;
            rowAction(rowOf(c.refreshOther ? other : edited), "立即更新");
            ASSERT_TRUE(runUntil([&] { return (refresh = held.find("query.exnum", "exnum", c.refreshOther ? other : edited)).has_value(); }));
            rowAction(rowOf(edited), "编辑单号");
            ASSERT_TRUE(m_detail->inputView());
            ASSERT_TRUE(ui::testing::type(*m_detail->inputView()->textField(), "\b9"));
            ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
            ASSERT_TRUE(runUntil([&] { return (query = held.find("query.exnum", "exnum", replacement)).has_value(); }));
            held.answer(c.refreshAnswersFirst ? *refresh : *query);
            settle();
            held.answer(c.refreshAnswersFirst ? *query : *refresh);
            ASSERT_TRUE(runUntil([&] { return served("delete.exnum=0") == deletions + 1; })) << ::testing::PrintToString(rowTexts());
            settle(2);
        }
        EXPECT_EQ(rowOf(edited), -1) << ::testing::PrintToString(rowTexts());
        EXPECT_GE(rowOf(replacement), 0) << ::testing::PrintToString(rowTexts());
        EXPECT_EQ(rowTexts().size(), c.refreshOther ? 2u : 1u);
        EXPECT_FALSE(archiveContains(edited));
        EXPECT_TRUE(archiveContains(replacement));
        for (auto& order : serviceOrders())
            if (order.id == orderID()) {
                std::vector<std::string> expected { replacement };
                if (c.refreshOther)
                    expected = { other, replacement };
                EXPECT_EQ(order.numbers, expected);
            }
        ASSERT_TRUE(waitForTipToGo());
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        settle(1);
    }
}

// A number deleted while an answer about its order is on its way (a refresh of that number, or of
// the other one, whose service side ran before the delete): the late answer brings back nothing,
// here, in the stored list or on the service.
TEST_F(DetailJourneyTest, ANumberDeletedWhileARefreshIsOnItsWayStaysDeleted)
{
    int index = 0;
    for (bool refreshOther : { false, true }) {
        SCOPED_TRACE(refreshOther ? "refresh of the other number" : "refresh of the deleted number");
        std::string prefix = "XC2014020" + std::to_string(++index);
        std::string deleted = prefix + "1", kept = prefix + "2";
        ASSERT_NO_FATAL_FAILURE(addOrderOnline(deleted));
        pickCourier("国内快递", "迅驰速运", "xc");
        confirmNumber(kept);
        ASSERT_TRUE(runUntil([&] { return rowOf(kept) >= 0 && tipText() == "更新成功"; }));
        size_t deletions = served("delete.exnum=0");
        {
            diru::testing::HeldReply reply(*m_service, "query.exnum");
            rowAction(rowOf(refreshOther ? kept : deleted), "立即更新");
            ASSERT_TRUE(reply.held());
            rowAction(rowOf(deleted), "删除单号");
            ASSERT_TRUE(runUntil([&] { return served("delete.exnum=0") == deletions + 1; }));
            reply.release();
            ASSERT_TRUE(runUntil([&] { return m_detail->data()->step() == OrderInfoViewController::StepSettled && tipText() == "更新成功"; }));
            settle(2);
        }
        EXPECT_EQ(rowOf(deleted), -1) << ::testing::PrintToString(rowTexts());
        EXPECT_EQ(rowTexts().size(), 1u) << ::testing::PrintToString(rowTexts());
        EXPECT_FALSE(archiveContains(deleted));
        for (auto& order : serviceOrders())
            if (order.id == orderID())
                EXPECT_EQ(order.numbers, std::vector<std::string> { kept });
        ASSERT_TRUE(waitForTipToGo());
        ASSERT_TRUE(ui::testing::tap(*m_detail->leftBarButton()));
        settle(1);
    }
}

TEST_F(DetailJourneyTest, RefreshEditAndDeleteANumber)
{
    ASSERT_NO_FATAL_FAILURE(addOrderOnline("XC20130903"));

    // Refresh now.
    rowAction(0, "立即更新");
    ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") == 2 && m_detail->data()->step() == OrderInfoViewController::StepSettled; }));
    settle();

    // An edit confirmed unchanged sends nothing and leaves nothing to delete.
    rowAction(0, "编辑单号");
    ASSERT_TRUE(m_detail->inputView());
    EXPECT_EQ(m_detail->inputView()->text(), "XC20130903");
    EXPECT_EQ(m_detail->delExnum(), "XC20130903");
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    settle(1);
    EXPECT_EQ(m_detail->delExnum(), "");
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    EXPECT_EQ(served("query.exnum=0"), 2u);

    // An edit cancelled from the mask leaves nothing either; the next refresh keeps the number.
    rowAction(0, "编辑单号");
    ASSERT_TRUE(ui::testing::tap(cg::Point { 160, 255 }));
    settle(1);
    EXPECT_FALSE(m_detail->inputView());
    EXPECT_EQ(m_detail->delExnum(), "");
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    rowAction(0, "立即更新");
    ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") == 3; }));
    settle();
    EXPECT_EQ(rowTexts().size(), 1u);
    EXPECT_EQ(served("delete.exnum=0"), 0u);

    // A changed number is queried, and the old one goes once the new one is in.
    rowAction(0, "编辑单号");
    ASSERT_TRUE(ui::testing::type(*m_detail->inputView()->textField(), "\b\b\b"));
    ASSERT_TRUE(ui::testing::type("777"));
    ASSERT_TRUE(ui::testing::tap(*m_detail->rightBarButton()));
    ASSERT_TRUE(runUntil([&] { return served("delete.exnum=0") == 1; }));
    settle();
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC20130777 | ", 0), 0u) << rows[0];
    EXPECT_EQ(m_detail->delExnum(), "");

    // Delete.
    rowAction(0, "删除单号");
    EXPECT_TRUE(rowTexts().empty());
    ASSERT_TRUE(runUntil([&] { return served("delete.exnum=0") == 2; }));
    EXPECT_FALSE(archiveContains("XC20130777"));
}

TEST_F(DetailJourneyTest, AResultForAnIdleOrderIsShownAsAnUpdate)
{
    ASSERT_NO_FATAL_FAILURE(addOrderOnline("XC20130905"));
    // The order at rest as a new screen holds it (step 0); its number queried from elsewhere.
    m_detail->data()->setStep(OrderInfoViewController::StepIdle);
    size_t before = served("query.exnum=0");
    core::ServerEngine::sharedServerEngine()->RequestQueryExpress(ns::str(orderID()), ns::str("xunchi"), ns::str("XC20130905"));
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_TRUE(runUntil([&] { return served("query.exnum=0") == before + 1 && !toolkit::TipWindow::GetInstance()->isHidden() && tipText() == "更新成功"; }));
    EXPECT_EQ(rowTexts().size(), 1u);
}

TEST_F(DetailJourneyTest, MarkDoneAndUndo)
{
    ASSERT_NO_FATAL_FAILURE(addOrderOnline("XC20130904"));
    moreMenu("标记完成");
    auto alert = ui::testing::visibleAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), OrderInfoViewController::DoneAlertTag);
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    settle(0.5);
    EXPECT_TRUE(m_detail->data()->order()->done());
    EXPECT_FALSE(m_detail->finishLabel()->isHidden());
    EXPECT_FALSE(m_detail->titleTextFiled()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return served("update.order=0") == 1; }));

    // A done order takes no new number.
    ASSERT_TRUE(ui::testing::tap(*m_detail->addButton()));
    EXPECT_EQ(tipText(), "运单标记为完成，无法添加");
    EXPECT_FALSE(ui::testing::visibleActionSheet());
    auto cell = std::dynamic_pointer_cast<app::OrderInfoCell>(m_detail->myTable()->cellForRowAtIndexPath({ 0, 0 }));
    EXPECT_EQ(cell->iconView()->image(), ui::imageNamed("icon_domestic_l_tag.png"));

    moreMenu("取消标记完成");
    EXPECT_FALSE(m_detail->data()->order()->done());
    EXPECT_TRUE(m_detail->finishLabel()->isHidden());
    ASSERT_TRUE(runUntil([&] { return served("update.order=0") == 2; }));
}

TEST_F(DetailJourneyTest, OnlyItsOwnCreationGivesTheOrderAnId)
{
    openDetail();
    auto other = OrderInfoViewController::initWithOrder(nullptr);
    other->view();

    // The other screen sends nothing: a result for someone else's creation is not its.
    ns::NotificationCenter::defaultCenter()->postNotification("create.order", ns::str("4242"));
    EXPECT_FALSE(other->data()->order()->orderID());

    // A title longer than the service takes: the creation is refused, the screen says what the
    // service said and stops waiting.
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), std::string(1100, 'x') + "\n"));
    EXPECT_TRUE(m_detail->isCreatingOrder());
    EXPECT_FALSE(other->isCreatingOrder());
    ASSERT_TRUE(runUntil([&] { return !m_detail->isCreatingOrder(); }));
    EXPECT_EQ(tipText(), "title is too long");
    EXPECT_EQ(served("create.order=5"), 1u);
    EXPECT_FALSE(m_detail->data()->order()->orderID());
    ASSERT_TRUE(waitForTipToGo());

    // A shorter title is sent again: the real answer arrives and only this screen's order takes it.
    ASSERT_TRUE(ui::testing::type(*m_detail->titleTextFiled(), std::string(1100, '\b') + "生日礼物!\n"));
    ASSERT_TRUE(runUntil([&] { return !orderID().empty(); }));
    EXPECT_FALSE(other->data()->order()->orderID());
    EXPECT_EQ(m_detail->data()->order()->title()->utf8(), "生日礼物!");
    EXPECT_EQ(m_detail->data()->step(), OrderInfoViewController::StepSettled);
    EXPECT_TRUE(core::OrderCatalog::sharedOrderCatalog()->objectForOrderID(ns::str(orderID())));
}

TEST_F(DetailJourneyTest, ScannedTextsAreCheckedBeforeUse)
{
    openDetail();
    // A text that ends with its first "##" adds nothing.
    m_detail->setQRExnum("SF100##");
    settle(0.5);
    EXPECT_FALSE(ui::testing::visibleActionSheet());
    // An undecipherable company id leaves a plain number to be placed by hand.
    m_detail->setQRExnum("SF101##not-a-cipher");
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "扫描到单号：SF101");
    EXPECT_EQ(m_detail->tmpExnum(), "SF101");
    EXPECT_TRUE(m_detail->addFromQR());
    ASSERT_TRUE(ui::testing::pressActionSheetButton("取消"));
    settle(0.5);

    // A number with its company: added at once; a third part is ignored.
    auto cipher = core::CipherUtil::encryptWithString("xunchi||2", "XC555");
    m_detail->setQRExnum("XC555##" + cipher->utf8() + "##extra");
    EXPECT_EQ(m_detail->tmpExid(), "xunchi");
    EXPECT_EQ(m_detail->tmpExnum(), "XC555");
    EXPECT_TRUE(m_detail->isCreatingOrder());
    ASSERT_TRUE(runUntil([] { return tipText() == "更新成功"; }));
    settle();
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rfind("迅驰速运 | 快递号:XC555 | ", 0), 0u) << rows[0];

    // With the panel open, the number is the text up to the first "#".
    pickCourier("国内快递", "安达快递");
    m_detail->setQRExnum("AD777#note##x");
    EXPECT_EQ(m_detail->inputView()->text(), "AD777");
}

// After January 2038 the seconds since 1970 no longer fit an int: a number added while the
// service is away still gets its offline row, its time kept in 32 bits as the service's are.
class DetailJourneyAfter2038Test : public DetailJourneyTest {
protected:
    DetailJourneyAfter2038Test()
        : DetailJourneyTest(2208988800.0 - ns::TimeIntervalSince1970AtReferenceDate) // 2040-01-01
    {
    }
};

TEST_F(DetailJourneyAfter2038Test, AnOfflineNumberKeepsItsRow)
{
    ASSERT_NO_FATAL_FAILURE(addOrderWhileTheServiceIsStopped("XC20400101"));
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "迅驰速运 | 快递号:XC20400101 | 状态:网络连失败，请检查后重试");
    auto list = m_detail->data()->subExpressArray();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1u);
    auto number = list->objectAtIndexAs<core::SubExpress>(0);
    ASSERT_TRUE(number);
    // The low 32 bits of the seconds since 1970, between the case's start and now.
    const auto now = static_cast<int64_t>(m_clock.now() + ns::TimeIntervalSince1970AtReferenceDate);
    EXPECT_GE(number->time(), static_cast<int32_t>(int64_t(2208988800)));
    EXPECT_LE(number->time(), static_cast<int32_t>(now));
}

} // namespace
} // namespace detail_testing
