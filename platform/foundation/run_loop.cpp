/*
 * Runs each thread's event loop: posted tasks, timers ordered by due time, and file-descriptor
 * sources, each scheduled in modes and handled on the loop's own thread. The run calls push a
 * RunScope and repeat runOnce or settle. These alternate pass(), which handles whatever is ready
 * now, with wait(), which polls the loop's eventfd and the sources' descriptors until the next
 * timer or the limit. Other threads add work under m_mutex and then wake the eventfd. Sequence
 * numbers from m_next_sequence order tasks and timers and keep work added during a pass out of
 * that pass, and under a virtual clock settle moves time forward itself.
 */
#include "platform/foundation/run_loop.h"

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"
#include "platform/foundation/timer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ns {

using detail::Nanos;
using detail::NoDeadline;

namespace {

bool isCommonMode(std::string_view mode)
{
    // Answers whether the running mode is one that RunLoopCommonModes stands for.
    return mode == DefaultRunLoopMode || mode == UITrackingRunLoopMode;
}

bool modeMatches(std::string_view scheduled, std::string_view running)
{
    // RunLoopCommonModes only matters as a scheduled mode; checkMode and runMode keep it from
    // being a running mode, so a task posted in the common modes runs in both the default and the
    // tracking mode.
    return scheduled == running || (scheduled == RunLoopCommonModes && isCommonMode(running));
}

bool anyModeMatches(const std::vector<std::string>& scheduled, std::string_view running)
{
    return std::any_of(scheduled.begin(), scheduled.end(), [&](const std::string& mode) { return modeMatches(mode, running); });
}

void addMode(std::vector<std::string>& modes, std::string_view mode)
{
    // Keeps each mode once, so scheduling the same timer or source twice in one mode changes
    // nothing.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
        modes.emplace_back(mode);
}

void checkSchedulingMode(std::string_view mode, const char* what)
{
    // Only an empty mode is refused here; unlike checkMode, RunLoopCommonModes is allowed because
    // work may be scheduled in it.
    if (mode.empty())
        Exception::raise(NSInvalidArgumentException, std::string(what) + ": the mode is empty");
}

// Process-wide record of the main thread and its loop; `chosen` is set last, so a reader that sees
// it true also sees id and loop.
struct MainThread {
    std::mutex mutex;
    std::atomic<bool> chosen { false };
    std::thread::id id;
    std::shared_ptr<RunLoop> loop;

    static MainThread& shared()
    {
        // Never destroyed: other threads may still post to the main loop while the process exits.
        static auto* main = new MainThread;
        return *main;
    }

    void choose()
    {
        // The main loop is the choosing thread's own thread-local loop, created here if that
        // thread had none.
        loop = RunLoop::current();
        id = std::this_thread::get_id();
        // Release pairs with the acquire load in main(), publishing the id and loop written just
        // before.
        chosen.store(true, std::memory_order_release);
    }
};

// Each thread's loop, made lazily by current(); this reference keeps it alive while the thread
// lives.
thread_local std::shared_ptr<RunLoop> t_current;

Nanos limitFromDate(const Date& date)
{
    // Turns a wall-clock date into a monotonic deadline: a date 2.5 seconds ahead gives
    // monotonicNanos() + 2,500,000,000, and a past date gives a deadline already reached.
    double fromNow = date.timeIntervalSinceReferenceDate() - currentTime();
    return detail::addNanos(detail::monotonicNanos(), detail::toNanos(fromNow, "RunLoop"));
}

// How long poll() may block. A watching loop (runUntil) looks again every slice, so that a
// predicate that turns true without a post to this loop is noticed promptly.
int pollTimeout(Nanos deadline, bool watching)
{
    // Without watching and without a deadline, -1 makes poll() block until the eventfd or a source
    // is ready.
    constexpr int WatchSliceMilliseconds = 10;
    int cap = watching ? WatchSliceMilliseconds : -1;
    // Under a virtual clock the deadline is virtual time, so real sleeping toward it is not used;
    // only the watch slice or an indefinite block.
    if (detail::virtualClockInstalled() || deadline == NoDeadline)
        return cap;
    Nanos remaining = deadline - detail::monotonicNanos();
    if (remaining <= 0)
        return 0;
    // Rounds up so poll does not return just before the deadline and spin: 1,500,000 ns left gives
    // 2 ms. Clamped because poll takes an int.
    Nanos milliseconds = std::min<Nanos>((remaining + 999999) / 1000000, INT_MAX);
    // For example 50 ms left while watching gives min(10, 50) = 10 ms.
    return cap < 0 ? static_cast<int>(milliseconds) : std::min(cap, static_cast<int>(milliseconds));
}

} // namespace

