/*
 * Tests String encoding and decoding across the supported StringEncoding values. nameOf and
 * bytesOf turn encodings and encoded results into text for gtest traces and comparisons, with
 * "<nil>" standing for a failed encoding. kUnicodeCapable lists the encodings that can hold any
 * text, so round-trip and empty-input tests run only over those. The tests check exact encoded
 * bytes, byte-order marks and how they affect lengthOfBytesUsingEncoding, and which malformed
 * inputs make decoding return null.
 */
#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ns::StringEncoding;

// Used only for trace labels. A value outside the listed cases gives "?".
const char* nameOf(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::ASCII: return "ASCII";
    case StringEncoding::UTF8: return "UTF8";
    case StringEncoding::UTF16: return "UTF16";
    case StringEncoding::UTF16BE: return "UTF16BE";
    case StringEncoding::UTF16LE: return "UTF16LE";
    case StringEncoding::UTF32: return "UTF32";
    case StringEncoding::UTF32BE: return "UTF32BE";
    case StringEncoding::UTF32LE: return "UTF32LE";
    case StringEncoding::Latin1: return "Latin1";
    case StringEncoding::GB18030: return "GB18030";
    }
    return "?";
}

// Maps a null result to the text "<nil>", so encoding failures can be compared as ordinary strings
// in the expected-bytes table.
std::string bytesOf(const std::shared_ptr<ns::Data>& data)
{
    return data ? std::string(data->view()) : std::string("<nil>");
}

// ASCII and Latin-1 are left out because they cannot hold the Chinese and emoji texts.
const StringEncoding kUnicodeCapable[] = {
    StringEncoding::UTF8, StringEncoding::UTF16, StringEncoding::UTF16BE, StringEncoding::UTF16LE,
    StringEncoding::UTF32, StringEncoding::UTF32BE, StringEncoding::UTF32LE, StringEncoding::GB18030,
};

TEST(StringEncoding, ChineseEmojiAndNulRoundTripInEveryUnicodeEncoding)
{
    // Includes a string with an embedded NUL, which is built with an explicit length of 10 so it
    // is not cut off at the NUL, and an empty string.
    const std::string texts[] = {
        "递如 快递单号",
        "包裹 📦 到了 😀",
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& text : texts) {
        auto original = ns::String::create(text);
        for (auto encoding : kUnicodeCapable) {
            SCOPED_TRACE(std::string(nameOf(encoding)) + " \"" + text + "\"");
            auto data = original->dataUsingEncoding(encoding);
            ASSERT_TRUE(data);
            auto decoded = ns::String::withData(*data, encoding);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->utf8(), text);
            // lengthOfBytesUsingEncoding does not count the byte-order mark that UTF16 and UTF32
            // add. For example, "A中" in UTF16 is 6 bytes of data but a length of 4.
            size_t mark = encoding == StringEncoding::UTF16 ? 2 : encoding == StringEncoding::UTF32 ? 4 : 0;
            EXPECT_EQ(original->lengthOfBytesUsingEncoding(encoding), data->length() - mark);
        }
    }
}

struct EncodedForm {
    const char* text;
    StringEncoding encoding;
    std::string bytes; // "<nil>" when the text cannot be written
};

TEST(StringEncoding, WritesTheExpectedBytes)
{
    using namespace std::string_literals;
    const EncodedForm forms[] = {
        // Unmarked Unicode forms get a mark, in little-endian order.
        { "A中", StringEncoding::UTF16, "\xFF\xFE" "A\0" "\x2D\x4E"s },
        { "A中", StringEncoding::UTF16BE, "\0A" "\x4E\x2D"s },
        { "A中", StringEncoding::UTF16LE, "A\0" "\x2D\x4E"s },
        { "😀", StringEncoding::UTF16BE, "\xD8\x3D\xDE\x00"s },
        { "A", StringEncoding::UTF32, "\xFF\xFE\0\0" "A\0\0\0"s },
        { "😀", StringEncoding::UTF32BE, "\0\x01\xF6\x00"s },
        { "递如", StringEncoding::GB18030, "\xB5\xDD\xC8\xE7" },
        { "😀", StringEncoding::GB18030, "\x94\x39\xFC\x36" },
        { "café", StringEncoding::Latin1, "caf\xE9" },
        { "快递", StringEncoding::Latin1, "<nil>" },
        { "plain", StringEncoding::ASCII, "plain" },
        { "café", StringEncoding::ASCII, "<nil>" },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(std::string(nameOf(form.encoding)) + " \"" + form.text + "\"");
        auto text = ns::String::create(form.text);
        EXPECT_EQ(bytesOf(text->dataUsingEncoding(form.encoding)), form.bytes);
        // A failed encoding is expected to report length 0. The mark is subtracted only for the
        // marked encodings, and none of those cases fail, so the subtraction never wraps.
        size_t expectedLength = form.bytes == "<nil>" ? 0 : form.bytes.size();
        if (form.encoding == StringEncoding::UTF16)
            expectedLength -= 2;
        if (form.encoding == StringEncoding::UTF32)
            expectedLength -= 4;
        EXPECT_EQ(text->lengthOfBytesUsingEncoding(form.encoding), expectedLength);
    }
}

