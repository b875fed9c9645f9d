// A virtual process clock for tests: while one is installed, currentTime(), monotonicTime(),
// timers, delayed performs, dispatch::after, Thread::sleepForTimeInterval and RunLoop::runUntil's
// timeout follow it, and nothing waits on real time for a due time: a thread waiting for one
// blocks until the clock is advanced (or work arrives). An hour of waiting takes no time.
//
// Rules: one virtual clock at a time (a second raises NSInternalInconsistencyException);
// install it before starting what it should drive. Time moves (by advance, or by runUntil
// skipping ahead) only once the process has settled (see clock.h): queued and running blocks,
// operations and detached threads are waited for, so a background thread that blocks on
// something other than the process clock marks the wait with ns::UntimedWait, or the clock would
// wait for it. Bytes in flight on a file-descriptor source are not waited for.
#pragma once

namespace ns::testing {

class VirtualClock {
public:
    // Starts at the real time now.
    VirtualClock();
    // Starts at `secondsSinceReferenceDate` (2001-01-01 UTC).
    explicit VirtualClock(double secondsSinceReferenceDate);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Seconds since the reference date.
    double now() const;
    // Moves time forward. On the main thread it runs on the main loop (in the mode it runs in,
    // else the default mode) everything that falls due, in due order: timers that a firing timer
    // schedules within the span fire too, and work that background threads post meanwhile runs.
    // Elsewhere it only moves time. Negative or NaN raises NSInvalidArgumentException.
    void advance(double seconds);
};

} // namespace ns::testing
