/*
 * Provides the array and dictionary objects: immutable and mutable arrays stored in a vector, and
 * immutable and mutable dictionaries stored in an insertion-ordered table whose hash index is
 * built only once the table grows. The shared Array and Dictionary methods are written against the
 * virtual count, objectAtIndex, objectForKey and enumerate calls, so they work for any subclass,
 * while the concrete classes here hold the storage and do the range and nil checks. Every
 * successful change to a mutable collection bumps its counter, and enumeration and iterators
 * compare that counter between steps and raise the mutated-while-enumerated exception when it has
 * moved. Dictionary keys are copied unless they are exactly String, and String keys hash and
 * compare by their text, so a lookup by string_view needs no allocation.
 */
#include "platform/foundation/collections.h"
#include "platform/foundation/text_hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <span>
#include <typeinfo>

namespace ns {

namespace {

// Raised by every enumeration here, and by the array iterator, once the owner's mutation count
// differs from the one captured at the start.
[[noreturn]] void raiseMutated(const Object& collection)
{
    // snprintf truncates the printed pointer to these 32 bytes.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&collection));
    Exception::raise(NSGenericException,
        "*** Collection <" + std::string(collection.className()) + ": " + address + "> was mutated while being enumerated.");
}

[[noreturn]] void raiseRange(const char* method, size_t index, size_t count)
{
    // The wording depends on the count: index 5 into 3 objects reads "index 5 beyond bounds [0 ..
    // 2]", while any index into an empty array reads "beyond bounds for empty array", which also
    // keeps count - 1 from wrapping around.
    Exception::raise(NSRangeException, std::string("*** -[NSArray ") + method + "]: index " + std::to_string(index)
            + " beyond bounds " + (count ? "[0 .. " + std::to_string(count - 1) + "]" : "for empty array"));
}

std::string indentation(int level)
{
    // Four spaces per level; a negative level clamps to zero instead of turning into a huge
    // size_t.
    return std::string(static_cast<size_t>(std::max(level, 0)) * 4, ' ');
}

// Immutable array: its vector never changes after construction, and it keeps no mutation counter
// of its own.
class VectorArray final : public Array {
public:
    explicit VectorArray(std::vector<Id> objects) : m_objects(std::move(objects)) { }
    size_t count() const override { return m_objects.size(); }
    Id objectAtIndex(size_t index) const override
    {
        if (index >= m_objects.size())
            raiseRange("objectAtIndex:", index, m_objects.size());
        return m_objects[index];
    }

private:
    std::vector<Id> m_objects;
};

// Each method checks its arguments before touching storage, so a raised exception leaves both the
// objects and m_mutations as they were.
class VectorMutableArray final : public MutableArray {
public:
    explicit VectorMutableArray(std::vector<Id> objects) : m_objects(std::move(objects)) { }
    size_t count() const override { return m_objects.size(); }
    Id objectAtIndex(size_t index) const override
    {
        if (index >= m_objects.size())
            raiseRange("objectAtIndex:", index, m_objects.size());
        return m_objects[index];
    }
    uint64_t mutationCount() const override { return m_mutations; }
    void insertObject(const Id& object, size_t index) override
    {
        if (!object)
            Exception::raise(NSInvalidArgumentException, "*** -[NSMutableArray insertObject:atIndex:]: object cannot be nil");
        // index == size is allowed and appends at the end; removal and replacement require index <
        // size.
        if (index > m_objects.size())
            raiseRange("insertObject:atIndex:", index, m_objects.size());
        m_objects.insert(m_objects.begin() + static_cast<ptrdiff_t>(index), object);
        // Counts only successful changes; enumerators compare it with the value they captured.
        ++m_mutations;
    }
    void removeObjectAtIndex(size_t index) override
    {
        if (index >= m_objects.size())
            raiseRange("removeObjectAtIndex:", index, m_objects.size());
        m_objects.erase(m_objects.begin() + static_cast<ptrdiff_t>(index));
        ++m_mutations;
    }
    void replaceObjectAtIndex(size_t index, const Id& object) override
    {
        if (!object)
            Exception::raise(NSInvalidArgumentException, "*** -[NSMutableArray replaceObjectAtIndex:withObject:]: object cannot be nil");
        if (index >= m_objects.size())
            raiseRange("replaceObjectAtIndex:withObject:", index, m_objects.size());
        m_objects[index] = object;
        ++m_mutations;
    }
    void removeAllObjects() override
    {
        m_objects.clear();
        // Bumped even when the array was already empty, so clearing it during an enumeration
        // always raises.
        ++m_mutations;
    }

private:
    std::vector<Id> m_objects;
    uint64_t m_mutations = 0;
};

// Hashing and equality that let a String key be found by its text without building a String.
struct KeyHash {
    // A String key hashes its text with the same function the string_view overload uses, so a
    // stored String and a lookup by text reach the same slot.
    size_t operator()(const Id& key) const
    {
        auto* string = key->asString();
        return string ? hashKeyText(string->text()) : key->hash();
    }
    size_t operator()(std::string_view text) const { return hashKeyText(text); }
};

struct KeyEqual {
    bool operator()(const Id& a, const Id& b) const
    {
        if (a == b)
            return true;
        auto* sa = a->asString();
        auto* sb = b->asString();
        // Once either side is a String, both must be Strings with equal text, so a String key
        // never matches a non-String key even where isEqual might; this keeps equality consistent
        // with KeyHash.
        if (sa || sb)
            return sa && sb && sa->text() == sb->text();
        return a->isEqual(*b);
    }
    bool operator()(std::string_view text, const Id& key) const
    {
        auto* string = key->asString();
        return string && string->text() == text;
    }
};

// Insertion-ordered entries. Small tables (most parsed objects) are searched in place; past a
// few entries an open-addressing index of entry positions finds keys. Up to kSmallLimit entries
// the index is a few bytes inside the table (parsed objects of 9 to 16 keys are common, and a
// heap block for each of them costs more than the rest of its table); beyond, one allocation.
class OrderedTable {
public:
    OrderedTable() = default;

