/*
 * Tests the kit's second JSON codec: the CROSDKSVCJSONParser, the CROSDKSVCJSONWriter, the
 * CROSDKSVCJSON facade that offers both, and the proxy interface the writer consults for custom
 * objects. Failures are read through errorTrace(), a chain listed innermost first in which each
 * error wraps the one before through underlyingError. The `trace` helper flattens that chain to
 * "code:text" lines for comparison. The parser cases cover fragments versus objects, mutable
 * containers with decimal numbers, and the depth limit, including a fixed bound on a dispatch
 * queue thread. The writer cases cover formatting, key sorting, unsupported values and mutation
 * during a write. A golden test hands both codecs' output to python's json.tool.
 */
#include "partner-kit/json/crosdksvc_json.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace corvo {
namespace {

// The trace as "code:text" lines, innermost first.
std::vector<std::string> trace(const CROSDKSVCJSONBase& codec)
{
    std::vector<std::string> lines;
    // Lines keep the order errorTrace gives, innermost first.
    for (const auto& error : codec.errorTrace())
        lines.push_back(std::to_string(error->code()) + ":" + error->localizedDescription());
    return lines;
}

using Lines = std::vector<std::string>;

// `fragment` picks fragmentWithString, which takes any top-level value, over objectWithString,
// which wants an array or object and answers "123" with code 4.
struct FailureCase {
    std::string text;
    bool fragment;
    Lines trace;
};

TEST(CROSDKSVCJSONParserTest, FailuresLeaveTheWholeChainInnermostFirst)
{
    const FailureCase cases[] = {
        { "[1,2,]", false, { "9:Trailing comma disallowed in array" } },
        { "{\"a\":1,}", false, { "9:Trailing comma disallowed in object" } },
        { "[", false, { "11:End of input while parsing array" } },
        { "[ ", false, { "11:Unexpected end of string", "3:Expected value while parsing array" } },
        { "{", false, { "11:End of input while parsing object" } },
        { "123", false, { "4:Valid fragment, but not JSON" } },
        { "{} x", false, { "10:Garbage after JSON" } },
        { "01", true, { "2:Leading 0 disallowed in number" } },
        { "-", true, { "2:No digits after initial minus" } },
        { "-x", true, { "2:No digits after initial minus" } },
        { "1.", true, { "2:No digits after decimal point" } },
        { "1e", true, { "2:No digits after exponent" } },
        { "1e+", true, { "2:No digits after exponent" } },
        { "+1", true, { "2:Leading + disallowed in number" } },
        { "1e400", true, { "2:Failed creating decimal instance" } },
        { "truex", true, { "10:Garbage after JSON" } },
        { "[truex]", true, { "3:Unrecognised leading character", "3:Expected value while parsing array" } },
        { "tru", true, { "3:Expected 'true'" } },
        { "fals", true, { "3:Expected 'false'" } },
        { "nul", true, { "3:Expected 'null'" } },
        { "?", true, { "3:Unrecognised leading character" } },
        { "", true, { "11:Unexpected end of string" } },
        { "{1:2}", false, { "3:Object key string expected" } },
        { "{\"a\" 1}", false, { "3:Expected ':' separating key and value" } },
        { "{\"a\":}", false, { "3:Unrecognised leading character", "3:Object value expected for key: a" } },
        { "\"\\ud834\"", true, { "6:Missing low character in surrogate pair", "6:Broken unicode character" } },
        { "\"\\udc00\"", true, { "6:Invalid high character in surrogate pair", "6:Broken unicode character" } },
        { "\"\\ud834\\u0041\"", true, { "6:Invalid low surrogate char", "6:Broken unicode character" } },
        { "\"\\u12g4\"", true, { "6:Missing hex digit in quad", "6:Missing hex quad", "6:Broken unicode character" } },
        { "\"a\tb\"", true, { "5:Unescaped control character '0x9'" } },
        { "\"open", true, { "5:Unescaped control character '0x0'" } },
        { "\"\\x\"", true, { "8:Illegal escape sequence '0x78'" } },
        { "\"\\n", true, { "11:Unexpected EOF while parsing string" } },
        { "\"\xff\"", true, { "6:Broken unicode character" } },
        // A zero byte ends nothing: the text after it is read like any other.
        { std::string("[1]\0", 4), true, { "10:Garbage after JSON" } },
        { std::string("[\0]", 3), true, { "3:Unrecognised leading character", "3:Expected value while parsing array" } },
        { std::string("\"a\0b\"", 5), true, { "5:Unescaped control character '0x0'" } },
    };
    // One parser serves every case, so each failure's trace must replace the one before it rather
    // than add to it.
    CROSDKSVCJSONParser parser;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        ns::Id value = test.fragment ? parser.fragmentWithString(test.text) : parser.objectWithString(test.text);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(trace(parser), test.trace);
        // Every layer of the chain carries the codec's domain, not only the outermost error.
        for (const auto& error : parser.errorTrace())
            EXPECT_EQ(error->domain(), CROSDKSVCJSONErrorDomain);
    }
}

