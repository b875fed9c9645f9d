// The application's start-up, headless: from launching the delegate to the first rendered
// frame of the screen (layout and a full render at scale 2), with 1,000 orders stored, and the
// resident memory once launched. The service is not reachable, so nothing waits on it.
// Goals: under 300 ms to the first frame, under 60 MB resident.
#include "app/shell/app_delegate.h"

#include "core/service/server_engine.h"
#include "core/service/service_endpoint.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"
#include "tools/folder-support/temporary_folder.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/window_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// A sandbox of its own holding `count` orders of two courier numbers each. The sandbox and the
// device's shared folder (URL schemes, push token, inbox) both live in one folder of the run's,
// removed at exit: the device folder would otherwise sit beside the sandbox, in the shared
// temporary folder.
std::string sandboxWithOrders(int count)
{
    static const folder_support::TemporaryFolder run("bench-startup");
    auto root = std::filesystem::path(run.path()) / "sandbox";
    std::filesystem::remove_all(root);
    ns::sandbox::setRoot(root.string());
    ns::sandbox::setDeviceDirectory(run.path() + "/device");
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    for (int i = 0; i < count; ++i) {
        auto order = core::OrderBindObject::create();
        order->order()->setOrderID(ns::str(std::to_string(100000 + i)));
        order->order()->setTitle(ns::str("运单 " + std::to_string(i)));
        auto numbers = ns::MutableArray::create();
        for (const char* exid : { "xunchi", "anda" }) {
            auto number = core::SubExpress::create();
            number->setExid(ns::str(exid));
            number->setExnum(ns::str(std::string(exid) + std::to_string(i)));
            number->setMsg(ns::str("运输中 已到达上海转运中心"));
            numbers->addObject(number);
        }
        order->setSubExpressArray(numbers);
        order->setStep(3);
        catalog->addBindObject(order);
    }
    catalog->saveList();
    core::OrderCatalog::resetSharedOrderCatalog();
    return root.string();
}

void quit()
{
    ui::Application::sharedApplication().terminate();
    core::ServerEngine::resetSharedServerEngine();
    ns::RunLoop::main()->runUntil([] { return false; }, 0.05);
    ui::Application::sharedApplication().reset();
    ui::WindowServer::shared().reset();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::ExpressCatalog::resetSharedExpressCatalog();
    ns::UserDefaults::resetStandardUserDefaults();
}

void BM_LaunchToFirstFrame(benchmark::State& state)
{
    ns::RunLoop::setMainThread();
    std::string root = sandboxWithOrders(static_cast<int>(state.range(0)));
    core::ServiceEndpoint::setCurrentForTesting(core::ServiceEndpoint { "http://127.0.0.1:9/api", 1 });
    net::testing::setReachabilityFlags(0);
    double resident = 0;
    for (auto _ : state) {
        auto delegate = app::AppDelegate::create();
        auto& application = ui::Application::sharedApplication();
        application.setDelegate(delegate);
        application.launchWithOptions();
        ui::layoutPendingViews();
        benchmark::DoNotOptimize(ui::renderScreen(2));
        state.PauseTiming();
        resident = std::max(resident, residentMegabytes());
        quit();
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = resident;
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_LaunchToFirstFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
