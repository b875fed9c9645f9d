/*
 * Encodes bytes to Base64 text and decodes it back through one pair of byte-level workers that
 * every public operation funnels into. The sizing overloads allocate a buffer from encodedLength
 * or decodedLength, run the worker, trim the buffer to the bytes written and wrap it; the string
 * variants further convert to or from ASCII text. Alphabets are passed as a 64-character string
 * for encoding and as a 256-entry decode table for decoding, both built at compile time, so no
 * state is shared between calls.
 */
#include "base/base64/base64_codec.h"

#include <string_view>

namespace base {

namespace {

constexpr char PaddingCharacter = '=';

// Built at compile time, so there is no first-use initialisation for threads to race on.
constexpr Base64Codec::DecodeTable makeDecodeTable(const char* charset)
{
    // Every byte starts as the marker; then each alphabet character maps to its position, so 'A'
    // gives 0 and '/' gives 63 in the standard table.
    Base64Codec::DecodeTable table {};
    for (auto& entry : table)
        entry = Base64Codec::NotInAlphabet;
    for (uint8_t value = 0; value < 64; ++value)
        table[static_cast<uint8_t>(charset[value])] = value;
    return table;
}

constexpr Base64Codec::DecodeTable StandardDecodeTable = makeDecodeTable(Base64Codec::StandardCharset);
constexpr Base64Codec::DecodeTable WebSafeDecodeTable = makeDecodeTable(Base64Codec::WebSafeCharset);

// The bytes the decoder skips: 0x09-0x0D, space, and 0xA0 and 0xFF, which some senders use as
// no-break spaces.
constexpr std::array<bool, 256> makeWhitespaceTable()
{
    std::array<bool, 256> table {};
    for (int c = 0x09; c <= 0x0D; ++c)
        table[c] = true;
    table[0x20] = table[0xA0] = table[0xFF] = true;
    return table;
}

constexpr std::array<bool, 256> Whitespace = makeWhitespaceTable();

// Every value in a decode table is below 64 or the marker, which has one of these bits set, so
// OR-ing four looked-up values tells at once whether all four characters were in the alphabet.
static_assert((Base64Codec::NotInAlphabet & 0xC0) != 0);

std::shared_ptr<ns::String> asciiString(const std::shared_ptr<ns::Data>& data)
{
    if (!data)
        return nullptr;
    return ns::String::create(data->view());
}

std::shared_ptr<ns::Data> decodeAsciiString(const std::shared_ptr<ns::String>& string, const Base64Codec::DecodeTable& table, bool requirePadding)
{
    if (!string || !string->isAscii())
        return nullptr;
    const std::string& text = string->utf8();
    return Base64Codec::baseDecode(text.data(), text.size(), table, requirePadding);
}

} // namespace

const Base64Codec::DecodeTable& Base64Codec::standardDecodeTable() { return StandardDecodeTable; }
const Base64Codec::DecodeTable& Base64Codec::webSafeDecodeTable() { return WebSafeDecodeTable; }

size_t Base64Codec::encodedLength(size_t length, bool padded)
{
    // Written as whole groups plus the tail so that huge lengths cannot overflow 8 * length.
    static constexpr size_t tailCharacters[3] = { 0, 2, 3 };
    // Three input bytes make four characters, and a tail of one or two bytes makes two or three.
    // For 5 bytes: 5 / 3 * 4 = 4, plus 3 for the two-byte tail, gives 7, and padding rounds it up
    // to 8.
    size_t characters = length / 3 * 4 + tailCharacters[length % 3];
    return padded && characters % 4 ? characters + (4 - characters % 4) : characters;
}

size_t Base64Codec::decodedLength(size_t length)
{
    // An upper bound, not an exact size: every started group of four characters counts as three
    // bytes, so 7 or 8 characters both give 6, and padding or whitespace in the input only lowers
    // the real count.
    return length / 4 * 3 + (length % 4 ? 3 : 0);
}

std::shared_ptr<ns::Data> Base64Codec::baseEncode(const void* bytes, size_t length, const char* charset, bool padded)
{
    if (!bytes || length == 0)
        return nullptr;
    std::vector<uint8_t> buffer(encodedLength(length, padded));
    size_t written = baseEncode(static_cast<const uint8_t*>(bytes), length, reinterpret_cast<char*>(buffer.data()), buffer.size(), charset, padded);
    if (written == 0)
        return nullptr;
    buffer.resize(written);
    return ns::Data::create(std::move(buffer));
}

std::shared_ptr<ns::Data> Base64Codec::baseDecode(const void* bytes, size_t length, const DecodeTable& charset, bool requirePadding)
{
    if (!bytes || length == 0)
        return nullptr;
    std::vector<uint8_t> buffer(decodedLength(length));
    size_t written = baseDecode(static_cast<const char*>(bytes), length, buffer.data(), buffer.size(), charset, requirePadding);
    if (written == 0)
        return nullptr;
    // decodedLength over-counts for padded or whitespace-laden input, so the buffer is cut to the
    // worker's count.
    buffer.resize(written);
    return ns::Data::create(std::move(buffer));
}

size_t Base64Codec::baseEncode(const uint8_t* src, size_t srcLen, char* dest, size_t destLen, const char* charset, bool padded)
{
    // Refuses rather than writes past the buffer when destLen is below the full encoded length.
    if (!src || srcLen == 0 || !dest || !charset || destLen < encodedLength(srcLen, padded))
        return 0;
    char* out = dest;
    const uint8_t* end = src + srcLen / 3 * 3;
    for (; src != end; src += 3) {
        // Packs three bytes into 24 bits and emits four 6-bit indices; for example "Man" (0x4D
        // 0x61 0x6E) gives 19, 22, 5, 46, that is "TWFu".
        uint32_t group = static_cast<uint32_t>(src[0]) << 16 | static_cast<uint32_t>(src[1]) << 8 | src[2];
        out[0] = charset[group >> 18];
        out[1] = charset[(group >> 12) & 0x3F];
        out[2] = charset[(group >> 6) & 0x3F];
        out[3] = charset[group & 0x3F];
        out += 4;
    }
    switch (srcLen % 3) {
    // Two leftover bytes give 16 bits: three characters, the last carrying two zero bits, then one
    // '=' when padded.
    case 2:
        *out++ = charset[src[0] >> 2];
        *out++ = charset[((src[0] & 0x03) << 4) | (src[1] >> 4)];
        *out++ = charset[(src[1] & 0x0F) << 2];
        if (padded)
            *out++ = PaddingCharacter;
        break;
    // One leftover byte gives 8 bits: two characters, the second carrying four zero bits, then two
    // '=' when padded.
    case 1:
        *out++ = charset[src[0] >> 2];
        *out++ = charset[(src[0] & 0x03) << 4];
        if (padded) {
            *out++ = PaddingCharacter;
            *out++ = PaddingCharacter;
        }
        break;
    }
    return static_cast<size_t>(out - dest);
}

size_t Base64Codec::baseDecode(const char* srcChars, size_t srcLen, uint8_t* dest, size_t destLen, const DecodeTable& table, bool requirePadding)
{
    if (!srcChars || srcLen == 0 || !dest)
        return 0;
    const auto* src = reinterpret_cast<const uint8_t*>(srcChars);
    const uint8_t* end = src + srcLen;
    size_t out = 0;
    // How many characters of the current four-character group have been read, 0 to 3.
    int state = 0;
    // The bits of the output byte that is not complete yet. The leftover-bits check looks here,
    // never at the destination, which may end right after the last complete byte.
    uint8_t partial = 0;
    bool sawPadding = false;

    while (src != end) {
        // Whole groups of four alphabet characters: the common case, taken four at a time.
        if (state == 0) {
            // The fast path runs only at a group boundary and only while four input bytes and
            // three output bytes remain; any whitespace, padding, zero byte or foreign byte sets a
            // high bit in the OR and drops to the one-character path below.
            while (end - src >= 4 && destLen - out >= 3) {
                uint8_t a = table[src[0]], b = table[src[1]], c = table[src[2]], d = table[src[3]];
                if ((a | b | c | d) & 0xC0)
                    break;
                dest[out] = static_cast<uint8_t>(a << 2 | b >> 4);
                dest[out + 1] = static_cast<uint8_t>(b << 4 | c >> 2);
                dest[out + 2] = static_cast<uint8_t>(c << 6 | d);
                out += 3;
                src += 4;
            }
            if (src == end)
                break;
        }

        // A zero byte ends the input as if the buffer ended there.
        uint8_t ch = *src++;
        if (ch == 0)
            break;
        if (Whitespace[ch])
            continue;
        // Padding stops the main loop; whether it sits at a legal place is checked after the loop.
        if (ch == PaddingCharacter) {
            sawPadding = true;
            break;
        }
        uint8_t value = table[ch];
        if (value == NotInAlphabet)
            return 0;
        // The first character of a group writes nothing, so only later ones need room in the
        // destination.
        if (state != 0 && out == destLen)
            return 0;
        switch (state) {
        case 0:
            partial = static_cast<uint8_t>(value << 2);
            break;
        case 1:
            dest[out++] = partial | static_cast<uint8_t>(value >> 4);
            partial = static_cast<uint8_t>(value << 4);
            break;
        case 2:
            dest[out++] = partial | static_cast<uint8_t>(value >> 2);
            partial = static_cast<uint8_t>(value << 6);
            break;
        case 3:
            dest[out++] = partial | value;
            partial = 0;
            break;
        }
        // Worked example: "QQ==" reads Q (16) twice; case 1 writes 16 << 2 | 16 >> 4 = 65 and
        // leaves partial as the low byte of 16 << 4, which is 0, and state stands at 2 when the
        // padding arrives.
        state = (state + 1) & 3;
    }

    if (sawPadding) {
        // One "=" completes three characters, two complete two; fewer characters cannot be padded.
        if (state == 0 || state == 1)
            return 0;
        if (state == 2) {
            while (src != end && Whitespace[*src])
                ++src;
            if (src == end || *src != PaddingCharacter)
                return 0;
            ++src;
        }
        // After the padding only whitespace may follow, up to the end or a zero byte.
        for (; src != end && *src != 0; ++src) {
            if (!Whitespace[*src])
                return 0;
        }
    } else if (state == 1 || (requirePadding && state != 0)) {
        // Without padding, a lone character in a group is never a whole byte, and when padding is
        // required any incomplete group fails.
        return 0;
    }
    // Bits left over from the last character must be zero, so "QR==" fails: R (17) leaves 17 << 4,
    // whose low byte is 16.
    if (partial != 0)
        return 0;
    return out;
}

std::shared_ptr<ns::Data> Base64Codec::encodeData(const std::shared_ptr<ns::Data>& data)
{
    return data ? baseEncode(data->bytes(), data->length(), StandardCharset, true) : nullptr;
}

std::shared_ptr<ns::Data> Base64Codec::decodeData(const std::shared_ptr<ns::Data>& data)
{
    // Standard decoding insists on padding; the web-safe decoders below pass false and take
    // unpadded text too.
    return data ? baseDecode(data->bytes(), data->length(), StandardDecodeTable, true) : nullptr;
}

std::shared_ptr<ns::Data> Base64Codec::encodeBytes(const void* bytes, size_t length)
{
    return baseEncode(bytes, length, StandardCharset, true);
}

std::shared_ptr<ns::Data> Base64Codec::decodeBytes(const void* bytes, size_t length)
{
    return baseDecode(bytes, length, StandardDecodeTable, true);
}

std::shared_ptr<ns::String> Base64Codec::stringByEncodingData(const std::shared_ptr<ns::Data>& data)
{
    // A null encoding result, from null or empty input, stays null rather than becoming an empty
    // string.
    return asciiString(encodeData(data));
}

std::shared_ptr<ns::String> Base64Codec::stringByEncodingBytes(const void* bytes, size_t length)
{
    return asciiString(encodeBytes(bytes, length));
}

std::shared_ptr<ns::Data> Base64Codec::decodeString(const std::shared_ptr<ns::String>& string)
{
    return decodeAsciiString(string, StandardDecodeTable, true);
}

std::shared_ptr<ns::Data> Base64Codec::webSafeEncodeData(const std::shared_ptr<ns::Data>& data, bool padded)
{
    return data ? baseEncode(data->bytes(), data->length(), WebSafeCharset, padded) : nullptr;
}

std::shared_ptr<ns::Data> Base64Codec::webSafeDecodeData(const std::shared_ptr<ns::Data>& data)
{
    return data ? baseDecode(data->bytes(), data->length(), WebSafeDecodeTable, false) : nullptr;
}

std::shared_ptr<ns::Data> Base64Codec::webSafeEncodeBytes(const void* bytes, size_t length, bool padded)
{
    return baseEncode(bytes, length, WebSafeCharset, padded);
}

std::shared_ptr<ns::Data> Base64Codec::webSafeDecodeBytes(const void* bytes, size_t length)
{
    return baseDecode(bytes, length, WebSafeDecodeTable, false);
}

std::shared_ptr<ns::String> Base64Codec::stringByWebSafeEncodingData(const std::shared_ptr<ns::Data>& data, bool padded)
{
    return asciiString(webSafeEncodeData(data, padded));
}

std::shared_ptr<ns::String> Base64Codec::stringByWebSafeEncodingBytes(const void* bytes, size_t length, bool padded)
{
    return asciiString(webSafeEncodeBytes(bytes, length, padded));
}

std::shared_ptr<ns::Data> Base64Codec::webSafeDecodeString(const std::shared_ptr<ns::String>& string)
{
    return decodeAsciiString(string, WebSafeDecodeTable, false);
}

} // namespace base
