/*
 * Runs operations either directly through start() or through an OperationQueue, which picks ready
 * operations by priority up to a width and hands each to the global dispatch queue, or to the main
 * run loop for the main queue. Each operation guards its state with its own mutex, and the queue
 * guards its entries and running count with another; where both are held, in schedule, the queue's
 * is taken first. Finishing an operation runs its completion block, releases its dependents, wakes
 * its waiters and only then tells its queue, which drops the entry and schedules again. A
 * cancelled pending operation counts as ready: it is started and finishes at once without running
 * main.
 */
#include "platform/foundation/operation_queue.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace ns {

namespace {

// Plain pointer: pool threads live until the process ends, so no thread-local with a destructor.
thread_local OperationQueue* t_current_queue = nullptr;

// Call only inside a catch handler: the bare rethrow recovers the exception in flight, so a
// std::exception's message can be printed and anything else is reported without one.
void report(const char* what)
{
    try {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ns::OperationQueue: %s threw: %s\n", what, error.what());
    } catch (...) {
        std::fprintf(stderr, "ns::OperationQueue: %s threw\n", what);
    }
}

} // namespace

// Moves a pending operation out of Pending under the lock and says whether main should run. A
// direct start must not be enqueued and must be pending and ready; the queue's start only needs
// pending, since schedule checked readiness.
bool Operation::begin(bool fromQueue)
{
    std::lock_guard lock(m_mutex);
    if (!fromQueue) {
        if (m_enqueued)
            Exception::raise(NSInvalidArgumentException, "Operation::start: the operation is in a queue, which starts it");
        if (m_state != State::Pending)
            Exception::raise(NSInvalidArgumentException, "Operation::start: the operation already started");
        if (!isReadyLocked())
            Exception::raise(NSInvalidArgumentException, "Operation::start: the operation is not ready");
    } else if (m_state != State::Pending) {
        Exception::raise(NSInvalidArgumentException, "Operation::start: the operation already started");
    }
    // A cancelled operation goes straight to Finished and returns false, so start returns early
    // and its guard still calls finish, which runs the completion block and releases dependents.
    bool execute = !m_cancelled;
    m_state = execute ? State::Executing : State::Finished;
    return execute;
}

void Operation::start()
{
    bool fromQueue;
    {
        std::lock_guard lock(m_mutex);
        // The flag is consumed here, so a later direct call on the same operation is not taken for
        // the queue's.
        fromQueue = std::exchange(m_starting_from_queue, false);
    }
    bool execute = begin(fromQueue);
    // The guard calls finish on every exit, a throw from main included, so a failing
    // non-concurrent operation still completes and frees its dependents and queue slot.
    struct Finish {
        Operation& operation;
        bool now;
        ~Finish()
        {
            if (now)
                operation.finish();
        }
    } finish { *this, true };
    if (!execute)
        return;
    if (isConcurrent()) {
        // Work begun elsewhere ends with markFinished(); only a throw ends it here.
        main();
        finish.now = false;
        return;
    }
    main();
}

// Sets the flag start reads, so begin applies the queue's check rather than the direct-start one.
void Operation::runFromQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_starting_from_queue = true;
    }
    start();
    std::lock_guard lock(m_mutex);
    m_starting_from_queue = false;
}

// Moves Pending to Executing without the cancellation check begin makes; it raises if the
// operation already left Pending, or if it is enqueued and not on the queue's start path.
void Operation::markExecuting()
{
    bool fromQueue;
    {
        std::lock_guard lock(m_mutex);
        fromQueue = std::exchange(m_starting_from_queue, false);
        if (m_state != State::Pending)
            Exception::raise(NSInvalidArgumentException, "Operation::markExecuting: the operation already started");
        if (!fromQueue && m_enqueued)
            Exception::raise(NSInvalidArgumentException, "Operation::start: the operation is in a queue, which starts it");
        m_state = State::Executing;
    }
}

// An operation already finished returns here, so run's markFinished after a throw does not run
// finish a second time when start's guard already did.
void Operation::markFinished()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return;
    }
    finish();
}

// Only sets the flag: a running operation keeps running. A pending one becomes ready through
// isReadyLocked, so its queue is asked to schedule it, and begin then finishes it without main.
void Operation::markCancelled()
{
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return;
        m_cancelled = true;
        queue = m_queue.lock();
    }
    if (queue)
        queue->schedule();
}

