/*
 * Exercises SvcJsonParser and its stream parser through their public calls. The tests cover the
 * exact error text, with byte index, for malformed input; the platform type built for each JSON
 * value; number and escape decoding; UTF-8 checking at every alignment; depth limits; duplicate
 * keys; and the key cache kept across documents. base::JSONValue serves as a one-call parse and
 * must agree with the parser on what it refuses. The stream tests chain parser, adapter and
 * accumulator through delegates and compare input fed in small pieces with the same input fed at
 * once.
 */
#include "base/json/svc_json_parser.h"

#include "platform/foundation/data.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using base::SvcJsonParser;

namespace {

// Gives depth opening brackets then as many closing ones, so nested(3) is "[[[]]]", three arrays
// deep.
std::string nested(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// One malformed input and the exact text parser.error() must return for it.
struct ErrorCase {
    std::string input;
    std::string error;
};

// Every tokeniser error names the absolute byte index where it was found.
const ErrorCase errorCases[] = {
    { "", "Unexpected end of input" },
    { " \t\r\n ", "Unexpected end of input" },
    { "1", "Unexpected end of input" }, // more digits could still come
    { "[1", "Unexpected end of input" },
    { "{\"a\":[1,{}]", "Unexpected end of input" },
    { "[\"abc", "Unexpected end of input" },
    { "[\"\\", "Unexpected end of input" },
    { "[\"\\u00", "Unexpected end of input" },
    { "[\"\\ud800\\u", "Unexpected end of input" },
    { "[tr", "Unexpected end of input" },
    { "1 ", "Token 'number' not expected before outer-most array or object" },
    { "\"a\"", "Token 'string' not expected before outer-most array or object" },
    { "true ", "Token 'boolean' not expected before outer-most array or object" },
    { "]", "Token 'end of array' not expected before outer-most array or object" },
    { "[1,]", "Token 'end of array' not expected as array value" },
    { "[,1]", "Token 'value separator' not expected at array start" },
    { "[1 2]", "Token 'number' not expected after array value" },
    { "[1:2]", "Token 'key-value separator' not expected after array value" },
    { "[1}", "Token 'end of object' not expected after array value" },
    { "{\"a\":1,}", "Token 'end of object' not expected in place of object key" },
    { "{1:2}", "Token 'number' not expected at beginning of object" },
    { "{\"a\" 1}", "Token 'number' not expected after object key" },
    { "{\"a\"}", "Token 'end of object' not expected after object key" },
    { "{\"a\"::1}", "Token 'key-value separator' not expected as object value" },
    { "{\"a\":1 \"b\":2}", "Token 'string' not expected after object value" },
    { "{\"a\":1]", "Token 'end of array' not expected after object value" },
    { "{}{}", "Token 'start of object' not expected after outer-most array or object" },
    { "[] 1 ", "Token 'number' not expected after outer-most array or object" },
    { "[01]", "Leading zero is illegal in number at index 2" },
    { "[-01]", "Leading zero is illegal in number at index 3" },
    { "[1.]", "No digits after decimal point at index 3" },
    { "[1.e5]", "No digits after decimal point at index 3" },
    { "[-]", "No digits after initial minus at index 2" },
    { "[-.5]", "No digits after initial minus at index 2" },
    { "[-e5]", "No digits after initial minus at index 2" },
    { "[1e]", "No digits in exponent at index 3" },
    { "[1e+]", "No digits in exponent at index 4" },
    { "[1E-x]", "No digits in exponent at index 4" },
    { "[+1]", "Leading + is illegal in number at index 1" },
    { "[.5]", "Illegal start of token [.] at index 1" },
    { "[x]", "Illegal start of token [x] at index 1" },
    { "[1,\n NaN]", "Illegal start of token [N] at index 5" },
    { "[\xC3\xA9]", "Illegal start of token [0xC3] at index 1" }, // bytes that do not print, by code
    { std::string("[\0]", 3), "Illegal start of token [0x00] at index 1" },
    { "[\f]", "Illegal start of token [0x0C] at index 1" },
    { "[tru]", "Expected 'true' after initial 't' at index 1" },
    { "[tx]", "Expected 'true' after initial 't' at index 1" }, // short, but already wrong
    { "{\"a\":fals}", "Expected 'false' after initial 'f' at index 5" },
    { "[nul", "Unexpected end of input" },
    { "[nulL]", "Expected 'null' after initial 'n' at index 1" },
    { "[\"a\nb\"]", "Unescaped control character [0x0A] in string at index 3" },
    { "[\"\x1F\"]", "Unescaped control character [0x1F] in string at index 2" },
    { "[\"\\q\"]", "Illegal escape character [71] at index 3" },
    { "[\"ab\\x41\"]", "Illegal escape character [78] at index 5" },
    { "[\"\\u12G4\"]", "Invalid hex quad at index 4" },
    { "[\"\\u12\"]", "Invalid hex quad at index 4" },
    { "[\"\\udc00\"]", "Invalid high character in surrogate pair at index 4" },
    { "[\"\\ud800\"]", "Missing low character in surrogate pair at index 8" },
    { "[\"\\ud800x\"]", "Missing low character in surrogate pair at index 8" },
    { "[\"\\ud800\\n\"]", "Missing low character in surrogate pair at index 8" },
    { "[\"\\ud800\\u00G0\"]", "Missing low character in surrogate pair at index 8" },
    { "[\"\\ud800\\u0041\"]", "Invalid low character in surrogate pair at index 8" },
    { "[\"\\ud800\\ud800\"]", "Invalid low character in surrogate pair at index 8" },
    // Invalid UTF-8: at the first bad byte of a plain string, at the first byte of an escaped one.
    { "[\"\xFF\"]", "Invalid UTF-8 in string at index 2" },
    { "[\"ab\xC3(\"]", "Invalid UTF-8 in string at index 4" },
    { "[\"\xE4\xB8\xAD\xE4\xB8\"]", "Invalid UTF-8 in string at index 5" }, // truncated 3-byte sequence
    { "[\"\xED\xA0\x80\"]", "Invalid UTF-8 in string at index 2" },         // encoded surrogate
    { "[\"\xC0\xAF\"]", "Invalid UTF-8 in string at index 2" },             // overlong
    { "[1, \"\\n\xFF\"]", "Invalid UTF-8 in string at index 5" },
    { "{\"ok\":1,\"\x80\":2}", "Invalid UTF-8 in string at index 9" },
    // Numbers the decimal type cannot hold are refused, not rounded to something else.
    { "[1e999]", "Number out of range at index 1" },
    { "[1e128]", "Number out of range at index 1" },
    { "[\"x\", -1e-200]", "Number out of range at index 6" },
    { "{\"a\":0.1e-128}", "Number out of range at index 5" },
    { nested(33), "Input depth exceeds max depth of 32" },
    { "{\"a\":" + nested(32) + "}", "Input depth exceeds max depth of 32" },
};

// Each bad input must give null from objectWithBytes with the expected message, and
// base::JSONValue must refuse it too. A fresh parser per case means every message comes from that
// input alone.
TEST(SvcJsonParser, RefusesBadInputWithItsReason)
{
    for (const auto& c : errorCases) {
        SCOPED_TRACE(c.input);
        SvcJsonParser parser;
        EXPECT_EQ(parser.objectWithBytes(c.input), nullptr);
        EXPECT_EQ(parser.error(), c.error);
        EXPECT_EQ(base::JSONValue(c.input), nullptr);
    }
}

// A null Data and a null String are both refused with the same message. Separate parsers keep the
// second message from being left over from the first, and the cast picks the String overload for
// nullptr.
TEST(SvcJsonParser, NilInput)
{
    SvcJsonParser parser;
    EXPECT_EQ(parser.objectWithData(nullptr), nullptr);
    EXPECT_EQ(parser.error(), "Input was 'nil'");
    SvcJsonParser other;
    EXPECT_EQ(other.objectWithString(static_cast<const ns::String*>(nullptr)), nullptr);
    EXPECT_EQ(other.error(), "Input was 'nil'");
}

// Data and String inputs read the same grammar. The string path must carry multibyte UTF-8 through
// to keys and values unchanged, and whitespace after the outer object is accepted.
TEST(SvcJsonParser, ReadsDataAndStrings)
{
    SvcJsonParser parser;
    auto fromData = ns::as<ns::Array>(parser.objectWithData(ns::Data::withString("[1]").get()));
    ASSERT_TRUE(fromData);
    EXPECT_EQ(fromData->count(), 1u);
    auto fromString = ns::as<ns::Dictionary>(parser.objectWithString(ns::str("{\"a\":\"\xE4\xB8\xAD\"}").get()));
    ASSERT_TRUE(fromString);
    EXPECT_TRUE(ns::isEqual(fromString->objectForKey("a"), ns::str("\xE4\xB8\xAD")));
    EXPECT_TRUE(base::JSONValue(*ns::str("{}   \n")));
}

// error() is not cleared by a later success: after "[1,]" fails and "[1]" succeeds, the first
// message is still reported. Callers must tell success by the returned value, not by the error
// text.
TEST(SvcJsonParser, ErrorStaysAfterALaterSuccess)
{
    SvcJsonParser parser;
    EXPECT_FALSE(parser.objectWithBytes("[1,]"));
    EXPECT_TRUE(parser.objectWithBytes("[1]"));
    EXPECT_EQ(parser.error(), "Token 'end of array' not expected as array value");
}

// Even empty containers come back as the mutable kinds, so any parsed container can be added to.
TEST(SvcJsonParser, EmptyContainersAreMutable)
{
    auto array = base::JSONValue("[]");
    ASSERT_TRUE(ns::isKind<ns::MutableArray>(array));
    EXPECT_EQ(ns::as<ns::Array>(array)->count(), 0u);
    auto dictionary = base::JSONValue(" {} ");
    ASSERT_TRUE(ns::isKind<ns::MutableDictionary>(dictionary));
    EXPECT_EQ(ns::as<ns::Dictionary>(dictionary)->count(), 0u);
}

// Nine values, one of each kind. Every number becomes a DecimalNumber whatever its spelling, true,
// false and null are the shared singletons, and containers are mutable at every level of nesting.
TEST(SvcJsonParser, ValuesHaveTheirPlatformTypes)
{
    auto array = ns::as<ns::Array>(base::JSONValue(R"([1, -2.5, 1.5e3, true, false, null, "s", {"k": [0]}, [[]]])"));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->count(), 9u);
    for (size_t i : { 0u, 1u, 2u })
        EXPECT_TRUE(ns::isKind<ns::DecimalNumber>(array->objectAtIndex(i))) << i;
    EXPECT_EQ(array->objectAtIndexAs<ns::DecimalNumber>(0)->stringValue(), "1");
    EXPECT_EQ(array->objectAtIndexAs<ns::DecimalNumber>(1)->stringValue(), "-2.5");
    // 1.5e3 has its exponent applied in the text, "1500", and also compares Same with the decimal
    // read from "1500".
    EXPECT_EQ(array->objectAtIndexAs<ns::DecimalNumber>(2)->stringValue(), "1500");
    EXPECT_EQ(array->objectAtIndexAs<ns::DecimalNumber>(2)->compareDecimal(*ns::DecimalNumber::decimalNumberWithString("1500")), ns::ComparisonResult::Same);
    EXPECT_EQ(array->objectAtIndex(3), ns::Number::yes()); // the shared instances, by identity
    EXPECT_EQ(array->objectAtIndex(4), ns::Number::no());
    EXPECT_EQ(array->objectAtIndex(5), ns::Null::null());
    EXPECT_TRUE(ns::isEqual(array->objectAtIndex(6), ns::str("s")));
    auto object = array->objectAtIndexAs<ns::MutableDictionary>(7);
    ASSERT_TRUE(object);
    EXPECT_TRUE(ns::isKind<ns::MutableArray>(object->objectForKey("k")));
    auto inner = array->objectAtIndexAs<ns::MutableArray>(8);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(ns::isKind<ns::MutableArray>(inner->objectAtIndex(0)));
}

// stringValue gives the normalised decimal, not the source spelling: "-0" loses its sign, "12.50"
// its trailing zero, and exponents are applied. The 20-digit integer, one past the uint64 maximum,
// keeps every digit. 1e127 is accepted here, while errorCases refuses 1e128.
TEST(SvcJsonParser, NumbersKeepTheirDecimalText)
{
    const std::pair<std::string_view, std::string> cases[] = {
        { "0", "0" }, { "-0", "0" }, { "0.001", "0.001" }, { "12.50", "12.5" }, { "1E2", "100" }, { "25e-1", "2.5" },
        { "-1.5e+3", "-1500" }, { "18446744073709551616", "18446744073709551616" }, { "1e127", "1" + std::string(127, '0') },
    };
    for (const auto& [json, text] : cases) {
        auto value = ns::as<ns::Array>(base::JSONValue("[" + std::string(json) + "]"));
        ASSERT_TRUE(value) << json;
        EXPECT_EQ(value->objectAtIndexAs<ns::DecimalNumber>(0)->stringValue(), text) << json;
    }
}

// Integers of up to 18 digits are read without the general number reader: every integer must
// still read as the general reader reads its text.
TEST(SvcJsonParser, IntegersReadAsTheDecimalReaderReadsThem)
{
    // The cases sit at the edges: 18 and 19 digits on either side of the integer fast path, the
    // int64 and uint64 limits and one past them, 38 and 39 digits where rounding begins, and
    // 10^127 against 10^128.
    const std::string cases[] = {
        "0", "-0", "7", "-7", "1000000", "999999999999999999", "-999999999999999999", "100000000000000000",
        "1000000000000000000", "9223372036854775807", "-9223372036854775808", "18446744073709551615", "18446744073709551616",
        "12345678901234567890123456789012345678", "-123456789012345678901234567890123456785", // 38 digits; 39, which round
        "1" + std::string(127, '0'), "1" + std::string(128, '0'),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto expected = ns::DecimalNumber::decimalNumberWithString(text);
        SvcJsonParser parser;
        auto array = ns::as<ns::Array>(parser.objectWithBytes("[" + text + "]"));
        // The parser must accept exactly the texts the decimal reader accepts. When the two
        // disagree, parser.error() shows why the parser refused.
        ASSERT_EQ(array != nullptr, expected != nullptr) << parser.error();
        if (!expected)
            continue;
        auto number = array->objectAtIndexAs<ns::DecimalNumber>(0);
        ASSERT_TRUE(number);
        // Digits, exponent and sign are compared one by one rather than by value, so the fast path
        // must build the same stored form as the general reader, not just an equal number.
        EXPECT_EQ(number->digits(), expected->digits());
        EXPECT_EQ(number->exponent(), expected->exponent());
        EXPECT_EQ(number->isNegative(), expected->isNegative());
    }
}

// A later duplicate key replaces the value and keeps the first key's place, in small objects and
// in objects large enough to be indexed.
TEST(SvcJsonParser, DuplicateKeyKeepsTheLaterValueInTheFirstPlace)
{
    // For size 2 the text is {"k0":0,"k1":1,"k0":"second"}. It must give two keys, with k0 first
    // and holding "second".
    for (int size : { 2, 20 }) {
        SCOPED_TRACE(size);
        std::string json = "{";
        // Each member is written with a trailing comma, so the final duplicate closes the list
        // without a stray one.
        for (int i = 0; i < size; ++i)
            json += ns::format("\"k%d\":%d,", i, i);
        json += "\"k0\":\"second\"}";
        auto object = ns::as<ns::Dictionary>(base::JSONValue(json));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->count(), static_cast<size_t>(size));
        EXPECT_TRUE(ns::isEqual(object->allKeys()->firstObject(), ns::str("k0")));
        EXPECT_TRUE(ns::isEqual(object->objectForKey("k0"), ns::str("second")));
        // The last key keeps its own number, built from mantissa size-1 and exponent 0 so it
        // equals the DecimalNumber the parser made.
        EXPECT_TRUE(ns::isEqual(object->objectForKey(ns::format("k%d", size - 1)), ns::DecimalNumber::fromMantissa(static_cast<uint64_t>(size - 1), 0, false)));
    }
}

