/*
 * Implements the byte-level JSON helpers: hexadecimal and UTF-8 encoding, fast scans for the end
 * of a string's plain text, the number grammar, number formatting and string escaping. The scans
 * take 16 bytes at a time with SSE2 when it is available, then 8 bytes as one 64-bit word, then
 * single bytes, each stage handing its position to the next. Escaping goes through escapeWith,
 * which alternates plain runs found by plainRun with single escaped characters and writes through
 * a sink: PointerSink for escapeInto's caller-sized buffer, StringSink for appendQuoted.
 */
#include "base/json-text/json_text.h"

#include "platform/foundation/hex_digit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::jsontext {

int hexDigit(uint8_t c)
{
    return ns::hexDigitValue(c);
}

int decodeHexQuad(const uint8_t* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hexDigit(p[i]);
        if (digit < 0)
            return -1;
        // Each digit shifts in as four bits: "00e9" builds 0x0, 0x0, 0xe, then 0xe9.
        value = value << 4 | digit;
    }
    return value;
}

size_t encodeUTF8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    // Two bytes: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

namespace {

// countr_zero(flags) / 8 is the index of the first flagged byte only when the byte at the lowest
// address is the lowest in the word.
static_assert(std::endian::native == std::endian::little, "the word scans take a word's first byte as its lowest");

constexpr uint64_t byteOnes = 0x0101010101010101ULL, byteTops = 0x8080808080808080ULL;

// The bytes of an eight-byte word that end a plain run of string text, each flagged by its top
// bit: those below 0x20, quotes, backslashes and `extra` (a quote again when there is none).
// (x - ones * k) & ~x & tops flags the bytes of x below k; only the lowest flag is exact (a
// borrow may flag bytes above it), and that is the one callers use.
inline uint64_t runEnds(uint64_t word, uint8_t extra)
{
    // XOR zeroes exactly the bytes equal to the target, so each target reduces to the same
    // zero-byte test: subtracting one borrows into a zero byte's top bit, and & ~x drops bytes
    // whose top bit was already set.
    const uint64_t quote = word ^ (byteOnes * '"'), backslash = word ^ (byteOnes * '\\'), other = word ^ (byteOnes * extra);
    return (((word - byteOnes * 0x20) & ~word) | ((quote - byteOnes) & ~quote) | ((backslash - byteOnes) & ~backslash) | ((other - byteOnes) & ~other))
        & byteTops;
}

inline uint64_t loadWord(const uint8_t* at)
{
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

} // namespace

size_t findStringEnd(const uint8_t* data, size_t at, size_t size, bool& high)
{
    unsigned tops = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(0x1F);
    while (at + 16 <= size) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        // Unsigned max with 0x1F equals 0x1F only for bytes 0x00-0x1F, which gives the control
        // test as one compare.
        __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
        __m128i special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        unsigned specials = static_cast<unsigned>(_mm_movemask_epi8(special));
        unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (specials) {
            unsigned before = static_cast<unsigned>(std::countr_zero(specials));
            // `tops` holds the top bits of blocks wholly before this one; of this block, only the
            // bytes before the end byte count.
            high = high || tops || (highs & ((1u << before) - 1));
            return at + before;
        }
        tops |= highs;
        at += 16;
    }
#endif
    uint64_t seen = 0;
    for (; at + 8 <= size; at += 8) {
        const uint64_t word = loadWord(data + at);
        if (uint64_t ends = runEnds(word, '"')) {
            const unsigned before = static_cast<unsigned>(std::countr_zero(ends)) / 8;
            // Only the bytes before the end byte join `seen`; with before 0 the mask is 0, and
            // before is at most 7, so the shift stays under 64.
            seen |= word & ((uint64_t(1) << (8 * before)) - 1);
            at += before;
            break;
        }
        seen |= word;
    }
    // `high` is only ever set here, never cleared, so a true passed in stays true.
    high = high || tops || (seen & byteTops);
    // Finishes the last few bytes, or stops at once when the word loop broke on the end byte.
    for (; at < size; ++at) {
        const uint8_t c = data[at];
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        if (c >= 0x80)
            high = true;
    }
    return at;
}

bool isAscii(std::string_view bytes)
{
    size_t i = 0;
    uint64_t seen = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        seen |= word;
    }
    for (; i < bytes.size(); ++i)
        seen |= static_cast<uint8_t>(bytes[i]);
    // Empty input answers true.
    return !(seen & 0x8080808080808080ULL);
}

