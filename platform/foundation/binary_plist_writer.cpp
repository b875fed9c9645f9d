/*
 * Encodes values into a binary property list as they are added. Each add appends the object's
 * bytes to m_bytes and records its start in m_offsets, and the position in m_offsets is the
 * object's number. Scalars pass through commitScalar, which hashes their bytes into an
 * open-addressed table; on an exact match with an earlier scalar it drops the new bytes and
 * returns the old number. Containers reserve 4-byte reference slots that setReference fills later,
 * so addValue can number a container before it recurses into the items. finish then narrows every
 * reference to the width the object count needs, slides the objects down to close the gaps, and
 * appends the offset table and the 32-byte trailer.
 */
#include "platform/foundation/binary_plist_writer.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace ns {

namespace {

constexpr size_t plistHeaderSize = 8;
constexpr size_t plistTrailerSize = 32;
// Four bytes hold any object number below 2^32, and addObject keeps the count under that bound.
constexpr size_t wideReference = 4;  // until `finish` narrows them

// Integers and UIDs come in 1, 2, 4 or 8 bytes.
size_t byteWidth(uint64_t value)
{
    // Widths are powers of two so that a marker can carry log2 of the width. So 300 needs 2 bytes,
    // and 70000 needs 4 even though 3 bytes would hold it.
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

// Offsets and references take the fewest bytes that hold them.
size_t minimalWidth(uint64_t value)
{
    size_t width = 1;
    // Stops at the first width whose bytes hold every set bit. For 300, 300 >> 8 is 1, so the
    // width grows to 2; 300 >> 16 is 0, so 2 stays. Zero takes 1 byte.
    while (width < 8 && value >> (8 * width))
        ++width;
    return width;
}

uint64_t readReferenceBigEndian(const uint8_t* bytes, size_t size)
{
    // Most significant byte first; finish uses it to read back the 4-byte references it narrows.
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

uint8_t* putBigEndian(uint8_t* out, uint64_t value, size_t size)
{
    // Writes the low `size` bytes of value, most significant first. Higher bytes are dropped, so
    // callers must pick a size that holds the value.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    return out + size;
}

// A marker with the count in its low bits, or from 15 on followed by the count as an integer.
uint8_t* putContainerHeader(uint8_t* out, uint8_t marker, uint64_t count)
{
    // For count 20: the marker byte is marker|0x0F, then 0x10 for a one-byte integer
    // (countr_zero(1) is 0), then 20. That makes three bytes, which setReference and finish
    // measure as 2 + (1 << 0).
    if (count < 15) {
        *out = static_cast<uint8_t>(marker | count);
        return out + 1;
    }
    size_t width = byteWidth(count);
    out[0] = static_cast<uint8_t>(marker | 0x0F);
    out[1] = static_cast<uint8_t>(0x10 | std::countr_zero(width));
    return putBigEndian(out + 2, count, width);
}

uint64_t hashBytes(const uint8_t* bytes, size_t length)
{
    // Only hash equality matters here. It picks the starting slot and screens slots before
    // commitScalar compares bytes, so a collision costs a memcmp, never a wrong share.
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
    for (; length >= 8; bytes += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    uint64_t tail = 0;
    // The 0 to 7 leftover bytes fill part of tail and the rest stays zero. Because the length is
    // folded into the seed, inputs that differ only by trailing zeros still hash differently.
    std::memcpy(&tail, bytes, length);
    hash = (hash ^ tail) * 0x94D049BB133111EBull;
    return hash ^ (hash >> 29);
}

bool isAsciiText(std::string_view text)
{
    // Any byte at or above 0x80 belongs to a multi-byte UTF-8 sequence, so such a string is
    // written as UTF-16.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

[[noreturn]] void failWriting(const std::string& reason)
{
    throw PropertyListWriteError("Property list invalid for format: " + reason);
}

} // namespace

PropertyListDate PropertyListDate::fromDate(const Date& date)
{
    // Splits the interval into floored seconds and a rounded microsecond remainder, so the
    // remainder is never negative: -1.5 gives seconds -2 and 500000 microseconds.
    double interval = date.timeIntervalSinceReferenceDate();
    double seconds = std::floor(interval);
    // The range is checked on the floored double before any conversion, because casting a double
    // outside the int32 range to int32 is undefined. NaN and infinities fail through isfinite.
    if (!std::isfinite(interval) || seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
        failWriting("the date " + date.description() + " is out of the storable range");
    auto microseconds = static_cast<int64_t>(std::llround((interval - seconds) * 1e6));
    // Rounding can reach a full second. For example, 0.9999996 floors to 0 and rounds to 1000000
    // microseconds, which carries into seconds 1 and 0 microseconds. At the int32 maximum that
    // carry would overflow, so it fails instead.
    if (microseconds >= 1000000) {
        if (seconds == std::numeric_limits<int32_t>::max())
            failWriting("the date " + date.description() + " is out of the storable range");
        seconds += 1;
        microseconds -= 1000000;
    }
    return { static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds) };
}

BinaryPropertyListWriter::BinaryPropertyListWriter()
{
    // The eight magic bytes take offsets 0..7. The first object therefore starts at 8, which is
    // also where finish begins packing.
    m_bytes.insert(m_bytes.end(), { 'b', 'p', 'l', 'i', 's', 't', '0', '0' });
    // The table starts at 1024 slots, a power of two, because commitScalar and growTable find
    // slots by masking the hash with size - 1.
    growTable(1024);
}

uint64_t BinaryPropertyListWriter::addValue(const Object& value)
{
    return addValue(value, 1);
}

uint64_t BinaryPropertyListWriter::addValue(const Object& value, size_t depth)
{
    // Depth counts containers from the root at 1. A container holding itself would recurse
    // forever; this bound turns that into an error.
    if (depth > PropertyListMaximumDepth)
        failWriting("nested too deeply (a container inside itself?)");
    if (auto* string = value.asString())
        return addString(string->text());
    if (auto* number = dynamic_cast<const Number*>(&value))
        return addNumber(*number);
    if (auto* dictionary = dynamic_cast<const Dictionary*>(&value)) {
        struct Progress {
            uint64_t index;
            size_t count;
            size_t slot;
            size_t depth;
        } progress { 0, dictionary->count(), 0, depth };
        // The dictionary is numbered before any key or value is added. Keys then go into slots
        // 0..count-1 and values into count..2*count-1, the layout addDictionary reserves.
        progress.index = addDictionary(progress.count);
        // Two captures keep the callable inside std::function's own storage.
        dictionary->enumerateKeysAndObjects([this, &progress](const Id& key, const Id& item, bool&) {
            auto* keyString = key->asString();
            if (!keyString)
                failWriting("dictionary keys must be strings, not " + std::string(key->className()));
            // The count was taken before enumeration. A slot reaching it means more entries
            // arrived than were reserved, and writing them would run past this container's
            // references into the next object.
            if (progress.slot == progress.count)
                failWriting("a dictionary changed while it was written");
            setReference(progress.index, progress.slot, addString(keyString->text()));
            setReference(progress.index, progress.count + progress.slot, addValue(*item, progress.depth + 1));
            ++progress.slot;
        });
        // Fewer entries than counted would leave reserved slots at zero, pointing at object 0.
        if (progress.slot != progress.count)
            failWriting("a dictionary changed while it was written");
        return progress.index;
    }
    if (auto* array = dynamic_cast<const Array*>(&value)) {
        size_t count = array->count();
        uint64_t index = addArray(count);
        // Each element is added one level deeper before its reference is stored, so elements are
        // numbered after the array.
        for (size_t i = 0; i < count; ++i)
            setReference(index, i, addValue(*array->objectAtIndex(i), depth + 1));
        return index;
    }
    if (auto* uid = dynamic_cast<const KeyedArchiverUID*>(&value))
        return addUID(uid->value());
    if (auto* data = dynamic_cast<const Data*>(&value))
        return addData(data->span());
    if (auto* date = dynamic_cast<const Date*>(&value))
        return addDate(PropertyListDate::fromDate(*date));
    failWriting("property lists cannot contain objects of type '" + std::string(value.className()) + "'");
}

uint64_t BinaryPropertyListWriter::addNumber(const Number& number)
{
    // The boolean test comes first so a boolean takes the one-byte form and none of the branches
    // below. Decimals and floating kinds both go through addReal.
    if (number.isBoolean())
        return addBoolean(number.boolValue());
    if (number.kind() == Number::Kind::Decimal || number.isFloating())
        return addReal(number.doubleValue());
    if (number.isUnsigned())
        return addUnsignedInteger(number.unsignedLongLongValue());
    return addInteger(number.longLongValue());
}

uint64_t BinaryPropertyListWriter::addBoolean(bool value)
{
    size_t start = m_bytes.size();
    // A boolean has no payload: the marker is the whole object, so every true and every false is
    // shared by commitScalar.
    m_bytes.push_back(value ? 0x09 : 0x08);
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addInteger(int64_t value)
{
    size_t start = m_bytes.size();
    // Readers take 1, 2 and 4 bytes as unsigned and 8 as signed.
    size_t width = value < 0 ? 8 : byteWidth(static_cast<uint64_t>(value));
    // The low nibble is log2 of the width. So 300 takes 2 bytes and marker 0x11, and -1 takes
    // marker 0x13 followed by eight 0xFF bytes.
    m_bytes.push_back(static_cast<uint8_t>(0x10 | std::countr_zero(width)));
    appendBigEndian(static_cast<uint64_t>(value), width);
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addUnsignedInteger(uint64_t value)
{
    // Values that fit in int64 use the ordinary widths, so an unsigned 5 and a signed 5 encode the
    // same and share one object.
    if (value <= uint64_t(std::numeric_limits<int64_t>::max()))
        return addInteger(static_cast<int64_t>(value));
    // 16 bytes, the upper 8 zero: the width that tells readers it is unsigned.
    size_t start = m_bytes.size();
    // 0x14 is 0x10 with log2(16) = 4 in the low nibble.
    m_bytes.push_back(0x14);
    appendBigEndian(0, 8);
    appendBigEndian(value, 8);
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addReal(double value)
{
    size_t start = m_bytes.size();
    // Four bytes when that loses nothing, as lists have long been written.
    bool single = std::isinf(value)
        || (std::fabs(value) <= std::numeric_limits<float>::max() && static_cast<float>(value) == value);
    // 0.5 fits a float exactly and takes 4 bytes; 0.1 does not and takes 8. NaN never equals
    // itself, so it takes 8. Infinities are let through by isinf because their fabs exceeds the
    // float maximum.
    if (single) {
        m_bytes.push_back(0x22);
        appendBigEndian(std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
    } else {
        m_bytes.push_back(0x23);
        appendBigEndian(std::bit_cast<uint64_t>(value), 8);
    }
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addDate(const PropertyListDate& date)
{
    size_t start = m_bytes.size();
    m_bytes.push_back(0x33);
    // Always the 8-byte double, computed as seconds plus microseconds / 1e6 from the split that
    // fromDate checked.
    appendBigEndian(std::bit_cast<uint64_t>(date.timeInterval()), 8);
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addData(std::span<const uint8_t> bytes)
{
    size_t start = m_bytes.size();
    // The count is the byte length. A length of 15 or more moves into a trailing integer, as for
    // containers.
    appendHeader(0x40, bytes.size());
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addString(std::string_view utf8)
{
    // Checked before anything is appended, so a rejected string adds no bytes.
    if (utf8.find('\0') != std::string_view::npos)
        failWriting("strings cannot contain U+0000");
    size_t start = m_bytes.size();
    // ASCII goes out one byte per character, counted in bytes. Anything else goes out as
    // big-endian UTF-16, counted in units, so "é" is marker 0x61 followed by two bytes.
    if (isAsciiText(utf8)) {
        appendHeader(0x50, utf8.size());
        m_bytes.insert(m_bytes.end(), utf8.begin(), utf8.end());
    } else {
        std::u16string units = toUTF16(utf8);
        appendHeader(0x60, units.size());
        size_t at = m_bytes.size();
        // The vector is resized once and then filled through a raw pointer. Growing it inside the
        // loop could move the storage and leave out dangling.
        m_bytes.resize(at + 2 * units.size());
        uint8_t* out = m_bytes.data() + at;
        for (char16_t unit : units)
            out = putBigEndian(out, unit, 2);
    }
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addUID(uint64_t value)
{
    size_t start = m_bytes.size();
    size_t width = byteWidth(value);
    // Unlike integers, the UID marker holds width - 1. So 300 takes 2 bytes and marker 0x81, and
    // 2^40 takes 8 bytes and marker 0x87.
    m_bytes.push_back(static_cast<uint8_t>(0x80 | (width - 1)));
    appendBigEndian(value, width);
    return commitScalar(start);
}

uint64_t BinaryPropertyListWriter::addArray(size_t count)
{
    return addContainer(0xA0, count, count);
}

uint64_t BinaryPropertyListWriter::addDictionary(size_t count)
{
    // Twice as many references as entries: one for each key and one for each value.
    return addContainer(0xD0, count, 2 * count);
}

void BinaryPropertyListWriter::setReference(uint64_t container, size_t slot, uint64_t object)
{
    size_t at = m_offsets[container];
    // The header width is recomputed from the marker: 1 byte below 15 entries, otherwise 2 plus
    // the width of the count integer. The slot then selects a 4-byte reference after the header.
    // This only holds before finish narrows the references.
    size_t header = (m_bytes[at] & 0x0F) == 0x0F ? 2 + (size_t(1) << (m_bytes[at + 1] & 0x0F)) : 1;
    putBigEndian(m_bytes.data() + at + header + slot * wideReference, object, wideReference);
}

std::vector<uint8_t> BinaryPropertyListWriter::finish(uint64_t top)
{
    size_t count = m_offsets.size();
    // An index without an object cannot be the root; on a writer that added nothing, every index
    // is such a case.
    if (top >= count)
        throw PropertyListWriteError("the property list is empty");
    // The widest reference is the largest object number. So 300 objects give number 299 and 2-byte
    // references, while 200 objects need only 1-byte references.
    size_t referenceSize = minimalWidth(count - 1);

    // Narrow the references in place: each object moves down by what those before it saved.
    size_t out = plistHeaderSize;
    uint8_t* bytes = m_bytes.data();
    // Objects are visited in order, and out never passes at because no step writes more bytes than
    // it reads. memmove therefore copies downward without overwriting bytes that are still to be
    // read.
    for (size_t i = 0; i < count; ++i) {
        size_t at = m_offsets[i];
        size_t end = i + 1 < count ? m_offsets[i + 1] : m_bytes.size();
        // The offset is rewritten only after at and end were read from the old offsets.
        // m_offsets[i + 1] is still the old value when end is taken.
        m_offsets[i] = static_cast<uint32_t>(out);
        uint8_t kind = bytes[at] >> 4;
        // Kinds 0xA and 0xD are the markers addArray and addDictionary write; every other object
        // is copied whole.
        if (kind != 0xA && kind != 0xD) {
            std::memmove(bytes + out, bytes + at, end - at);
            out += end - at;
            continue;
        }
        size_t header = (bytes[at] & 0x0F) == 0x0F ? 2 + (size_t(1) << (bytes[at + 1] & 0x0F)) : 1;
        std::memmove(bytes + out, bytes + at, header);
        out += header;
        // Each 4-byte reference is read back and rewritten in referenceSize bytes. With 2-byte
        // references, a 3-entry dictionary shrinks from 24 to 12 reference bytes.
        for (at += header; at < end; at += wideReference, out += referenceSize)
            putBigEndian(bytes + out, readReferenceBigEndian(bytes + at, wideReference), referenceSize);
    }
    size_t tableOffset = out;
    // The last object starts furthest in, so its offset sets the width for the whole table.
    size_t offsetSize = minimalWidth(m_offsets.back());

    // One resize cuts m_bytes back to the packed objects and adds room for the table and trailer.
    // cursor is taken after the resize because the resize may move the storage.
    m_bytes.resize(tableOffset + count * offsetSize + plistTrailerSize);
    uint8_t* cursor = m_bytes.data() + tableOffset;
    for (uint32_t offset : m_offsets)
        cursor = putBigEndian(cursor, offset, offsetSize);
    // Trailer: five unused bytes and the sort version, then the sizes, the count, the top
    // object and where the offset table starts.
    std::memset(cursor, 0, 6);
    cursor[6] = static_cast<uint8_t>(offsetSize);
    cursor[7] = static_cast<uint8_t>(referenceSize);
    // Six zero-or-sort bytes, the two widths, then three 8-byte fields make up the 32 bytes of
    // plistTrailerSize.
    cursor = putBigEndian(cursor + 8, count, 8);
    cursor = putBigEndian(cursor, top, 8);
    putBigEndian(cursor, tableOffset, 8);
    // A plain vector is returned, so the scratch buffer stays with the writer and goes to the
    // thread's spares when the writer is destroyed.
    return std::vector<uint8_t>(m_bytes.begin(), m_bytes.end());
}

uint64_t BinaryPropertyListWriter::addContainer(uint8_t marker, size_t count, size_t references)
{
    size_t start = m_bytes.size();
    appendHeader(marker, count);
    // The reference slots stay zero-filled until setReference writes them.
    m_bytes.resize(m_bytes.size() + references * wideReference);
    return addObject(start);
}

void BinaryPropertyListWriter::appendHeader(uint8_t marker, uint64_t count)
{
    // The longest header is ten bytes: the marker, an integer marker and an 8-byte count.
    uint8_t header[11];
    uint8_t* end = putContainerHeader(header, marker, count);
    m_bytes.insert(m_bytes.end(), header, end);
}

void BinaryPropertyListWriter::appendBigEndian(uint64_t value, size_t size)
{
    size_t at = m_bytes.size();
    m_bytes.resize(at + size);
    putBigEndian(m_bytes.data() + at, value, size);
}

// Numbers the object just encoded at `start`.
uint64_t BinaryPropertyListWriter::addObject(size_t start)
{
    // Offsets and references are 32-bit until `finish`; readers take no more than 4 GB anyway.
    if (m_bytes.size() > std::numeric_limits<uint32_t>::max() || m_offsets.size() >= std::numeric_limits<uint32_t>::max())
        throw PropertyListWriteError("the property list is too large");
    // The object's number is its position in m_offsets.
    m_offsets.push_back(static_cast<uint32_t>(start));
    return m_offsets.size() - 1;
}

// Shares the scalar just encoded at `start` with an equal one written before, if any.
uint64_t BinaryPropertyListWriter::commitScalar(size_t start)
{
    // bytes stays valid through the loop because nothing in it resizes m_bytes before the return.
    const uint8_t* bytes = m_bytes.data() + start;
    size_t length = m_bytes.size() - start;
    auto hash = static_cast<uint32_t>(hashBytes(bytes, length));
    // The table size is always a power of two, so the mask wraps the probing. The load limit keeps
    // at least one slot empty, which is what ends the loop.
    size_t mask = m_table.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_table[i];
        if (slot.object == 0) {
            uint64_t index = addObject(start);
            // The object is stored plus one so that 0 can mark an empty slot while object 0 can
            // still be shared.
            slot = { hash, static_cast<uint32_t>(index + 1) };
            // The table grows once it is past three quarters full: the 1024-slot table doubles
            // when the 769th scalar arrives.
            if (++m_shared_count * 4 > m_table.size() * 3)
                growTable(m_table.size() * 2);
            return index;
        }
        // Only a matching 32-bit hash leads to a byte comparison; any other slot is skipped by
        // probing the next one.
        if (slot.hash != hash)
            continue;
        // Objects lie back to back, so one ends where the next begins.
        size_t other = slot.object - 1;
        size_t otherStart = m_offsets[other];
        // When the match is the last object so far, its end is where the new scalar begins.
        size_t otherEnd = other + 1 < m_offsets.size() ? m_offsets[other + 1] : start;
        if (otherEnd - otherStart == length && std::memcmp(m_bytes.data() + otherStart, bytes, length) == 0) {
            // The duplicate's bytes are dropped and no number is taken, so equal scalars share one
            // object.
            m_bytes.resize(start);
            return other;
        }
    }
}

void BinaryPropertyListWriter::growTable(size_t size)
{
    // The old slots are copied aside first because the table is cleared and rebuilt in place.
    // m_old_table is a member, so its memory is reused across growths.
    m_old_table.assign(m_table.begin(), m_table.end());
    m_table.assign(size, Slot { 0, 0 });
    size_t mask = size - 1;
    for (const Slot& slot : m_old_table) {
        if (slot.object == 0)
            continue;
        // Slots keep 32 bits of the hash, which is where the probing starts.
        size_t i = slot.hash & mask;
        while (m_table[i].object != 0)
            i = (i + 1) & mask;
        m_table[i] = slot;
    }
}

} // namespace ns
