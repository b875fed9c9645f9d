#include "tests/app/news/tabs_fixture.h"

#include "app/deals/product_archive.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"

#include "tests/support/app_state.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
#include "platform/net/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"

#include <httplib.h>

#include <algorithm>

namespace app::testing {

MainThread::MainThread()
{
    ns::RunLoop::setMainThread();
}

TabsTest::TabsTest(std::string references, std::string rendered)
{
    ui::testing::setPictureFolders(std::move(references), std::move(rendered));
    diru::testing::beginAppState();

    m_cache = toolkit::WdDataCache::create(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "DataCache"));
    m_manager = toolkit::WdWebDataManager::create(m_cache);
    toolkit::WdWebDataManager::setSharedManagerForTesting(m_manager);
    // Until a case starts the service, whatever the client sends fails at once, on this machine.
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { "http://tracking.invalid/api", 5 });
}

TabsTest::~TabsTest()
{
    // Screens first, then the files being written, then the client, before the service and
    // the sandbox go.
    if (m_window)
        m_window->setHidden(true);
    m_navigation = nullptr;
    m_tabs = nullptr;
    m_window = nullptr;
    settle();
    deals::waitForWrites();
    core::ServerEngine::resetSharedServerEngine();
    settle();
    core::ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    toolkit::WdWebDataManager::setSharedManagerForTesting(nullptr);
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    m_cache->cacheOutQueue()->waitUntilAllOperationsAreFinished();
    settle();
    diru::testing::endAppState();
}

void TabsTest::startService()
{
    m_service = diru::testing::startTrackingService(diru::testing::serviceOptionsIn(m_folder));
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_service->url(), 30 });
    auto engine = core::ServerEngine::sharedServerEngine();
    ASSERT_TRUE(runUntil([&] { return engine->uid() && engine->baseInfo(); }, 120));
    settle();
}

void TabsTest::showRoot(const std::shared_ptr<ui::ViewController>& root)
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

void TabsTest::push(const std::shared_ptr<ui::ViewController>& screen)
{
    m_navigation->pushViewController(screen, false);
    settle();
}

ui::ViewController* TabsTest::topScreen() const
{
    return m_navigation ? m_navigation->topViewController().get() : nullptr;
}

bool TabsTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void TabsTest::settle(double seconds)
{
    ns::RunLoop::main()->runUntil([] { return false; }, seconds);
}

std::vector<std::string> TabsTest::rowTitles(ui::TableView& table)
{
    table.layoutIfNeeded();
    std::vector<std::string> titles;
    for (const auto& indexPath : table.indexPathsForVisibleRows()) {
        if (auto cell = table.cellForRowAtIndexPath(indexPath))
            titles.push_back(cell->textLabel()->text());
    }
    return titles;
}

bool TabsTest::tapRow(ui::TableView& table, long row)
{
    table.layoutIfNeeded();
    ui::IndexPath indexPath { 0, row };
    table.scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::None, false);
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(indexPath);
    bool tapped = cell && ui::testing::tap(*cell);
    settle();
    return tapped;
}

void TabsTest::pullDown(ui::TableView& table)
{
    cg::Point top = table.convertPointToView(cg::PointMake(160, 40), nullptr);
    ui::testing::drag(top, cg::PointMake(top.x, top.y + 200), 20, 2);
}

void TabsTest::pullUp(ui::TableView& table)
{
    table.layoutIfNeeded();
    double end = std::max(0.0, table.contentSize().height - table.bounds().size.height);
    table.setContentOffset(cg::PointMake(0, end));
    table.layoutIfNeeded();
    cg::Point bottom = table.convertPointToView(cg::PointMake(160, table.bounds().origin.y + table.bounds().size.height - 20), nullptr);
    ui::testing::drag(bottom, cg::PointMake(bottom.x, bottom.y - 300), 20, 2);
}

void TabsTest::swipeRow(ui::TableView& table, long row)
{
    table.layoutIfNeeded();
    auto rect = table.rectForRowAtIndexPath({ 0, row });
    ASSERT_TRUE(rect);
    cg::Point middle = table.convertPointToView(cg::PointMake(250, cg::RectGetMidY(*rect)), nullptr);
    ui::testing::drag(middle, cg::PointMake(100, middle.y), 5, 0.2);
    settle(0.5);
}

std::string TabsTest::pasteboardText()
{
    auto text = ui::Pasteboard::generalPasteboard()->string();
    return text ? text->utf8() : std::string();
}

std::vector<std::string> TabsTest::openedURLs()
{
    std::vector<std::string> urls;
    for (const auto& url : ui::Application::sharedApplication().openedURLs())
        urls.push_back(url ? url->absoluteString() : std::string());
    return urls;
}

std::vector<std::string> TabsTest::served() const
{
    return diru::testing::servedCommands(m_folder.file("service.log"));
}

std::vector<std::string> TabsTest::serviceFavourites() const
{
    auto uid = core::ServerEngine::sharedServerEngine()->uid();
    httplib::Client client("127.0.0.1", m_service->port());
    auto reply = client.Get("/goods/favourites?uid=" + (uid ? uid->utf8() : std::string()));
    if (!reply || reply->status != 200)
        return { "<no answer>" };
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    std::vector<std::string> gids;
    for (const auto& gid : body.value("gids", nlohmann::json::array()))
        gids.push_back(gid.get<std::string>());
    return gids;
}

std::shared_ptr<core::ProductObject> TabsTest::makeDeal(const std::string& gid, const std::string& title, const std::string& price)
{
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
    auto deal = core::ProductObject::create();
    deal->setGid(text(gid));
    deal->setPid(text(gid));
    deal->setTitle(text(title));
    deal->setPrice(text(price));
    deal->setSource(ns::str("优品汇"));
    return deal;
}

std::shared_ptr<core::InfoObject> TabsTest::makeInfo(const std::string& sid, const std::string& title, const std::string& link)
{
    auto text = [](const std::string& value) { return value.empty() ? nullptr : ns::str(value); };
    auto info = core::InfoObject::create();
    info->setSid(text(sid));
    info->setTitle(text(title));
    info->setDesc(text(title.empty() ? std::string() : title + "的说明"));
    info->setLinkUrl(text(link));
    return info;
}

} // namespace app::testing