// Attaches the loop to the clock for the outermost run and records the mode it runs in.
class RunLoop::RunScope {
public:
    // Nested runs (a task calling runMode, for instance) push onto the same stack; only the first
    // push attaches the wakeup, and only the pop that empties the stack detaches it.
    RunScope(RunLoop& loop, std::string_view mode)
        : m_loop(loop)
    {
        bool outermost;
        {
            std::lock_guard lock(loop.m_mutex);
            // Done under the lock because currentMode() reads the stack from other threads.
            outermost = loop.m_mode_stack.empty();
            loop.m_mode_stack.emplace_back(mode);
        }
        if (outermost)
            loop.m_wakeup.attach();
    }
    ~RunScope()
    {
        // Runs when the run call returns or throws, so the mode stack stays balanced after a
        // task's exception.
        bool outermost;
        {
            std::lock_guard lock(m_loop.m_mutex);
            m_loop.m_mode_stack.pop_back();
            outermost = m_loop.m_mode_stack.empty();
        }
        if (outermost)
            m_loop.m_wakeup.detach();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    RunLoop& m_loop;
};

void RunLoop::Wakeup::signal()
{
    // The eventfd adds the written value to its counter; wait() drains it with one read.
    uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the poll, which is all we need.
    if (::write(fd, &one, sizeof one) < 0) {
    }
}

RunLoop::RunLoop(Token)
    : m_thread(std::this_thread::get_id())
{
    // Non-blocking so that wait() can drain the counter without blocking when nothing was
    // signalled; close-on-exec keeps it out of child processes.
    m_wakeup.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeup.fd < 0)
        Exception::raise(NSGenericException, std::string("RunLoop: cannot create its wake-up descriptor: ") + std::strerror(errno));
}

RunLoop::~RunLoop()
{
    ::close(m_wakeup.fd);
}

std::shared_ptr<RunLoop> RunLoop::current()
{
    // The new loop records the calling thread as its own in m_thread.
    if (!t_current)
        t_current = std::make_shared<RunLoop>(Token {});
    return t_current;
}

std::shared_ptr<RunLoop> RunLoop::main()
{
    auto& main = MainThread::shared();
    // Double-checked: the fast path is a lock-free acquire load, and the second check under the
    // mutex stops two first callers from both choosing.
    if (!main.chosen.load(std::memory_order_acquire)) {
        std::lock_guard lock(main.mutex);
        if (!main.chosen.load())
            main.choose();
    }
    return main.loop;
}

void RunLoop::setMainThread()
{
    auto& main = MainThread::shared();
    std::lock_guard lock(main.mutex);
    // A repeat call from the thread already chosen is accepted silently.
    if (main.chosen.load()) {
        if (main.id != std::this_thread::get_id())
            Exception::raise(NSInternalInconsistencyException, "RunLoop::setMainThread: another thread is already the main thread");
        return;
    }
    main.choose();
}

bool isMainThread()
{
    // Forces a choice first, so when none is chosen yet the calling thread becomes the main
    // thread.
    RunLoop::main();
    return MainThread::shared().id == std::this_thread::get_id();
}

void RunLoop::checkThread(const char* what) const
{
    // Running is limited to the creating thread; posting goes through m_mutex and needs no such
    // check.
    if (std::this_thread::get_id() != m_thread)
        Exception::raise(NSInternalInconsistencyException, std::string("RunLoop::") + what + ": only the loop's own thread runs it");
}

void RunLoop::checkMode(std::string_view mode, const char* what)
{
    // A loop runs in exactly one concrete mode; RunLoopCommonModes is only a scheduling alias.
    if (mode.empty() || mode == RunLoopCommonModes)
        Exception::raise(NSInvalidArgumentException, std::string("RunLoop::") + what + ": a loop cannot run in the mode \"" + std::string(mode) + "\"");
}

