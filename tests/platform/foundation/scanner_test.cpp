/*
 * Checks Scanner's number, string and character-set scans, and CharacterSet's membership and
 * trimming, against tables of cases. Each scanner is built from a UTF-8 literal with
 * scannerWithString. By default it skips whitespace and newlines before a scan, compares strings
 * case-insensitively and counts scanLocation in UTF-16 units. A failed scan keeps both the
 * location and the out value as they were, which checkNumbers tests by seeding the out value with
 * a marker the case repeats as its expected value.
 */
#include "platform/foundation/character_set.h"
#include "platform/foundation/scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

using ns::CharacterSet;
using ns::Scanner;

// One row per input. value is what the out variable must hold afterwards, which for a failed scan
// is the marker passed to checkNumbers.
template <class T>
struct NumberCase {
    const char* text;
    bool scans;
    T value;
    size_t location; // after the scan
};

// Runs each case; a failed scan must leave both the out value and the location alone.
template <class T, size_t N>
void checkNumbers(const NumberCase<T> (&cases)[N], bool (Scanner::*scan)(T*), T untouched)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        auto scanner = Scanner::scannerWithString(c.text);
        T value = untouched;
        // Calls the chosen scan method through the member pointer, so one loop serves every
        // numeric type.
        EXPECT_EQ((scanner.get()->*scan)(&value), c.scans);
        if constexpr (std::is_floating_point_v<T>) {
            // An overflowing double is expected as HUGE_VAL and compared exactly, not with a
            // tolerance.
            if (std::isinf(c.value))
                EXPECT_EQ(value, c.value);
            else
                EXPECT_DOUBLE_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(scanner->scanLocation(), c.location);
    }
}

TEST(Scanner, ScanHexInt)
{
    // The 0x or 0X prefix is optional and leading whitespace is skipped. Overflow clamps to
    // UINT_MAX but still consumes every digit: 2 prefix characters plus 16 digits give location
    // 18. A prefix with no hex digit after it scans only the "0", so location 1. No sign is
    // accepted.
    const NumberCase<unsigned> cases[] = {
        { "0x1F", true, 31, 4 },
        { "0X1f", true, 31, 4 },
        { "1F", true, 31, 2 },
        { "  ff zz", true, 255, 4 },
        { "FFFFFFFF", true, UINT_MAX, 8 },
        { "100000000", true, UINT_MAX, 9 },
        { "0x123456789ABCDEF0 rest", true, UINT_MAX, 18 },
        { "0xg", true, 0, 1 },
        { "0x", true, 0, 1 },
        { "x1", false, 7, 0 },
        { "-1", false, 7, 0 },
        { "   ", false, 7, 0 },
        { "", false, 7, 0 },
    };
    checkNumbers(cases, &Scanner::scanHexInt, 7u);
}

TEST(Scanner, ScanHexLongLong)
{
    // The same rules at 64 bits: 0x followed by 17 digits clamps to ULLONG_MAX and ends at
    // location 19.
    const NumberCase<unsigned long long> cases[] = {
        { "0xFFFFFFFFFFFFFFFF", true, ULLONG_MAX, 18 },
        { "0x10000000000000000", true, ULLONG_MAX, 19 },
        { "deadBEEF01", true, 0xdeadbeef01ULL, 10 },
    };
    checkNumbers(cases, &Scanner::scanHexLongLong, 7ULL);
}

TEST(Scanner, ScanSignedIntegersClampAndConsumeOnOverflow)
{
    // One sign is allowed, and it must touch the digits, so "- 5" fails. Overflow clamps to
    // INT_MAX or INT_MIN and consumes all digits: the 20-digit negative ends at location 21.
    // Digits stop at the first non-digit, as in "12abc".
    const NumberCase<int> ints[] = {
        { "42", true, 42, 2 },
        { " \n -17 x", true, -17, 6 },
        { "+5", true, 5, 2 },
        { "007", true, 7, 3 },
        { "2147483647", true, INT_MAX, 10 },
        { "2147483648", true, INT_MAX, 10 },
        { "-2147483648", true, INT_MIN, 11 },
        { "-99999999999999999999", true, INT_MIN, 21 },
        { "12abc", true, 12, 2 },
        { "abc", false, 3, 0 },
        { "-", false, 3, 0 },
        { "- 5", false, 3, 0 },
    };
    checkNumbers(ints, &Scanner::scanInt, 3);

    // The clamp is one past each limit: LLONG_MAX+1 and LLONG_MIN-1 both saturate.
    const NumberCase<long long> longs[] = {
        { "9223372036854775807", true, LLONG_MAX, 19 },
        { "9223372036854775808", true, LLONG_MAX, 19 },
        { "-9223372036854775808", true, LLONG_MIN, 20 },
        { "-9223372036854775809", true, LLONG_MIN, 20 },
    };
    checkNumbers(longs, &Scanner::scanLongLong, 3LL);

    const NumberCase<long> integers[] = { { "-123456789012", true, -123456789012L, 13 } };
    checkNumbers(integers, &Scanner::scanInteger, 3L);
}

