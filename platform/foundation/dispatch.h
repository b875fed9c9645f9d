// Dispatch queues: blocks run later, in parallel on the global queues, one at a time and in order
// on a serial queue, or on the main thread's loop for the main queue (in the common modes).
// Background blocks run on a shared pool of threads. A block that throws on a background queue
// is reported on stderr; the queue goes on.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ns {

namespace dispatch {

enum class QueuePriority { High, Default, Low, Background };

class Queue : public std::enable_shared_from_this<Queue> {
public:
    static std::shared_ptr<Queue> createSerial(std::string label);

    const std::string& label() const { return m_label; }
    // Whether the calling thread runs a block of this queue now, including a block that went on
    // to sync onto another queue (the queue stays held by it). For the main queue: whether this
    // is the main thread.
    bool isCurrent() const;

    enum class Kind { Main, Global, Serial };
    struct Token { };
    Queue(Token, Kind kind, std::string label, QueuePriority priority);
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

private:
    friend void async(const std::shared_ptr<Queue>&, std::function<void()>);
    friend void sync(const std::shared_ptr<Queue>&, std::function<void()>);
    struct SyncGate;
    // A block, or the place of a sync caller that waits for its turn.
    struct Item {
        std::function<void()> block;
        std::shared_ptr<SyncGate> gate;
    };
    class Scope;
    void drain();
    void syncSerial(const std::function<void()>& block);

    const Kind m_kind;
    const std::string m_label;
    const QueuePriority m_priority;
    // A serial queue's blocks; draining while a pool thread (or a sync caller) works them off.
    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_draining = false;
};

std::shared_ptr<Queue> mainQueue();
// The concurrent queues, one per priority.
std::shared_ptr<Queue> globalQueue(QueuePriority priority = QueuePriority::Default);

// Runs `block` on `queue` later. A nil queue or an empty block raises NSInvalidArgumentException.
void async(const std::shared_ptr<Queue>& queue, std::function<void()> block);
// Runs `block` on `queue` and waits for it, on the calling thread where the queue allows it;
// exceptions reach the caller. Onto a queue the calling thread already runs (isCurrent), the
// block runs inline instead of deadlocking.
void sync(const std::shared_ptr<Queue>& queue, std::function<void()> block);
// Runs `block` on `queue` once `delaySeconds` have passed on the process clock.
void after(double delaySeconds, const std::shared_ptr<Queue>& queue, std::function<void()> block);

} // namespace dispatch

// A value made on first use, once, even when several threads ask at the same time; what
// dispatch_once guards in the platform's singletons. If making it throws, the next call tries again.
//     static ns::Lazy<Catalog> shared([] { return Catalog::create(); });
//     shared.get()->...
template <class T>
class Lazy {
public:
    explicit Lazy(std::function<std::shared_ptr<T>()> make)
        : m_make(std::move(make))
    {
    }

    const std::shared_ptr<T>& get()
    {
        std::call_once(m_once, [this] { m_value = m_make(); });
        return m_value;
    }
    T* operator->() { return get().get(); }

private:
    std::once_flag m_once;
    std::function<std::shared_ptr<T>()> m_make;
    std::shared_ptr<T> m_value;
};

} // namespace ns
