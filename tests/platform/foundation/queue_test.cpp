// Operation queues and dispatch queues.
#include "platform/foundation/dispatch.h"
#include "platform/foundation/object.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::BlockOperation;
using ns::Operation;
using ns::OperationQueue;
namespace dispatch = ns::dispatch;

// The fixture is shared by the operation and dispatch tests. Tests pump m_main with runUntil, so
// blocks sent to the main queue get a chance to run on the test thread.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { ns::RunLoop::setMainThread(); }
    std::shared_ptr<ns::RunLoop> m_main = ns::RunLoop::main();
};

// Long enough for operations to overlap; spins rather than sleeps.
void briefWork()
{
    // The counter is atomic, so the busy loop cannot be dropped as having no effect. 20000
    // increments followed by a yield give other workers time to overlap.
    std::atomic<int> spin { 0 };
    while (spin.fetch_add(1, std::memory_order_relaxed) < 20000) {
    }
    std::this_thread::yield();
}

// Records names in the order they arrive, from any thread.
struct Log {
    // The mutex guards names, because operations on several threads call add concurrently.
    std::mutex mutex;
    std::vector<std::string> names;
    void add(std::string name)
    {
        std::lock_guard lock(mutex);
        names.push_back(std::move(name));
    }
};

using OperationQueueTest = QueueTest;

TEST_F(OperationQueueTest, WidthIsNeverExceededUnderLoad)
{
    struct Case {
        long width;
        size_t limit;
    };
    // hardware_concurrency may return 0 when unknown, so the default width's expected limit is at
    // least 2.
    const Case cases[] = {
        { 1, 1 },
        { 3, 3 },
        { OperationQueue::DefaultMaxConcurrentOperationCount, std::max(2U, std::thread::hardware_concurrency()) },
    };
    constexpr int Count = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto queue = OperationQueue::create();
        queue->setMaxConcurrentOperationCount(c.width);
        EXPECT_EQ(queue->maxConcurrentOperationCount(), c.width);
        std::atomic<size_t> active { 0 };
        std::atomic<size_t> peak { 0 };
        std::mutex orderMutex;
        std::vector<int> order;
        for (int i = 0; i < Count; ++i) {
            queue->addOperationWithBlock([&, i] {
                // The loop raises peak to now only if now is larger. On failure,
                // compare_exchange_weak reloads seen, so the loop ends once seen >= now or the
                // swap succeeds. Example: peak 2, now 3 swaps in 3.
                size_t now = ++active;
                for (size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
                }
                briefWork();
                {
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                // The decrement comes after recording, so the slot counts as busy for the whole
                // body.
                --active;
            });
        }
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue->operationCount(), 0U);
        ASSERT_EQ(order.size(), size_t(Count));
        // The peak of simultaneous bodies bounds how many operations the queue ran at once.
        EXPECT_LE(peak.load(), c.limit);
        // Only a width of one implies order; wider queues may finish in any order.
        if (c.width == 1) {
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "a width of 1 runs in the order added";
        }
    }
}

// Polls isCancelled, as a long-running operation should.
class CancellableOperation final : public Operation {
public:
    static std::shared_ptr<CancellableOperation> create() { return std::shared_ptr<CancellableOperation>(new CancellableOperation); }
    std::atomic<bool> started { false };
    std::atomic<bool> sawCancel { false };

protected:
    // The body spins until cancelled. sawCancel then shows that a running operation observed
    // cancelAllOperations.
    void main() override
    {
        started = true;
        while (!isCancelled())
            std::this_thread::yield();
        sawCancel = true;
    }
};

