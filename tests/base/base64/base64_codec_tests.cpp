/*
 * Checks the Base64 codec against known vectors in the standard and web-safe alphabets, through
 * each of its data, byte and string entry points. Empty or missing input must give nil both ways.
 * Decoding runs through a table of padded, unpadded, truncated and whitespace-laden texts. The
 * byte-level workers get destinations sized exactly or one byte short. A long text must round-trip
 * intact, with and without whitespace inserted.
 */
#include "base/base64/base64_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using base::Base64Codec;

namespace {

std::shared_ptr<ns::Data> dataOf(std::string_view bytes) { return ns::Data::withString(bytes); }

// Maps nil to nullopt, so that an expectation of nil and an expectation of bytes can share one
// EXPECT_EQ against a Result or a string.
std::optional<std::string> bytesOf(const std::shared_ptr<ns::Data>& value)
{
    if (!value)
        return std::nullopt;
    return std::string(value->view());
}

std::optional<std::string> textOf(const std::shared_ptr<ns::String>& value)
{
    if (!value)
        return std::nullopt;
    return value->utf8();
}

// RFC 4648, section 10, plus the same in the web-safe alphabet without padding.
struct EncodeCase {
    std::string_view bytes;
    std::string_view standard;
    // The standard text with '+' and '/' swapped for '-' and '_' and its trailing '=' dropped:
    // 'Zm8=' becomes 'Zm8'.
    std::string_view webSafeUnpadded;
};

const EncodeCase encodeCases[] = {
    { "f", "Zg==", "Zg" },
    { "fo", "Zm8=", "Zm8" },
    { "foo", "Zm9v", "Zm9v" },
    { "foob", "Zm9vYg==", "Zm9vYg" },
    { "fooba", "Zm9vYmE=", "Zm9vYmE" },
    { "foobar", "Zm9vYmFy", "Zm9vYmFy" },
    // The two alphabets differ only in their last two characters.
    { "\xfb\xff", "+/8=", "-_8" },
    { std::string_view("\0\0\0", 3), "AAAA", "AAAA" },
};

TEST(Base64Encoding, knownVectorsInBothAlphabets)
{
    for (const auto& c : encodeCases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(bytesOf(Base64Codec::encodeData(dataOf(c.bytes))), c.standard);
        EXPECT_EQ(bytesOf(Base64Codec::encodeBytes(c.bytes.data(), c.bytes.size())), c.standard);
        EXPECT_EQ(textOf(Base64Codec::stringByEncodingData(dataOf(c.bytes))), c.standard);
        EXPECT_EQ(textOf(Base64Codec::stringByEncodingBytes(c.bytes.data(), c.bytes.size())), c.standard);

        // The padded web-safe form is derived here rather than stored: '+/8=' becomes '-_8=', and
        // texts without '+' or '/' stay as they are.
        std::string webSafePadded(c.standard);
        for (char& ch : webSafePadded)
            ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
        // Each web-safe encoder is tried with padding and without, alternating between the data
        // and byte overloads.
        EXPECT_EQ(bytesOf(Base64Codec::webSafeEncodeData(dataOf(c.bytes), true)), webSafePadded);
        EXPECT_EQ(bytesOf(Base64Codec::webSafeEncodeBytes(c.bytes.data(), c.bytes.size(), false)), c.webSafeUnpadded);
        EXPECT_EQ(textOf(Base64Codec::stringByWebSafeEncodingData(dataOf(c.bytes), false)), c.webSafeUnpadded);
        EXPECT_EQ(textOf(Base64Codec::stringByWebSafeEncodingBytes(c.bytes.data(), c.bytes.size(), true)), webSafePadded);

        EXPECT_EQ(bytesOf(Base64Codec::decodeData(dataOf(c.standard))), c.bytes);
        EXPECT_EQ(bytesOf(Base64Codec::decodeString(ns::str(c.standard))), c.bytes);
        // The web-safe decoders accept the padded text and the unpadded one alike.
        EXPECT_EQ(bytesOf(Base64Codec::webSafeDecodeData(dataOf(webSafePadded))), c.bytes);
        EXPECT_EQ(bytesOf(Base64Codec::webSafeDecodeString(ns::str(c.webSafeUnpadded))), c.bytes);
    }
}

TEST(Base64Encoding, emptyOrMissingInputGivesNil)
{
    // Zero bytes to encode give nil, not an empty result, and the same holds for decoding empty
    // text.
    EXPECT_EQ(Base64Codec::encodeData(dataOf("")), nullptr);
    EXPECT_EQ(Base64Codec::encodeData(nullptr), nullptr);
    EXPECT_EQ(Base64Codec::encodeBytes("x", 0), nullptr);
    // A null pointer gives nil even with a nonzero length.
    EXPECT_EQ(Base64Codec::encodeBytes(nullptr, 3), nullptr);
    EXPECT_EQ(Base64Codec::stringByEncodingData(dataOf("")), nullptr);
    EXPECT_EQ(Base64Codec::webSafeEncodeData(nullptr, true), nullptr);
    EXPECT_EQ(Base64Codec::stringByWebSafeEncodingBytes("", 0, false), nullptr);

    EXPECT_EQ(Base64Codec::decodeData(dataOf("")), nullptr);
    EXPECT_EQ(Base64Codec::decodeData(nullptr), nullptr);
    EXPECT_EQ(Base64Codec::decodeString(nullptr), nullptr);
    EXPECT_EQ(Base64Codec::webSafeDecodeBytes(nullptr, 4), nullptr);
    EXPECT_EQ(Base64Codec::webSafeDecodeString(ns::str("")), nullptr);
}

TEST(Base64Encoding, workerRefusesADestinationTooSmall)
{
    char exact[8];
    // baseEncode answers the number of characters written. 'foob' is one full group of three plus
    // one byte, so it takes 8 characters with padding.
    EXPECT_EQ(Base64Codec::baseEncode(reinterpret_cast<const uint8_t*>("foob"), 4, exact, sizeof exact, Base64Codec::StandardCharset, true), 8u);
    EXPECT_EQ(std::string(exact, 8), "Zm9vYg==");
    // One byte short of the padded length, the worker answers 0.
    EXPECT_EQ(Base64Codec::baseEncode(reinterpret_cast<const uint8_t*>("foob"), 4, exact, 7, Base64Codec::StandardCharset, true), 0u);
    // Without padding, 'foob' needs only the 6 characters 'Zm9vYg', so a 6-byte destination is
    // enough.
    EXPECT_EQ(Base64Codec::baseEncode(reinterpret_cast<const uint8_t*>("foob"), 4, exact, 6, Base64Codec::StandardCharset, false), 6u);
}

// A decode result: the bytes, or nullopt for nil.
using Result = std::optional<std::string>;
const Result Nil = std::nullopt;

struct DecodeCase {
    std::string_view what;
    std::string_view text;
    // What the standard-alphabet decoders give and what the web-safe ones give. The standard ones
    // need the padding ('Zm9vYg' is nil), while the web-safe ones accept its absence.
    Result standard;
    Result webSafe;
};

// The rules this table pins down are these. A group may never end with one lone character. Padding
// may be followed only by whitespace, or by a zero byte that ends the text. A zero byte at the
// start leaves nothing to decode. The bytes 0xA0 and 0xFF count as whitespace, while other high
// bytes fail.
const DecodeCase decodeCases[] = {
    { "padded", "Zm9vYg==", "foob", "foob" },
    { "unpadded two left", "Zm9vYg", Nil, "foob" },
    { "unpadded three left", "Zm9vYmE", Nil, "fooba" },
    { "one character left", "Zm9vY", Nil, Nil },
    { "single character", "Z", Nil, Nil },
    { "lone padding", "=", Nil, Nil },
    { "padding only", "====", Nil, Nil },
    { "padding after one character", "Z===", Nil, Nil },
    { "padding after a whole group", "Zm9v====", Nil, Nil },
    { "second padding missing at the end", "Zm9vYg=", Nil, Nil },
    { "second padding missing before garbage", "Zm9vYg=x", Nil, Nil },
    { "whitespace between the paddings", "Zm9vYg= \n=", "foob", "foob" },
    { "third padding", "Zm9vYmE==", Nil, Nil },
    { "garbage after padding", "Zm9vYg==Zm9v", Nil, Nil },
    { "whitespace after padding", "Zm9vYg==\r\n \t", "foob", "foob" },
    { "zero byte ends the text after padding", std::string_view("Zm9vYg==\0!!", 11), "foob", "foob" },
    { "zero byte ends the text", std::string_view("Zm9v\0!!!", 8), "foo", "foo" },
    { "zero byte at the start", std::string_view("\0Zm9v", 5), Nil, Nil },
    { "line breaks inside", "Zm9v\nYmFy\n", "foobar", "foobar" },
    { "spaces and tabs inside", " Zm 9v\tYm\vFy\f", "foobar", "foobar" },
    { "0xA0 and 0xFF count as whitespace", "Zm9v\xa0YmFy\xff", "foobar", "foobar" },
    { "other high bytes fail", "Zm9v\x80YmFy", Nil, Nil },
    { "0xC2 0xA0 is not whitespace", "Zm9v\xc2\xa0YmFy", Nil, Nil },
    { "whitespace only", " \n\t ", Nil, Nil },
    { "standard alphabet characters", "+/8=", "\xfb\xff", Nil },
    { "web-safe alphabet characters", "-_8=", Nil, "\xfb\xff" },
    { "punctuation outside both", "Zm9v.mFy", Nil, Nil },
    // The last character may carry no bits beyond the data: I is 001000, J is 001001.
    { "clean last character before one padding", "QUI=", "AB", "AB" },
    { "leftover bits before one padding", "QUJ=", Nil, Nil },
    { "leftover bits before two paddings", "QR==", Nil, Nil },
    { "leftover bits without padding", "QUJ", Nil, Nil },
    { "leftover bits, two characters, no padding", "QR", Nil, Nil },
    // The result fills the sized buffer exactly: the leftover-bits check must stay inside it.
    { "output fills the buffer", "QUJD", "ABC", "ABC" },
    { "output fills the buffer, then padding", "QUJD=", Nil, Nil },
};

// A worked case of the leftover-bits rule: 'QUJ=' holds 010000 010100 001001, 18 bits in all. The
// first 16 are 0x41 0x42 ('AB'), and the last two bits are 01, not 00, so it fails. 'QUI=' ends in
// 00 and decodes.
TEST(Base64Decoding, tableOfTexts)
{
    for (const auto& c : decodeCases) {
        SCOPED_TRACE(c.what);
        // The pointer overloads get the text's full length, so texts with embedded zero bytes
        // reach them whole.
        EXPECT_EQ(bytesOf(Base64Codec::decodeData(dataOf(c.text))), c.standard);
        EXPECT_EQ(bytesOf(Base64Codec::decodeBytes(c.text.data(), c.text.size())), c.standard);
        EXPECT_EQ(bytesOf(Base64Codec::webSafeDecodeData(dataOf(c.text))), c.webSafe);
        EXPECT_EQ(bytesOf(Base64Codec::webSafeDecodeBytes(c.text.data(), c.text.size())), c.webSafe);
    }
}

TEST(Base64Decoding, stringsMustBeAscii)
{
    // Whitespace around the text is skipped here as it is for data.
    EXPECT_EQ(bytesOf(Base64Codec::decodeString(ns::str(" Zm9v\n"))), "foo");
    // A non-ASCII character makes the whole string fail; it is not skipped.
    EXPECT_EQ(Base64Codec::decodeString(ns::str("Zm9v\u00e9")), nullptr);
    // U+00A0 is two bytes in the string's text and not ASCII, though the byte 0xA0 is whitespace.
    EXPECT_EQ(Base64Codec::webSafeDecodeString(ns::str("Zm9v\u00a0")), nullptr);
}

// The byte-level worker with destinations sized to the result exactly, as a caller that knows
// the length would size them: nothing is read or written past them (AddressSanitizer watches).
TEST(Base64Decoding, workerStaysInsideItsDestination)
{
    struct Case {
        std::string_view text;
        std::string_view bytes;
    };
    const Case cases[] = { { "QUJD", "ABC" }, { "QUI=", "AB" }, { "QQ==", "A" }, { "Zm9vYmFy", "foobar" }, { "Zm9vYmE=", "fooba" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto exact = std::make_unique<uint8_t[]>(c.bytes.size());
        ASSERT_EQ(Base64Codec::baseDecode(c.text.data(), c.text.size(), exact.get(), c.bytes.size(), Base64Codec::standardDecodeTable(), true), c.bytes.size());
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(exact.get()), c.bytes.size()), c.bytes);

        // One byte short of the result, the worker answers 0. For 'QQ==' this is a zero-length
        // destination.
        auto tooSmall = std::make_unique<uint8_t[]>(c.bytes.size() - 1);
        EXPECT_EQ(Base64Codec::baseDecode(c.text.data(), c.text.size(), tooSmall.get(), c.bytes.size() - 1, Base64Codec::standardDecodeTable(), true), 0u);
    }
}

