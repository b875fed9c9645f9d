/*
 * Reads numbers and text out of a String by first copying it into UTF-16 units and keeping a unit
 * index into them. Each public scan starts at afterSkipped(), which only computes the position
 * past the skip set. It then walks forward with the private helpers (code points, digit runs, set
 * membership, unit-by-unit matching) and writes its out value and m_location only once something
 * was read, so a failed scan changes nothing. The integer scans share scanSigned or
 * scanUnsignedHex, which clamp on overflow. Floating-point text is checked here and handed to
 * strtod_l, and text that was read goes back out as UTF-8 through toUTF8.
 */
#include "platform/foundation/scanner.h"
#include "platform/foundation/hex_digit.h"

#include <climits>
#include <cstdlib>
#include <locale.h>
#include <wctype.h>

namespace ns {

namespace {

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// Only ASCII '0' to '9' count as digits, so digits of other scripts end a number.
bool isDigitUnit(char16_t u) { return u >= '0' && u <= '9'; }

// Numbers are read with '.' whatever locale the process runs in.
locale_t numericLocale()
{
    // Made once, on the first call, and shared by every scanner for the life of the process; with
    // LC_NUMERIC from "C", strtod_l takes '.' as the decimal point.
    static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

locale_t caseLocale()
{
    // May be null where the system has no C.UTF-8 locale; folded then leaves non-ASCII units
    // unchanged.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Folds one UTF-16 unit for caseless matching. ASCII is folded by setting bit 0x20 ('A' 0x41
// becomes 'a' 0x61), and other units go through towlower_l. Surrogate halves stay as they are,
// since half a pair is no character. A lowercase form beyond 0xFFFF keeps the original unit, so
// the result always fits in one unit.
char16_t folded(char16_t u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u | 0x20) : u;
    if (isHighSurrogate(u) || isLowSurrogate(u) || !caseLocale())
        return u;
    auto lower = ::towlower_l(u, caseLocale());
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : u;
}

std::string toUTF8(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units
            // are consumed.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUTF8(out, u); // a lone surrogate becomes U+FFFD
    }
    return out;
}

} // namespace

std::shared_ptr<Scanner> Scanner::scannerWithString(std::string_view text)
{
    // String::create turns bytes that are not UTF-8 into U+FFFD, so the scanner always reads valid
    // text.
    return std::make_shared<Scanner>(Token {}, String::create(text));
}

// m_units is filled from m_string, so m_string must stay declared before m_units for this
// initializer order to hold. The default skip set is white space and newlines.
Scanner::Scanner(Token, std::shared_ptr<String> string)
    : m_string(std::move(string))
    , m_units(m_string->utf16())
    , m_skipped(CharacterSet::whitespaceAndNewlineCharacterSet())
{
}

void Scanner::setScanLocation(size_t location)
{
    // A location equal to the length is allowed: it is the end, where every scan fails.
    if (location > m_units.size())
        Exception::raise(NSRangeException, "-[NSScanner setScanLocation:]: Index " + std::to_string(location) + " out of bounds; string length " + std::to_string(m_units.size()));
    m_location = location;
}

bool Scanner::isAtEnd() const
{
    // Looks past the skip set without moving m_location, so asking leaves the scanner where it
    // was.
    return afterSkipped() >= m_units.size();
}

char32_t Scanner::characterAt(size_t position, size_t& length) const
{
    // Callers pass a position below m_units.size(). A high surrogate at the very end, or one
    // before a unit that is not a low surrogate, comes back alone with length 1.
    char32_t u = m_units[position];
    length = 1;
    if (isHighSurrogate(u) && position + 1 < m_units.size() && isLowSurrogate(m_units[position + 1])) {
        length = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (m_units[position + 1] - 0xDC00);
    }
    return u;
}

size_t Scanner::afterSkipped() const
{
    // Only computes where reading starts. The skipped characters are consumed when a successful
    // scan moves m_location past them, never by a failed scan. A null skip set starts reading at
    // m_location itself.
    return m_skipped ? pastCharactersInSet(m_location, *m_skipped) : m_location;
}

size_t Scanner::pastCharactersInSet(size_t position, const CharacterSet& set) const
{
    while (position < m_units.size()) {
        size_t length;
        if (!set.characterIsMember(characterAt(position, length)))
            break;
        position += length;
    }
    return position;
}

size_t Scanner::pastDigits(size_t position, bool hex) const
{
    while (position < m_units.size() && (hex ? isHexDigit(m_units[position]) : isDigitUnit(m_units[position])))
        ++position;
    return position;
}

bool Scanner::matchesAt(size_t position, std::u16string_view text) const
{
    // An empty text never matches, which makes scanString("") fail and scanUpToString("") read to
    // the end.
    if (text.empty() || position + text.size() > m_units.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t a = m_units[position + i];
        char16_t b = text[i];
        // Equal units match in either mode; folding is tried only when they differ and the scanner
        // is case-insensitive.
        if (a != b && (m_case_sensitive || folded(a) != folded(b)))
            return false;
    }
    return true;
}

void Scanner::finish(size_t start, size_t end, std::string* into)
{
    if (into)
        *into = toUTF8(std::u16string_view(m_units).substr(start, end - start));
    m_location = end;
}

bool Scanner::scanSigned(long long minimum, long long maximum, long long& value)
{
    size_t position = afterSkipped();
    bool negative = false;
    // A sign alone is no number: if no digit follows, the scan fails before m_location moves.
    if (position < m_units.size() && (m_units[position] == '+' || m_units[position] == '-'))
        negative = m_units[position++] == '-';
    size_t end = pastDigits(position, false);
    if (end == position)
        return false;
    // The largest magnitude allowed. For a negative number it is the magnitude of `minimum`,
    // computed in unsigned arithmetic since -minimum overflows long long; for INT_MIN that is
    // 2147483648.
    unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(minimum) : static_cast<unsigned long long>(maximum);
    unsigned long long magnitude = 0;
    for (; position < end; ++position) {
        auto digit = static_cast<unsigned>(hexDigitValue(m_units[position]));
        // Tests whether magnitude * 10 + digit > limit without overflowing. Example with INT_MAX
        // and "2147483648": at the last digit, magnitude is 214748364 and (2147483647 - 8) / 10 is
        // 214748363, so the value clamps to 2147483647. m_location still goes to `end`, past every
        // digit.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The unsigned magnitude is negated, so a clamped magnitude of 2147483648 becomes -2147483648
    // for INT_MIN.
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    m_location = end;
    return true;
}

bool Scanner::scanUnsignedHex(unsigned long long maximum, unsigned long long& value)
{
    size_t position = afterSkipped();
    // The prefix counts only when a hex digit follows; otherwise "0" is the number.
    if (position + 2 < m_units.size() && m_units[position] == '0' && (m_units[position + 1] | 0x20) == 'x' && isHexDigit(m_units[position + 2]))
        position += 2;
    size_t end = pastDigits(position, true);
    if (end == position)
        return false;
    unsigned long long result = 0;
    for (; position < end; ++position) {
        auto digit = static_cast<unsigned>(hexDigitValue(m_units[position]));
        // The same overflow test in base 16. With UINT_MAX and "100000000", the ninth digit meets
        // result 0x10000000, which is above (0xFFFFFFFF - 0) / 16 = 0x0FFFFFFF, so the value is
        // UINT_MAX.
        if (result > (maximum - digit) / 16) {
            result = maximum;
            break;
        }
        result = result * 16 + digit;
    }
    value = result;
    m_location = end;
    return true;
}

bool Scanner::scanFloatingPoint(double& value)
{
    size_t start = afterSkipped();
    size_t position = start;
    if (position < m_units.size() && (m_units[position] == '+' || m_units[position] == '-'))
        ++position;
    size_t integerEnd = pastDigits(position, false);
    // Digits on both sides of the point count together: "2." and ".5" each have one and are
    // numbers, while "." alone has none.
    size_t digits = integerEnd - position;
    position = integerEnd;
    if (position < m_units.size() && m_units[position] == '.') {
        size_t fractionEnd = pastDigits(position + 1, false);
        digits += fractionEnd - position - 1;
        position = fractionEnd;
    }
    if (digits == 0)
        return false;
    // An exponent counts only with digits after it.
    if (position < m_units.size() && (m_units[position] | 0x20) == 'e') {
        size_t exponent = position + 1;
        if (exponent < m_units.size() && (m_units[exponent] == '+' || m_units[exponent] == '-'))
            ++exponent;
        // "1e" or "1e+" stops before the 'e', which is left for the next scan.
        size_t exponentEnd = pastDigits(exponent, false);
        if (exponentEnd > exponent)
            position = exponentEnd;
    }
    // The span holds only a sign, ASCII digits, at most one point and a checked exponent. strtod_l
    // therefore sees exactly what was read here, never forms such as "inf" or hex floats.
    std::string text = toUTF8(std::u16string_view(m_units).substr(start, position - start));
    value = ::strtod_l(text.c_str(), nullptr, numericLocale());
    m_location = position;
    return true;
}

bool Scanner::scanInt(int* value)
{
    long long result;
    // Clamped to the int limits, so the narrowing cast below keeps the value. A null `value` still
    // moves the scanner.
    if (!scanSigned(INT_MIN, INT_MAX, result))
        return false;
    if (value)
        *value = static_cast<int>(result);
    return true;
}

bool Scanner::scanInteger(long* value)
{
    long long result;
    if (!scanSigned(LONG_MIN, LONG_MAX, result))
        return false;
    if (value)
        *value = static_cast<long>(result);
    return true;
}

bool Scanner::scanLongLong(long long* value)
{
    long long result;
    if (!scanSigned(LLONG_MIN, LLONG_MAX, result))
        return false;
    if (value)
        *value = result;
    return true;
}

bool Scanner::scanHexInt(unsigned* value)
{
    unsigned long long result;
    // Clamped to UINT_MAX, so the cast to unsigned keeps the value.
    if (!scanUnsignedHex(UINT_MAX, result))
        return false;
    if (value)
        *value = static_cast<unsigned>(result);
    return true;
}

bool Scanner::scanHexLongLong(unsigned long long* value)
{
    unsigned long long result;
    if (!scanUnsignedHex(ULLONG_MAX, result))
        return false;
    if (value)
        *value = result;
    return true;
}

bool Scanner::scanDouble(double* value)
{
    double result;
    if (!scanFloatingPoint(result))
        return false;
    if (value)
        *value = result;
    return true;
}

bool Scanner::scanFloat(float* value)
{
    double result;
    // The text is parsed as a double and only then rounded to float.
    if (!scanFloatingPoint(result))
        return false;
    if (value)
        *value = static_cast<float>(result);
    return true;
}

// Matches unit by unit against the UTF-16 of `text`. `into` gets the scanner's own units, so in
// caseless mode it keeps the case the string had, not the case of `text`.
bool Scanner::scanString(std::string_view text, std::string* into)
{
    size_t start = afterSkipped();
    std::u16string units = toUTF16(text);
    if (!matchesAt(start, units))
        return false;
    finish(start, start + units.size(), into);
    return true;
}

bool Scanner::scanCharactersFromSet(const CharacterSet& set, std::string* into)
{
    size_t start = afterSkipped();
    // Characters of `set` that are also in the skip set were already passed by afterSkipped and
    // are not part of `into`.
    size_t end = pastCharactersInSet(start, set);
    if (end == start)
        return false;
    finish(start, end, into);
    return true;
}

bool Scanner::scanUpToString(std::string_view text, std::string* into)
{
    size_t start = afterSkipped();
    std::u16string units = toUTF16(text);
    size_t end = start;
    // Tries a match at every unit from the start; without a match it reads to the end. The match
    // itself is not consumed: m_location stops just before it.
    while (end < m_units.size() && !matchesAt(end, units))
        ++end;
    // A match right at the start reads nothing and fails.
    if (end == start)
        return false;
    finish(start, end, into);
    return true;
}

bool Scanner::scanUpToCharactersFromSet(const CharacterSet& set, std::string* into)
{
    size_t start = afterSkipped();
    size_t end = start;
    // Steps by whole code points, so a surrogate pair is tested against `set` as one character.
    while (end < m_units.size()) {
        size_t length;
        if (set.characterIsMember(characterAt(end, length)))
            break;
        end += length;
    }
    if (end == start)
        return false;
    finish(start, end, into);
    return true;
}

} // namespace ns