NumberShape scanNumber(const uint8_t* p, const uint8_t* end)
{
    NumberShape shape { NumberStatus::Complete, 0, false, false, false };
    const uint8_t* at = p;
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    // A place where a digit must come: out of input is incomplete, another byte invalid.
    auto needDigit = [&](NumberShape& s) {
        // `length` is how far the scan got: "1.e" is Invalid with length 2, "1e+" at the end is
        // Incomplete with length 3, and empty input is Incomplete with length 0.
        s.status = at == end ? NumberStatus::Incomplete : NumberStatus::Invalid;
        s.length = static_cast<size_t>(at - p);
        return s;
    };
    if (at < end && *at == '-') {
        shape.negative = true;
        ++at;
    }
    if (at == end || !isDigit(*at))
        return needDigit(shape);
    // A leading zero takes no more digits: "012" is Complete with length 1, and the caller meets
    // the 1 as what follows.
    if (*at == '0')
        ++at;
    else
        while (at < end && isDigit(*at))
            ++at;
    if (at < end && *at == '.') {
        shape.fraction = true;
        ++at;
        if (at == end || !isDigit(*at))
            return needDigit(shape);
        while (at < end && isDigit(*at))
            ++at;
    }
    if (at < end && (*at == 'e' || *at == 'E')) {
        shape.exponent = true;
        ++at;
        if (at < end && (*at == '+' || *at == '-'))
            ++at;
        if (at == end || !isDigit(*at))
            return needDigit(shape);
        while (at < end && isDigit(*at))
            ++at;
    }
    shape.length = static_cast<size_t>(at - p);
    return shape;
}

size_t formatInt64(int64_t value, char* out)
{
    // to_chars answers where it stopped writing; maxNumberText covers the 20 characters of the
    // lowest int64.
    return static_cast<size_t>(std::to_chars(out, out + maxNumberText, value).ptr - out);
}

size_t formatUInt64(uint64_t value, char* out)
{
    return static_cast<size_t>(std::to_chars(out, out + maxNumberText, value).ptr - out);
}

size_t formatDouble17g(double value, char* out)
{
    // to_chars with a precision prints what printf prints with the same conversion, in the C
    // locale, without printf's format parsing.
    return static_cast<size_t>(std::to_chars(out, out + maxNumberText, value, std::chars_format::general, 17).ptr - out);
}

namespace {

constexpr char hexLower[] = "0123456789abcdef";

inline char* writeUnicodeEscape(char* out, uint32_t unit)
{
    out[0] = '\\';
    out[1] = 'u';
    out[2] = hexLower[(unit >> 12) & 15];
    out[3] = hexLower[(unit >> 8) & 15];
    out[4] = hexLower[(unit >> 4) & 15];
    out[5] = hexLower[unit & 15];
    return out + 6;
}

// Why each byte may end a plain run: always (below 0x20, quote, backslash), as a slash, or as
// non-ASCII; a table, for the few bytes of a short key that no word covers.
constexpr uint8_t alwaysEscaped = 1, slashEscaped = 2, nonASCIIEscaped = 4;
constexpr std::array<uint8_t, 256> escapeClasses = [] {
    std::array<uint8_t, 256> classes {};
    for (size_t c = 0; c < 0x20; ++c)
        classes[c] = alwaysEscaped;
    classes['"'] = classes['\\'] = alwaysEscaped;
    classes['/'] = slashEscaped;
    for (size_t c = 0x80; c < 0x100; ++c)
        classes[c] = nonASCIIEscaped;
    return classes;
}();

// Length of the run at the start of `text` that is copied as it is.
inline size_t plainRun(const uint8_t* text, size_t length, EscapeOptions options)
{
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lastControl = _mm_set1_epi8(0x1F);
    // Without escapeSlash this compares against the quote a second time, so it adds no stops.
    const __m128i slash = _mm_set1_epi8(options.escapeSlash ? '/' : '"');
    while (at + 16 <= length) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
        __m128i special = _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, slash)),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        // The top bit of each byte marks the non-ASCII ones, which then end the run.
        if (options.escapeNonASCII)
            mask |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (mask)
            return at + static_cast<size_t>(std::countr_zero(mask));
        at += 16;
    }
