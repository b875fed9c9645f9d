/*
 * Exercises SvcJsonWriter and its stream writer: key order, depth limits, refused values and their
 * messages, escaping, the spelling of each kind of number, indented layout, proxies, and the order
 * the stream writer needs its calls in. DocumentGenerator builds seeded random documents whose
 * written text must parse back to an equal value and, when python3 is present, pass its JSON
 * reader. A last test checks every byte against a small reference escaper and printf's %.17g.
 */
#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/number.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>

using base::SvcJsonWriter;

namespace {

// Writes compactly or indented and returns the UTF-8 text. A failed write is reported with the
// writer's error and returns an empty string, so the comparison that follows also fails.
std::string write(const ns::Id& value, bool humanReadable = false)
{
    SvcJsonWriter writer;
    writer.setHumanReadable(humanReadable);
    auto text = writer.stringWithObject(value);
    EXPECT_TRUE(text) << writer.error();
    return text ? text->utf8() : std::string();
}

// A value that cannot be written must fail through stringWithObject, dataWithObject and
// base::JSONRepresentation alike. The returned message is the writer's, from the data call made
// after the string call.
std::string writeError(const ns::Id& value)
{
    SvcJsonWriter writer;
    EXPECT_EQ(writer.stringWithObject(value), nullptr);
    EXPECT_EQ(writer.dataWithObject(value), nullptr);
    EXPECT_EQ(base::JSONRepresentation(value), nullptr);
    return writer.error();
}

// Wraps an initializer list in a new mutable array.
ns::Id array(std::initializer_list<ns::Id> values) { return ns::MutableArray::create(values); }

// depth counts arrays: nestedArrays(1) is "[]" and nestedArrays(3) is "[[[]]]".
ns::Id nestedArrays(int depth)
{
    ns::Id value = ns::MutableArray::create();
    for (int i = 1; i < depth; ++i)
        value = array({ value });
    return value;
}

// Without sorting, keys come out in insertion order. setSortKeys orders them by text, and a custom
// comparator replaces that order.
TEST(SvcJsonWriter, KeysInInsertionOrderOrSorted)
{
    auto object = ns::MutableDictionary::create({ { "b", ns::num(1) }, { "a", ns::num(2) }, { "ccc", ns::num(3) }, { "dd", ns::num(4) } });
    EXPECT_EQ(write(object), R"({"b":1,"a":2,"ccc":3,"dd":4})");

    SvcJsonWriter writer;
    writer.setSortKeys(true);
    EXPECT_EQ(writer.stringWithObject(object)->utf8(), R"({"a":2,"b":1,"ccc":3,"dd":4})");

    // By length only: keys of the same length keep their insertion order.
    writer.setSortKeysComparator([](const ns::Id& a, const ns::Id& b) {
        auto la = ns::as<ns::String>(a)->length(), lb = ns::as<ns::String>(b)->length();
        return la < lb ? ns::ComparisonResult::Ascending : la > lb ? ns::ComparisonResult::Descending : ns::ComparisonResult::Same;
    });
    // "b" and "a" tie at length one and keep their insertion order, as do the other keys within
    // their lengths, so the sort is stable.
    EXPECT_EQ(writer.stringWithObject(object)->utf8(), R"({"b":1,"a":2,"dd":4,"ccc":3})");
}

// The default limit is 32 levels, as in the parser. An object counts as a level, so one holding 32
// nested arrays is 33 deep and is refused; setMaxDepth(33) lets 33 arrays through.
TEST(SvcJsonWriter, MaxDepth)
{
    EXPECT_EQ(write(nestedArrays(32)), std::string(32, '[') + std::string(32, ']'));
    EXPECT_EQ(writeError(nestedArrays(33)), "Nested too deep");
    EXPECT_EQ(writeError(ns::MutableDictionary::create({ { "a", nestedArrays(32) } })), "Nested too deep");
    SvcJsonWriter writer;
    writer.setMaxDepth(33);
    EXPECT_TRUE(writer.stringWithObject(nestedArrays(33)));
}

TEST(SvcJsonWriter, RefusesWhatJsonCannotHold)
{
    // setObject takes the value first and the key second, so this object has the number 1 as its
    // key.
    auto numberKey = ns::MutableDictionary::create();
    numberKey->setObject(ns::str("x"), ns::num(1));
    // Only an array or object may be the outer value, so a bare string, number or null is refused.
    // Infinities of either sign and NaN are refused whether stored as double, float or decimal.
    const std::pair<ns::Id, std::string> cases[] = {
        { numberKey, "JSON object key must be string: 1" },
        { array({ ns::Date::withTimeIntervalSince1970(0) }), "JSON serialisation not supported for NSDate" },
        { ns::str("bare"), "Not valid type for JSON" },
        { ns::num(1), "Not valid type for JSON" },
        { nullptr, "Not valid type for JSON" },
        { array({ ns::num(std::numeric_limits<double>::infinity()) }), "+Infinity is not a valid number in JSON" },
        { array({ ns::num(-std::numeric_limits<double>::infinity()) }), "-Infinity is not a valid number in JSON" },
        { array({ ns::Number::numberWithFloat(-std::numeric_limits<float>::infinity()) }), "-Infinity is not a valid number in JSON" },
        { array({ ns::DecimalNumber::notANumber() }), "NaN is not a valid number in JSON" },
        { array({ ns::num(std::nan("")) }), "NaN is not a valid number in JSON" },
    };
    for (const auto& [value, error] : cases)
        EXPECT_EQ(writeError(value), error);
}

TEST(SvcJsonWriter, EscapesOnlyWhatMustBe)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "a/b", R"("a/b")" },
        { "\"q\" \\", R"("\"q\" \\")" },
        { "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { "\x0B\x1F", R"("\u000b\u001f")" },
        { std::string_view("x\0y", 3), R"("x\u0000y")" },
        { "\x7F", "\"\x7F\"" },
        { "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"" },
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(write(array({ ns::str(text) })), "[" + std::string(json) + "]") << json;
        auto object = ns::MutableDictionary::create();
        object->setObject(ns::str(text), text);
        // The same text used as both key and value must be escaped the same way in both places.
        EXPECT_EQ(write(object), "{" + std::string(json) + ":" + std::string(json) + "}") << json;
    }
}

