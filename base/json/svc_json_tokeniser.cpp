#include "base/json/svc_json_tokeniser.h"

#include "platform/foundation/format.h"
#include "platform/foundation/hex_digit.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {

namespace {

inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

static_assert(std::endian::native == std::endian::little, "the word scans take a word's first byte as its lowest");

// Most bytes of a string need nothing: skips them, many at a time, up to the first quote,
// backslash or control character, or up to the last few bytes of the buffer, which the caller
// reads one by one. The top bit of every byte skipped goes into bit 7 of `high`.
inline size_t skipPlainBytes(const uint8_t* data, size_t at, size_t size, unsigned& high)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(0x1F);
    while (at + 16 <= size) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl); // bytes <= 0x1F
        __m128i special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        unsigned specials = static_cast<unsigned>(_mm_movemask_epi8(special));
        unsigned tops = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (specials) {
            unsigned before = static_cast<unsigned>(std::countr_zero(specials));
            high |= (tops & ((1u << before) - 1)) ? 0x80 : 0;
            return at + before;
        }
        high |= tops ? 0x80 : 0;
        at += 16;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
    uint64_t seen = 0;
    while (at + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, data + at, 8);
        uint64_t quote = word ^ (ones * '"'), backslash = word ^ (ones * '\\');
        // (x - ones * k) & ~x & tops flags the bytes of x below k. Only the lowest flag is
        // exact (a borrow may flag bytes above it), and that is the one used.
        uint64_t special = (((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & tops;
        if (special) {
            unsigned before = static_cast<unsigned>(std::countr_zero(special)) / 8;
            seen |= word & ((uint64_t(1) << (8 * before)) - 1);
            at += before;
            break;
        }
        seen |= word;
        at += 8;
    }
    high |= (seen & tops) ? 0x80 : 0;
    return at;
}

} // namespace

void SvcJsonStreamTokeniser::appendData(const uint8_t* bytes, size_t length)
{
    if (m_data.empty()) {
        m_offset += m_index;
        m_bytes = bytes;
        m_size = length;
        m_index = 0;
        return;
    }
    m_data.insert(m_data.end(), bytes, bytes + length);
    m_bytes = m_data.data();
    m_size = m_data.size();
}

void SvcJsonStreamTokeniser::keepUnreadBytes()
{
    if (m_index == m_size) {
        m_data.clear();
    } else if (m_bytes == m_data.data()) {
        m_data.erase(m_data.begin(), m_data.begin() + static_cast<ptrdiff_t>(m_index));
    } else {
        m_data.assign(m_bytes + m_index, m_bytes + m_size);
    }
    m_offset += m_index;
    m_bytes = m_data.data();
    m_size = m_data.size();
    m_index = 0;
}

void SvcJsonStreamTokeniser::setError(const std::string& message)
{
    m_error = ns::format("%s at index %lu", message.c_str(), static_cast<unsigned long>(m_offset + m_index));
}

void SvcJsonStreamTokeniser::skipWhitespace()
{
    // Replies are mostly compact: the common case is no white space at all.
    if (m_index < m_size && m_bytes[m_index] > ' ')
        return;
    while (m_index < m_size) {
        uint8_t c = m_bytes[m_index];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_index;
    }
}

int SvcJsonStreamTokeniser::decodeHexQuad(size_t at) const
{
    int value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (at + i >= m_size)
            return HexQuadIncomplete;
        int digit = ns::hexDigitValue(m_bytes[at + i]);
        if (digit < 0)
            return HexQuadInvalid;
        value = value * 16 + digit;
    }
    return value;
}

Token SvcJsonStreamTokeniser::match(const char* literal, size_t literalLength, Token token, const uint8_t*& out, size_t& length)
{
    // What has arrived must already match: "[tx]" is wrong now, not merely short.
    size_t available = std::min(literalLength, m_size - m_index);
    if (std::char_traits<char>::compare(reinterpret_cast<const char*>(m_bytes + m_index), literal, available) != 0) {
        setError(ns::format("Expected '%s' after initial '%.1s'", literal, literal));
        return TokenError;
    }
    if (available < literalLength)
        return TokenEOF;
    out = m_bytes + m_index;
    length = literalLength;
    m_index += literalLength;
    return token;
}

Token SvcJsonStreamTokeniser::getStringToken(const uint8_t*& token, size_t& length)
{
    // m_index is at the opening quote. Most strings are plain text up to their closing quote,
    // and are done here; the rest goes on in scanStringToken.
    const size_t start = m_index + 1;
    unsigned high = 0; // the top bits of every byte seen, to tell ASCII text
    const size_t at = skipPlainBytes(m_bytes, start, m_size, high);
    if (at < m_size && m_bytes[at] == '"') {
        token = m_bytes + start;
        length = at - start;
        m_index = at + 1;
        m_string_ascii = !(high & 0x80);
        return TokenString;
    }
    m_index = at;
    Token result = scanStringToken(start, high, token, length);
    if (result == TokenEOF)
        m_index = start - 1;
    return result;
}

