#include "platform/foundation/object.h"

#include "platform/foundation/collections.h"

#include <cstdio>
#include <new>

#include <sanitizer/asan_interface.h>

namespace ns {

size_t Object::hash() const
{
    return std::hash<const void*> {}(this);
}

std::string Object::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "<";
    text.append(className()).append(": ").append(address).append(">");
    return text;
}

std::string Object::descriptionWithIndent(int) const
{
    return description();
}

Id Object::copy() const
{
    Exception::raise(NSInvalidArgumentException,
        "-[" + std::string(className()) + " copyWithZone:]: unrecognized selector sent to instance");
}

Id Object::mutableCopy() const
{
    Exception::raise(NSInvalidArgumentException,
        "-[" + std::string(className()) + " mutableCopyWithZone:]: unrecognized selector sent to instance");
}

bool isEqual(const Id& a, const Id& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->isEqual(*b);
}

std::string describe(const Id& value)
{
    return describe(value.get());
}

std::string describe(const Object* value)
{
    return value ? value->description() : "(null)";
}

Exception::Exception(std::string name, std::string reason, std::shared_ptr<Dictionary> userInfo)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_user_info(std::move(userInfo))
    , m_what(m_name + ": " + m_reason)
{
}

void Exception::raise(std::string name, std::string reason)
{
    throw Exception(std::move(name), std::move(reason));
}

std::shared_ptr<Null> Null::null()
{
    // Never destroyed: threads that outlive static destruction still use it.
    static const auto* shared = new std::shared_ptr<Null>(std::make_shared<Null>(Token {}));
    return *shared;
}

namespace detail {

namespace {

constexpr size_t kBlockGrain = 16;
// Blocks of up to 256 bytes: every value's, with its counts, and most strings with their text.
constexpr size_t kSizeClasses = 16;
// What a thread keeps at most, all sizes together. A query or a parsed reply makes and drops
// values by the ten thousand; a bound that holds such a burst lets the next one skip the heap.
constexpr size_t kKeptBytes = 1024 * 1024;

// A thread's free blocks by size class, each class a list threaded through the blocks. Trivially
// destructible, so that it still answers (closed) while the rest of the thread is torn down.
struct FreeBlocks {
    void* heads[kSizeClasses];
    size_t keptBytes;
    bool keeping; // the drain below is set up for this thread, which is not ending yet
    bool closed;  // the thread is ending: blocks go straight back to the heap
};
thread_local constinit FreeBlocks t_free {};

// Returns the kept blocks to the heap when the thread ends.
struct Drain {
    ~Drain()
    {
        FreeBlocks& free = t_free;
        free.keeping = false;
        free.closed = true;
        for (size_t c = 0; c < kSizeClasses; ++c) {
            while (void* block = free.heads[c]) {
                ASAN_UNPOISON_MEMORY_REGION(block, (c + 1) * kBlockGrain);
                free.heads[c] = *static_cast<void**>(block);
                ::operator delete(block);
            }
        }
        free.keptBytes = 0;
    }
};
thread_local Drain t_drain;

size_t sizeClass(size_t size)
{
    return (size + kBlockGrain - 1) / kBlockGrain - 1;
}

} // namespace

void* allocateObjectBlock(size_t size)
{
    const size_t c = sizeClass(size);
    if (c >= kSizeClasses)
        return ::operator new(size);
    const size_t bytes = (c + 1) * kBlockGrain;
    FreeBlocks& free = t_free;
    if (void* block = free.heads[c]) {
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        void* next = *static_cast<void**>(block);
        free.heads[c] = next;
        free.keptBytes -= bytes;
        // Blocks of a large burst are long out of the cache by the time they come back: fetch the
        // next one's link now, while this one is being filled, rather than stall on it next time.
        __builtin_prefetch(next);
        return block;
    }
    if (!free.keeping && !free.closed) {
        free.keeping = true;
        static_cast<void>(&t_drain); // first use on this thread: the drain is registered for its end
    }
    return ::operator new(bytes);
}

void deallocateObjectBlock(void* block, size_t size) noexcept
{
    const size_t c = sizeClass(size);
    const size_t bytes = (c + 1) * kBlockGrain;
    FreeBlocks& free = t_free;
    // A thread that never made a value has no drain; its blocks go back to the heap at once.
    if (c >= kSizeClasses || !free.keeping || free.keptBytes + bytes > kKeptBytes) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = free.heads[c];
    free.heads[c] = block;
    free.keptBytes += bytes;
    // A kept block is off limits until it is handed out again, so that a use after free still
    // shows; all but its link, which the leak checker must read to find the blocks after it.
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), bytes - sizeof(void*));
}

} // namespace detail

bool isNull(const Id& value)
{
    return dynamic_cast<const Null*>(value.get()) != nullptr;
}

} // namespace ns
