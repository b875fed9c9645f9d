/*
 * Parses a binary property list held in a byte span into ns objects; the span is not copied, so
 * its bytes must outlive the reader. The constructor checks the header and trailer, then
 * checkStructure walks everything reachable from the top object before any value is built.
 * headerOf decodes an object's marker into kind, content start and count, bounds-checked against
 * the offset table. The accessors let a caller navigate lazily, while valueAt builds the whole
 * tree through readValue, sharing immutable scalars through m_scalars. Every failure throws
 * PropertyListReadError.
 */
#include "platform/foundation/binary_plist_reader.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace ns {

namespace {

// The header is the 8-byte magic; the 32-byte trailer at the very end holds the sizes and
// positions that everything else is found by.
constexpr size_t headerSize = 8;
constexpr size_t trailerSize = 32;

// Most significant byte first, for sizes up to 8: bytes 01 02 give 0x0102 = 258.
uint64_t readBigEndian(const uint8_t* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The same for offsets and references, which the 32-byte trailer always follows: one load
// of eight bytes stays inside the list.
uint64_t readBigEndianBeforeTrailer(const uint8_t* bytes, size_t size)
{
    // size must be 1 to 8, which the constructor enforces for offset and reference sizes. For size
    // 2 with bytes 01 02, the swapped word is 0x0102 followed by six more bytes, and the shift by
    // 48 leaves 0x0102.
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word >> (64 - 8 * size);
}

// Every validation failure goes through here, so callers only need to handle one exception type.
[[noreturn]] void failReading(const char* reason)
{
    throw PropertyListReadError(reason);
}

// Lets pure ASCII strings skip the full UTF-8 check.
bool isAscii(std::span<const uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        if (byte >= 0x80)
            return false;
    return true;
}

} // namespace

bool BinaryPropertyListReader::isBinary(std::span<const uint8_t> bytes)
{
    return bytes.size() >= headerSize && std::memcmp(bytes.data(), "bplist00", headerSize) == 0;
}

BinaryPropertyListReader::BinaryPropertyListReader(std::span<const uint8_t> bytes)
    : m_bytes(bytes)
{
    // The smallest acceptable input is the header, the trailer and at least one byte of object
    // data.
    if (bytes.size() < headerSize + trailerSize + 1 || !isBinary(bytes))
        failReading("binary property list is truncated");
    const uint8_t* trailer = bytes.data() + bytes.size() - trailerSize;
    // The first six trailer bytes are not read. Bytes 6 and 7 give the widths of table offsets and
    // object references, followed by three 8-byte fields: object count, top object and the offset
    // table's position.
    m_offset_size = trailer[6];
    m_reference_size = trailer[7];
    m_object_count = readBigEndian(trailer + 8, 8);
    m_top = readBigEndian(trailer + 16, 8);
    uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    size_t objectsEnd = bytes.size() - trailerSize;
    // The last test, written as a division so it cannot overflow, requires the whole offset table
    // to fit before the trailer. For example, with objectsEnd 100, tableOffset 90 and 2-byte
    // offsets, at most 5 objects are allowed.
    if (m_offset_size < 1 || m_offset_size > 8 || m_reference_size < 1 || m_reference_size > 8
        || m_object_count == 0 || m_top >= m_object_count
        || tableOffset < headerSize || tableOffset > objectsEnd
        || m_object_count > (objectsEnd - tableOffset) / m_offset_size)
        failReading("binary property list has a damaged trailer");
    m_table_offset = static_cast<size_t>(tableOffset);
    // Because this runs in the constructor, any reader that exists has already passed the cycle,
    // depth and expansion checks.
    checkStructure();
}

size_t BinaryPropertyListReader::offsetOf(uint64_t object) const
{
    if (object >= m_object_count)
        failReading("binary property list has an object reference out of range");
    uint64_t offset = readBigEndianBeforeTrailer(m_bytes.data() + m_table_offset + object * m_offset_size, m_offset_size);
    // Objects must lie between the header and the offset table, which is why `end` in headerOf can
    // be the table itself.
    if (offset < headerSize || offset >= m_table_offset)
        failReading("binary property list has an object offset out of range");
    return static_cast<size_t>(offset);
}

BinaryPropertyListReader::Header BinaryPropertyListReader::headerOf(uint64_t object) const
{
    size_t at = offsetOf(object);
    const size_t end = m_table_offset;
    uint8_t marker = m_bytes[at];
    uint8_t low = marker & 0x0F;
    // Content begins right after the marker byte and, for large counts, moves past the count's
    // integer object.
    size_t start = at + 1;
    // Fails unless `count` items of `unit` bytes fit before the offset table.
    auto fits = [&](uint64_t count, uint64_t unit) {
        // Comparing against a quotient rather than count * unit keeps huge counts from
        // overflowing.
        if (count > (end - start) / unit)
            failReading("binary property list is truncated");
    };
    // A count in the marker, or from 15 on in an integer object after it.
    auto count = [&]() -> uint64_t {
        if (low != 0x0F)
            return low;
        // The count must be an integer marker 0x1n with n at most 3, so it is 1 to 8 bytes. For
        // example, 5F 10 14 decodes as a one-byte count of 20, and start moves past those two
        // bytes.
        if (start >= end || (m_bytes[start] >> 4) != 0x1 || (m_bytes[start] & 0x0F) > 3)
            failReading("binary property list has a damaged object count");
        size_t size = size_t(1) << (m_bytes[start] & 0x0F);
        if (size > end - start - 1)
            failReading("binary property list is truncated");
        uint64_t value = readBigEndian(m_bytes.data() + start + 1, size);
        start += 1 + size;
        return value;
    };
    // The high nibble selects the kind; the low nibble is either a count or a power-of-two size.
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09)
            return { Kind::Boolean, marker, start, 0 };
        break;
    case 0x1:
        // low 0 to 4 gives 1, 2, 4, 8 or 16 content bytes.
        if (low <= 4) { // 1, 2, 4, 8 or 16 bytes
            fits(size_t(1) << low, 1);
            return { Kind::Integer, marker, start, uint64_t(1) << low };
        }
        break;
    case 0x2:
        if (low == 2 || low == 3) {
            fits(size_t(1) << low, 1);
            return { Kind::Real, marker, start, uint64_t(1) << low };
        }
        break;
    case 0x3:
        if (marker == 0x33) {
            fits(8, 1);
            return { Kind::Date, marker, start, 8 };
        }
        break;
    case 0x4: {
        uint64_t length = count();
        fits(length, 1);
        return { Kind::Data, marker, start, length };
    }
    case 0x5: {
        uint64_t length = count();
        fits(length, 1);
        return { Kind::String, marker, start, length };
    }
    // Two bytes per UTF-16 unit; the count is in units, not bytes.
    case 0x6: {
        uint64_t length = count();
        fits(length, 2);
        return { Kind::String, marker, start, length };
    }
    case 0x8:
        // A UID takes low + 1 bytes, so 1 to 8.
        if (low < 8) {
            fits(low + 1u, 1);
            return { Kind::UID, marker, start, low + 1u };
        }
        break;
    case 0xA: {
        uint64_t elements = count();
        fits(elements, m_reference_size);
        return { Kind::Array, marker, start, elements };
    }
    // Keys and values are stored as two runs of references, all keys first, so the content holds 2
    // * count references.
    case 0xD: {
        uint64_t entries = count();
        fits(entries, 2 * m_reference_size);
        return { Kind::Dictionary, marker, start, entries };
    }
    default:
        break;
    }
    // Reached by undefined markers and by known kinds with a low nibble the cases above do not
    // accept.
    failReading("binary property list holds an object of a kind it cannot hold");
}

