/*
 * Exercises the run loop from outside: tasks posted with perform, timers, file-descriptor sources,
 * delayed performs and runOnMain, each driven by runUntil, run or runMode on the main loop or on
 * the loop of a fresh thread. The fixture fetches m_main when it is built, and SetUp then marks
 * the test thread as main. The main loop is shared by every case, so a case may find work an
 * earlier one left. Cases that need time to pass without sleeping create a VirtualClock; the
 * delayed-perform fixture keeps one for its whole test.
 */
#include "platform/foundation/run_loop.h"

#include "platform/foundation/date.h"
#include "platform/foundation/object.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ns::RunLoop;
using ns::Timer;

class RunLoopTest : public ::testing::Test {
protected:
    // Runs before each test body, after m_main was already fetched during construction.
    void SetUp() override { RunLoop::setMainThread(); }
    std::shared_ptr<RunLoop> m_main = RunLoop::main();
};

TEST_F(RunLoopTest, TasksRunInOrderAndOneThatRepostsItselfCannotStarveTimers)
{
    std::vector<std::string> order;
    m_main->perform([&] { order.push_back("a"); });
    m_main->perform([&] { order.push_back("b"); });
    // runUntil takes a predicate and a timeout in seconds and returns whether the predicate became
    // true. With no mode given, it runs a mode in which default-mode work runs.
    EXPECT_TRUE(m_main->runUntil([&] { return order.size() == 2; }, 30));
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b" }));

    // Work posted while a pass runs waits for the next pass, so timers get their turn.
    bool fired = false;
    bool stopped = false;
    int reposts = 0;
    // Reposts itself until the timer has fired. The 1000 cap ends the loop even if timers never
    // got a turn, so a starving loop shows as a failed expectation and not a hang.
    std::function<void()> repost = [&] {
        if (!fired && ++reposts < 1000)
            m_main->perform(repost);
        else
            stopped = true;
    };
    // A zero interval makes the timer due at once. scheduledTimer adds it to the current thread's
    // loop, which here is the main loop.
    auto timer = Timer::scheduledTimerWithTimeInterval(0, false, [&](Timer&) { fired = true; });
    m_main->perform(repost);
    EXPECT_TRUE(m_main->runUntil([&] { return stopped; }, 30));
    EXPECT_TRUE(fired);
    // Trace: pass one runs repost (reposts becomes 1, one more is queued for the next pass) and
    // the timer fires. In pass two, !fired is false, so ++reposts is skipped and stopped is set.
    // At most 2 allows the timer to fire one pass late.
    EXPECT_LE(reposts, 2);
}

// A mode decides what runs: default-mode work waits while the loop tracks a touch.
TEST_F(RunLoopTest, WorkRunsOnlyInTheModesItWasScheduledFor)
{
    // One row per combination: the mode the work was added in, the mode the loop runs, and whether
    // the work should run.
    struct Case {
        std::string_view scheduled;
        std::string_view running;
        bool runs;
    };
    // Common modes cover the default and UI-tracking modes but not a custom mode, so the last row
    // stays unrun.
    const Case cases[] = {
        { ns::DefaultRunLoopMode, ns::DefaultRunLoopMode, true },
        { ns::DefaultRunLoopMode, ns::UITrackingRunLoopMode, false },
        { ns::UITrackingRunLoopMode, ns::DefaultRunLoopMode, false },
        { ns::RunLoopCommonModes, ns::DefaultRunLoopMode, true },
        { ns::RunLoopCommonModes, ns::UITrackingRunLoopMode, true },
        { "CustomMode", "CustomMode", true },
        { "CustomMode", ns::DefaultRunLoopMode, false },
        { ns::RunLoopCommonModes, "CustomMode", false },
    };
    // The 5-second timeouts and the 1-second timer pass in virtual time, so unmatched cases cost
    // no real waiting.
    ns::testing::VirtualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheduled) + " running " + std::string(c.running));
        bool taskRan = false;
        bool timerFired = false;
        m_main->perform([&] { taskRan = true; }, c.scheduled);
        auto timer = Timer::timerWithTimeInterval(1, false, [&](Timer&) { timerFired = true; });
        m_main->addTimer(timer, c.scheduled);

        // When the work does not run, the call returns false only after the whole 5-second timeout
        // has passed.
        EXPECT_EQ(m_main->runUntil([&] { return taskRan && timerFired; }, 5, c.running), c.runs);
        EXPECT_EQ(taskRan, c.runs);
        EXPECT_EQ(timerFired, c.runs);
        // Work left waiting runs once the loop runs its mode.
        std::string_view own = c.scheduled == ns::RunLoopCommonModes ? ns::DefaultRunLoopMode : c.scheduled;
        // A zero timeout is enough. Rows that ran already satisfy the predicate, and for the
        // others the 1-second timer is overdue after the 5-second wait, so one pass handles both
        // the task and the timer.
        EXPECT_TRUE(m_main->runUntil([&] { return taskRan && timerFired; }, 0, own));
    }
}