TEST(Base64Decoding, longTextRoundTripsThroughBothPaths)
{
    // Every byte value, enough of them that the four-at-a-time path does most of the work,
    // with whitespace sprinkled in so that the byte-at-a-time path takes over now and then.
    std::string bytes;
    // The factor 131 is odd, so any 256 consecutive values of i give every byte value once. For
    // example, i = 0 gives 7 and i = 1 gives 138.
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>((i * 131 + 7) & 0xFF);
    // Lengths 2998, 2999 and 3000 leave 1, 2 and 0 bytes after the last full group of three, so
    // two padding characters, one and none are all covered.
    for (size_t length : { size_t(2998), size_t(2999), size_t(3000) }) {
        std::string_view slice(bytes.data(), length);
        auto encoded = Base64Codec::encodeBytes(slice.data(), slice.size());
        ASSERT_TRUE(encoded);
        std::string text(encoded->view());
        EXPECT_EQ(bytesOf(Base64Codec::decodeData(dataOf(text))), slice);
        std::string spaced;
        for (size_t i = 0; i < text.size(); ++i) {
            spaced += text[i];
            // A separator goes after the characters at indexes 3, 10, 17 and so on. Odd indexes
            // get a line break and even ones a space, so the two alternate.
            if (i % 7 == 3)
                spaced += i % 2 ? "\n" : " ";
        }
        EXPECT_EQ(bytesOf(Base64Codec::decodeData(dataOf(spaced))), slice);
    }
}

} // namespace
