/*
 * Sets up and tears down each screen case. The constructor ties the picture folders, the app
 * state, a data cache in the sandbox's caches folder and the shared web data manager to this case,
 * and aims the client at an unreachable endpoint until startService swaps in the local tracking
 * service. Cases show a screen in a tab bar or launch the application, then drive tables and read
 * the pasteboard and opened URLs through the main run loop. The destructor and quitApplication
 * undo the process-wide state in a fixed order.
 */
#include "tests/support/screen_test.h"

#include "tests/support/app_state.h"

#include "app/deals/product_archive.h"

#include "core/model/text_measure.h"
#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/push_service.h"

namespace diru::testing {

MainThread::MainThread()
{
    // m_main_thread is the fixture's first member, so the constructing thread becomes the main one
    // before the sandbox and the clock are built.
    ns::RunLoop::setMainThread();
}

ScreenTest::ScreenTest(std::string references, std::string rendered, double start)
    : m_clock(start)
    , m_session(m_clock)
{
    ui::testing::setPictureFolders(std::move(references), std::move(rendered));
    beginAppState();
    // The sandbox member is built before this body runs, so the caches directory already lies
    // under the case's own sandbox.
    m_cache = toolkit::WdDataCache::create(ns::path::appendingPathComponent(ns::sandbox::cachesDirectory(), "DataCache"));
    m_manager = toolkit::WdWebDataManager::create(m_cache);
    toolkit::WdWebDataManager::setSharedManagerForTesting(m_manager);
    // Until a case starts the service, whatever the client sends fails at once, on this machine.
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { "http://tracking.invalid/api", 5 });
}

ScreenTest::~ScreenTest()
{
    // Screens first, then the files being written, then the client, before the service and the
    // sandbox go.
    quitApplication();
    if (m_window)
        m_window->setHidden(true);
    m_navigation = nullptr;
    m_tabs = nullptr;
    m_window = nullptr;
    settle();
    app::deals::waitForWrites();
    core::ServerEngine::resetSharedServerEngine();
    settle();
    core::ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    toolkit::WdWebDataManager::setSharedManagerForTesting(nullptr);
    // Both cache queues are drained before endAppState, and the sandbox member is destroyed only
    // after this body, so no cache operation is still running when its folder goes.
    m_cache->cacheInQueue()->waitUntilAllOperationsAreFinished();
    m_cache->cacheOutQueue()->waitUntilAllOperationsAreFinished();
    settle();
    endAppState();
}

void ScreenTest::startService(const std::function<bool()>& ready)
{
    m_service = startTrackingService(m_service_options);
    // A restart comes back where the client expects it.
    m_service_options.port = m_service->port();
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_service->url(), 30 });
    // The client starts (registering, fetching the lists) when first asked for.
    core::ServerEngine::sharedServerEngine();
    // ASSERT_TRUE in a void function returns from it on failure, skipping the settle and failing
    // the case; the wait allows 120 seconds, not runUntil's default 30.
    ASSERT_TRUE(runUntil(ready, 120));
    settle();
}

std::vector<std::string> ScreenTest::served() const
{
    // Read from the service's log file at the time of the call, so it holds only what the service
    // had logged by then.
    return servedCommands(m_service_options.logPath);
}

size_t ScreenTest::served(const std::string& entry) const
{
    return servedCount(m_service_options.logPath, entry);
}

void ScreenTest::showInTabBar(const std::shared_ptr<ui::ViewController>& root)
{
    m_navigation = ui::NavigationController::createWithRootViewController(root);
    m_tabs = ui::TabBarController::create();
    m_tabs->setViewControllers({ m_navigation });
    // Any earlier window is hidden before the new one replaces it in m_window, so only the new one
    // is left visible.
    if (m_window)
        m_window->setHidden(true);
    m_window = ui::Window::create();
    m_window->addSubview(m_tabs->view());
    m_window->makeKeyAndVisible();
    settle();
}

void ScreenTest::push(const std::shared_ptr<ui::ViewController>& screen)
{
    // Needs showInTabBar first: m_navigation is null until then, including after launchApplication
    // alone.
    m_navigation->pushViewController(screen, false);
    settle();
}

ui::ViewController* ScreenTest::topScreen() const
{
    // Null when no tab is shown, as after launchApplication without showInTabBar.
    return m_navigation ? m_navigation->topViewController().get() : nullptr;
}

std::shared_ptr<app::AppDelegate> ScreenTest::launchApplication()
{
    m_delegate = app::AppDelegate::create();
    auto& application = ui::Application::sharedApplication();
    application.setDelegate(m_delegate);
    application.launchWithOptions();
    // Keeping the delegate's window in m_window lets the destructor hide it the same way as a
    // shown tab's window.
    m_window = m_delegate->window();
    return m_delegate;
}

void ScreenTest::quitApplication()
{
    if (!m_delegate)
        return;
    ui::Application::sharedApplication().terminate();
    // The application goes before the client: what it still has pending (the push token's retry)
    // must not start a new client once this one is gone.
    if (m_delegate->window())
        m_delegate->window()->setHidden(true);
    // m_window is forgotten only when it is the application's own window; one made by showInTabBar
    // stays.
    if (m_window == m_delegate->window())
        m_window = nullptr;
    ui::Application::sharedApplication().reset();
    ui::PushService::shared().reset();
    m_delegate = nullptr;
    core::ServerEngine::resetSharedServerEngine();
    settle();
    // Nor may anything the settling ran.
    core::ServerEngine::resetSharedServerEngine();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
    // The text measure it installs for the process goes with it (its look goes with the app
    // state at the case's end).
    core::TextMeasure::install(nullptr);
}

bool ScreenTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void ScreenTest::settle(double seconds)
{
    // A predicate that never holds makes runUntil use the whole `seconds`, so settle always runs
    // the loop for that long rather than stopping early.
    ns::RunLoop::main()->runUntil([] { return false; }, seconds);
}

std::vector<std::string> ScreenTest::rowTexts(ui::TableView& table, const std::function<std::string(ui::TableViewCell&)>& text)
{
    // Layout first so the visible rows and their cells match the current data; a row whose cell
    // cannot be obtained is left out, so the result can be shorter than the visible rows.
    table.layoutIfNeeded();
    std::vector<std::string> texts;
    for (const auto& indexPath : table.indexPathsForVisibleRows()) {
        if (auto cell = table.cellForRowAtIndexPath(indexPath))
            texts.push_back(text ? text(*cell) : cell->textLabel()->text());
    }
    return texts;
}

bool ScreenTest::tapRow(ui::TableView& table, long row)
{
    table.layoutIfNeeded();
    ui::IndexPath indexPath { 0, row };
    table.scrollToRowAtIndexPath(indexPath, ui::TableViewScrollPosition::None, false);
    // Laying out again after the scroll lets the target row's cell exist before it is asked for.
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(indexPath);
    // The loop settles even when nothing was tapped; false means the row had no cell or the tap
    // did not land.
    bool tapped = cell && ui::testing::tap(*cell);
    settle();
    return tapped;
}

std::string ScreenTest::pasteboardText()
{
    auto text = ui::Pasteboard::generalPasteboard()->string();
    // An absent pasteboard string gives an empty string, the same as an empty one.
    return text ? text->utf8() : std::string();
}

std::vector<std::string> ScreenTest::openedURLs()
{
    std::vector<std::string> urls;
    for (const auto& url : ui::Application::sharedApplication().openedURLs())
        urls.push_back(url ? url->absoluteString() : std::string());
    return urls;
}

} // namespace diru::testing
