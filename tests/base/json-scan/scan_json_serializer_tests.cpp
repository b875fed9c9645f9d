/*
 * Tests the JSON serializer in base::jsonscan by giving it object trees and comparing the exact
 * bytes it returns, or the error it reports. Table cases run in a loop under SCOPED_TRACE, so a
 * failure names its case. Each case makes a fresh serializer, sets its option bits, then calls
 * serializeObject with an error out-pointer. Failure tests check the error's domain, code and
 * message, and that a call with no error pointer still returns nil. Other tests bound the nesting
 * depth, compare the throwing twin ScanJSONDataSerializer, and have Python's json.tool parse real
 * output.
 */
#include "base/json-scan/scan_json_serializer.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace {

using namespace base::jsonscan;

// Turns serializer output into a string for comparison; a null result becomes "<nil>", so a failed
// call shows up as a readable mismatch instead of a crash.
std::string text(const std::shared_ptr<ns::Data>& data)
{
    return data ? std::string(data->view()) : std::string("<nil>");
}

// Supplies its own JSON bytes through ScanJSONDataRepresentable; the "ready-made bytes" case
// expects exactly these bytes in the output.
class Ready final : public ns::Object, public ScanJSONDataRepresentable {
public:
    std::shared_ptr<ns::Data> JSONDataRepresentation() const override { return ns::Data::withString("{\"ready\":1}"); }
};

TEST(ScanJSONSerializer, WritesCompactJson)
{
    struct Case {
        const char* name;
        ns::Id object;
        uint32_t options;
        std::string expected;
    };
    // A char-typed number 1 is written as true but 2 as a plain number. UINT64_MAX keeps all
    // twenty digits as an unsigned value. The decimal "-12.50" loses its trailing zero. Data
    // holding text is written as a quoted string. Dictionary pairs keep insertion order, so "b"
    // comes before "a".
    const Case cases[] = {
        { "empty dictionary", ns::Dictionary::create(), 0, "{}" },
        { "empty array", ns::Array::create(), 0, "[]" },
        { "null", ns::Null::null(), 0, "null" },
        { "yes", ns::Number::yes(), 0, "true" },
        { "no", ns::Number::no(), 0, "false" },
        { "char 1", ns::Number::numberWithChar(1), 0, "true" },
        { "char 2", ns::Number::numberWithChar(2), 0, "2" },
        { "integers", ns::Array::create({ ns::num(42), ns::num(-7), ns::Number::numberWithUnsignedLongLong(UINT64_MAX) }), 0, "[42,-7,18446744073709551615]" },
        { "real", ns::num(2.5), 0, "2.5" },
        { "decimal", ns::DecimalNumber::decimalNumberWithString("-12.50"), 0, "-12.5" },
        { "slash kept", ns::str("a/b"), 0, "\"a/b\"" },
        { "slash escaped", ns::str("a/b"), ScanJSONSerializer::ScanJSONSerializerOptionsEscapeSlashes, "\"a\\/b\"" },
        { "escapes", ns::str("\t\n\"\\"), 0, "\"\\t\\n\\\"\\\\\"" },
        // Control bytes other than the short escapes and a NUL: escaped, and the text goes on after it.
        { "control bytes", ns::str(std::string_view("\x01" "a\0b\x0b", 5)), 0, "\"\\u0001a\\u0000b\\u000b\"" },
        { "accented", ns::str("caf\xC3\xA9"), 0, "\"caf\xC3\xA9\"" },
        { "data as text", ns::Data::withString("hi"), 0, "\"hi\"" },
        { "ready-made bytes", ns::makeObject<Ready>(), 0, "{\"ready\":1}" },
        { "pairs in key order", ns::Dictionary::create({ { "b", ns::num(1) }, { "a", ns::Array::create({ ns::str("x"), ns::Null::null() }) } }), 0,
            "{\"b\":1,\"a\":[\"x\",null]}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new serializer per case, so option bits set by one case never carry into the next.
        auto serializer = ScanJSONSerializer::serializer();
        serializer->setOptions(c.options);
        std::shared_ptr<ns::Error> error;
        EXPECT_EQ(text(serializer->serializeObject(c.object, &error)), c.expected);
        // A successful call leaves the error pointer untouched and empty.
        EXPECT_FALSE(error);
    }
    // The shortcut calls must return the same bytes as the shared nullData() and trueData()
    // values.
    EXPECT_EQ(ScanJSONSerializer().serializeNull(ns::Null::null()), ScanJSONSerializer::nullData());
    EXPECT_EQ(ScanJSONSerializer().serializeObject(ns::Number::yes()), ScanJSONSerializer::trueData());
}

TEST(ScanJSONSerializer, FailuresNameTheObject)
{
    auto date = ns::Date::withTimeIntervalSince1970(0);
    auto inDictionary = ns::Dictionary::create({ { "when", date } });
    ScanJSONSerializer serializer;
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ns::Data>(std::shared_ptr<ns::Error>*)> run;
        std::string message;
    };
    // An unsupported object at top level gives a "Cannot serialize" message naming its type.
    // Inside a collection, the message carries the description of an object: the date when
    // serializeDictionary is called directly, but the outermost array when the call goes through
    // serializeObject. A non-string key, inf, nan and non-text bytes ('<ff>') are each named the
    // same way.
    const Case cases[] = {
        { "unsupported alone", [&](auto e) { return serializer.serializeObject(date, e); }, "Cannot serialize data of type 'NSDate'" },
        { "unsupported value, dictionary called directly", [&](auto e) { return serializer.serializeDictionary(*inDictionary, e); },
            "Could not serialize object '" + date->description() + "'" },
        { "the outermost object through serializeObject", [&](auto e) { return serializer.serializeObject(ns::Array::create({ inDictionary }), e); },
            "Could not serialize object '" + ns::Array::create({ inDictionary })->description() + "'" },
        { "key not a string", [&](auto e) { return serializer.serializeDictionary(*ns::Dictionary::create({ { ns::num(1), ns::num(2) } }), e); },
            "Could not serialize object '1'" },
        { "infinity", [&](auto e) { return serializer.serializeDictionary(*ns::Dictionary::create({ { "v", ns::num(HUGE_VAL) } }), e); },
            "Could not serialize object 'inf'" },
        { "not a number", [&](auto e) { return serializer.serializeArray(*ns::Array::create({ ns::num(std::nan("")) }), e); },
            "Could not serialize object 'nan'" },
        { "bytes that are not text", [&](auto e) { return serializer.serializeArray(*ns::Array::create({ ns::Data::withString("\xff") }), e); },
            "Could not serialize object '<ff>'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ns::Error> error;
        EXPECT_FALSE(c.run(&error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "TODO_DOMAIN");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), c.message);
        // The same call with no error pointer must still fail and return nil without writing an
        // error anywhere.
        EXPECT_FALSE(c.run(nullptr)); // no error pointer: only nil
    }
}

