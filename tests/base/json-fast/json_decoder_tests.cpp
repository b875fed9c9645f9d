/*
 * Tests JSONDecoder. A table of inputs is decoded and then rewritten through JFSerializer, so
 * results are compared as compact text. Further tests cover each parse option flag, the error
 * messages with their index and line in userInfo, the nesting bound, the identity of cached
 * strings and numbers, the kinds of numbers produced, bit-exact doubles against strtod, the
 * free-function entry points, and a case found by fuzzing. A separate helper pins which equal
 * values come back as one shared object.
 */
#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"
#include "tests/base/json-fast/cache_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace base::jsonfast;

// Builds a new decoder on each call, so no cache carries over between calls. The length is passed
// explicitly, so the text needs no terminating NUL.
ns::Id decode(std::string_view text, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr)
{
    return JSONDecoder(options).objectWithUTF8String(text.data(), text.size(), error);
}

// Keeps the three outcomes apart: "<nil>" for a failed decode, "<unwritable>" for a value the
// serializer rejects, and otherwise the compact text.
std::string written(const ns::Id& value)
{
    if (!value)
        return "<nil>";
    // Uses no formatter and no error slot, so any unsupported object gives "<unwritable>".
    auto data = JFSerializer::serializeObject(value, 0, JFEncodeToData, nullptr, nullptr, {}, nullptr);
    return data ? std::string(ns::as<ns::Data>(data)->view()) : std::string("<unwritable>");
}

