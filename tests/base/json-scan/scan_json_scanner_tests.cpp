/*
 * Tests the ScanJSON reader and its scanners. The deserializer reads input leniently, and the
 * results are compared through ScanJSONSerializer's compact text. Failures carry a code in
 * kJSONScannerErrorDomain plus location, line, character and a snippet that marks the failure
 * point with "!HERE>!". Other tests cover the top-level kind checks, the nesting bound, encoding
 * detection from zero bytes, the scanner's settings for nulls, escapes and mutability, the
 * byte-level ScanDataScanner, the dictionary helpers, and the ns::Scanner extensions.
 */
#include "base/json-scan/scan_json_deserializer.h"
#include "base/json-scan/scan_json_serializer.h"

#include "platform/foundation/character_set.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"

#include <gtest/gtest.h>

namespace {

using namespace base::jsonscan;

std::shared_ptr<ns::Data> bytes(std::string_view text) { return ns::Data::withString(text); }

// Compact text of a scanned value, through the library's own serializer.
std::string written(const ns::Id& value)
{
    // Keeps the outcomes apart: "<nil>" when nothing was read, "<unwritable>" when the serializer
    // answers no data.
    if (!value)
        return "<nil>";
    auto data = ScanJSONSerializer().serializeObject(value);
    return data ? std::string(data->view()) : std::string("<unwritable>");
}

TEST(ScanJSONDeserializer, ReadsValuesLeniently)
{
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // Trailing commas are accepted, and text after the value is ignored. Scalars are allowed at
    // the top. An unknown escape such as \q gives its letter, and lone surrogates become U+FFFD. A
    // raw tab is accepted and rewritten as \t. 1e5 comes back as 100000 and -0.0 as 0, losing its
    // sign. Integers past 64 bits are kept exactly.
    const Case cases[] = {
        { "{\"a\":[1,-2,3.5,true,false,null,\"x\"]}", "{\"a\":[1,-2,3.5,true,false,null,\"x\"]}" },
        { "[1,2,]", "[1,2]" },                    // trailing comma in an array
        { " {\"a\":1 , } ", "{\"a\":1}" },       // and in an object
        { "[1] trailing words", "[1]" },          // bytes after the value are not looked at
        { "42", "42" },
        { "\"top\"", "\"top\"" },
        { "{\"k\":1,\"k\":2}", "{\"k\":2}" },
        { "[\"\\u00e9\\ud834\\udd1e\\/\\q\"]", "[\"\xC3\xA9\xF0\x9D\x84\x9E/q\"]" }, // an unknown escape gives the letter
        { "[\"\\ud834x\", \"\\udd1e\"]", "[\"\xEF\xBF\xBDx\",\"\xEF\xBF\xBD\"]" },     // lone surrogates: U+FFFD
        { "[\"tab\tin\"]", "[\"tab\\tin\"]" },    // raw control bytes are accepted
        { "[1e5, 1E-2, -0.0, 0]", "[100000,0.01,0,0]" },
        { "[18446744073709551616]", "[18446744073709551616]" }, // beyond 64 bits: kept exactly as a decimal
        { "[-9223372036854775809]", "[-9223372036854775809]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        std::shared_ptr<ns::Error> error;
        // Uses the shared deserializer instance, and the error is printed only when a case fails.
        ns::Id value = ScanJSONDeserializer::deserializer()->deserialize(bytes(c.input), &error);
        EXPECT_EQ(written(value), c.expected) << (error ? error->description() : "");
    }
}

TEST(ScanJSONDeserializer, NumberKinds)
{
    // Non-negative integers come back unsigned and negative ones signed. Any fraction or exponent
    // gives Decimal, even 1e2. UINT64_MAX still fits as unsigned.
    auto array = ns::as<ns::Array>(ScanJSONDeserializer().deserialize(bytes("[7,-7,7.5,1e2,18446744073709551615]")));
    ASSERT_TRUE(array);
    auto kind = [&](size_t i) { return array->objectAtIndexAs<ns::Number>(i)->kind(); };
    EXPECT_EQ(kind(0), ns::Number::Kind::UnsignedLongLong);
    EXPECT_EQ(kind(1), ns::Number::Kind::LongLong);
    EXPECT_EQ(kind(2), ns::Number::Kind::Decimal);
    EXPECT_EQ(kind(3), ns::Number::Kind::Decimal);
    EXPECT_EQ(array->objectAtIndexAs<ns::Number>(4)->unsignedLongLongValue(), UINT64_MAX);
}

TEST(ScanJSONDeserializer, ErrorTable)
{
    // The location is a byte offset, and the snippet is the input with "!HERE>!" inserted at that
    // offset. Lines count from 0, and "\n\r" counts as two line breaks. For undecodable bytes the
    // snippet is the marker alone.
    struct Case {
        std::string_view input;
        long code;
        std::string message;
        unsigned long location, line, character;
        std::string snippet;
    };
    // The position is where the scan failed; the scanner itself goes back to where the value began.
    const Case cases[] = {
        { "[1,\n  x]", -202, "Could not scan array. Could not scan a value.", 6, 1, 4, "[1,\n  !HERE>!x]" },
        { "{\"a\":1 \"b\":2}", -105, "Could not scan dictionary close delimiter.", 7, 0, 7, "{\"a\":1 !HERE>!\"b\":2}" },
        { "{1:2}", -102, "Could not scan dictionary. Failed to scan a key.", 1, 0, 1, "{!HERE>!1:2}" },
        { "{\"a\" 1}", -103, "Could not scan dictionary. Key was not terminated with a ':' character.", 5, 0, 5, "{\"a\" !HERE>!1}" },
        { "{\"a\":?}", -104, "Could not scan dictionary. Failed to scan a value.", 5, 0, 5, "{\"a\":!HERE>!?}" },
        { "[1 2]", -204, "Could not scan array. Array not terminated by a ']' character.", 3, 0, 3, "[1 !HERE>!2]" },
        { "\n\r ?", -15, "Could not scan object. Character not a valid JSON character.", 3, 2, 3, "\n\r !HERE>!?" },
        { "'single'", -301, "Could not scan string constant. String not started by a '\"' character.", 0, 0, 0, "!HERE>!'single'" },
        { "\"\\u12x4\"", -302, "Could not scan string constant. Unicode character could not be decoded.", 3, 0, 3, "\"\\u!HERE>!12x4\"" },
        { "\"open", -304, "Could not scan string constant. No terminating double quote character.", 5, 0, 5, "\"open!HERE>!" },
        // Incomplete literals and number runs that are not one JSON number are errors, not values.
        { "tru", -15, "Could not scan object. Character not a valid JSON character.", 0, 0, 0, "!HERE>!tru" },
        { "-", -401, "Could not scan number constant.", 0, 0, 0, "!HERE>!-" },
        { "01", -401, "Could not scan number constant.", 0, 0, 0, "!HERE>!01" },
        { "1e5e", -401, "Could not scan number constant.", 0, 0, 0, "!HERE>!1e5e" },
        { "1.", -401, "Could not scan number constant.", 0, 0, 0, "!HERE>!1." },
        { "\xff\xfe\xfd\xfc", -12, "Could not scan data. Data wasn't encoded properly?", 0, 0, 0, "!HERE>!" },
    };
    // Every case must fail in kJSONScannerErrorDomain, with its code, message and all four
    // userInfo entries matching.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        std::shared_ptr<ns::Error> error;
        EXPECT_FALSE(ScanJSONDeserializer().deserialize(bytes(c.input), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "kJSONScannerErrorDomain");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.message);
        auto info = error->userInfo();
        EXPECT_EQ(info->objectForKeyAs<ns::Number>("location")->unsignedIntegerValue(), c.location);
        EXPECT_EQ(info->objectForKeyAs<ns::Number>("line")->unsignedIntegerValue(), c.line);
        EXPECT_EQ(info->objectForKeyAs<ns::Number>("character")->unsignedIntegerValue(), c.character);
        EXPECT_EQ(info->objectForKeyAs<ns::String>("snippet")->utf8(), c.snippet);
    }
    // Empty data and null data are refused with code -11, in the deserializer's own domain rather
    // than the scanner's.
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(ScanJSONDeserializer().deserialize(bytes(""), &error));
    EXPECT_EQ(error->domain(), "ScanJSONDeserializerErrorDomain");
    EXPECT_EQ(error->code(), -11);
    EXPECT_FALSE(ScanJSONDeserializer().deserialize(nullptr, &error));
    EXPECT_EQ(error->code(), -11);
}

TEST(ScanJSONDeserializer, TopKindAndNesting)
{
    std::shared_ptr<ns::Error> error;
    ScanJSONDeserializer deserializer;
    // Asking for a dictionary and getting an array fails with -101. The reverse fails with -201.
    EXPECT_FALSE(deserializer.deserializeAsDictionary(bytes("[1]"), &error));
    EXPECT_EQ(error->code(), -101);
    EXPECT_FALSE(deserializer.deserializeAsArray(bytes("{}"), &error));
    EXPECT_EQ(error->code(), -201);
    EXPECT_TRUE(ns::isKind<ns::Dictionary>(deserializer.deserializeAsDictionary(bytes("{}"))));

    // Exactly ScanJSONScannerMaxDepth levels are accepted. 100000 unclosed brackets fail with -16.
    const std::string fine = std::string(ScanJSONScannerMaxDepth, '[') + std::string(ScanJSONScannerMaxDepth, ']');
    EXPECT_TRUE(deserializer.deserialize(bytes(fine)));
    const std::string deep = std::string(100000, '[');
    EXPECT_FALSE(deserializer.deserialize(bytes(deep), &error));
    EXPECT_EQ(error->code(), -16);
    EXPECT_EQ(error->localizedDescription(), "Could not scan object. Nesting too deep.");
    // Objects nested past the bound also fail, here followed by arrays.
    EXPECT_FALSE(deserializer.deserialize(bytes(std::string(300, '{') + std::string(300, '[')), &error) );
}

TEST(ScanJSONScanner, EncodingsAreDetectedFromZeroBytes)
{
    const std::u16string text = u"{\"k\":\"\u00e9\"}";
    std::string be, le, be32, le32;
    // Writes each UTF-16 unit in both byte orders, with no byte-order mark. The 32-bit forms add
    // two zero bytes, which is correct here because every unit is below 0x10000. Only the
    // placement of the zero bytes can tell the four encodings apart.
    for (char16_t unit : text) {
        be += { static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF) };
        le += { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
        be32 += { 0, 0, static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF) };
        le32 += { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8), 0, 0 };
    }
    for (const auto& input : { be, le, be32, le32 }) {
        std::shared_ptr<ns::Error> error;
        EXPECT_EQ(written(ScanJSONDeserializer().deserialize(bytes(input), &error)), "{\"k\":\"\xC3\xA9\"}");
    }
    // Latin-1 bytes are not UTF-8; the allowed encoding reads them.
    ScanJSONDeserializer deserializer;
    // The byte \xE9 on its own is not valid UTF-8, so the default read fails. After Latin-1 is
    // allowed, it reads as é.
    EXPECT_FALSE(deserializer.deserialize(bytes("[\"caf\xE9\"]")));
    deserializer.setAllowedEncoding(ns::StringEncoding::Latin1);
    EXPECT_EQ(written(deserializer.deserialize(bytes("[\"caf\xE9\"]"))), "[\"caf\xC3\xA9\"]");
    // Short data is not converted, so a bad byte inside a string fails the string.
    std::shared_ptr<ns::Error> error;
    // A bad byte inside a short string fails the string constant with -302.
    EXPECT_FALSE(ScanJSONDeserializer().deserialize(bytes("\"\xff\""), &error));
    EXPECT_EQ(error->code(), -302);
}

