#include "platform/foundation/collections.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>
#include <unordered_map>

namespace ns {

namespace {

[[noreturn]] void raiseMutated(const Object& collection)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&collection));
    Exception::raise(NSGenericException,
        "*** Collection <" + std::string(collection.className()) + ": " + address + "> was mutated while being enumerated.");
}

[[noreturn]] void raiseRange(const char* method, size_t index, size_t count)
{
    Exception::raise(NSRangeException, std::string("*** -[NSArray ") + method + "]: index " + std::to_string(index)
            + " beyond bounds " + (count ? "[0 .. " + std::to_string(count - 1) + "]" : "for empty array"));
}

std::string indentation(int level)
{
    return std::string(static_cast<size_t>(std::max(level, 0)) * 4, ' ');
}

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
        if (index > m_objects.size())
            raiseRange("insertObject:atIndex:", index, m_objects.size());
        m_objects.insert(m_objects.begin() + static_cast<ptrdiff_t>(index), object);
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
        ++m_mutations;
    }

private:
    std::vector<Id> m_objects;
    uint64_t m_mutations = 0;
};

// Hashing and equality that let a String key be found by its text without building a String.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(const Id& key) const { return key->hash(); }
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

struct KeyEqual {
    using is_transparent = void;
    bool operator()(const Id& a, const Id& b) const
    {
        if (a == b)
            return true;
        auto* sa = a->asString();
        auto* sb = b->asString();
        if (sa || sb)
            return sa && sb && sa->utf8() == sb->utf8();
        return a->isEqual(*b);
    }
    bool operator()(std::string_view text, const Id& key) const
    {
        auto* string = key->asString();
        return string && string->utf8() == text;
    }
    bool operator()(const Id& key, std::string_view text) const { return (*this)(text, key); }
};

// Insertion-ordered entries. Small tables (most parsed objects) are searched in place; a hash
// index over the keys is built once a table grows past a few entries.
class OrderedTable {
public:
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
        if (size_t at = indexOf(key); at != NotFound) {
            m_entries[at].second = object;
            return;
        }
        // Keys are copied, as the platform copies them; an immutable string is its own copy.
        Id stored = typeid(*key) == typeid(String) ? key : key->copy();
        if (m_entries.empty())
            m_entries.reserve(4);
        m_entries.emplace_back(stored, object);
        if (!m_index.empty())
            m_index.emplace(stored, m_entries.size() - 1);
        else if (m_entries.size() > kLinearLimit)
            rebuildIndex();
    }

    void remove(const Id& key)
    {
        size_t at = indexOf(key);
        if (at == NotFound)
            return;
        m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(at));
        if (!m_index.empty())
            rebuildIndex();
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    void enumerate(const Dictionary& owner, const std::function<void(const Id&, const Id&, bool&)>& body) const
    {
        uint64_t mutations = owner.mutationCount();
        bool stop = false;
        for (size_t i = 0; i < m_entries.size() && !stop; ++i) {
            Entry entry = m_entries[i];
            body(entry.first, entry.second, stop);
            if (owner.mutationCount() != mutations)
                raiseMutated(owner);
        }
    }

private:
    using Entry = Dictionary::Entry;
    static constexpr size_t kLinearLimit = 8;

    template <class Key>
    size_t indexOf(const Key& key) const
    {
        if (m_index.empty()) {
            KeyEqual equal;
            for (size_t i = 0; i < m_entries.size(); ++i)
                if (equal(key, m_entries[i].first))
                    return i;
            return NotFound;
        }
        auto it = m_index.find(key);
        return it == m_index.end() ? NotFound : it->second;
    }

    void rebuildIndex()
    {
        m_index.clear();
        if (m_entries.size() <= kLinearLimit)
            return;
        m_index.reserve(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_index.emplace(m_entries[i].first, i);
    }

    std::vector<Entry> m_entries;
    std::unordered_map<Id, size_t, KeyHash, KeyEqual> m_index;
};

class TableDictionary final : public Dictionary {
public:
    explicit TableDictionary(OrderedTable table) : m_table(std::move(table)) { }
    size_t count() const override { return m_table.count(); }
    Id objectForKey(const Id& key) const override { return key ? m_table.find(key) : nullptr; }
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

OrderedTable tableFrom(std::vector<Dictionary::Entry> entries)
{
    OrderedTable table;
    for (auto& [key, object] : entries) {
        if (!key || !object)
            Exception::raise(NSInvalidArgumentException, "*** -[NSDictionary initWithObjects:forKeys:count:]: attempt to insert nil object");
        table.set(object, key);
    }
    return table;
}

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
    checkNoNil(objects);
    return std::make_shared<VectorArray>(std::move(objects));
}

Id Array::Iterator::operator*() const
{
    if (m_array->mutationCount() != m_mutations)
        raiseMutated(*m_array);
    return m_array->objectAtIndex(m_index);
}

bool Array::isEqual(const Object& other) const
{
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
    if (!dynamic_cast<const MutableArray*>(this))
        return self();
    return std::make_shared<VectorArray>(objects());
}

Id Array::mutableCopy() const
{
    return std::make_shared<VectorMutableArray>(objects());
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
    all.push_back(object);
    return create(std::move(all));
}

std::shared_ptr<Array> Array::sortedArrayUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator) const
{
    auto all = objects();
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
    return std::make_shared<VectorMutableArray>(std::move(objects));
}

Id MutableArray::copy() const
{
    return Array::create(objects());
}

void MutableArray::removeAllObjects()
{
    while (count())
        removeObjectAtIndex(count() - 1);
}

void MutableArray::addObjectsFromArray(const Array& other)
{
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
    Id first = objectAtIndex(a);
    Id second = objectAtIndex(b);
    replaceObjectAtIndex(a, second);
    replaceObjectAtIndex(b, first);
}

void MutableArray::sortUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator)
{
    auto sorted = sortedArrayUsingComparator(comparator);
    setArray(*sorted);
}

void MutableArray::setArray(const Array& other)
{
    auto all = other.objects();
    removeAllObjects();
    for (auto& object : all)
        addObject(object);
}

// Dictionary

std::shared_ptr<Dictionary> Dictionary::create(std::vector<Entry> entries)
{
    return std::make_shared<TableDictionary>(tableFrom(std::move(entries)));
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
        out += indentation(indent + 1) + key->descriptionWithIndent(indent + 1) + " = " + (nested ? indentation(indent + 1) : "")
            + object->descriptionWithIndent(indent + 1) + ";\n";
    });
    out += indentation(indent) + "}";
    return out;
}

Id Dictionary::copy() const
{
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
    return std::make_shared<TableMutableDictionary>(tableFrom(std::move(entries)));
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
    if (object)
        setObject(object, key);
    else
        removeObjectForKey(key);
}

void MutableDictionary::addEntriesFromDictionary(const Dictionary& other)
{
    for (auto& [key, object] : other.entries())
        setObject(object, key);
}

} // namespace ns