// Object keys are shared through a cache kept from document to document; whatever it holds,
// every key must come out as written.
TEST(SvcJsonParser, ManyKeysKeepTheirOwnValuesAcrossDocuments)
{
    // 600 keys alternate between short names and names longer than 32 bytes, each with its index
    // as value, so both lengths pass through the cache. Parsing the same text twice makes the
    // second round meet a cache the first already filled.
    std::string json = "{";
    for (int i = 0; i < 600; ++i)
        json += ns::format("%s\"%s%d\":%d", i ? "," : "", i % 2 ? "key that is longer than thirty-two bytes " : "k", i, i);
    json += "}";
    for (int round = 0; round < 2; ++round) {
        auto object = ns::as<ns::Dictionary>(base::JSONValue(json));
        ASSERT_TRUE(object);
        ASSERT_EQ(object->count(), 600u);
        for (int i = 0; i < 600; ++i) {
            auto value = object->objectForKeyAs<ns::Number>(ns::format("%s%d", i % 2 ? "key that is longer than thirty-two bytes " : "k", i));
            // Checking every key's value catches a cached key handed back for the wrong text.
            ASSERT_TRUE(value && value->intValue() == i) << i;
        }
    }
}

TEST(SvcJsonParser, DecodesEscapes)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        { R"(\"\/\\)", "\"/\\" },
        { R"(\b\f\n\r\t)", "\b\f\n\r\t" },
        { R"(a\u0041\u00e9\u4E2D)", "aA\xC3\xA9\xE4\xB8\xAD" },
        { R"(\ud83d\ude00)", "\xF0\x9F\x98\x80" },
        { R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF" },
        { R"(x\u0000y)", std::string_view("x\0y", 3) },
        { "\xE5\xB7\xB2\\t\xF0\x9F\x98\x80", "\xE5\xB7\xB2\t\xF0\x9F\x98\x80" },
    };
    for (const auto& [json, text] : cases) {
        auto array = ns::as<ns::Array>(base::JSONValue("[\"" + std::string(json) + "\"]"));
        ASSERT_TRUE(array) << json;
        EXPECT_EQ(array->objectAtIndexAs<ns::String>(0)->utf8(), text) << json;
        auto object = ns::as<ns::Dictionary>(base::JSONValue("{\"" + std::string(json) + "\":1}"));
        ASSERT_TRUE(object) << json;
        // The key is looked up by its decoded text, so an undecoded key would not be found.
        EXPECT_TRUE(object->objectForKey(text)) << json;
    }
}

