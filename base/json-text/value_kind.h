// The JSON kind of a dynamic value (dictionary, array, string, number, null) for writers that
// meet thousands of values of a handful of classes: dynamic_cast runs once per dynamic type,
// later values of that type are told by their type alone.
#pragma once

#include "platform/foundation/object.h"

#include <array>
#include <cstdint>
#include <typeinfo>

namespace base::jsontext {

enum class ValueKind : uint8_t { Dictionary, Array, String, Number, Null, Other };

class ValueKinds {
public:
    ValueKind of(const ns::Object& object)
    {
        const std::type_info* type = &typeid(object);
        for (size_t i = 0; i < m_count; ++i)
            if (m_known[i].type == type)
                return m_known[i].kind;
        return learn(object, type);
    }

private:
    ValueKind learn(const ns::Object& object, const std::type_info* type);

    struct Known {
        const std::type_info* type;
        ValueKind kind;
    };
    std::array<Known, 16> m_known {};
    size_t m_count = 0;
};

} // namespace base::jsontext