// The completion block is moved out and cleared, so it runs once and outside the lock. m_settled,
// which waiters and addDependency watch, is set only after the block has run.
void Operation::finish()
{
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Finished;
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (completion) {
        try {
            completion();
        } catch (...) {
            report("a completion block");
        }
    }
    std::vector<std::weak_ptr<Operation>> dependents;
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        m_settled = true;
        // Dependents are taken under the lock and told after it is released, because
        // dependencyFinished locks each dependent and may call into its queue.
        dependents.swap(m_dependents);
        m_settled_condition.notify_all();
        if (m_enqueued)
            queue = m_queue.lock();
    }
    for (auto& dependent : dependents) {
        if (auto operation = dependent.lock())
            operation->dependencyFinished();
    }
    // The queue hears last, so the entry stays counted as running until the completion block and
    // dependents are done.
    if (queue)
        queue->operationFinished(shared_from_this());
}

// Called once per counted dependency. When the count reaches zero the operation becomes ready and
// its queue, if any, reschedules; an operation in no queue simply becomes startable.
void Operation::dependencyFinished()
{
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        --m_unfinished_dependencies;
        if (isReadyLocked())
            queue = m_queue.lock();
    }
    if (queue)
        queue->schedule();
}

void Operation::cancel()
{
    markCancelled();
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

bool Operation::isReady() const
{
    std::lock_guard lock(m_mutex);
    return isReadyLocked();
}

bool Operation::isReadyLocked() const
{
    // For example, with two dependencies of which one has finished, the count is 1, so the
    // operation is not ready unless it is cancelled.
    return m_state == State::Pending && (m_cancelled || m_unfinished_dependencies <= 0);
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        Exception::raise(NSInvalidArgumentException, "Operation::addDependency: the operation is nil");
    if (operation.get() == this)
        Exception::raise(NSInvalidArgumentException, "Operation::addDependency: an operation cannot depend on itself");
    // scoped_lock takes both mutexes without deadlock, whichever order two threads lock the same
    // pair in.
    std::scoped_lock lock(m_mutex, operation->m_mutex);
    if (m_state != State::Pending)
        Exception::raise(NSInvalidArgumentException, "Operation::addDependency: the operation already started");
    // A repeated dependency is ignored, so each one is counted once.
    if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) != m_dependencies.end())
        return;
    m_dependencies.push_back(operation);
    // A dependency that has already settled is recorded but not counted, so adding a finished
    // operation leaves this one ready.
    if (!operation->m_settled) {
        operation->m_dependents.push_back(weak_from_this());
        ++m_unfinished_dependencies;
    }
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        return;
    std::shared_ptr<OperationQueue> queue;
    {
        std::scoped_lock lock(m_mutex, operation->m_mutex);
        auto found = std::find(m_dependencies.begin(), m_dependencies.end(), operation);
        if (found == m_dependencies.end())
            return;
        m_dependencies.erase(found);
        if (!operation->m_settled) {
            // Dropping the weak link stops the dependency's later finish from decrementing this
            // count a second time.
            std::erase_if(operation->m_dependents, [this](const std::weak_ptr<Operation>& dependent) { return dependent.lock().get() == this; });
            --m_unfinished_dependencies;
        }
        if (isReadyLocked())
            queue = m_queue.lock();
    }
    if (queue)
        queue->schedule();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

Operation::QueuePriority Operation::queuePriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void Operation::setQueuePriority(QueuePriority priority)
{
    std::lock_guard lock(m_mutex);
    m_priority = priority;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::waitUntilFinished()
{
    UntimedWait untimed;
    std::unique_lock lock(m_mutex);
    // Waits on m_settled rather than the state, so it returns only after the completion block has
    // run.
    m_settled_condition.wait(lock, [this] { return m_settled; });
}

std::shared_ptr<BlockOperation> BlockOperation::blockOperationWithBlock(std::function<void()> block)
{
    if (!block)
        Exception::raise(NSInvalidArgumentException, "BlockOperation: the block is empty");
    return std::make_shared<BlockOperation>(Token {}, std::move(block));
}

BlockOperation::BlockOperation(Token, std::function<void()> block)
    : m_block(std::move(block))
{
}

void BlockOperation::main()
{
    m_block();
}

OperationQueue::OperationQueue(Token, bool main)
    : m_main(main)
{
}

std::shared_ptr<OperationQueue> OperationQueue::create()
{
    return std::make_shared<OperationQueue>(Token {}, false);
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue()
{
    // The queue is allocated once and never destroyed.
    static auto* queue = new std::shared_ptr<OperationQueue>(std::make_shared<OperationQueue>(Token {}, true));
    return *queue;
}

std::shared_ptr<OperationQueue> OperationQueue::currentQueue()
{
    // Set by run on the thread executing an operation; run's caller holds a shared_ptr to the
    // queue, so shared_from_this is valid here.
    if (t_current_queue)
        return t_current_queue->shared_from_this();
    if (isMainThread())
        return mainQueue();
    return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        Exception::raise(NSInvalidArgumentException, "OperationQueue::addOperation: the operation is nil");
    {
        // Once enqueued is set, a second addOperation or a direct start of this operation raises.
        std::lock_guard lock(operation->m_mutex);
        if (operation->m_enqueued)
            Exception::raise(NSInvalidArgumentException, "OperationQueue::addOperation: the operation is already in a queue");
        if (operation->m_state != Operation::State::Pending)
            Exception::raise(NSInvalidArgumentException, "OperationQueue::addOperation: the operation already started");
        operation->m_enqueued = true;
        operation->m_queue = weak_from_this();
    }
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({ operation, false });
    }
    schedule();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> operations;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            operations.push_back(entry.operation);
    }
    for (const auto& operation : operations)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_mutex);
    // An empty queue returns at once, even the main queue on the main thread.
    if (m_entries.empty())
        return;
    // The main queue's operations run on the main run loop, so waiting for them on the main thread
    // would never end.
    if (m_main && isMainThread())
        Exception::raise(NSInternalInconsistencyException, "OperationQueue::waitUntilAllOperationsAreFinished: the main queue cannot be waited for on the main thread");
    lock.unlock();
    UntimedWait untimed;
    lock.lock();
    // Woken by operationFinished when the last entry leaves.
    m_idle_condition.wait(lock, [this] { return m_entries.empty(); });
}

