// Whole numbers from peers and clocks, defined for every input. A double cast to an integer
// type it does not fit is undefined, and an integer cast to a narrower type wraps, so a
// reply's 4294967296 read as an int is 0 and a clock past January 2038 read as an int is
// anything. Readers of codes ask wholeNumber(), which refuses what is not exactly a whole
// number of the type; writers of times and sizes ask clampedWhole(), which keeps the value
// within the type's range.
#pragma once

#include "platform/foundation/number.h"

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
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
        // Digits without trailing zeros: a negative power of ten leaves a fraction. More than
        // nineteen integer digits fit no 64-bit type.
        if (decimal->isNaN())
            return std::nullopt;
        if (decimal->digits().empty())
            return T(0);
        if (decimal->exponent() < 0 || decimal->digits().size() + static_cast<size_t>(decimal->exponent()) > 19)
            return std::nullopt;
        if (decimal->isNegative()) {
            const long long value = decimal->longLongValue();
            return value < 0 && std::in_range<T>(value) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
        }
        const unsigned long long value = decimal->unsignedLongLongValue();
        return std::in_range<T>(value) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
    }
    const double value = number.doubleValue();
    if (!(value >= detail::wholeBelow<T>() && value < detail::wholeAbove<T>()) || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<T>(value);
}

// The same for any value: nil and what is not a number give nullopt.
template <std::integral T>
std::optional<T> wholeNumber(const Id& value)
{
    auto number = as<Number>(value);
    return number ? wholeNumber<T>(*number) : std::nullopt;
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
