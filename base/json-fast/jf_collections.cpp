/*
 * Implements the decoder's private containers. JFArray keeps its references in one flat block with
 * a separate count and capacity. JFDictionary is a linear-probing hash table: its size comes from
 * capacityTable, and deletion shifts later entries back. Both keep a mutation counter in which 0
 * means immutable and any other value changes on every mutation. Fast enumeration exposes a
 * pointer to that counter, and block enumeration compares it after each call. Error messages take
 * the class names from the dialect, so each front reports its own names.
 */
#include "base/json-fast/jf_collections.h"

#include "platform/foundation/format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace base::jsonfast {

namespace {

// Capacities that capacityForCount chooses from, by lower bound. For example, 100 pairs gives a
// target of 133, so the table gets 191 entries; a target above the last entry gets no table at
// all.
constexpr std::array<size_t, 40> capacityTable = {
    0, 3, 7, 13, 23, 41, 71, 127, 191, 251, 383, 631, 1087, 1723, 2803, 4523, 7351, 11959, 19447, 31231,
    50683, 81919, 132607, 214519, 346607, 561109, 907759, 1468927, 2376191, 3845119, 6221311, 10066421,
    16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251,
};

// The message names the class twice, before and after the selector, as the format string shows.
[[noreturn]] void raisePrivate(std::string_view className)
{
    ns::Exception::raise(ns::NSInvalidArgumentException,
        ns::format("*** - [%s %s]: The %s class is private to JsonFast and should not be used in this fashion.", className, "allocWithZone:", className));
}

[[noreturn]] void raiseBeyondBounds(std::string_view className, const char* selector, size_t index, size_t bound)
{
    ns::Exception::raise(ns::NSRangeException, ns::format("*** -[%s %s]: index (%lu) beyond bounds (%lu)", className, selector, index, bound));
}

[[noreturn]] void raiseImmutable(std::string_view className, const char* selector)
{
    ns::Exception::raise(ns::NSInternalInconsistencyException, ns::format("*** -[%s %s]: mutating method sent to immutable object", className, selector));
}

// The next mutation count: never 0, which marks an immutable container.
uint64_t nextMutation(uint64_t mutations)
{
    // Wrapping to 1 rather than 0 keeps a mutable container from ever reading as immutable.
    return mutations == UINT64_MAX ? 1 : mutations + 1;
}

// The platform's hash of a string key, computed from its text.
size_t textHash(std::string_view text)
{
    // objectForKey(string_view) hashes with this. findText only matches entries whose stored
    // keyHash equals this value.
    return std::hash<std::string_view> {}(text);
}

} // namespace

const JFDialect& jsonFastDialect()
{
    // A function-local static is built once, on first use, even when several threads call at the
    // same time.
    static const JFDialect dialect {
        .errorDomain = "JFErrorDomain",
        .atIndexKey = "JFAtIndexKey",
        .lineNumberKey = "JFLineNumberKey",
        .arrayClassName = "JFArray",
        .dictionaryClassName = "JFDictionary",
        .enumeratorClassName = "JFDictionaryEnumerator",
        .foldedHash = false,
        .agedCache = true,
        .literalNeedsFollowingByte = true,
    };
    return dialect;
}

// ---- JFArray

void JFArray::allocWithZone(const JFDialect& dialect)
{
    raisePrivate(dialect.arrayClassName);
}

// Capacity equals count, so the first insertObject on a decoded array grows the storage. The
// counter starts at 1 when mutable and at 0 when immutable.
JFArray::JFArray(Key, const JFDialect& dialect, ns::Id* objects, size_t count, bool isMutable)
    : m_dialect(&dialect)
    , m_objects(JFStorage<ns::Id>(count))
    , m_count(count)
    , m_capacity(count)
    , m_mutations(isMutable ? 1 : 0)
{
    // The caller's slots are moved from, so they are left empty after this.
    std::move(objects, objects + count, m_objects.get());
}

ns::Id JFArray::objectAtIndex(size_t index) const
{
    if (index >= m_count)
        raiseBeyondBounds(className(), "objectAtIndex:", index, m_count);
    return m_objects[index];
}

