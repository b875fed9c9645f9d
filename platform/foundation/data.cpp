/*
 * Wraps a byte vector as immutable Data or growable MutableData. Factories build through
 * make_shared with the public Token, and file reads and writes go through the file_io helpers.
 * Equality, hashing and the hex description look only at the bytes, so a MutableData and a Data
 * holding the same bytes are equal. Data::copy hands back the same object, while MutableData::copy
 * snapshots its bytes into a new immutable Data.
 */
#include "platform/foundation/data.h"

#include "platform/foundation/file_io.h"

namespace ns {

std::shared_ptr<Data> Data::create(std::vector<uint8_t> bytes)
{
    return std::make_shared<Data>(Token {}, std::move(bytes));
}

std::shared_ptr<Data> Data::withBytes(const void* bytes, size_t length)
{
    auto* begin = static_cast<const uint8_t*>(bytes);
    // A zero length builds an empty vector without touching the pointer, so `bytes` may be null
    // then.
    return create(length ? std::vector<uint8_t>(begin, begin + length) : std::vector<uint8_t> {});
}

std::shared_ptr<Data> Data::dataWithContentsOfFile(const std::string& path)
{
    auto bytes = readFile(path);
    // A read that fails becomes nil rather than empty data.
    if (!bytes)
        return nullptr;
    return create(std::move(*bytes));
}

bool Data::isEqual(const Object& other) const
{
    auto* data = dynamic_cast<const Data*>(&other);
    return data && data->m_bytes == m_bytes;
}

size_t Data::hash() const
{
    // The platform hashes a prefix only; so do we, so long data stays cheap to hash.
    return std::hash<std::string_view> {}(view().substr(0, 80));
}

std::string Data::description() const
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    // Reserves two hex digits per byte, one space per four bytes and the two brackets: 6 bytes
    // give 12 + 1 + 2 = 15, the length of "<0a1b2c3d 4e5f>".
    out.reserve(m_bytes.size() * 2 + m_bytes.size() / 4 + 2);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // A space goes before every fourth byte except the first, grouping the bytes in fours.
        if (i && i % 4 == 0)
            out.push_back(' ');
        // High nibble first, then low, so the byte 0x0a prints as "0a".
        out.push_back(digits[m_bytes[i] >> 4]);
        out.push_back(digits[m_bytes[i] & 15]);
    }
    out.push_back('>');
    return out;
}

Id Data::copy() const
{
    return self();
}

Id Data::mutableCopy() const
{
    return MutableData::create(m_bytes);
}

std::shared_ptr<Data> Data::subdataWithRange(size_t location, size_t length) const
{
    // The bound is written as length > size - location so that a huge length cannot wrap the sum.
    // With size 10 and location 8, a length of 3 raises because 3 > 2.
    if (location > m_bytes.size() || length > m_bytes.size() - location)
        Exception::raise(NSRangeException, "-[NSData subdataWithRange:]: range out of bounds");
    return create(std::vector<uint8_t>(m_bytes.begin() + location, m_bytes.begin() + location + length));
}

bool Data::writeToFile(const std::string& path, bool atomically) const
{
    return atomically ? writeFileAtomically(path, span()) : writeFile(path, span());
}

std::shared_ptr<MutableData> MutableData::create(std::vector<uint8_t> bytes)
{
    return std::make_shared<MutableData>(Token {}, std::move(bytes));
}

Id MutableData::copy() const
{
    // The copy is a snapshot: later appends to this object do not show in it.
    return Data::create(m_bytes);
}

void MutableData::appendBytes(const void* bytes, size_t length)
{
    auto* begin = static_cast<const uint8_t*>(bytes);
    // A zero length skips the insert, so a null pointer is never read.
    if (length)
        m_bytes.insert(m_bytes.end(), begin, begin + length);
}

} // namespace ns
