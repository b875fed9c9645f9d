/*
 * Builds the predefined and custom character sets as predicates over code points, and trims
 * strings with them. Each predefined set is made once, on its first call, and then shared; custom
 * sets capture their data by value inside the predicate. Classification uses fixed tables for
 * digits, whitespace and newlines, plain ASCII tests below 0x80, and the C library's C.UTF-8
 * locale above that. Trimming walks the UTF-8 bytes from both ends, decoding one code point at a
 * time and asking the set about each.
 */
#include "platform/foundation/character_set.h"

#include <algorithm>
#include <bitset>
#include <locale.h>
#include <vector>
#include <wctype.h>

namespace ns {

namespace {

// The C library's Unicode tables; nullptr where the locale is missing, and then only
// ASCII letters are classified.
locale_t unicodeLocale()
{
    // Created once, on the first call, and not freed anywhere here, so every later classification
    // reuses the same handle.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// The first code point (digit zero) of each run of ten Unicode Nd digits (Unicode 14).
constexpr char32_t kDigitZeros[] = {
    0x30, 0x660, 0x6F0, 0x7C0, 0x966, 0x9E6, 0xA66, 0xAE6, 0xB66, 0xBE6, 0xC66, 0xCE6, 0xD66, 0xDE6,
    0xE50, 0xED0, 0xF20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50,
    0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
    0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650,
    0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50,
    0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// Finds the last run start not above c by binary search, then accepts c when it lies fewer than
// ten past it. For 0x665, upper_bound stops after 0x660 and 0x665 - 0x660 = 5, so it is a digit.
// For 0x2F, the first start is already above it, so next is the beginning and the test fails.
bool isDecimalDigit(char32_t c)
{
    auto next = std::upper_bound(std::begin(kDigitZeros), std::end(kDigitZeros), c);
    // upper_bound needs the table sorted in ascending order. The start found is never above c, so
    // the unsigned subtraction cannot wrap.
    return next != std::begin(kDigitZeros) && c - *(next - 1) < 10;
}

// Unicode Zs and tab.
bool isWhitespaceCharacter(char32_t c)
{
    switch (c) {
    case '\t': case ' ': case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // The Zs code points not listed above form the single run U+2000 through U+200A.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isNewline(char32_t c)
{
    // 0x0A to 0x0D covers LF, VT, FF and CR; 0x85 is NEL; 0x2028 and 0x2029 are the line and
    // paragraph separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isLetter(char32_t c)
{
    // OR-ing with 0x20 folds ASCII upper case onto lower case, so one range test covers both. For
    // example, 'Q' (0x51) becomes 'q' (0x71).
    if (c < 0x80)
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    // The C library counts the digits of other scripts as letters; they are digits here.
    auto locale = unicodeLocale();
    // Without the locale no non-ASCII code point is a letter. The upper bound keeps values beyond
    // Unicode out of the C library call.
    return locale && c <= 0x10FFFF && ::iswalpha_l(static_cast<wint_t>(c), locale) && !isDecimalDigit(c);
}

bool isUppercase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    auto locale = unicodeLocale();
    return locale && c <= 0x10FFFF && ::iswupper_l(static_cast<wint_t>(c), locale);
}

bool isLowercase(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z';
    auto locale = unicodeLocale();
    return locale && c <= 0x10FFFF && ::iswlower_l(static_cast<wint_t>(c), locale);
}

// Every set, predefined or built, is constructed here. The Token parameter means a CharacterSet
// can only be made by code that can name it.
std::shared_ptr<CharacterSet> make(CharacterSet::Predicate contains)
{
    return std::make_shared<CharacterSet>(CharacterSet::Token {}, std::move(contains));
}

// Decodes the code point at `pos` of valid UTF-8 and moves past it.
char32_t nextCodePoint(std::string_view text, size_t& pos)
{
    unsigned char lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    // The lead byte tells how many continuation bytes follow, and the mask keeps only its payload
    // bits. For C3 A9: extra is 1, 0x3F >> 1 = 0x1F keeps 0x03, then (0x03 << 6) | 0x29 gives
    // 0xE9.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x3F >> extra);
    // Stops at the end of the text, so a sequence cut short yields its partial value instead of
    // reading past the end.
    for (int i = 0; i < extra && pos < text.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    return c;
}

} // namespace

std::shared_ptr<CharacterSet> CharacterSet::whitespaceCharacterSet()
{
    // A function-local static is built once, and thread-safely, so every caller gets the same
    // shared set.
    static const auto set = make(isWhitespaceCharacter);
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::whitespaceAndNewlineCharacterSet()
{
    static const auto set = make([](char32_t c) { return isWhitespaceCharacter(c) || isNewline(c); });
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::decimalDigitCharacterSet()
{
    static const auto set = make(isDecimalDigit);
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::alphanumericCharacterSet()
{
    static const auto set = make([](char32_t c) { return isLetter(c) || isDecimalDigit(c); });
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::letterCharacterSet()
{
    static const auto set = make(isLetter);
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::uppercaseLetterCharacterSet()
{
    static const auto set = make(isUppercase);
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::lowercaseLetterCharacterSet()
{
    static const auto set = make(isLowercase);
    return set;
}

std::shared_ptr<CharacterSet> CharacterSet::characterSetWithCharactersInString(std::string_view text)
{
    // ASCII in a bit set, the rest sorted for binary search.
    std::bitset<128> ascii;
    std::vector<char32_t> others;
    // Decoding runs over the UTF-8 of the String made from the text, not over the raw input bytes.
    auto valid = String::create(text);
    std::string_view utf8 = valid->utf8();
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c = nextCodePoint(utf8, pos);
        if (c < 128)
            ascii.set(c);
        else
            others.push_back(c);
    }
    // Sorting and removing duplicates makes binary search possible; input such as "ééé" leaves one
    // entry.
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    return make([ascii, others = std::move(others)](char32_t c) {
        return c < 128 ? ascii.test(c) : std::binary_search(others.begin(), others.end(), c);
    });
}

std::shared_ptr<CharacterSet> CharacterSet::characterSetWithRange(Range range)
{
    // The test uses a difference so that location + length is never computed and cannot overflow.
    // With location 0x41 and length 26, 'Z' (0x5A) gives 25 and is in, while '[' gives 26 and is
    // out.
    return make([range](char32_t c) { return c >= range.location && c - range.location < range.length; });
}

std::shared_ptr<CharacterSet> CharacterSet::invertedSet() const
{
    // Copies this set's predicate, so the inverted set does not depend on this object staying
    // alive.
    return make([inner = m_contains](char32_t c) { return !inner(c); });
}

std::shared_ptr<String> trimming(const String& text, const CharacterSet& set)
{
    std::string_view utf8 = text.utf8();
    size_t begin = 0;
    while (begin < utf8.size()) {
        size_t next = begin;
        if (!set.characterIsMember(nextCodePoint(utf8, next)))
            break;
        begin = next;
    }
    size_t end = utf8.size();
    while (end > begin) {
        size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the start of the last code point before
        // end, never going below begin.
        while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
            --start;
        size_t probe = start;
        if (!set.characterIsMember(nextCodePoint(utf8, probe)))
            break;
        // end only ever lands on the start of a code point, so the substring never splits a
        // character. For "  ab " with whitespace, begin becomes 2 and end becomes 4, giving "ab".
        end = start;
    }
    return String::create(utf8.substr(begin, end - begin));
}

} // namespace ns