void JFArray::getObjects(ns::Id* buffer, ns::Range range) const
{
    // A null buffer is accepted only when the range ends at 0.
    if (!buffer && range.max() != 0)
        ns::Exception::raise(ns::NSRangeException,
            ns::format("*** -[%s %s]: pointer to objects array is NULL but range length is %lu", className(), "getObjects:range:", range.max()));
    // Only the end of the range is checked, because max() is location plus length.
    if (range.max() > m_count)
        raiseBeyondBounds(className(), "getObjects:range:", range.max(), m_count);
    std::copy(m_objects.get() + range.location, m_objects.get() + range.max(), buffer);
}

// state.state is the index of the next item. With count 5, state.state 3 and length 16, the call
// copies 2 items and sets state.state to 5. The next call returns 0, which ends the enumeration.
// The caller watches mutationsPtr for changes.
size_t JFArray::countByEnumerating(JFFastEnumerationState& state, ns::Id* buffer, size_t length) const
{
    state.mutationsPtr = &m_mutations;
    size_t n = std::min(length, m_count - std::min(state.state, m_count));
    std::copy(m_objects.get() + state.state, m_objects.get() + state.state + n, buffer);
    state.itemsPtr = buffer;
    state.state += n;
    return n;
}

void JFArray::checkMutable(const char* selector) const
{
    if (m_mutations == 0)
        raiseImmutable(className(), selector);
}

void JFArray::mutated()
{
    m_mutations = nextMutation(m_mutations);
}

void JFArray::insertObject(const ns::Id& object, size_t index)
{
    checkMutable("insertObject:atIndex:");
    if (!object)
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("*** -[%s %s]: attempt to insert nil", className(), "insertObject:atIndex:"));
    if (index > m_count)
        raiseBeyondBounds(className(), "insertObject:atIndex:", index, m_count + 1);
    // Grows by 16 when the new count would reach capacity. A decoded array of 3 therefore becomes
    // 19 on its first insert. At count 18 and capacity 19 it grows again, to 35.
    if (m_count + 1 >= m_capacity) {
        JFStorage<ns::Id> grown(m_capacity + 16);
        std::move(m_objects.get(), m_objects.get() + m_count, grown.get());
        m_objects = std::move(grown);
        m_capacity += 16;
    }
    // Moves the tail right by one, starting from the end so no element is overwritten before it
    // moves.
    std::move_backward(m_objects.get() + index, m_objects.get() + m_count, m_objects.get() + m_count + 1);
    m_objects[index] = object;
    ++m_count;
    mutated();
}

void JFArray::removeObjectAtIndex(size_t index)
{
    checkMutable("removeObjectAtIndex:");
    if (index >= m_count)
        raiseBeyondBounds(className(), "removeObjectAtIndex:", index, m_count);
    std::move(m_objects.get() + index + 1, m_objects.get() + m_count, m_objects.get() + index);
    // Resets the vacated last slot so the array drops its extra reference.
    m_objects[--m_count].reset();
    mutated();
}

void JFArray::replaceObjectAtIndex(size_t index, const ns::Id& object)
{
    checkMutable("replaceObjectAtIndex:withObject:");
    if (!object)
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("*** -[%s %s]: attempt to insert nil", className(), "replaceObjectAtIndex:withObject:"));
    if (index >= m_count)
        raiseBeyondBounds(className(), "replaceObjectAtIndex:withObject:", index, m_count);
    m_objects[index] = object;
    mutated();
}

// An immutable array cannot change, so it serves as its own copy. A mutable one hands out a
// snapshot.
ns::Id JFArray::copy() const
{
    if (m_mutations == 0)
        return self();
    return ns::Array::create(std::vector<ns::Id>(m_objects.get(), m_objects.get() + m_count));
}

ns::Id JFArray::mutableCopy() const
{
    return ns::MutableArray::create(std::vector<ns::Id>(m_objects.get(), m_objects.get() + m_count));
}

// ---- JFDictionary

void JFDictionary::allocWithZone(const JFDialect& dialect)
{
    raisePrivate(dialect.dictionaryClassName);
}

