// Drawing the demo's tree of controllers as the screen shows it, at scale 2 (the phone's):
// frames per second for the waybill table, the message screen (wrapped Chinese text, a
// stretched button, a gradient card with a shadow) and an alert over the table. The goal is
// 60 frames a second, a whole screen in under 16 ms.
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/render.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window_server.h"
#include "tools/ui-demo/demo_tree.h"

#include <benchmark/benchmark.h>

namespace {

enum class Shown { Table, Messages, Alert };

void renderDemoTree(benchmark::State& state, Shown shown)
{
    // The alert fades in on the process clock: a virtual one lets it finish at once.
    ns::testing::VirtualClock clock;
    auto tree = ui_demo::showDemoTree();
    std::shared_ptr<ui::AlertView> alert;
    if (shown == Shown::Messages)
        tree.tabs->setSelectedIndex(1);
    if (shown == Shown::Alert)
        alert = ui_demo::showDemoAlert();
    clock.advance(1);

    for (auto _ : state) {
        auto frame = ui::renderScreen(2);
        if (!frame) {
            state.SkipWithError("nothing rendered");
            break;
        }
        benchmark::DoNotOptimize(frame);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    if (alert)
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    ui::WindowServer::shared().reset();
}

BENCHMARK_CAPTURE(renderDemoTree, table, Shown::Table)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderDemoTree, messages, Shown::Messages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderDemoTree, alert, Shown::Alert)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