TEST(Scanner, ScanDouble)
{
    // An exponent is taken only with digits after it, so "1e" and "1e+" stop at location 1. A
    // trailing dot is consumed ("2." ends at 2). Overflow gives HUGE_VAL. A lone dot, "-.e5", a
    // bare exponent and "inf" all fail with nothing consumed.
    const NumberCase<double> cases[] = {
        { "3.25", true, 3.25, 4 },
        { " -1.5e3x", true, -1500.0, 7 },
        { "+.5", true, 0.5, 3 },
        { "2.", true, 2.0, 2 },
        { "1e", true, 1.0, 1 },
        { "1e+", true, 1.0, 1 },
        { "7E-2", true, 0.07, 4 },
        { "1e400", true, HUGE_VAL, 5 },
        { ".", false, 9.0, 0 },
        { "-.e5", false, 9.0, 0 },
        { "e5", false, 9.0, 0 },
        { "inf", false, 9.0, 0 },
    };
    checkNumbers(cases, &Scanner::scanDouble, 9.0);

    const NumberCase<float> floats[] = { { "0.1", true, 0.1f, 3 } };
    checkNumbers(floats, &Scanner::scanFloat, 9.0f);
}

TEST(Scanner, StringsAreCaseInsensitiveUntilAskedOtherwise)
{
    // "Hello" is 5 units, the skipped space 1 and "ÄBC" 3, so the location after the second scan
    // is 9.
    auto scanner = Scanner::scannerWithString("Hello ÄBC World");
    EXPECT_FALSE(scanner->caseSensitive());
    std::string read;
    // The out string gets the text as it appears in the source, not the pattern's casing, even for
    // the non-ASCII Ä.
    EXPECT_TRUE(scanner->scanString("hello", &read));
    EXPECT_EQ(read, "Hello");
    EXPECT_TRUE(scanner->scanString("äbc", &read));
    EXPECT_EQ(read, "ÄBC");
    scanner->setCaseSensitive(true);
    // The failed case-sensitive scan keeps read and leaves location 9, before the space it would
    // have skipped.
    EXPECT_FALSE(scanner->scanString("world", &read));
    EXPECT_EQ(read, "ÄBC");
    EXPECT_EQ(scanner->scanLocation(), 9u);
    EXPECT_TRUE(scanner->scanString("World"));
    EXPECT_TRUE(scanner->isAtEnd());
}

TEST(Scanner, ScansUpToAStringOrASet)
{
    auto scanner = Scanner::scannerWithString("key = value;next");
    std::string read;
    EXPECT_TRUE(scanner->scanUpToString("=", &read));
    // read stops before "=" and keeps the trailing space, because skipping happens only before a
    // scan.
    EXPECT_EQ(read, "key "); // skipping happens before a scan, not after
    EXPECT_TRUE(scanner->scanString("="));
    EXPECT_TRUE(scanner->scanUpToString(";", &read));
    EXPECT_EQ(read, "value");
    // Already at ";", so nothing is read: false, with read unchanged.
    EXPECT_FALSE(scanner->scanUpToString(";", &read)); // reads nothing
    EXPECT_EQ(read, "value");
    EXPECT_TRUE(scanner->scanString(";"));
    // A delimiter that never appears reads to the end and succeeds.
    EXPECT_TRUE(scanner->scanUpToString("absent", &read));
    EXPECT_EQ(read, "next");
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_FALSE(scanner->scanUpToString("x"));

    // Locations count UTF-16 units: the emoji takes two.
    auto digits = CharacterSet::decimalDigitCharacterSet();
    // 快 and 递 take one unit each and 😀 two, so the digits start at 4 and end at 6.
    scanner = Scanner::scannerWithString("快递😀12 rest");
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(*digits, &read));
    EXPECT_EQ(read, "快递😀");
    EXPECT_EQ(scanner->scanLocation(), 4u);
    EXPECT_TRUE(scanner->scanCharactersFromSet(*digits, &read));
    EXPECT_EQ(read, "12");
    // The space is skipped but "r" is not a digit, so the failed scan leaves location 6, not 7.
    EXPECT_FALSE(scanner->scanCharactersFromSet(*digits, &read));
    EXPECT_EQ(scanner->scanLocation(), 6u);
}

TEST(Scanner, SkippedCharactersAndLocation)
{
    auto scanner = Scanner::scannerWithString("  x");
    // The two spaces were skipped for the attempt, but on failure the location goes back to 0, and
    // "x" keeps the scanner from being at the end.
    EXPECT_FALSE(scanner->scanInt(nullptr));
    EXPECT_EQ(scanner->scanLocation(), 0u);
    EXPECT_FALSE(scanner->isAtEnd());
    // A string of nothing but skippable characters already counts as at the end.
    EXPECT_TRUE(Scanner::scannerWithString(" \t\n ")->isAtEnd());

    scanner = Scanner::scannerWithString(" 5");
    // With no skip set, the leading space blocks the integer.
    scanner->setCharactersToBeSkipped(nullptr);
    EXPECT_FALSE(scanner->scanInt(nullptr));
    scanner->setCharactersToBeSkipped(CharacterSet::characterSetWithCharactersInString(" "));
    int value = 0;
    EXPECT_TRUE(scanner->scanInt(&value));
    EXPECT_EQ(value, 5);

    scanner->setScanLocation(1);
    EXPECT_EQ(scanner->scanLocation(), 1u);
    // " 5" is 2 units long, so 3 lies past the end and raises.
    EXPECT_THROW(scanner->setScanLocation(3), ns::Exception);
}