// The first byte that does not start a valid UTF-8 sequence, by the plain definition, or npos.
size_t firstInvalidUTF8(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        auto lead = static_cast<unsigned char>(text[pos]);
        // The length is taken from the lead byte alone: below 0x80 one byte, 0xF0 and up four,
        // 0xE0 and up three, otherwise two. Whether those bytes are valid, including stray
        // continuation bytes, is left to ns::isValidUTF8.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A sequence that runs past the end counts as invalid at its lead byte.
        if (pos + n > text.size() || !ns::isValidUTF8(text.substr(pos, n)))
            return pos;
        pos += n;
    }
    return std::string_view::npos;
}

// Strings are checked as UTF-8 several bytes at a time. Each sequence is tried after every
// number of Chinese or ASCII characters, so that it falls at every place in those words, and
// both inside the text and at its end; the verdict and the index must follow the plain definition.
TEST(SvcJsonParser, ChecksUTF8WhereverASequenceFalls)
{
    const std::string sequences[] = {
        "\xE4\xB8\xAD", "\xEF\xBF\xBF",                                 // U+4E2D, U+FFFF
        "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", // U+0800, overlong, U+D7FF, surrogate
        "\xC2\x80", "\xC1\xBF",                                         // U+0080, overlong
        "\xF0\x9F\x98\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", // U+1F600, overlong, U+10FFFF, beyond
        "\x80", "\xFF", "\xE4\xB8", "\xE4\xB8" "a", "\xF0\x9F\x98",          // stray, never valid, cut short
    };
    // A three-byte filler shifts the sequence three bytes per step and an ASCII one by one. With 0
    // to 10 fillers before it, the sequence lands at many byte offsets within a multi-byte check.
    for (const std::string character : { "\xE5\xB7\xB2", "a" }) {
        std::string run;
        for (int i = 0; i < 7; ++i)
            run += character;
        for (const auto& sequence : sequences) {
            for (size_t count = 0; count <= 10; ++count) {
                std::string before;
                for (size_t i = 0; i < count; ++i)
                    before += character;
                // An empty tail makes the sequence end the string; a tail of seven fillers puts it
                // inside.
                for (const std::string& after : { std::string(), run }) {
                    std::string text = before + sequence + after;
                    SCOPED_TRACE(testing::PrintToString(text));
                    size_t invalid = firstInvalidUTF8(text);
                    SvcJsonParser parser;
                    auto array = ns::as<ns::Array>(parser.objectWithBytes("[\"" + text + "\"]"));
                    if (invalid == std::string_view::npos) {
                        ASSERT_TRUE(array) << parser.error();
                        EXPECT_EQ(array->objectAtIndexAs<ns::String>(0)->utf8(), text);
                    } else {
                        EXPECT_FALSE(array);
                        // The index is absolute in the document, and 2 covers the opening bracket
                        // and quote. For "ab\xC3(" firstInvalidUTF8 returns 2, and the message
                        // must say index 4, as in errorCases.
                        EXPECT_EQ(parser.error(), ns::format("Invalid UTF-8 in string at index %lu", static_cast<unsigned long>(2 + invalid)));
                    }
                }
            }
        }
    }
}