TEST_F(OperationQueueTest, CancelAllCancelsPendingOperationsAndAsksRunningOnesToStop)
{
    auto queue = OperationQueue::create();
    // A width of one lets the spinning operation hold the only slot, so the ten added below stay
    // pending.
    queue->setMaxConcurrentOperationCount(1);
    auto running = CancellableOperation::create();
    queue->addOperation(running);
    // The test waits for the start, so cancellation reaches an operation that is already running.
    while (!running->started)
        std::this_thread::yield();

    std::atomic<int> ran { 0 };
    std::atomic<int> completions { 0 };
    std::vector<std::shared_ptr<Operation>> pending;
    // blocker is never added to a queue, so it never runs or finishes.
    auto blocker = BlockOperation::blockOperationWithBlock([] { });
    for (int i = 0; i < 10; ++i) {
        auto operation = BlockOperation::blockOperationWithBlock([&] { ++ran; });
        operation->setCompletionBlock([&] { ++completions; });
        // A dependency that never runs: cancelled operations do not wait for it.
        operation->addDependency(blocker);
        pending.push_back(operation);
        queue->addOperation(operation);
    }
    // Eleven operations: the running one plus the ten pending.
    EXPECT_EQ(queue->operationCount(), 11U);
    queue->cancelAllOperations();
    queue->waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(running->sawCancel);
    // No pending body ran, yet every one must end finished and cancelled.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(completions, 10) << "completion blocks run for cancelled operations too";
    for (const auto& operation : pending) {
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
}

TEST_F(OperationQueueTest, DependenciesOrderExecutionAcrossQueues)
{
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(3);
    // Suspending first lets every operation be added before any can start.
    queue->setSuspended(true);
    auto other = OperationQueue::create();
    Log log;
    auto make = [&](const char* name) { return BlockOperation::blockOperationWithBlock([&log, name] { log.add(name); }); };
    auto a = make("a"), b = make("b"), c = make("c"), d = make("d");
    c->addDependency(b);
    b->addDependency(a);
    d->addDependency(c);
    other->addOperation(d);
    // The operations are added in reverse, c, b, a, so only the dependencies can produce the
    // logged order a, b, c.
    for (const auto& operation : { c, b, a })
        queue->addOperation(operation);
    // a has no dependencies and is ready at once; b waits for a.
    EXPECT_TRUE(a->isReady());
    EXPECT_FALSE(b->isReady());
    // dependencies lists only direct ones, so c shows b but not a.
    EXPECT_EQ(c->dependencies(), (std::vector<std::shared_ptr<Operation>> { b }));

    queue->setSuspended(false);
    // d lives on the other queue, so it is waited for separately from the first queue.
    d->waitUntilFinished();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.names, (std::vector<std::string> { "a", "b", "c", "d" }));
}

TEST_F(OperationQueueTest, HigherPriorityReadyOperationsStartFirst)
{
    using Priority = Operation::QueuePriority;
    struct Case {
        const char* name;
        Priority priority;
    };
    const Case added[] = {
        { "low", Priority::Low }, { "very high", Priority::VeryHigh }, { "normal 1", Priority::Normal },
        { "high", Priority::High }, { "normal 2", Priority::Normal }, { "very low", Priority::VeryLow },
    };
    auto queue = OperationQueue::create();
    // A width of one and a suspended queue mean all six are queued before the first one is picked.
    // Equal priorities keep the order added, so normal 1 comes before normal 2.
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    Log log;
    for (const auto& c : added) {
        auto operation = BlockOperation::blockOperationWithBlock([&log, name = c.name] { log.add(name); });
        operation->setQueuePriority(c.priority);
        queue->addOperation(operation);
    }
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.names, (std::vector<std::string> { "very high", "high", "normal 1", "normal 2", "low", "very low" }));
}

