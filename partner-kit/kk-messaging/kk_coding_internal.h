// Inside the KK messaging library only: how its archived classes read and write their values
// and join the archives' class registry.
#pragma once

#include "partner-kit/kk-messaging/kk_api_object.h"

#include "platform/foundation/class_registry.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <memory>
#include <string>
#include <string_view>

namespace kk::coding {

// A peer may store a plain number where an object belongs; that value counts as missing.
inline ns::Id objectFor(ns::KeyedUnarchiver& coder, std::string_view key)
{
    try {
        return coder.decodeObjectForKey(key);
    } catch (const ns::Exception&) {
        return nullptr;
    }
}

// The string under `key`; absent for a value of any other type.
inline Text textFor(ns::KeyedUnarchiver& coder, std::string_view key)
{
    if (auto value = ns::as<ns::String>(objectFor(coder, key)))
        return value->utf8();
    return std::nullopt;
}

inline void encodeText(ns::KeyedArchiver& coder, const Text& value, std::string_view key)
{
    coder.encodeObject(value ? ns::Id(ns::str(*value)) : nullptr, key);
}

// Makes T known to the unarchiver under its class name.
template <class T>
void registerCoding()
{
    ns::ClassRegistry::shared().registerClass({
        .name = std::string(T::ClassName),
        .parent = {},
        .create = [] { return std::make_shared<T>(); },
        .decode = [](ns::Object& object, ns::KeyedUnarchiver& coder) { static_cast<T&>(object).initWithCoder(coder); },
    });
}

} // namespace kk::coding