TEST(SvcJsonWriter, NumbersByTheKindTheyWereMadeFrom)
{
    // Each number is written by the kind it was made with. char and unsigned char print as
    // integers, not characters, and every integer width prints exactly at its limits. Doubles and
    // floats print with 17 significant digits, so 0.1 shows its binary value and -0.0 keeps its
    // sign. Decimals print normalised, and the shared yes and no print as true and false.
    const std::pair<ns::Id, std::string_view> cases[] = {
        { ns::Number::yes(), "true" },
        { ns::Number::no(), "false" },
        { ns::num(2), "2" },
        { ns::Number::numberWithChar('A'), "65" },
        { ns::Number::numberWithUnsignedChar(255), "255" },
        { ns::Number::numberWithShort(-32768), "-32768" },
        { ns::Number::numberWithUnsignedShort(65535), "65535" },
        { ns::Number::numberWithInt(-2147483647 - 1), "-2147483648" },
        { ns::Number::numberWithUnsignedInt(4294967295u), "4294967295" },
        { ns::Number::numberWithLong(-5), "-5" },
        { ns::Number::numberWithUnsignedLong(7), "7" },
        { ns::Number::numberWithLongLong(std::numeric_limits<long long>::min()), "-9223372036854775808" },
        { ns::Number::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()), "18446744073709551615" },
        { ns::num(1.5), "1.5" },
        { ns::num(0.1), "0.10000000000000001" },
        { ns::num(-0.0), "-0" },
        { ns::Number::numberWithFloat(0.1f), "0.10000000149011612" },
        { ns::DecimalNumber::decimalNumberWithString("1.5e3"), "1500" },
        { ns::DecimalNumber::decimalNumberWithString("0.001"), "0.001" },
        { ns::DecimalNumber::decimalNumberWithString("-12.50"), "-12.5" },
    };
    for (const auto& [number, json] : cases)
        EXPECT_EQ(write(array({ number })), "[" + std::string(json) + "]") << json;
}