uint64_t BinaryPropertyListReader::referenceIn(const Header& header, uint64_t slot) const
{
    // The slot is checked by the caller, and fits() guaranteed that the references end before the
    // offset table, so the 8-byte load stays inside the buffer.
    uint64_t object = readBigEndianBeforeTrailer(m_bytes.data() + header.start + slot * m_reference_size, m_reference_size);
    if (object >= m_object_count)
        failReading("binary property list has an object reference out of range");
    return object;
}

BinaryPropertyListReader::Kind BinaryPropertyListReader::kindOf(uint64_t object) const
{
    return headerOf(object).kind;
}

uint64_t BinaryPropertyListReader::countOf(uint64_t container) const
{
    Header header = headerOf(container);
    // Scalars report 0 rather than failing.
    return header.kind == Kind::Array || header.kind == Kind::Dictionary ? header.count : 0;
}

uint64_t BinaryPropertyListReader::referenceAt(uint64_t container, uint64_t slot) const
{
    Header header = headerOf(container);
    // In a dictionary, slots 0 to count-1 are keys and slots count to 2*count-1 are the matching
    // values.
    uint64_t slots = header.kind == Kind::Dictionary ? 2 * header.count : header.kind == Kind::Array ? header.count : 0;
    if (slot >= slots)
        failReading("binary property list has an object reference out of range");
    return referenceIn(header, slot);
}