    // The entries in their order; a later duplicate key replaces the earlier value, which keeps
    // its position, exactly as setting them one by one would.
    // `stringKeys`: the caller vouches that every key is an immutable String, which needs no
    // copy and is hashed without asking it its class; `keyHashes`, when given, are their
    // hashKeyText, one for each entry, so that the keys are not read at all.
    explicit OrderedTable(std::vector<Dictionary::Entry> entries, bool stringKeys = false, std::span<const size_t> keyHashes = {})
        : m_entries(std::move(entries))
    {
        // keyHashes may only come with stringKeys, and then with one hash per entry.
        assert(keyHashes.empty() || (stringKeys && keyHashes.size() == m_entries.size()));
        const size_t n = m_entries.size();
        // Up to 8 entries there is no index and duplicates are found through the local hash array;
        // 9 to 16 use the index embedded in the table; above 16 the heap index is sized here.
        const bool indexed = n > kLinearLimit;
        if (n > kSmallLimit)
            m_slots.assign(slotCountFor(n), 0);
        // Without an index, keys are told apart by their hashes before they are compared.
        size_t hashes[kLinearLimit];
        // kept counts the unique entries compacted to the front; positions below kept are final,
        // and the index and the hash array refer only to them.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            Id& key = m_entries[i].first;
            if (!key || !m_entries[i].second)
                raiseNilEntry();
            // Keys are copied, as the platform copies them; an immutable string is its own copy.
            assert(!stringKeys || isOwnCopy(*key));
            if (!stringKeys && !isOwnCopy(*key))
                key = key->copy();
            // Hash source in order of preference: the caller's hashes, then the text of a vouched
            // String without asking its class, then the general KeyHash.
            const size_t hash = !keyHashes.empty() ? keyHashes[i] : stringKeys ? hashKeyText(static_cast<const String&>(*key).text()) : KeyHash {}(key);
            assert(hash == KeyHash {}(key));
            size_t at = NotFound;
            if (indexed) {
                // slotSearch picks the index form by m_entries.size(), which still equals n here,
                // so it probes the same index chosen above.
                at = slotSearch(key, hash);
            } else {
                for (size_t j = 0; j < kept && at == NotFound; ++j)
                    if (hashes[j] == hash && KeyEqual {}(key, m_entries[j].first))
                        at = j;
            }
            // A duplicate's value overwrites the earlier entry, which keeps its position; the
            // later entry stays behind the kept prefix and is erased after the loop. Example: a=1,
            // b=2, a=3 gives a=3, b=2.
            if (at != NotFound) {
                m_entries[at].second = std::move(m_entries[i].second);
                continue;
            }
            if (kept != i)
                m_entries[kept] = std::move(m_entries[i]);
            if (indexed)
                insertSlot(hash, kept);
            else
                hashes[kept] = hash;
            ++kept;
        }
        // Dropping duplicates can cross a threshold (20 entries with 5 duplicates leave 15, which
        // belong in the small index), so an indexed table is rebuilt in the form its final size
        // calls for.
        if (kept != n) {
            m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(kept), m_entries.end());
            if (indexed)
                rebuildIndex();
        }
    }

