#include "tests/app/couriers/couriers_fixture.h"

#include "app/couriers/express_info_cell.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"

#include "tests/support/app_state.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/pasteboard.h"

namespace app::testing {

MainThread::MainThread()
{
    ns::RunLoop::setMainThread();
}

CouriersTest::CouriersTest()
{
    ui::testing::setPictureFolders(COURIERS_REFERENCES_DIR, COURIERS_RENDERED_DIR);
    diru::testing::beginAppState();
    media::MailComposeViewController::resetForTesting();

    m_cache = toolkit::WdDataCache::create(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "DataCache"));
    m_manager = toolkit::WdWebDataManager::create(m_cache);
    toolkit::WdWebDataManager::setSharedManagerForTesting(m_manager);
}

CouriersTest::~CouriersTest()
{
    // Screens first, then the client, before the service and the sandbox go.
    if (m_window)
        m_window->setHidden(true);
    m_navigation = nullptr;
    m_tabs = nullptr;
    m_window = nullptr;
    core::ServerEngine::resetSharedServerEngine();
    settle();
    core::ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    toolkit::WdWebDataManager::setSharedManagerForTesting(nullptr);
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    m_cache->cacheOutQueue()->waitUntilAllOperationsAreFinished();
    settle();
    media::MailComposeViewController::resetForTesting();
    diru::testing::endAppState();
}

void CouriersTest::startService()
{
    m_service = diru::testing::startTrackingService(diru::testing::serviceOptionsIn(m_folder));
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_service->url(), 30 });
    auto engine = core::ServerEngine::sharedServerEngine();
    ASSERT_TRUE(runUntil([] { return core::ExpressCatalog::sharedExpressCatalog()->isDataExisted(); }, 120));
    settle();
}

std::shared_ptr<ExpressViewController> CouriersTest::showTab()
{
    auto tab = ExpressViewController::create();
    tab->setEnableSnapShotGesture(true);
    showInTabBar(tab);
    return tab;
}

std::shared_ptr<ExpressGuideViewController> CouriersTest::showGuide(std::shared_ptr<core::ExpressInfo> courier)
{
    showInTabBar(ExpressViewController::create());
    auto guide = ExpressGuideViewController::create(courier);
    m_navigation->pushViewController(guide, false);
    auto name = courier->name();
    guide->setTitle(name ? name->utf8() : std::string());
    settle();
    return guide;
}

void CouriersTest::showInTabBar(const std::shared_ptr<ui::ViewController>& root)
{
    m_navigation = ui::NavigationController::createWithRootViewController(root);
    m_tabs = ui::TabBarController::create();
    m_tabs->setViewControllers({ m_navigation });
    if (m_window)
        m_window->setHidden(true);
    m_window = ui::Window::create();
    m_window->addSubview(m_tabs->view());
    m_window->makeKeyAndVisible();
    settle();
}

bool CouriersTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void CouriersTest::settle(double seconds)
{
    ns::RunLoop::main()->runUntil([] { return false; }, seconds);
}

std::vector<std::string> CouriersTest::rowTexts(ui::TableView& table)
{
    table.layoutIfNeeded();
    std::vector<std::string> texts;
    for (const auto& indexPath : table.indexPathsForVisibleRows()) {
        auto cell = table.cellForRowAtIndexPath(indexPath);
        if (auto courier = std::dynamic_pointer_cast<ExpressInfoCell>(cell))
            texts.push_back(courier->expressTitle()->text());
        else if (cell)
            texts.push_back(cell->textLabel()->text() + "|" + (cell->detailTextLabel() ? cell->detailTextLabel()->text() : ""));
    }
    return texts;
}

bool CouriersTest::tapRow(ui::TableView& table, long row)
{
    table.layoutIfNeeded();
    ui::IndexPath indexPath { 0, row };
    table.scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::None, false);
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(indexPath);
    return cell && ui::testing::tap(*cell);
}

bool CouriersTest::tapMenuItem(StripMenuBar& bar, unsigned index)
{
    auto& strip = *bar.menuBarView();
    strip.fillParams();
    cg::Point inStrip { strip.getCenterOfItemAtIndex(index), strip.bounds().size.height / 2 };
    cg::Point onScreen = strip.convertPointToView(inStrip, nullptr);
    return ui::testing::tap(onScreen) != nullptr;
}

bool CouriersTest::logosLoaded(ui::TableView& table)
{
    table.layoutIfNeeded();
    auto cells = table.visibleCells();
    if (cells.empty())
        return false;
    for (const auto& cell : cells) {
        auto courier = std::dynamic_pointer_cast<ExpressInfoCell>(cell);
        if (!courier || !courier->expressIcon()->image())
            return false;
    }
    return true;
}

std::string CouriersTest::pasteboardText()
{
    auto text = ui::Pasteboard::generalPasteboard()->string();
    return text ? text->utf8() : std::string();
}

std::vector<std::string> CouriersTest::sheetButtons()
{
    std::vector<std::string> titles;
    if (auto sheet = ui::testing::visibleActionSheet()) {
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
    }
    return titles;
}

std::shared_ptr<core::ExpressInfo> makeCourier(const CourierFields& fields)
{
    auto courier = core::ExpressInfo::create();
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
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
