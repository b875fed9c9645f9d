// Work the views layer leaves on the main run loop (animation ends, delegate calls, gesture
// timers), kept where a test can drop it all between cases.
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/ui/internal.h"

#include <deque>
#include <vector>

namespace ui::detail {

namespace {

struct PendingWork {
    std::deque<std::function<void()>> tasks;
    std::vector<std::weak_ptr<ns::Timer>> timers;
    bool drainPosted = false;
};

PendingWork& pending()
{
    static auto* work = new PendingWork();
    return *work;
}

void drain()
{
    PendingWork& work = pending();
    work.drainPosted = false;
    // Only what was queued before this pass; tasks queued meanwhile wait for the next one.
    auto tasks = std::move(work.tasks);
    work.tasks.clear();
    for (auto& task : tasks)
        task();
}

} // namespace

void later(std::function<void()> task)
{
    PendingWork& work = pending();
    work.tasks.push_back(std::move(task));
    if (!work.drainPosted) {
        work.drainPosted = true;
        ns::RunLoop::main()->perform(drain, ns::RunLoopCommonModes);
    }
}

std::shared_ptr<ns::Timer> scheduleTimer(double seconds, std::function<void()> fire)
{
    auto timer = ns::Timer::timerWithTimeInterval(seconds, false, [fire = std::move(fire)](ns::Timer&) { fire(); });
    ns::RunLoop::main()->addTimer(timer, ns::RunLoopCommonModes);
    auto& timers = pending().timers;
    std::erase_if(timers, [](auto& weak) {
        auto t = weak.lock();
        return !t || !t->isValid();
    });
    timers.push_back(timer);
    return timer;
}

void cancelPendingWork()
{
    PendingWork& work = pending();
    work.tasks.clear();
    for (auto& weak : work.timers)
        if (auto timer = weak.lock())
            timer->invalidate();
    work.timers.clear();
}

} // namespace ui::detail
