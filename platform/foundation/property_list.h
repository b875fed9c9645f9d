// Property lists: trees of String, Number, Data, Date, Array and Dictionary values, read from
// and written to the XML and binary forms. The binary form is read and written in place
// (binary_plist_reader.h, binary_plist_writer.h); XML goes through libplist.
//
// Not for: JSON, or objects that are not property-list values (keyed_archive.h turns those
// into a property list first).
// Rules: reading detects the form by content; anything malformed, nested deeper than
// `PropertyListMaximumDepth`, or a binary list whose shared references would expand far beyond
// its size answers nil and an error. Writing a value that is not a property-list type
// (Null, Error, a custom object, a dictionary key that is not a string) answers nil and an
// error. Neither raises nor crashes. Errors are in NSCocoaErrorDomain.
// Integers read back as LongLong, or UnsignedLongLong above the signed range; reals as Double;
// booleans as the shared `Number::yes()`/`no()`; decimals are written as reals. Dates keep
// microseconds in binary and whole seconds in XML, and must lie within about 68 years of 2001
// to be written (the range libplist keeps); strings cannot hold U+0000. Equal scalars are
// written once in binary, and equal immutable scalars read from one list may be one object.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>

namespace ns {

class Data;
class Error;

enum class PropertyListFormat { XML, Binary };

enum class PropertyListMutabilityOptions {
    Immutable,
    MutableContainers,           // arrays and dictionaries mutable
    MutableContainersAndLeaves,  // also strings and data
};

inline constexpr long NSPropertyListReadCorruptError = 3840;
inline constexpr long NSPropertyListWriteInvalidError = 3851;

// Deeper nesting is refused when reading and writing: readers recurse per level.
inline constexpr size_t PropertyListMaximumDepth = 512;

// A reference between the objects of a keyed archive, the property-list UID type.
// Property lists carry it so that keyed archives can be read and written as plain lists.
// XML has no element for it: it is written as {"CF$UID": n}, and such a dictionary reads back
// as a UID.
class KeyedArchiverUID final : public Object {
public:
    static std::shared_ptr<KeyedArchiverUID> create(uint64_t value);

    std::string_view className() const override { return "CFKeyedArchiverUID"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override { return static_cast<size_t>(m_value); }
    // "<CFKeyedArchiverUID 0x...>{value = 3}"
    std::string description() const override;
    Id copy() const override { return self(); }

    uint64_t value() const { return m_value; }

    struct Token {};
    KeyedArchiverUID(Token, uint64_t value) : m_value(value) { }

private:
    uint64_t m_value;
};

class PropertyListSerialization {
public:
    // nil and `*error` for anything that is not a well-formed property list. `format`, when
    // given, receives the form that was read.
    static Id propertyListWithData(const Data& data,
        PropertyListMutabilityOptions options = PropertyListMutabilityOptions::Immutable,
        PropertyListFormat* format = nullptr, std::shared_ptr<Error>* error = nullptr);

    // nil and `*error` when the tree holds a value that is not a property-list type.
    static std::shared_ptr<Data> dataWithPropertyList(const Id& plist, PropertyListFormat format,
        std::shared_ptr<Error>* error = nullptr);
};

} // namespace ns