// One row: a label for the failure message, the set, a code point and whether it belongs.
struct Membership {
    const char* set;
    std::shared_ptr<CharacterSet> characters;
    char32_t character;
    bool member;
};

TEST(CharacterSet, Membership)
{
    auto whitespace = CharacterSet::whitespaceCharacterSet();
    auto newlines = CharacterSet::whitespaceAndNewlineCharacterSet();
    auto digits = CharacterSet::decimalDigitCharacterSet();
    auto letters = CharacterSet::letterCharacterSet();
    auto upper = CharacterSet::uppercaseLetterCharacterSet();
    auto lower = CharacterSet::lowercaseLetterCharacterSet();
    auto alphanumerics = CharacterSet::alphanumericCharacterSet();
    auto listed = CharacterSet::characterSetWithCharactersInString("ab快😀");
    // A range is a start and a length: 0x4E00 + 0x5200 = 0xA000, so 0x9FFF is the last member and
    // 0xA000 the first outside.
    auto range = CharacterSet::characterSetWithRange({ 0x4E00, 0x5200 });
    auto notDigits = digits->invertedSet();
    // Whitespace takes non-ASCII spaces but not newlines, which only the second set adds. Digits
    // include decimal digits beyond ASCII and beyond the BMP but not every digit-like sign, and
    // letters exclude digits, punctuation and emoji.
    const Membership cases[] = {
        { "whitespace", whitespace, ' ', true }, { "whitespace", whitespace, '\t', true },
        { "whitespace", whitespace, 0x3000, true }, { "whitespace", whitespace, 0xA0, true },
        { "whitespace", whitespace, '\n', false }, { "whitespace", whitespace, 'a', false },
        { "whitespace+newline", newlines, '\n', true }, { "whitespace+newline", newlines, '\r', true },
        { "whitespace+newline", newlines, 0x85, true }, { "whitespace+newline", newlines, 0x2028, true },
        { "whitespace+newline", newlines, 0x200B, false },
        { "digits", digits, '7', true }, { "digits", digits, 0x663, true }, { "digits", digits, 0xFF19, true },
        { "digits", digits, 0x1D7CE, true }, { "digits", digits, 0xB2, false }, { "digits", digits, 'a', false },
        { "digits", digits, 0x66A, false },
        { "letters", letters, 'Z', true }, { "letters", letters, U'中', true }, { "letters", letters, U'é', true },
        { "letters", letters, '1', false }, { "letters", letters, 0x663, false }, { "letters", letters, '_', false },
        { "letters", letters, U'😀', false },
        { "upper", upper, 'A', true }, { "upper", upper, U'É', true }, { "upper", upper, U'Ω', true },
        { "upper", upper, 'a', false }, { "upper", upper, U'中', false },
        { "lower", lower, 'a', true }, { "lower", lower, U'é', true }, { "lower", lower, 'A', false },
        { "alphanumerics", alphanumerics, '1', true }, { "alphanumerics", alphanumerics, U'中', true },
        { "alphanumerics", alphanumerics, 0x663, true }, { "alphanumerics", alphanumerics, '-', false },
        { "listed", listed, 'a', true }, { "listed", listed, U'快', true }, { "listed", listed, U'😀', true },
        { "listed", listed, 'c', false }, { "listed", listed, U'递', false },
        { "range", range, 0x4E00, true }, { "range", range, 0x9FFF, true }, { "range", range, 0xA000, false },
        { "range", range, 0x4DFF, false },
        { "inverted", notDigits, '5', false }, { "inverted", notDigits, 'x', true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.characters->characterIsMember(c.character), c.member) << c.set << " U+" << std::hex << static_cast<unsigned>(c.character);
}

TEST(CharacterSet, TrimmingBothEnds)
{
    struct Case {
        const char* text;
        std::shared_ptr<CharacterSet> set;
        const char* expected;
    };
    // Trimming removes set members from both ends only. Under the whitespace-only set, "\n" is not
    // a member, so it stops the trim and stays. An emoji in the set is matched as a whole
    // character. A string made wholly of members trims to empty.
    const Case cases[] = {
        { "  \t递如\n ", CharacterSet::whitespaceAndNewlineCharacterSet(), "递如" },
        { "  \t递如\n ", CharacterSet::whitespaceCharacterSet(), "递如\n" },
        { "x😀abc😀xx", CharacterSet::characterSetWithCharactersInString("x😀"), "abc" },
        { "aaa", CharacterSet::characterSetWithCharactersInString("a"), "" },
        { "", CharacterSet::whitespaceCharacterSet(), "" },
        { "inner space", CharacterSet::whitespaceCharacterSet(), "inner space" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ns::trimming(*ns::str(c.text), *c.set)->utf8(), c.expected) << '"' << c.text << '"';
}

} // namespace