TEST_F(OperationQueueTest, StatesCompletionAndCurrentQueue)
{
    auto queue = OperationQueue::create();
    struct Seen {
        bool executing = false;
        // finished starts as true, so the check below fails if the block never ran.
        bool finished = true;
        std::shared_ptr<OperationQueue> current;
        bool finishedInCompletion = false;
    } seen;
    // The operation is declared before its block, so the block and the completion block can reach
    // it by reference.
    std::shared_ptr<Operation> operation;
    operation = BlockOperation::blockOperationWithBlock([&] {
        seen.executing = operation->isExecuting();
        seen.finished = operation->isFinished();
        seen.current = OperationQueue::currentQueue();
    });
    operation->setCompletionBlock([&] { seen.finishedInCompletion = operation->isFinished(); });
    EXPECT_FALSE(operation->isExecuting());
    queue->addOperation(operation);
    operation->waitUntilFinished();
    EXPECT_TRUE(seen.executing);
    EXPECT_FALSE(seen.finished);
    EXPECT_EQ(seen.current, queue);
    EXPECT_TRUE(seen.finishedInCompletion);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    operation.reset(); // the blocks refer to it

    bool onMain = false;
    std::shared_ptr<OperationQueue> currentOnMain;
    // The block runs only when the test thread pumps the main run loop below.
    OperationQueue::mainQueue()->addOperationWithBlock([&] {
        onMain = ns::isMainThread();
        currentOnMain = OperationQueue::currentQueue();
    });
    // Waiting on the main queue from the main thread raises, because the block could only run on
    // the thread that is waiting.
    EXPECT_THROW(OperationQueue::mainQueue()->waitUntilAllOperationsAreFinished(), ns::Exception) << "would deadlock";
    EXPECT_TRUE(m_main->runUntil([&] { return onMain; }, 30));
    EXPECT_EQ(currentOnMain, OperationQueue::mainQueue());
    EXPECT_EQ(OperationQueue::mainQueue()->maxConcurrentOperationCount(), 1);

    // currentElsewhere starts as queue, so a null result shows the plain thread really overwrote
    // it.
    std::shared_ptr<OperationQueue> currentElsewhere = queue;
    std::thread([&] { currentElsewhere = OperationQueue::currentQueue(); }).join();
    EXPECT_EQ(currentElsewhere, nullptr);
}

TEST_F(OperationQueueTest, BadInputRaisesAClearError)
{
    auto queue = OperationQueue::create();
    auto queued = BlockOperation::blockOperationWithBlock([] { });
    // Setup: queued stays pending on a suspended queue, waiting has an unmet dependency, and done
    // has been started directly, so it is finished.
    queue->setSuspended(true);
    queue->addOperation(queued);
    auto waiting = BlockOperation::blockOperationWithBlock([] { });
    waiting->addDependency(BlockOperation::blockOperationWithBlock([] { }));
    auto done = BlockOperation::blockOperationWithBlock([] { });
    done->start();
    const std::function<void()> cases[] = {
        [&] { queue->addOperation(nullptr); },
        [&] { queue->addOperation(queued); },
        [&] { OperationQueue::create()->addOperation(queued); },
        [&] { queued->start(); },
        [&] { queue->addOperation(done); },
        [&] { done->start(); },
        [&] { waiting->start(); },
        [&] { waiting->addDependency(waiting); },
        [&] { done->addDependency(waiting); },
        [&] { queue->setMaxConcurrentOperationCount(-2); },
        [] { BlockOperation::blockOperationWithBlock(nullptr); },
    };
    // Each case must raise; the index in the message names the one that did not.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(cases[i](), ns::Exception) << "case " << i;
    // Resuming lets queued run, so the queue drains before it is destroyed.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
}

// Finishes when told: its start() hands the work to another thread, as a network request does.
class HandedOffOperation final : public Operation {
public:
    // A concurrent operation's start() returning does not end it. The queue keeps its slot until
    // done() calls markFinished.
    bool isConcurrent() const override { return true; }
    void start() override
    {
        markExecuting();
        started = true;
    }
    // The override counts calls, so the test can prove cancelAllOperations reaches it.
    void cancel() override
    {
        cancelCalls.fetch_add(1);
        markCancelled();
    }
    void done() { markFinished(); }
    std::atomic<bool> started { false };
    std::atomic<int> cancelCalls { 0 };
};

