// The byte-level pieces every JSON reader and writer of the system needs, kept in one place so
// that each codec keeps only its own grammar, options and error texts: hexadecimal escapes and
// UTF-16 surrogates, checked UTF-8 decoding, the number grammar, string escaping and the
// number texts writers print. Nothing here allocates except the std::string conveniences.
#pragma once

#include "platform/foundation/string.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::jsontext {

// ---- \u escapes and surrogates

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int hexDigit(uint8_t c);
// The value of four hexadecimal digits at `p` (the caller guarantees four bytes), -1 when one is not a digit.
int decodeHexQuad(const uint8_t* p);
inline bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool isSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
inline char32_t combineSurrogates(uint32_t high, uint32_t low) { return char32_t(((high - 0xD800) << 10) + (low - 0xDC00) + 0x10000); }
// U+FDD0-U+FDEF and every code point ending in FFFE or FFFF.
inline bool isNoncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

// ---- UTF-8

// Writes the UTF-8 form of a scalar value (the caller passes no surrogate, nothing above
// U+10FFFF) to `out`, which has room for 4 bytes; answers the byte count.
size_t encodeUTF8(char32_t cp, char* out);
inline constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

// One sequence of the standard's table of well-formed UTF-8 (lead bytes C2-F4, the narrowed
// second-byte ranges after E0, ED, F0, F4) starting at `p`, with `available` bytes readable.
enum class UTF8Status { Ok, IllFormed, Truncated };
struct UTF8Sequence {
    UTF8Status status;
    uint8_t length;   // bytes of a well-formed sequence; for an ill-formed one, how many to skip (1)
    char32_t codePoint;
};
inline UTF8Sequence decodeUTF8(const uint8_t* p, size_t available)
{
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return { UTF8Status::Ok, 1, lead };
    uint8_t length;
    uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { UTF8Status::IllFormed, 1, 0 };
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= available)
            return { UTF8Status::Truncated, 1, 0 };
        const uint8_t c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return { UTF8Status::IllFormed, 1, 0 };
        cp = cp << 6 | (c & 0x3F);
    }
    return { UTF8Status::Ok, length, cp };
}
// The platform's checks: plainUTF8Prefix finds the start of a text that needs no checking
// (ASCII and common CJK, many bytes at a time); isValidUTF8 answers every sequence well formed.
using ns::plainUTF8Prefix;
using ns::isValidUTF8;
// No byte of 0x80 or above.
bool isAscii(std::string_view bytes);

// The index of the first double quote, backslash or byte below 0x20 from `at` on (`size` when
// there is none), scanning many bytes at a time; `high` tells whether a byte of 0x80 or above
// came before it.
size_t findStringEnd(const uint8_t* data, size_t at, size_t size, bool& high);

// ---- numbers

// The JSON number grammar over the bytes at `p`: an optional "-", "0" or a digit run without a
// leading zero, an optional fraction, an optional exponent. `length` is how far a valid number
// reaches (the byte that ends it is not part of it).
//   Complete:   a number of `length` bytes ends before `end` or at a byte that cannot continue it;
//   Incomplete: the bytes ran out where the grammar still needs a digit ("-", "1.", "1e+");
//   Invalid:    a byte that the grammar does not allow where a digit is needed ("-x", "1.e").
enum class NumberStatus { Complete, Incomplete, Invalid };
struct NumberShape {
    NumberStatus status;
    size_t length;
    bool negative;
    bool fraction;
    bool exponent;
    bool floating() const { return fraction || exponent; }
};
NumberShape scanNumber(const uint8_t* p, const uint8_t* end);

// Room a writer must have for the longest number text below.
inline constexpr size_t maxNumberText = 32;
size_t formatInt64(int64_t value, char* out);
size_t formatUInt64(uint64_t value, char* out);
// Exactly what printf's "%.17g" prints (the caller checks the value is finite).
size_t formatDouble17g(double value, char* out);

// ---- string escaping

// The escapes every writer here shares: quote and backslash get a backslash, the control bytes
// with a short form are written "\b", "\t", "\n", "\f", "\r", the other bytes below 0x20 as
// "\u00xx" (lower case). What else is escaped is the writer's choice.
struct EscapeOptions {
    bool escapeSlash = false;    // "/" as "\/"
    bool escapeNonASCII = false; // every non-ASCII character as \uXXXX, above U+FFFF as a surrogate pair
};
// Worst case of escapeInto per input byte: a control byte becomes six.
inline constexpr size_t maxEscapedPerByte = 6;
// Escapes `length` bytes into `out` (room for maxEscapedPerByte * length bytes), no quotes.
// Answers the bytes written, or SIZE_MAX when escapeNonASCII is set and the text is not UTF-8.
size_t escapeInto(const char* text, size_t length, char* out, EscapeOptions options = {});
// The same, quoted, appended to a string; false (and `out` unchanged) on text that is not UTF-8
// while escapeNonASCII is set.
bool appendQuoted(std::string& out, std::string_view text, EscapeOptions options = {});

} // namespace base::jsontext
