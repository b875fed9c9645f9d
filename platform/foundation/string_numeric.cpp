// String's numeric readings, as the platform reads them: skip leading white space, read the
// longest prefix that parses, answer 0 (or NO) when there is none. Nothing here depends on the
// C locale, so a decimal point is always '.'.
#include "platform/foundation/string.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace ns {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* skipSpace(const char* p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// An optional sign and digits, the magnitude saturated just past what any 64-bit reading needs.
struct IntegerPrefix {
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
};

IntegerPrefix readInteger(std::string_view text)
{
    IntegerPrefix result;
    const char* p = skipSpace(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    if (p < end && (*p == '+' || *p == '-'))
        result.negative = *p++ == '-';
    for (; p < end && isDigit(*p); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (result.magnitude > (ULLONG_MAX - digit) / 10)
            result.overflow = true;
        else
            result.magnitude = result.magnitude * 10 + digit;
    }
    return result;
}

// Clamps a signed reading to [minimum, maximum].
long long clampSigned(const IntegerPrefix& prefix, long long minimum, long long maximum)
{
    if (prefix.negative) {
        unsigned long long limit = static_cast<unsigned long long>(-(minimum + 1)) + 1;
        return prefix.overflow || prefix.magnitude >= limit ? minimum : -static_cast<long long>(prefix.magnitude);
    }
    return prefix.overflow || prefix.magnitude > static_cast<unsigned long long>(maximum) ? maximum
                                                                                       : static_cast<long long>(prefix.magnitude);
}

// Decimal notation only: digits, a fraction, an exponent. "inf", "nan" and hexadecimal read as 0,
// as the platform reads them. Out of range gives ±infinity or ±0, as strtod does.
template <class Real>
Real readReal(std::string_view text)
{
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* start = p;
    // The power of ten of the first significant digit, to tell overflow from underflow.
    long long leading = 0;
    bool significant = false;
    size_t digits = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) {
        if (significant)
            ++leading;
        else if (*p != '0')
            significant = true;
    }
    if (p < end && *p == '.') {
        ++p;
        for (long long place = -1; p < end && isDigit(*p); ++p, ++digits, --place) {
            if (!significant && *p != '0') {
                significant = true;
                leading = place;
            }
        }
    }
    if (digits == 0)
        return 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool exponentNegative = false;
        if (q < end && (*q == '+' || *q == '-'))
            exponentNegative = *q++ == '-';
        if (q < end && isDigit(*q)) {
            long long exponent = 0;
            for (; q < end && isDigit(*q); ++q)
                exponent = std::min(exponent * 10 + (*q - '0'), 1'000'000'000LL);
            leading += exponentNegative ? -exponent : exponent;
            p = q;
        }
    }
    Real value = 0;
    auto [last, error] = std::from_chars(start, p, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        value = leading >= 0 ? std::numeric_limits<Real>::infinity() : Real(0);
    else if (error != std::errc() || last != p)
        value = 0;
    return negative ? -value : value;
}

} // namespace

int String::intValue() const
{
    return static_cast<int>(clampSigned(readInteger(text()), INT_MIN, INT_MAX));
}

long long String::longLongValue() const
{
    return clampSigned(readInteger(text()), LLONG_MIN, LLONG_MAX);
}

// A negative reading is 0 rather than a wrapped-around huge number.
unsigned long long String::unsignedLongLongValue() const
{
    IntegerPrefix prefix = readInteger(text());
    if (prefix.negative)
        return 0;
    return prefix.overflow ? ULLONG_MAX : prefix.magnitude;
}

double String::doubleValue() const
{
    return readReal<double>(text());
}

float String::floatValue() const
{
    return readReal<float>(text());
}

// YES for "Y", "y", "T", "t" or a digit 1-9 after white space, a sign and any zeros.
bool String::boolValue() const
{
    const char* end = m_text + m_length;
    const char* p = skipSpace(m_text, end);
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    while (p < end && *p == '0')
        ++p;
    if (p == end)
        return false;
    char c = *p;
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

} // namespace ns
