#include "tests/app/detail/journey_support.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "toolkit/tips/tip_window.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/typing.h"

#include <fstream>
#include <iterator>

namespace detail_testing {

namespace {

// 2013-09-01 00:00:00 UTC in seconds since the reference date.
constexpr double StartTime = 399686400;

} // namespace

ResultRouting::ResultRouting(std::function<std::shared_ptr<app::OrderInfoViewController>()> visibleDetail)
    : m_visible_detail(std::move(visibleDetail))
{
    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(this, "query.exnum", nullptr, [](const auto& n) {
        auto result = ns::as<ns::Dictionary>(n->object());
        auto order = result ? core::OrderCatalog::sharedOrderCatalog()->objectForOrderID(result->objectForKey("order_id")) : nullptr;
        if (order && order->step() == app::OrderInfoViewController::StepUpdating)
            order->setStep(app::OrderInfoViewController::StepSettled);
    });
    center->addObserver(this, "error", nullptr, [this](const auto& n) {
        auto error = ns::as<ns::Error>(n->object());
        if (!error || (error->code() != -1004 && error->code() != -1009))
            return;
        if (auto detail = m_visible_detail()) {
            auto order = detail->data();
            if (order->step() == app::OrderInfoViewController::StepQuerying) {
                order->setStep(app::OrderInfoViewController::StepOffline);
                auto result = ns::MutableDictionary::create();
                result->setObject(ns::str("1"), "flag");
                result->setObject(order->order()->orderID(), "order_id");
                ns::NotificationCenter::defaultCenter()->postNotification("query.exnum", result);
                core::OrderCatalog::sharedOrderCatalog()->saveList();
            } else if (order->step() == app::OrderInfoViewController::StepIdle) {
                ns::NotificationCenter::defaultCenter()->postNotification("create.order", ns::str("$20130901"));
            }
        }
        for (auto& order : core::OrderCatalog::sharedOrderCatalog()->orderList()) {
            if (order->step() == app::OrderInfoViewController::StepUpdating) {
                order->resetUpdateState();
                order->setStep(app::OrderInfoViewController::StepSettled);
            }
        }
    });
}

ResultRouting::~ResultRouting()
{
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

JourneyTest::JourneyTest()
    : m_clock(StartTime)
    , m_session(m_clock)
{
    prepareDetailState();
    ns::DeviceRecord::current().setFixedHardwareAddress(ns::HardwareAddress { 0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F });

    m_tracking = diru::testing::startTrackingService(m_options);
    setOnline(true);
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_tracking->url(), 30 });
    auto engine = core::ServerEngine::sharedServerEngine();
    EXPECT_TRUE(runUntil([&] { return engine->uid() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }));
    settle();

    m_window = ui::Window::create();
    m_window->makeKeyAndVisible();
    m_routing = std::make_unique<ResultRouting>([this] { return m_detail; });
}

JourneyTest::~JourneyTest()
{
    m_routing.reset();
    m_detail.reset();
    if (m_navigation)
        m_navigation->view()->removeFromSuperview();
    m_navigation.reset();
    m_window->setHidden(true);
    m_window.reset();
    core::ServerEngine::resetSharedServerEngine();
    settle();
    core::ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    settle();
    ns::DeviceRecord::current().reset();
    clearDetailState();
}

void JourneyTest::setOnline(bool online)
{
    net::testing::setReachabilityFlags(online ? net::ReachabilityFlagsReachable : 0);
}

bool JourneyTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void JourneyTest::settle(double seconds)
{
    ns::RunLoop::main()->runUntil([] { return false; }, seconds);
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

std::shared_ptr<app::OrderInfoViewController> JourneyTest::openDetail(std::shared_ptr<core::OrderBindObject> order)
{
    auto root = app::DIruViewController::create();
    m_navigation = ui::NavigationController::createWithRootViewController(root);
    m_window->addSubview(m_navigation->view());
    m_detail = app::OrderInfoViewController::initWithOrder(std::move(order));
    m_navigation->pushViewController(m_detail, false);
    settle(0.5);
    return m_detail;
}

void JourneyTest::pickCourier(const std::string& kind, const std::string& courier, const std::string& search)
{
    ASSERT_TRUE(m_detail->addButton());
    ASSERT_TRUE(waitForTipToGo());
    ASSERT_TRUE(ui::testing::tap(*m_detail->addButton()));
    settle(0.5);
    auto sheet = ui::testing::visibleActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "快递选择");
    EXPECT_EQ(sheet->tag(), app::OrderInfoViewController::KindSheetTag);
    ASSERT_TRUE(ui::testing::pressActionSheetButton(kind));
    settle(0.6);
    auto picker = std::dynamic_pointer_cast<app::ExpressListViewController>(m_detail->modalViewController());
    ASSERT_TRUE(picker);
    if (!search.empty()) {
        ASSERT_TRUE(ui::testing::type(*picker->searchBar()->textField(), search));
        settle(0.5);
    }
    auto data = picker->data();
    long row = -1;
    for (size_t i = 0; data && i < data->count(); ++i)
        if (data->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8() == courier)
            row = static_cast<long>(i);
    ASSERT_GE(row, 0) << courier;
    // Out of the search first, so that the cover lets the row be touched.
    picker->searchBar()->resignFirstResponder();
    settle(0.5);
    picker->myTable()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
    picker->myTable()->layoutIfNeeded();
    auto cell = picker->myTable()->cellForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(*cell));
    settle(1);
    ASSERT_TRUE(m_detail->inputView());
}

void JourneyTest::confirmNumber(const std::string& number, const std::string& remark)
{
    auto input = m_detail->inputView();
    ASSERT_TRUE(input);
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
            rows.push_back("(not shown)");
            continue;
        }
        rows.push_back(cell->nameLabel()->text() + " | " + cell->numLabel()->text() + " | " + cell->summaryLabel()->text());
    }
    return rows;
}

std::vector<std::string> JourneyTest::served() const
{
    return diru::testing::servedCommands(m_options.logPath);
}

size_t JourneyTest::served(const std::string& entry) const
{
    return diru::testing::servedCount(m_options.logPath, entry);
}

bool JourneyTest::archiveContains(const std::string& text)
{
    settle(0.5);
    std::ifstream file(core::OrderCatalog::archivePath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

} // namespace detail_testing
