// Keyed archives: object graphs stored in the platform's published keyed-archive layout, a
// property list {$version: 100000, $archiver: "NSKeyedArchiver", $top: {...}, $objects: [...]}
// whose objects refer to each other by UID, so partner programs and any property-list reader
// can read them.
//
// Not for: plain property lists (property_list.h) or JSON.
// Rules:
// - Every object is encoded once and shared by UID, so identity survives and cycles through
//   objects that encode themselves are fine; equal immutable strings (repeated dictionary
//   keys) share one entry too. Strings, numbers and data go into `$objects` as they are;
//   other built-in values as {"$class": UID, ...} with the platform's keys.
//   NSDecimalNumber keeps the platform's NSDecimal fields: NS.exponent, NS.length (16-bit
//   words of mantissa used), NS.negative, NS.compact, NS.mantissa.bo (1: little-endian) and
//   NS.mantissa (16 bytes), so the decoded value is exact. NSURL is {NS.base, NS.relative}:
//   our URLs are already resolved, so they go as their absolute text with a nil base; one
//   read with a base is resolved against it.
// - Other classes take part by implementing `Coding` and being registered in the
//   `ClassRegistry`; decoding creates nothing whose class name is not registered.
// - Anything wrong with an archive raises ns::Exception (NSInvalidArgumentException when the
//   data is not a keyed archive at all, NSInvalidUnarchiveOperationException for what is
//   wrong inside it): a UID out of range, a UID cycle through built-in collections, nesting
//   deeper than `KeyedArchiveMaximumDepth`, a value of the wrong type. Decoding never
//   recurses without bound and never hands back a half-built object.
// - Keys the caller gives that begin with '$' are stored with one more '$', as the platform
//   does, so they cannot clash with `$class`.
// - Archiving writes the binary form as objects complete; reading looks entries up in the
//   binary form as they are decoded (XML archives are turned into it first). A value no
//   property list can hold (a string with U+0000) raises NSInvalidArchiveOperationException
//   when the archive is finished, as does finishing after an object raised part way.
#pragma once

#include "platform/foundation/binary_plist_reader.h"
#include "platform/foundation/binary_plist_writer.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/object.h"
#include "platform/foundation/property_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace ns {

class Data;
class Number;
class KeyedArchiver;
class KeyedUnarchiver;

inline constexpr size_t KeyedArchiveMaximumDepth = 512;

// Implemented by objects that archive themselves; the class registry's descriptor decodes them.
// The archive records the object's className() and the registered ancestry of that name.
class Coding {
public:
    virtual ~Coding() = default;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The root goes under "root" in `$top`. Raise for objects that cannot be archived.
    static std::shared_ptr<Data> archivedDataWithRootObject(const Id& root);
    // Written atomically; answers whether the file is in place.
    static bool archiveRootObject(const Id& root, const std::string& path);

    // Binary unless set before `finishEncoding`.
    void setOutputFormat(PropertyListFormat format) { m_format = format; }
    // Archives objects whose className() is `forClass` under `codedName`.
    void setClassName(std::string codedName, std::string_view forClass);