TEST_F(RunLoopTest, StopEndsRunAndRunModeHandlesOneRound)
{
    int ran = 0;
    m_main->perform([&] {
        ++ran;
        // Without this stop, run() would keep waiting for more work and the test would not return.
        m_main->stop();
    });
    m_main->run();
    EXPECT_EQ(ran, 1);

    m_main->perform([&] { ++ran; });
    // With a distant-future limit, runMode still returns after the round that handled the task,
    // and reports true for a mode it could run.
    EXPECT_TRUE(m_main->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture()));
    EXPECT_EQ(ran, 2);
    // Running the common-modes pseudo-mode is refused with false, not run.
    EXPECT_FALSE(m_main->runMode(ns::RunLoopCommonModes, *ns::Date::distantFuture()));
}

// A display redraws only after the loop handled something: a pass that found nothing counts not,
// a task, a timer or a task that throws counts once. On a thread of its own, whose loop nothing
// else in this program posts to (the main loop may still hold what an earlier case left).
TEST_F(RunLoopTest, HandledPassesCountOnlyPassesThatRanSomething)
{
    // A new thread gets its own loop from current(), so no other case's leftovers can add to its
    // count.
    std::thread([] {
        auto loop = RunLoop::current();
        // The count is compared against this baseline, not against zero.
        uint64_t before = loop->handledPasses();
        // A limit of now makes runMode return at once when nothing is pending.
        loop->runMode(ns::DefaultRunLoopMode, *ns::Date::now());
        EXPECT_EQ(loop->handledPasses(), before) << "nothing to do";

        loop->perform([] { });
        loop->perform([] { });
        // Both tasks are handled in the same pass, so the count rises by one, not two.
        loop->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture());
        EXPECT_EQ(loop->handledPasses(), before + 1) << "two tasks in one pass";

        // The zero-interval timer is scheduled on this thread's loop and handled by the next
        // runMode.
        auto timer = Timer::scheduledTimerWithTimeInterval(0, false, [](Timer&) { });
        loop->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture());
        EXPECT_EQ(loop->handledPasses(), before + 2);

        loop->perform([] { throw std::runtime_error("thrown"); });
        // The exception leaves runMode, yet the pass that ran the throwing task is still counted.
        EXPECT_THROW(loop->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture()), std::runtime_error);
        EXPECT_EQ(loop->handledPasses(), before + 3);
    }).join();
}

TEST_F(RunLoopTest, RunOnMainWithWaitBlocksABackgroundThreadUntilDoneAndRethrows)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> sawResultAfterReturn { false };
    std::atomic<bool> caught { false };
    std::atomic<bool> finished { false };
    // The background thread blocks in each waiting runOnMain until the main loop, driven by
    // runUntil below, runs the block.
    std::thread background([&] {
        int value = 0;
        ns::runOnMain([&] {
            ranOnMain = ns::isMainThread();
            value = 42;
        }, true);
        // value was written on the main thread. Reading 42 here shows the waiting call returned
        // only after the block finished.
        sawResultAfterReturn = value == 42;
        try {
            // An ns::Exception raised by the block on main is rethrown in the waiting thread.
            ns::runOnMain([] { ns::Exception::raise(ns::NSGenericException, "from main"); }, true);
        } catch (const ns::Exception& error) {
            caught = error.reason() == "from main";
        }
        finished = true;
    });
    EXPECT_TRUE(m_main->runUntil([&] { return finished.load(); }, 30));
    background.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawResultAfterReturn);
    EXPECT_TRUE(caught);

    bool inline_ = false;
    // Called on the main thread, the block runs inline, so the flag is set before the call
    // returns.
    ns::runOnMain([&] { inline_ = true; }, true);
    EXPECT_TRUE(inline_) << "on the main thread a waiting runOnMain runs at once";
}