    size_t count() const { return m_entries.size(); }
    const std::vector<Dictionary::Entry>& entries() const { return m_entries; }

    template <class Key>
    Id find(const Key& key) const
    {
        size_t at = indexOf(key);
        return at == NotFound ? nullptr : m_entries[at].second;
    }

    void set(const Id& object, const Id& key)
    {
        // An existing key keeps its position and its stored key; only the value changes.
        if (size_t at = indexOf(key); at != NotFound) {
            m_entries[at].second = object;
            return;
        }
        if (m_entries.empty())
            m_entries.reserve(4);
        // stored() copies any key that is not exactly String, so the table holds its own key
        // rather than the caller's object.
        m_entries.emplace_back(stored(key), object);
        const size_t n = m_entries.size();
        // With at most 8 entries lookups stay linear and there is no index to update.
        if (n <= kLinearLimit)
            return;
        // The index changes form when the table first needs one and when it outgrows the small one.
        if (n == kLinearLimit + 1 || n == kSmallLimit + 1 || (n > kSmallLimit && n * 2 > m_slots.size()))
            rebuildIndex();
        else
            insertSlot(KeyHash {}(m_entries.back().first), n - 1);
    }

    void remove(const Id& key)
    {
        size_t at = indexOf(key);
        if (at == NotFound)
            return;
        // Erasing shifts every later position down by one, so the whole index is rebuilt; falling
        // to 8 entries leaves no index, and falling to 16 returns to the embedded one.
        m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(at));
        rebuildIndex();
    }

    void clear()
    {
        // m_small_slots is left as it was: it is read only with 9 to 16 entries, and reaching 9
        // again goes through rebuildIndex, which zeroes it.
        m_entries.clear();
        m_slots.clear();
    }

    void enumerate(const Dictionary& owner, const std::function<void(const Id&, const Id&, bool&)>& body) const
    {
        // Changes are counted by the owning dictionary, not the table, so a change made through
        // the owner inside the body is caught right after that call.
        uint64_t mutations = owner.mutationCount();
        bool stop = false;
        for (size_t i = 0; i < m_entries.size() && !stop; ++i) {
            // The next value is on its way while the body reads this one: a walk over a large
            // tree (a writer's) otherwise waits on memory for every value in turn.
            if (i + 1 < m_entries.size())
                __builtin_prefetch(m_entries[i + 1].second.get());
            // The copied pair keeps key and value alive through the body even if the body changes
            // the dictionary and the entry is released.
            Entry entry = m_entries[i];
            body(entry.first, entry.second, stop);
            if (owner.mutationCount() != mutations)
                raiseMutated(owner);
        }
    }

