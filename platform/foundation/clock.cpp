/*
 * Supplies wall and monotonic time that can switch to a virtual clock. It also counts running
 * units of work, so a waiting thread can tell whether every other thread has settled. A shared
 * Registry, under one mutex, holds the busy count and the attached waiters. A waiter lets go of
 * its thread's held units when it blocks and takes them back when it unblocks. After installation,
 * virtual time advances through moveVirtualClockTo, which signals every waiter to recheck its
 * deadline. Waiters pair attach with detach and block with unblock.
 */
#include "platform/foundation/clock.h"

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace ns {

namespace detail {

namespace {

// Atomics let readers of the time skip the registry lock, while writers hold it so that changes
// and signals stay ordered.
std::atomic<bool> g_virtual { false };
std::atomic<Nanos> g_virtual_monotonic { 0 };
// Virtual wall time since the reference date minus the virtual monotonic reading.
std::atomic<Nanos> g_virtual_wall_offset { 0 };
std::atomic<bool> g_shutdown { false };

// Units of counted work the calling thread holds (and that are counted in Registry::busy
// unless the thread has released them while it waits).
thread_local long t_held = 0;
// The first waiter the calling thread attached, usually its run loop.
thread_local Waiter* t_outermost = nullptr;

Nanos realMonotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Nanos realWallNanos()
{
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Shifts nanoseconds since the Unix epoch to the reference date by subtracting the whole
    // seconds between the two epochs.
    return sinceEpoch - static_cast<Nanos>(TimeIntervalSince1970AtReferenceDate) * 1000000000;
}

} // namespace

struct Registry {
    std::mutex mutex;
    // Units begun and not yet ended, minus the units released by threads that are currently
    // blocked.
    long busy = 0;
    std::vector<Waiter*> waiters;
    // Number of blocked waiters that asked to watch; when it is zero, signalWatchers skips the
    // scan.
    int watchers = 0;

    static Registry& shared()
    {
        // Never destroyed: detached threads may still wait on it while the process exits.
        static auto* registry = new Registry;
        return *registry;
    }

    // Called with the mutex held. It wakes only blocked watchers, other than except, so that they
    // recheck whether everything has settled.
    void signalWatchers(const Waiter* except)
    {
        if (!watchers)
            return;
        for (auto* waiter : waiters) {
            if (waiter != except && waiter->m_watching && waiter->m_blocked)
                waiter->signal();
        }
    }

    void signalAll()
    {
        for (auto* waiter : waiters)
            waiter->signal();
    }

    // Woken waiters count as busy until they run, so time does not move past their wake-up.
    void wakeAll()
    {
        for (auto* waiter : waiters) {
            waiter->m_woken = true;
            waiter->signal();
        }
    }

    void release(long units, const Waiter* except)
    {
        if (!units)
            return;
        busy -= units;
        signalWatchers(except);
    }
};

Nanos monotonicNanos()
{
    if (g_virtual.load())
        return g_virtual_monotonic.load();
    return realMonotonicNanos();
}

Nanos toNanos(double seconds, const char* what)
{
    if (std::isnan(seconds))
        Exception::raise(NSInvalidArgumentException, std::string(what) + ": the time interval is not a number");
    constexpr double limit = 1e9; // about 31 years, well inside the nanosecond range
    // Negative intervals become zero and huge ones are capped, so scaling cannot overflow; 1.5
    // gives 1500000000.
    seconds = std::clamp(seconds, 0.0, limit);
    return static_cast<Nanos>(std::llround(seconds * 1e9));
}

Nanos addNanos(Nanos time, Nanos delta)
{
    // Saturates at NoDeadline instead of overflowing, and an operand that is already NoDeadline
    // stays NoDeadline.
    if (time == NoDeadline || delta == NoDeadline || time > NoDeadline - delta)
        return NoDeadline;
    return time + delta;
}

bool virtualClockInstalled()
{
    return g_virtual.load();
}

void installVirtualClock(Nanos wallSinceReferenceDate)
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    if (g_virtual.load())
        Exception::raise(NSInternalInconsistencyException, "a virtual clock is already installed");
    // The virtual monotonic reading starts at the real one, so deadlines computed earlier keep
    // their meaning. The offset makes currentTime report exactly the requested wall time.
    Nanos monotonic = realMonotonicNanos();
    g_virtual_monotonic.store(monotonic);
    g_virtual_wall_offset.store(wallSinceReferenceDate - monotonic);
    g_virtual.store(true);
    // Every waiter is signalled so that timed waits stop using real timeouts and wait for the
    // clock to move instead.
    registry.signalAll();
}

void uninstallVirtualClock()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    g_virtual.store(false);
    registry.signalAll();
}

void moveVirtualClockTo(Nanos time)
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Time only moves forward: with no virtual clock, or with a time that is not later, nothing
    // changes.
    if (!g_virtual.load() || time <= g_virtual_monotonic.load())
        return;
    g_virtual_monotonic.store(time);
    registry.signalAll();
}

bool shutdownRequested()
{
    return g_shutdown.load();
}

void setShutdownRequested(bool requested)
{
    g_shutdown.store(requested);
    if (requested)
        wakeAllWaiters();
}

void wakeAllWaiters()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Each waiter is marked woken, so one that has not blocked yet returns at once from its next
    // block.
    registry.wakeAll();
}

void beginWork()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    ++registry.busy;
}

void endWork()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.release(1, nullptr);
}

AdoptedWork::AdoptedWork()
{
    // Counts a unit that someone else's beginWork already added to busy as held by this thread, so
    // a wait here releases it. The destructor then ends it.
    ++t_held;
}

