// Timers, the virtual clock, and the waits it drives.
#include "platform/foundation/timer.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/object.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::RunLoop;
using ns::Thread;
using ns::Timer;
using ns::testing::VirtualClock;

// A virtual clock that starts at the reference date, so times compare exactly.
class VirtualTimeTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::setMainThread(); }
    // The main loop is shared across tests, so each timer made through schedule is invalidated
    // here rather than left to fire in a later test.
    void TearDown() override
    {
        for (auto& timer : m_timers)
            timer->invalidate();
    }
    // Keeps every timer in m_timers so TearDown can reach it. emplace_back returns a reference to
    // the stored pointer.
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, Timer::Block block)
    {
        return m_timers.emplace_back(Timer::scheduledTimerWithTimeInterval(seconds, repeats, std::move(block)));
    }

    // Starts virtual time at 0, so fire dates equal the delays scheduled.
    VirtualClock m_clock { 0 };
    std::shared_ptr<RunLoop> m_main = RunLoop::main();
    std::vector<std::shared_ptr<Timer>> m_timers;
};

using TimerTest = VirtualTimeTest;

TEST_F(TimerTest, OneShotFiresOnceAtItsTimeAndThenIsInvalid)
{
    int fired = 0;
    auto timer = schedule(2, false, [&](Timer&) { ++fired; });
    // A timer due in 2 seconds, created at time 0, has fire date 2. A one-shot reports interval 0.
    EXPECT_DOUBLE_EQ(timer->fireDate()->timeIntervalSinceReferenceDate(), 2);
    EXPECT_EQ(timer->timeInterval(), 0);

    m_clock.advance(1.999);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer->isValid());
    // The remaining 0.001 reaches exactly 2, firing the timer and leaving it invalid.
    m_clock.advance(0.001);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    m_clock.advance(60);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, RepeatingFiresOncePerInterval)
{
    struct Case {
        double interval;
        int intervals;
    };
    // The last row uses the smallest repeating interval accepted.
    const Case cases[] = { { 0.1, 10 }, { 0.25, 7 }, { 1, 3 }, { 60, 30 }, { 0.0001, 50 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        int fired = 0;
        auto timer = schedule(c.interval, true, [&](Timer&) { ++fired; });
        // Advancing exactly interval × intervals fires the timer once per interval. For example,
        // 0.25 × 7 = 1.75 gives 7 fires.
        m_clock.advance(c.interval * c.intervals);
        EXPECT_EQ(fired, c.intervals);
        // The next fire date is one interval after the current time, so each firing is scheduled
        // from the interval grid and none is skipped.
        EXPECT_DOUBLE_EQ(timer->fireDate()->timeIntervalSinceReferenceDate(), m_clock.now() + c.interval);
        EXPECT_DOUBLE_EQ(timer->timeInterval(), c.interval);
        timer->invalidate();
        m_clock.advance(c.interval * 3);
        EXPECT_EQ(fired, c.intervals) << "an invalid timer never fires";
    }
}

TEST_F(TimerTest, InvalidatingInsideTheBlockStopsTheTimerAndReleasesTheBlock)
{
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    // The block keeps its owner alive, as a controller's timer does, until invalidated.
    schedule(1, true, [owner](Timer& timer) {
        if (++*owner == 3)
            timer.invalidate();
    });
    // Dropping the local pointer leaves the block as the only owner.
    owner.reset();
    m_clock.advance(10);
    EXPECT_TRUE(watch.expired()) << "the block (and what it holds) is released once invalid";
    EXPECT_FALSE(m_timers.back()->isValid());
}

TEST_F(TimerTest, AdvanceFiresTimersThatFiringTimersScheduleWithinTheSpan)
{
    std::vector<std::pair<std::string, double>> fired;
    auto record = [&](const std::string& name) { fired.emplace_back(name, m_clock.now()); };
    // Each nested timer counts its delay from the time its parent fires. a fires at 1 and
    // schedules b for 2 and late for 6; b schedules c for 3.
    schedule(1, false, [&](Timer&) {
        record("a");
        schedule(1, false, [&](Timer&) {
            record("b");
            schedule(1, false, [&](Timer&) { record("c"); });
        });
        schedule(5, false, [&](Timer&) { record("late"); });
    });
    schedule(2.5, false, [&](Timer&) { record("d"); });

    m_clock.advance(4);
    using Fired = std::vector<std::pair<std::string, double>>;
    // advance(4) fires every timer due up to 4, including those scheduled during it, in time
    // order: a, b, d at 2.5, then c. late at 6 is still pending.
    EXPECT_EQ(fired, (Fired { { "a", 1 }, { "b", 2 }, { "d", 2.5 }, { "c", 3 } }));
    m_clock.advance(2);
    EXPECT_EQ(fired.back(), (std::pair<std::string, double>("late", 6)));
}

TEST_F(TimerTest, BadIntervalsRaiseOrClamp)
{
    // A NaN interval and a null block raise when the timer is made.
    EXPECT_THROW(Timer::timerWithTimeInterval(std::nan(""), false, [](Timer&) { }), ns::Exception);
    EXPECT_THROW(Timer::timerWithTimeInterval(1, false, nullptr), ns::Exception);

    int fired = 0;
    // A negative delay is clamped to now.
    schedule(-5, false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(m_main->runUntil([&] { return fired == 1; }, 0)) << "a negative delay fires at once";

    // A zero repeating interval is raised to 0.1 ms, so 0.001 seconds gives 10 fires on top of the
    // earlier one.
    schedule(0, true, [&](Timer&) { ++fired; });
    m_clock.advance(0.001);
    EXPECT_EQ(fired, 1 + 10) << "a repeating interval is at least 0.1 ms";
}

TEST_F(TimerTest, ATimerBelongsToOneLoop)
{
    std::shared_ptr<RunLoop> other;
    // The other thread's loop is fetched and the thread exits; the loop only needs to exist.
    std::thread([&] { other = RunLoop::current(); }).join();
    auto timer = Timer::timerWithTimeInterval(1, false, [](Timer&) { });
    m_timers.push_back(timer);
    m_main->addTimer(timer, ns::DefaultRunLoopMode);
    // The same timer may join a second mode of the same loop; only another loop is refused.
    m_main->addTimer(timer, ns::UITrackingRunLoopMode);
    EXPECT_THROW(other->addTimer(timer, ns::DefaultRunLoopMode), ns::Exception);
}

using VirtualClockTest = VirtualTimeTest;

// Every kind of wait: an 1800-second wait ends exactly when virtual time reaches it, and the
// test takes no real time. advance() returns once what fell due has run, background work included.
TEST_F(VirtualClockTest, DrivesEveryKindOfWaitWithoutSleeping)
{
    using Done = std::function<void()>;
    struct Case {
        const char* name;
        std::function<void(Done)> start;
    };
    // Static so the captureless lambda can take its address; only that address is used.
    static int performTarget;
    const Case cases[] = {
        { "timer", [&](Done done) { schedule(1800, false, [done](Timer&) { done(); }); } },
        { "delayed perform", [](Done done) { ns::performAfterDelay(&performTarget, done, 1800); } },
        { "dispatch::after on the main queue", [](Done done) { ns::dispatch::after(1800, ns::dispatch::mainQueue(), done); } },
        { "dispatch::after on a serial queue", [](Done done) { ns::dispatch::after(1800, ns::dispatch::Queue::createSerial("after"), done); } },
        { "dispatch::after on a global queue", [](Done done) { ns::dispatch::after(1800, ns::dispatch::globalQueue(), done); } },
        { "sleepForTimeInterval on a detached thread", [](Done done) {
             Thread::detachNewThread([done] {
                 Thread::sleepForTimeInterval(1800);
                 done();
             });
         } },
        { "sleepForTimeInterval inside a timer of a background run loop", [](Done done) {
             // A background loop's timer fires at 900 seconds, and its block sleeps the remaining
             // 900. stop ends run() so the detached thread can return.
             Thread::detachNewThread([done] {
                 auto loop = RunLoop::current();
                 Timer::scheduledTimerWithTimeInterval(900, false, [done, loop](Timer&) {
                     Thread::sleepForTimeInterval(900);
                     done();
                     loop->stop();
                 });
                 loop->run();
             });
         } },
        { "sleepForTimeInterval in a dispatched block", [](Done done) {
             ns::dispatch::async(ns::dispatch::globalQueue(), [done] {
                 Thread::sleepForTimeInterval(1800);
                 done();
             });
         } },
    };
    // Real elapsed time is measured to show the 1800-second waits cost no real sleeping.
    auto realStart = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double start = m_clock.now();
        // The flag is shared-owned, so a callback that still holds it outlives nothing it touches.
        auto done = std::make_shared<std::atomic<bool>>(false);
        c.start([done] { done->store(true); });
        // Half a second short of 1800, then the rest, checking the wait ends neither early nor
        // late.
        m_clock.advance(1799.5);
        EXPECT_FALSE(done->load());
        m_clock.advance(0.5);
        EXPECT_TRUE(done->load());
        EXPECT_DOUBLE_EQ(m_clock.now() - start, 1800);
        // currentTime reads the same virtual time as the clock.
        EXPECT_DOUBLE_EQ(ns::currentTime() - start, 1800);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
}

TEST_F(VirtualClockTest, RunUntilSkipsToTheNextDueTimeAndStopsAtItsTimeout)
{
    bool fired = false;
    schedule(1800, false, [&](Timer&) { fired = true; });
    // runUntil jumps straight to the timer's due time and returns there, long before the
    // 3600-second timeout.
    EXPECT_TRUE(m_main->runUntil([&] { return fired; }, 3600));
    EXPECT_DOUBLE_EQ(m_clock.now(), 1800) << "time jumps to the timer, not to the timeout";
    // With nothing due, the timeout itself is the next jump: 1800 + 10 = 1810.
    EXPECT_FALSE(m_main->runUntil([] { return false; }, 10));
    EXPECT_DOUBLE_EQ(m_clock.now(), 1810);
}

// Background work that will post to main must land before time jumps to a timeout.
TEST_F(VirtualClockTest, RunUntilLetsBackgroundWorkFinishBeforeSkippingTime)
{
    using Post = std::function<void()>;
    struct Case {
        const char* name;
        std::function<void(Post)> start;
    };
    // Spins about two million relaxed increments so the work takes real time, then posts to main
    // without waiting.
    static auto work = [](Post post) {
        std::atomic<int> spin { 0 };
        while (spin.fetch_add(1, std::memory_order_relaxed) < 2000000) {
        }
        ns::runOnMain(post);
    };
    auto operations = ns::OperationQueue::create();
    const Case cases[] = {
        { "global queue", [](Post post) { ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::QueuePriority::Background), [post] { work(post); }); } },
        { "serial queue", [](Post post) { ns::dispatch::async(ns::dispatch::Queue::createSerial("work"), [post] { work(post); }); } },
        { "detached thread", [](Post post) { Thread::detachNewThread([post] { work(post); }); } },
        { "operation queue", [&](Post post) { operations->addOperationWithBlock([post] { work(post); }); } },
        { "runOnMain with wait", [](Post post) {
             // The background thread first waits on main, then does the work, covering a thread
             // that was just blocked on the main loop.
             Thread::detachNewThread([post] {
                 ns::runOnMain([] { }, true);
                 work(post);
             });
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool timedOut = false;
        // A 10-second timer reveals whether time jumped before the post arrived.
        auto timeout = schedule(10, false, [&](Timer&) { timedOut = true; });
        double start = m_clock.now();
        bool delivered = false;
        c.start([&delivered] { delivered = true; });
        EXPECT_TRUE(m_main->runUntil([&] { return delivered; }, 60));
        EXPECT_FALSE(timedOut);
        // The clock never moved, because runUntil waited for the background work instead of
        // skipping ahead.
        EXPECT_EQ(m_clock.now(), start);
        timeout->invalidate();
    }
}

TEST_F(VirtualClockTest, AThreadInAnUntimedWaitDoesNotHoldTimeStill)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable condition;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Inside UntimedWait, a thread blocked on the condition variable is not one the clock waits
    // for.
    Thread::detachNewThread([gate, done] {
        {
            ns::UntimedWait untimed;
            std::unique_lock lock(gate->mutex);
            gate->condition.wait(lock, [&] { return gate->open; });
        }
        done->store(true);
    });
    // advance returns even though the thread is still blocked.
    m_clock.advance(30);
    EXPECT_DOUBLE_EQ(m_clock.now(), 30);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->condition.notify_all();
    // Woken by something other than the clock, the thread is not counted until it runs again.
    while (!done->load())
        std::this_thread::yield();
}

TEST_F(VirtualClockTest, OnlyOneAtATimeAndTimeOnlyMovesForward)
{
    // A second VirtualClock raises while m_clock exists. A negative or NaN advance raises.
    // Date::now reads the virtual 0.
    EXPECT_THROW(VirtualClock second, ns::Exception);
    EXPECT_THROW(m_clock.advance(-1), ns::Exception);
    EXPECT_THROW(m_clock.advance(std::nan("")), ns::Exception);
    EXPECT_DOUBLE_EQ(ns::Date::now()->timeIntervalSinceReferenceDate(), 0);
}

TEST(ThreadTest, ShutdownWakesSleepersAndEndsRunningLoops)
{
    RunLoop::setMainThread();
    // Virtual time that nobody advances: only shutdown can end these waits.
    VirtualClock clock;
    double start = clock.now();
    struct Shared {
        std::atomic<int> finished { 0 };
        std::string name;
    };
    auto shared = std::make_shared<Shared>();
    // The name is applied to the new thread before its block runs.
    Thread::detachNewThread([shared] {
        shared->name = Thread::currentThreadName();
        Thread::sleepForTimeInterval(3600);
        ++shared->finished;
    }, "sleeper-with-a-long-name");
    Thread::detachNewThread([shared] {
        RunLoop::current()->run();
        ++shared->finished;
    });
    // advance(0) moves no time but returns only once both threads are waiting.
    clock.advance(0); // both are waiting now
    EXPECT_EQ(shared->finished.load(), 0);

    // Shutdown wakes the virtual sleep and ends the running loop without any time passing.
    Thread::requestShutdown();
    EXPECT_TRUE(Thread::isShutdownRequested());
    // The one-second timeout is virtual, and nothing else is due, so only the threads' exit makes
    // this true.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return shared->finished == 2; }, 1));
    // Cleared so later tests do not start with shutdown requested.
    Thread::clearShutdownRequest();
    // "sleeper-with-a-" is exactly 15 bytes, where the longer name was cut.
    EXPECT_EQ(shared->name, "sleeper-with-a-") << "thread names keep their first 15 bytes";
    // Both waits ended by shutdown alone: the clock never moved past its start.
    EXPECT_EQ(clock.now(), start);
}

} // namespace