void RunLoop::run()
{
    checkThread("run");
    // Clears any stop() from before this call, so only a stop issued while it runs ends it.
    m_stop_requested.store(false);
    RunScope scope(*this, DefaultRunLoopMode);
    // Only Stopped (or an exception) ends the loop; each handled pass or timeout just loops again.
    while (runOnce(DefaultRunLoopMode, NoDeadline, true) != Outcome::Stopped) {
    }
}

void RunLoop::runUntilDate(const Date& limitDate)
{
    checkThread("runUntilDate");
    m_stop_requested.store(false);
    Nanos limit = limitFromDate(limitDate);
    RunScope scope(*this, DefaultRunLoopMode);
    // Ends on TimedOut or Stopped and continues after each Handled pass.
    while (runOnce(DefaultRunLoopMode, limit, true) == Outcome::Handled) {
    }
}

bool RunLoop::runMode(std::string_view mode, const Date& beforeDate)
{
    checkThread("runMode");
    // Unlike runUntil, an unusable mode answers false rather than raising.
    if (mode.empty() || mode == RunLoopCommonModes)
        return false;
    m_stop_requested.store(false);
    Nanos limit = limitFromDate(beforeDate);
    RunScope scope(*this, mode);
    // At most one handled pass; true is answered whether it handled something, timed out or was
    // stopped.
    runOnce(mode, limit, false);
    return true;
}

void RunLoop::stop()
{
    // Stored before waking so runOnce sees it once the wait returns; runOnce consumes it, so it
    // ends only the innermost run.
    m_stop_requested.store(true);
    m_wakeup.wake();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds, std::string_view mode)
{
    checkThread("runUntil");
    checkMode(mode, "runUntil");
    if (!predicate)
        Exception::raise(NSInvalidArgumentException, "RunLoop::runUntil: the predicate is empty");
    // The deadline is on the monotonic clock, measured from now.
    Nanos limit = detail::addNanos(detail::monotonicNanos(), detail::toNanos(timeoutSeconds, "RunLoop::runUntil"));
    RunScope scope(*this, mode);
    return settle(predicate, limit, mode);
}

bool RunLoop::runUntilSettled(double timeoutSeconds)
{
    checkThread("runUntilSettled");
    Nanos limit = detail::addNanos(detail::monotonicNanos(), detail::toNanos(timeoutSeconds, "RunLoop::runUntilSettled"));
    RunScope scope(*this, DefaultRunLoopMode);
    for (;;) {
        // A pass that handled something loops at once, so all ready work runs before settling is
        // judged.
        if (pass(DefaultRunLoopMode))
            continue;
        // Work that finished just now may have posted here after this pass looked.
        if (m_wakeup.othersSettled() && !hasPendingTask(DefaultRunLoopMode))
            return true;
        if (detail::monotonicNanos() >= limit)
            return false;
        // A watching wait, polling in 10 ms slices, so a change elsewhere in the process is
        // noticed without a post here.
        wait(DefaultRunLoopMode, limit, true);
    }
}

std::string RunLoop::currentMode() const
{
    std::lock_guard lock(m_mutex);
    // The innermost run's mode.
    return m_mode_stack.empty() ? std::string() : m_mode_stack.back();
}

void RunLoop::perform(std::function<void()> task, std::string_view mode)
{
    if (!task)
        Exception::raise(NSInvalidArgumentException, "RunLoop::perform: the task is empty");
    checkSchedulingMode(mode, "RunLoop::perform");
    {
        std::lock_guard lock(m_mutex);
        // The sequence fixes FIFO order and lets a pass already under way leave this task for the
        // next pass.
        m_tasks.push_back({ std::move(task), std::string(mode), m_next_sequence++ });
    }
    // Woken after the lock is released, so a loop blocked in poll returns promptly to take the
    // task.
    m_wakeup.wake();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode)
{
    if (!timer)
        Exception::raise(NSInvalidArgumentException, "RunLoop::addTimer: the timer is nil");
    checkSchedulingMode(mode, "RunLoop::addTimer");
    {
        std::lock_guard lock(timer->m_mutex);
        // An invalidated timer is dropped silently.
        if (!timer->m_valid)
            return;
        if (timer->m_scheduled && timer->m_loop.lock().get() != this)
            Exception::raise(NSInvalidArgumentException, "RunLoop::addTimer: the timer is scheduled on another run loop");
        timer->m_loop = weak_from_this();
        timer->m_scheduled = true;
    }
    {
        std::lock_guard lock(m_mutex);
        addMode(timer->m_modes, mode);
        // Already queued: only the mode is added, and its place in the timer map, sequence and due
        // time stay as they are.
        if (!timer->m_queued) {
            timer->m_sequence = m_next_sequence++;
            insertTimerLocked(timer);
        }
    }
    m_wakeup.wake();
}