TEST(ScanJSONScanner, SettingsChangeWhatIsRead)
{
    ScanJSONScanner scanner;
    ns::Id value;
    // With a null object of nullptr, nulls vanish from dictionaries and arrays instead of being
    // stored.
    scanner.setNullObject(nullptr);
    scanner.setData(bytes("{\"a\":null,\"b\":[null,1]}"));
    ASSERT_TRUE(scanner.scanJSONObject(&value, nullptr));
    EXPECT_EQ(written(value), "{\"b\":[1]}");
    // Found by fuzzing: a null at the top is then read as nil, with no error.
    ScanJSONDeserializer deserializer;
    deserializer.setNullObject(nullptr);
    deserializer.setAllowedEncoding(ns::StringEncoding::Latin1);
    std::shared_ptr<ns::Error> error;
    // Fails with no error set, so a caller cannot tell a top-level null from a failure by the
    // error alone.
    EXPECT_FALSE(deserializer.deserialize(bytes("null\xfc\xbe" "7\xd6\xd6:"), &error));
    EXPECT_FALSE(error);

    scanner.setNullObject(ns::Null::null());
    // Under strict escape codes, a bad escape inside an array surfaces as the array's error, -202.
    // Scanning the string directly gives -303.
    scanner.setStrictEscapeCodes(true);
    scanner.setData(bytes("[\"\\q\"]"));
    EXPECT_FALSE(scanner.scanJSONObject(&value, &error));
    EXPECT_EQ(error->code(), -202);
    scanner.setData(bytes("\"\\q\""));
    EXPECT_FALSE(scanner.scanJSONStringConstant(&value, &error));
    EXPECT_EQ(error->code(), -303);
    EXPECT_EQ(scanner.scanLocation(), 0u); // put back where it began

    // These options make the dictionary, the array and the string mutable. With options reset to
    // 0, the containers come back immutable.
    scanner.setOptions(ScanJSONScanner::ScanJSONScannerOptionsMutableContainers | ScanJSONScanner::ScanJSONScannerOptionsMutableStrings);
    scanner.setData(bytes("{\"a\":[\"s\"]}"));
    ASSERT_TRUE(scanner.scanJSONObject(&value, nullptr));
    auto dictionary = ns::as<ns::MutableDictionary>(value);
    ASSERT_TRUE(dictionary);
    EXPECT_TRUE(ns::isKind<ns::MutableArray>(dictionary->objectForKey("a")));
    EXPECT_TRUE(ns::isKind<ns::MutableString>(ns::as<ns::Array>(dictionary->objectForKey("a"))->firstObject()));
    scanner.setOptions(0);
    scanner.setData(bytes("{\"a\":[\"s\"]}"));
    ASSERT_TRUE(scanner.scanJSONObject(&value, nullptr));
    EXPECT_FALSE(ns::isKind<ns::MutableDictionary>(value));
}

