/*
 * Tests how the platform reads numbers from text and converts between kinds of number. A string's
 * int, long long, unsigned, double, float and bool readings take the leading number after
 * whitespace, ignore what follows, and hold at each type's ends. DecimalNumber keeps up to 38
 * significant digits and moves trailing zeros into an exponent that must stay within -128 to 127.
 * It rounds a 39th digit half up, and parses only whole, valid text, giving null otherwise.
 * wholeNumber gives an integer only when a number is exactly one of the type's values, while
 * clampedWhole cuts toward zero and clamps.
 */
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/whole_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(StringNumeric, IntegerReadings)
{
    struct Case {
        const char* text;
        int intValue;
        long long longLongValue;
        unsigned long long unsignedValue;
    };
    // Integer readings take whitespace, a sign right before the digits and decimal digits only,
    // stopping at the first other character. So "12abc" is 12, "1.9" is 1 and "0x1A" is 0, the
    // digit before x. Text with no digits there gives 0. Each reading saturates in its own type:
    // "2147483648" gives INT_MAX from intValue but 2147483648 from longLongValue.
    // unsignedLongLongValue turns any negative text into 0, and anything past 18446744073709551615
    // into ULLONG_MAX.
    const Case cases[] = {
        { "12abc", 12, 12, 12 },
        { " -7", -7, -7, 0 },
        { "\t\n +5", 5, 5, 5 },
        { "", 0, 0, 0 },
        { "abc", 0, 0, 0 },
        { "- 5", 0, 0, 0 },
        { "--5", 0, 0, 0 },
        { "0x1A", 0, 0, 0 },
        { "1.9", 1, 1, 1 },
        { "-1", -1, -1, 0 },
        { "2147483647", INT_MAX, 2147483647LL, 2147483647ULL },
        { "2147483648", INT_MAX, 2147483648LL, 2147483648ULL },
        { "-2147483648", INT_MIN, -2147483648LL, 0 },
        { "-2147483649", INT_MIN, -2147483649LL, 0 },
        { "9223372036854775807", INT_MAX, LLONG_MAX, 9223372036854775807ULL },
        { "9223372036854775808", INT_MAX, LLONG_MAX, 9223372036854775808ULL },
        { "-9223372036854775808", INT_MIN, LLONG_MIN, 0 },
        { "-9223372036854775809", INT_MIN, LLONG_MIN, 0 },
        { "18446744073709551615", INT_MAX, LLONG_MAX, ULLONG_MAX },
        { "18446744073709551616", INT_MAX, LLONG_MAX, ULLONG_MAX },
        { "-99999999999999999999999", INT_MIN, LLONG_MIN, 0 },
        { "00042", 42, 42, 42 },
    };
    for (const Case& c : cases) {
        auto text = ns::str(c.text);
        EXPECT_EQ(text->intValue(), c.intValue) << '"' << c.text << '"';
        EXPECT_EQ(text->longLongValue(), c.longLongValue) << '"' << c.text << '"';
        EXPECT_EQ(text->unsignedLongLongValue(), c.unsignedValue) << '"' << c.text << '"';
    }
}

TEST(StringNumeric, DoubleReadings)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    // Doubles read decimal notation only, so "inf", "nan" and hex give 0. A point needs a digit on
    // at least one side, so "." is 0. An e with no exponent digits is left unread, so "1e" and
    // "1e+" are 1. Overflow gives signed infinity and underflow gives zero; a zero mantissa stays
    // 0 however large the exponent. Thirty digits round to the nearest double, and the smallest
    // subnormal still reads exactly.
    const Case cases[] = {
        { "1.5e3", 1500 },
        { ".5", 0.5 },
        { "-.5e-1", -0.05 },
        { "  3.25xyz", 3.25 },
        { "5.", 5 },
        { "0.1", 0.1 },
        { "123456789012345678901234567890", 1.2345678901234568e29 },
        { "1e", 1 },
        { "1e+", 1 },
        { "2E-2", 0.02 },
        { "inf", 0 },
        { "-infinity", 0 },
        { "nan", 0 },
        { "0x1p3", 0 },
        { ".", 0 },
        { "", 0 },
        { "1e400", infinity },
        { "-1e400", -infinity },
        { "1e-400", 0 },
        { "0e99999999999", 0 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ns::str(c.text)->doubleValue(), c.value) << '"' << c.text << '"';
    // EXPECT_EQ can't tell -0 from 0, so signbit checks that underflow and "-0" keep the minus
    // sign.
    EXPECT_TRUE(std::signbit(ns::str("-1e-400")->doubleValue()));
    EXPECT_TRUE(std::signbit(ns::str("-0")->doubleValue()));
    // floatValue rounds to float, so "0.1" equals 0.1f rather than the double 0.1; 1e39 is past
    // float's largest value and gives infinity.
    EXPECT_EQ(ns::str("0.1")->floatValue(), 0.1f);
    EXPECT_EQ(ns::str("1e39")->floatValue(), std::numeric_limits<float>::infinity());
}