    // nil is encoded as the `$null` reference. Raises NSInvalidArgumentException for an object
    // that is neither a built-in value nor `Coding`.
    void encodeObject(const Id& object, std::string_view key);
    void encodeInt(int value, std::string_view key) { encodeInt64(value, key); }
    void encodeInt32(int32_t value, std::string_view key) { encodeInt64(value, key); }
    void encodeInt64(int64_t value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeFloat(float value, std::string_view key) { encodeDouble(value, key); }
    void encodeBytes(const void* bytes, size_t length, std::string_view key);

    // Ends the archive; encoding afterwards raises NSInvalidArchiveOperationException.
    void finishEncoding();
    // The archive; finishes encoding first if needed.
    std::shared_ptr<Data> encodedData();

private:
    // Objects go into the binary form as soon as they are complete; only the keyed fields of
    // the objects still being encoded wait, in one stack shared by all of them.
    struct Value {
        enum class Kind : uint8_t { Reference, Integer, Boolean, Real, Object, References };
        Kind kind = Kind::Reference;
        uint64_t bits = 0;   // the reference, integer, boolean, real's bits; References: start
        uint64_t count = 0;  // References: how many, in m_references
        Id object;           // Object: a String or Data as it is

        static Value scalar(Kind kind, uint64_t bits);
        static Value of(Id object);
        static Value references(uint64_t start, uint64_t count);
    };
    struct Field {
        uint32_t key;  // into m_keys
        Value value;
    };
    // What an encoded object is, decided once per dynamic type (see kindOf).
    enum class ObjectKind : uint8_t {
        Coding, String, MutableString, Number, DecimalNumber, Data, MutableData, Date, Null,
        Array, MutableArray, Dictionary, MutableDictionary, URL, Unsupported, Count
    };
    static constexpr uint32_t unwritten = ~uint32_t(0);
    // One `$objects` entry: the object it stands for, kept so that its address is not reused
    // meanwhile, and the property-list object written for it once it is complete.
    struct Entry {
        Id object;
        uint32_t written = unwritten;
    };
    // Open addressing from hashes to `$objects` indices; callers say which index matches.
    class IndexTable {
    public:
        static constexpr uint64_t absent = ~uint64_t(0);
        IndexTable();
        template <class Matches>
        uint64_t find(uint64_t hash, const Matches& matches) const;
        void insert(uint64_t hash, uint64_t index);

    private:
        struct Slot {
            uint32_t hash;   // the low bits of the full hash: where probing starts
            uint32_t index;  // plus one; 0 is empty
        };
        ScratchVector<Slot> m_slots;
        ScratchVector<Slot> m_old_slots;  // while growing
        size_t m_count = 0;
    };

    void setValue(Value value, std::string_view key);
    uint64_t encodeReference(const Id& object);
    void encodeBuiltIn(uint64_t index, ObjectKind kind, const Object& object);
    void encodeCoding(uint64_t index, const Object& object);
    ObjectKind kindOf(const Object& object);
    uint64_t builtInClassReference(ObjectKind kind);
    uint64_t classReference(const std::string& name, const std::vector<std::string>& hierarchy);
    std::string codedClassName(std::string_view className) const;
    uint32_t keyIndex(std::string_view key);
    // Writing: each answers the property-list object, or `unwritten` once writing failed.
    template <class Body>
    uint32_t write(const Body& body);
    void completeEntry(uint64_t index, size_t fields);
    uint64_t writeFields(const Field* fields, size_t count);
    uint64_t writeValue(const Value& value);
    uint64_t writeUID(uint64_t value);
    std::vector<uint8_t> writeArchive();

    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using StringIndex = std::unordered_map<std::string, uint64_t, StringHash, std::equal_to<>>;

    BinaryPropertyListWriter m_writer;
    ScratchVector<Entry> m_objects;        // `$objects`; "$null" first
    // Fields of the objects being encoded, innermost last; `$top`'s at the bottom.
    ScratchVector<Field> m_pending_fields;
    size_t m_container = 0;                // where the innermost object's fields start
    ScratchVector<uint64_t> m_references;  // NS.keys and NS.objects of pending collections
    std::vector<std::string> m_keys;       // every key once
    StringIndex m_key_indices;
    std::vector<uint32_t> m_key_objects;   // property-list object of each key, once written
    ScratchVector<uint32_t> m_uid_objects;  // property-list object of each UID, once written
    IndexTable m_object_uids;              // by identity
    // Immutable strings are values: equal ones share one entry, as dictionary keys repeat.
    IndexTable m_string_uids;
    StringIndex m_class_uids;              // by coded class name
    StringIndex m_coding_class_uids;       // by className(), so the registry is asked once
    uint64_t m_built_in_class_uids[size_t(ObjectKind::Count)] = {};
    std::vector<std::pair<const std::type_info*, ObjectKind>> m_kinds;
    std::map<std::string, std::string, std::less<>> m_class_names;
    PropertyListFormat m_format = PropertyListFormat::Binary;
    size_t m_depth = 0;
    std::optional<std::string> m_write_error;  // raised by finishEncoding
    bool m_finished = false;
    std::shared_ptr<Data> m_data;
};

class KeyedUnarchiver {
public:
    // Raises NSInvalidArgumentException when `data` is not a keyed archive.
    explicit KeyedUnarchiver(const Data& data);
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // The object under "root". Raise for a corrupt archive.
    static Id unarchiveObjectWithData(const Data& data);
    // nil when the file cannot be read; raises for a corrupt archive.
    static Id unarchiveObjectWithFile(const std::string& path);
    // The root, made only of the named classes: an object of any other class in the archive
    // raises NSInvalidUnarchiveOperationException, before anything of that class is made.
    static Id unarchivedObjectOfClasses(const std::set<std::string, std::less<>>& allowed, const Data& data);
    // The classes of a property list: arrays, dictionaries, strings, data and dates (numbers
    // and booleans are plain values in an archive).
    static const std::set<std::string, std::less<>>& propertyListClasses();