Token SvcJsonStreamTokeniser::scanStringToken(size_t start, unsigned high, const uint8_t*& token, size_t& length)
{
    bool escaped = false;
    const size_t size = m_size;
    const uint8_t* data = m_bytes;
    for (;;) {
        m_index = skipPlainBytes(data, m_index, size, high);
        if (m_index >= size)
            return TokenEOF;
        uint8_t c = data[m_index];
        if (c == '"') {
            token = data + start;
            length = m_index - start;
            ++m_index;
            m_string_ascii = !(high & 0x80);
            return escaped ? TokenEncodedString : TokenString;
        }
        if (c < 0x20) {
            setError(ns::format("Unescaped control character [0x%0.2X] in string", c));
            return TokenError;
        }
        if (c != '\\') {
            high |= c;
            ++m_index;
            continue;
        }
        escaped = true;
        if (m_index + 1 >= size)
            return TokenEOF;
        uint8_t next = data[m_index + 1];
        switch (next) {
        case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
            m_index += 2;
            continue;
        case 'u':
            break;
        default:
            ++m_index;
            setError(ns::format("Illegal escape character [%x]", next));
            return TokenError;
        }
        // \u and four hex digits; a high surrogate needs its low partner at once. Bytes that
        // have arrived are judged now, so that a short token is only waited on while it can
        // still turn out right.
        m_index += 2;
        int unit = decodeHexQuad(m_index);
        if (unit == HexQuadInvalid) {
            setError("Invalid hex quad");
            return TokenError;
        }
        if (unit == HexQuadIncomplete)
            return TokenEOF;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            setError("Invalid high character in surrogate pair");
            return TokenError;
        }
        m_index += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            bool missing = (m_index < size && data[m_index] != '\\') || (m_index + 1 < size && data[m_index + 1] != 'u');
            int low = missing ? HexQuadInvalid : decodeHexQuad(m_index + 2);
            if (low == HexQuadInvalid) {
                setError("Missing low character in surrogate pair");
                return TokenError;
            }
            if (low == HexQuadIncomplete)
                return TokenEOF;
            if (low < 0xDC00 || low > 0xDFFF) {
                setError("Invalid low character in surrogate pair");
                return TokenError;
            }
            m_index += 6;
        }
    }
}

Token SvcJsonStreamTokeniser::getNumberToken(const uint8_t*& token, size_t& length)
{
    // Every consumed character must be followed by another byte: a number is never complete
    // at the very end of the input, because more digits could still arrive.
    const size_t start = m_index;
    const size_t size = m_size;
    const uint8_t* data = m_bytes;
    auto advance = [&]() {
        ++m_index;
        return m_index < size;
    };
    bool real = false;
    uint8_t c = data[m_index];
    if (c == '-') {
        if (!advance())
            return TokenEOF;
        c = data[m_index];
        if (!isDigit(c)) {
            setError("No digits after initial minus");
            return TokenError;
        }
    }
    if (c == '0') {
        if (!advance())
            return TokenEOF;
        c = data[m_index];
        if (isDigit(c)) {
            setError("Leading zero is illegal in number");
            return TokenError;
        }
    } else {
        while (isDigit(c)) {
            if (!advance())
                return TokenEOF;
            c = data[m_index];
        }
    }
    if (c == '.') {
        real = true;
        if (!advance())
            return TokenEOF;
        c = data[m_index];
        if (!isDigit(c)) {
            setError("No digits after decimal point");
            return TokenError;
        }
        while (isDigit(c)) {
            if (!advance())
                return TokenEOF;
            c = data[m_index];
        }
    }
    if (c == 'e' || c == 'E') {
        real = true;
        if (!advance())
            return TokenEOF;
        c = data[m_index];
        if (c == '-' || c == '+') {
            if (!advance())
                return TokenEOF;
            c = data[m_index];
        }
        if (!isDigit(c)) {
            setError("No digits in exponent");
            return TokenError;
        }
        while (isDigit(c)) {
            if (!advance())
                return TokenEOF;
            c = data[m_index];
        }
    }
    token = data + start;
    length = m_index - start;
    return real ? TokenReal : TokenInteger;
}

Token SvcJsonStreamTokeniser::getOtherToken(const uint8_t*& token, size_t& length)
{
    skipWhitespace();
    if (m_index >= m_size)
        return TokenEOF;
    const size_t start = m_index;
    uint8_t c = m_bytes[m_index];
    Token result;
    switch (c) {
    case '[': ++m_index; return TokenArrayStart;
    case ']': ++m_index; return TokenArrayEnd;
    case ',': ++m_index; return TokenValueSeparator;
    case '{': ++m_index; return TokenObjectStart;
    case '}': ++m_index; return TokenObjectEnd;
    case ':': ++m_index; return TokenKeyValueSeparator;
    case 't': return match("true", 4, TokenBool, token, length);
    case 'f': return match("false", 5, TokenBool, token, length);
    case 'n': return match("null", 4, TokenNull, token, length);
    case '"':
        result = getStringToken(token, length);
        break;
    case '+':
        setError("Leading + is illegal in number");
        return TokenError;
    default:
        if (c == '-' || isDigit(c)) {
            result = getNumberToken(token, length);
            break;
        }
        // Bytes that do not print are shown by their code, so that the message stays readable text.
        if (c >= 0x20 && c < 0x7F)
            setError(ns::format("Illegal start of token [%c]", c));
        else
            setError(ns::format("Illegal start of token [0x%0.2X]", c));
        return TokenError;
    }
    if (result == TokenEOF)
        m_index = start;
    return result;
}

} // namespace base
