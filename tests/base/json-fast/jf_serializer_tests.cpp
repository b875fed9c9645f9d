/*
 * Tests the JF serializer. A fixed sample tree is encoded under several option sets and compared
 * byte for byte with golden files, then checked with Python's json module and decoded back for
 * equality. Further tests cover string escaping, the JFErrorDomain messages, the nesting bound,
 * formatter blocks and delegates that replace unsupported objects, and the address-keyed cache of
 * written texts. The helpers text() and golden() turn both the data and string results into
 * std::string, so the two entry points can be compared against the same expected text.
 */
#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"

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
#include <iterator>

namespace {

using namespace base::jsonfast;

// Checks for Data before String because the JSONData… calls answer data and the JSONString… calls
// answer a string. Anything else, including a null result from a failed call, becomes "<nil>", so
// a failure shows up as a mismatch in the comparison rather than a crash.
std::string text(const ns::Id& result)
{
    if (auto data = ns::as<ns::Data>(result))
        return std::string(data->view());
    if (auto string = ns::as<ns::String>(result))
        return string->utf8();
    return "<nil>";
}

std::string golden(const std::string& name)
{
    // Reads in binary so the golden bytes, including the raw UTF-8 and the pretty-printed
    // newlines, compare exactly. A missing file gives an empty string, which fails the comparison.
    std::ifstream in(diru::testing::sourceDirectory() + "/tests/base/json-fast/golden/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

ns::Id sampleTree()
{
    return ns::Dictionary::create({
        { "name", ns::str("Parcel \"7\"\t/ caf\xC3\xA9 \xF0\x9F\x93\xA6") },
        { "count", ns::num(3) },
        { "weight", ns::num(0.1) },
        { "flags", ns::Array::create({ ns::Number::yes(), ns::Number::no(), ns::Null::null() }) },
        { "empty", ns::Array::create() },
        { "none", ns::Dictionary::create() },
        { "big", ns::Number::numberWithUnsignedLongLong(UINT64_MAX) },
        { "nested", ns::Dictionary::create({ { "z", ns::num(-1) }, { "a", ns::Array::create({ ns::str("\x01"), ns::num(2.5) }) } }) },
    });
}

TEST(JFSerializer, GoldenOutput)
{
    const std::pair<unsigned, const char*> cases[] = {
        { 0, "compact.json" },
        { JFSerializeOptionPretty, "pretty.json" },
        { JFSerializeEscapeNonASCII | JFSerializeEscapeSlash, "escaped.json" },
    };
    // Each option set must give identical text through the data entry point and the string entry
    // point.
    for (auto [options, file] : cases) {
        SCOPED_TRACE(file);
        // One error slot serves both calls, and it is only checked to stay empty.
        std::shared_ptr<ns::Error> error;
        auto dictionary = ns::as<ns::Dictionary>(sampleTree());
        EXPECT_EQ(text(JSONDataWithOptions(dictionary, options, &error)), golden(file));
        EXPECT_EQ(text(JSONStringWithOptions(dictionary, options, &error)), golden(file));
        EXPECT_FALSE(error);
    }
}

TEST(JFSerializer, OutputIsValidJsonAndDecodesBack)
{
    diru::testing::TemporaryDirectory directory;
    // The command gathers every written path so that a single Python run loads them all; json.load
    // raising on any file makes the exit status nonzero.
    std::string command = "python3 -c 'import json,sys\nfor p in sys.argv[1:]: json.load(open(p))'";
    // Raw option values are passed as plain numbers here, alongside the named constants used
    // elsewhere.
    for (unsigned options : { 0u, 1u, 2u, 16u, 19u }) {
        auto data = JSONDataWithOptions(ns::as<ns::Dictionary>(sampleTree()), options);
        ASSERT_TRUE(data);
        std::string path = directory.file("out" + std::to_string(options) + ".json");
        // The temporary stream is flushed and closed at the end of this statement, before Python
        // reads the file.
        std::ofstream(path, std::ios::binary) << data->view();
        command += " " + path;
        EXPECT_TRUE(ns::isEqual(JSONDecoder().objectWithData(data), sampleTree())) << data->view();
    }
    // Needs python3 on the PATH. std::system answers 0 only when the script exits cleanly.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(JFSerializer, Strings)
{
    auto s = ns::str("a/b\x01\xC3\xA9");
    EXPECT_EQ(text(JSONString(s)), "\"a/b\\u0001\xC3\xA9\"");
    EXPECT_EQ(text(JSONStringWithOptions(s, JFSerializeEscapeSlash | JFSerializeEscapeNonASCII, false)), "a\\/b\\u0001\\u00e9");
    EXPECT_EQ(text(JSONData(ns::str("x"))), "\"x\"");
    EXPECT_EQ(text(JSONDataWithOptions(ns::str("x"), 0, false)), "x");
    std::shared_ptr<ns::Error> error;
    // Each call pairs an object with an encode-as value it cannot satisfy. The same error slot is
    // overwritten on each failure and read right after it.
    EXPECT_FALSE(JFSerializer::serializeObject(ns::num(1), 0, 17, nullptr, nullptr, {}, &error));
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class NSNumber, expected a NSString.");
    EXPECT_FALSE(JFSerializer::serializeObject(ns::str("x"), 0, 9, nullptr, nullptr, {}, &error));
    EXPECT_EQ(error->localizedDescription(), "Unable to serialize object class NSString, expected a NSArray or NSDictionary.");
    EXPECT_FALSE(JFSerializer::serializeObject(ns::str("x"), 0, 16 | 4, nullptr, nullptr, {}, &error));
    EXPECT_EQ(error->localizedDescription(), "Unknown encode as type.");
}

TEST(JFSerializer, ErrorTable)
{
    // A date is a class the serializer has no JSON form for, so it fails unless a formatter
    // replaces it.
    auto date = ns::Date::withTimeIntervalSince1970(0);
    struct Case {
        const char* name;
        ns::Id array;
        JFFormatterBlock block;
        std::string message;
    };
    // A formatter that answers nil gives the same message as having no formatter. A formatter that
    // answers another unsupported object gives the longer message, which names both classes.
    const Case cases[] = {
        { "NaN", ns::Array::create({ ns::num(std::nan("")) }), nullptr, "Floating point values must be finite.  JSON does not support NaN or Infinity." },
        { "infinity", ns::Array::create({ ns::num(-HUGE_VAL) }), nullptr, "Floating point values must be finite.  JSON does not support NaN or Infinity." },
        { "unsupported", ns::Array::create({ date }), nullptr, "Unable to serialize object class NSDate." },
        { "formatter answers nil", ns::Array::create({ date }), [](const ns::Id&) { return ns::Id(); }, "Unable to serialize object class NSDate." },
        { "formatter answers another date", ns::Array::create({ date }), [](const ns::Id&) -> ns::Id { return ns::Date::now(); },
            "Unable to serialize object class NSDate that was returned by the unsupported class formatter.  Original object class was NSDate." },
        { "number key", ns::Array::create({ ns::Dictionary::create({ { ns::num(1), ns::num(2) } }) }), nullptr, "Key must be a string object." },
        { "number key, pretty", ns::Array::create({ ns::Dictionary::create({ { ns::num(1), ns::num(2) } }) }), nullptr, "Key must be a string object." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ns::Error> error;
        // Only the case whose name contains "pretty" runs with option 1, so the non-string-key
        // check covers both the compact path and the pretty path.
        unsigned options = std::string(c.name).find("pretty") != std::string::npos ? 1u : 0u;
        EXPECT_FALSE(JSONDataWithOptions(ns::as<ns::Array>(c.array), options, c.block, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "JFErrorDomain");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), c.message);
    }
    // Nesting is bounded.
    ns::Id deep = ns::Array::create();
    // Adds JFMaxEncodeDepth layers around an innermost empty array, so the outermost array sits
    // one level past the bound.
    for (unsigned i = 0; i < JFMaxEncodeDepth; ++i)
        deep = ns::Array::create({ deep });
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(JSONDataWithOptions(ns::as<ns::Array>(deep), 0, &error));
    EXPECT_EQ(error->localizedDescription(), "Nesting deeper than 512 levels is not supported.");
}

class Formatter final : public JFFormatterDelegate {
public:
    // Only the selector name "formatDate:" resolves to a block. Any other name answers nullptr.
    JFFormatterBlock methodForSelector(std::string_view selector) override
    {
        if (selector != "formatDate:")
            return nullptr;
        // The cast to long truncates fractional seconds. The block assumes its object is a date.
        return [](const ns::Id& object) -> ns::Id { return ns::str("date:" + std::to_string(static_cast<long>(ns::as<ns::Date>(object)->timeIntervalSince1970()))); };
    }
};

TEST(JFSerializer, FormattersReplaceUnsupportedObjects)
{
    auto date = ns::Date::withTimeIntervalSince1970(5);
    auto array = ns::Array::create({ date, date });
    Formatter delegate;
    // Both elements are the same date object, and each is written with the same replacement text.
    EXPECT_EQ(text(JSONStringWithOptions(array, 0, &delegate, "formatDate:")), "[\"date:5\",\"date:5\"]");
    // An unknown or empty selector throws ns::Exception instead of reporting through an error
    // value.
    EXPECT_THROW(JSONStringWithOptions(array, 0, &delegate, "other:"), ns::Exception);
    EXPECT_THROW(JSONStringWithOptions(array, 0, &delegate, ""), ns::Exception);
}

// The cache of written texts is keyed by object address: replacements made for one call must
// stay alive so that no later object is written with an earlier one's text.
TEST(JFSerializer, FreshReplacementsAreNeverConfusedByAddress)
{
    // Each of the 300 dates is replaced by a new two-element array made during the call. With this
    // many short-lived replacements, an address is likely to be reused, and that reuse is the case
    // the test guards.
    std::vector<ns::Id> dates;
    std::string expected = "[";
    for (int i = 0; i < 300; ++i) {
        dates.push_back(ns::Date::withTimeIntervalSince1970(i));
        expected += std::string(i ? "," : "") + "[\"t" + std::to_string(i) + "\"," + std::to_string(i) + "]";
    }
    expected += "]";
    // A new array per call makes every replacement a distinct object. The expected text pairs "t"
    // plus the seconds with the same seconds as a number, e.g. date 7 gives ["t7",7].
    auto block = [](const ns::Id& object) -> ns::Id {
        auto seconds = static_cast<int>(ns::as<ns::Date>(object)->timeIntervalSince1970());
        return ns::Array::create({ ns::str("t" + std::to_string(seconds)), ns::num(seconds) });
    };
    EXPECT_EQ(text(JSONStringWithOptions(ns::Array::create(dates), 0, block)), expected);
}

// One call's state serves the next call on the thread: no text written in one call stands for
// its object in the next, where the object lands elsewhere; a call made inside a formatter gets
// a state of its own.
TEST(JFSerializer, CallsShareNoWrittenTexts)
{
    auto shared = ns::str("same");
    const std::string filler(40000, 'x'); // past the state's own block: the output moves to the heap
    // The second call writes the same string object again and must produce its own text for it.
    EXPECT_EQ(text(JSONString(ns::Array::create({ ns::str(filler), shared }))), "[\"" + filler + "\",\"same\"]");
    EXPECT_EQ(text(JSONString(ns::Array::create({ shared }))), "[\"same\"]");
    // The formatter makes a nested JSONString call while the outer call is paused on the date. Its
    // string result is then escaped by the outer call, and "same" on both sides of it checks that
    // the outer state is intact afterwards.
    auto inner = [&](const ns::Id&) -> ns::Id { return JSONString(ns::Array::create({ shared, shared })); };
    auto outer = ns::Array::create({ shared, ns::Date::withTimeIntervalSince1970(1), shared });
    EXPECT_EQ(text(JSONStringWithOptions(outer, 0, inner)), "[\"same\",\"[\\\"same\\\",\\\"same\\\"]\",\"same\"]");
}

TEST(JFSerializer, RepeatedObjectsAndNumbers)
{
    auto shared = ns::str("same");
    // The shared string appears three times to exercise repeated objects. 0.1 is written with 17
    // significant digits, the char 'A' is written as the number 65, and the unsigned int 7 is
    // written plainly.
    auto array = ns::Array::create({ shared, ns::num(0.1), shared, ns::Number::numberWithChar('A'), ns::Number::numberWithUnsignedInt(7), shared });
    EXPECT_EQ(text(JSONString(array)), "[\"same\",0.10000000000000001,\"same\",65,7,\"same\"]");
    // Even an empty pretty array keeps its indented inner line: a newline, two spaces, then a
    // newline.
    EXPECT_EQ(text(JSONStringWithOptions(ns::Array::create(), JFSerializeOptionPretty)), "[\n  \n]");
    auto pretty = JSONStringWithOptions(ns::Dictionary::create({ { "b", ns::num(1) }, { "a", ns::num(2) } }), JFSerializeOptionPretty);
    // In pretty mode the keys come out sorted, with ": " between each key and its value.
    EXPECT_EQ(text(pretty), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

} // namespace