TEST_F(OperationQueueTest, ConcurrentOperationsHoldTheirSlotUntilTheySayTheyFinished)
{
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    auto first = std::make_shared<HandedOffOperation>();
    auto second = std::make_shared<HandedOffOperation>();
    auto after = BlockOperation::blockOperationWithBlock([] { });
    after->addDependency(first);
    queue->addOperation(first);
    queue->addOperation(second);
    queue->addOperation(after);
    // operations() returns the queued operations in the order they were added.
    auto snapshot = queue->operations();
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0], first);
    EXPECT_EQ(snapshot[1], second);
    EXPECT_EQ(snapshot[2], after);
    queue->setSuspended(false);

    // runUntil serves as a bounded wait for the worker to call start().
    ASSERT_TRUE(m_main->runUntil([&] { return first->started.load(); }, 10));
    // start() returned long ago, yet the width of one stays taken.
    EXPECT_TRUE(first->isExecuting());
    // second has not started, because first still holds the only slot.
    EXPECT_FALSE(second->started.load());
    EXPECT_EQ(queue->operationCount(), 3u);

    // An overridden cancel reaches the queue's cancel-all.
    queue->cancelAllOperations();
    EXPECT_EQ(first->cancelCalls.load(), 1);
    EXPECT_TRUE(first->isCancelled());
    // A second done() must leave the operation simply finished.
    first->done();
    first->done();
    EXPECT_TRUE(first->isFinished());
    // The cancelled second one is still started (it decides how to end), then says it finished.
    ASSERT_TRUE(m_main->runUntil([&] { return second->started.load(); }, 10));
    second->done();
    // after depends only on first, which has finished, so it runs and the queue empties.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(after->isFinished());
    EXPECT_TRUE(queue->operations().empty());
}

using DispatchTest = QueueTest;

TEST_F(DispatchTest, SerialQueueRunsBlocksInOrderOneAtATime)
{
    auto queue = dispatch::Queue::createSerial("serial");
    // order has no lock; the serial queue running one block at a time is what keeps it consistent.
    std::vector<int> order;
    std::atomic<int> active { 0 };
    std::atomic<bool> overlapped { false };
    for (int i = 0; i < 200; ++i) {
        dispatch::async(queue, [&, i] {
            if (++active > 1)
                overlapped = true;
            order.push_back(i);
            --active;
        });
    }
    dispatch::sync(queue, [] { }); // after every block queued before it
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
}

// sync() callers from several threads take turns with queued blocks: never two at once.
TEST_F(DispatchTest, SerialQueueSerializesSyncCallersWithQueuedBlocks)
{
    auto queue = dispatch::Queue::createSerial("counter");
    std::atomic<int> active { 0 };
    std::atomic<bool> overlapped { false };
    // counter is a plain long, protected only by the queue's serialization. Four threads make 50
    // sync calls each, plus 50 async blocks: 250 increments in total.
    long counter = 0;
    auto exclusive = [&] {
        if (++active > 1)
            overlapped = true;
        briefWork();
        ++counter;
        --active;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                dispatch::sync(queue, exclusive);
        });
    }
    for (int i = 0; i < 50; ++i)
        dispatch::async(queue, exclusive);
    for (auto& thread : threads)
        thread.join();
    long total = 0;
    // The final value is read on the queue itself, after every earlier block.
    dispatch::sync(queue, [&] { total = counter; });
    EXPECT_EQ(total, 250);
    EXPECT_FALSE(overlapped);
}