TEST(ScanDataScanner, ByteScans)
{
    // The input mixes plain words, a number, a C comment, a // comment ended by CR LF, and a
    // U+2028 break.
    ScanDataScanner scanner(bytes("abc 123 /* note */ rest// line\r\nnext\xE2\x80\xA8" "after"));
    std::shared_ptr<ns::String> text;
    EXPECT_EQ(scanner.currentCharacter(), 'a');
    EXPECT_TRUE(scanner.scanUTF8String("ab", &text));
    EXPECT_EQ(text->utf8(), "ab");
    // A character that does not match is not consumed, so the next scan still returns 'c'.
    EXPECT_FALSE(scanner.scanCharacter('x'));
    EXPECT_EQ(scanner.scanCharacter(), 'c');
    scanner.skipWhitespace();
    std::shared_ptr<ns::Number> number;
    EXPECT_TRUE(scanner.scanNumber(&number));
    EXPECT_EQ(number->longLongValue(), 123);
    scanner.skipWhitespace();
    EXPECT_TRUE(scanner.scanCStyleComment(&text));
    EXPECT_EQ(text->utf8(), " note ");
    // The scan stops before "//", leaving it for the comment scan that follows.
    EXPECT_TRUE(scanner.scanUpToString("//", &text));
    EXPECT_EQ(text->utf8(), " rest");
    EXPECT_TRUE(scanner.scanCPlusPlusStyleComment(&text));
    EXPECT_EQ(text->utf8(), " line");
    EXPECT_EQ(scanner.lineOfScanLocation(), 2u);
    // U+2028 belongs to linebreaksCharacterSet, so "next" stops there.
    EXPECT_TRUE(scanner.scanUpToCharactersFromSet(*linebreaksCharacterSet(), &text));
    EXPECT_EQ(text->utf8(), "next");
    EXPECT_TRUE(scanner.scanCharactersFromSet(*linebreaksCharacterSet()));
    EXPECT_EQ(scanner.remainingString()->utf8(), "after");
    EXPECT_FALSE(scanner.scanUpToString("zzz"));
    std::shared_ptr<ns::Data> data;
    // Asking for 6 bytes when 5 remain fails; the 5-byte request that follows still succeeds.
    EXPECT_FALSE(scanner.scanDataOfLength(6, &data));
    EXPECT_TRUE(scanner.scanDataOfLength(5, &data));
    EXPECT_TRUE(scanner.isAtEnd());
    // At the end, both peeking and scanning answer 0.
    EXPECT_EQ(scanner.currentCharacter(), 0);
    EXPECT_EQ(scanner.scanCharacter(), 0);
    scanner.setScanLocation(1000);
    // A location past the end is clamped to the data length.
    EXPECT_EQ(scanner.scanLocation(), scanner.data()->length());

    // Nested or unterminated C comments throw NSGenericException with these reasons instead of
    // returning false.
    const std::pair<std::string_view, std::string_view> comments[] = {
        { "/* a /* b */", "C style comments should not be nested." },
        { "/* open", "Started to scan a C style comment but it wasn't terminated." },
    };
    for (const auto& [input, reason] : comments) {
        ScanDataScanner commentScanner(bytes(input));
        try {
            commentScanner.scanCStyleComment();
            ADD_FAILURE() << "no exception for " << input;
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), ns::NSGenericException);
            EXPECT_EQ(exception.reason(), reason);
        }
    }
}