TEST_F(RunLoopTest, FileDescriptorSourceReportsReadableAndWritable)
{
    int fds[2];
    // Non-blocking ends keep the read and write in the callbacks from blocking the loop thread.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto reader = ns::FileDescriptorSource::create(fds[0]);
    auto writer = ns::FileDescriptorSource::create(fds[1]);
    std::string received;
    int writableCalls = 0;
    bool hungUp = false;
    // read returns 0 only at end of file, after the write end is closed.
    reader->on_readable = [&] {
        char buffer[16];
        ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, static_cast<size_t>(count));
        if (count == 0) {
            hungUp = true;
            reader->invalidate(); // from inside its own callback
        }
    };
    // Reported while the pipe has room. Clearing on_writable inside the callback drops interest,
    // so it is called exactly once.
    writer->on_writable = [&] {
        ++writableCalls;
        ASSERT_EQ(::write(fds[1], "ping", 4), 4);
        writer->on_writable = nullptr; // nothing more to send: no more interest
    };
    // The reader is in common modes and the writer in default, so runUntil's default mode serves
    // both.
    reader->scheduleInRunLoop(m_main, ns::RunLoopCommonModes);
    writer->scheduleInRunLoop(m_main, ns::DefaultRunLoopMode);

    EXPECT_TRUE(m_main->runUntil([&] { return received == "ping"; }, 30));
    writer->invalidate();
    ::close(fds[1]);
    // Closing the write end gives the reader end of file, which the callback turns into hungUp and
    // invalidation.
    EXPECT_TRUE(m_main->runUntil([&] { return hungUp; }, 30));
    EXPECT_EQ(writableCalls, 1);
    EXPECT_FALSE(reader->isValid());
    // After invalidation, on_readable is empty.
    EXPECT_FALSE(reader->on_readable) << "invalidating releases the callbacks";
    ::close(fds[0]);
}

TEST_F(RunLoopTest, BadInputRaisesAClearError)
{
    // Each entry passes one bad argument: a null task, an empty mode name, a null timer, the
    // common-modes pseudo-mode as the mode to run, a NaN timeout, a negative descriptor, a null
    // target, a null block and a null predicate.
    const std::function<void()> cases[] = {
        [&] { m_main->perform(nullptr); },
        [&] { m_main->perform([] { }, ""); },
        [&] { m_main->addTimer(nullptr, ns::DefaultRunLoopMode); },
        [&] { m_main->runUntil([] { return true; }, 1, ns::RunLoopCommonModes); },
        [&] { m_main->runUntil([] { return true; }, std::nan("")); },
        [] { ns::FileDescriptorSource::create(-1); },
        [] { ns::performAfterDelay(nullptr, [] { }, 1); },
        [] { ns::runOnMain(nullptr, true); },
        [] { RunLoop::current()->runUntil(nullptr, 1); },
    };
    // The index in the message identifies which entry failed to raise.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(cases[i](), ns::Exception) << "case " << i;

    std::atomic<bool> raised { false };
    std::thread([&] {
        try {
            // The main loop run from a thread that is not its own raises
            // NSInternalInconsistencyException.
            m_main->runUntil([] { return true; }, 1);
        } catch (const ns::Exception& error) {
            raised = error.name() == ns::NSInternalInconsistencyException;
        }
    }).join();
    EXPECT_TRUE(raised) << "only the loop's own thread runs it";
}

class DelayedPerformTest : public RunLoopTest {
protected:
    // The clock lives as long as the test, so every delayed perform below runs in virtual time.
    ns::testing::VirtualClock m_clock;
};

TEST_F(DelayedPerformTest, CancellingATargetsPerformsLeavesItsTimersAndOtherTargets)
{
    int owner = 0;
    int other = 0;
    std::vector<std::string> fired;
    // Performs are grouped by the target's address. The ints serve only as distinct addresses.
    ns::performAfterDelay(&owner, [&] { fired.push_back("owner perform 1"); }, 1);
    ns::performAfterDelay(&owner, [&] { fired.push_back("owner perform 2"); }, 2);
    ns::performAfterDelay(&other, [&] { fired.push_back("other perform"); }, 3);
    auto timer = Timer::scheduledTimerWithTimeInterval(4, false, [&](Timer&) { fired.push_back("owner timer"); });

    // Removes both pending performs for &owner. The timer is not a perform request, so it stays,
    // as does the one for &other.
    ns::cancelPreviousPerformRequests(&owner);
    // Advancing 5 seconds passes every due time from 1 to 4. What is left fires in time order: the
    // other perform at 3, then the timer at 4.
    m_clock.advance(5);
    EXPECT_EQ(fired, (std::vector<std::string> { "other perform", "owner timer" }));
}

TEST_F(DelayedPerformTest, PerformsRunInTheDefaultModeOnly)
{
    int target = 0;
    bool ran = false;
    ns::performAfterDelay(&target, [&] { ran = true; }, 1);
    // Two virtual seconds in UI-tracking mode pass the perform's 1-second due time without running
    // it.
    EXPECT_FALSE(m_main->runUntil([&] { return ran; }, 2, ns::UITrackingRunLoopMode));
    // Back in the default mode, the overdue perform runs within a zero timeout.
    EXPECT_TRUE(m_main->runUntil([&] { return ran; }, 0));
}

} // namespace