void RunLoop::insertTimerLocked(const std::shared_ptr<Timer>& timer)
{
    // Keyed by (due time, sequence), so timers due at the same time fire in scheduling order and
    // each key is unique; removeTimer looks the timer up by the same pair.
    m_timers.emplace(std::make_pair(timer->m_due.load(), timer->m_sequence), timer);
    timer->m_queued = true;
}

void RunLoop::removeTimer(Timer& timer)
{
    std::shared_ptr<Timer> removed; // released after the lock: it may hold the last reference
    std::lock_guard lock(m_mutex);
    // A timer not in the map (never added, or taken out for firing) leaves nothing to remove.
    if (!timer.m_queued)
        return;
    auto found = m_timers.find({ timer.m_due.load(), timer.m_sequence });
    if (found != m_timers.end()) {
        removed = std::move(found->second);
        m_timers.erase(found);
    }
    timer.m_queued = false;
}

RunLoop::Outcome RunLoop::runOnce(std::string_view mode, Nanos limit, bool honourShutdown)
{
    for (;;) {
        // exchange consumes the stop request so it ends one run only; serveForever and runMode
        // pass false and ignore shutdown.
        if (m_stop_requested.exchange(false) || (honourShutdown && detail::shutdownRequested()))
            return Outcome::Stopped;
        // Any handled pass ends this call; run() and runUntilDate call it again.
        if (pass(mode))
            return Outcome::Handled;
        if (detail::monotonicNanos() >= limit)
            return Outcome::TimedOut;
        // The wait may return early on a wake or a due timer; the loop then checks stop and runs
        // another pass.
        wait(mode, limit, false);
    }
}

bool RunLoop::settle(const std::function<bool()>& predicate, Nanos limit, std::string_view mode)
{
    // A null predicate (advanceVirtualClockTo) never holds, so settle runs until the limit.
    auto holds = [&] { return predicate && predicate(); };
    for (;;) {
        if (holds())
            return true;
        if (pass(mode))
            continue;
        if (holds())
            return true;
        Nanos now = detail::monotonicNanos();
        // With real time the loop just waits for work or the limit, looking at the predicate every
        // watch slice.
        if (!detail::virtualClockInstalled()) {
            if (now >= limit)
                return false;
            wait(mode, limit, true);
            continue;
        }
        // Virtual time moves only once the rest of the process has nothing left to do now.
        if (!m_wakeup.othersSettled()) {
            // No deadline, because virtual time must not move yet; the 10 ms watch slice rechecks
            // whether the others have settled.
            wait(mode, NoDeadline, true);
            continue;
        }
        // Work that finished just now may have posted here, or made the predicate true, after
        // this pass looked.
        if (hasPendingTask(mode))
            continue;
        if (holds())
            return true;
        // The earliest time anything waits for, here or elsewhere; a time already reached means
        // something is ready, so another round runs.
        Nanos next = std::min(nextDue(mode), m_wakeup.othersNextDeadline());
        if (next <= now)
            continue;
        if (now >= limit)
            return false;
        // Jumps straight to the next due time but never past the limit: with now 0, a timer due at
        // 3 s and a limit of 2 s, the clock moves to 2 s and the next round answers false.
        detail::moveVirtualClockTo(std::min(next, limit));
    }
}