TEST(StringNumeric, BoolReadings)
{
    struct Case {
        const char* text;
        bool value;
    };
    // boolValue is true for text that, after whitespace, starts with y, Y, t or T, or with a
    // signed whole number that isn't zero. Only the whole part counts, so "0.5" and "-0" are
    // false. A lone sign or a doubled sign reads no number and is false.
    const Case cases[] = {
        { "  +0001", true }, { "00", false }, { "yes", true }, { "YES", true }, { "true", true }, { "T", true },
        { "-5", true }, { "9", true }, { "0.5", false }, { "", false }, { "   ", false }, { "no", false },
        { "false", false }, { "-0", false }, { "+", false }, { "x1", false }, { "\n\ty", true }, { "+-1", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ns::str(c.text)->boolValue(), c.value) << '"' << c.text << '"';
}

// Builds a run of '0' characters for the long expected texts below.
std::string zeros(size_t count)
{
    return std::string(count, '0');
}

TEST(DecimalNumber, TextRoundTripsToCanonicalText)
{
    const std::string digits38 = "12345678901234567890123456789012345678";
    struct Case {
        std::string text;
        std::string canonical;
    };
    // stringValue writes plain positional digits, never an exponent. Trailing fractional zeros and
    // a trailing point are dropped, and zero has no sign. Leading whitespace and a plus are
    // accepted on input. "1e-128" gives a point, 127 zeros and a 1.
    const Case cases[] = {
        { "1500", "1500" },
        { "1.5e3", "1500" },
        { "0.001", "0.001" },
        { "-12.50", "-12.5" },
        { "+3", "3" },
        { " \t7.25", "7.25" },
        { "0", "0" },
        { "-0", "0" },
        { "000.000", "0" },
        { "-0e999", "0" },
        { ".5", "0.5" },
        { "5.", "5" },
        { "1E+2", "100" },
        { "1e50", "1" + zeros(50) },
        { "1e-128", "0." + zeros(127) + "1" },
        { "123.456e-2", "1.23456" },
        { digits38, digits38 },
        { digits38 + "e-20", "123456789012345678.90123456789012345678" },
        // A 39th digit rounds half up; the dropped place moves into the exponent.
        { digits38 + "4", digits38 + "0" },
        { digits38 + "5", "12345678901234567890123456789012345679" + zeros(1) },
        { digits38 + "49999", "12345678901234567890123456789012345678" + zeros(5) },
        { "-" + digits38 + "5", "-12345678901234567890123456789012345679" + zeros(1) },
        { std::string(39, '9'), "1" + zeros(39) },
        { "0.000" + digits38 + "9", "0.000" + std::string("12345678901234567890123456789012345679") },
    };
    // Worked rounding: digits38 + "5" has 39 digits, so the dropped 5 rounds the final 8 up to 9
    // and the exponent becomes 1, leaving one zero at the end. Thirty-nine nines carry all the
    // way, giving 1 and 39 zeros. In the last row the zeros after the point are not significant,
    // so the appended 9 is the 39th digit and rounds the 8 before it up.
    for (const Case& c : cases) {
        auto decimal = ns::DecimalNumber::decimalNumberWithString(c.text);
        ASSERT_TRUE(decimal) << '"' << c.text << '"';
        EXPECT_EQ(decimal->stringValue(), c.canonical) << '"' << c.text << '"';
        // description gives the same canonical text as stringValue.
        EXPECT_EQ(decimal->description(), c.canonical);
    }
}

TEST(DecimalNumber, KeepsNormalisedDigitsAndExponent)
{
    struct Case {
        const char* text;
        const char* digits;
        int exponent;
        bool negative;
    };
    // Digits are kept without trailing zeros, which move into the exponent: 1500 is 15 × 10^2, and
    // 10e-129 becomes 1 × 10^-128, back in range. Zero is stored with no digits, exponent 0 and no
    // sign, so "-0" is not negative.
    const Case cases[] = {
        { "1500", "15", 2, false },
        { "-0.0012", "12", -4, true },
        { "-0", "", 0, false },
        { "10e-129", "1", -128, false },
    };
    for (const Case& c : cases) {
        auto decimal = ns::DecimalNumber::decimalNumberWithString(c.text);
        ASSERT_TRUE(decimal) << c.text;
        EXPECT_EQ(decimal->digits(), c.digits) << c.text;
        EXPECT_EQ(decimal->exponent(), c.exponent) << c.text;
        EXPECT_EQ(decimal->isNegative(), c.negative) << c.text;
    }
}

// The exponent is checked after trailing zeros have moved into it and after rounding.
TEST(DecimalNumber, ExponentLimitsAndInvalidTextGiveNil)
{
    const std::string digits38 = "12345678901234567890123456789012345678";
    struct Case {
        std::string text;
        bool valid;
    };
    // Valid exponents run from -128 to 127 once digits are normalised: 0.1e128 is 1e127, and
    // 10e-129 is 1e-128. Thirty-eight digits and a 9 round up to 38 digits with the exponent one
    // higher, 128, which is out of range. Unlike the string readings, the whole text must parse.
    // Trailing spaces, a comma, a second point, a bare e, text with no digits and overlong
    // exponents all give null.
    const Case cases[] = {
        { "1e127", true },
        { "0.1e128", true },
        { digits38 + "e127", true },
        { "1e-128", true },
        { "10e-129", true },
        { "1e128", false },
        { "10e127", false },
        { digits38 + "9e127", false }, // rounding adds a place
        { "1e-129", false },
        { "0.1e-128", false },
        { "1e-200", false },
        { "1e999999999999999999999", false },
        { "1e-999999999999999999999", false },
        { "", false }, { " ", false }, { "abc", false }, { ".", false }, { "-", false }, { "1.2.3", false },
        { "1e", false }, { "1e+", false }, { "--1", false }, { "+-1", false }, { "1 2", false }, { "3 ", false },
        { "1,5", false }, { "inf", false }, { "nan", false }, { "NaN", false }, { "0x10", false }, { "e5", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ns::DecimalNumber::decimalNumberWithString(c.text) != nullptr, c.valid) << '"' << c.text << '"';
}

TEST(DecimalNumber, FromMantissa)
{
    // fromMantissa(mantissa, exponent, negative) stands for mantissa × 10^exponent: 15 with 2 is
    // 1500, and UINT64_MAX with -5 puts the point five digits from the right.
    EXPECT_EQ(ns::DecimalNumber::fromMantissa(15, 2, false)->stringValue(), "1500");
    EXPECT_EQ(ns::DecimalNumber::fromMantissa(UINT64_MAX, -5, true)->stringValue(), "-184467440737095.51615");
    // A zero mantissa gives zero whatever the exponent, even 200, which would otherwise be out of
    // range.
    EXPECT_EQ(ns::DecimalNumber::fromMantissa(0, 200, true), ns::DecimalNumber::zero());
    // 100 with 125 normalises to 1 with 127 and is accepted. With 126 it would need 128, so the
    // result is null, and 1 with -129 falls below the range.
    EXPECT_EQ(ns::DecimalNumber::fromMantissa(100, 125, false)->stringValue(), "1" + zeros(127));
    EXPECT_FALSE(ns::DecimalNumber::fromMantissa(100, 126, false));
    EXPECT_FALSE(ns::DecimalNumber::fromMantissa(1, -129, false));
}

TEST(DecimalNumber, ConstantsAndDirectConstruction)
{
    EXPECT_EQ(ns::DecimalNumber::zero()->stringValue(), "0");
    EXPECT_EQ(ns::DecimalNumber::one()->stringValue(), "1");
    // NaN reads as "NaN", as a double NaN, and as 0 from both integer readings.
    const auto& nan = ns::DecimalNumber::notANumber();
    EXPECT_TRUE(nan->isNaN());
    EXPECT_EQ(nan->stringValue(), "NaN");
    EXPECT_TRUE(std::isnan(nan->doubleValue()));
    EXPECT_EQ(nan->longLongValue(), 0);
    EXPECT_EQ(nan->unsignedLongLongValue(), 0u);

    using Token = ns::DecimalNumber::DecimalToken;
    // The constructor normalises too: "001500" with exponent -1 is 1500 × 10^-1, shown as -150
    // since the fourth argument sets the sign. A non-digit character, or an exponent of 128,
    // throws instead of making a number.
    EXPECT_EQ(ns::DecimalNumber(Token {}, "001500", -1, true, false).stringValue(), "-150");
    EXPECT_THROW(ns::DecimalNumber(Token {}, "1x", 0, false, false), ns::Exception);
    EXPECT_THROW(ns::DecimalNumber(Token {}, "1", 128, false, false), ns::Exception);
}

TEST(DecimalNumber, IntegerAndDoubleValues)
{
    struct Case {
        const char* text;
        long long longLongValue;
        unsigned long long unsignedValue;
        double doubleValue;
    };
    // Integer readings cut toward zero, so 12.9 gives 12 and -0.5 gives 0. They hold at the type's
    // ends, and unsignedLongLongValue gives 0 for any negative. doubleValue must match the double
    // the compiler reads from the same literal, including 1e-128 and a 38-digit mantissa with
    // exponent 127.
    const Case cases[] = {
        { "12.9", 12, 12, 12.9 },
        { "-12.9", -12, 0, -12.9 },
        { "0.5", 0, 0, 0.5 },
        { "-0.5", 0, 0, -0.5 },
        { "0.1", 0, 0, 0.1 },
        { "1e30", LLONG_MAX, ULLONG_MAX, 1e30 },
        { "-1e30", LLONG_MIN, 0, -1e30 },
        { "9223372036854775807", LLONG_MAX, 9223372036854775807ULL, 9223372036854775807.0 },
        { "-9223372036854775808", LLONG_MIN, 0, -9223372036854775808.0 },
        { "-9223372036854775809", LLONG_MIN, 0, -9223372036854775809.0 },
        { "18446744073709551615.99", LLONG_MAX, ULLONG_MAX, 18446744073709551615.99 },
        { "1e-128", 0, 0, 1e-128 },
        { "12345678901234567890123456789012345678e127", LLONG_MAX, ULLONG_MAX, 12345678901234567890123456789012345678e127 },
    };
    for (const Case& c : cases) {
        auto decimal = ns::DecimalNumber::decimalNumberWithString(c.text);
        ASSERT_TRUE(decimal) << c.text;
        EXPECT_EQ(decimal->longLongValue(), c.longLongValue) << c.text;
        EXPECT_EQ(decimal->unsignedLongLongValue(), c.unsignedValue) << c.text;
        EXPECT_EQ(decimal->doubleValue(), c.doubleValue) << c.text;
    }
}

TEST(DecimalNumber, CompareIsExact)
{
    using ns::ComparisonResult;
    struct Case {
        const char* a;
        const char* b;
        ComparisonResult expected;
    };
    // Comparison is on exact values: 0.30000000000000000000000000000000000001 is above 0.3 though
    // both round to the same double, and 1e-128 is above zero. Trailing zeros and the sign of zero
    // don't change the result.
    const Case cases[] = {
        { "0.1", "0.10", ComparisonResult::Same },
        { "1e-128", "0", ComparisonResult::Descending },
        { "-1e-128", "0", ComparisonResult::Ascending },
        { "-0", "0", ComparisonResult::Same },
        { "1.5", "1.25", ComparisonResult::Descending },
        { "-1.5", "-1.25", ComparisonResult::Ascending },
        { "2", "10", ComparisonResult::Ascending },
        { "-2", "-10", ComparisonResult::Descending },
        { "0.12", "0.123", ComparisonResult::Ascending },
        { "100", "99.999999", ComparisonResult::Descending },
        { "12345678901234567890123456789012345678", "12345678901234567890123456789012345677", ComparisonResult::Descending },
        { "0.30000000000000000000000000000000000001", "0.3", ComparisonResult::Descending },
        { "-5", "3", ComparisonResult::Ascending },
    };
    for (const Case& c : cases) {
        auto a = ns::DecimalNumber::decimalNumberWithString(c.a);
        auto b = ns::DecimalNumber::decimalNumberWithString(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->compareDecimal(*b), c.expected) << c.a << " vs " << c.b;
        // The cast relies on Ascending and Descending being negatives of each other and Same being
        // 0; swapping the operands must flip the result.
        EXPECT_EQ(b->compareDecimal(*a), static_cast<ComparisonResult>(-static_cast<int>(c.expected))) << c.b << " vs " << c.a;
    }
    // NaN orders before every number and is the same as itself.
    const auto& nan = ns::DecimalNumber::notANumber();
    EXPECT_EQ(nan->compareDecimal(*nan), ComparisonResult::Same);
    EXPECT_EQ(nan->compareDecimal(*ns::DecimalNumber::decimalNumberWithString("-1e127")), ComparisonResult::Ascending);
    EXPECT_EQ(ns::DecimalNumber::zero()->compareDecimal(*nan), ComparisonResult::Descending);
}

// Plain numbers reach a decimal through their text; the shapes that text takes must parse.
TEST(DecimalNumber, ComparesWithPlainNumbers)
{
    auto decimal = [](const char* text) { return ns::DecimalNumber::decimalNumberWithString(text); };
    // 0.1 and 1e100 check a plain double against decimals in plain and exponent form; the last row
    // puts ULLONG_MAX, all twenty digits, one half below the decimal.
    EXPECT_EQ(ns::num(0.1)->compare(*decimal("0.1")), ns::ComparisonResult::Same);
    EXPECT_EQ(ns::num(1e100)->compare(*decimal("1e100")), ns::ComparisonResult::Same);
    EXPECT_EQ(ns::num(-3)->compare(*decimal("-2.5")), ns::ComparisonResult::Ascending);
    EXPECT_EQ(ns::Number::numberWithUnsignedLongLong(ULLONG_MAX)->compare(*decimal("18446744073709551615.5")),
        ns::ComparisonResult::Ascending);
}

} // namespace

// A number is a whole one of a type only when it is exactly such a value: every kind of number
// at each end of int, unsigned and long long, fractions, NaN and booleans.
TEST(WholeNumber, ExactlyTheValuesATypeHolds)
{
    // Wraps a parsed decimal as an Id so it fits the same column as the other numbers.
    auto decimal = [](const char* text) { return ns::Id(ns::DecimalNumber::decimalNumberWithString(text)); };
    using Int = std::optional<int>;
    using Unsigned = std::optional<unsigned>;
    using Long = std::optional<long long>;
    struct Case {
        const char* what;
        ns::Id value;
        Int asInt;
        Unsigned asUnsigned;
        Long asLongLong;
    };
    // The three columns show range ends: INT_MIN fits int and long long but not unsigned, UINT_MAX
    // fits unsigned and long long, and ULLONG_MAX fits none of the three. A double counts only
    // when whole and in range: -0.0 gives 0, and -2^63 gives LLONG_MIN, but 2^63 gives nothing.
    // Decimals count by value, so 1.0003e5 is 100030. YES, text and nil give nothing, even where
    // they look numeric.
    const Case cases[] = {
        { "int max", ns::num(INT_MAX), INT_MAX, INT_MAX, INT_MAX },
        { "int min", ns::num(INT_MIN), INT_MIN, std::nullopt, INT_MIN },
        { "2^31", ns::num(2147483648LL), std::nullopt, 2147483648U, 2147483648LL },
        { "2^32", ns::num(4294967296LL), std::nullopt, std::nullopt, 4294967296LL },
        { "2^32 less one, unsigned", ns::Number::numberWithUnsignedInt(UINT_MAX), std::nullopt, UINT_MAX, UINT_MAX },
        { "2^64 less one", ns::Number::numberWithUnsignedLongLong(ULLONG_MAX), std::nullopt, std::nullopt, std::nullopt },
        { "long long min", ns::num(LLONG_MIN), std::nullopt, std::nullopt, LLONG_MIN },
        { "7.0", ns::num(7.0), 7, 7U, 7LL },
        { "-0.0", ns::num(-0.0), 0, 0U, 0LL },
        { "0.5", ns::num(0.5), std::nullopt, std::nullopt, std::nullopt },
        { "-2^31 as a double", ns::num(-2147483648.0), INT_MIN, std::nullopt, INT_MIN },
        { "2^31 as a double", ns::num(2147483648.0), std::nullopt, 2147483648U, 2147483648LL },
        { "2^63 as a double", ns::num(9223372036854775808.0), std::nullopt, std::nullopt, std::nullopt },
        { "-2^63 as a double", ns::num(-9223372036854775808.0), std::nullopt, std::nullopt, LLONG_MIN },
        { "NaN", ns::num(std::nan("")), std::nullopt, std::nullopt, std::nullopt },
        { "infinity", ns::num(HUGE_VAL), std::nullopt, std::nullopt, std::nullopt },
        { "YES", ns::Number::yes(), std::nullopt, std::nullopt, std::nullopt },
        { "decimal 1.0003e5", decimal("1.0003e5"), 100030, 100030U, 100030LL },
        { "decimal 100030.5", decimal("100030.5"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal -4294967296", decimal("-4294967296"), std::nullopt, std::nullopt, -4294967296LL },
        { "decimal 2^63", decimal("9223372036854775808"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal 10^19 less one", decimal("9999999999999999999"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal -2^63", decimal("-9223372036854775808"), std::nullopt, std::nullopt, LLONG_MIN },
        { "decimal -2^63 less one", decimal("-9223372036854775809"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal -(10^19 less one)", decimal("-9999999999999999999"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal -2^64", decimal("-18446744073709551616"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal 1e30", decimal("1e30"), std::nullopt, std::nullopt, std::nullopt },
        { "decimal 0", decimal("0.000"), 0, 0U, 0LL },
        { "decimal NaN", ns::Id(ns::DecimalNumber::notANumber()), std::nullopt, std::nullopt, std::nullopt },
        { "text", ns::str("7"), std::nullopt, std::nullopt, std::nullopt },
        { "nil", nullptr, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ns::wholeNumber<int>(c.value), c.asInt);
        EXPECT_EQ(ns::wholeNumber<unsigned>(c.value), c.asUnsigned);
        EXPECT_EQ(ns::wholeNumber<long long>(c.value), c.asLongLong);
    }
    // The unsigned 64-bit end, twenty digits long.
    EXPECT_EQ(ns::wholeNumber<unsigned long long>(decimal("18446744073709551615")), ULLONG_MAX);
    EXPECT_EQ(ns::wholeNumber<unsigned long long>(decimal("18446744073709551616")), std::nullopt);
    EXPECT_EQ(ns::wholeNumber<unsigned long long>(decimal("-1")), std::nullopt);
}

// Times and sizes are cut toward zero and held at the type's ends; NaN is 0.
TEST(WholeNumber, ClampedToTheTypesRange)
{
    // 2208988800.9 lies past INT32_MAX, so it holds there; -3.9 cuts toward zero to -3, and
    // 2147483647.9 cuts to INT32_MAX exactly.
    EXPECT_EQ(ns::clampedWhole<int32_t>(2208988800.9), INT32_MAX);
    EXPECT_EQ(ns::clampedWhole<int32_t>(-2208988800.9), INT32_MIN);
    EXPECT_EQ(ns::clampedWhole<int32_t>(-3.9), -3);
    EXPECT_EQ(ns::clampedWhole<int32_t>(2147483647.9), INT32_MAX);
    // -0.5 cuts to 0 for unsigned, and 4294967295.5 cuts to UINT32_MAX.
    EXPECT_EQ(ns::clampedWhole<uint32_t>(-0.5), 0U);
    EXPECT_EQ(ns::clampedWhole<uint32_t>(4294967295.5), UINT32_MAX);
    EXPECT_EQ(ns::clampedWhole<long long>(1e300), LLONG_MAX);
    EXPECT_EQ(ns::clampedWhole<long long>(-HUGE_VAL), LLONG_MIN);
    EXPECT_EQ(ns::clampedWhole<long long>(std::nan("")), 0);
    // Integer inputs clamp as well: ±4294967296 lands on INT_MAX and INT_MIN, -1 becomes 0 for
    // unsigned, and ULLONG_MAX becomes INT_MAX rather than wrapping.
    EXPECT_EQ(ns::clampedWhole<int>(4294967296LL), INT_MAX);
    EXPECT_EQ(ns::clampedWhole<int>(-4294967296LL), INT_MIN);
    EXPECT_EQ(ns::clampedWhole<unsigned>(-1), 0U);
    EXPECT_EQ(ns::clampedWhole<int>(ULLONG_MAX), INT_MAX);
}

