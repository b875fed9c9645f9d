// Loose readings of dynamic values: what a field of a model object makes of a value from a
// service reply or an older archive. Values of a kind that cannot stand for the field (a null,
// an array, a dictionary where a scalar belongs) read as absent: nil, 0 or NO. Pure; any thread.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>

namespace ns {
class Number;
class String;
}

namespace core {

// A string as an immutable string; a number as its text ("123"); nil otherwise.
std::shared_ptr<ns::String> textValue(const ns::Id& value);
// A number as it is; text that reads wholly as a decimal number as that decimal; nil otherwise.
std::shared_ptr<ns::Number> numberValue(const ns::Id& value);
// A number cut toward zero (a decimal exactly, from its digits), or a string's leading digits,
// when that is an int; 0 for anything else: a value past the int range (never its low 32
// bits), NaN, nil. A boolean reads as 0 or 1.
int32_t intValue(const ns::Id& value);
// A time in seconds for a 32-bit field: a number's or a string's value cut toward zero (a
// decimal exactly) and held within 64 bits, its low 32 bits (as the service keeps times past
// January 2038); 0 otherwise.
int32_t timeValue(const ns::Id& value);
// longLongValue of a number or a string; 0 otherwise.
long long longLongValue(const ns::Id& value);
// boolValue of a number or a string ("1", "YES", "true"); NO otherwise.
bool boolValue(const ns::Id& value);

} // namespace core