private:
    using Entry = Dictionary::Entry;
    static constexpr size_t kLinearLimit = 8;
    static constexpr size_t kSmallLimit = 16;
    // 16 entries in 32 slots keep the embedded index at most half full, and positions + 1 up to 16
    // fit in a byte.
    static constexpr size_t kSmallSlots = 32; // at most half used, as in the large index

    [[noreturn]] static void raiseNilEntry()
    {
        Exception::raise(NSInvalidArgumentException, "*** -[NSDictionary initWithObjects:forKeys:count:]: attempt to insert nil object");
    }

    // Exact type match: any subclass of String is copied.
    static bool isOwnCopy(const Object& key) { return typeid(key) == typeid(String); }
    static Id stored(const Id& key) { return isOwnCopy(*key) ? key : key->copy(); }

    // At most half of the slots are used, so that probe runs stay short.
    static size_t slotCountFor(size_t entries)
    {
        // Starts at 32 and doubles until there are at least twice as many slots as entries: 17
        // entries give 64 slots, 40 give 128.
        size_t slots = 32;
        while (slots < entries * 2)
            slots *= 2;
        return slots;
    }

    bool smallIndex() const { return m_entries.size() <= kSmallLimit; }

    template <class Key>
    size_t indexOf(const Key& key) const
    {
        // The hash is computed only when there is an index to probe.
        return m_entries.size() <= kLinearLimit ? linearSearch(key, m_entries.size()) : slotSearch(key, KeyHash {}(key));
    }

    // Among the first `count` entries.
    template <class Key>
    size_t linearSearch(const Key& key, size_t count) const
    {
        KeyEqual equal;
        for (size_t i = 0; i < count; ++i)
            if (equal(key, m_entries[i].first))
                return i;
        return NotFound;
    }

    template <class Key, class Slot>
    size_t probe(const Slot* slots, size_t mask, const Key& key, size_t hash) const
    {
        KeyEqual equal;
        // Linear probing from hash & mask; a free slot ends the search, and the at-most-half-full
        // rule guarantees one exists, so the loop ends.
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            size_t at = slots[slot];
            if (at == 0)
                return NotFound;
            // Slots hold position + 1 so that 0 can mark a free slot.
            if (equal(key, m_entries[at - 1].first))
                return at - 1;
        }
    }

    template <class Key>
    size_t slotSearch(const Key& key, size_t hash) const
    {
        // The mask is the slot count minus one, which relies on every slot count being a power of
        // two.
        return smallIndex() ? probe(m_small_slots.data(), kSmallSlots - 1, key, hash) : probe(m_slots.data(), m_slots.size() - 1, key, hash);
    }

    template <class Slot>
    static void insertInto(Slot* slots, size_t mask, size_t hash, size_t at)
    {
        size_t slot = hash & mask;
        // Same probe sequence as probe(), so a position inserted here is found there.
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = static_cast<Slot>(at + 1);
    }

    void insertSlot(size_t hash, size_t at)
    {
        if (smallIndex())
            insertInto(m_small_slots.data(), kSmallSlots - 1, hash, at);
        else
            insertInto(m_slots.data(), m_slots.size() - 1, hash, at);
    }

    void rebuildIndex()
    {
        const size_t n = m_entries.size();
        // The form follows the current count: no index up to 8, the zeroed embedded index up to
        // 16, a freshly sized heap index above; the heap vector is released whenever it goes
        // unused.
        if (n <= kSmallLimit) {
            m_slots = {};
            if (n <= kLinearLimit)
                return;
            m_small_slots.fill(0);
        } else {
            m_slots.assign(slotCountFor(n), 0);
        }
        // Reinserting every entry in order rebuilds the position + 1 mapping from scratch after a
        // shift or a change of form.
        for (size_t i = 0; i < n; ++i)
            insertSlot(KeyHash {}(m_entries[i].first), i);
    }

    std::vector<Entry> m_entries;
    // An entry's position + 1 in each used slot, 0 in a free one: the small index while there
    // are at most kSmallLimit entries, the large one beyond.
    std::vector<uint32_t> m_slots;
    std::array<uint8_t, kSmallSlots> m_small_slots {};
};

class TableDictionary final : public Dictionary {
public:
    explicit TableDictionary(OrderedTable table) : m_table(std::move(table)) { }
    size_t count() const override { return m_table.count(); }
    // A nil key finds nothing instead of reaching KeyHash, which would dereference it.
    Id objectForKey(const Id& key) const override { return key ? m_table.find(key) : nullptr; }
    // Only String keys can match a text lookup, and no String is built for it.
    Id objectForKey(std::string_view key) const override { return m_table.find(key); }
    void enumerateKeysAndObjects(const std::function<void(const Id&, const Id&, bool&)>& body) const override { m_table.enumerate(*this, body); }

private:
    OrderedTable m_table;
};