struct DecodeCase {
    const char* why;
    std::string bytes;
    StringEncoding encoding;
    std::optional<std::string> expected; // nullopt: nil
};

TEST(StringEncoding, DecodesValidBytesAndRejectsInvalidOnes)
{
    using namespace std::string_literals;
    // Decoding must reject overlong forms, surrogates, values above U+10FFFF, truncated sequences
    // and stray bytes, and must return null rather than a partial string. Latin-1 accepts every
    // byte.
    const DecodeCase cases[] = {
        { "UTF-8 NUL", "a\0b"s, StringEncoding::UTF8, "a\0b"s },
        { "UTF-8 overlong slash", "\xC0\xAF", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 overlong three bytes", "\xE0\x80\xAF", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 surrogate", "\xED\xA0\x80", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 above U+10FFFF", "\xF4\x90\x80\x80", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 truncated", "\xE4\xB8", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 stray continuation", "a\x80", StringEncoding::UTF8, std::nullopt },
        { "UTF-8 largest code point", "\xF4\x8F\xBF\xBF", StringEncoding::UTF8, "\xF4\x8F\xBF\xBF" },
        { "ASCII high byte", "ab\x80", StringEncoding::ASCII, std::nullopt },
        { "UTF-16 big-endian mark", "\xFE\xFF\0A"s, StringEncoding::UTF16, "A" },
        { "UTF-16 little-endian mark", "\xFF\xFE" "A\0"s, StringEncoding::UTF16, "A" },
        { "UTF-16 unmarked is big-endian", "\x4E\x2D"s, StringEncoding::UTF16, "中" },
        { "UTF-16 odd length", "\0A\0"s, StringEncoding::UTF16BE, std::nullopt },
        { "UTF-16 lone high surrogate", "\xD8\x3D\0A"s, StringEncoding::UTF16BE, std::nullopt },
        { "UTF-16 lone low surrogate", "\x00\xDE"s, StringEncoding::UTF16LE, std::nullopt },
        { "UTF-32 big-endian mark", "\0\0\xFE\xFF\0\0\0A"s, StringEncoding::UTF32, "A" },
        { "UTF-32 little-endian mark", "\xFF\xFE\0\0" "A\0\0\0"s, StringEncoding::UTF32, "A" },
        { "UTF-32 above U+10FFFF", "\0\x11\0\0"s, StringEncoding::UTF32BE, std::nullopt },
        { "UTF-32 surrogate", "\0\xD8\0\0"s, StringEncoding::UTF32LE, std::nullopt },
        { "GB 18030 truncated", "\xB5\xDD\xC8", StringEncoding::GB18030, std::nullopt },
        { "GB 18030 invalid lead", "\xFF\x41", StringEncoding::GB18030, std::nullopt },
        { "Latin-1 takes every byte", "\xE9\xFF", StringEncoding::Latin1, "éÿ" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto decoded = ns::String::withBytes(c.bytes.data(), c.bytes.size(), c.encoding);
        if (c.expected) {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->utf8(), *c.expected);
        } else {
            EXPECT_FALSE(decoded);
        }
    }
}

TEST(StringEncoding, EmptyBytesAreAnEmptyString)
{
    for (auto encoding : kUnicodeCapable) {
        // A null pointer with length zero must still give a non-null empty string in every
        // Unicode-capable encoding.
        auto text = ns::String::withBytes(nullptr, 0, encoding);
        ASSERT_TRUE(text) << nameOf(encoding);
        EXPECT_EQ(text->length(), 0u);
    }
}

} // namespace
