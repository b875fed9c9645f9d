#include "core/model/value_reading.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/whole_number.h"

#include <cstdint>
#include <utility>

namespace core {

std::shared_ptr<ns::String> textValue(const ns::Id& value)
{
    if (auto text = ns::as<ns::String>(value))
        return ns::as<ns::String>(text->copy());
    if (auto number = ns::as<ns::Number>(value))
        return number->stringValueObject();
    return nullptr;
}

std::shared_ptr<ns::Number> numberValue(const ns::Id& value)
{
    if (auto number = ns::as<ns::Number>(value))
        return number;
    if (auto text = ns::as<ns::String>(value))
        return ns::DecimalNumber::decimalNumberWithString(text->utf8());
    return nullptr;
}

int32_t intValue(const ns::Id& value)
{
    // The platform's intValue keeps a number's low 32 bits: a status of 4294967297 would read
    // as 1, delivered. What no int holds is no value of the field. Archives box a flag field as
    // a boolean, which reads as 0 or 1 as it always did.
    if (auto number = ns::as<ns::Number>(value)) {
        if (number->isBoolean())
            return number->boolValue() ? 1 : 0;
        // A real is cut toward zero, as intValue does, when the cut value is an int; a decimal
        // from its digits, where a double would take 2147483647.99999999999 for 2^31.
        return ns::truncatedWhole<int32_t>(*number).value_or(0);
    }
    if (auto text = ns::as<ns::String>(value)) {
        const long long whole = text->longLongValue();
        return std::in_range<int32_t>(whole) ? static_cast<int32_t>(whole) : 0;
    }
    return 0;
}

int32_t timeValue(const ns::Id& value)
{
    // Seconds since 1970 past January 2038 keep their low 32 bits, as the service's own 32-bit
    // fields do; the cut to a whole number first is defined for every value.
    int64_t seconds = 0;
    if (auto decimal = ns::as<ns::DecimalNumber>(value)) {
        // From the digits: a double keeps 53 bits, and 2^53 + 1 would lose its low one.
        if (!decimal->isNaN())
            seconds = ns::truncatedWhole<int64_t>(*decimal).value_or(decimal->isNegative() ? INT64_MIN : INT64_MAX);
    } else if (auto number = ns::as<ns::Number>(value))
        seconds = number->isInteger() || number->isUnsigned() ? ns::clampedWhole<int64_t>(number->longLongValue())
                                                              : ns::clampedWhole<int64_t>(number->doubleValue());
    else if (auto text = ns::as<ns::String>(value))
        seconds = text->longLongValue();
    return static_cast<int32_t>(seconds);
}

long long longLongValue(const ns::Id& value)
{
    if (auto number = ns::as<ns::Number>(value))
        return number->longLongValue();
    if (auto text = ns::as<ns::String>(value))
        return text->longLongValue();
    return 0;
}

bool boolValue(const ns::Id& value)
{
    if (auto number = ns::as<ns::Number>(value))
        return number->boolValue();
    if (auto text = ns::as<ns::String>(value))
        return text->boolValue();
    return false;
}

} // namespace core