TEST_F(DispatchTest, SyncOntoAQueueTheThreadHoldsRunsInlineAndIsCurrentSaysWhich)
{
    auto a = dispatch::Queue::createSerial("a");
    auto b = dispatch::Queue::createSerial("b");
    auto global = dispatch::globalQueue();
    auto main = dispatch::mainQueue();
    struct Observation {
        const char* where;
        std::shared_ptr<dispatch::Queue> queue;
        bool current;
    };
    std::vector<Observation> seen;
    // Each call records isCurrent for four queues, so three calls give 12 entries.
    auto observe = [&](const char* where) {
        for (const auto& queue : { a, b, global, main })
            seen.push_back({ where, queue, queue->isCurrent() });
    };
    bool reentered = false;
    std::atomic<bool> done { false };
    dispatch::async(a, [&] {
        observe("in a");
        dispatch::sync(b, [&] {
            observe("in b from a");
            dispatch::sync(a, [&] { reentered = true; }); // a is held by this thread: inline
        });
        dispatch::async(global, [&] {
            observe("in global");
            done = true;
        });
    });
    EXPECT_TRUE(m_main->runUntil([&] { return done.load(); }, 30));
    EXPECT_TRUE(reentered);

    const std::vector<std::pair<const char*, std::vector<bool>>> expected = {
        // a, b, global, main
        { "in a", { true, false, false, false } },
        { "in b from a", { true, true, false, false } },
        { "in global", { false, false, true, false } },
    };
    ASSERT_EQ(seen.size(), 12U);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Entry i belongs to row i / 4 of expected and to the queue column i % 4.
        const auto& [where, flags] = expected[i / 4];
        EXPECT_STREQ(seen[i].where, where);
        EXPECT_EQ(seen[i].current, flags[i % 4]) << where << ", queue " << seen[i].queue->label();
    }
    // Outside any block, the test thread is the main thread, so only the main queue is current.
    EXPECT_TRUE(main->isCurrent());
    EXPECT_FALSE(a->isCurrent());
}

TEST_F(DispatchTest, SyncRethrowsAndLeavesTheQueueUsable)
{
    auto queue = dispatch::Queue::createSerial("throws");
    // This block keeps the queue busy, so the throwing sync waits behind it.
    dispatch::async(queue, [] { briefWork(); });
    // The exception raised inside the block reaches the sync caller; the next sync shows the queue
    // still runs blocks afterwards.
    EXPECT_THROW(dispatch::sync(queue, [] { ns::Exception::raise(ns::NSGenericException, "inside"); }), ns::Exception);
    bool ran = false;
    dispatch::sync(queue, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(DispatchTest, BackgroundBlocksReachTheMainThread)
{
    std::atomic<bool> syncRanOnMain { false };
    std::atomic<bool> done { false };
    dispatch::async(dispatch::globalQueue(dispatch::QueuePriority::High), [&] {
        // This sync blocks the global worker until the test thread, pumping m_main, runs the block
        // on the main thread.
        dispatch::sync(dispatch::mainQueue(), [&] { syncRanOnMain = ns::isMainThread(); });
        dispatch::async(dispatch::mainQueue(), [&] { done = ns::isMainThread(); });
    });
    EXPECT_TRUE(m_main->runUntil([&] { return done.load(); }, 30));
    EXPECT_TRUE(syncRanOnMain);
}

TEST_F(DispatchTest, BadInputRaisesAClearError)
{
    auto queue = dispatch::Queue::createSerial("q");
    // The cases are a null queue, null blocks for async and sync, a NaN delay, and a priority made
    // by casting 9.
    const std::function<void()> cases[] = {
        [] { dispatch::async(nullptr, [] { }); },
        [&] { dispatch::async(queue, nullptr); },
        [&] { dispatch::sync(queue, nullptr); },
        [&] { dispatch::after(std::nan(""), queue, [] { }); },
        [] { dispatch::globalQueue(static_cast<dispatch::QueuePriority>(9)); },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THROW(cases[i](), ns::Exception) << "case " << i;
}

TEST(LazyTest, MakesItsValueOnceAcrossThreadsAndRetriesAfterAThrow)
{
    std::atomic<int> made { 0 };
    // The first call throws and counts made as 1. After that, eight threads race to make the
    // value.
    ns::Lazy<int> lazy([&] {
        if (++made == 1)
            throw std::runtime_error("first attempt fails");
        return std::make_shared<int>(7);
    });
    EXPECT_THROW(lazy.get(), std::runtime_error);
    std::vector<std::thread> threads;
    std::vector<const int*> seen(8);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = lazy.get().get(); });
    for (auto& thread : threads)
        thread.join();
    // made reaching exactly 2 shows that one more call after the throw succeeded and that the
    // threads then shared its result.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(*lazy.get(), 7);
    // All threads saw the same pointer, so the value was made only once.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const int* value) { return value == lazy.get().get(); }));
}

} // namespace