class TableMutableDictionary final : public MutableDictionary {
public:
    explicit TableMutableDictionary(OrderedTable table) : m_table(std::move(table)) { }
    size_t count() const override { return m_table.count(); }
    Id objectForKey(const Id& key) const override { return key ? m_table.find(key) : nullptr; }
    Id objectForKey(std::string_view key) const override { return m_table.find(key); }
    void enumerateKeysAndObjects(const std::function<void(const Id&, const Id&, bool&)>& body) const override { m_table.enumerate(*this, body); }
    uint64_t mutationCount() const override { return m_mutations; }

    void setObject(const Id& object, const Id& key) override
    {
        // The object is checked before the key, so a call with both nil reports the object.
        if (!object)
            Exception::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setObject:forKey:]: object cannot be nil (key: " + describe(key) + ")");
        if (!key)
            Exception::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setObject:forKey:]: key cannot be nil");
        m_table.set(object, key);
        ++m_mutations;
    }
    void removeObjectForKey(const Id& key) override
    {
        if (!key)
            Exception::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary removeObjectForKey:]: key cannot be nil");
        // The mutation count moves even when the key was absent.
        m_table.remove(key);
        ++m_mutations;
    }
    void removeAllObjects() override
    {
        m_table.clear();
        ++m_mutations;
    }

private:
    OrderedTable m_table;
    uint64_t m_mutations = 0;
};

std::vector<Dictionary::Entry> entriesFrom(std::initializer_list<std::pair<std::string_view, Id>> entries)
{
    std::vector<Dictionary::Entry> out;
    out.reserve(entries.size());
    for (auto& [key, object] : entries)
        out.emplace_back(str(key), object);
    return out;
}

void checkNoNil(const std::vector<Id>& objects)
{
    for (auto& object : objects)
        if (!object)
            Exception::raise(NSInvalidArgumentException, "*** -[NSArray initWithObjects:count:]: attempt to insert nil object");
}

} // namespace

// Array

std::shared_ptr<Array> Array::create(std::vector<Id> objects)
{
    // Nil objects are rejected before construction, so a failed create builds nothing.
    checkNoNil(objects);
    return makeObject<VectorArray>(std::move(objects));
}

Id Array::Iterator::operator*() const
{
    // The count captured by the iterator is compared on every dereference, so a change made
    // between steps raises at the next read.
    if (m_array->mutationCount() != m_mutations)
        raiseMutated(*m_array);
    return m_array->objectAtIndex(m_index);
}

bool Array::isEqual(const Object& other) const
{
    // Any Array subclass, mutable or not, can compare equal; elements are compared pairwise
    // through ns::isEqual.
    auto* array = dynamic_cast<const Array*>(&other);
    if (!array)
        return false;
    if (array == this)
        return true;
    if (array->count() != count())
        return false;
    for (size_t i = 0; i < count(); ++i)
        if (!ns::isEqual(objectAtIndex(i), array->objectAtIndex(i)))
            return false;
    return true;
}

std::string Array::descriptionWithIndent(int indent) const
{
    // Each element goes on its own line at indent + 1, with a comma after every element but the
    // last, and the closing bracket sits at the caller's indent.
    std::string out = "(\n";
    size_t n = count();
    for (size_t i = 0; i < n; ++i) {
        out += indentation(indent + 1) + objectAtIndex(i)->descriptionWithIndent(indent + 1);
        out += i + 1 < n ? ",\n" : "\n";
    }
    out += indentation(indent) + ")";
    return out;
}

Id Array::copy() const
{
    // An immutable array cannot change, so sharing it serves as its copy; any other array is
    // snapshotted into a new VectorArray.
    if (!dynamic_cast<const MutableArray*>(this))
        return self();
    return makeObject<VectorArray>(objects());
}

Id Array::mutableCopy() const
{
    return makeObject<VectorMutableArray>(objects());
}

size_t Array::indexOfObject(const Id& object) const
{
    for (size_t i = 0; i < count(); ++i)
        if (ns::isEqual(objectAtIndex(i), object))
            return i;
    return NotFound;
}

size_t Array::indexOfObjectIdenticalTo(const Id& object) const
{
    for (size_t i = 0; i < count(); ++i)
        if (objectAtIndex(i) == object)
            return i;
    return NotFound;
}