// Strings are scanned many bytes at a time up to a quote, a backslash or a control character:
// wherever one of those falls, the string must end, decode or be refused exactly there.
TEST(SvcJsonParser, FindsWhereAStringEndsAtEveryLength)
{
    // From 0 to 40 fillers, the closing quote, a backslash or a tab falls at every offset up to 40
    // bytes for ASCII and 120 bytes for the three-byte filler.
    for (const std::string character : { "a", "\xE4\xB8\xAD" }) {
        std::string text;
        for (size_t count = 0; count <= 40; ++count, text += character) {
            SCOPED_TRACE(text);
            auto plain = ns::as<ns::Array>(base::JSONValue("[\"" + text + "\",1]"));
            ASSERT_TRUE(plain);
            auto string = plain->objectAtIndexAs<ns::String>(0);
            EXPECT_EQ(string->utf8(), text);
            // isAscii holds only for ASCII text; at count 0 the string is empty and counts as
            // ASCII with either filler.
            EXPECT_EQ(string->isAscii(), character == "a" || count == 0);
            // The key is plain while the value has \n in its middle. A scan that stops at the
            // backslash must resume and read the second half just as it reads the first.
            auto escaped = ns::as<ns::Dictionary>(base::JSONValue("{\"" + text + "\":\"" + text + "\\n" + text + "\"}"));
            ASSERT_TRUE(escaped);
            EXPECT_TRUE(ns::isEqual(escaped->objectForKey(text), ns::str(text + "\n" + text)));
            SvcJsonParser parser;
            EXPECT_FALSE(parser.objectWithBytes("[\"" + text + "\t\"]"));
            // The tab is refused at index 2 plus the text's byte length, not its character count:
            // 2 + 3·count for the three-byte filler.
            EXPECT_EQ(parser.error(), ns::format("Unescaped control character [0x09] in string at index %lu", static_cast<unsigned long>(2 + text.size())));
        }
    }
}