std::optional<size_t> JFDictionary::capacityForCount(size_t count)
{
    // count 0 gives a target of 0 and a capacity of 0, which find and add treat as empty. count 3
    // gives floor(3.99) = 3, a capacity of 3, which is a full table.
    const double target = std::floor(static_cast<double>(count) * 1.33);
    auto found = std::lower_bound(capacityTable.begin(), capacityTable.end(), target, [](size_t capacity, double t) { return static_cast<double>(capacity) < t; });
    if (found == capacityTable.end())
        return std::nullopt;
    return *found;
}

JFDictionary::JFDictionary(Key, const JFDialect& dialect, ns::Id* keys, const size_t* hashes, ns::Id* objects, size_t count, bool isMutable)
    : m_dialect(&dialect)
    , m_mutations(isMutable ? 1 : 0)
{
    // capacityTable never yields less than floor(count*1.33), which is never less than count. So
    // each pair below finds a free entry.
    auto capacity = capacityForCount(count);
    if (!capacity)
        ns::Exception::raise(ns::NSMallocException, "Unable to allocate memory for hash table.");
    m_capacity = *capacity;
    m_entries = JFStorage<Entry>(m_capacity);
    for (size_t i = 0; i < count; ++i) {
        // The walk of add() up to a free entry, in place; a key met again takes add()'s way.
        const size_t hash = hashes[i];
        // Probes linearly from hash % capacity and wraps at the end.
        for (size_t at = hash % m_capacity;; at = at + 1 == m_capacity ? 0 : at + 1) {
            Entry& entry = m_entries[at];
            if (!entry.key) {
                entry.keyHash = hash;
                entry.key = std::move(keys[i]);
                entry.object = std::move(objects[i]);
                ++m_count;
                break;
            }
            // For a duplicate key in the input, add removes the earlier pair and places this one,
            // so the later value wins and m_count is unchanged.
            if (entry.keyHash == hash && (entry.key == keys[i] || entry.key->isEqual(*keys[i]))) {
                add(hash, std::move(keys[i]), std::move(objects[i]));
                break;
            }
        }
    }
}

void JFDictionary::checkMutable(const char* selector) const
{
    if (m_mutations == 0)
        raiseImmutable(className(), selector);
}

void JFDictionary::mutated()
{
    m_mutations = nextMutation(m_mutations);
}

// Returns m_capacity for absent. It stops at the first free entry because backward-shift deletion
// keeps each run unbroken, and it makes at most m_capacity probes when the table is full.
size_t JFDictionary::find(size_t hash, const ns::Object& key) const
{
    if (m_capacity == 0)
        return m_capacity;
    for (size_t i = 0, at = hash % m_capacity; i < m_capacity; ++i, at = at + 1 == m_capacity ? 0 : at + 1) {
        const Entry& entry = m_entries[at];
        if (!entry.key)
            return m_capacity;
        if (entry.keyHash == hash && (entry.key.get() == &key || entry.key->isEqual(key)))
            return at;
    }
    return m_capacity;
}

size_t JFDictionary::findText(size_t hash, std::string_view key) const
{
    if (m_capacity == 0)
        return m_capacity;
    for (size_t i = 0, at = hash % m_capacity; i < m_capacity; ++i, at = at + 1 == m_capacity ? 0 : at + 1) {
        const Entry& entry = m_entries[at];
        if (!entry.key)
            return m_capacity;
        // Only string keys with a matching stored hash are compared, and they are compared by
        // text.
        const ns::String* text = entry.keyHash == hash ? entry.key->asString() : nullptr;
        if (text && text->text() == key)
            return at;
    }
    return m_capacity;
}

ns::Id JFDictionary::objectForKey(const ns::Id& key) const
{
    // A nil key answers nil rather than raising.
    if (!key)
        return nullptr;
    size_t at = find(key->hash(), *key);
    return at < m_capacity ? m_entries[at].object : nullptr;
}

ns::Id JFDictionary::objectForKey(std::string_view key) const
{
    size_t at = findText(textHash(key), key);
    return at < m_capacity ? m_entries[at].object : nullptr;
}

