// ns::RunLoop: the event loop of one thread.
//
// For: everything that must happen later on a given thread — posted tasks, timers, delayed
// performs, readable/writable file descriptors (the HTTP layer's sockets) — run in order on that
// thread. The main thread's loop carries the UI events, the main queue and every result the
// system delivers "on main".
// Not for: running work in parallel (that is OperationQueue and dispatch), nor for waiting on
// real time in tests (install an ns::testing::VirtualClock and use runUntil).
// Rules:
//  - One loop per thread, created on first use by RunLoop::current(). Only its own thread runs
//    it (run, runMode, runUntil); posting, adding timers and stop() work from any thread.
//  - The main loop belongs to the thread that first asks for it (RunLoop::main(), isMainThread(),
//    runOnMain, the main queues), unless RunLoop::setMainThread() named one first. Call it at the
//    start of main() so that a background thread can never win that race.
//  - Work is scheduled in modes: DefaultRunLoopMode, UITrackingRunLoopMode (while a touch is
//    tracked), or RunLoopCommonModes, which stands for both. A loop running in one mode leaves
//    the work of other modes waiting. Posted tasks default to the common modes; timers and
//    delayed performs made by the convenience calls run in the default mode.
//  - A task, timer or source callback that throws stops the loop's current call (run, runMode,
//    runUntil) and the exception reaches its caller; the rest of the loop's work stays scheduled.
#pragma once

#include "platform/foundation/clock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ns {

class Date;
class Timer;
class FileDescriptorSource;
namespace testing {
class VirtualClock;
}
namespace detail {
struct RunLoopAccess;
}

inline constexpr std::string_view DefaultRunLoopMode = "NSDefaultRunLoopMode";
inline constexpr std::string_view UITrackingRunLoopMode = "UITrackingRunLoopMode";
// Not a mode a loop runs in: work scheduled here runs in the default and the tracking mode.
inline constexpr std::string_view RunLoopCommonModes = "NSRunLoopCommonModes";

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    static std::shared_ptr<RunLoop> current();
    static std::shared_ptr<RunLoop> main();
    // Makes the calling thread the main thread. NSInternalInconsistencyException when another
    // thread already is.
    static void setMainThread();

    // Runs the default mode until stop() or until process shutdown is requested.
    void run();
    // Runs the default mode until the date, stop() or shutdown.
    void runUntilDate(const Date& limit);
    // Runs `mode` until something was handled (a task, timers, a source) or the date passed
    // or stop() was called. Returns false only for a mode a loop cannot run in.
    bool runMode(std::string_view mode, const Date& beforeDate);
    // How many passes of the loop have handled something (a task, a timer, a source) so far: a
    // caller that remembers it knows whether anything ran since. Readable from any thread.
    uint64_t handledPasses() const { return m_handled_passes.load(std::memory_order_relaxed); }
    // Ends the innermost run of the loop; callable from any thread.
    void stop();
    // For tests: runs `mode` until `predicate` holds or `timeoutSeconds` passed, and answers the
    // predicate. Under a virtual clock the timeout is virtual time: whenever this loop has
    // nothing to do and the rest of the process has settled (no queued or running background
    // work, no thread due to wake), the clock jumps to the next time anything waits for.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds, std::string_view mode = DefaultRunLoopMode);
    // Runs the default mode until it has nothing left to do now and the rest of the process has
    // settled (no queued or running background work, no thread due to wake), or until
    // `timeoutSeconds` passed; answers whether it settled. Time is never moved on to reach a
    // later timer: what waits for a time stays waiting.
    bool runUntilSettled(double timeoutSeconds);

    // Posts a task; it runs on the loop's thread, after the tasks posted before it.
    void perform(std::function<void()> task, std::string_view mode = RunLoopCommonModes);
    // Schedules a timer in `mode` (call again to add modes). A timer belongs to one loop:
    // adding it to a second raises NSInvalidArgumentException; an invalid timer is ignored.
    void addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode);
    // The mode the loop runs in now, empty when it is not running.
    std::string currentMode() const;

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Token { };
    explicit RunLoop(Token);

