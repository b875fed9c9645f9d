/*
 * Builds timers with a checked interval and a due time fixed when constructed, and runs their
 * blocks for the run loop. invalidate and fireCallout share one mutex over the valid flag, the
 * firing count and the block, so a block may invalidate its own timer: the block is released only
 * once no firing is in progress, and always outside the lock.
 */
#include "platform/foundation/timer.h"

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"

#include <algorithm>

namespace ns {

namespace {

// The platform's floor for a repeating interval; zero would fire in a tight loop.
constexpr detail::Nanos MinimumRepeatInterval = 100000;

} // namespace

std::shared_ptr<Timer> Timer::make(double seconds, bool repeats, Block block, const void* performTarget)
{
    // Converted before the block is checked, so a NaN interval raises even when the block is empty
    // too.
    detail::Nanos interval = detail::toNanos(seconds, "Timer");
    if (!block)
        Exception::raise(NSInvalidArgumentException, "Timer: the block is empty");
    // Only repeating timers get the floor: a repeating 0 becomes 100000 ns (0.1 ms), a one-shot 0
    // stays 0.
    if (repeats)
        interval = std::max(interval, MinimumRepeatInterval);
    return std::make_shared<Timer>(Token {}, interval, repeats, std::move(block), performTarget);
}

std::shared_ptr<Timer> Timer::timerWithTimeInterval(double seconds, bool repeats, Block block)
{
    return make(seconds, repeats, std::move(block), nullptr);
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block)
{
    auto timer = make(seconds, repeats, std::move(block), nullptr);
    RunLoop::current()->addTimer(timer, DefaultRunLoopMode);
    return timer;
}

Timer::Timer(Token, detail::Nanos interval, bool repeats, Block block, const void* performTarget)
    : m_interval(interval)
    , m_repeats(repeats)
    , m_perform_target(performTarget)
    , m_due(detail::addNanos(detail::monotonicNanos(), interval))
    , m_block(std::move(block))
{
}

void Timer::invalidate()
{
    // Declared before the lock so that the block is destroyed after the lock is released, and
    // after removeTimer; whatever the block holds is freed without m_mutex held.
    Block released;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        // A second call finds the timer invalid and does nothing.
        if (!m_valid)
            return;
        m_valid = false;
        loop = m_loop.lock();
        // A block that invalidates its own timer is still running: fireCallout releases it after.
        if (!m_firing)
            released = std::move(m_block);
    }
    if (loop)
        loop->removeTimer(*this);
}

bool Timer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

std::shared_ptr<Date> Timer::fireDate() const
{
    // The remaining monotonic span is added to the wall time: a due time 2.5 s ahead gives
    // currentTime() + 2.5; a past one gives a negative span.
    double fromNow = static_cast<double>(m_due.load() - detail::monotonicNanos()) / 1e9;
    return Date::withTimeIntervalSinceReferenceDate(currentTime() + fromNow);
}

double Timer::timeInterval() const
{
    return m_repeats ? static_cast<double>(m_interval) / 1e9 : 0.0;
}

bool Timer::fireCallout()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return false;
        // A count rather than a flag, so the block is kept while any firing is in progress.
        ++m_firing;
    }
    // Its destructor runs also when the block throws; it releases the block once the last firing
    // ends on an invalidated timer, destroying it after the lock is dropped.
    struct Done {
        Timer& timer;
        ~Done()
        {
            Block released;
            std::lock_guard lock(timer.m_mutex);
            if (--timer.m_firing == 0 && !timer.m_valid)
                released = std::move(timer.m_block);
        }
    } done { *this };
    // Called without m_mutex held, so the block may call invalidate or isValid on this timer.
    m_block(*this);
    return true;
}

} // namespace ns
