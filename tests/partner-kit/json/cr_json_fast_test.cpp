/*
 * Tests the kit's fast JSON layer: CRJSONDecoder, its CRJFArray and CRJFDictionary containers, the
 * serializer functions and the process-wide entry points, several of them checked beside the base
 * json-fast code. Nearly every decode goes through the local `decode` helper, which builds a fresh
 * decoder for each call. The cache tests instead keep one decoder across calls on purpose. Failure
 * checks read the returned error's domain, description and userInfo, where the kit's own index and
 * line keys must appear and the base's "JFAtIndexKey" must not. The entry-point test swaps the
 * installed set and puts the earlier one back before it ends.
 */
#include "partner-kit/json/cr_json_fast.h"

#include "base/json-fast/jf_entry_points.h"
#include "platform/foundation/json_entry_points.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "tests/base/json-fast/cache_identity.h"
#include "tests/base/json-fast/expect_raise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvo {
namespace {

// Each call builds its own decoder with the given options, so nothing cached by one call is seen
// by the next. `error` may stay null when a test only wants the value, and `mutableContainers`
// switches to mutableObjectWithUTF8String.
ns::Id decode(std::string_view text, unsigned options = 0, std::shared_ptr<ns::Error>* error = nullptr, bool mutableContainers = false)
{
    CRJSONDecoder decoder(options);
    return mutableContainers ? decoder.mutableObjectWithUTF8String(text.data(), text.size(), error) : decoder.objectWithUTF8String(text.data(), text.size(), error);
}

using diru::testing::expectRaise;

TEST(CRJSONDecoderTest, ErrorsCarryTheKitsDomainIndexAndLine)
{
    struct Case {
        const char* text;
        unsigned options;
        const char* message;
        unsigned long index;
        unsigned long line;
    };
    const Case cases[] = {
        { "\"top\"", 0, "Expected either '[' or '{'.", 5, 1 },
        { "[1,\n2 ", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 6, 2 },
        { "[1,\n2", 0, "Invalid number.", 5, 2 },
        { "", 0, "Reached the end of the buffer.", 0, 1 },
        { "[1] x", 0, "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 4, 1 },
        { "[\"a\tb\"]", 0, "Invalid character < 0x20 found in string: 0x09.", 3, 1 },
        { "[\"\\ud800\"]", 0, "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 8, 1 },
        { "[99999999999999999999]", 0, "The value '99999999999999999999' exceeded the maximum value that could be represented: 18446744073709551615.", 1, 1 },
        { "[tru]", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 1, 1 },
        { "/* c */ [1]", 0, "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.", 0, 1 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        std::shared_ptr<ns::Error> error;
        EXPECT_EQ(decode(test.text, test.options, &error), nullptr);
        // A failed ASSERT ends the whole test, not just this case, before a null error could be
        // dereferenced.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), CRJFErrorDomain);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), test.message);
        auto info = error->userInfo();
        ASSERT_NE(info, nullptr);
        // Both positions come back as numbers under the kit's keys. The next check shows the
        // base's own index key is not left alongside them.
        EXPECT_EQ(info->objectForKeyAs<ns::Number>(CRJFAtIndexKey)->unsignedLongLongValue(), test.index);
        EXPECT_EQ(info->objectForKeyAs<ns::Number>(CRJFLineNumberKey)->unsignedLongLongValue(), test.line);
        EXPECT_EQ(info->objectForKey("JFAtIndexKey"), nullptr);
    }
    // An option value of 16 is refused by raising NSInvalidArgumentException from the constructor,
    // not through an error.
    expectRaise([] { CRJSONDecoder decoder(16); }, ns::NSInvalidArgumentException, "Invalid parse options.");
}

TEST(CRJSONDecoderTest, LiteralsNeedNothingAfterThem)
{
    // The last byte of the text may end a literal: what fails is the token after it, at the end.
    std::shared_ptr<ns::Error> error;
    EXPECT_EQ(decode("[true", 0, &error), nullptr);
    EXPECT_EQ(error->userInfo()->objectForKeyAs<ns::Number>(CRJFAtIndexKey)->longLongValue(), 5);
    std::shared_ptr<ns::Error> foundation;
    // The base decoder, given the same five bytes, reports index 1, where "true" starts, while the
    // kit reports 5, past the end. This pins that difference.
    EXPECT_EQ(base::jsonfast::JSONDecoder().objectWithUTF8String("[true", 5, &foundation), nullptr);
    EXPECT_EQ(foundation->userInfo()->objectForKeyAs<ns::Number>("JFAtIndexKey")->longLongValue(), 1);
    // -0 comes back as a Double while -3 is a LongLong, and 18446744073709551615 keeps its exact
    // unsigned value.
    auto values = ns::as<CRJFArray>(decode("[true,false,null,-0,1.5,-3,18446744073709551615]"));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->className(), "CRJFArray");
    // true decodes to the shared yes object itself; EXPECT_EQ compares the pointers.
    EXPECT_EQ(values->objectAtIndex(0), ns::Number::yes());
    EXPECT_TRUE(ns::isNull(values->objectAtIndex(2)));
    EXPECT_EQ(ns::as<ns::Number>(values->objectAtIndex(3))->kind(), ns::Number::Kind::Double);
    EXPECT_EQ(ns::as<ns::Number>(values->objectAtIndex(5))->kind(), ns::Number::Kind::LongLong);
    EXPECT_EQ(ns::as<ns::Number>(values->objectAtIndex(6))->unsignedLongLongValue(), UINT64_MAX);
}

TEST(CRJSONDecoderTest, CacheSharesEqualTextsAndSurvivesEviction)
{
    CRJSONDecoder decoder;
    const std::string first = "[\"key\",12,\"k\\u0065y\",12]";
    auto a = ns::as<CRJFArray>(decoder.objectWithUTF8String(first.data(), first.size()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->objectAtIndex(0), a->objectAtIndex(2));
    EXPECT_EQ(a->objectAtIndex(1), a->objectAtIndex(3));
    // A miss over four taken entries replaces one: thousands of distinct texts stay correct.
    std::string many = "[";
    // Element i is the string "s" + i % 4000 followed by the number i % 2500. That gives 4000
    // distinct strings and 2500 distinct numbers over 6000 pairs; for i = 4001 the pair is "s1"
    // and 1501.
    for (int i = 0; i < 6000; ++i)
        many += (i ? ",\"s" : "\"s") + std::to_string(i % 4000) + "\"," + std::to_string(i % 2500);
    many += "]";
    // The second round runs on the cache the first round left full, so entries replaced during
    // round one must never hand back a wrong value.
    for (int round = 0; round < 2; ++round) {
        auto big = ns::as<CRJFArray>(decoder.objectWithUTF8String(many.data(), many.size()));
        ASSERT_NE(big, nullptr);
        for (size_t i = 0; i < 6000; ++i) {
            ASSERT_EQ(big->objectAtIndexAs<ns::String>(2 * i)->utf8(), "s" + std::to_string(i % 4000));
            ASSERT_EQ(big->objectAtIndexAs<ns::Number>(2 * i + 1)->longLongValue(), static_cast<long long>(i % 2500));
        }
    }
}

TEST(CRJSONDecoderTest, DeepInputFailsCleanly)
{
    std::shared_ptr<ns::Error> error;
    // 512 nested arrays still decode. 300000 unclosed brackets return null with the depth error
    // rather than failing in any other way.
    EXPECT_NE(decode(std::string(512, '[') + std::string(512, ']')), nullptr);
    EXPECT_EQ(decode(std::string(300000, '['), 0, &error), nullptr);
    EXPECT_EQ(error->localizedDescription(), "Nesting deeper than 512 levels is not supported.");
    EXPECT_EQ(error->domain(), CRJFErrorDomain);
}

TEST(CRJFCollectionsTest, KitNamesInEveryMisuse)
{
    // Creating either container class directly raises NSInvalidArgumentException, and the message
    // names the kit's class.
    expectRaise([] { CRJFArray::allocWithZone(crJsonFastDialect()); }, ns::NSInvalidArgumentException,
        "*** - [CRJFArray allocWithZone:]: The CRJFArray class is private to JsonFast and should not be used in this fashion.");
    expectRaise([] { CRJFDictionary::allocWithZone(crJsonFastDialect()); }, ns::NSInvalidArgumentException,
        "*** - [CRJFDictionary allocWithZone:]: The CRJFDictionary class is private to JsonFast and should not be used in this fashion.");

    auto fixed = ns::as<CRJFDictionary>(decode("{\"a\":1,\"b\":2,\"c\":3}"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->className(), "CRJFDictionary");
    // Copying an immutable decoded dictionary hands back the same object.
    EXPECT_EQ(fixed->copy(), fixed);
    expectRaise([&] { fixed->setObject(ns::Null::null(), ns::str("d")); }, ns::NSInternalInconsistencyException,
        "*** -[CRJFDictionary setObject:forKey:]: mutating method sent to immutable object");
    // Three entries fill a table of three; a missing key looks at all of them and finds nothing.
    EXPECT_EQ(fixed->capacity(), 3u);
    EXPECT_EQ(fixed->objectForKey("zz"), nullptr);
    EXPECT_EQ(fixed->keyEnumerator()->className(), "CRJFDictionaryEnumerator");

    auto array = ns::as<CRJFArray>(decode("[1,2]", 0, nullptr, true));
    ASSERT_NE(array, nullptr);
    // Replacing at the count is past the used range.
    expectRaise([&] { array->replaceObjectAtIndex(2, ns::Null::null()); }, ns::NSRangeException,
        "*** -[CRJFArray replaceObjectAtIndex:withObject:]: index (2) beyond bounds (2)");
    // Inserting at 3 into two elements raises NSRangeException as well.
    expectRaise([&] { array->insertObject(ns::Null::null(), 3); }, ns::NSRangeException, "*** -[CRJFArray insertObject:atIndex:]: index (3) beyond bounds (3)");
    for (int i = 0; i < 20; ++i)
        array->addObject(ns::Number::numberWithInt(i));
    EXPECT_EQ(array->count(), 22u);
    EXPECT_EQ(array->capacity() % 16, 2u); // grown by 16 at a time from 2

    auto dictionary = ns::as<CRJFDictionary>(decode("{\"a\":1,\"b\":2}", 0, nullptr, true));
    ASSERT_NE(dictionary, nullptr);
    try {
        // Adding a key from inside enumerateKeysAndObjects must raise NSGenericException.
        // ADD_FAILURE marks the test failed if the call returns normally.
        dictionary->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id&, bool&) { dictionary->setObject(ns::Null::null(), ns::str("x")); });
        ADD_FAILURE() << "no exception";
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name(), ns::NSGenericException);
    }
}

TEST(CRJFSerializerTest, SameBytesAsTheFoundationUnderTheKitsDomain)
{
    auto value = ns::Dictionary::create({ { "a", ns::Array::create({ ns::Number::numberWithInt(1), ns::Number::numberWithInt(2) }) } });
    EXPECT_EQ(JSONString(value)->utf8(), "{\"a\":[1,2]}");
    EXPECT_EQ(JSONStringWithOptions(value, CRJFSerializeOptionPretty)->utf8(), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    // The base serializer with option 1 and the kit's Pretty flag produce identical bytes.
    EXPECT_EQ(base::jsonfast::JSONStringWithOptions(value, 1)->utf8(), JSONStringWithOptions(value, CRJFSerializeOptionPretty)->utf8());
    EXPECT_EQ(JSONStringWithOptions(ns::str("/\xF0\x9D\x84\x9E\x01"), CRJFSerializeOptionEscapeNonASCII | CRJFSerializeOptionEscapeSolidus, false)->utf8(),
        "\\/\\ud834\\udd1e\\u0001");
    // 0.1 is written with 17 significant digits, which reads back as the same double. A char-sized
    // 1 prints as 1, not true.
    EXPECT_EQ(JSONString(ns::Array::create({ ns::Number::numberWithDouble(0.1), ns::Number::numberWithChar(1), ns::Number::yes() }))->utf8(),
        "[0.10000000000000001,1,true]");

    std::shared_ptr<ns::Error> error;
    // NaN makes the whole call return null and fills the error in the kit's domain.
    EXPECT_EQ(JSONStringWithOptions(ns::Array::create({ ns::Number::numberWithDouble(NAN) }), 0, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), CRJFErrorDomain);
    EXPECT_EQ(error->localizedDescription(), "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    EXPECT_EQ(JSONStringWithOptions(ns::Array::create({ ns::Date::withTimeIntervalSinceReferenceDate(0) }), 0, &error), nullptr);
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class NSDate.");
    // A formatter block stands in for values the serializer cannot write, so here the date becomes
    // the string "then".
    auto replaced = JSONStringWithOptions(ns::Array::create({ ns::Date::withTimeIntervalSinceReferenceDate(0) }), 0,
        CRJFFormatterBlock([](const ns::Id&) -> ns::Id { return ns::str("then"); }), &error);
    EXPECT_EQ(replaced->utf8(), "[\"then\"]");

    // A collection that holds itself ends at the depth bound.
    auto loop = ns::MutableArray::create();
    // The array now owns itself. removeAllObjects at the end breaks that reference cycle so the
    // array can be released.
    loop->addObject(loop);
    EXPECT_EQ(JSONStringWithOptions(loop, 0, &error), nullptr);
    EXPECT_EQ(error->localizedDescription(), "Nesting deeper than 512 levels is not supported.");
    loop->removeAllObjects();
}

TEST(CRJFSerializerTest, DecodedValuesEncodeAndDecodeEqual)
{
    const std::string text = "{\"s\":\"caf\\u00e9 \\ud834\\udd1e\",\"n\":[0,-1,1.5e300,18446744073709551615],\"o\":{\"t\":true,\"z\":null}}";
    ns::Id value = decode(text);
    ASSERT_NE(value, nullptr);
    // Each option set must yield data that decodes back equal to the decoded value. The value
    // includes a large double, the unsigned maximum and a surrogate pair.
    for (unsigned options : { 0u, 1u, 2u, 16u, 19u }) {
        auto data = JSONDataWithOptions(value, options);
        ASSERT_NE(data, nullptr) << options;
        EXPECT_TRUE(ns::isEqual(objectFromJSONData(*data), value)) << options;
    }
}

} // namespace
} // namespace corvo

namespace corvo {
namespace {

TEST(CRJSONEntryPointsTest, InstalledAfterTheFoundationsEveryCallerReachesTheKit)
{
    // The current entry points are saved so the last line can restore them for later tests.
    auto before = ns::json::installed();
    // The base entry points go in first, so a failure through ns::json carries the base domain,
    // "JFErrorDomain".
    base::jsonfast::installProcessEntryPoints();
    std::shared_ptr<ns::Error> error;
    EXPECT_EQ(ns::json::objectFromJSONString(*ns::str("[1,"), 0, &error), nullptr);
    EXPECT_EQ(error->domain(), "JFErrorDomain");

    // Installing the kit's entry points replaces the base ones. Every ns::json call below, whether
    // decoding, encoding or the block form, then reports the kit's domain or builds kit
    // containers.
    installProcessEntryPoints();
    EXPECT_EQ(ns::json::installed().library, CRJFErrorDomain);
    EXPECT_EQ(ns::json::objectFromJSONString(*ns::str("[1,"), 0, &error), nullptr);
    EXPECT_EQ(error->domain(), CRJFErrorDomain);
    EXPECT_EQ(ns::json::objectFromJSONData(*ns::Data::withString("{\"a\":"), 0, &error), nullptr);
    EXPECT_EQ(error->domain(), CRJFErrorDomain);
    auto value = ns::json::mutableObjectFromJSONString(*ns::str("{\"a\":[true]}"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->className(), "CRJFDictionary");
    EXPECT_EQ(ns::json::JSONString(value)->utf8(), "{\"a\":[true]}");
    EXPECT_EQ(ns::json::JSONData(value, CRJFSerializeOptionPretty)->length(), std::string("{\n  \"a\": [\n    true\n  ]\n}").size());
    EXPECT_EQ(ns::json::JSONStringOfString(*ns::str("a/b"), CRJFSerializeOptionEscapeSolidus, false)->utf8(), "a\\/b");
    EXPECT_EQ(ns::json::JSONString(ns::Array::create({ ns::Number::numberWithDouble(NAN) }), 0, &error), nullptr);
    EXPECT_EQ(error->domain(), CRJFErrorDomain);
    auto replaced = ns::json::JSONStringWithBlock(ns::Array::create({ ns::Date::withTimeIntervalSinceReferenceDate(0) }), 0,
        [](const ns::Id&) -> ns::Id { return ns::str("then"); });
    EXPECT_EQ(replaced->utf8(), "[\"then\"]");
    ns::json::install(before);
}

// The kit's cache gives a slot up differently and hashes differently: which equal values come
// back as one object is pinned all the same.
TEST(CRJSONDecoderTest, CacheSharesTheSameValuesThroughReplacement)
{
    CRJSONDecoder decoder;
    // decodeForIdentity runs this decoder and reports a count of distinct objects and a digest.
    // Both values are pinned, so any change in which equal values share one object shows up here.
    auto identity = diru::testing::decodeForIdentity(decoder);
    EXPECT_EQ(identity.distinct(), 19561u);
    EXPECT_EQ(identity.digest, 15803211490876589358u);
}

} // namespace
} // namespace corvo
