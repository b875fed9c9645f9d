// Inside the microblog connector only: how its objects keep text in dictionaries, and how the
// class a dictionary names becomes an object.
#pragma once

#include "connectors/pipit/transfer_objects.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace pipit {

// The string under `key`; absent for a value of any other type.
inline Text textIn(const ns::Dictionary& dictionary, std::string_view key)
{
    if (auto value = dictionary.objectForKeyAs<ns::String>(key))
        return value->utf8();
    return std::nullopt;
}

// An absent value leaves no key.
inline void putText(ns::MutableDictionary& dictionary, std::string_view key, const Text& value)
{
    if (value)
        dictionary.setObject(ns::str(*value), key);
}

template <class T>
void registerOne(std::string_view name, std::string_view parent)
{
    ns::ClassRegistry::shared().registerClass({ .name = std::string(name), .parent = std::string(parent), .create = [] { return std::make_shared<T>(); }, .decode = {} });
}

// A new object of the class `name` names, when it is registered and descends from `base`.
inline ns::Id createDescendant(std::string_view name, std::string_view base)
{
    auto& registry = ns::ClassRegistry::shared();
    auto descriptor = registry.classNamed(name);
    if (!descriptor || !descriptor->create)
        return nullptr;
    auto line = registry.classHierarchy(name);
    if (std::find(line.begin(), line.end(), base) == line.end())
        return nullptr;
    return descriptor->create();
}

} // namespace pipit