bool RunLoop::pass(std::string_view mode)
{
    // Callbacks of sources removed by other threads are released first, on this thread.
    releaseDroppedSources();
    bool handled = false;
    // Counted even when a task, timer or source throws out of the pass.
    struct CountHandled {
        std::atomic<uint64_t>& passes;
        const bool& handled;
        ~CountHandled()
        {
            if (handled)
                passes.fetch_add(1, std::memory_order_relaxed);
        }
    } countHandled { m_handled_passes, handled };
    Nanos now = detail::monotonicNanos();
    uint64_t passSequence;
    {
        std::lock_guard lock(m_mutex);
        // Snapshot of the sequence: anything posted or scheduled from here on numbers at least
        // this high and waits for the next pass.
        passSequence = m_next_sequence;
    }
    // Work added while this pass runs waits for the next one, so a task that posts itself
    // cannot starve timers and sources.
    for (;;) {
        std::function<void()> body;
        {
            std::lock_guard lock(m_mutex);
            // Takes the oldest matching task each time, leaving tasks of other modes in place; the
            // lock is released before the body runs so the task may post work or stop the loop.
            auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& task) {
                return task.sequence < passSequence && modeMatches(task.mode, mode);
            });
            if (found == m_tasks.end())
                break;
            body = std::move(found->body);
            m_tasks.erase(found);
        }
        handled = true;
        body();
    }
    for (;;) {
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard lock(m_mutex);
            // The map is ordered by due time, so the scan stops at the first timer not due by
            // `now`, read once at the start of the pass; a timer that comes due during the tasks
            // waits for the next pass.
            for (auto entry = m_timers.begin(); entry != m_timers.end() && entry->first.first <= now; ++entry) {
                const auto& candidate = entry->second;
                // A repeating timer keeps its sequence when rescheduled, but its new due time lies
                // after now, so it cannot fire twice in one pass.
                if (candidate->m_sequence < passSequence && anyModeMatches(candidate->m_modes, mode)) {
                    timer = std::move(entry->second);
                    // Marked unqueued before firing so removeTimer and cancelPerforms skip it, and
                    // Reschedule knows to insert it again.
                    timer->m_queued = false;
                    m_timers.erase(entry);
                    break;
                }
            }
        }
        if (!timer)
            break;
        handled = true;
        fireTimer(timer, now);
    }
    // Sources come last, after tasks and due timers.
    if (dispatchSources(mode))
        handled = true;
    return handled;
}

void RunLoop::fireTimer(const std::shared_ptr<Timer>& timer, Nanos now)
{
    // Reschedules a repeating timer even when its block throws.
    struct Reschedule {
        RunLoop& loop;
        const std::shared_ptr<Timer>& timer;
        Nanos now;
        ~Reschedule()
        {
            // A one-shot timer is invalidated after firing, whether or not its block threw.
            if (!timer->m_repeats) {
                timer->invalidate();
                return;
            }
            // The block may have invalidated a repeating timer; it is then not rescheduled.
            if (!timer->isValid())
                return;
            Nanos due = timer->m_due.load();
            Nanos interval = timer->m_interval;
            Nanos current = std::max(now, detail::monotonicNanos());
            // Skips missed firings rather than replaying them: due 100, interval 30 and current
            // 175 give missed = 75 / 30 = 2 and a new due time of 100 + 30 × 3 = 190.
            Nanos missed = current > due ? (current - due) / interval : 0;
            timer->m_due.store(detail::addNanos(due, interval * (missed + 1)));
            std::lock_guard lock(loop.m_mutex);
            // The block may already have re-added the timer with addTimer; it is then not inserted
            // twice.
            if (!timer->m_queued)
                loop.insertTimerLocked(timer);
        }
    } reschedule { *this, timer, now };
    timer->fireCallout();
}

bool RunLoop::hasPendingTask(std::string_view mode) const
{
    std::lock_guard lock(m_mutex);
    // Unlike pass, ignores sequence numbers, so a task posted during the last pass counts as
    // pending.
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](const Task& task) { return modeMatches(task.mode, mode); });
}

Nanos RunLoop::nextDue(std::string_view mode) const
{
    std::lock_guard lock(m_mutex);
    // Ordered by due time, so the first timer scheduled in this mode is the earliest.
    for (const auto& [key, timer] : m_timers) {
        if (anyModeMatches(timer->m_modes, mode))
            return key.first;
    }
    return NoDeadline;
}

void RunLoop::wait(std::string_view mode, Nanos limit, bool watching)
{
    Nanos deadline = std::min(nextDue(mode), limit);
    // A due timer or a passed limit needs no sleep; the caller's next pass or deadline check
    // handles it.
    if (deadline <= detail::monotonicNanos())
        return;
    // The eventfd comes first, so a wake from perform, addTimer or stop ends the poll.
    std::vector<pollfd> fds { { m_wakeup.fd, POLLIN, 0 } };
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_sources) {
            short events = (entry.source->on_readable ? POLLIN : 0) | (entry.source->on_writable ? POLLOUT : 0);
            if (events && entry.source->isValid() && anyModeMatches(entry.modes, mode))
                fds.push_back({ entry.source->m_fd, events, 0 });
        }
    }
    // When block() answers false the poll is skipped and the caller loops again.
    if (!m_wakeup.block(deadline, watching))
        return;
    ::poll(fds.data(), fds.size(), pollTimeout(deadline, watching));
    m_wakeup.unblock();
    uint64_t count;
    // Drains the counter so the next poll blocks again; with nothing signalled the non-blocking
    // read fails with EAGAIN, which is ignored.
    if (::read(m_wakeup.fd, &count, sizeof count) < 0) {
    }
}

