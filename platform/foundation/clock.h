// The process clock: wall time since the reference date and a monotonic reading, both of which a
// test's ns::testing::VirtualClock replaces.
//
// Beside the readings, this is the bookkeeping that lets a virtual clock skip time forward only
// when the process has settled: work handed from one thread to another (a queued block, a detached
// thread) is counted until it has run, and every thread that blocks until a time on this clock is
// registered as a waiter with its deadline. Time moves ahead only when no counted work is running
// and no waiter is due or woken, so a test sees events in the order they would come if work took
// no time at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace ns {

namespace detail {
class Waiter;
}

// Seconds since 2001-01-01 00:00:00 UTC; the virtual clock's reading when one is installed.
double currentTime();
// Seconds on a clock that never goes back (arbitrary origin); virtual when a virtual clock is installed.
double monotonicTime();

// Marks a blocking wait on something other than the process clock (a socket, a condition
// variable): for its duration, the work the calling thread runs stops holding a virtual clock
// still. A background thread idling between jobs of its own waits inside one.
class UntimedWait {
public:
    UntimedWait();
    ~UntimedWait();
    UntimedWait(const UntimedWait&) = delete;
    UntimedWait& operator=(const UntimedWait&) = delete;

private:
    long m_released;
    detail::Waiter* m_outer;
};

namespace detail {

// Monotonic time in nanoseconds: integral, so that N intervals of virtual time add up exactly.
using Nanos = int64_t;
inline constexpr Nanos NoDeadline = std::numeric_limits<Nanos>::max();

Nanos monotonicNanos();
// Seconds to nanoseconds, clamped to [0, ~31 years]; NaN raises NSInvalidArgumentException.
Nanos toNanos(double seconds, const char* what);
// Adds without overflowing past NoDeadline.
Nanos addNanos(Nanos time, Nanos delta);

bool virtualClockInstalled();
// Moves an installed virtual clock forward to `time` (never back) and wakes every waiter.
void moveVirtualClockTo(Nanos time);
void installVirtualClock(Nanos wallSinceReferenceDate);
void uninstallVirtualClock();

bool shutdownRequested();
void setShutdownRequested(bool requested);

// Work handed from one thread to another: counted from the hand-off until it has run.
void beginWork();
void endWork();
// Held by the thread that runs handed-off work; ends the unit when it goes out of scope.
class AdoptedWork {
public:
    AdoptedWork();
    ~AdoptedWork();
    AdoptedWork(const AdoptedWork&) = delete;
    AdoptedWork& operator=(const AdoptedWork&) = delete;
};

// A thread that blocks until a time on the process clock or until woken. It is known to the
// clock while attached: from attach() to detach(), it is either busy (running) or blocked with
// a deadline. All state is guarded by the clock's one registry lock.
class Waiter {
public:
    Waiter() = default;
    virtual ~Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    void attach();
    void detach();
    // Announces that the thread blocks until `deadline` (monotonic nanoseconds). Returns false
    // when a wake is pending, in which case the thread must not block. A `watching` waiter is
    // signalled whenever the rest of the process may have settled.
    bool block(Nanos deadline, bool watching);
    void unblock();
    // Makes the thread's next block() return at once, and unblocks it if blocked now.
    void wake();

    // Whether every other attached waiter is blocked, none is due or woken, and no counted work
    // runs beyond what the calling thread itself holds.
    bool othersSettled() const;
    // The earliest deadline of the other blocked waiters.
    Nanos othersNextDeadline() const;

protected:
    // Unblocks the thread; called under the registry lock, so it must not take it.
    virtual void signal() = 0;

private:
    friend struct Registry;
    friend class ns::UntimedWait;
    bool m_attached = false;
    // The waiter this thread attached first (its run loop), when this one waits inside it.
    Waiter* m_outer = nullptr;
    // Waits the thread makes inside this waiter's work (a loop callback that sleeps): while
    // any lasts, that nested wait speaks for the thread.
    int m_nested_waits = 0;
    bool m_blocked = false;
    bool m_woken = false;
    bool m_watching = false;
    Nanos m_deadline = NoDeadline;
    long m_released = 0;
};

// Blocks the calling thread until `deadline` on the process clock passes or `done()` holds
// (checked whenever the waiter is woken). Under a virtual clock the deadline is virtual time.
class TimedWait final : public Waiter {
public:
    // True when `done()` held, false when the deadline passed.
    bool waitUntil(Nanos deadline, const std::function<bool()>& done);

private:
    void signal() override;

    std::mutex m_mutex;
    std::condition_variable m_condition;
};

// One thread waits for another to finish what it handed over (a block run on the main thread).
// The finisher hands a counted unit back to the waiter, so that no instant passes in which a
// virtual clock would see neither of them at work.
class Handoff {
public:
    void wait();
    void complete();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
};

// Wakes every attached waiter (clock installed or removed, shutdown requested).
void wakeAllWaiters();

} // namespace detail

} // namespace ns
