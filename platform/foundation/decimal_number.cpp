// Exact decimals: significant digits (at most 38, no leading or trailing zeros) times a power of
// ten from -128 to 127. Everything that would leave that range is nil, never a rounded guess;
// only digits beyond the 38th round (half up), as the platform rounds them.
#include "platform/foundation/number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace ns {

namespace {

constexpr size_t maximumDigits = 38;
constexpr int minimumExponent = -128;
constexpr int maximumExponent = 127;

bool isDecimalChar(char c)
{
    return c >= '0' && c <= '9';
}

// Normalises significant digits without leading zeros; nil when the exponent leaves the range.
std::shared_ptr<DecimalNumber> makeDecimal(std::string digits, long long exponent, bool negative)
{
    if (digits.empty())
        return DecimalNumber::zero();
    if (digits.size() > maximumDigits) {
        bool roundUp = digits[maximumDigits] >= '5';
        exponent += static_cast<long long>(digits.size() - maximumDigits);
        digits.resize(maximumDigits);
        for (size_t i = digits.size(); roundUp && i-- > 0;) {
            roundUp = digits[i] == '9';
            digits[i] = roundUp ? '0' : static_cast<char>(digits[i] + 1);
        }
        if (roundUp) // 99...9 became 100...0: one digit more, its zeros go into the exponent below
            digits.insert(digits.begin(), '1');
    }
    size_t kept = digits.find_last_not_of('0') + 1;
    exponent += static_cast<long long>(digits.size() - kept);
    digits.resize(kept);
    if (exponent < minimumExponent || exponent > maximumExponent)
        return nullptr;
    return makeObject<DecimalNumber>(DecimalNumber::DecimalToken {}, std::move(digits), static_cast<int>(exponent), negative, false);
}

// The integer part's magnitude, saturated at ULLONG_MAX (`overflow` set then).
unsigned long long integerMagnitude(const std::string& digits, int exponent, bool& overflow)
{
    overflow = false;
    long long integerDigits = static_cast<long long>(digits.size()) + exponent;
    unsigned long long magnitude = 0;
    for (long long i = 0; i < integerDigits; ++i) {
        unsigned digit = i < static_cast<long long>(digits.size()) ? static_cast<unsigned>(digits[static_cast<size_t>(i)] - '0') : 0;
        if (magnitude > (ULLONG_MAX - digit) / 10) {
            overflow = true;
            return ULLONG_MAX;
        }
        magnitude = magnitude * 10 + digit;
    }
    return magnitude;
}

} // namespace

DecimalNumber::DecimalNumber(DecimalToken, std::string digits, int exponent, bool negative, bool nan)
    : Number(Kind::Decimal)
    , m_digits(std::move(digits))
    , m_exponent(exponent)
    , m_negative(negative)
    , m_nan(nan)
{
    // The token is public, so hold direct construction to the same invariants as the factories.
    if (m_nan) {
        m_digits.clear();
        m_exponent = 0;
        m_negative = false;
        return;
    }
    if (!std::all_of(m_digits.begin(), m_digits.end(), isDecimalChar))
        Exception::raise(NSInvalidArgumentException, "DecimalNumber: digits \"" + m_digits + "\" are not decimal digits");
    m_digits.erase(0, std::min(m_digits.find_first_not_of('0'), m_digits.size()));
    size_t kept = m_digits.empty() ? 0 : m_digits.find_last_not_of('0') + 1;
    long long normalised = static_cast<long long>(m_exponent) + static_cast<long long>(m_digits.size() - kept);
    m_digits.resize(kept);
    if (m_digits.empty()) {
        m_exponent = 0;
        m_negative = false;
        return;
    }
    if (m_digits.size() > maximumDigits || normalised < minimumExponent || normalised > maximumExponent)
        Exception::raise(NSInvalidArgumentException, "DecimalNumber: " + m_digits + "e" + std::to_string(normalised)
                + " does not fit 38 digits with an exponent from -128 to 127");
    m_exponent = static_cast<int>(normalised);
}

DecimalNumber::DecimalNumber(Normalised, std::string_view digits, int exponent, bool negative)
    : Number(Kind::Decimal)
    , m_digits(digits)
    , m_exponent(exponent)
    , m_negative(negative)
{
}

// The common case of few digits: the significand's trailing zeros go into the exponent by
// arithmetic, and its text is written once.
std::shared_ptr<DecimalNumber> DecimalNumber::withSignificand(uint64_t significand, long long exponent, bool negative)
{
    if (significand == 0)
        return zero();
    while (significand % 10 == 0) {
        significand /= 10;
        ++exponent;
    }
    if (exponent < minimumExponent || exponent > maximumExponent)
        return nullptr;
    char text[20];
    char* end = std::to_chars(text, text + sizeof text, significand).ptr;
    return makeObject<DecimalNumber>(Normalised {}, std::string_view(text, static_cast<size_t>(end - text)), static_cast<int>(exponent), negative);
}