private:
    friend class Timer;
    friend class FileDescriptorSource;
    friend class testing::VirtualClock;
    friend struct detail::RunLoopAccess;
    friend void performAfterDelay(const void*, std::function<void()>, double);
    friend void cancelPreviousPerformRequests(const void*);

    enum class Outcome { Handled, TimedOut, Stopped };

    struct Task {
        std::function<void()> body;
        std::string mode;
        uint64_t sequence;
    };
    struct SourceEntry {
        std::shared_ptr<FileDescriptorSource> source;
        std::vector<std::string> modes;
    };
    class Wakeup final : public detail::Waiter {
    public:
        int fd = -1;

    private:
        void signal() override;
    };
    class RunScope;

    void checkThread(const char* what) const;
    static void checkMode(std::string_view mode, const char* what);
    Outcome runOnce(std::string_view mode, detail::Nanos limit, bool honourShutdown);
    bool settle(const std::function<bool()>& predicate, detail::Nanos limit, std::string_view mode);
    bool pass(std::string_view mode);
    void wait(std::string_view mode, detail::Nanos limit, bool watching);
    bool hasPendingTask(std::string_view mode) const;
    detail::Nanos nextDue(std::string_view mode) const;
    void fireTimer(const std::shared_ptr<Timer>& timer, detail::Nanos now);
    void insertTimerLocked(const std::shared_ptr<Timer>& timer);
    void removeTimer(Timer& timer);
    bool dispatchSources(std::string_view mode);
    void addSource(const std::shared_ptr<FileDescriptorSource>& source, std::string_view mode);
    void removeSource(FileDescriptorSource& source);
    void releaseDroppedSources();
    void addPerform(const void* target, std::function<void()> block, double delaySeconds);
    void cancelPerforms(const void* target);
    void advanceVirtualClockTo(detail::Nanos time);
    // Serves the default mode for good, shutdown or not (the dispatch timer thread).
    [[noreturn]] void serveForever();

    const std::thread::id m_thread;
    Wakeup m_wakeup;
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::map<std::pair<detail::Nanos, uint64_t>, std::shared_ptr<Timer>> m_timers;
    std::vector<SourceEntry> m_sources;
    // Sources invalidated from another thread; the loop's thread releases their callbacks.
    std::vector<std::shared_ptr<FileDescriptorSource>> m_dropped_sources;
    uint64_t m_next_sequence = 0;
    std::atomic<bool> m_stop_requested { false };
    std::atomic<uint64_t> m_handled_passes { 0 };
    // Pushed and popped on the loop's thread; read by currentMode() from anywhere.
    std::vector<std::string> m_mode_stack;
};

// Runs `task` on the main thread's loop in the common modes, later.
void runOnMain(std::function<void()> task);
// With `wait`: on the main thread runs `task` at once; elsewhere posts it and blocks until it
// has run, rethrowing what it threw. Without: as runOnMain(task).
void runOnMain(std::function<void()> task, bool wait);
bool isMainThread();

// Delayed performs: run `block` on the calling thread's loop in the default mode after the delay.
// `target` is only an identity for cancelPreviousPerformRequests: nothing keeps it alive, so a
// block that needs the object captures a weak_ptr, and an owner cancels its requests before it
// dies (a new object at the same address would otherwise inherit them). A null target raises
// NSInvalidArgumentException.
void performAfterDelay(const void* target, std::function<void()> block, double delaySeconds);
// Cancels the target's delayed performs on the calling thread's loop; its timers are untouched.
void cancelPreviousPerformRequests(const void* target);

// Watches a file descriptor (not owned) on a run loop. The callbacks run on the loop's thread
// while the loop runs one of the source's modes: on_readable when the descriptor is readable
// or hung up, on_writable when it is writable; an empty callback means no interest, so a
// writer clears on_writable when it has nothing to send. Change the callbacks only on the loop's
// thread (or before scheduling). invalidate() before closing the descriptor; a descriptor found
// closed invalidates the source. Invalidated from another thread, a callback already under way
// may still finish.
class FileDescriptorSource : public std::enable_shared_from_this<FileDescriptorSource> {
public:
    // NSInvalidArgumentException for a negative descriptor.
    static std::shared_ptr<FileDescriptorSource> create(int fd);

    std::function<void()> on_readable;
    std::function<void()> on_writable;

    // A source belongs to one loop; NSInvalidArgumentException for a second one.
    void scheduleInRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
    // Removes the source from its loop and, outside its own callbacks, releases them.
    void invalidate();
    bool isValid() const { return m_valid.load(); }
    int fileDescriptor() const { return m_fd; }

    struct Token { };
    FileDescriptorSource(Token, int fd);

private:
    friend class RunLoop;
    void releaseCallbacks();

    const int m_fd;
    std::atomic<bool> m_valid { true };
    std::mutex m_mutex;
    std::weak_ptr<RunLoop> m_loop;
    bool m_scheduled = false;
};

} // namespace ns