// The default limit is 32, counted over arrays and objects alike. setMaxDepth changes it for later
// calls on the same parser, lower or higher. With limit 2, "[{}]" is two deep and passes, while
// "[{\"a\":[]}]" reaches three and is refused.
TEST(SvcJsonParser, MaxDepth)
{
    SvcJsonParser parser;
    EXPECT_TRUE(parser.objectWithBytes(nested(32)));
    EXPECT_TRUE(parser.objectWithBytes("{\"a\":" + nested(31) + "}"));
    parser.setMaxDepth(2);
    EXPECT_TRUE(parser.objectWithBytes("[{}]"));
    EXPECT_FALSE(parser.objectWithBytes("[{\"a\":[]}]"));
    EXPECT_EQ(parser.error(), "Input depth exceeds max depth of 2");
    parser.setMaxDepth(40);
    EXPECT_TRUE(parser.objectWithBytes(nested(40)));
}

// The stream parser takes input in pieces; an incomplete token waits and is read again whole.
// Feeding a document one byte at a time must end exactly as feeding it at once.
struct StreamOutcome {
    // Status returned by the last parse call made.
    base::SvcJsonStreamParser::Status status;
    std::string error;
    ns::Id value;
};

// The parser reports to the adapter, which turns its events into containers and hands them to the
// accumulator. Input goes in pieceSize bytes at a time, and feeding stops at the first Error so no
// piece is parsed after it.
StreamOutcome parseInPieces(std::string_view input, size_t pieceSize)
{
    base::SvcJsonStreamParserAccumulator accumulator;
    base::SvcJsonStreamParserAdapter adapter;
    adapter.setDelegate(&accumulator);
    base::SvcJsonStreamParser parser;
    parser.setDelegate(&adapter);
    // Returned unchanged for empty input, since then no parse call is made.
    auto status = base::SvcJsonStreamParser::WaitingForData;
    auto bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t at = 0; at < input.size() && status != base::SvcJsonStreamParser::Error; at += pieceSize)
        status = parser.parse(bytes + at, std::min(pieceSize, input.size() - at));
    return { status, parser.error(), accumulator.value() };
}