// A snapshot through the virtual accessors, taken wherever a method must not see the array change
// while it works.
std::vector<Id> Array::objects() const
{
    std::vector<Id> out;
    out.reserve(count());
    for (size_t i = 0; i < count(); ++i)
        out.push_back(objectAtIndex(i));
    return out;
}

std::shared_ptr<Array> Array::arrayByAddingObject(const Id& object) const
{
    auto all = objects();
    // A nil object is rejected by create through checkNoNil.
    all.push_back(object);
    return create(std::move(all));
}

std::shared_ptr<Array> Array::sortedArrayUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator) const
{
    auto all = objects();
    // Only Ascending counts as less-than, and stable_sort keeps elements that compare otherwise in
    // their original order; the comparator has to order elements consistently.
    std::stable_sort(all.begin(), all.end(), [&](const Id& a, const Id& b) { return comparator(a, b) == ComparisonResult::Ascending; });
    return create(std::move(all));
}

std::shared_ptr<String> Array::componentsJoinedByString(std::string_view separator) const
{
    std::string out;
    for (size_t i = 0; i < count(); ++i) {
        if (i)
            out += separator;
        out += objectAtIndex(i)->description();
    }
    return String::create(out);
}

void Array::enumerateObjects(const std::function<void(const Id&, size_t, bool&)>& body) const
{
    uint64_t mutations = mutationCount();
    bool stop = false;
    // count() is read again on each step, but any change raises right after the body, so the loop
    // never continues over a changed array.
    for (size_t i = 0; i < count() && !stop; ++i) {
        Id object = objectAtIndex(i);
        body(object, i, stop);
        if (mutationCount() != mutations)
            raiseMutated(*this);
    }
}

// MutableArray

std::shared_ptr<MutableArray> MutableArray::create(std::vector<Id> objects)
{
    checkNoNil(objects);
    return makeObject<VectorMutableArray>(std::move(objects));
}

Id MutableArray::copy() const
{
    return Array::create(objects());
}

void MutableArray::removeAllObjects()
{
    // Generic fallback that removes from the end so nothing shifts; VectorMutableArray replaces it
    // with a single clear.
    while (count())
        removeObjectAtIndex(count() - 1);
}

void MutableArray::addObjectsFromArray(const Array& other)
{
    // objects() is taken first, so adding an array to itself appends one copy of its contents and
    // stops.
    for (auto& object : other.objects())
        addObject(object);
}

void MutableArray::removeLastObject()
{
    if (count())
        removeObjectAtIndex(count() - 1);
}

void MutableArray::removeObject(const Id& object)
{
    // Walks backwards so removing index i does not shift the indices still to be visited; every
    // equal element is removed.
    for (size_t i = count(); i-- > 0;)
        if (ns::isEqual(objectAtIndex(i), object))
            removeObjectAtIndex(i);
}

void MutableArray::removeObjectIdenticalTo(const Id& object)
{
    for (size_t i = count(); i-- > 0;)
        if (objectAtIndex(i) == object)
            removeObjectAtIndex(i);
}

void MutableArray::exchangeObjectAtIndex(size_t a, size_t b)
{
    // Both indices are checked by the reads before either replace, so an out-of-range index raises
    // with the array untouched; a == b leaves it unchanged.
    Id first = objectAtIndex(a);
    Id second = objectAtIndex(b);
    replaceObjectAtIndex(a, second);
    replaceObjectAtIndex(b, first);
}

void MutableArray::sortUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator)
{
    // Sorts a separate array and then replaces the contents, so the comparator never sees a
    // half-sorted array.
    auto sorted = sortedArrayUsingComparator(comparator);
    setArray(*sorted);
}

void MutableArray::setArray(const Array& other)
{
    // The snapshot is taken first so that setArray(*this) still has the contents after
    // removeAllObjects.
    auto all = other.objects();
    removeAllObjects();
    for (auto& object : all)
        addObject(object);
}

// Dictionary

std::shared_ptr<Dictionary> Dictionary::create(std::vector<Entry> entries)
{
    // The OrderedTable constructor rejects nil keys and values, copies non-String keys and merges
    // duplicate keys.
    return makeObject<TableDictionary>(OrderedTable(std::move(entries)));
}

