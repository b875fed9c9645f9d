// The root of the dynamic values the system passes around untyped: parsed JSON, property lists,
// user defaults, notification objects, archive contents. Objects are always shared
// (`ns::Id` is a shared_ptr); immutable values answer `copy` with themselves.
// Identity is pointer identity; `isEqual`/`hash` give value equality where a class defines it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

class Object;
class Dictionary;
class String;
using Id = std::shared_ptr<Object>;

enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // The platform class name this object stands for ("NSString", "OrderObject", ...).
    virtual std::string_view className() const { return "NSObject"; }

    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual size_t hash() const;

    // The text `%@` prints.
    virtual std::string description() const;
    // Used by collection descriptions: nested values indent, strings quote.
    virtual std::string descriptionWithIndent(int indent) const;

    // Immutable values answer themselves; mutable ones an immutable copy.
    // Classes that cannot be copied raise NSInvalidArgumentException, as the platform does.
    virtual Id copy() const;
    virtual Id mutableCopy() const;

    Id self() const { return std::const_pointer_cast<Object>(shared_from_this()); }

    // A string's own view of itself without a dynamic cast: collections compare keys by it.
    virtual const String* asString() const { return nullptr; }

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

// Casts that treat a null pointer as "not that kind", like sending isKindOfClass: to nil.
template <class T>
std::shared_ptr<T> as(const Id& value) { return std::dynamic_pointer_cast<T>(value); }
template <class T>
bool isKind(const Id& value) { return dynamic_cast<const T*>(value.get()) != nullptr; }

// Value equality with nil equal only to nil.
bool isEqual(const Id& a, const Id& b);
// `description` of a value, "(null)" for nil.
std::string describe(const Id& value);
std::string describe(const Object* value);

// The system's exceptions: one C++ type carrying the platform's name and reason.
class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason, std::shared_ptr<Dictionary> userInfo = nullptr);
    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }
    const std::shared_ptr<Dictionary>& userInfo() const { return m_user_info; }
    const char* what() const noexcept override { return m_what.c_str(); }
    // The frames where it was raised, innermost first. Taken only for an exception that nobody
    // caught, on its way to the uncaught-exception handler: every other raise stays cheap.
    const std::vector<std::string>& callStackSymbols() const { return m_call_stack_symbols; }
    void setCallStackSymbols(std::vector<std::string> symbols) { m_call_stack_symbols = std::move(symbols); }

    [[noreturn]] static void raise(std::string name, std::string reason);

private:
    std::string m_name;
    std::string m_reason;
    std::shared_ptr<Dictionary> m_user_info;
    std::string m_what;
    std::vector<std::string> m_call_stack_symbols;
};

inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSMallocException = "NSMallocException";
inline constexpr const char* NSInvalidArchiveOperationException = "NSInvalidArchiveOperationException";
inline constexpr const char* NSInvalidUnarchiveOperationException = "NSInvalidUnarchiveOperationException";

// The one shared null object collections use where nil cannot go.
class Null final : public Object {
public:
    static std::shared_ptr<Null> null();
    std::string_view className() const override { return "NSNull"; }
    std::string description() const override { return "<null>"; }
    Id copy() const override { return self(); }
    size_t hash() const override { return 0x6e756c6cU; }

    struct Token {};
    explicit Null(Token) { }
};

bool isNull(const Id& value);

// Storage for values. They are made and dropped by the thousand (one parsed reply is hundreds of
// them), so each thread keeps the small blocks it frees, by size and up to a bound, for the next
// values it makes. `makeObject<T>(...)` is std::make_shared over that storage; the blocks are
// ordinary heap memory, so a value may be dropped on any thread.
namespace detail {
void* allocateObjectBlock(size_t size);
void deallocateObjectBlock(void* block, size_t size) noexcept;

template <class T>
struct ObjectAllocator {
    using value_type = T;
    ObjectAllocator() = default;
    template <class U>
    ObjectAllocator(const ObjectAllocator<U>&) { }
    T* allocate(size_t n) { return static_cast<T*>(allocateObjectBlock(n * sizeof(T))); }
    void deallocate(T* block, size_t n) noexcept { deallocateObjectBlock(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const ObjectAllocator<U>&) const { return true; }
};

// As ObjectAllocator, with `extra` bytes after the object's own block, for a value that keeps a
// variable part (a string's text) in the same allocation.
template <class T>
struct TrailingBytesAllocator {
    using value_type = T;
    explicit TrailingBytesAllocator(size_t extraBytes) : extra(extraBytes) { }
    template <class U>
    TrailingBytesAllocator(const TrailingBytesAllocator<U>& other) : extra(other.extra) { }
    T* allocate(size_t n) { return static_cast<T*>(allocateObjectBlock(n * sizeof(T) + extra)); }
    void deallocate(T* block, size_t n) noexcept { deallocateObjectBlock(block, n * sizeof(T) + extra); }
    template <class U>
    bool operator==(const TrailingBytesAllocator<U>& other) const { return extra == other.extra; }

    size_t extra;
};
} // namespace detail

template <class T, class... Args>
std::shared_ptr<T> makeObject(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return std::allocate_shared<T>(detail::ObjectAllocator<T> {}, std::forward<Args>(args)...);
}

} // namespace ns
