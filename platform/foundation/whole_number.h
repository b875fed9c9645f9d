// Whole numbers from peers and clocks, defined for every input. A double cast to an integer
// type it does not fit is undefined, and an integer cast to a narrower type wraps, so a
// reply's 4294967296 read as an int is 0 and a clock past January 2038 read as an int is
// anything. Readers of codes ask wholeNumber(), which refuses what is not exactly a whole
// number of the type, and readers of fields that cut a fraction ask truncatedWhole(); both read
// a decimal from its digits. Writers of times and sizes ask clampedWhole(), which keeps the
// value within the type's range.
#pragma once

#include "platform/foundation/number.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace ns {

namespace detail {
// One past the type's largest value, and its smallest, as doubles: powers of two, exact.
template <std::integral T>
constexpr double wholeAbove()
{
    return 2.0 * static_cast<double>(static_cast<T>(T(1) << (std::numeric_limits<T>::digits - 1)));
}
template <std::integral T>
constexpr double wholeBelow()
{
    return std::is_signed_v<T> ? -wholeAbove<T>() : 0.0;
}

// A double's value when it is a whole number the type holds.
template <std::integral T>
std::optional<T> wholeOfDouble(double value)
{
    if (!(value >= wholeBelow<T>() && value < wholeAbove<T>()) || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<T>(value);
}

// A decimal's whole part, read from its digits: no double (it rounds past 2^53) and no
// longLongValue (it holds what lies past the 64-bit range at the range's end).
struct DecimalWhole {
    unsigned long long magnitude = 0;
    bool tooLarge = false; // the magnitude is past 2^64 - 1
    bool fraction = false; // a fraction was cut off
};

inline DecimalWhole decimalWhole(const DecimalNumber& decimal)
{
    DecimalWhole whole;
    const std::string& digits = decimal.digits();
    const long long integerDigits = static_cast<long long>(digits.size()) + decimal.exponent();
    for (long long i = 0; i < integerDigits; ++i) {
        const unsigned digit = i < static_cast<long long>(digits.size()) ? static_cast<unsigned>(digits[static_cast<size_t>(i)] - '0') : 0;
        if (whole.magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
            whole.tooLarge = true;
            break;
        }
        whole.magnitude = whole.magnitude * 10 + digit;
    }
    for (size_t i = static_cast<size_t>(std::max(integerDigits, 0LL)); i < digits.size() && !whole.fraction; ++i)
        whole.fraction = digits[i] != '0';
    return whole;
}

// The value of a sign and a magnitude, when the type holds it.
template <std::integral T>
std::optional<T> signedWhole(bool negative, unsigned long long magnitude)
{
    if (!negative || magnitude == 0)
        return std::in_range<T>(magnitude) ? std::optional<T>(static_cast<T>(magnitude)) : std::nullopt;
    // -2^63 is the one negative value whose magnitude no long long holds.
    if (magnitude - 1 > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    const long long value = -static_cast<long long>(magnitude - 1) - 1;
    return std::in_range<T>(value) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
}
} // namespace detail

// The number's value when it is a whole number the type holds: 7 and 7.0 are, 0.5, NaN and,
// for an int, 4294967296 are not. A boolean is not a number here.
template <std::integral T>
std::optional<T> wholeNumber(const Number& number)
{
    if (number.isBoolean())
        return std::nullopt;
    if (number.isUnsigned()) {
        const unsigned long long value = number.unsignedLongLongValue();
        return std::in_range<T>(value) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
    }
    if (number.isInteger()) {
        const long long value = number.longLongValue();
        return std::in_range<T>(value) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
    }
    if (auto decimal = dynamic_cast<const DecimalNumber*>(&number)) {
        if (decimal->isNaN())
            return std::nullopt;
        const detail::DecimalWhole whole = detail::decimalWhole(*decimal);
        if (whole.tooLarge || whole.fraction)
            return std::nullopt;
        return detail::signedWhole<T>(decimal->isNegative(), whole.magnitude);
    }
    return detail::wholeOfDouble<T>(number.doubleValue());
}

// The same for any value: nil and what is not a number give nullopt.
template <std::integral T>
std::optional<T> wholeNumber(const Id& value)
{
    auto number = as<Number>(value);
    return number ? wholeNumber<T>(*number) : std::nullopt;
}

// The number cut toward zero, when that is a whole number the type holds: 2.7 is 2, and
// 2147483647.99999999999 an int's largest, exactly; NaN, infinities and booleans are none.
template <std::integral T>
std::optional<T> truncatedWhole(const Number& number)
{
    if (auto decimal = dynamic_cast<const DecimalNumber*>(&number)) {
        if (decimal->isNaN())
            return std::nullopt;
        const detail::DecimalWhole whole = detail::decimalWhole(*decimal);
        return whole.tooLarge ? std::nullopt : detail::signedWhole<T>(decimal->isNegative(), whole.magnitude);
    }
    if (number.isFloating())
        return detail::wholeOfDouble<T>(std::trunc(number.doubleValue()));
    return wholeNumber<T>(number);
}

// A time or size as a whole number of the type: the fraction cut toward zero, a value past
// either end held at that end, NaN as 0.
template <std::integral T>
T clampedWhole(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= detail::wholeAbove<T>())
        return std::numeric_limits<T>::max();
    if (value <= detail::wholeBelow<T>())
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

// An integer held within the type's range.
template <std::integral T, std::integral U>
T clampedWhole(U value)
{
    if (std::in_range<T>(value))
        return static_cast<T>(value);
    return std::cmp_less(value, 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

} // namespace ns