#endif
    const uint8_t extra = options.escapeSlash ? '/' : '"';
    auto wordEnds = [&](uint64_t word) { return runEnds(word, extra) | (options.escapeNonASCII ? word & byteTops : 0); };
    for (; at + 8 <= length; at += 8) {
        if (uint64_t ends = wordEnds(loadWord(text + at)))
            return at + static_cast<size_t>(std::countr_zero(ends)) / 8;
    }
    // Reached with 1 to 7 bytes left; texts shorter than eight bytes go to the table instead,
    // since their last word would start before `text`.
    if (at < length && length >= 8) {
        // The last few bytes as one word: the word that ends the text, its bytes already read
        // shifted out and plain bytes shifted in.
        const size_t left = length - at;
        // The reloaded word overlaps bytes already checked, which on little-endian are its low
        // bytes. With length 11 and at 8, bytes 3-10 load, the 40-bit shift drops bytes 3-7, and
        // bytes 8-10 sit at positions 0-2 under five 'a's that never stop a run.
        const uint64_t word = loadWord(text + length - 8) >> (8 * (8 - left)) | (byteOnes * 'a') << (8 * left);
        const uint64_t ends = wordEnds(word);
        return ends ? at + static_cast<size_t>(std::countr_zero(ends)) / 8 : length;
    }
    const uint8_t stopping = alwaysEscaped | (options.escapeSlash ? slashEscaped : 0) | (options.escapeNonASCII ? nonASCIIEscaped : 0);
    while (at < length && !(escapeClasses[text[at]] & stopping))
        ++at;
    return at;
}

} // namespace

namespace {

// Writes into a buffer the caller has made large enough.
struct PointerSink {
    char* at;
    void plain(const uint8_t* bytes, size_t n)
    {
        std::memcpy(at, bytes, n);
        at += n;
    }
    void put(char c) { *at++ = c; }
    void escape(uint32_t unit) { at = writeUnicodeEscape(at, unit); }
};

// Appends to a string: plain runs go straight in, one copy.
struct StringSink {
    std::string& out;
    void plain(const uint8_t* bytes, size_t n) { out.append(reinterpret_cast<const char*>(bytes), n); }
    void put(char c) { out.push_back(c); }
    void escape(uint32_t unit)
    {
        char text[6];
        writeUnicodeEscape(text, unit);
        out.append(text, 6);
    }
};

template <class Sink>
bool escapeWith(const uint8_t* in, size_t length, Sink& sink, EscapeOptions options)
{
    size_t i = 0;
    while (i < length) {
        size_t run = plainRun(in + i, length - i, options);
        sink.plain(in + i, run);
        i += run;
        if (i == length)
            break;
        const uint8_t c = in[i];
        // Only reached with escapeNonASCII set, because otherwise plainRun runs over non-ASCII
        // bytes; an ill-formed or cut-off sequence aborts the escape.
        if (c >= 0x80) {
            UTF8Sequence sequence = decodeUTF8(in + i, length - i);
            if (sequence.status != UTF8Status::Ok)
                return false;
            if (sequence.codePoint < 0x10000) {
                sink.escape(sequence.codePoint);
            } else {
                char32_t v = sequence.codePoint - 0x10000;
                sink.escape(0xD800 + (v >> 10));
                sink.escape(0xDC00 + (v & 0x3FF));
            }
            i += sequence.length;
            continue;
        }
        ++i;
        switch (c) {
        case '"': sink.put('\\'); sink.put('"'); break;
        case '\\': sink.put('\\'); sink.put('\\'); break;
        // Only reached with escapeSlash set, since otherwise plainRun passes slashes.
        case '/': sink.put('\\'); sink.put('/'); break;
        case '\b': sink.put('\\'); sink.put('b'); break;
        case '\t': sink.put('\\'); sink.put('t'); break;
        case '\n': sink.put('\\'); sink.put('n'); break;
        case '\f': sink.put('\\'); sink.put('f'); break;
        case '\r': sink.put('\\'); sink.put('r'); break;
        default: sink.escape(c);
        }
    }
    return true;
}

} // namespace

size_t escapeInto(const char* text, size_t length, char* out, EscapeOptions options)
{
    PointerSink sink { out };
    // Bytes escaped before a failure stay in `out`; only the count reports it.
    if (!escapeWith(reinterpret_cast<const uint8_t*>(text), length, sink, options))
        return SIZE_MAX;
    return static_cast<size_t>(sink.at - out);
}

bool appendQuoted(std::string& out, std::string_view text, EscapeOptions options)
{
    const size_t before = out.size();
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    // One plainRun pass over the whole text decides the fast path.
    if (plainRun(in, text.size(), options) == text.size()) {
        // Most texts (keys above all) need no escape: one growth and one copy (appended, not
        // resized, so the new bytes are not zeroed first).
        out.reserve(before + text.size() + 2);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return true;
    }
    // The text's length is only a floor for the escaped size; StringSink grows the string further
    // as escapes are added.
    out.reserve(before + text.size() + 2);
    out.push_back('"');
    StringSink sink { out };
    if (!escapeWith(in, text.size(), sink, options)) {
        // Drops the opening quote and any partial escape, restoring the length before the call.
        out.resize(before);
        return false;
    }
    out.push_back('"');
    return true;
}

} // namespace base::jsontext
