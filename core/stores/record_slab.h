// Storage for the records one read of a store makes by the thousand, carved in turn from slabs of a
// few dozen: a list of a thousand then costs a few dozen heap blocks instead of a thousand, and its
// records lie side by side while they are filled and when the list goes.
//
// Not for: records made one at a time (a slab kept for one record would hold the room of dozens).
// Rules: a slab goes back to the heap when its last record does, on whatever thread, and its
// maker has moved on to the next slab or ended. A maker serves one thread at a time.
#pragma once

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace core {

class RecordSlab {
public:
    static constexpr size_t Bytes = 16 * 1024;

    // Held by its maker.
    static RecordSlab* create() { return ::new (::operator new(sizeof(RecordSlab) + Bytes)) RecordSlab; }

    bool hasRoomFor(size_t size) const { return rounded(size) <= size_t(m_end - m_next); }
    // A block of the slab, else one from the heap; either holds the slab until it is released.
    void* take(size_t size)
    {
        size = rounded(size);
        void* block;
        if (size > size_t(m_end - m_next)) {
            block = ::operator new(size);
        } else {
            block = m_next;
            m_next += size;
            ASAN_UNPOISON_MEMORY_REGION(block, size);
        }
        m_holders.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    // A block from `take` came back with the size it was taken with, or the maker let go (null).
    // The last one frees the slab.
    void release(void* block, size_t size)
    {
        if (holds(block))
            ASAN_POISON_MEMORY_REGION(block, rounded(size));
        else
            ::operator delete(block);
        if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~RecordSlab();
            ::operator delete(this);
        }
    }

private:
    RecordSlab()
        : m_next(storage())
        , m_end(storage() + Bytes)
    {
        // Room not handed out is off limits, as is a record's once it has gone.
        ASAN_POISON_MEMORY_REGION(storage(), Bytes);
    }
    bool holds(const void* block) const
    {
        auto address = reinterpret_cast<uintptr_t>(block);
        return address >= reinterpret_cast<uintptr_t>(storage()) && address < reinterpret_cast<uintptr_t>(m_end);
    }
    static size_t rounded(size_t size) { return (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }
    char* storage() const { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }

    alignas(std::max_align_t) std::atomic<size_t> m_holders { 1 }; // its live records, and its maker while it takes from it
    char* m_next;
    char* m_end;
};
static_assert(sizeof(RecordSlab) % alignof(std::max_align_t) == 0);

// Takes from one slab.
template <class T>
struct RecordSlabAllocator {
    using value_type = T;
    explicit RecordSlabAllocator(RecordSlab* slab) : m_slab(slab) { }
    template <class U>
    RecordSlabAllocator(const RecordSlabAllocator<U>& other) : m_slab(other.m_slab) { }

    T* allocate(size_t n) { return static_cast<T*>(m_slab->take(n * sizeof(T))); }
    void deallocate(T* block, size_t n) noexcept { m_slab->release(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const RecordSlabAllocator<U>& other) const { return m_slab == other.m_slab; }

    RecordSlab* m_slab;
};

// Makes shared records of one class from slabs in turn.
template <class T>
class RecordSlabs {
public:
    RecordSlabs() = default;
    ~RecordSlabs()
    {
        if (m_slab)
            m_slab->release(nullptr, 0);
    }
    RecordSlabs(const RecordSlabs&) = delete;
    RecordSlabs& operator=(const RecordSlabs&) = delete;

    template <class... Args>
    std::shared_ptr<T> make(Args&&... args)
    {
        // The record with its shared count and allocator.
        constexpr size_t bytes = sizeof(T) + 2 * alignof(std::max_align_t);
        if (m_slab && !m_slab->hasRoomFor(bytes)) {
            m_slab->release(nullptr, 0);
            m_slab = nullptr;
        }
        if (!m_slab)
            m_slab = RecordSlab::create();
        return std::allocate_shared<T>(RecordSlabAllocator<T>(m_slab), std::forward<Args>(args)...);
    }

private:
    RecordSlab* m_slab = nullptr;
};

} // namespace core