// Indented output puts each member on its own line, two spaces deeper than its container, with ":
// " after keys. Empty containers still get a line break between their brackets, and the indented
// text must parse back to the same value.
TEST(SvcJsonWriter, HumanReadable)
{
    auto inner = ns::MutableDictionary::create({ { "c", ns::Null::null() } });
    const std::pair<ns::Id, std::string_view> cases[] = {
        { ns::MutableArray::create(), "[\n]" },
        { ns::MutableDictionary::create(), "{\n}" },
        { ns::MutableDictionary::create({ { "a", ns::num(1) }, { "b", array({ ns::num(1) }) } }),
            "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ]\n}" },
        { array({ ns::MutableArray::create(), ns::MutableDictionary::create(), inner, ns::Number::yes() }),
            "[\n  [\n  ],\n  {\n  },\n  {\n    \"c\": null\n  },\n  true\n]" },
    };
    for (const auto& [value, json] : cases) {
        EXPECT_EQ(write(value, true), json);
        EXPECT_TRUE(ns::isEqual(base::JSONValue(json), value)) << json;
    }
    // Without the flag, empty containers have nothing between their brackets.
    EXPECT_EQ(write(ns::MutableArray::create()), "[]");
    EXPECT_EQ(write(ns::MutableDictionary::create()), "{}");
}

// Written as whatever `proxyForJson` answers.
class Parcel final : public ns::Object, public base::JsonProxy {
public:
    explicit Parcel(ns::Id value) : m_value(std::move(value)) { }
    // With no value, the proxy answers itself, which the writer must detect rather than recurse
    // on.
    ns::Id proxyForJson() const override { return m_value ? m_value : self(); }

private:
    // What the parcel is written as; it may itself be a proxy.
    ns::Id m_value;
};

// Proxies are followed until a non-proxy answers: a parcel holding a parcel holding 3 writes 3. A
// proxy may be the outer value when it answers a container.
TEST(SvcJsonWriter, ProxiesAreWrittenAsTheirValue)
{
    auto summary = ns::MutableDictionary::create({ { "no", ns::str("EMS123") } });
    EXPECT_EQ(write(array({ std::make_shared<Parcel>(summary), std::make_shared<Parcel>(std::make_shared<Parcel>(ns::num(3))) })),
        R"([{"no":"EMS123"},3])");
    EXPECT_EQ(write(std::make_shared<Parcel>(array({}))), "[]");

    // A proxy that stands for itself is an error, not an endless recursion.
    EXPECT_EQ(writeError(std::make_shared<Parcel>(nullptr)), "Not valid type for JSON");
    // As the outer value, the self-answering proxy fails the outer-type check; inside an array, it
    // fails as a chain that does not end.
    EXPECT_EQ(writeError(array({ std::make_shared<Parcel>(nullptr) })), "JSON proxy chain does not end");
}

