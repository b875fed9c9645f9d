/*
 * Runs dispatch queues on one process-wide pool of detached threads plus one timer thread. Blocks
 * on a global queue go straight to the pool by priority. A serial queue keeps its own item list
 * and has at most one drainer at a time, either a pool thread or a sync caller, marked by
 * m_draining; sync callers on a busy serial queue wait in that list as gate items and run their
 * block on their own thread when their turn comes. A thread-local chain of Scope objects records
 * which queues the current thread is running, and isCurrent and the inline path of sync rely on
 * it.
 */
#include "platform/foundation/dispatch.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <pthread.h>
#include <thread>
#include <vector>

namespace ns {

namespace detail {

// Lets the timer thread call its loop's serveForever through this detail type; the call never
// returns.
struct RunLoopAccess {
    [[noreturn]] static void serveForever(RunLoop& loop) { loop.serveForever(); }
};

} // namespace detail

namespace dispatch {

namespace {

// Keeps any exception from leaving a pool thread or the drain loop: it is printed to stderr with
// the queue's label, and the next job goes on. sync does not go through here, so its exceptions
// reach the caller.
void runReporting(const std::function<void()>& block, const std::string& label)
{
    try {
        block();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ns::dispatch %s: uncaught exception: %s\n", label.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "ns::dispatch %s: uncaught exception\n", label.c_str());
    }
}

// The threads behind every background queue. It grows while jobs outnumber idle threads, up to
// a bound that keeps a storm of blocking blocks from exhausting the process; idle threads stay.
class WorkerPool {
public:
    static WorkerPool& shared()
    {
        // Never destroyed: its threads outlive static destruction.
        static auto* pool = new WorkerPool;
        return *pool;
    }

    // Jobs go into one deque per priority, indexed by the enum value. A thread starts only while
    // queued jobs outnumber idle threads and fewer than 64 exist. With 1 idle thread and this job
    // making 2 queued, 2 > 1 and a thread is made; with 2 idle and 2 queued, a sleeper is woken
    // instead. A new thread counts in m_threads at once, but in m_idle only when it first waits.
    void submit(QueuePriority priority, std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs[static_cast<size_t>(priority)].push_back(std::move(job));
        ++m_queued;
        if (m_queued > m_idle && m_threads < MaxThreads) {
            std::thread([this] { work(); }).detach();
            ++m_threads;
        } else {
            m_ready.notify_one();
        }
    }

private:
    static constexpr int MaxThreads = 64;

