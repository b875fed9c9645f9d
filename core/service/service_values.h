// Small readers and builders of the values the service client sends and receives, shared by the
// client's command and reply files. Pure; any thread.
#pragma once

#include "core/model/order_objects.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace core::service_values {

// Parameters of a request; a nil value leaves its key out.
inline std::shared_ptr<ns::MutableDictionary> parameters(std::initializer_list<std::pair<std::string_view, ns::Id>> entries)
{
    auto params = ns::MutableDictionary::create();
    for (const auto& [key, value] : entries) {
        if (value)
            params->setObject(value, key);
    }
    return params;
}

inline bool isEmpty(const std::shared_ptr<ns::String>& text)
{
    return !text || text->length() == 0;
}

inline std::vector<std::shared_ptr<SubExpress>> numbersOf(const OrderBindObject& order)
{
    std::vector<std::shared_ptr<SubExpress>> numbers;
    auto list = order.subExpressArray();
    for (size_t i = 0; list && i < list->count(); ++i) {
        if (auto number = list->objectAtIndexAs<SubExpress>(i))
            numbers.push_back(std::move(number));
    }
    return numbers;
}

} // namespace core::service_values
