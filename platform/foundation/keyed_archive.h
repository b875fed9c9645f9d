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
//   NS.mantissa (16 bytes), so the decoded value is exact.
// - Other classes take part by implementing `Coding` and being registered in the
//   `ClassRegistry`; decoding creates nothing whose class name is not registered.
// - Anything wrong with an archive raises ns::Exception (NSInvalidArgumentException when the
//   data is not a keyed archive at all, NSInvalidUnarchiveOperationException for what is
//   wrong inside it): a UID out of range, a UID cycle through built-in collections, nesting
//   deeper than `KeyedArchiveMaximumDepth`, a value of the wrong type. Decoding never
//   recurses without bound and never hands back a half-built object.
// - Keys the caller gives that begin with '$' are stored with one more '$', as the platform
//   does, so they cannot clash with `$class`.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/object.h"
#include "platform/foundation/property_list.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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
    void setValue(const Id& value, std::string_view key);
    uint64_t encodeReference(const Id& object);
    Id encodeBuiltIn(const Object& object);
    Id encodeCoding(const Object& object, const Coding& coding);
    uint64_t classReference(const std::string& name, const std::vector<std::string>& hierarchy);
    std::string codedClassName(std::string_view className) const;

    std::shared_ptr<MutableArray> m_objects;
    std::shared_ptr<MutableDictionary> m_top;
    std::shared_ptr<MutableDictionary> m_container;  // where keyed values go now
    // Holds every encoded object, which also keeps its address from being reused meanwhile.
    std::unordered_map<Id, uint64_t> m_object_uids;
    // Immutable strings are values: equal ones share one entry, as dictionary keys repeat.
    std::unordered_map<std::string, uint64_t> m_string_uids;
    std::unordered_map<std::string, uint64_t> m_class_uids;
    std::map<std::string, std::string, std::less<>> m_class_names;
    PropertyListFormat m_format = PropertyListFormat::Binary;
    size_t m_depth = 0;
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
    Id valueForKey(std::string_view key) const;
    std::shared_ptr<Number> numberForKey(std::string_view key, std::string_view method) const;
    Id decodeReference(const Id& reference, std::string_view what);
    Id decodeObjectAt(uint64_t index);
    Id decodeClassed(uint64_t index, const std::shared_ptr<Dictionary>& entry);
    Id decodeArray(const Dictionary& entry, bool isMutable);
    Id decodeDictionary(const Dictionary& entry, bool isMutable);
    Id decodeCustom(uint64_t index, const std::shared_ptr<Dictionary>& entry, const std::string& className);

    enum class State : uint8_t { Undecoded, InProgress, Decoded };

    std::shared_ptr<Array> m_objects;
    std::shared_ptr<Dictionary> m_top;
    std::shared_ptr<Dictionary> m_container;  // the object whose keys are being read
    std::vector<Id> m_decoded;
    std::vector<State> m_states;
    std::map<std::string, std::string, std::less<>> m_class_names;
    size_t m_depth = 0;
};

} // namespace ns
