// The containers the fast decoder returns: JFArray (a reference array) and JFDictionary (an
// open-addressing hash table sized from a table of capacities, with backward-shift delete).
// They are immutable unless the decoder was asked for mutable containers, count their
// mutations, and cannot be made any other way: only the decoder builds them.
#pragma once

#include "base/json-fast/jf_dialect.h"

#include "platform/foundation/collections.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace base::jsonfast {

class JSONDecoder;
struct JFParseState;

// The state of a fast enumeration: where it is and the container's mutation marker.
struct JFFastEnumerationState {
    size_t state = 0;
    const ns::Id* itemsPtr = nullptr;
    const uint64_t* mutationsPtr = nullptr;
};

// A container's storage: `size` values made with the values' own thread-kept blocks, which a
// decoded reply's many small tables reuse instead of going to the heap each time.
template <class T>
class JFStorage {
public:
    JFStorage() = default;
    explicit JFStorage(size_t size)
        : m_data(size ? static_cast<T*>(ns::detail::allocateObjectBlock(size * sizeof(T))) : nullptr)
        , m_size(size)
    {
        std::uninitialized_value_construct_n(m_data, size);
    }
    ~JFStorage() { release(); }
    JFStorage(JFStorage&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) { }
    JFStorage& operator=(JFStorage&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }

    T* get() const { return m_data; }
    T& operator[](size_t index) const { return m_data[index]; }

private:
    void release()
    {
        if (!m_data)
            return;
        std::destroy_n(m_data, m_size);
        ns::detail::deallocateObjectBlock(m_data, m_size * sizeof(T));
    }

    T* m_data = nullptr;
    size_t m_size = 0;
};

class JFArray final : public ns::MutableArray {
    struct Key {
        explicit Key() = default;
    };
    friend struct JFParseState;

public:
    // Always raises NSInvalidArgumentException: the class is private to the decoder.
    [[noreturn]] static void allocWithZone(const JFDialect& dialect = jsonFastDialect());

    std::string_view className() const override { return m_dialect->arrayClassName; }
    size_t count() const override { return m_count; }
    ns::Id objectAtIndex(size_t index) const override;
    uint64_t mutationCount() const override { return m_mutations; }
    // Copies the references of `range` into `buffer`.
    void getObjects(ns::Id* buffer, ns::Range range) const;
    size_t countByEnumerating(JFFastEnumerationState& state, ns::Id* buffer, size_t length) const;

    void insertObject(const ns::Id& object, size_t index) override;
    void removeObjectAtIndex(size_t index) override;
    void replaceObjectAtIndex(size_t index, const ns::Id& object) override;

    // Immutable: the array itself. Mutable: a standard immutable array.
    ns::Id copy() const override;
    ns::Id mutableCopy() const override;

    size_t capacity() const { return m_capacity; }
    bool isMutable() const { return m_mutations != 0; }

    // Takes over `count` references.
    JFArray(Key, const JFDialect& dialect, ns::Id* objects, size_t count, bool isMutable);

private:
    void checkMutable(const char* selector) const;
    void mutated();

    const JFDialect* m_dialect;
    JFStorage<ns::Id> m_objects;
    size_t m_count = 0;
    size_t m_capacity = 0;
    uint64_t m_mutations = 0;
};

class JFDictionaryEnumerator;

class JFDictionary final : public ns::MutableDictionary {
    struct Key {
        explicit Key() = default;
    };
    friend struct JFParseState;
    friend class JFDictionaryEnumerator;

public:
    [[noreturn]] static void allocWithZone(const JFDialect& dialect = jsonFastDialect());

    // Table entries for `count` pairs: the first capacity of the table not below
    // floor(count * 1.33); nullopt past the table's last capacity.
    static std::optional<size_t> capacityForCount(size_t count);

    std::string_view className() const override { return m_dialect->dictionaryClassName; }
    size_t count() const override { return m_count; }
    ns::Id objectForKey(const ns::Id& key) const override;
    ns::Id objectForKey(std::string_view key) const override;
    using ns::Dictionary::objectForKey;
    void enumerateKeysAndObjects(const std::function<void(const ns::Id&, const ns::Id&, bool&)>& body) const override;
    uint64_t mutationCount() const override { return m_mutations; }
    // Objects and keys in table order; either buffer may be null.
    void getObjectsAndKeys(ns::Id* objects, ns::Id* keys) const;
    // Hands out keys.
    size_t countByEnumerating(JFFastEnumerationState& state, ns::Id* buffer, size_t length) const;
    std::shared_ptr<JFDictionaryEnumerator> keyEnumerator() const;

    void setObject(const ns::Id& object, const ns::Id& key) override;
    using ns::MutableDictionary::setObject;
    void removeObjectForKey(const ns::Id& key) override;
    using ns::MutableDictionary::removeObjectForKey;
    void removeAllObjects() override;

    ns::Id copy() const override;
    ns::Id mutableCopy() const override;

    size_t capacity() const { return m_capacity; }
    bool isMutable() const { return m_mutations != 0; }

    // Takes over the keys and objects; `hashes` are the keys' hashes. Raises NSMallocException
    // when no table is large enough.
    JFDictionary(Key, const JFDialect& dialect, ns::Id* keys, const size_t* hashes, ns::Id* objects, size_t count, bool isMutable);

private:
    struct Entry {
        size_t keyHash = 0;
        ns::Id key;
        ns::Id object;
    };

    void checkMutable(const char* selector) const;
    size_t find(size_t hash, const ns::Object& key) const; // capacity when absent
    size_t findText(size_t hash, std::string_view key) const;
    // Places a pair, replacing an equal key; false only when the table has no free entry.
    bool add(size_t hash, ns::Id key, ns::Id object);
    void removeEntry(size_t index);
    void resize(size_t capacity);
    void mutated();

    const JFDialect* m_dialect;
    JFStorage<Entry> m_entries;
    size_t m_count = 0;
    size_t m_capacity = 0;
    uint64_t m_mutations = 0;
};

// The keys of a JFDictionary in table order.
class JFDictionaryEnumerator final : public ns::Object {
public:
    explicit JFDictionaryEnumerator(std::shared_ptr<const JFDictionary> dictionary);
    std::string_view className() const override;
    // nil after the last key.
    ns::Id nextObject();
    // The keys not yet handed out.
    std::shared_ptr<ns::Array> allObjects();

private:
    std::shared_ptr<const JFDictionary> m_collection;
    size_t m_next = 0;
};

} // namespace base::jsonfast
