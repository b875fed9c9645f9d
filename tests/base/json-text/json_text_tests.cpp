/*
 * Tests the low-level JSON text helpers in base::jsontext: the number-grammar scanner and number
 * formatters, hex-quad, surrogate and UTF-8 decoding and encoding, the UTF-8 check with its
 * plain-prefix length, quoting with escape options, and the search for the end of a string body.
 * Most tests are case tables run under SCOPED_TRACE. Others slide one special byte across every
 * position of short and long inputs. This way, both the many-bytes-at-a-time scan and the
 * byte-by-byte tail must stop at it.
 */
#include "base/json-text/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace base::jsontext;

// Returns a pointer into the view's own storage without copying, so it is valid only while that
// text lives.
const uint8_t* u(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(JsonTextNumber, GrammarTable)
{
    struct Case {
        std::string_view text;
        NumberStatus status;
        size_t length;
        bool negative, fraction, exponent;
    };
    // length is how far the scan got. For Complete, it stops before the first byte that is not
    // part of the number ("123," gives 3, "-12.50e+3]" gives 9). For Incomplete, input ran out
    // where a digit was still needed ("1e+" gives 3). For Invalid, it is the offending byte's
    // index ("1.e3" fails at 2). "01" completes after the zero, and empty input is Incomplete at
    // 0.
    const Case cases[] = {
        { "0", NumberStatus::Complete, 1, false, false, false },
        { "-0", NumberStatus::Complete, 2, true, false, false },
        { "01", NumberStatus::Complete, 1, false, false, false }, // a number ends after a leading zero
        { "123,", NumberStatus::Complete, 3, false, false, false },
        { "-12.50e+3]", NumberStatus::Complete, 9, true, true, true },
        { "1E5", NumberStatus::Complete, 3, false, false, true },
        { "1e-0", NumberStatus::Complete, 4, false, false, true },
        { "-", NumberStatus::Incomplete, 1, true, false, false },
        { "1.", NumberStatus::Incomplete, 2, false, true, false },
        { "1e+", NumberStatus::Incomplete, 3, false, false, true },
        { "-x", NumberStatus::Invalid, 1, true, false, false },
        { "1.e3", NumberStatus::Invalid, 2, false, true, false },
        { "1ex", NumberStatus::Invalid, 2, false, false, true },
        { ".5", NumberStatus::Invalid, 0, false, false, false },
        { "+1", NumberStatus::Invalid, 0, false, false, false },
        { "", NumberStatus::Incomplete, 0, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto shape = scanNumber(u(c.text), u(c.text) + c.text.size());
        EXPECT_EQ(shape.status, c.status);
        EXPECT_EQ(shape.length, c.length);
        EXPECT_EQ(shape.negative, c.negative);
        EXPECT_EQ(shape.fraction, c.fraction);
        EXPECT_EQ(shape.exponent, c.exponent);
    }
}

// formatDouble17g must match snprintf "%.17g" byte for byte, including for negative zero, the
// smallest subnormal and the largest double.
TEST(JsonTextNumber, FormattingMatchesPrintf)
{
    std::vector<double> values = { 0.0, -0.0, 0.1, 1.0 / 3, 1e21, 1e-7, 123456789012345678.0, 5e-324, std::numeric_limits<double>::max(), -2.5, 100, 1e100 };
    // A fixed seed of 7 makes the 2000 random bit patterns the same on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, 8);
        // Random bits also produce NaN and infinities; only finite values are compared.
        if (std::isfinite(value))
            values.push_back(value);
    }
    for (double value : values) {
        char expected[64], actual[maxNumberText];
        std::snprintf(expected, sizeof expected, "%.17g", value);
        // The formatter returns how many characters it wrote, and that count sizes the string.
        ASSERT_EQ(std::string(actual, formatDouble17g(value, actual)), expected);
    }
    char text[maxNumberText];
    // INT64_MIN's magnitude has no positive int64 form, yet all nineteen digits must come out.
    EXPECT_EQ(std::string(text, formatInt64(INT64_MIN, text)), "-9223372036854775808");
    EXPECT_EQ(std::string(text, formatUInt64(UINT64_MAX, text)), "18446744073709551615");
}

TEST(JsonTextUnicode, HexQuadsAndSurrogates)
{
    // Hex digits are read in either case, and a non-hex digit gives -1.
    EXPECT_EQ(decodeHexQuad(u("00e9")), 0xE9);
    EXPECT_EQ(decodeHexQuad(u("D834")), 0xD834);
    EXPECT_EQ(decodeHexQuad(u("12g4")), -1);
    // (0xD834 - 0xD800) << 10 is 0xD000, plus (0xDD1E - 0xDC00) = 0x11E, plus 0x10000 gives
    // 0x1D11E.
    EXPECT_EQ(combineSurrogates(0xD834, 0xDD1E), U'\U0001D11E');
    EXPECT_TRUE(isNoncharacter(0xFDD0));
    EXPECT_TRUE(isNoncharacter(0x10FFFF));
    // The replacement character U+FFFD is an ordinary character, not a noncharacter.
    EXPECT_FALSE(isNoncharacter(0xFFFD));
}

TEST(JsonTextUnicode, UTF8SequenceTable)
{
    struct Case {
        std::string_view bytes;
        UTF8Status status;
        uint8_t length;
        char32_t codePoint;
    };
    // Ok reports the whole sequence's length. Every IllFormed or Truncated case reports length 1,
    // so the caller can step over a single byte. Truncated applies only when the input ends inside
    // a valid prefix; a wrong next byte, as in "\xE2(", is IllFormed.
    const Case cases[] = {
        { "A", UTF8Status::Ok, 1, U'A' },
        { "\xC3\xA9", UTF8Status::Ok, 2, 0xE9 },
        { "\xE2\x82\xAC", UTF8Status::Ok, 3, 0x20AC },
        { "\xF0\x9D\x84\x9E", UTF8Status::Ok, 4, 0x1D11E },
        { "\xC0\xAF", UTF8Status::IllFormed, 1, 0 },      // overlong
        { "\xE0\x80\xAF", UTF8Status::IllFormed, 1, 0 },  // overlong three-byte
        { "\xED\xA0\x80", UTF8Status::IllFormed, 1, 0 },  // a surrogate
        { "\xF4\x90\x80\x80", UTF8Status::IllFormed, 1, 0 }, // above U+10FFFF
        { "\xF5\x80\x80\x80", UTF8Status::IllFormed, 1, 0 },
        { "\x80", UTF8Status::IllFormed, 1, 0 },
        { "\xE2\x82", UTF8Status::Truncated, 1, 0 },
        { "\xE2(", UTF8Status::IllFormed, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto sequence = decodeUTF8(u(c.bytes), c.bytes.size());
        EXPECT_EQ(sequence.status, c.status);
        EXPECT_EQ(sequence.length, c.length);
        // The code point is only defined for a well-formed sequence.
        if (c.status == UTF8Status::Ok) {
            EXPECT_EQ(sequence.codePoint, c.codePoint);
        }
    }
    char out[4];
    // Encoding then decoding must give back the same code point. The out buffer of four bytes fits
    // the longest sequence.
    for (char32_t cp : { U'A', char32_t(0xE9), char32_t(0x20AC), char32_t(0x1D11E) }) {
        size_t n = encodeUTF8(cp, out);
        auto back = decodeUTF8(u({ out, n }), n);
        EXPECT_EQ(back.codePoint, cp);
    }
}

TEST(JsonTextUnicode, CheckOfLongChineseTextFindsEveryFault)
{
    // Runs of three-byte characters pass many bytes at a time: a fault anywhere in one, at any
    // alignment, is still found, and a character led by E0, ED or EF ends the run unjudged.
    const std::string character = "\xE5\xBF\xAB"; // U+5FEB
    struct Case {
        std::string_view sequence;
        bool valid;
    };
    const Case cases[] = {
        { "\xEF\xBC\x8C", true },      // U+FF0C, a full-width comma
        { "\xE0\xA4\x85", true },      // U+0905
        { "\xED\x9F\xBF", true },      // U+D7FF
        { "\xE0\x80\x80", false },     // overlong
        { "\xED\xA0\x80", false },     // a surrogate
        { "\xE5\xBF", false },          // cut short
        { "\xE5\xBF\x41", false },     // a continuation byte missing
        { "\xBF", false },               // a continuation byte alone
        { "\xF8\x88\x80\x80", false },
    };
    for (const auto& c : cases) {
        // 0 to 11 characters before the sequence and 0, 1 or 5 ASCII bytes in front shift its
        // alignment. The seven characters after it keep the run going past it.
        for (size_t before = 0; before < 12; ++before) {
            for (size_t lead : { 0, 1, 5 }) {
                std::string text(lead, 'a');
                for (size_t i = 0; i < before; ++i)
                    text += character;
                const size_t at = text.size();
                text += std::string(c.sequence);
                for (size_t i = 0; i < 7; ++i)
                    text += character;
                SCOPED_TRACE(testing::Message() << before << " " << lead << " " << testing::PrintToString(std::string(c.sequence)));
                EXPECT_EQ(isValidUTF8(text), c.valid);
                // The plain prefix ends right where the sequence under test starts, whether the
                // sequence is valid or not.
                EXPECT_EQ(plainUTF8Prefix(u(text), text.size()), at);
            }
        }
    }
}

TEST(JsonTextEscape, EscapeTable)
{
    struct Case {
        std::string_view text;
        EscapeOptions options;
        std::string_view expected;
    };
    const std::string longPlain(40, 'x');
    const Case cases[] = {
        { "plain", {}, "\"plain\"" },
        { "a\"b\\c", {}, "\"a\\\"b\\\\c\"" },
        { "\b\t\n\f\r", {}, "\"\\b\\t\\n\\f\\r\"" },
        { std::string_view("\x01\x0b\x1f\0z", 5), {}, "\"\\u0001\\u000b\\u001f\\u0000z\"" },
        { "a/b", {}, "\"a/b\"" },
        { "a/b", { .escapeSlash = true }, "\"a\\/b\"" },
        { "caf\xC3\xA9", {}, "\"caf\xC3\xA9\"" },
        { "caf\xC3\xA9", { .escapeNonASCII = true }, "\"caf\\u00e9\"" },
        { "\xF0\x9D\x84\x9E", { .escapeNonASCII = true }, "\"\\ud834\\udd1e\"" },
        { "\x7f", {}, "\"\x7f\"" },
        // The word-at-a-time scan must stop on a special byte at every position of a long run.
        { "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"xxxxxxxxxx", {}, "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\\"xxxxxxxxxx\"" },
        { "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", {}, "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\n\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        std::string out;
        ASSERT_TRUE(appendQuoted(out, c.text, c.options));
        EXPECT_EQ(out, c.expected);
    }
    // For ill-formed UTF-8 under escapeNonASCII, appendQuoted returns false and leaves out exactly
    // as it was, without even an opening quote.
    std::string out = "keep";
    EXPECT_FALSE(appendQuoted(out, "\xC3", { .escapeNonASCII = true }));
    EXPECT_EQ(out, "keep");
}

TEST(JsonTextEscape, EveryByteToEscapeAtEveryPlaceOfShortText)
{
    // Up to three words of text: the word-at-a-time scan and the byte tail stop exactly there.
    struct Special {
        std::string_view byte;
        EscapeOptions options;
        std::string_view escaped;
    };
    const Special specials[] = {
        { "\"", {}, "\\\"" },
        { "\\", {}, "\\\\" },
        { "\x1f", {}, "\\u001f" },
        { std::string_view("\0", 1), {}, "\\u0000" },
        { "/", { .escapeSlash = true }, "\\/" },
        { "\xC3\xA9", { .escapeNonASCII = true }, "\\u00e9" },
    };
    // With escapeNonASCII off, a two-byte character and 0x7F in the filler must pass as plain
    // text. With it on, fill uses only letters, so the special is the only thing escaped.
    const std::string filler = "ab\xC3\xA9 ~!\x7f"; // high bytes are plain text unless non-ASCII is escaped
    for (const auto& special : specials) {
        auto fill = [&](size_t n) {
            std::string text;
            for (size_t i = 0; i < n; ++i)
                text += special.options.escapeNonASCII ? static_cast<char>('a' + i % 26) : filler[i % filler.size()];
            return text;
        };
        // 0 to 23 bytes before and 0, 1, 7 or 9 after move the special across word boundaries and
        // into the tail.
        for (size_t before = 0; before < 24; ++before) {
            for (size_t after : { 0, 1, 7, 9 }) {
                const std::string head = fill(before), tail = fill(after);
                std::string out;
                ASSERT_TRUE(appendQuoted(out, head + std::string(special.byte) + tail, special.options));
                ASSERT_EQ(out, "\"" + head + std::string(special.escaped) + tail + "\"") << before << " " << after;
            }
        }
    }
}

TEST(JsonTextScan, FindStringEndInShortText)
{
    // Shorter than a block of sixteen, or a block and a little: the word-at-a-time scan and the byte tail.
    for (size_t endAt = 0; endAt < 24; ++endAt) {
        for (size_t highAt = 0; highAt <= endAt + 1; ++highAt) {
            std::string text(endAt + 3, 'a');
            // The stop byte cycles through quote, backslash and 0x01 by endAt % 3.
            text[endAt] = "\"\\\x01"[endAt % 3];
            // When highAt equals endAt, it is skipped so the stop byte stays in place. When highAt
            // is endAt + 1, the high byte lies after the stop and must not set the flag.
            if (highAt != endAt)
                text[highAt] = '\xC3';
            bool high = false;
            ASSERT_EQ(findStringEnd(u(text), 0, text.size(), high), endAt) << highAt;
            ASSERT_EQ(high, highAt < endAt) << endAt << " " << highAt;
        }
    }
}

TEST(JsonTextScan, FindStringEndReportsHighBytesAnywhereBeforeIt)
{
    // A high byte in an early block of sixteen and the end in a later one.
    for (size_t highAt = 0; highAt < 40; ++highAt) {
        for (size_t endAt = highAt + 1; endAt < 48; ++endAt) {
            std::string text(50, 'a');
            text[highAt] = '\xC3';
            text[endAt] = '"';
            bool high = false;
            ASSERT_EQ(findStringEnd(u(text), 0, text.size(), high), endAt);
            ASSERT_TRUE(high) << highAt << " " << endAt;
            high = false;
            // With the high byte removed, the same scan must leave the flag clear, so only that
            // byte could have set it.
            text[highAt] = 'a';
            findStringEnd(u(text), 0, text.size(), high);
            ASSERT_FALSE(high);
        }
    }
    // Starting at 0 stops at the backslash (index 1), starting at 2 stops at 0x1F (index 3), and
    // starting at the end (4) returns the end.
    const std::string stops = std::string("x\\") + "x" + std::string(1, '\x1f');
    bool high = false;
    EXPECT_EQ(findStringEnd(u(stops), 0, stops.size(), high), 1u);
    EXPECT_EQ(findStringEnd(u(stops), 2, stops.size(), high), 3u);
    EXPECT_EQ(findStringEnd(u(stops), 4, stops.size(), high), 4u);
}

} // namespace