TEST(ScanJSONDictionaryCategory, AnswersAnyValue)
{
    // Despite the name, these helpers answer whatever top-level value was read, here an array.
    EXPECT_EQ(written(dictionaryWithJSONString(*ns::str("[1]"))), "[1]");
    EXPECT_EQ(written(dictionaryWithJSONData(bytes("{\"a\":\"b\"}"))), "{\"a\":\"b\"}");
}

} // namespace

#include "base/json-scan/scanner_extensions.h"

#include "platform/foundation/scanner.h"

namespace {

TEST(ScannerExtensions, CharactersCommentsAndBacktracking)
{
    auto scanner = ns::Scanner::scannerWithString("\xC3\xA9/* body */x// line\xE2\x80\xA8\ntail");
    // Characters are UTF-16 units, so é is the single unit U+00E9.
    EXPECT_EQ(base::jsonscan::currentCharacter(*scanner), u'\u00e9');
    EXPECT_FALSE(base::jsonscan::scanCharacter(*scanner, u'x'));
    EXPECT_EQ(base::jsonscan::scanCharacter(*scanner), u'\u00e9');
    std::string body;
    EXPECT_TRUE(base::jsonscan::scanCStyleComment(*scanner, &body));
    EXPECT_EQ(body, " body ");
    EXPECT_TRUE(base::jsonscan::scanCharacter(*scanner, u'x'));
    EXPECT_TRUE(base::jsonscan::scanCPlusPlusStyleComment(*scanner, &body));
    EXPECT_EQ(body, " line");
    // remainingString does not move the location. The backtrack of 2 units that follows steps back
    // from "tail" over the newline onto U+2028.
    EXPECT_EQ(base::jsonscan::remainingString(*scanner)->utf8(), "tail");
    base::jsonscan::backtrack(*scanner, 2);
    EXPECT_EQ(base::jsonscan::currentCharacter(*scanner), u'\u2028');
    // Backtracking past the start throws, and so do nested or unterminated C comments.
    EXPECT_THROW(base::jsonscan::backtrack(*scanner, 1000), ns::Exception);
    auto nested = ns::Scanner::scannerWithString("/* a /* b */");
    EXPECT_THROW(base::jsonscan::scanCStyleComment(*nested), ns::Exception);
    auto open = ns::Scanner::scannerWithString("/* a");
    EXPECT_THROW(base::jsonscan::scanCStyleComment(*open), ns::Exception);
}

} // namespace