std::shared_ptr<Dictionary> Dictionary::create(std::initializer_list<std::pair<std::string_view, Id>> entries)
{
    return create(entriesFrom(entries));
}

bool Dictionary::isEqual(const Object& other) const
{
    auto* dictionary = dynamic_cast<const Dictionary*>(&other);
    if (!dictionary)
        return false;
    if (dictionary == this)
        return true;
    if (dictionary->count() != count())
        return false;
    bool equal = true;
    // Equal counts plus each own key mapping to an equal value in the other give equality; the
    // walk stops at the first mismatch, and a key the other lacks yields nullptr to compare.
    enumerateKeysAndObjects([&](const Id& key, const Id& object, bool& stop) {
        if (!ns::isEqual(dictionary->objectForKey(key), object)) {
            equal = false;
            stop = true;
        }
    });
    return equal;
}

std::string Dictionary::descriptionWithIndent(int indent) const
{
    std::string out = "{\n";
    enumerateKeysAndObjects([&](const Id& key, const Id& object, bool&) {
        // The platform indents a nested collection's opening bracket once more after " = ".
        bool nested = dynamic_cast<const Array*>(object.get()) || dynamic_cast<const Dictionary*>(object.get());
        // Each entry is written as "key = value;" at indent + 1, with both key and value described
        // one level deeper.
        out += indentation(indent + 1) + key->descriptionWithIndent(indent + 1) + " = " + (nested ? indentation(indent + 1) : "")
            + object->descriptionWithIndent(indent + 1) + ";\n";
    });
    out += indentation(indent) + "}";
    return out;
}

Id Dictionary::copy() const
{
    // An immutable dictionary is shared as its own copy; any other is snapshotted through
    // entries() into a new table.
    if (!dynamic_cast<const MutableDictionary*>(this))
        return self();
    return create(entries());
}

Id Dictionary::mutableCopy() const
{
    return MutableDictionary::create(entries());
}

std::shared_ptr<Array> Dictionary::allKeys() const
{
    std::vector<Id> keys;
    keys.reserve(count());
    // Keys and values come out in insertion order, as the table enumerates them.
    enumerateKeysAndObjects([&](const Id& key, const Id&, bool&) { keys.push_back(key); });
    return Array::create(std::move(keys));
}

std::shared_ptr<Array> Dictionary::allValues() const
{
    std::vector<Id> values;
    values.reserve(count());
    enumerateKeysAndObjects([&](const Id&, const Id& object, bool&) { values.push_back(object); });
    return Array::create(std::move(values));
}

std::vector<Dictionary::Entry> Dictionary::entries() const
{
    std::vector<Entry> out;
    out.reserve(count());
    enumerateKeysAndObjects([&](const Id& key, const Id& object, bool&) { out.emplace_back(key, object); });
    return out;
}

// MutableDictionary

std::shared_ptr<MutableDictionary> MutableDictionary::create(std::vector<Entry> entries)
{
    return makeObject<TableMutableDictionary>(OrderedTable(std::move(entries)));
}

std::shared_ptr<MutableDictionary> MutableDictionary::createWithStringKeys(std::vector<Entry> entries, std::span<const size_t> keyHashes)
{
    // The caller vouches that every key is exactly String; keyHashes may be empty, and then the
    // hashes are computed from the key text.
    return makeObject<TableMutableDictionary>(OrderedTable(std::move(entries), true, keyHashes));
}

std::shared_ptr<MutableDictionary> MutableDictionary::create(std::initializer_list<std::pair<std::string_view, Id>> entries)
{
    return create(entriesFrom(entries));
}

Id MutableDictionary::copy() const
{
    return Dictionary::create(entries());
}

void MutableDictionary::setValue(const Id& object, std::string_view key)
{
    // A nil object removes the key instead of raising, unlike setObject.
    if (object)
        setObject(object, key);
    else
        removeObjectForKey(key);
}

void MutableDictionary::addEntriesFromDictionary(const Dictionary& other)
{
    // The other's entries are snapshotted first, so merging a dictionary into itself works; keys
    // already present take the other's values and keep their positions.
    for (auto& [key, object] : other.entries())
        setObject(object, key);
}

} // namespace ns