std::shared_ptr<DecimalNumber> DecimalNumber::decimalNumberWithString(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    auto digitsFrom = [&](size_t start) {
        while (i < text.size() && isDecimalChar(text[i]))
            ++i;
        return text.substr(start, i - start);
    };
    std::string_view whole = digitsFrom(i);
    std::string_view fraction;
    if (i < text.size() && text[i] == '.')
        fraction = digitsFrom(++i);
    if (whole.empty() && fraction.empty())
        return nullptr;
    long long exponent = -static_cast<long long>(fraction.size());
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        if (i == text.size() || !isDecimalChar(text[i]))
            return nullptr;
        long long written = 0;
        // Saturating far beyond any exponent that digits could bring back into range.
        for (; i < text.size() && isDecimalChar(text[i]); ++i)
            written = std::min(written * 10 + (text[i] - '0'), 1'000'000'000'000LL);
        exponent += exponentNegative ? -written : written;
    }
    if (i != text.size())
        return nullptr;
    // Significant digits start at the first non-zero one. Most numbers have at most 19, which a
    // uint64 holds; past that the significand wraps and is not used.
    uint64_t significand = 0;
    size_t significant = 0;
    for (std::string_view part : { whole, fraction }) {
        for (char c : part) {
            if (significant || c != '0') {
                ++significant;
                significand = significand * 10 + static_cast<unsigned>(c - '0');
            }
        }
    }
    if (significant <= 19)
        return withSignificand(significand, exponent, negative);
    std::string digits;
    digits.reserve(significant);
    for (std::string_view part : { whole, fraction })
        for (char c : part)
            if (!digits.empty() || c != '0')
                digits.push_back(c);
    return makeDecimal(std::move(digits), exponent, negative);
}

std::shared_ptr<DecimalNumber> DecimalNumber::fromMantissa(uint64_t mantissa, int exponent, bool negative)
{
    return withSignificand(mantissa, exponent, negative);
}

const std::shared_ptr<DecimalNumber>& DecimalNumber::notANumber()
{
    static const auto shared = std::make_shared<DecimalNumber>(DecimalToken {}, std::string(), 0, false, true);
    return shared;
}

const std::shared_ptr<DecimalNumber>& DecimalNumber::zero()
{
    static const auto shared = std::make_shared<DecimalNumber>(DecimalToken {}, std::string(), 0, false, false);
    return shared;
}

const std::shared_ptr<DecimalNumber>& DecimalNumber::one()
{
    static const auto shared = std::make_shared<DecimalNumber>(DecimalToken {}, std::string("1"), 0, false, false);
    return shared;
}

// Truncates toward zero and clamps to the range; NaN is 0.
long long DecimalNumber::longLongValue() const
{
    if (m_nan)
        return 0;
    bool overflow = false;
    unsigned long long magnitude = integerMagnitude(m_digits, m_exponent, overflow);
    if (m_negative)
        return magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN : -static_cast<long long>(magnitude);
    return magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(magnitude);
}

// Truncates toward zero and clamps: negative values are 0; NaN is 0.
unsigned long long DecimalNumber::unsignedLongLongValue() const
{
    if (m_nan || m_negative)
        return 0;
    bool overflow = false;
    return integerMagnitude(m_digits, m_exponent, overflow);
}

double DecimalNumber::doubleValue() const
{
    if (m_nan)
        return std::numeric_limits<double>::quiet_NaN();
    if (m_digits.empty())
        return 0.0;
    // The scientific form holds the same exact value as the canonical text, and from_chars rounds it correctly.
    char text[64];
    char* end = std::copy(m_digits.begin(), m_digits.end(), text);
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, m_exponent).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return m_negative ? -value : value;
}

std::string DecimalNumber::stringValue() const
{
    std::string text;
    appendStringValue(text);
    return text;
}

void DecimalNumber::appendStringValue(std::string& text) const
{
    if (m_nan) {
        text += "NaN";
        return;
    }
    if (m_digits.empty()) {
        text += '0';
        return;
    }
    if (m_negative)
        text += '-';
    long long integerDigits = static_cast<long long>(m_digits.size()) + m_exponent;
    if (m_exponent >= 0) {
        text += m_digits;
        text.append(static_cast<size_t>(m_exponent), '0');
    } else if (integerDigits > 0) {
        text.append(m_digits, 0, static_cast<size_t>(integerDigits));
        text += '.';
        text.append(m_digits, static_cast<size_t>(integerDigits));
    } else {
        text += "0.";
        text.append(static_cast<size_t>(-integerDigits), '0');
        text += m_digits;
    }
}

// NaN orders before every number and is the same as NaN, so sorting stays consistent.
ComparisonResult DecimalNumber::compareDecimal(const DecimalNumber& other) const
{
    if (m_nan || other.m_nan) {
        if (m_nan && other.m_nan)
            return ComparisonResult::Same;
        return m_nan ? ComparisonResult::Ascending : ComparisonResult::Descending;
    }
    // -1 negative, 0 zero, 1 positive.
    auto signOf = [](const DecimalNumber& n) { return n.m_digits.empty() ? 0 : n.m_negative ? -1 : 1; };
    int sign = signOf(*this);
    int otherSign = signOf(other);
    if (sign != otherSign)
        return sign < otherSign ? ComparisonResult::Ascending : ComparisonResult::Descending;
    if (sign == 0)
        return ComparisonResult::Same;
    // Magnitudes: first by the place of the leading digit, then digit by digit; with no trailing
    // zeros, the longer of two equal prefixes is the larger.
    int magnitude = 0;
    long long place = static_cast<long long>(m_digits.size()) + m_exponent;
    long long otherPlace = static_cast<long long>(other.m_digits.size()) + other.m_exponent;
    if (place != otherPlace) {
        magnitude = place < otherPlace ? -1 : 1;
    } else {
        int order = m_digits.compare(other.m_digits);
        magnitude = order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    int result = sign * magnitude;
    return result < 0 ? ComparisonResult::Ascending : result > 0 ? ComparisonResult::Descending : ComparisonResult::Same;
}

} // namespace ns
