// ns::OperationQueue and its operations.
//
// For: units of work with a life the caller can watch and steer — cancel them, make one wait for
// others (dependencies, also across queues), rank them (queue priority), learn when they end
// (completion block) — run with a bounded width: never more than maxConcurrentOperationCount
// operations of one queue execute at once.
// Not for: fire-and-forget blocks (dispatch::async) or work bound to a thread's loop (RunLoop).
// Rules:
//  - Operations of a background queue run on the dispatch pool's threads; those of mainQueue()
//    run on the main thread's loop (in the common modes), one at a time.
//  - Among the ready operations, a queue starts the highest priority first, then the earliest added.
//  - Cancelling does not stop a running operation (its main() can poll isCancelled()); a pending
//    one becomes ready, dependencies or not, and finishes without running main(). Completion
//    blocks run either way, on the thread that finished the operation.
//  - An exception escaping an operation's main() on a queue is reported on stderr and the
//    operation finishes; started by hand with start(), it reaches the caller.
//  - An operation that finishes when it says so answers isConcurrent() true: its start() (or the
//    main() of the base start()) begins work elsewhere and it stays executing until it calls
//    markFinished(). A subclass may override start() and cancel(); a queue calls start().
//  - Waiting (waitUntilFinished, waitUntilAllOperationsAreFinished) blocks the calling thread, so
//    it must not be the thread the operations need: never wait on the main queue from main.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ns {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs main() on the calling thread, or only finishes when cancelled. Raises
    // NSInvalidArgumentException when the operation already started, or is not ready, or is in
    // a queue (which starts it itself). An operation that isConcurrent() stays executing after
    // main() returns, until markFinished().
    virtual void start();
    virtual void cancel();
    // True for an operation that finishes when it says so (markFinished()).
    virtual bool isConcurrent() const { return false; }
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // Not started, and cancelled or every dependency finished.
    bool isReady() const;

    // The operation starts only after `operation` finished. Adding itself, nil, or a dependency
    // to an operation that already started raises NSInvalidArgumentException. Cycles never start.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    QueuePriority queuePriority() const;
    void setQueuePriority(QueuePriority priority);
    // Runs once the operation finished (isFinished() already answers true), before those waiting
    // for it wake.
    void setCompletionBlock(std::function<void()> block);

    void waitUntilFinished();

protected:
    Operation() = default;
    // The work; the base does nothing.
    virtual void main() { }
    // For an overriding start(): the operation now executes. Raises NSInvalidArgumentException
    // when it already started.
    void markExecuting();
    // Ends an operation that finishes when it says so (and one that never started): its
    // completion block runs, its queue lets it go, its dependents may start. Once only.
    void markFinished();
    // Sets the cancelled flag only, for an overriding cancel().
    void markCancelled();

private:
    friend class OperationQueue;
    enum class State { Pending, Executing, Finished };

    bool isReadyLocked() const;
    void finish();
    // Checks and moves to executing (or finished, when cancelled); answers whether to run main().
    bool begin(bool fromQueue);
    void dependencyFinished();
    // Starts main(); called by a queue, which reports what it throws.
    void runFromQueue();

    mutable std::mutex m_mutex;
    std::condition_variable m_settled_condition;
    State m_state = State::Pending;
    bool m_cancelled = false;
    // Finished, its completion block run, its waiters and dependents told.
    bool m_settled = false;
    // Written under m_mutex; read without it by the queue's scan, which skips the operations that
    // cannot outrank its best so far without taking their locks.
    std::atomic<QueuePriority> m_priority { QueuePriority::Normal };
    std::function<void()> m_completion;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::weak_ptr<Operation>> m_dependents;
    int m_unfinished_dependencies = 0;
    std::weak_ptr<OperationQueue> m_queue;
    bool m_enqueued = false;
    // Set while a queue calls start().
    bool m_starting_from_queue = false;
};

class BlockOperation final : public Operation {
public:
    // An empty block raises NSInvalidArgumentException.
    static std::shared_ptr<BlockOperation> blockOperationWithBlock(std::function<void()> block);

    struct Token { };
    BlockOperation(Token, std::function<void()> block);

protected:
    void main() override;

private:
    std::function<void()> m_block;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    // A width the queue chooses: the machine's cores, at least two.
    static constexpr long DefaultMaxConcurrentOperationCount = -1;

    static std::shared_ptr<OperationQueue> create();
    static std::shared_ptr<OperationQueue> mainQueue();
    // The queue running the calling operation; the main queue on the main thread; else nil.
    static std::shared_ptr<OperationQueue> currentQueue();

    // An operation goes into one queue, once; nil, or one already queued or started,
    // raises NSInvalidArgumentException.
    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperationWithBlock(std::function<void()> block);
    virtual void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    // The operations added and not yet finished, executing ones included.
    size_t operationCount() const;
    // The same operations, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;

    long maxConcurrentOperationCount() const;
    // 0 runs nothing; below -1 raises NSInvalidArgumentException. The main queue's width stays 1.
    void setMaxConcurrentOperationCount(long count);
    bool isSuspended() const;
    // A suspended queue starts no operation; those executing go on.
    virtual void setSuspended(bool suspended);

    struct Token { };
    OperationQueue(Token, bool main);
    virtual ~OperationQueue() = default;
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

private:
    friend class Operation;
    // An operation of this queue finished.
    void operationFinished(const std::shared_ptr<Operation>& operation);
    size_t widthLocked() const;
    // Starts ready operations while the width allows.
    void schedule();
    void run(const std::shared_ptr<Operation>& operation);

    const bool m_main;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle_condition;
    // Not yet finished, in the order added.
    struct Entry {
        std::shared_ptr<Operation> operation;
        bool started;
    };
    std::vector<Entry> m_entries;
    size_t m_running = 0;
    long m_max_concurrent = DefaultMaxConcurrentOperationCount;
    bool m_suspended = false;
};

} // namespace ns