    // Each thread loops for good and counts itself idle while it waits. It takes the front job of
    // the first non-empty deque in index order, so High goes before Default, Low and Background;
    // one is non-empty because m_queued > 0. The job runs with the mutex released, so other
    // threads can submit and take jobs meanwhile.
    void work()
    {
        ::pthread_setname_np(::pthread_self(), "ns.dispatch");
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_ready.wait(lock, [this] { return m_queued > 0; });
            --m_idle;
            auto queue = std::find_if(m_jobs.begin(), m_jobs.end(), [](const auto& jobs) { return !jobs.empty(); });
            auto job = std::move(queue->front());
            queue->pop_front();
            --m_queued;
            lock.unlock();
            job();
            // Drops the finished job and its captures before the lock is retaken and the thread
            // waits, instead of holding them until the next job replaces it.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::array<std::deque<std::function<void()>>, 4> m_jobs;
    size_t m_queued = 0;
    size_t m_idle = 0;
    int m_threads = 0;
};


// Fires dispatch::after timers for the background queues.
std::shared_ptr<RunLoop> timerLoop()
{
    // Built once through the static's initialisation, and the pointer is never freed, like the
    // pool. The promise hands the new thread's own run loop back, and started.get() makes the
    // first caller wait until that loop exists.
    static auto* loop = [] {
        std::promise<std::shared_ptr<RunLoop>> ready;
        auto started = ready.get_future();
        // The thread counts as work until it first waits, so a virtual clock cannot pass a
        // timer added before the loop runs.
        detail::beginWork();
        std::thread([ready = std::move(ready)]() mutable {
            detail::AdoptedWork work;
            ::pthread_setname_np(::pthread_self(), "ns.dispatch.tm");
            auto loop = RunLoop::current();
            ready.set_value(loop);
            detail::RunLoopAccess::serveForever(*loop);
        }).detach();
        return new std::shared_ptr<RunLoop>(started.get());
    }();
    return *loop;
}

// Shared by async, sync and after. A nil queue or an empty block raises
// NSInvalidArgumentException, with the calling function's name in the message, before anything is
// queued.
void checkArguments(const std::shared_ptr<Queue>& queue, const std::function<void()>& block, const char* what)
{
    if (!queue)
        Exception::raise(NSInvalidArgumentException, std::string("dispatch::") + what + ": the queue is nil");
    if (!block)
        Exception::raise(NSInvalidArgumentException, std::string("dispatch::") + what + ": the block is empty");
}

} // namespace

// Handshake between a sync caller queued on a serial queue and the drainer. reached tells the
// caller its turn has come; finished, guarded by mutex and signalled through condition, tells the
// drainer the caller's block is done.
struct Queue::SyncGate {
    detail::Handoff reached;
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
};

// Marks the calling thread as running a block of the queue. The scopes chain on the stack:
// a thread-local that needs no destructor, as pool threads live until the process ends.
class Queue::Scope {
public:
    // Pushes this scope onto the thread's chain, and the destructor pops it, so scopes must end in
    // reverse order, as stack objects do.
    explicit Scope(const Queue& queue)
        : m_queue(&queue)
        , m_outer(s_innermost)
    {
        s_innermost = this;
    }
    ~Scope() { s_innermost = m_outer; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Walks the whole chain, not just the innermost scope, so a thread that runs a block of queue
    // A and syncs from it onto B still holds A.
    static bool holds(const Queue& queue)
    {
        for (const Scope* scope = s_innermost; scope; scope = scope->m_outer) {
            if (scope->m_queue == &queue)
                return true;
        }
        return false;
    }

private:
    static thread_local const Scope* s_innermost;
    const Queue* m_queue;
    const Scope* m_outer;
};

thread_local const Queue::Scope* Queue::Scope::s_innermost = nullptr;

Queue::Queue(Token, Kind kind, std::string label, QueuePriority priority)
    : m_kind(kind)
    , m_label(std::move(label))
    , m_priority(priority)
{
}

std::shared_ptr<Queue> Queue::createSerial(std::string label)
{
    return std::make_shared<Queue>(Token {}, Kind::Serial, std::move(label), QueuePriority::Default);
}

// The main queue is judged by thread alone; every other kind is judged by the scope chain.
bool Queue::isCurrent() const
{
    if (m_kind == Kind::Main)
        return isMainThread();
    return Scope::holds(*this);
}

// Works the serial queue's items off one at a time on one thread until the list is empty.
// m_draining is cleared under the same lock as the empty check, so an async arriving afterwards
// finds the queue idle and starts a new drain.
void Queue::drain()
{
    for (;;) {
        Item item;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty()) {
                m_draining = false;
                return;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        if (item.gate) {
            // A sync caller's turn: it runs its block on its own thread while we hold the queue.
            auto& gate = *item.gate;
            // Wakes the sync caller, then blocks this thread until the caller's Release marks the
            // gate finished, so no other item of the queue runs meanwhile.
            gate.reached.complete();
            std::unique_lock lock(gate.mutex);
            gate.condition.wait(lock, [&] { return gate.finished; });
            continue;
        }
        // Paired with the beginWork that async made for this item. The scope makes isCurrent true
        // while the block runs.
        detail::AdoptedWork work;
        Scope scope(*this);
        runReporting(item.block, m_label);
    }
}

// Takes the queue for the calling thread. When the queue is idle, the caller claims m_draining
// itself and runs at once; when it is busy, the caller queues a gate and waits until the drainer
// reaches it, after every item queued before it.
void Queue::syncSerial(const std::function<void()>& block)
{
    std::shared_ptr<SyncGate> gate;
    {
        std::lock_guard lock(m_mutex);
        if (m_draining) {
            gate = std::make_shared<SyncGate>();
            m_items.push_back({ nullptr, gate });
        } else {
            m_draining = true; // idle: the caller holds the queue itself
        }
    }
    if (gate)
        gate->reached.wait();
    // Runs whether block returns or throws. With a gate, it lets the drainer go on. Without one,
    // the caller was the drainer: it clears m_draining if nothing arrived meanwhile, or else hands
    // the remaining items to a pool thread, keeping the queue alive through shared_from_this.
    struct Release {
        Queue& queue;
        SyncGate* gate;
        ~Release()
        {
            if (gate) {
                std::lock_guard lock(gate->mutex);
                gate->finished = true;
                gate->condition.notify_all();
                return;
            }
            std::lock_guard lock(queue.m_mutex);
            if (queue.m_items.empty())
                queue.m_draining = false;
            else
                WorkerPool::shared().submit(queue.m_priority, [self = queue.shared_from_this()] { self->drain(); });
        }
    } release { *this, gate.get() };
    // Declared after release, so the scope is popped before the queue is let go.
    Scope scope(*this);
    block();
}

std::shared_ptr<Queue> mainQueue()
{
    // Made once and never freed.
    static auto* queue = new std::shared_ptr<Queue>(std::make_shared<Queue>(Queue::Token {}, Queue::Kind::Main, "main", QueuePriority::Default));
    return *queue;
}

std::shared_ptr<Queue> globalQueue(QueuePriority priority)
{
    // One queue per priority, in the enum's order, so the enum value is the index.
    static auto* queues = [] {
        auto make = [](const char* label, QueuePriority priority) { return std::make_shared<Queue>(Queue::Token {}, Queue::Kind::Global, label, priority); };
        return new std::array<std::shared_ptr<Queue>, 4> {
            make("global.high", QueuePriority::High),
            make("global.default", QueuePriority::Default),
            make("global.low", QueuePriority::Low),
            make("global.background", QueuePriority::Background),
        };
    }();
    auto index = static_cast<size_t>(priority);
    // A priority cast from a value outside the four named ones raises instead of reading past the
    // array.
    if (index >= queues->size())
        Exception::raise(NSInvalidArgumentException, "dispatch::globalQueue: unknown priority");
    return (*queues)[index];
}

void async(const std::shared_ptr<Queue>& queue, std::function<void()> block)
{
    checkArguments(queue, block, "async");
    switch (queue->m_kind) {
    case Queue::Kind::Main:
        RunLoop::main()->perform(std::move(block));
        return;
    case Queue::Kind::Global:
        // Counted as work before the job is submitted; the job's AdoptedWork pairs with it.
        detail::beginWork();
        // The job captures the queue's shared_ptr, so the queue lives until the block has run, and
        // the scope makes isCurrent true inside it.
        WorkerPool::shared().submit(queue->m_priority, [queue, block = std::move(block)] {
            detail::AdoptedWork work;
            Queue::Scope scope(*queue);
            runReporting(block, queue->m_label);
        });
        return;
    case Queue::Kind::Serial: {
        bool start = false;
        {
            std::lock_guard lock(queue->m_mutex);
            // The item and its work count are added under the queue's lock. Only the call that
            // finds the queue idle sets m_draining and submits a drain, outside the lock, so at
            // most one drain runs at a time.
            detail::beginWork();
            queue->m_items.push_back({ std::move(block), nullptr });
            if (!queue->m_draining)
                start = queue->m_draining = true;
        }
        if (start)
            WorkerPool::shared().submit(queue->m_priority, [queue] { queue->drain(); });
        return;
    }
    }
}

void sync(const std::shared_ptr<Queue>& queue, std::function<void()> block)
{
    checkArguments(queue, block, "sync");
    // Checked first for every kind: a sync onto a queue this thread already holds runs the block
    // right here instead of waiting on itself.
    if (queue->isCurrent()) {
        block();
        return;
    }
    switch (queue->m_kind) {
    case Queue::Kind::Main:
        runOnMain(std::move(block), true);
        return;
    case Queue::Kind::Global: {
        // A global queue runs its blocks in parallel anyway, so a sync block runs on the caller's
        // thread under a scope, without entering the pool.
        Queue::Scope scope(*queue);
        block();
        return;
    }
    case Queue::Kind::Serial:
        queue->syncSerial(block);
        return;
    }
}

void after(double delaySeconds, const std::shared_ptr<Queue>& queue, std::function<void()> block)
{
    checkArguments(queue, block, "after");
    // Compared by pointer with the one main queue. Its timer fires on the main loop in the common
    // modes and runs the block there directly.
    if (queue == mainQueue()) {
        auto timer = Timer::timerWithTimeInterval(delaySeconds, false, [block = std::move(block)](Timer&) { block(); });
        RunLoop::main()->addTimer(timer, RunLoopCommonModes);
        return;
    }
    // Any other queue's timer fires on the timer thread and only re-submits the block with async,
    // so the block itself never runs on the timer thread.
    auto timer = Timer::timerWithTimeInterval(delaySeconds, false, [queue, block = std::move(block)](Timer&) { async(queue, block); });
    timerLoop()->addTimer(timer, DefaultRunLoopMode);
}

} // namespace dispatch

} // namespace ns
