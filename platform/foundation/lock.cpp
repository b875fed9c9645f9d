/*
 * Lock and RecursiveLock wrap a standard mutex and record the owning thread in an atomic, so that
 * misuse is caught before the mutex is touched. SynchronizedScope gives each object address a
 * recursive mutex from a process-wide table. It counts the users of each entry so that an entry is
 * erased only when nobody holds or waits for it.
 */
#include "platform/foundation/lock.h"

#include "platform/foundation/object.h"

#include <unordered_map>

namespace ns {

void Lock::lock()
{
    // Checked before locking, because a second lock by the owner would otherwise block forever on
    // the non-recursive mutex.
    if (m_owner.load() == std::this_thread::get_id())
        Exception::raise(NSInternalInconsistencyException, "Lock::lock: the lock is already held by this thread");
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
}

void Lock::unlock()
{
    if (m_owner.load() != std::this_thread::get_id())
        Exception::raise(NSInternalInconsistencyException, "Lock::unlock: the lock is not held by this thread");
    // The owner is cleared before the mutex is released, because afterwards another thread may
    // already have stored its own id.
    m_owner.store(std::thread::id {});
    m_mutex.unlock();
}

bool Lock::tryLock()
{
    // Unlike lock, a retry by the owner answers false instead of raising.
    if (m_owner.load() == std::this_thread::get_id())
        return false;
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    return true;
}

void RecursiveLock::lock()
{
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
}

void RecursiveLock::unlock()
{
    if (m_owner.load() != std::this_thread::get_id())
        Exception::raise(NSInternalInconsistencyException, "RecursiveLock::unlock: the lock is not held by this thread");
    // Two locks and one unlock leave depth 1 with the owner in place; only the last unlock clears
    // it.
    if (--m_depth == 0)
        m_owner.store(std::thread::id {});
    m_mutex.unlock();
}

bool RecursiveLock::tryLock()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return true;
}

namespace detail {

namespace {

struct SynchronizedEntry {
    std::recursive_mutex mutex;
    int users = 0;
};

struct SynchronizedTable {
    std::mutex mutex;
    // Node-based: an entry stays where it is while others come and go.
    std::unordered_map<const void*, SynchronizedEntry> entries;

    static SynchronizedTable& shared()
    {
        static auto* table = new SynchronizedTable;
        return *table;
    }
};

} // namespace

SynchronizedScope::SynchronizedScope(const void* object)
    : m_object(object)
    , m_entry(nullptr)
{
    if (!object)
        return;
    auto& table = SynchronizedTable::shared();
    SynchronizedEntry* entry;
    {
        std::lock_guard lock(table.mutex);
        entry = &table.entries[object];
        // Counted under the table's lock before waiting, so the entry cannot be erased while this
        // thread blocks on it.
        ++entry->users;
    }
    try {
        entry->mutex.lock();
    } catch (...) {
        // A failed lock undoes the count and rethrows; m_entry stays null, so the destructor does
        // nothing.
        std::lock_guard lock(table.mutex);
        if (--entry->users == 0)
            table.entries.erase(object);
        throw;
    }
    m_entry = entry;
}

SynchronizedScope::~SynchronizedScope()
{
    if (!m_entry)
        return;
    auto* entry = static_cast<SynchronizedEntry*>(m_entry);
    auto& table = SynchronizedTable::shared();
    entry->mutex.unlock();
    std::lock_guard lock(table.mutex);
    if (--entry->users == 0)
        table.entries.erase(m_object);
}

} // namespace detail

} // namespace ns
