/*
 * Checks ns::format against snprintf for numeric directives and against describe() for %@, then
 * checks its casting rules, width and precision on objects and C strings, and fault handling.
 * printed() produces the reference text. Each numeric row holds its value in a variant of exactly
 * the type the length modifier names, so std::visit hands the same typed value to both formatters.
 * Fault rows call format_detail::formatArguments with Checking::Raise and Checking::Lenient
 * explicitly, so both behaviours run in any build; plain ns::format is checked to raise only in
 * debug builds.
 */
#include "platform/foundation/format.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>
#include <vector>

namespace {

template <class... Args>
std::string printed(const char* format, Args... args)
{
    // The first call, with a null buffer, returns the length the text needs without its
    // terminator. The second writes the text, and size + 1 lets snprintf put its terminator in the
    // slot std::string keeps after its last character.
    int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

// A value of exactly the type the directive's length modifier names, so snprintf is well defined.
using Value = std::variant<int, unsigned, long, unsigned long, long long, unsigned long long, double>;

// stars holds the '*' values, which are passed before the value itself, width first and then
// precision.
struct NumericCase {
    const char* format;
    Value value;
    std::vector<int> stars = {}; // '*' width and precision, in order
};

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Besides ordinary values, the rows cover narrowing by h and hh (70000, 300, 0x1ff), a zero with
// zero precision that prints nothing, NaN and the infinities, the smallest subnormal, hexadecimal
// floats, and negative '*' values. snprintf reads a negative width as left justification and a
// negative precision as no precision.
const NumericCase numericCases[] = {
    { "%d", 0 }, { "%d", -1 }, { "%d", 42 }, { "%d", INT_MIN }, { "%d", INT_MAX }, { "%i", -7 },
    { "%+d", 5 }, { "% d", 5 }, { "%-5d|", 42 }, { "%05d", -42 }, { "%+.3d", 7 }, { "%.0d", 0 },
    { "%hd", 70000 }, { "%hhd", 300 }, { "%hhx", 0x1ff },
    { "%u", 0u }, { "%u", 4294967295u }, { "%o", 0u }, { "%#o", 8u },
    { "%x", 255u }, { "%X", 0xdeadbeefu }, { "%#x", 255u }, { "%#X", 0u }, { "%02x", 5u }, { "%02x", 0xabcu },
    { "%08x", 0xabcu }, { "%040x", 1u },
    { "%ld", LONG_MIN }, { "%#ld", 5L }, { "%lu", ULONG_MAX }, { "%08lx", 0xdeadbeefUL }, { "%08lx", ULONG_MAX },
    { "%lld", LLONG_MAX }, { "%lld", LLONG_MIN }, { "%llu", ULLONG_MAX }, { "%llx", ULLONG_MAX },
    { "%zu", 12345UL }, { "%zd", -3L }, { "%jd", LLONG_MIN }, { "%td", -9L },
    { "%c", 'A' }, { "%5c|", 'z' }, { "%-3c|", '#' },
    { "%f", 0.1 }, { "%f", -0.0 }, { "%f", 1e300 }, { "%f", notANumber }, { "%f", infinity }, { "%F", -infinity }, { "%f", -1.5 },
    { "%.f", 2.5 }, { "%.f", 3.5 }, { "%.2f", 3.14159 }, { "%.2f", -0.005 }, { "%10.3f|", 2.0 }, { "%-10.1f|", -2.25 },
    { "%+f", 0.0 }, { "%08.2f", -3.5 }, { "%#.0f", 3.0 }, { "%lf", 0.1 },
    { "%g", 0.0001 }, { "%g", 1e-5 }, { "%g", 123456789.0 }, { "%G", 1e-10 }, { "%#g", 1.0 }, { "%g", notANumber },
    { "%.17g", 0.1 }, { "%.17g", 1e300 }, { "%.17g", -0.0 },
    { "%e", 12345.678 }, { "%e", 0.0 }, { "%E", 1e-300 }, { "%.0e", 5e-324 }, { "%a", 1.0 },
    { "%*d|", 42, { 6 } }, { "%*d|", 42, { -6 } }, { "%.*f", 3.14159, { 3 } }, { "%.*f", 3.14159, { -1 } },
    { "%*.*f|", 2.5, { 10, 2 } }, { "%*.*f|", 2.5, { -10, 0 } }, { "%0*x", 0xbeu, { 8 } },
};

TEST(Format, NumericDirectivesPrintWhatSnprintfPrints)
{
    for (const NumericCase& c : numericCases) {
        // visit instantiates the lambda for the held alternative, so ns::format and snprintf see
        // the same C++ type. When stars are present, their ints go first in both calls.
        std::visit([&](auto value) {
            std::string ours, theirs;
            if (c.stars.empty()) {
                ours = ns::format(c.format, value);
                theirs = printed(c.format, value);
            } else if (c.stars.size() == 1) {
                ours = ns::format(c.format, c.stars[0], value);
                theirs = printed(c.format, c.stars[0], value);
            } else {
                ours = ns::format(c.format, c.stars[0], c.stars[1], value);
                theirs = printed(c.format, c.stars[0], c.stars[1], value);
            }
            EXPECT_EQ(ours, theirs) << c.format;
        },
            c.value);
    }
}

// "%.300e" alone yields over 300 characters and "%400d" yields 400, so the output must grow beyond
// its first buffer and still match.
TEST(Format, LongOutputGrowsPastTheScratchBuffer)
{
    EXPECT_EQ(ns::format("%f|%.300e", -1e300, 1.0), printed("%f|%.300e", -1e300, 1.0));
    EXPECT_EQ(ns::format("%400d", 1), printed("%400d", 1));
}

// Arguments of another type than the length modifier names are cast to that type first.
TEST(Format, ArgumentsAreCastToTheTypeTheLengthModifierNames)
{
    // Each expected text follows a cast to the directive's type. 4294967297 as int keeps the low
    // 32 bits, giving 1. 3000000000U as int is 3000000000 − 4294967296 = −1294967296. 200 as
    // signed char is 200 − 256 = −56. bool and enum print their integer values, an int under %f
    // becomes 3.0, and ULLONG_MAX as double rounds to 2^64, printed as 18446744073709551616.
    struct Case {
        std::string ours;
        std::string expected;
    };
    enum class Status { Delivered = 3 };
    const Case cases[] = {
        { ns::format("%d", 4294967297LL), "1" },
        { ns::format("%d", 3000000000U), "-1294967296" },
        { ns::format("%u", -1), "4294967295" },
        { ns::format("%llu", -1), "18446744073709551615" },
        { ns::format("%lld", 4294967295U), "4294967295" },
        { ns::format("%lx", -1), "ffffffffffffffff" },
        { ns::format("%hhd", 200U), "-56" },
        { ns::format("%qd", LLONG_MIN), "-9223372036854775808" },
        { ns::format("%d/%d", true, false), "1/0" },
        { ns::format("%d", static_cast<short>(-2)), "-2" },
        { ns::format("%c%c", 'o', static_cast<unsigned char>('k')), "ok" },
        { ns::format("%d", Status::Delivered), "3" },
        { ns::format("%.1f", 3), "3.0" },
        { ns::format("%.0f", ULLONG_MAX), "18446744073709551616" },
        { ns::format("%g", 0.1f), printed("%g", static_cast<double>(0.1f)) },
        { ns::format("%.20Lf", 0.1), printed("%.20Lf", static_cast<long double>(0.1)) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ours, c.expected);
}

// For each kind, nullptr included, %@ must print exactly what describe(value) gives.
TEST(Format, ObjectsPrintTheirDescription)
{
    auto dictionary = ns::MutableDictionary::create();
    dictionary->setObject(ns::str("深圳"), "city");
    dictionary->setObject(ns::num(2), "count");
    const ns::Id values[] = {
        ns::str("héllo 快递"),
        ns::Number::yes(),
        ns::num(42),
        ns::num(0.1),
        ns::DecimalNumber::decimalNumberWithString("12.50"),
        ns::Null::null(),
        nullptr,
        ns::Data::create({ 0x0a, 0x1b }),
        ns::Array::create({ ns::str("a"), ns::num(1) }),
        dictionary,
        ns::Date::withTimeIntervalSinceReferenceDate(0),
        ns::Error::withDescription(ns::NSURLErrorDomain, -1001, "timed out"),
    };
    for (const ns::Id& value : values)
        EXPECT_EQ(ns::format("%@", value), ns::describe(value));

    // Shows three describe forms literally: Null prints "<null>", an empty Id prints "(null)", and
    // Data prints its bytes in hex inside angle brackets.
    EXPECT_EQ(ns::format("%@ %@ %@", ns::Null::null(), ns::Id(), ns::Data::create({ 0x0a, 0x1b })), "<null> (null) <0a1b>");
    // Every way of holding an object reaches %@.
    auto text = ns::str("x");
    const ns::Object* raw = text.get();
    const ns::String& reference = *text;
    std::shared_ptr<const ns::String> constant = text;
    // A shared_ptr, a raw pointer, a reference and a shared_ptr to const all print the object; a
    // bare nullptr prints "(null)".
    EXPECT_EQ(ns::format("%@%@%@%@%@", text, raw, reference, constant, nullptr), "xxxx(null)");
}

namespace geometry {
struct Rect {
    double x, y, width, height;
};
// A free describeForFormat next to the type is what %@ uses to print a value that is not an
// object.
std::string describeForFormat(const Rect& rect)
{
    // Doubled braces are plain text to format; only % begins a directive.
    return ns::format("{{%g, %g}, {%g, %g}}", rect.x, rect.y, rect.width, rect.height);
}
} // namespace geometry

TEST(Format, ValuesWithDescribeForFormatPrintThroughObjectDirective)
{
    EXPECT_EQ(ns::format("frame %@", geometry::Rect { 0, 20, 320, 460 }), "frame {{0, 20}, {320, 460}}");
}

// Objects pad and cut by UTF-16 code units and never split a character.
TEST(Format, ObjectWidthAndPrecisionCountCharacters)
{
    // Width and precision count UTF-16 code units: "中文" is two, so width 6 adds four spaces. In
    // "ab😀c" the emoji takes two units. Precision 3 would end inside it, so the text stops after
    // "ab", and width 5 then pads it with three spaces. Precision 4 keeps the emoji whole.
    struct Case {
        const char* format;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "%-6@|", "中文", "中文    |" },
        { "%6@|", "中文", "    中文|" },
        { "%.1@|", "中文", "中|" },
        { "%5.3@|", "ab😀c", "   ab|" },
        { "%.4@|", "ab😀c", "ab😀|" },
        { "%.0@|", "abc", "|" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ns::format(c.format, ns::str(c.text)), c.expected) << c.format;
}

TEST(Format, CStringsPrintLikeSnprintf)
{
    std::string owned = "parcel";
    std::string_view cut = std::string_view("abcdef").substr(0, 3);
    const char* null = nullptr;
    // std::string and string_view print under %s like literals do; a null char pointer prints
    // "(null)".
    EXPECT_EQ(ns::format("%s|%s|%s", "lit", owned, cut), "lit|parcel|abc");
    EXPECT_EQ(ns::format("%s", null), "(null)");
    // Padding, cutting and the 0 flag on strings are compared with snprintf rather than with fixed
    // text.
    EXPECT_EQ(ns::format("%.4s|%-8s|%8s|%08s", "abcdefg", "ab", "ab", "ab"),
        printed("%.4s|%-8s|%8s|%08s", "abcdefg", "ab", "ab", "ab"));
    EXPECT_EQ(ns::format("%*.*s|", 6, 2, owned), printed("%*.*s|", 6, 2, owned.c_str()));
    EXPECT_EQ(ns::format("%*.*s|", -6, 2, owned), printed("%*.*s|", -6, 2, owned.c_str()));
    // A precision reads no further than it allows, so unterminated characters are fine.
    const char unterminated[3] = { 'a', 'b', 'c' };
    EXPECT_EQ(ns::format("%.2s", static_cast<const char*>(unterminated)), "ab");
}

TEST(Format, TextAroundDirectives)
{
    // %% prints one percent sign, and text around directives, non-ASCII included, passes through
    // unchanged.
    EXPECT_EQ(ns::format("订单%@共%d件，完成100%%。", ns::str("SF1024"), 3), "订单SF1024共3件，完成100%。");
    EXPECT_EQ(ns::format("%@/%@?k=%d", ns::str("https://example.test"), ns::str("track"), 7), "https://example.test/track?k=7");
    EXPECT_EQ(ns::format("无参数"), "无参数");
    EXPECT_EQ(ns::format("%%%%"), "%%");
    EXPECT_EQ(ns::format(""), "");
}

// One fault row. Its arguments are built directly as format_detail::Argument values, so any
// mismatch between type and directive can be written down. reason only has to appear somewhere
// inside the exception's reason.
struct FaultCase {
    const char* format;
    std::vector<ns::format_detail::Argument> arguments;
    const char* reason;  // part of the debug exception's reason
    const char* lenient; // what a release build prints
};

// Global so that arguments(word) can borrow it for the whole test.
const std::shared_ptr<ns::String> word = ns::str("w");

// Arguments borrow: pass only values that outlive the list (literals, globals, numbers).
std::vector<ns::format_detail::Argument> arguments(auto... values)
{
    return { ns::format_detail::makeArgument(values)... };
}

TEST(Format, FaultsRaiseInDebugAndPrintTheDirectiveLeniently)
{
    using ns::format_detail::Checking;
    // In lenient mode a faulty directive prints as written while the rest still formats. The
    // faulty directive still uses up its argument: "%@ %d" with 5 and 6 gives "%@ 6". A missing
    // argument leaves "%d" in place, and an extra argument is dropped. Positional "%1$d", length
    // modifiers on %s, %d and %f, and numbers or '*' values outside int are refused.
    const FaultCase cases[] = {
        { "a%kb", arguments(), "%k (argument 1) is not a known conversion", "a%kb" },
        { "%d and %d", arguments(1), "%d (argument 2) has no argument", "1 and %d" },
        { "%d", arguments("x"), "%d (argument 1) expects an integer, got a C string", "%d" },
        { "%@ %d", arguments(5, 6), "%@ (argument 1) expects an object, got an integer", "%@ 6" },
        { "%s", arguments(word), "%s (argument 1) expects a C string, got an object", "%s" },
        { "%f", arguments(word), "%f (argument 1) expects a floating-point number", "%f" },
        { "%c", arguments(1.5), "%c (argument 1) expects a character", "%c" },
        { "%*d", arguments(1.5, 2), "%*d (argument 1) expects an int for '*'", "%*d" },
        { "%d", arguments(1, 2), "2 arguments given, the format uses 1", "1" },
        { "100%", arguments(), "% (argument 1) is incomplete", "100%" },
        { "%ls", arguments("x"), "%ls (argument 1) has a length modifier", "%ls" },
        { "%Ld", arguments(1), "%Ld (argument 1) has a length modifier", "%Ld" },
        { "%hf", arguments(1.0), "%hf (argument 1) has a length modifier", "%hf" },
        { "%1$d", arguments(1), "is not a known conversion", "%1$d" },
        { "%99999999999d", arguments(1), "beyond the int range", "%99999999999d" },
        { "%*d", arguments(INT_MIN, 1), "beyond the int range", "%*d" },
    };
    // Each row runs twice. Raise must throw NSInvalidArgumentException whose reason holds the
    // row's fragment; Lenient must return the row's text without throwing.
    for (const FaultCase& c : cases) {
        try {
            ns::format_detail::formatArguments(c.format, c.arguments, Checking::Raise);
            ADD_FAILURE() << c.format << " did not raise";
        } catch (const ns::Exception& exception) {
            EXPECT_EQ(exception.name(), ns::NSInvalidArgumentException);
            EXPECT_NE(exception.reason().find(c.reason), std::string::npos) << exception.reason();
        }
        EXPECT_EQ(ns::format_detail::formatArguments(c.format, c.arguments, Checking::Lenient), c.lenient) << c.format;
    }
}

#ifndef NDEBUG
// Compiled only without NDEBUG, where plain ns::format raises: on a missing argument and on a
// string under %d.
TEST(Format, DebugBuildsRaiseByDefault)
{
    EXPECT_THROW(ns::format("%d"), ns::Exception);
    EXPECT_THROW(ns::format("%d", "text"), ns::Exception);
}
#endif

} // namespace