bool RunLoop::dispatchSources(std::string_view mode)
{
    // Holding the shared pointers keeps each source alive while its callbacks run, even if one
    // removes it.
    std::vector<std::shared_ptr<FileDescriptorSource>> sources;
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_sources) {
            short events = (entry.source->on_readable ? POLLIN : 0) | (entry.source->on_writable ? POLLOUT : 0);
            if (events && entry.source->isValid() && anyModeMatches(entry.modes, mode)) {
                sources.push_back(entry.source);
                fds.push_back({ entry.source->m_fd, events, 0 });
            }
        }
    }
    // Zero timeout: only reports readiness, never blocks.
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
        return false;
    bool handled = false;
    for (size_t i = 0; i < fds.size(); ++i) {
        short events = fds[i].revents;
        auto& source = sources[i];
        if (!events || !source->isValid())
            continue;
        // POLLNVAL means the descriptor is not open; the source invalidates itself instead of
        // calling back.
        if (events & POLLNVAL) {
            source->invalidate();
            continue;
        }
        // Copies, so that a callback may replace or release itself while it runs.
        if ((events & (POLLIN | POLLHUP | POLLERR)) && source->on_readable) {
            auto callback = source->on_readable;
            handled = true;
            callback();
        }
        // Validity is checked again because on_readable may have invalidated the source.
        if ((events & (POLLOUT | POLLHUP | POLLERR)) && source->isValid() && source->on_writable) {
            auto callback = source->on_writable;
            handled = true;
            callback();
        }
    }
    return handled;
}

void RunLoop::addSource(const std::shared_ptr<FileDescriptorSource>& source, std::string_view mode)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_sources.begin(), m_sources.end(), [&](const SourceEntry& entry) { return entry.source == source; });
        // A source is listed once; scheduling it again only adds the mode.
        if (found == m_sources.end())
            m_sources.push_back({ source, { std::string(mode) } });
        else
            addMode(found->modes, mode);
    }
    m_wakeup.wake();
}

void RunLoop::removeSource(FileDescriptorSource& source)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_sources.begin(), m_sources.end(), [&](const SourceEntry& entry) { return entry.source.get() == &source; });
    if (found == m_sources.end())
        return;
    // Another thread must not touch the callbacks, so the reference is kept for the loop's thread
    // to release them in its next pass.
    if (std::this_thread::get_id() != m_thread)
        m_dropped_sources.push_back(found->source);
    m_sources.erase(found);
}

void RunLoop::releaseDroppedSources()
{
    std::vector<std::shared_ptr<FileDescriptorSource>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_dropped_sources);
    }
    // Released outside the lock, as destroying a callback may run code that uses the loop.
    for (auto& source : dropped)
        source->releaseCallbacks();
}

void RunLoop::addPerform(const void* target, std::function<void()> block, double delaySeconds)
{
    if (!block)
        Exception::raise(NSInvalidArgumentException, "performAfterDelay: the block is empty");
    // The target rides on the timer so that cancelPerforms can find it.
    auto timer = Timer::make(delaySeconds, false, [block = std::move(block)](Timer&) { block(); }, target);
    addTimer(timer, DefaultRunLoopMode);
}