TEST(JSONDecoder, DecodesValues)
{
    struct Case {
        std::string_view input;
        unsigned options;
        std::string expected;
    };
    const Case cases[] = {
        { "{\"a\":[1,-2,2.5,true,false,null,\"x\"]}", 0, "{\"a\":[1,-2,2.5,true,false,null,\"x\"]}" },
        { " [ ] ", 0, "[]" },
        { "{\"k\":1,\"k\":2}", 0, "{\"k\":2}" },
        { "[\"\\u00e9\\ud834\\udd1e\\/\\\"\\b\"]", 0, "[\"\xC3\xA9\xF0\x9D\x84\x9E/\\\"\\b\"]" },
        { "[-0]", 0, "[-0]" },
        { "[18446744073709551615]", 0, "[18446744073709551615]" },
        { "[-9223372036854775808]", 0, "[-9223372036854775808]" },
        { "[\"\"]", 0, "[\"\"]" },
        // Option 1: comments are white space.
        { "/* c */ [1, // one\n 2] // end", JFParseAllowComments, "[1,2]" },
        // Option 2: the Unicode line breaks are white space.
        { "[1,\xE2\x80\xA8" "2\xC2\x85]", JFParseUnicodeLineBreaks, "[1,2]" },
        // Option 4: bad input in strings becomes U+FFFD.
        { "[\"a\xFF" "b\"]", JFParseReplaceBadUnicode, "[\"a\xEF\xBF\xBD" "b\"]" },
        { "[\"\\ud834x\"]", JFParseReplaceBadUnicode, "[\"\xEF\xBF\xBDx\"]" },
        { "[\"\\u0000\\udc00\\ufdd0\"]", JFParseReplaceBadUnicode, "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "[\"\\ud834\\u0041\"]", JFParseReplaceBadUnicode, "[\"\xEF\xBF\xBD\"]" },
        // Option 8: text after the value is ignored.
        { "{} trailing", JFParseAllowTrailingText, "{}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        std::shared_ptr<ns::Error> error;
        // On a mismatch, the error description, if any, is printed beside the values.
        EXPECT_EQ(written(decode(c.input, c.options, &error)), c.expected) << (error ? error->description() : "");
    }
}

TEST(JSONDecoder, ErrorTable)
{
    struct Case {
        std::string_view input;
        unsigned options;
        std::string message;
        unsigned long index, line;
    };
    const Case cases[] = {
        { "", 0, "Reached the end of the buffer.", 0, 1 },
        { "   ", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 3, 1 },
        { "\"top\"", 0, "Expected either '[' or '{'.", 5, 1 },
        { "[1,]", 0, "Unexpected ']'.", 4, 1 },
        { "{\"a\":1,}", 0, "Unexpected '}'.", 8, 1 },
        { "[1 2]", 0, "Unexpected value.", 4, 1 },
        { "[01]", 0, "Unexpected value.", 3, 1 },
        { "[,1]", 0, "Unexpected ','.", 2, 1 },
        { "[1:2]", 0, "Expected a comma or a ']', not ':'", 3, 1 },
        { "[}", 0, "Expected a value or a ']', not '}'", 2, 1 },
        { "[1,:]", 0, "Expected a value, not ':'", 4, 1 },
        { "{1:2}", 0, "Expected a \"STRING\" or a '}', not '1'", 2, 1 },
        { "{\"a\" 1}", 0, "Expected ':'.", 6, 1 },
        { "{\"a\":1 \"b\":2}", 0, "Unexpected string.", 10, 1 },
        { "{\"a\":]}", 0, "Expected a value, not ']'", 6, 1 },
        { "[\"\t\"]", 0, "Invalid character < 0x20 found in string: 0x09.", 2, 1 },
        { "[\"\\u0000\"]", 0, "Illegal \\u Unicode escape sequence.", 8, 1 },
        { "[\"\\ud834\"]", 0, "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 8, 1 },
        { "[\"\\u12G4\"]", 0, "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F].", 6, 1 },
        { "[\"\\q\"]", 0, "Invalid escape sequence found in \"\" string.", 3, 1 },
        { "[\"\xFF\"]", 0, "Illegal UTF8 sequence found in \"\" string.", 2, 1 },
        { "[\"\xFF" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]", 0, "Illegal UTF8 sequence found in \"\" string.", 2, 1 }, // the end in a later block
        { "[\"\xE2\x82", 0, "End of buffer reached while parsing UTF8 in \"\" string.", 2, 1 },
        { "[\"open", 0, "Invalid string.", 6, 1 },
        { "[18446744073709551616]", 0, "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615.", 1, 1 },
        { "[-9223372036854775809]", 0, "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808.", 1, 1 },
        { "[1e400]", 0, "The value '1e400' could not be represented as a 'double' due to overflow.", 1, 1 },
        { "[1e-400]", 0, "The value '1e-400' could not be represented as a 'double' due to underflow.", 1, 1 },
        { "[1.]", 0, "Invalid number.", 3, 1 },
        { "[1", 0, "Invalid number.", 2, 1 },
        { "[tru]", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 1, 1 },
        { "[true", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 1, 1 },
        { "{} x", 0, "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 3, 1 },
        { "[1] /* c */", 0, "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 4, 1 },
        { "[1,\r\n2,\n\r3,\n x]", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 13, 5 }, // CR LF is one line break, LF CR two
        { "[1,\xE2\x80\xA8 x]", JFParseUnicodeLineBreaks, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 7, 2 },
        { "[1,\xE2\x80\xA8 2]", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 3, 1 },
    };
    // Every failure shares the domain "JFErrorDomain" and code -1. Only the message, index and
    // line tell the cases apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        std::shared_ptr<ns::Error> error;
        EXPECT_FALSE(decode(c.input, c.options, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "JFErrorDomain");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), c.message);
        // The index and the line come from the userInfo numbers stored under JFAtIndexKey and
        // JFLineNumberKey.
        EXPECT_EQ(error->userInfo()->objectForKeyAs<ns::Number>("JFAtIndexKey")->unsignedIntegerValue(), c.index);
        EXPECT_EQ(error->userInfo()->objectForKeyAs<ns::Number>("JFLineNumberKey")->unsignedIntegerValue(), c.line);
    }
}

TEST(JSONDecoder, NestingIsBounded)
{
    // Exactly JFMaxNestingDepth levels of nesting are accepted.
    const std::string fine = std::string(JFMaxNestingDepth, '[') + std::string(JFMaxNestingDepth, ']');
    EXPECT_TRUE(decode(fine));
    std::shared_ptr<ns::Error> error;
    // 200000 unclosed brackets fail with the nesting message, so the bound is hit long before the
    // end of the input.
    EXPECT_FALSE(decode(std::string(200000, '['), 0, &error));
    EXPECT_EQ(error->localizedDescription(), "Nesting deeper than 512 levels is not supported.");
    // Mixing one array with objects past the bound also fails.
    EXPECT_FALSE(decode("[" + std::string(600, '{'), 0, &error));
}

TEST(JSONDecoder, CacheGivesTheSameObjectForTheSameText)
{
    // One decoder serves every call below, so its cache spans them.
    JSONDecoder decoder;
    // 20 is the byte length of the literal, so the whole text is parsed.
    auto first = ns::as<JFArray>(decoder.objectWithUTF8String("[\"key\",12,\"key\",1.5]", 20));
    ASSERT_TRUE(first);
    // Both "key" strings are the same object, not merely equal ones.
    EXPECT_EQ(first->objectAtIndex(0), first->objectAtIndex(2));
    auto second = ns::as<JFDictionary>(decoder.objectWithUTF8String("{\"key\":12}", 10));
    ASSERT_TRUE(second);
    // The sharing also spans calls: the key and the number 12 from the dictionary are the objects
    // made by the earlier array.
    EXPECT_EQ(second->allKeys()->firstObject(), first->objectAtIndex(0));
    EXPECT_EQ(second->objectForKey("key"), first->objectAtIndex(1));
    // Clearing the cache means the next "key" is a new object, though still equal to the old one.
    decoder.clearCache();
    auto third = ns::as<JFArray>(decoder.objectWithUTF8String("[\"key\"]", 7));
    EXPECT_NE(third->objectAtIndex(0), first->objectAtIndex(0));
    EXPECT_TRUE(ns::isEqual(third->objectAtIndex(0), first->objectAtIndex(0)));
    // Text with escapes decodes to the same object as the plain text it stands for.
    auto fourth = ns::as<JFArray>(decoder.objectWithUTF8String("[\"k\\u0065y\"]", 12));
    EXPECT_EQ(fourth->objectAtIndex(0), third->objectAtIndex(0));
    // Long text takes the word-at-a-time hash; its escaped spelling the byte-at-a-time one.
    const std::string plain = "[\"a longer key with caf\xC3\xA9 and more than sixteen bytes\"]";
    const std::string escaped = "[\"a longer key with caf\\u00e9 and more than sixteen bytes\"]";
    auto fifth = ns::as<JFArray>(decoder.objectWithUTF8String(plain.data(), plain.size()));
    auto sixth = ns::as<JFArray>(decoder.objectWithUTF8String(escaped.data(), escaped.size()));
    ASSERT_TRUE(fifth && sixth);
    EXPECT_EQ(fifth->objectAtIndex(0), sixth->objectAtIndex(0));
    // Thousands of distinct strings evict and stay correct.
    std::string many = "[";
    // 5000 entries over 3000 distinct texts: i%3000 makes s0 to s1999 appear twice. This pushes
    // the cache through evictions while every element must still read back its own text.
    for (int i = 0; i < 5000; ++i)
        many += (i ? ",\"s" : "\"s") + std::to_string(i % 3000) + "\"";
    many += "]";
    auto big = ns::as<JFArray>(decoder.objectWithUTF8String(many.data(), many.size()));
    ASSERT_TRUE(big);
    for (size_t i = 0; i < 5000; ++i)
        ASSERT_EQ(big->objectAtIndexAs<ns::String>(i)->utf8(), "s" + std::to_string(i % 3000));
}

TEST(JSONDecoder, NumberKinds)
{
    // 9223372036854775808 is one past the largest signed 64-bit value, so it needs the unsigned
    // kind.
    auto array = ns::as<ns::Array>(decode("[1,-1,1.0,-0,9223372036854775808]"));
    ASSERT_TRUE(array);
    auto number = [&](size_t i) { return array->objectAtIndexAs<ns::Number>(i); };
    EXPECT_EQ(number(0)->kind(), ns::Number::Kind::LongLong);
    EXPECT_EQ(number(1)->kind(), ns::Number::Kind::LongLong);
    // A decimal point makes a double even when the value is whole, and "-0" is a double so that
    // its sign survives.
    EXPECT_EQ(number(2)->kind(), ns::Number::Kind::Double);
    EXPECT_EQ(number(3)->kind(), ns::Number::Kind::Double);
    EXPECT_TRUE(std::signbit(number(3)->doubleValue()));
    EXPECT_EQ(number(4)->kind(), ns::Number::Kind::UnsignedLongLong);
    EXPECT_EQ(array->objectAtIndex(0), decode("[true]") ? array->objectAtIndex(0) : nullptr);
    // The literals decode to the shared yes, no and null singletons.
    auto literals = ns::as<ns::Array>(decode("[true,false,null]"));
    EXPECT_EQ(literals->objectAtIndex(0), ns::Number::yes());
    EXPECT_EQ(literals->objectAtIndex(1), ns::Number::no());
    EXPECT_EQ(literals->objectAtIndex(2), ns::Null::null());
}

// Every double is the one strtod gives for its text, to the last bit: halfway cases, the edges of
// the range, subnormals, zeros of both signs and long mantissas.
TEST(JSONDecoder, DoublesAreTheNearestToTheirText)
{
    const char* texts[] = { "0.1", "-0.0", "0.0", "0e0", "1e22", "1e23", "9007199254740993.0", "2.2250738585072011e-308", "2.2250738585072014e-308",
        "4.9e-324", "2.4703282292062328e-324", "1.7976931348623157e308", "123456789012345678901234567890.5", "0.30000000000000004",
        "7.2057594037927933e16", "1.00000000000000011102230246251565404236316680908203125", "-1.5E-7", "3.14159265358979323846264338327950288" };
    for (const char* text : texts) {
        const std::string json = std::string("[") + text + "]";
        auto array = ns::as<ns::Array>(decode(json));
        ASSERT_TRUE(array) << text;
        auto number = array->objectAtIndexAs<ns::Number>(0);
        ASSERT_EQ(number->kind(), ns::Number::Kind::Double) << text;
        // memcmp compares the bits, so -0.0 against 0.0 and one-ulp differences fail where ==
        // might pass.
        const double expected = std::strtod(text, nullptr), decoded = number->doubleValue();
        EXPECT_EQ(std::memcmp(&expected, &decoded, sizeof decoded), 0) << text;
    }
}

TEST(JSONDecoder, EntryPoints)
{
    // Constructing with option value 16 throws. A null buffer or null data also throws
    // ns::Exception rather than returning an error.
    EXPECT_THROW(JSONDecoder(16), ns::Exception);
    EXPECT_THROW(JSONDecoder::decoder()->objectWithUTF8String(nullptr, 0), ns::Exception);
    EXPECT_THROW(JSONDecoder::decoder()->objectWithData(nullptr), ns::Exception);
    EXPECT_TRUE(ns::isKind<JFArray>(objectFromJSONData(*ns::Data::withString("[1]"))));
    // objectFrom… answers immutable containers and mutableObjectFrom… mutable ones.
    EXPECT_FALSE(ns::as<JFArray>(objectFromJSONString(*ns::str("[1]")))->isMutable());
    EXPECT_TRUE(ns::as<JFArray>(mutableObjectFromJSONString(*ns::str("[1]")))->isMutable());
    EXPECT_TRUE(ns::as<JFDictionary>(mutableObjectFromJSONData(*ns::Data::withString("{}")))->isMutable());
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(objectFromJSONString(*ns::str("[1] x"), 0, &error));
    EXPECT_TRUE(error);
    // A successful call clears the error left behind by the failed call just before it.
    EXPECT_TRUE(objectFromJSONString(*ns::str("[1] x"), JFParseAllowTrailingText, &error));
    EXPECT_FALSE(error);
}

// Found by fuzzing: replaced bytes in a string that is then cached.
TEST(JSONDecoder, ReplacedBytesDecodeAndEncodeBack)
{
    // \xC0 and \xFF are not valid UTF-8. The second decode with the same decoder goes through the
    // cache that the first one filled.
    const std::string input = "[\"\xC0" "a\xFF-u8N2ns5Arra*[yE/[ArrayE34x\"]";
    JSONDecoder decoder(JFParseReplaceBadUnicode);
    ns::Id first = decoder.objectWithUTF8String(input.data(), input.size());
    ns::Id second = decoder.objectWithUTF8String(input.data(), input.size());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(written(first), "[\"\xEF\xBF\xBD" "a\xEF\xBF\xBD-u8N2ns5Arra*[yE/[ArrayE34x\"]");
    EXPECT_TRUE(ns::isEqual(first, second));
    // Decoding the rewritten text with a new decoder must give an equal value, so the replacement
    // characters round-trip.
    ns::Id again = JSONDecoder(JFParseReplaceBadUnicode).objectWithUTF8String(written(first).data(), written(first).size());
    EXPECT_TRUE(ns::isEqual(first, again));
}

// Which equal values come back as one object, through evictions and ageing, is the decoder's own
// behaviour: a faster cache must share exactly the same ones.
TEST(JSONDecoder, CacheSharesTheSameValuesThroughEvictionAndAgeing)
{
    JSONDecoder decoder;
    auto identity = diru::testing::decodeForIdentity(decoder);
    // The two numbers are fixed expectations. A cache that shares more or fewer equal values as
    // one object changes them.
    EXPECT_EQ(identity.distinct(), 17704u);
    EXPECT_EQ(identity.digest, 16591902357295802729u);
}

} // namespace
