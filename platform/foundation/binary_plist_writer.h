// Binary property lists ("bplist00") written straight from values: each object is encoded
// into the output as it is added, without a tree of values in between.
//
// Not for: reading (property_list.h reads every form), or XML, which property_list.cpp writes
// through libplist.
// Rules: objects are numbered in the order they are added. A container is added with its
// count and its references are filled in afterwards by slot, so a container may come before
// or after its contents; `finish` names the root. Equal scalars (same kind and bytes: strings,
// numbers, dates, data, UIDs) are written once and shared, as readers expect of dictionary
// keys that repeat. Integers keep the sign readers infer from their width: negatives take
// 8 bytes, values above the signed range 16. What cannot go into a property list throws
// PropertyListWriteError; a writer that threw is not used again.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ns {

class Date;
class Number;
class Object;

// Why a value cannot be written; PropertyListSerialization reports it as an NSError.
class PropertyListWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A vector whose memory stays with the thread when it goes, for the next one of its kind to
// reuse. Writers build large working tables and free them at once; freed memory of that size
// goes back to the system, and touching fresh pages costs more than writing the list.
// A few vectors of each type are kept, none over 8 MB. Used as a member, never through a
// pointer to std::vector.
template <class T>
class ScratchVector final : public std::vector<T> {
public:
    ScratchVector()
    {
        auto& spare = spares();
        if (!spare.empty()) {
            std::vector<T>::swap(spare.back());
            spare.pop_back();
        }
    }
    ~ScratchVector()
    {
        std::vector<T>::clear();
        auto& spare = spares();
        if (std::vector<T>::capacity() * sizeof(T) <= (size_t(8) << 20) && spare.size() < 4)
            spare.push_back(std::move(*this));
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

private:
    static std::vector<std::vector<T>>& spares()
    {
        thread_local std::vector<std::vector<T>> spare;
        return spare;
    }
};

// A date as property lists keep it: whole seconds since 2001 in the int32 range readers accept,
// and microseconds. Throws PropertyListWriteError outside that range.
struct PropertyListDate {
    int32_t seconds = 0;
    int32_t microseconds = 0;

    static PropertyListDate fromDate(const Date& date);
    double timeInterval() const { return seconds + microseconds / 1e6; }
};

class BinaryPropertyListWriter {
public:
    BinaryPropertyListWriter();

    // A whole tree of property-list values (UIDs included), container first. Throws
    // PropertyListWriteError for anything else, a dictionary key that is not a string, a
    // string holding U+0000, or nesting deeper than PropertyListMaximumDepth.
    uint64_t addValue(const Object& value);

    // Booleans, integers (signed or not) and reals; decimals as reals.
    uint64_t addNumber(const Number& number);
    uint64_t addBoolean(bool value);
    uint64_t addInteger(int64_t value);
    uint64_t addUnsignedInteger(uint64_t value);
    uint64_t addReal(double value);
    uint64_t addDate(const PropertyListDate& date);
    uint64_t addData(std::span<const uint8_t> bytes);
    // Valid UTF-8 is expected; a malformed sequence is written as U+FFFD.
    uint64_t addString(std::string_view utf8);
    uint64_t addUID(uint64_t value);

    uint64_t addArray(size_t count);
    // Slots 0..count-1 are the keys, count..2*count-1 the values.
    uint64_t addDictionary(size_t count);
    void setReference(uint64_t container, size_t slot, uint64_t object);

    // The bytes with `top` as the root object. The writer is spent afterwards.
    std::vector<uint8_t> finish(uint64_t top);

private:
    struct Slot {
        uint32_t hash;    // the low bits of the full hash: where probing starts
        uint32_t object;  // plus one; 0 is empty
    };

    uint64_t addValue(const Object& value, size_t depth);
    uint64_t addContainer(uint8_t marker, size_t count, size_t references);
    uint64_t addObject(size_t start);
    void appendHeader(uint8_t marker, uint64_t count);
    void appendBigEndian(uint64_t value, size_t size);
    uint64_t commitScalar(size_t start);
    void growTable(size_t size);

    // "bplist00" and the objects in order. Container references are 4 bytes wide until
    // `finish` knows how many objects there are and narrows them.
    ScratchVector<uint8_t> m_bytes;
    ScratchVector<uint32_t> m_offsets;  // where each object starts in m_bytes
    ScratchVector<Slot> m_table;        // open addressing over the scalars, for sharing
    ScratchVector<Slot> m_old_table;    // while growing
    size_t m_shared_count = 0;        // scalars in m_table
};

} // namespace ns