std::optional<uint64_t> BinaryPropertyListReader::valueForKey(uint64_t dictionary, std::string_view key) const
{
    Header header = headerOf(dictionary);
    if (header.kind != Kind::Dictionary)
        return std::nullopt;
    for (uint64_t i = 0; i < header.count; ++i) {
        Header name = headerOf(referenceIn(header, i));
        if (name.kind != Kind::String)
            continue;
        // Single-byte keys are compared in place without building a string; UTF-16 keys are
        // decoded first. Keys that are not strings are skipped, and with duplicate keys the first
        // match wins.
        bool equal = (name.marker >> 4) == 0x5
            ? name.count == key.size() && std::memcmp(m_bytes.data() + name.start, key.data(), key.size()) == 0
            : textOf(name) == key;
        if (equal)
            return referenceIn(header, header.count + i);
    }
    return std::nullopt;
}

std::optional<uint64_t> BinaryPropertyListReader::uidAt(uint64_t object) const
{
    Header header = headerOf(object);
    if (header.kind != Kind::UID)
        return std::nullopt;
    return readBigEndian(m_bytes.data() + header.start, header.count);
}

std::optional<std::string> BinaryPropertyListReader::stringAt(uint64_t object) const
{
    Header header = headerOf(object);
    if (header.kind != Kind::String)
        return std::nullopt;
    return textOf(header);
}