    // Archived class names that may be decoded; unset: every class the unarchiver knows.
    void setAllowedClasses(std::set<std::string, std::less<>> allowed) { m_allowed_classes = std::move(allowed); }

    // Decodes objects archived as `forClassName` with the registered class `className`.
    void setClass(std::string className, std::string_view forClassName);

    bool containsValueForKey(std::string_view key) const;
    // nil when the key is absent.
    Id decodeObjectForKey(std::string_view key);
    // 0 / false when the key is absent; raise when the value is not a number or does not fit.
    int decodeIntForKey(std::string_view key) const { return decodeInt32ForKey(key); }
    int32_t decodeInt32ForKey(std::string_view key) const;
    int64_t decodeInt64ForKey(std::string_view key) const;
    bool decodeBoolForKey(std::string_view key) const;
    double decodeDoubleForKey(std::string_view key) const;
    float decodeFloatForKey(std::string_view key) const { return static_cast<float>(decodeDoubleForKey(key)); }
    // nil when the key is absent.
    std::shared_ptr<Data> decodeBytesForKey(std::string_view key) const;

private:
    // Entries are read from the binary form in place, each when it is first asked for.
    std::optional<uint64_t> valueForKey(std::string_view key) const;
    std::optional<uint64_t> referenceOf(uint64_t object) const;
    std::shared_ptr<Number> numberForKey(std::string_view key, std::string_view method) const;
    Id decodeReference(uint64_t object, std::string_view what);
    Id decodeObjectAt(uint64_t index);
    Id decodeClassed(uint64_t index, uint64_t entry);
    const std::string& classNameAt(uint64_t index, uint64_t classIndex);
    Id decodeArray(uint64_t entry, bool isMutable);
    Id decodeDictionary(uint64_t entry, bool isMutable);
    Id decodeURL(uint64_t index, uint64_t entry);
    Id decodeCustom(uint64_t index, uint64_t entry, const std::string& className);
    uint64_t entryField(uint64_t entry, std::string_view key, BinaryPropertyListReader::Kind kind, const std::string& missing) const;

    enum class State : uint8_t { Undecoded, InProgress, Decoded };

    std::shared_ptr<const Data> m_data;  // what m_reader reads
    std::optional<BinaryPropertyListReader> m_reader;
    uint64_t m_objects = 0;              // the `$objects` array
    uint64_t m_object_count = 0;
    uint64_t m_container = 0;            // the dictionary whose keys are being read
    ScratchVector<Id> m_decoded;
    ScratchVector<State> m_states;
    std::unordered_map<uint64_t, std::string> m_entry_class_names;  // by class entry
    std::map<std::string, std::string, std::less<>> m_class_names;
    std::optional<std::set<std::string, std::less<>>> m_allowed_classes;
    size_t m_depth = 0;
};

} // namespace ns
