#include "core/model/value_reading.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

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
    if (auto number = ns::as<ns::Number>(value))
        return number->intValue();
    if (auto text = ns::as<ns::String>(value))
        return text->intValue();
    return 0;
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