TEST(ScanJSONSerializer, NestingIsBounded)
{
    // Starts at depth 1 and wraps ScanJSONMaxDepth - 1 more times, giving exactly ScanJSONMaxDepth
    // levels.
    ns::Id deep = ns::Array::create();
    for (unsigned i = 1; i < ScanJSONMaxDepth; ++i)
        deep = ns::Array::create({ deep });
    // Each level adds one "[" and one "]", so depth 3 would give "[[[]]]", six bytes; at the
    // limit, the length is twice the depth.
    EXPECT_EQ(text(ScanJSONSerializer().serializeObject(deep)).size(), 2 * ScanJSONMaxDepth);

    std::shared_ptr<ns::Error> error;
    // One more wrapping exceeds the limit, and the whole call fails.
    EXPECT_FALSE(ScanJSONSerializer().serializeObject(ns::Array::create({ deep }), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Could not serialize objects nested deeper than 512 levels");

    // A collection that contains itself fails the same way instead of exhausting the stack.
    auto loop = ns::MutableArray::create();
    loop->addObject(loop);
    EXPECT_FALSE(ScanJSONSerializer().serializeArray(*loop, &error));
    EXPECT_EQ(error->localizedDescription(), "Could not serialize objects nested deeper than 512 levels");
    // The twin reports the same depth overflow by throwing ns::Exception.
    EXPECT_THROW(ScanJSONDataSerializer().serializeArray(*loop), ns::Exception);
    // Empties the array so it no longer contains itself once the test ends.
    loop->removeAllObjects();
}

TEST(ScanJSONDataSerializer, SameLayoutRaisesAndAlwaysEscapesSlash)
{
    ScanJSONDataSerializer serializer;
    // Bytes wrapped in ScanSerializedJSONData are copied into the twin's output verbatim.
    auto ready = std::make_shared<ScanSerializedJSONData>(ns::Data::withString("[1,2]"));
    auto tree = ns::Dictionary::create({ { "path", ns::str("a/b\t\x01") }, { "raw", ready }, { "n", ns::num(3) } });
    EXPECT_EQ(text(serializer.serializeObject(tree)), "{\"path\":\"a\\/b\\t\\u0001\",\"raw\":[1,2],\"n\":3}");
    EXPECT_EQ(text(serializer.serializeObject(ns::Null::null())), "null");
    try {
        serializer.serializeObject(ns::Date::withTimeIntervalSince1970(0));
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), ns::NSGenericException);
        EXPECT_EQ(exception.reason(), "Cannot serialize data of type 'NSDate'");
    }
    // Only the twin writes ScanSerializedJSONData; the first serializer does not know it.
    EXPECT_FALSE(ScanJSONSerializer().serializeObject(ready));
}

// What the statistics collector receives must be JSON for any text the client logs.
TEST(ScanJSONSerializer, OutputIsValidJsonForAStrictReader)
{
    // Every byte from 0x00 to 0x1F, followed later by 0x7F, a quote, a backslash and a slash, so
    // each escape path reaches the strict reader.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    auto body = ns::Dictionary::create({
        { "events", ns::Array::create({ ns::Dictionary::create({ { "id", ns::str("tab_order") }, { "count", ns::num(3) }, { "du", ns::num(0.25) } }) }) },
        { "controls", ns::str(controls + "\x7f\"\\/") },
        { "text", ns::str("\xE5\xBF\xAB\xE9\x80\x92 \xF0\x9F\x93\xA6") },
        { "big", ns::num(1e300) },
        { "flags", ns::Array::create({ ns::Number::yes(), ns::Number::no(), ns::Null::null() }) },
    });
    diru::testing::TemporaryDirectory directory;
    // Runs once with no option bits and once with bit 1 set; output must parse under both
    // settings.
    for (uint32_t options : { 0u, 1u }) {
        auto serializer = ScanJSONSerializer::serializer();
        serializer->setOptions(options);
        auto data = serializer->serializeDictionary(*body);
        ASSERT_TRUE(data);
        std::string path = directory.file("body.json");
        // Written in binary mode, so the bytes reach the file unchanged.
        std::ofstream(path, std::ios::binary) << data->view();
        // json.tool exits with 0 only if the file parses as JSON; on failure, the produced bytes
        // are printed.
        EXPECT_EQ(std::system(("python3 -m json.tool " + path + " >/dev/null").c_str()), 0) << data->view();
    }
}

} // namespace