bool JFDictionary::add(size_t hash, ns::Id key, ns::Id object)
{
    if (m_capacity == 0)
        return false;
    // One walk finds an equal key or, before it could be anywhere, the first free entry.
    for (size_t i = 0, at = hash % m_capacity; i < m_capacity; ++i, at = at + 1 == m_capacity ? 0 : at + 1) {
        Entry& entry = m_entries[at];
        if (!entry.key) {
            entry.keyHash = hash;
            entry.key = std::move(key);
            entry.object = std::move(object);
            ++m_count;
            return true;
        }
        if (entry.keyHash == hash && (entry.key == key || entry.key->isEqual(*key))) {
            // After removal, the run may have shifted into earlier entries. The second walk
            // therefore restarts from home and fills the first free entry, which can come before
            // the removed one.
            removeEntry(at);
            break;
        }
    }
    for (size_t i = 0, at = hash % m_capacity; i < m_capacity; ++i, at = at + 1 == m_capacity ? 0 : at + 1) {
        Entry& entry = m_entries[at];
        if (!entry.key) {
            entry.keyHash = hash;
            entry.key = std::move(key);
            entry.object = std::move(object);
            ++m_count;
            return true;
        }
    }
    return false;
}

void JFDictionary::removeEntry(size_t index)
{
    // Example: capacity 7 with A (home 2) at 2, B (home 2) at 3 and C (home 4) at 4. Removing A
    // moves B to 2, reinserts C at 4 and stops at the empty entry 5. The loop always ends, at the
    // latest at the entry just emptied.
    m_entries[index] = Entry {};
    --m_count;
    // Entries after it in the same run move back towards their home, so no lookup stops early.
    for (size_t at = index + 1 == m_capacity ? 0 : index + 1; m_entries[at].key; at = at + 1 == m_capacity ? 0 : at + 1) {
        Entry moved = std::move(m_entries[at]);
        m_entries[at] = Entry {};
        for (size_t probe = moved.keyHash % m_capacity;; probe = probe + 1 == m_capacity ? 0 : probe + 1) {
            if (!m_entries[probe].key) {
                m_entries[probe] = std::move(moved);
                break;
            }
        }
    }
}

void JFDictionary::resize(size_t capacity)
{
    // Reinserts every entry using its stored hash, so no key is hashed again.
    auto old = std::move(m_entries);
    const size_t oldCapacity = m_capacity;
    const size_t oldCount = m_count;
    m_entries = JFStorage<Entry>(capacity);
    m_capacity = capacity;
    m_count = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i].key)
            add(old[i].keyHash, std::move(old[i].key), std::move(old[i].object));
    // The count must come back unchanged; a failed add would leave it short.
    if (m_count != oldCount)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "Invalid parameter not satisfying: count == oldCount");
}

void JFDictionary::setObject(const ns::Id& object, const ns::Id& key)
{
    checkMutable("setObject:forKey:");
    if (!key)
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("*** -[%s %s]: attempt to insert nil key", className(), "setObject:forKey:"));
    if (!object)
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("*** -[%s %s]: attempt to insert nil value (key: %@)", className(), "setObject:forKey:", key));
    // Sizes for m_count + 1 even when the key is already present and will only be replaced. For
    // example, a decoded table of 3 entries with capacity 3 resizes to 7 on its first setObject.
    auto needed = capacityForCount(m_count + 1);
    // Past the last capacity of the table the dictionary refuses the pair rather than lose one.
    if (!needed)
        ns::Exception::raise(ns::NSMallocException, "Unable to allocate memory for hash table.");
    if (m_capacity < *needed)
        resize(*needed);
    // Stores and hashes a copy of the key, as the standard dictionaries do, so the caller's later
    // changes to its key object do not reach the table.
    ns::Id copied = key->copy();
    const size_t hash = copied->hash();
    add(hash, std::move(copied), object);
    mutated();
}

void JFDictionary::removeObjectForKey(const ns::Id& key)
{
    checkMutable("removeObjectForKey:");
    if (!key)
        ns::Exception::raise(ns::NSInvalidArgumentException, ns::format("*** -[%s %s]: attempt to remove nil key", className(), "removeObjectForKey:"));
    size_t at = find(key->hash(), *key);
    // Removing a missing key does nothing and does not count as a mutation.
    if (at == m_capacity)
        return;
    removeEntry(at);
    mutated();
}