// The stream writer refuses calls out of order instead of writing broken text.
TEST(SvcJsonStreamWriter, RefusesCallsOutOfOrder)
{
    // calls makes the calls and returns false at the first one refused; written is what reached
    // the accumulator, and error is the writer's message.
    struct Case {
        const char* name;
        std::function<bool(base::SvcJsonStreamWriter&)> calls;
        std::string_view written;
        std::string_view error;
    };
    // Each sequence must return false, leave only the text written before the refused call, and
    // name why. A key with no value leaves no object that can close. After a complete document or
    // an error, further calls are refused, and the error text is still the first one.
    const Case cases[] = {
        { "close never opened", [](auto& w) { return w.writeArrayClose(); }, "", "No open array to close here" },
        { "object closed as array", [](auto& w) { return w.writeObjectOpen() && w.writeArrayClose(); }, "{", "No open array to close here" },
        { "array closed as object", [](auto& w) { return w.writeArrayOpen() && w.writeObjectClose(); }, "[", "No open object to close here" },
        { "key without value", [](auto& w) { return w.writeObjectOpen() && w.writeString(*ns::str("k")) && w.writeObjectClose(); }, "{\"k\"",
            "No open object to close here" },
        { "number as key", [](auto& w) { return w.writeObjectOpen() && w.writeNumber(*ns::num(1)); }, "{", "JSON object key must be string" },
        { "after the document", [](auto& w) { return w.writeArrayOpen() && w.writeArrayClose() && w.writeNull(); }, "[]", "Stream is closed" },
        { "after an error", [](auto& w) { return w.writeArrayOpen() && !w.writeValue(ns::Date::now()) && w.writeNull(); }, "[",
            "JSON serialisation not supported for NSDate" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::SvcJsonStreamWriterAccumulator accumulator;
        base::SvcJsonStreamWriter writer;
        writer.setDelegate(&accumulator);
        EXPECT_FALSE(c.calls(writer));
        EXPECT_EQ(accumulator.data(), c.written);
        EXPECT_EQ(writer.error(), c.error);
    }
}

// Random documents of the kinds the service sends: nested objects and arrays of text with
// Chinese, emoji and control characters, decimals, booleans and null.
class DocumentGenerator {
public:
    // A fixed seed makes every run build the same documents.
    explicit DocumentGenerator(unsigned seed) : m_random(seed) { }

    // Builds an array or object of 0 to 5 members. Object keys are random text passed second to
    // setObject, so a repeated key replaces its value and the object ends up smaller.
    ns::Id collection(int depth)
    {
        size_t count = pick(6);
        if (pick(2) == 0) {
            auto array = ns::MutableArray::create();
            for (size_t i = 0; i < count; ++i)
                array->addObject(value(depth));
            return array;
        }
        auto object = ns::MutableDictionary::create();
        for (size_t i = 0; i < count; ++i)
            object->setObject(value(depth), ns::str(text()));
        return object;
    }

private:
    // Uniform over 0 to n-1; n must be at least 1.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    // Joins 0 to 7 pieces: quotes, backslashes, control bytes, 0x7F, several multibyte characters,
    // and "u00", which after a backslash piece spells text that looks like an escape.
    std::string text()
    {
        static const std::string_view pieces[] = { "a", "Z", "0", " ", "\"", "\\", "/", "\n", "\t", std::string_view("\0", 1), "\x01", "\x1F", "\x7F",
            "\xE4\xB8\xAD", "\xE5\xB7\xB2\xE7\xAD\xBE\xE6\x94\xB6", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xF0\x9F\x93\xA6", "\xE2\x80\xA8", "u00" };
        std::string out;
        for (size_t n = pick(8); n > 0; --n)
            out += pieces[pick(std::size(pieces))];
        return out;
    }

    // An optional minus, up to 13 digits, and half the time an exponent from -30 to 29, well
    // inside the range the parser accepts.
    ns::Id number()
    {
        std::string text = pick(2) ? "-" : "";
        text += std::to_string(std::uniform_int_distribution<long long>(0, 9'999'999'999'999LL)(m_random));
        if (pick(2))
            text += "e" + std::to_string(static_cast<int>(pick(60)) - 30);
        return ns::DecimalNumber::decimalNumberWithString(text);
    }

    ns::Id value(int depth)
    {
        // At depth 0 only the five leaf kinds are drawn; above it, 2 draws in 7 recurse one level
        // down. Strings take 2 of the 5 leaf cases, twice as often as any other leaf.
        switch (pick(depth > 0 ? 7 : 5)) {
        case 0: return ns::str(text());
        case 1: return number();
        case 2: return pick(2) ? ns::Number::yes() : ns::Number::no();
        case 3: return ns::Null::null();
        case 4: return ns::str(text());
        default: return collection(depth - 1);
        }
    }

    std::mt19937 m_random;
};

TEST(SvcJsonWriter, ParsingTheWrittenTextGivesTheValueBack)
{
    // collection(6) can nest at most seven containers, since value(0) never recurses, well within
    // the default depth limit of 32.
    DocumentGenerator generator(20130325);
    // Each of 300 documents is written compactly and indented. Each text must parse back to an
    // equal value, and ASSERT stops at the first failure and prints the text.
    for (int i = 0; i < 300; ++i) {
        ns::Id value = generator.collection(6);
        for (bool humanReadable : { false, true }) {
            std::string json = write(value, humanReadable);
            base::SvcJsonParser parser;
            ns::Id parsed = parser.objectWithBytes(json);
            ASSERT_TRUE(parsed) << parser.error() << "\n" << json;
            ASSERT_TRUE(ns::isEqual(parsed, value)) << json;
        }
    }
}

// python3's json.tool must accept both forms. --json-lines reads one document per line, which
// compact output allows because newlines inside strings are escaped; the plain mode reads the
// indented document.
TEST(SvcJsonWriter, OutputIsJsonToAnotherReader)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    DocumentGenerator generator(7);
    diru::testing::TemporaryDirectory temporary;
    std::string base = temporary.file("written");
    // Compact documents one per line, then one indented document.
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines += write(generator.collection(4)) + "\n";
    std::string indented = write(generator.collection(4), true);
    std::ofstream(base + ".jsonl", std::ios::binary) << lines;
    std::ofstream(base + ".json", std::ios::binary) << indented;
    // std::system returns zero only when the command exits with status 0.
    EXPECT_EQ(std::system(("python3 -m json.tool --json-lines " + base + ".jsonl >/dev/null").c_str()), 0) << lines;
    EXPECT_EQ(std::system(("python3 -m json.tool " + base + ".json >/dev/null").c_str()), 0) << indented;
}

// Every string and number is written byte for byte as printf and the escape rules spell it,
// whatever layer does the writing: checked against a plain reference over every ASCII byte, text
// of every length around the word sizes, and random doubles.
TEST(SvcJsonWriter, BytesMatchAPlainReference)
{
    auto reference = [](std::string_view text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out + "\"";
    };
    std::vector<std::string> texts;
    // Every ASCII byte from 1 to 0x7F is put after 0, 7, 15, 16 or 31 filler bytes, then a
    // multibyte character and 20 more bytes. Each byte thus lands at many offsets and before more
    // text, wherever a block scan splits it.
    for (int c = 1; c < 0x80; ++c)
        for (size_t at : { 0, 7, 15, 16, 31 })
            texts.push_back(std::string(at, 'a') + static_cast<char>(c) + "\xE5\xBF\xAB" + std::string(20, 'z'));
    std::mt19937_64 random(11);
    std::vector<double> doubles;
    for (int i = 0; i < 500; ++i) {
        // Random 64-bit patterns reinterpreted as doubles reach every exponent. Infinities and
        // NaNs are dropped, since the writer refuses them.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, 8);
        if (std::isfinite(value))
            doubles.push_back(value);
    }
    std::vector<ns::Id> values;
    std::string expected = "[";
    for (const auto& text : texts) {
        values.push_back(ns::str(text));
        // The comma goes before every element but the first.
        expected += (expected.size() > 1 ? "," : "") + reference(text);
    }
    for (double value : doubles) {
        char number[64];
        // %.17g is the expected spelling of every double.
        std::snprintf(number, sizeof number, "%.17g", value);
        values.push_back(ns::num(value));
        expected += std::string(",") + number;
    }
    values.push_back(ns::Number::numberWithUnsignedLongLong(UINT64_MAX));
    values.push_back(ns::Number::numberWithLongLong(INT64_MIN));
    // The integer extremes come last, after the doubles.
    expected += ",18446744073709551615,-9223372036854775808]";
    SvcJsonWriter writer;
    // value_or makes a failed write compare as "<error>" instead of reading an empty result.
    EXPECT_EQ(writer.bytesWithObject(ns::Array::create(values)).value_or("<error>"), expected);
}

} // namespace