void RunLoop::cancelPerforms(const void* target)
{
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(m_mutex);
        // Only timers in the map are found: a perform firing right now has been taken out and is
        // not cancelled.
        for (auto entry = m_timers.begin(); entry != m_timers.end();) {
            if (entry->second->m_perform_target == target) {
                entry->second->m_queued = false;
                cancelled.push_back(std::move(entry->second));
                // erase answers the next entry, keeping the scan valid.
                entry = m_timers.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (auto& timer : cancelled)
        timer->invalidate();
}

void RunLoop::advanceVirtualClockTo(Nanos time)
{
    // Keeps the mode of the run under way, so only work scheduled for that mode runs while time
    // advances.
    std::string mode = currentMode();
    if (mode.empty())
        mode = DefaultRunLoopMode;
    RunScope scope(*this, mode);
    // With a null predicate, settle handles due work and moves virtual time up to `time`.
    settle(nullptr, time, mode);
}

void RunLoop::serveForever()
{
    checkThread("serveForever");
    RunScope scope(*this, DefaultRunLoopMode);
    // Stopped and TimedOut are ignored, so stop() ends only one runOnce and serving goes on.
    for (;;)
        runOnce(DefaultRunLoopMode, NoDeadline, false);
}

void runOnMain(std::function<void()> task)
{
    // perform's default mode, RunLoopCommonModes, applies.
    RunLoop::main()->perform(std::move(task));
}

void runOnMain(std::function<void()> task, bool wait)
{
    if (!task)
        Exception::raise(NSInvalidArgumentException, "runOnMain: the task is empty");
    if (!wait) {
        runOnMain(std::move(task));
        return;
    }
    // On the main thread the task runs inline; posting and then waiting would block the only
    // thread that can run it.
    if (isMainThread()) {
        task();
        return;
    }
    struct State {
        detail::Handoff handoff;
        std::exception_ptr error;
    };
    // Shared by the caller and the posted task, so it lives until both are done with it.
    auto state = std::make_shared<State>();
    RunLoop::main()->perform([task = std::move(task), state] {
        try {
            task();
        } catch (...) {
            // Captured instead of escaping into the main loop's run call, so the exception reaches
            // the waiting caller.
            state->error = std::current_exception();
        }
        state->handoff.complete();
    });
    // Blocks until complete(), which runs once the task has finished or thrown.
    state->handoff.wait();
    if (state->error)
        std::rethrow_exception(state->error);
}

void performAfterDelay(const void* target, std::function<void()> block, double delaySeconds)
{
    if (!target)
        Exception::raise(NSInvalidArgumentException, "performAfterDelay: the target is null");
    // The calling thread's loop, not the main one; the block runs there.
    RunLoop::current()->addPerform(target, std::move(block), delaySeconds);
}

void cancelPreviousPerformRequests(const void* target)
{
    RunLoop::current()->cancelPerforms(target);
}

std::shared_ptr<FileDescriptorSource> FileDescriptorSource::create(int fd)
{
    if (fd < 0)
        Exception::raise(NSInvalidArgumentException, "FileDescriptorSource: the descriptor " + std::to_string(fd) + " is invalid");
    return std::make_shared<FileDescriptorSource>(Token {}, fd);
}

FileDescriptorSource::FileDescriptorSource(Token, int fd)
    : m_fd(fd)
{
}

void FileDescriptorSource::scheduleInRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode)
{
    if (!loop)
        Exception::raise(NSInvalidArgumentException, "FileDescriptorSource::scheduleInRunLoop: the run loop is nil");
    checkSchedulingMode(mode, "FileDescriptorSource::scheduleInRunLoop");
    {
        std::lock_guard lock(m_mutex);
        // An invalidated source is ignored.
        if (!m_valid.load())
            return;
        if (m_scheduled && m_loop.lock() != loop)
            Exception::raise(NSInvalidArgumentException, "FileDescriptorSource::scheduleInRunLoop: the source is scheduled on another run loop");
        // Recorded before addSource, so invalidate can find the loop to remove the source from.
        m_loop = loop;
        m_scheduled = true;
    }
    loop->addSource(shared_from_this(), mode);
}

void FileDescriptorSource::invalidate()
{
    // exchange makes the rest run once, however many threads call invalidate.
    if (!m_valid.exchange(false))
        return;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        loop = m_loop.lock();
    }
    // Removal from the loop's list happens from any thread; from another thread it also queues the
    // source for callback release.
    if (loop)
        loop->removeSource(*this);
    // Only the loop's thread touches the callbacks of a scheduled source.
    if (!loop || std::this_thread::get_id() == loop->m_thread)
        releaseCallbacks();
}

void FileDescriptorSource::releaseCallbacks()
{
    // Moved into locals so the callables and their captures are destroyed when this returns, after
    // both members are empty; the nullptr assignments are needed because a moved-from
    // std::function is left in an unspecified state.
    auto readable = std::move(on_readable);
    auto writable = std::move(on_writable);
    on_readable = nullptr;
    on_writable = nullptr;
}

} // namespace ns
