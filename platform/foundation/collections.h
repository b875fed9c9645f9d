// Arrays and dictionaries of dynamic values.
//
// The classes are abstract over their storage: Array answers `count` and `objectAtIndex`,
// Dictionary answers `count`, `objectForKey` and its entries in order, so a library can bring
// its own storage (a decoder's compact array or hash table) and still be an ns::Array.
// `Array::create`/`Dictionary::create` give the standard storage. Dictionaries keep
// insertion order, which makes output built from them deterministic.
// nil never goes into a collection (NSInvalidArgumentException); mutating a collection while
// it is being enumerated raises NSGenericException.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/string.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ns {

class MutableArray;
class MutableDictionary;

class Array : public Object {
public:
    static std::shared_ptr<Array> create(std::vector<Id> objects = {});
    static std::shared_ptr<Array> create(std::initializer_list<Id> objects) { return create(std::vector<Id>(objects)); }
    // nil on a missing or malformed property-list file, or one whose root is not an array.
    static std::shared_ptr<Array> arrayWithContentsOfFile(const std::string& path);

    virtual size_t count() const = 0;
    // NSRangeException beyond the end.
    virtual Id objectAtIndex(size_t index) const = 0;
    // Grows on every mutation; enumeration compares it to detect changes underneath.
    virtual uint64_t mutationCount() const { return 0; }

    std::string_view className() const override { return "NSArray"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override { return count(); }
    std::string description() const override { return descriptionWithIndent(0); }
    std::string descriptionWithIndent(int indent) const override;
    Id copy() const override;
    Id mutableCopy() const override;

    Id firstObject() const { return count() ? objectAtIndex(0) : nullptr; }
    Id lastObject() const { return count() ? objectAtIndex(count() - 1) : nullptr; }
    template <class T>
    std::shared_ptr<T> objectAtIndexAs(size_t index) const { return as<T>(objectAtIndex(index)); }
    bool containsObject(const Id& object) const { return indexOfObject(object) != NotFound; }
    size_t indexOfObject(const Id& object) const;             // by isEqual
    size_t indexOfObjectIdenticalTo(const Id& object) const;  // by identity
    std::vector<Id> objects() const;
    std::shared_ptr<Array> arrayByAddingObject(const Id& object) const;
    std::shared_ptr<Array> sortedArrayUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator) const;
    // Joins the descriptions of the elements.
    std::shared_ptr<String> componentsJoinedByString(std::string_view separator) const;

    // Enumerates; raises NSGenericException when the array changes underneath. `stop` ends early.
    void enumerateObjects(const std::function<void(const Id&, size_t, bool& stop)>& body) const;

    // Range-for support with the same mutation check.
    class Iterator {
    public:
        Iterator(const Array* array, size_t index, uint64_t mutations) : m_array(array), m_index(index), m_mutations(mutations) { }
        Id operator*() const;
        Iterator& operator++() { ++m_index; return *this; }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }
    private:
        const Array* m_array;
        size_t m_index;
        uint64_t m_mutations;
    };
    Iterator begin() const { return { this, 0, mutationCount() }; }
    Iterator end() const { return { this, count(), mutationCount() }; }

    // Writes the array as an XML property list; false when an element is not a property-list type.
    bool writeToFile(const std::string& path, bool atomically = true) const;

protected:
    Array() = default;
};

class MutableArray : public Array {
public:
    static std::shared_ptr<MutableArray> create(std::vector<Id> objects = {});
    static std::shared_ptr<MutableArray> create(std::initializer_list<Id> objects) { return create(std::vector<Id>(objects)); }

    virtual void insertObject(const Id& object, size_t index) = 0;
    virtual void removeObjectAtIndex(size_t index) = 0;
    virtual void replaceObjectAtIndex(size_t index, const Id& object) = 0;
    virtual void removeAllObjects();

    std::string_view className() const override { return "NSMutableArray"; }
    Id copy() const override;

    void addObject(const Id& object) { insertObject(object, count()); }
    void addObjectsFromArray(const Array& other);
    void removeLastObject();
    void removeObject(const Id& object);             // every element equal to it
    void removeObjectIdenticalTo(const Id& object);
    void exchangeObjectAtIndex(size_t a, size_t b);
    void sortUsingComparator(const std::function<ComparisonResult(const Id&, const Id&)>& comparator);
    void setArray(const Array& other);

protected:
    MutableArray() = default;
};

class Dictionary : public Object {
public:
    using Entry = std::pair<Id, Id>;

    static std::shared_ptr<Dictionary> create(std::vector<Entry> entries = {});
    static std::shared_ptr<Dictionary> create(std::initializer_list<std::pair<std::string_view, Id>> entries);
    // nil on a missing or malformed property-list file, or one whose root is not a dictionary.
    static std::shared_ptr<Dictionary> dictionaryWithContentsOfFile(const std::string& path);

    virtual size_t count() const = 0;
    virtual Id objectForKey(const Id& key) const = 0;
    // Lookup by text without building a String key.
    virtual Id objectForKey(std::string_view key) const = 0;
    // Entries in insertion order; `stop` ends early.
    virtual void enumerateKeysAndObjects(const std::function<void(const Id& key, const Id& object, bool& stop)>& body) const = 0;
    virtual uint64_t mutationCount() const { return 0; }

    std::string_view className() const override { return "NSDictionary"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override { return count(); }
    std::string description() const override { return descriptionWithIndent(0); }
    std::string descriptionWithIndent(int indent) const override;
    Id copy() const override;
    Id mutableCopy() const override;

    Id objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
    Id operator[](std::string_view key) const { return objectForKey(key); }
    template <class T>
    std::shared_ptr<T> objectForKeyAs(std::string_view key) const { return as<T>(objectForKey(key)); }
    std::shared_ptr<Array> allKeys() const;
    std::shared_ptr<Array> allValues() const;
    std::vector<Entry> entries() const;

protected:
    Dictionary() = default;
};

class MutableDictionary : public Dictionary {
public:
    static std::shared_ptr<MutableDictionary> create(std::vector<Entry> entries = {});
    static std::shared_ptr<MutableDictionary> create(std::initializer_list<std::pair<std::string_view, Id>> entries);
    // As create, for a reader whose keys are all immutable Strings (ns::String itself, never a
    // subclass): they need no copy and are hashed without asking each its class. A reader that
    // hashed the keys' text already (hashKeyText, one for each entry) passes the hashes along.
    static std::shared_ptr<MutableDictionary> createWithStringKeys(std::vector<Entry> entries, std::span<const size_t> keyHashes = {});

    // The key is copied, as the platform copies keys. nil object or key raises.
    virtual void setObject(const Id& object, const Id& key) = 0;
    virtual void removeObjectForKey(const Id& key) = 0;
    virtual void removeAllObjects() = 0;

    std::string_view className() const override { return "NSMutableDictionary"; }
    Id copy() const override;

    void setObject(const Id& object, std::string_view key) { setObject(object, str(key)); }
    void removeObjectForKey(std::string_view key) { removeObjectForKey(str(key)); }
    // nil removes, as key-value coding's setValue:forKey: does.
    void setValue(const Id& object, std::string_view key);
    void addEntriesFromDictionary(const Dictionary& other);

protected:
    MutableDictionary() = default;
};

} // namespace ns
