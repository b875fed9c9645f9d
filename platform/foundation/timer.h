// A timer runs its block on the run loop it is scheduled on, once or every interval, in the modes
// it was added for. The loop keeps a scheduled timer alive until it is invalidated (a one-shot
// timer invalidates itself after firing); invalidating releases the block, which breaks the
// usual cycle of an owner that keeps its timer and a block that keeps its owner.
// A repeating timer that falls behind fires once and resumes on its schedule.
#pragma once

#include "platform/foundation/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

class Date;
class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // A timer that first fires `seconds` from now once scheduled with RunLoop::addTimer.
    // Negative intervals count as zero; a repeating timer fires at most every 0.1 ms;
    // NaN raises NSInvalidArgumentException.
    static std::shared_ptr<Timer> timerWithTimeInterval(double seconds, bool repeats, Block block);
    // The same, scheduled on the current thread's loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

    // Stops the timer for good; callable from any thread, also from its own block.
    void invalidate();
    bool isValid() const;
    // When it fires next (when it last fired, once invalid).
    std::shared_ptr<Date> fireDate() const;
    // The repeat interval; 0 for a one-shot timer.
    double timeInterval() const;

    struct Token { };
    Timer(Token, detail::Nanos interval, bool repeats, Block block, const void* performTarget);

private:
    friend class RunLoop;
    static std::shared_ptr<Timer> make(double seconds, bool repeats, Block block, const void* performTarget);
    // Runs the block unless the timer is invalid; false when it did not run.
    bool fireCallout();

    const detail::Nanos m_interval;
    const bool m_repeats;
    // Set for a delayed perform: the identity cancelPreviousPerformRequests matches.
    const void* const m_perform_target;
    std::atomic<detail::Nanos> m_due;

    mutable std::mutex m_mutex;
    std::weak_ptr<RunLoop> m_loop;
    bool m_scheduled = false;
    Block m_block;
    int m_firing = 0;
    bool m_valid = true;

    // Guarded by the lock of the loop it is scheduled on.
    std::vector<std::string> m_modes;
    uint64_t m_sequence = 0;
    bool m_queued = false;
};

} // namespace ns
