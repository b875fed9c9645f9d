#include "tests/app/shell/app_fixture.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "toolkit/tips/tip_window.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/push_service.h"

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace app::testing {

AppTest::AppTest(std::string referencesFolder, std::string renderedFolder)
{
    // Times on the rows are local: one zone for every run.
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    ui::testing::setPictureFolders(std::move(referencesFolder), std::move(renderedFolder));
    m_tracking = diru::testing::startTrackingService(m_options);
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { m_tracking->url(), 30 });
    setOnline(true);
    // The network probe outlives the cases: its report of this change reaches the main loop
    // now, before the application listens, as in a process where it was never offline.
    settle();
}

AppTest::~AppTest()
{
    quit();
    core::ServiceEndpoint::setCurrentForTesting(std::nullopt);
    net::testing::setReachabilityFlags(std::nullopt);
    settle();
    ns::DeviceRecord::current().reset();
    ns::UserDefaults::resetStandardUserDefaults();
}

std::shared_ptr<AppDelegate> AppTest::launch()
{
    m_delegate = AppDelegate::create();
    auto& application = ui::Application::sharedApplication();
    application.setDelegate(m_delegate);
    application.launchWithOptions();
    return m_delegate;
}

std::shared_ptr<AppDelegate> AppTest::launchAndSettle()
{
    launch();
    EXPECT_TRUE(runUntil([] {
        auto engine = core::ServerEngine::sharedServerEngine();
        return engine->infoList() && core::ExpressCatalog::sharedExpressCatalog()->isDataExisted();
    }));
    settle();
    return m_delegate;
}

void AppTest::quit()
{
    if (m_delegate)
        ui::Application::sharedApplication().terminate();
    // The application goes before the client: what it still has pending (the push token's
    // retry) must not start a new client once this one is gone.
    if (m_delegate && m_delegate->window())
        m_delegate->window()->setHidden(true);
    ui::Application::sharedApplication().reset();
    ui::PushService::shared().reset();
    m_delegate = nullptr;
    core::ServerEngine::resetSharedServerEngine();
    settle();
    // Nor may anything the settling ran: the next launch starts with no client.
    core::ServerEngine::resetSharedServerEngine();
    // The tip window lives for the process: a tip left showing would cover the next launch.
    toolkit::TipWindow::GetInstance()->hideProgressHUD(false);
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
}

void AppTest::setOnline(bool online)
{
    net::testing::setReachabilityFlags(online ? net::ReachabilityFlagsReachable : 0);
}

bool AppTest::runUntil(const std::function<bool()>& predicate, double seconds)
{
    return ns::RunLoop::main()->runUntil(predicate, seconds);
}

void AppTest::settle()
{
    ns::RunLoop::main()->runUntil([] { return false; }, 1);
}

std::vector<std::string> AppTest::served() const
{
    return diru::testing::servedCommands(m_options.logPath);
}

size_t AppTest::served(const std::string& entry) const
{
    return diru::testing::servedCount(m_options.logPath, entry);
}

bool AppTest::waitForServiceLog(const std::function<bool()>& done, int timeoutMs) const
{
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0)
        return done();
    ::inotify_add_watch(watch, m_options.logPath.c_str(), IN_MODIFY);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool result = done();
    while (!result) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd entry { watch, POLLIN, 0 };
        if (::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 100))) > 0) {
            char events[4096];
            [[maybe_unused]] auto ignored = ::read(watch, events, sizeof events);
        }
        result = done();
    }
    ::close(watch);
    return result;
}

bool AppTest::waitForTokenReport()
{
    if (!runUntil([] { return ns::UserDefaults::standardUserDefaults()->stringForKey(std::string(AppDelegate::TokenKey)) != nullptr; }, 10))
        return false;
    return waitForServiceLog([&] { return served("report.pushid=0") >= 1; });
}

std::string AppTest::documentsFile(const std::string& name) const
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), name);
}

} // namespace app::testing