AdoptedWork::~AdoptedWork()
{
    --t_held;
    endWork();
}

void Waiter::attach()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.waiters.push_back(this);
    m_attached = true;
    m_blocked = false;
    // The first waiter on a thread becomes its outermost waiter; later ones point to it so that
    // their nested waits are counted on it.
    if (!t_outermost)
        t_outermost = this;
    else
        m_outer = t_outermost;
}

void Waiter::detach()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.waiters, this);
    m_attached = false;
    if (t_outermost == this)
        t_outermost = nullptr;
    m_outer = nullptr;
    // A waiter leaving may be what the others were waiting for, so blocked watchers recheck.
    registry.signalWatchers(this);
}

bool Waiter::block(Nanos deadline, bool watching)
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // A wake that came before blocking is used up here and reported as false, so the caller
    // rechecks instead of sleeping.
    if (m_woken) {
        m_woken = false;
        return false;
    }
    m_blocked = true;
    m_deadline = deadline;
    m_watching = watching;
    if (watching)
        ++registry.watchers;
    // The thread's held units leave busy while it waits. A thread holding 2 units drops busy from
    // 5 to 3 until unblock restores them.
    m_released = t_held;
    t_held = 0;
    registry.busy -= m_released;
    // While the count is above zero, othersSettled skips the outermost waiter, since its thread is
    // inside a nested wait.
    if (m_outer)
        ++m_outer->m_nested_waits;
    // A watcher blocking is no news to other watchers; anyone else blocking may settle the process.
    if (!watching)
        registry.signalWatchers(this);
    return true;
}

void Waiter::unblock()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Take the work back before leaving the blocked state, so that the thread is never seen idle.
    registry.busy += m_released;
    t_held = m_released;
    m_released = 0;
    if (m_outer)
        --m_outer->m_nested_waits;
    if (m_watching)
        --registry.watchers;
    m_watching = false;
    m_blocked = false;
    m_woken = false;
    m_deadline = NoDeadline;
}

void Waiter::wake()
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    m_woken = true;
    if (m_blocked)
        signal();
}

bool Waiter::othersSettled() const
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Units held by the calling thread are excluded; anything else still busy means the process
    // has not settled.
    if (registry.busy - t_held != 0)
        return false;
    Nanos now = monotonicNanos();
    for (const auto* waiter : registry.waiters) {
        if (waiter == this || waiter->m_nested_waits > 0)
            continue;
        // Every other counted waiter must be blocked, not woken, and have its deadline still
        // ahead; a waiter whose deadline has passed is about to run.
        if (!waiter->m_blocked || waiter->m_woken || waiter->m_deadline <= now)
            return false;
    }
    return true;
}

Nanos Waiter::othersNextDeadline() const
{
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Stays NoDeadline when no other waiter is blocked.
    Nanos next = NoDeadline;
    for (const auto* waiter : registry.waiters) {
        if (waiter != this && waiter->m_blocked)
            next = std::min(next, waiter->m_deadline);
    }
    return next;
}

bool TimedWait::waitUntil(Nanos deadline, const std::function<bool()>& done)
{
    attach();
    // A wake left over from before is discarded: block clears the flag, so the second call blocks.
    while (!block(deadline, false)) {
    }
    bool result;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // done is checked before the deadline, so a condition met exactly at the deadline
            // counts as success.
            if (done && done()) {
                result = true;
                break;
            }
            if (monotonicNanos() >= deadline) {
                result = false;
                break;
            }
            // A virtual deadline passes only when someone moves the clock, which signals us.
            if (virtualClockInstalled() || deadline == NoDeadline)
                m_condition.wait(lock);
            else
                m_condition.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
        }
    }
    // unblock puts the held work back into busy before detach removes the waiter from the list.
    unblock();
    detach();
    return result;
}

void TimedWait::signal()
{
    // Notifying under the mutex means a waiter that is between its checks and its wait cannot miss
    // the signal.
    std::lock_guard lock(m_mutex);
    m_condition.notify_all();
}

void Handoff::wait()
{
    {
        // For as long as the thread sleeps, the untimed wait lends out its held work, so the sleep
        // does not keep the process counted as busy.
        UntimedWait untimed;
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_done; });
    }
    // Ends the unit that complete began, once the wait has taken its own held work back.
    endWork();
}

void Handoff::complete()
{
    // The unit is counted before m_done is set, so busy cannot read zero between completion and
    // the waiting thread resuming.
    beginWork();
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_condition.notify_all();
}

} // namespace detail

double currentTime()
{
    using namespace detail;
    if (g_virtual.load())
        return static_cast<double>(g_virtual_wall_offset.load() + g_virtual_monotonic.load()) / 1e9;
    return static_cast<double>(realWallNanos()) / 1e9;
}

double monotonicTime()
{
    return static_cast<double>(detail::monotonicNanos()) / 1e9;
}

UntimedWait::UntimedWait()
    : m_released(detail::t_held)
    , m_outer(detail::t_outermost)
{
    // Unlike Waiter::block, this joins no waiter list and receives no signals. It only releases
    // the thread's held work and marks the outermost waiter as nested.
    auto& registry = detail::Registry::shared();
    std::lock_guard lock(registry.mutex);
    detail::t_held = 0;
    registry.busy -= m_released;
    if (m_outer)
        ++m_outer->m_nested_waits;
    // With this thread no longer busy, the rest may have settled, so blocked watchers recheck.
    registry.signalWatchers(nullptr);
}

UntimedWait::~UntimedWait()
{
    auto& registry = detail::Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.busy += m_released;
    detail::t_held = m_released;
    if (m_outer)
        --m_outer->m_nested_waits;
}

} // namespace ns