size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Operation>> operations;
    operations.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        operations.push_back(entry.operation);
    return operations;
}

long OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_main ? 1 : m_max_concurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(long count)
{
    // DefaultMaxConcurrentOperationCount is the smallest accepted value. The main queue keeps a
    // width of 1 whatever is set.
    if (count < DefaultMaxConcurrentOperationCount)
        Exception::raise(NSInvalidArgumentException, "OperationQueue::setMaxConcurrentOperationCount: " + std::to_string(count) + " is not a width");
    if (m_main)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_max_concurrent = count;
    }
    schedule();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_mutex);
        m_suspended = suspended;
    }
    if (!suspended)
        schedule();
}

size_t OperationQueue::widthLocked() const
{
    if (m_main)
        return 1;
    if (m_max_concurrent == DefaultMaxConcurrentOperationCount)
        return std::max(2U, std::thread::hardware_concurrency());
    return static_cast<size_t>(m_max_concurrent);
}

// Each pass of the loop takes one unstarted ready entry of the highest priority, the earliest
// among equals, and marks it started and running, until the width is filled or nothing is ready.
// For example, with width 2, one running, and entries Normal ready, High not ready, High ready,
// the third is picked. Dispatch happens after the lock is released.
void OperationQueue::schedule()
{
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(m_mutex);
        while (!m_suspended && m_running < widthLocked()) {
            Entry* best = nullptr;
            auto bestPriority = Operation::QueuePriority::Normal;
            for (auto& entry : m_entries) {
                if (entry.started)
                    continue;
                // Only a higher priority takes the place of the best so far: a queue of
                // many waiting requests is scanned without locking each of them.
                if (best && entry.operation->m_priority.load(std::memory_order_relaxed) <= bestPriority)
                    continue;
                std::lock_guard operationLock(entry.operation->m_mutex);
                if (!entry.operation->isReadyLocked())
                    continue;
                if (!best || entry.operation->m_priority > bestPriority) {
                    best = &entry;
                    bestPriority = entry.operation->m_priority;
                }
            }
            if (!best)
                break;
            best->started = true;
            ++m_running;
            starting.push_back(best->operation);
        }
    }
    auto self = shared_from_this();
    for (auto& operation : starting) {
        // The closure holds both the queue and the operation, so neither is destroyed before it
        // runs.
        auto body = [self, operation] { self->run(operation); };
        if (m_main)
            RunLoop::main()->perform(std::move(body));
        else
            dispatch::async(dispatch::globalQueue(), std::move(body));
    }
}

void OperationQueue::run(const std::shared_ptr<Operation>& operation)
{
    // The previous value is restored afterwards, so an operation run inside another, as on the
    // main run loop, leaves the outer queue current.
    auto previous = std::exchange(t_current_queue, this);
    try {
        operation->runFromQueue();
    } catch (...) {
        report("an operation");
        // A concurrent operation whose start threw never says it finished.
        operation->markFinished();
    }
    t_current_queue = previous;
}

// Only entries marked started count in m_running; removing one frees a slot, so schedule runs
// again.
void OperationQueue::operationFinished(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.operation == operation; });
        if (found == m_entries.end())
            return;
        if (found->started)
            --m_running;
        m_entries.erase(found);
        if (m_entries.empty())
            m_idle_condition.notify_all();
    }
    schedule();
}

} // namespace ns