std::string BinaryPropertyListReader::textOf(const Header& header) const
{
    const uint8_t* bytes = m_bytes.data() + header.start;
    if ((header.marker >> 4) == 0x5) {
        std::string text(reinterpret_cast<const char*>(bytes), header.count);
        if (!isAscii({ bytes, header.count }) && !isValidUTF8(text))
            failReading("property list holds a string that is not valid UTF-8");
        return text;
    }
    // Each unit is big-endian, high byte first.
    std::u16string units(header.count, u'\0');
    for (size_t i = 0; i < header.count; ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    auto text = fromUTF16(units);
    if (!text)
        failReading("property list holds a string that is not valid UTF-16");
    return std::move(*text);
}

Id BinaryPropertyListReader::valueAt(uint64_t object, PropertyListMutabilityOptions options)
{
    return readValue(object, options, 1);
}

Id BinaryPropertyListReader::readValue(uint64_t object, PropertyListMutabilityOptions options, size_t depth)
{
    // Depth starts at 1 from valueAt and grows by one per container level.
    if (depth > PropertyListMaximumDepth)
        failReading("property list is nested too deeply");
    Header header = headerOf(object);
    bool mutableLeaves = options == PropertyListMutabilityOptions::MutableContainersAndLeaves;
    bool container = header.kind == Kind::Array || header.kind == Kind::Dictionary;
    if (!container) {
        // Immutable scalars are shared between the places that refer to them.
        if (mutableLeaves && (header.kind == Kind::String || header.kind == Kind::Data))
            return readScalar(header, options);
        // One cache slot per object, allocated on first use.
        if (m_scalars.empty())
            m_scalars.resize(m_object_count);
        // The cache is keyed by object index, so several references to one immutable scalar yield
        // the same Id. Containers and mutable leaves are built fresh each time, so editing one
        // never changes another.
        Id& value = m_scalars[object];
        if (!value)
            value = readScalar(header, options);
        return value;
    }
    if (header.kind == Kind::Array) {
        std::vector<Id> items;
        items.reserve(header.count);
        for (uint64_t i = 0; i < header.count; ++i)
            items.push_back(readValue(referenceIn(header, i), options, depth + 1));
        // Both mutable options give mutable containers; only MutableContainersAndLeaves also
        // changes strings and data.
        if (options == PropertyListMutabilityOptions::Immutable)
            return Array::create(std::move(items));
        return MutableArray::create(std::move(items));
    }
    // XML has no UID element: a UID is written, and read back, as {"CF$UID": n}.
    if (header.count == 1) {
        // Slot 1 is the value of the sole entry. Anything other than a CF$UID key with an integer
        // value falls through and is read as an ordinary dictionary.
        uint64_t value = referenceIn(header, 1);
        if (valueForKey(object, "CF$UID") && kindOf(value) == Kind::Integer)
            if (auto number = as<Number>(readValue(value, PropertyListMutabilityOptions::Immutable, depth + 1)))
                return KeyedArchiverUID::create(number->unsignedLongLongValue());
    }
    std::vector<Dictionary::Entry> entries;
    entries.reserve(header.count);
    for (uint64_t i = 0; i < header.count; ++i) {
        uint64_t key = referenceIn(header, i);
        // A non-string key aborts the whole read instead of being skipped.
        if (kindOf(key) != Kind::String)
            failReading("property list holds a dictionary key that is not a string");
        // Keys stay immutable whatever the options say.
        Id keyString = readValue(key, PropertyListMutabilityOptions::Immutable, depth + 1);
        entries.emplace_back(std::move(keyString), readValue(referenceIn(header, header.count + i), options, depth + 1));
    }
    if (options == PropertyListMutabilityOptions::Immutable)
        return Dictionary::create(std::move(entries));
    return MutableDictionary::create(std::move(entries));
}

Id BinaryPropertyListReader::scalarAt(uint64_t object) const
{
    Header header = headerOf(object);
    if (header.kind == Kind::Array || header.kind == Kind::Dictionary)
        return nullptr;
    return readScalar(header, PropertyListMutabilityOptions::Immutable);
}

Id BinaryPropertyListReader::readScalar(const Header& header, PropertyListMutabilityOptions options) const
{
    const uint8_t* bytes = m_bytes.data() + header.start;
    bool mutableLeaves = options == PropertyListMutabilityOptions::MutableContainersAndLeaves;
    switch (header.kind) {
    case Kind::Boolean:
        // Marker 0x09 is true and 0x08 is false, as headerOf accepts only these two.
        return header.marker == 0x09 ? Number::yes() : Number::no();
    case Kind::Integer: {
        // 1, 2 and 4 bytes are unsigned, 8 signed; 16 hold an unsigned value in their low half.
        if (header.count == 16) {
            // Only the low 8 bytes are read. Values above the int64 maximum become unsigned
            // numbers so they are not reinterpreted as negative.
            uint64_t value = readBigEndian(bytes + 8, 8);
            if (value > uint64_t(std::numeric_limits<int64_t>::max()))
                return Number::numberWithUnsignedLongLong(value);
            return Number::numberWithLongLong(static_cast<long long>(value));
        }
        return Number::numberWithLongLong(static_cast<long long>(readBigEndian(bytes, header.count)));
    }
    case Kind::Real:
        if (header.count == 4)
            return Number::numberWithDouble(std::bit_cast<float>(static_cast<uint32_t>(readBigEndian(bytes, 4))));
        return Number::numberWithDouble(std::bit_cast<double>(readBigEndian(bytes, 8)));
    case Kind::Date:
        // The value is a double count of seconds relative to the reference date.
        return Date::withTimeIntervalSinceReferenceDate(std::bit_cast<double>(readBigEndian(bytes, 8)));
    case Kind::Data: {
        std::vector<uint8_t> content(bytes, bytes + header.count);
        if (mutableLeaves)
            return MutableData::create(std::move(content));
        return Data::create(std::move(content));
    }
    case Kind::String: {
        auto string = String::create(textOf(header));
        if (mutableLeaves)
            return string->mutableCopy();
        return string;
    }
    case Kind::UID:
        return KeyedArchiverUID::create(readBigEndian(bytes, header.count));
    case Kind::Array:
    case Kind::Dictionary:
        // Containers are not scalars, so they end at the failure below.
        break;
    }
    failReading("property list holds a value of unknown type");
}

// A reader that follows references recursively could be sent down a deep chain (the stack)
// or through references doubling at every level (memory). Walk the graph first, without
// recursion, checking every object reachable from the top.
void BinaryPropertyListReader::checkStructure() const
{
    // Every reference becomes a value of its own once read; refuse lists that would grow far
    // beyond what they hold.
    const uint64_t expansionLimit = std::max<uint64_t>(uint64_t(1) << 20, m_object_count * 32);

    // OnPath marks the ancestors of the frame being walked, so a reference back to one of them is
    // a cycle. Done objects already have their expanded count.
    enum : uint8_t { Unvisited, OnPath, Done };
    ScratchVector<uint8_t> state;
    state.assign(m_object_count, Unvisited);
    // For each finished object, the number of values reading it would create, counting a shared
    // subtree once per reference.
    ScratchVector<uint64_t> expanded;
    expanded.assign(m_object_count, 0);
    // next is the next reference slot to visit; nodes is the running count, starting at 1 for the
    // object itself.
    struct Frame {
        uint64_t index;
        Header header;
        uint64_t references;
        uint64_t next;
        uint64_t nodes;
    };
    auto frameOf = [&](uint64_t index) {
        // headerOf validates every reachable object here, before readValue touches any of them.
        Header header = headerOf(index);
        uint64_t references = header.kind == Kind::Array ? header.count : header.kind == Kind::Dictionary ? 2 * header.count : 0;
        return Frame { index, header, references, 0, 1 };
    };
    std::vector<Frame> path;
    path.push_back(frameOf(m_top));
    state[m_top] = OnPath;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.references) {
            expanded[frame.index] = frame.nodes;
            state[frame.index] = Done;
            uint64_t nodes = frame.nodes;
            path.pop_back();
            if (!path.empty())
                path.back().nodes = std::min(path.back().nodes + nodes, expansionLimit + 1);
            continue;
        }
        uint64_t child = referenceIn(frame.header, frame.next++);
        if (state[child] == OnPath)
            failReading("binary property list has a cyclic object reference");
        if (state[child] == Done) {
            // A finished subtree is not walked again, but its count is added once per reference.
            // An array whose two slots both refer to a 3-string array counts 1 + 4 + 4 = 9.
            frame.nodes = std::min(frame.nodes + expanded[child], expansionLimit + 1);
        } else {
            // This caps the path length at PropertyListMaximumDepth, so readValue's own depth
            // check meets no deeper structure here.
            if (path.size() >= PropertyListMaximumDepth)
                failReading("property list is nested too deeply");
            state[child] = OnPath;
            path.push_back(frameOf(child));
        }
    }
    // Only the top object's total is compared, once the walk is over. With 100 objects, the limit
    // is 1,048,576.
    if (expanded[m_top] > expansionLimit)
        failReading("binary property list expands beyond its size through shared references");
}

} // namespace ns