// Each document is fed whole, then in pieces of 1, 2, 3 and 7 bytes, and status, error and value
// must match the whole feed. The list mixes complete documents with ones that fail or are cut off
// inside a number, escape, literal or UTF-8 sequence, so tokens split across pieces are tried on
// both the success and the failure side.
TEST(SvcJsonStreamParser, PiecesEndAsTheWhole)
{
    const std::string_view documents[] = {
        R"({"code":0,"msg":"","data":{"list":[{"time":"2013-03-25 13:22:05","n":-12.5e-1}],"ok":true,"none":null}} )",
        R"(["\u5df2\u7b7e\u6536\ud83d\ude00 \"q\" \\", "中文", 123456789012, false])",
        R"([1, 2.5e+10, "x"])",
        R"([ "abc", nul])",
        R"([1, 2, "\ud800\u0041"])",
        R"({"a": 01})",
        R"([1.5e3, "\q"])",
        R"([-)",
        "{\"remark\":\"\xE5\xB7\xB2\xE7\xAD\xBE\xE6\x94\xB6 \\\"q\\\" \xE7\x94\xB1\xE6\x9C\xAC\xE4\xBA\xBA\xE4\xBB\xA3\xE6\x94\xB6, \xE6\x84\x9F\xE8\xB0\xA2\xE4\xBD\xBF\xE7\x94\xA8\"}",
        "[\"abcdefghijklmnopqrstuvwxyz\xE4\xB8\"]",
    };
    for (auto document : documents) {
        SCOPED_TRACE(document);
        auto whole = parseInPieces(document, document.size());
        for (size_t piece : { 1, 2, 3, 7 }) {
            auto pieces = parseInPieces(document, piece);
            EXPECT_EQ(pieces.status, whole.status) << piece;
            EXPECT_EQ(pieces.error, whole.error) << piece;
            EXPECT_TRUE(ns::isEqual(pieces.value, whole.value)) << piece;
        }
    }
}

