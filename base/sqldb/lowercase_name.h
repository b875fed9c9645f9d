// Column and table names match without regard to case: both sides of a lookup go through here.
#pragma once

#include "platform/foundation/string.h"

#include <string>
#include <string_view>

namespace base {

inline std::string lowercaseName(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return ns::str(name)->lowercaseString()->utf8();
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return lower;
}

} // namespace base