TEST(CROSDKSVCJSONParserTest, EachErrorWrapsTheOneBefore)
{
    CROSDKSVCJSONParser parser;
    // An unpaired surrogate inside an array gives a chain of exactly three errors.
    EXPECT_EQ(parser.fragmentWithString("[\"\\ud834\"]"), nullptr);
    ASSERT_EQ(parser.errorTrace().size(), 3u);
    // Entry 0 is innermost and wraps nothing. Each later entry's underlyingError is the entry
    // before it.
    EXPECT_EQ(parser.errorTrace()[0]->underlyingError(), nullptr);
    EXPECT_EQ(parser.errorTrace()[1]->underlyingError(), parser.errorTrace()[0]);
    EXPECT_EQ(parser.errorTrace()[2]->underlyingError(), parser.errorTrace()[1]);

    // A nil text is its own error; a later good parse clears the trace.
    EXPECT_EQ(parser.objectWithString(std::shared_ptr<ns::String>()), nullptr);
    EXPECT_EQ(trace(parser), Lines { "12:Input was 'nil'" });
    // A successful parse empties errorTrace.
    EXPECT_NE(parser.objectWithString("[]"), nullptr);
    EXPECT_TRUE(parser.errorTrace().empty());
}

TEST(CROSDKSVCJSONParserTest, ValuesAreMutableAndNumbersDecimal)
{
    CROSDKSVCJSONParser parser;
    // The text opens with vertical tab and form feed, leaves out commas between some members and
    // elements, and repeats key "a". The parser accepts all of it.
    auto value = ns::as<ns::MutableDictionary>(parser.objectWithString(
        " \v\f{\"a\":1 \"a\":2, \"list\":[1 2\t3], \"t\":true \"f\":false \"n\":null, \"s\":\"\\u00e9\\ud834\\udd1e\\/\\u0000\" } \r\n"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->count(), 6u); // the repeated key keeps its last value
    // Numbers come back as DecimalNumber values.
    auto a = ns::as<ns::DecimalNumber>(value->objectForKey("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->longLongValue(), 2);
    auto list = ns::as<ns::MutableArray>(value->objectForKey("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3u);
    EXPECT_EQ(value->objectForKey("t"), ns::Number::yes());
    EXPECT_EQ(value->objectForKey("f"), ns::Number::no());
    EXPECT_TRUE(ns::isNull(value->objectForKey("n")));
    auto s = ns::as<ns::MutableString>(value->objectForKey("s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->utf8(), std::string("\xC3\xA9\xF0\x9D\x84\x9E/\0", 8));

    // Each text must compare Same with a DecimalNumber parsed from it directly, so the 30-digit
    // integer keeps every digit.
    for (const char* text : { "1E+2", "-0.5e-3", "123", "123456789012345678901234567890" }) {
        SCOPED_TRACE(text);
        auto number = ns::as<ns::DecimalNumber>(parser.fragmentWithString(text));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->compareDecimal(*ns::DecimalNumber::decimalNumberWithString(text)), ns::ComparisonResult::Same);
    }
    // stringValue spells out the decimal without an exponent: "-0.5e-3" reads back as "-0.0005".
    EXPECT_EQ(ns::as<ns::DecimalNumber>(parser.fragmentWithString("-0.5e-3"))->stringValue(), "-0.0005");
}

TEST(CROSDKSVCJSONParserTest, DepthLimit)
{
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    CROSDKSVCJSONParser parser;
    // 512 levels pass at the default limit; 513 fail with code 7.
    EXPECT_NE(parser.objectWithString(nested(512)), nullptr);
    EXPECT_EQ(parser.objectWithString(nested(513)), nullptr);
    EXPECT_EQ(trace(parser).front(), "7:Nested too deep");
    // A failure part-way leaves no depth behind for the next call.
    EXPECT_NE(parser.objectWithString(nested(512)), nullptr);

    // A maxDepth of 0 lifts the caller's limit, so 513 levels now parse.
    parser.setMaxDepth(0);
    EXPECT_NE(parser.objectWithString(nested(513)), nullptr);
    // Without a limit of the caller's, a bound still keeps a thread's stack safe.
    EXPECT_EQ(parser.objectWithString(std::string(1000000, '[')), nullptr);
    EXPECT_EQ(trace(parser).front(), "7:Nested too deep");
    // Unclosed braces run into the same bound as unclosed brackets.
    EXPECT_EQ(parser.objectWithString(std::string(1000000, '{') ), nullptr);
}

TEST(CROSDKSVCJSONParserTest, DeepInputWithoutALimitIsSafeOnAQueueThread)
{
    // A background queue's thread has no more stack than any other: the bound keeps within it.
    bool refused = false, written = true;
    // sync returns only after the block has run on a global queue thread, so the flags are set by
    // the time they are read.
    ns::dispatch::sync(ns::dispatch::globalQueue(), [&] {
        CROSDKSVCJSON json;
        json.setMaxDepth(0);
        refused = json.objectWithString(std::string(500000, '[')) == nullptr && json.errorTrace().front()->code() == CROSDKSVCJSONErrorDepth;
        // The self-containing array must also stop at the bound when no limit is set.
        // removeAllObjects breaks the cycle afterwards.
        auto loop = ns::MutableArray::create();
        loop->addObject(loop);
        written = json.stringWithObject(loop) != nullptr;
        loop->removeAllObjects();
    });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(written);
}

// The writer asks a proxy for proxyForJson and writes that value in its place, whether it sits at
// the top or inside an array.
class Point final : public ns::Object, public CROSDKSVCJSONProxy {
public:
    std::string_view className() const override { return "Point"; }
    ns::Id proxyForJson() const override { return ns::Dictionary::create({ { "x", ns::Number::numberWithInt(1) } }); }
};

TEST(CROSDKSVCJSONWriterTest, CompactAndHumanReadable)
{
    CROSDKSVCJSONWriter writer;
    auto dictionary = ns::Dictionary::create({ { "a", ns::Array::create({ ns::Number::numberWithInt(1), ns::Number::numberWithInt(2) }) } });
    EXPECT_EQ(writer.stringWithObject(dictionary)->utf8(), "{\"a\":[1,2]}");
    writer.setHumanReadable(true);
    // Human-readable output puts spaces around the colon and indents by two spaces. An empty array
    // stays "[]".
    EXPECT_EQ(writer.stringWithObject(dictionary)->utf8(), "{\n  \"a\" : [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(writer.stringWithObject(ns::Array::create())->utf8(), "[]");
    writer.setHumanReadable(false);

    auto unsorted = ns::Dictionary::create({ { "b", ns::Number::numberWithInt(1) }, { "a", ns::Null::null() }, { "c", ns::Number::yes() } });
    // Unsorted, the keys come out as b, a, c, the order given to create; setSortKeys then orders
    // them.
    EXPECT_EQ(writer.stringWithObject(unsorted)->utf8(), "{\"b\":1,\"a\":null,\"c\":true}");
    writer.setSortKeys(true);
    EXPECT_EQ(writer.stringWithObject(unsorted)->utf8(), "{\"a\":null,\"b\":1,\"c\":true}");

    // stringWithFragment accepts containers as well as scalars.
    EXPECT_EQ(writer.stringWithFragment(ns::Array::create({ ns::Number::yes(), ns::Number::no() }))->utf8(), "[true,false]");
    EXPECT_EQ(writer.stringWithFragment(ns::str(std::string("\x1F/\"\\\b\f\n\r\t\xC3\xA9", 11)))->utf8(), "\"\\u001f/\\\"\\\\\\b\\f\\n\\r\\t\xC3\xA9\"");
    EXPECT_EQ(writer.stringWithFragment(ns::DecimalNumber::decimalNumberWithString("-12.5"))->utf8(), "-12.5");
    EXPECT_EQ(writer.stringWithObject(std::make_shared<Point>())->utf8(), "{\"x\":1}");
    EXPECT_EQ(writer.stringWithFragment(ns::Array::create({ std::make_shared<Point>() }))->utf8(), "[{\"x\":1}]");
}

TEST(CROSDKSVCJSONWriterTest, Failures)
{
    struct Case {
        ns::Id value;
        bool fragment;
        Lines trace;
    };
    // The dictionary's only key is a number, which a JSON object cannot hold.
    auto numberKey = ns::Dictionary::create(std::vector<ns::Dictionary::Entry> { { ns::Number::numberWithInt(1), ns::str("x") } });
    // A plain string is refused as an object with code 4, though the facade test writes it as a
    // fragment. A nested unsupported value adds an outer line naming its key.
    const Case cases[] = {
        { numberKey, false, { "1:JSON object key must be string" } },
        { ns::str("text"), false, { "4:Not valid type for JSON" } },
        { ns::Dictionary::create({ { "d", ns::Error::create("x", 1) } }), false,
            { "1:JSON serialisation not supported for NSError", "1:Unsupported value for key d in object" } },
        // Non-finite numbers have no JSON text.
        { ns::Array::create({ ns::Number::numberWithDouble(NAN) }), false, { "1:JSON serialisation not supported for NSNumber" } },
        { ns::Array::create({ ns::Number::numberWithDouble(-INFINITY) }), false, { "1:JSON serialisation not supported for NSNumber" } },
        { ns::DecimalNumber::notANumber(), true, { "1:JSON serialisation not supported for NSDecimalNumber" } },
    };
    CROSDKSVCJSONWriter writer;
    for (const auto& test : cases) {
        SCOPED_TRACE(ns::describe(test.value));
        EXPECT_EQ(test.fragment ? writer.stringWithFragment(test.value) : writer.stringWithObject(test.value), nullptr);
        EXPECT_EQ(trace(writer), test.trace);
    }

    // A collection that holds itself stops at the depth bound, with or without a limit.
    auto loop = ns::MutableArray::create();
    loop->addObject(loop);
    EXPECT_EQ(writer.stringWithObject(loop), nullptr);
    EXPECT_EQ(trace(writer).front(), "7:Nested too deep");
    // Removing the caller's limit still leaves the fixed bound, so the loop fails the same way.
    writer.setMaxDepth(0);
    EXPECT_EQ(writer.stringWithObject(loop), nullptr);
    EXPECT_EQ(trace(writer).front(), "7:Nested too deep");
    loop->removeAllObjects();
}

// proxyForJson adds a key to the very dictionary the writer is enumerating, so the write meets a
// mutation partway through.
class Mutator final : public ns::Object, public CROSDKSVCJSONProxy {
public:
    explicit Mutator(std::shared_ptr<ns::MutableDictionary> target) : m_target(std::move(target)) { }
    ns::Id proxyForJson() const override
    {
        // m_target is a shared pointer, so this const method can still change the dictionary it
        // points to.
        m_target->setObject(ns::Null::null(), ns::str("added"));
        return ns::Null::null();
    }

private:
    std::shared_ptr<ns::MutableDictionary> m_target;
};

TEST(CROSDKSVCJSONWriterTest, MutationWhileWritingRaises)
{
    auto dictionary = ns::MutableDictionary::create();
    // The dictionary and its Mutator hold each other; removeAllObjects at the end releases that
    // cycle.
    dictionary->setObject(std::make_shared<Mutator>(dictionary), ns::str("m"));
    dictionary->setObject(ns::Null::null(), ns::str("z"));
    CROSDKSVCJSONWriter writer;
    try {
        writer.stringWithObject(dictionary);
        ADD_FAILURE() << "no exception";
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name(), ns::NSGenericException);
        // Only the fixed part of the reason text is matched.
        EXPECT_NE(e.reason().find("was mutated while being enumerated"), std::string::npos);
    }
    dictionary->removeAllObjects();
}

TEST(CROSDKSVCJSONTest, FacadeCopiesTheTraceOnlyOnFailure)
{
    CROSDKSVCJSON json;
    // A new facade starts with a maxDepth of 512.
    EXPECT_EQ(json.maxDepth(), 512u);
    std::vector<bool> announced;
    // The observer is called before (true) and after (false) the facade copies the trace. One
    // failure gives exactly one such pair.
    json.setErrorTraceObserver([&](bool before) { announced.push_back(before); });

    std::shared_ptr<ns::Error> error;
    EXPECT_EQ(json.objectWithString(ns::str("[1,]"), &error), nullptr);
    ASSERT_NE(error, nullptr);
    // The error pointer receives code 9, matching the single trace line.
    EXPECT_EQ(error->code(), 9);
    EXPECT_EQ(trace(json), Lines { "9:Trailing comma disallowed in array" });
    EXPECT_EQ(announced, (std::vector<bool> { true, false }));

    // Success leaves the trace and the error pointer as they were.
    std::shared_ptr<ns::Error> untouched = error;
    EXPECT_NE(json.fragmentWithString(ns::str("7"), &untouched), nullptr);
    EXPECT_EQ(untouched, error);
    EXPECT_EQ(trace(json).size(), 1u);

    // An object parse of a bare number fails with code 4 and overwrites the earlier error.
    EXPECT_EQ(json.objectWithString(ns::str("7"), &error), nullptr);
    EXPECT_EQ(error->code(), 4);
    EXPECT_EQ(json.stringWithObject(ns::str("x"), &error), nullptr);
    EXPECT_EQ(error->localizedDescription(), "Not valid type for JSON");
    EXPECT_EQ(json.stringWithFragment(ns::str("x"), &error)->utf8(), "\"x\"");

    json.setSortKeys(true);
    json.setHumanReadable(true);
    EXPECT_EQ(json.stringWithObject(ns::Dictionary::create({ { "b", ns::Null::null() }, { "a", ns::Null::null() } }))->utf8(),
        "{\n  \"a\" : null,\n  \"b\" : null\n}");
    // With a limit of one, nesting fails both ways: parsing "[[1]]" and writing an array inside an
    // array.
    json.setMaxDepth(1);
    EXPECT_EQ(json.objectWithString("[[1]]"), nullptr);
    EXPECT_EQ(json.stringWithObject(ns::Array::create({ ns::Array::create() })), nullptr);
}

TEST(CROSDKSVCJSONTest, WrittenValuesParseBackEqual)
{
    CROSDKSVCJSON json;
    const char* texts[] = {
        "{\"a\":[1,2.5,-3e-7,true,false,null],\"b\":{\"c\":\"\\u0001\\\"\\\\\\/\\u00e9\"}}",
        "[[],{},\"\",0]",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ns::Id value = json.objectWithString(text);
        ASSERT_NE(value, nullptr);
        auto written = json.stringWithObject(value);
        ASSERT_NE(written, nullptr);
        EXPECT_TRUE(ns::isEqual(json.objectWithString(written), value)) << written->utf8();
    }
}

} // namespace
} // namespace corvo

#include "partner-kit/json/cr_json_fast.h"
#include "tests/support/sandbox.h"

#include <cstdio>
#include <fstream>

namespace corvo {
namespace {

TEST(KitJsonGoldenTest, BothWritersOutputIsValidForPython)
{
    // Texts 0 and 1 come from the facade, compact and human-readable. Texts 2 and 3 re-encode the
    // same value through the fast decoder and serializer, once plain and once pretty with
    // non-ASCII escaped.
    CROSDKSVCJSON json;
    auto value = json.objectWithString("{\"name\":\"caf\\u00e9 \\\"q\\\" \\u001f/\",\"list\":[1,2.5,-3e-7,true,false,null,{}],\"empty\":[],\"nested\":{\"x\":{\"y\":[[]]}}}");
    ASSERT_NE(value, nullptr);
    diru::testing::TemporaryDirectory folder;
    std::vector<std::string> texts;
    for (bool humanReadable : { false, true }) {
        json.setHumanReadable(humanReadable);
        texts.push_back(json.stringWithObject(value)->utf8());
    }
    ns::Id fast = objectFromJSONString(*ns::str(texts[0]));
    texts.push_back(JSONString(std::static_pointer_cast<ns::Dictionary>(fast))->utf8());
    texts.push_back(JSONStringWithOptions(fast, CRJFSerializeOptionPretty | CRJFSerializeOptionEscapeNonASCII)->utf8());
    // The human-readable text starts with the brace, a newline, two spaces and `"name" :`, which
    // is exactly 12 characters.
    EXPECT_EQ(texts[1].substr(0, 12), "{\n  \"name\" :");
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = folder.file("golden" + std::to_string(i) + ".json");
        // The temporary ofstream is flushed and closed at the end of this statement, before python
        // opens the file.
        std::ofstream(path) << texts[i];
        // json.tool exits with 0 only when it can parse the file; its output is thrown away.
        EXPECT_EQ(std::system(("python3 -m json.tool '" + path + "' > /dev/null").c_str()), 0) << texts[i];
    }
}

} // namespace
} // namespace corvo