// With levels skipped, the delegate gets each container below them, in order; values at the
// skipped levels have no container to go into and are dropped.
TEST(SvcJsonStreamParserAdapter, SkippedLevelsHandOverTheContainersBelowThem)
{
    // Keeps every container the adapter hands over, arrays and objects in one list in arrival
    // order.
    struct Collector final : base::SvcJsonStreamParserAdapterDelegate {
        void parserFoundArray(base::SvcJsonStreamParser&, std::shared_ptr<ns::MutableArray> array) override { found.push_back(std::move(array)); }
        void parserFoundObject(base::SvcJsonStreamParser&, std::shared_ptr<ns::MutableDictionary> object) override { found.push_back(std::move(object)); }
        std::vector<ns::Id> found;
    };
    const struct {
        std::string_view json;
        std::vector<std::string_view> containers;
    } cases[] = {
        { R"([{"a":1},[2,[3]],"x",4,{"b":{"c":null}}])", { R"({"a":1})", "[2,[3]]", R"({"b":{"c":null}})" } },
        { R"({"a":[1],"b":true,"c":{"d":"e"}})", { "[1]", R"({"d":"e"})" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Collector collector;
        base::SvcJsonStreamParserAdapter adapter;
        adapter.setDelegate(&collector);
        // With one level skipped, the outer container is not delivered. Each direct child that is
        // a container arrives whole; scalar children such as "x", 4 and true are dropped, and
        // deeper containers such as [3] come inside their parent, not on their own.
        adapter.setLevelsToSkip(1);
        base::SvcJsonStreamParser parser;
        parser.setDelegate(&adapter);
        // One parse of the whole text must report Complete.
        ASSERT_EQ(parser.parse(reinterpret_cast<const uint8_t*>(c.json.data()), c.json.size()), base::SvcJsonStreamParser::Complete);
        ASSERT_EQ(collector.found.size(), c.containers.size());
        for (size_t i = 0; i < c.containers.size(); ++i)
            EXPECT_TRUE(ns::isEqual(collector.found[i], base::JSONValue(c.containers[i]))) << c.containers[i];
    }
}

} // namespace
