// Locks. Lock and RecursiveLock meet the standard's Lockable requirements, so std::lock_guard and
// std::unique_lock take them. Misuse is reported, never undefined: locking a Lock again on the
// thread that holds it, or unlocking a lock the thread does not hold, raises
// NSInternalInconsistencyException (instead of deadlocking or corrupting the lock).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace ns {

class Lock {
public:
    void lock();
    void unlock();
    bool tryLock();
    bool try_lock() { return tryLock(); }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
};

class RecursiveLock {
public:
    void lock();
    void unlock();
    bool tryLock();
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
    // Touched by the owning thread only.
    int m_depth = 0;
};

namespace detail {

// Holds the recursive lock that belongs to an object's identity, from a table shared by the
// process; entries live while someone holds or waits for them.
class SynchronizedScope {
public:
    explicit SynchronizedScope(const void* object);
    ~SynchronizedScope();
    SynchronizedScope(const SynchronizedScope&) = delete;
    SynchronizedScope& operator=(const SynchronizedScope&) = delete;

private:
    const void* m_object;
    void* m_entry;
};

} // namespace detail

// Runs `body` holding the recursive lock of `object`'s identity and answers what it returns; the
// lock is released even when `body` throws. Distinct objects never share a lock, so nesting
// synchronized blocks of different objects deadlocks only where the same nesting of any two locks
// would. A null object locks nothing, as the platform's @synchronized(nil) does.
template <class Body>
decltype(auto) synchronized(const void* object, Body&& body)
{
    detail::SynchronizedScope scope(object);
    return std::forward<Body>(body)();
}

} // namespace ns