void JFDictionary::removeAllObjects()
{
    checkMutable("removeAllObjects");
    // Clears every entry but keeps the capacity.
    for (size_t i = 0; i < m_capacity; ++i)
        m_entries[i] = Entry {};
    m_count = 0;
    mutated();
}

void JFDictionary::enumerateKeysAndObjects(const std::function<void(const ns::Id&, const ns::Id&, bool&)>& body) const
{
    // A body that mutates the dictionary is caught after that call returns, and NSGenericException
    // is raised. stop is read before each next entry.
    const uint64_t mutations = m_mutations;
    bool stop = false;
    for (size_t i = 0; i < m_capacity && !stop; ++i) {
        if (!m_entries[i].key)
            continue;
        // The next entry's value is on its way while the body reads this one.
        if (i + 1 < m_capacity)
            __builtin_prefetch(m_entries[i + 1].object.get());
        // Holds its own references, so the body's arguments stay valid even if the body removes
        // the entry.
        ns::Id key = m_entries[i].key, object = m_entries[i].object;
        body(key, object, stop);
        if (m_mutations != mutations)
            ns::Exception::raise(ns::NSGenericException, ns::format("*** Collection <%s> was mutated while being enumerated.", className()));
    }
}

// Each non-null buffer must have room for count() references.
void JFDictionary::getObjectsAndKeys(ns::Id* objects, ns::Id* keys) const
{
    for (size_t i = 0; i < m_capacity; ++i) {
        if (!m_entries[i].key)
            continue;
        if (objects)
            *objects++ = m_entries[i].object;
        if (keys)
            *keys++ = m_entries[i].key;
    }
}

size_t JFDictionary::countByEnumerating(JFFastEnumerationState& state, ns::Id* buffer, size_t length) const
{
    state.mutationsPtr = &m_mutations;
    state.itemsPtr = buffer;
    size_t n = 0;
    // state.state counts table entries, not keys. A call returns fewer than length only at the end
    // of the table, and 0 ends the enumeration.
    while (state.state < m_capacity && n < length) {
        const Entry& entry = m_entries[state.state++];
        if (entry.key)
            buffer[n++] = entry.key;
    }
    return n;
}

std::shared_ptr<JFDictionaryEnumerator> JFDictionary::keyEnumerator() const
{
    // The enumerator shares ownership of the dictionary, which must already be held by a
    // shared_ptr for shared_from_this to work.
    return std::make_shared<JFDictionaryEnumerator>(std::static_pointer_cast<const JFDictionary>(shared_from_this()));
}

ns::Id JFDictionary::copy() const
{
    if (m_mutations == 0)
        return self();
    // Like JFArray::copy: itself when immutable, otherwise a standard dictionary of the current
    // entries.
    return ns::Dictionary::create(entries());
}

ns::Id JFDictionary::mutableCopy() const
{
    return ns::MutableDictionary::create(entries());
}

std::string_view JFDictionaryEnumerator::className() const
{
    // Falls back to the default dialect's name when there is no dictionary.
    return m_collection ? m_collection->m_dialect->enumeratorClassName : jsonFastDialect().enumeratorClassName;
}

JFDictionaryEnumerator::JFDictionaryEnumerator(std::shared_ptr<const JFDictionary> dictionary)
    : m_collection(std::move(dictionary))
{
    // Raising here means every later call can read m_collection.
    if (!m_collection)
        ns::Exception::raise(ns::NSInternalInconsistencyException, "Invalid parameter not satisfying: dictionary != NULL");
}

ns::Id JFDictionaryEnumerator::nextObject()
{
    // Walks the table from m_next and does not check the mutation counter.
    while (m_next < m_collection->m_capacity) {
        const auto& entry = m_collection->m_entries[m_next++];
        if (entry.key)
            return entry.key;
    }
    return nullptr;
}

std::shared_ptr<ns::Array> JFDictionaryEnumerator::allObjects()
{
    std::vector<ns::Id> keys;
    // Drains the enumerator, so afterwards nextObject answers nil.
    while (ns::Id key = nextObject())
        keys.push_back(std::move(key));
    return ns::Array::create(std::move(keys));
}

} // namespace base::jsonfast
