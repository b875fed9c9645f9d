#include "tests/app/shell/app_fixture.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/push_service.h"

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
    core::ServerEngine::resetSharedServerEngine();
    settle();
    ui::Application::sharedApplication().reset();
    ui::PushService::shared().reset();
    if (m_delegate && m_delegate->window())
        m_delegate->window()->setHidden(true);
    m_delegate = nullptr;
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

std::string AppTest::documentsFile(const std::string& name) const
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), name);
}

} // namespace app::testing
