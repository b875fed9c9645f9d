// Binary property lists ("bplist00") read in place: objects are found by index in the bytes,
// checked as they are read, and turned into values only when asked.
//
// Not for: XML, which property_list.cpp reads through libplist; writing
// (binary_plist_writer.h).
// Rules: the constructor checks the structure before anything is read: header, trailer and
// offset table; every reference reachable from the top in range; no cycles; nesting no deeper
// than PropertyListMaximumDepth; and no more than a bounded number of values once shared
// references are expanded, so a small file cannot stand for a huge tree. Each object's own
// bytes are checked when it is read. Anything malformed throws PropertyListReadError. The
// bytes must outlive the reader.
#pragma once

#include "platform/foundation/binary_plist_writer.h"
#include "platform/foundation/object.h"
#include "platform/foundation/property_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class PropertyListReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BinaryPropertyListReader {
public:
    enum class Kind : uint8_t { Boolean, Integer, Real, Date, Data, String, UID, Array, Dictionary };

    static bool isBinary(std::span<const uint8_t> bytes);

    explicit BinaryPropertyListReader(std::span<const uint8_t> bytes);

    uint64_t top() const { return m_top; }
    uint64_t objectCount() const { return m_object_count; }

    Kind kindOf(uint64_t object) const;
    // Elements of an array, entries of a dictionary.
    uint64_t countOf(uint64_t container) const;
    // Of a dictionary: slots 0..count-1 are the keys, count..2*count-1 the values.
    uint64_t referenceAt(uint64_t container, uint64_t slot) const;
    // The value of the first key equal to `key`, if any; keys that are not strings never match.
    std::optional<uint64_t> valueForKey(uint64_t dictionary, std::string_view key) const;
    // nullopt when the object is not of that kind.
    std::optional<uint64_t> uidAt(uint64_t object) const;
    std::optional<std::string> stringAt(uint64_t object) const;

    // The object and what it holds as values: integers as LongLong, or UnsignedLongLong when
    // written 16 bytes wide above the signed range; reals as Double; booleans as the shared
    // instances. Immutable scalars read once are shared.
    Id valueAt(uint64_t object, PropertyListMutabilityOptions options = PropertyListMutabilityOptions::Immutable);
    // A scalar as an immutable value of its own; nil for a container.
    Id scalarAt(uint64_t object) const;

private:
    // Where an object's contents lie and how many there are (bytes, characters, elements).
    struct Header {
        Kind kind;
        uint8_t marker;
        size_t start;
        uint64_t count;
    };

    Header headerOf(uint64_t object) const;
    size_t offsetOf(uint64_t object) const;
    uint64_t referenceIn(const Header& header, uint64_t slot) const;
    std::string textOf(const Header& header) const;
    Id readValue(uint64_t object, PropertyListMutabilityOptions options, size_t depth);
    Id readScalar(const Header& header, PropertyListMutabilityOptions options) const;
    void checkStructure() const;

    std::span<const uint8_t> m_bytes;
    size_t m_offset_size = 0;
    size_t m_reference_size = 0;
    uint64_t m_object_count = 0;
    uint64_t m_top = 0;
    size_t m_table_offset = 0;
    ScratchVector<Id> m_scalars;  // immutable scalars already read, by object
};

} // namespace ns
