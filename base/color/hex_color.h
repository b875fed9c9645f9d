// Utility::colorWithHexString: colour text as the service sends it ("FF0000", "#ff0000",
// "0xFF0000", with spaces around) to an opaque colour. Anything else, including values that
// are not strings at all (a null or a number from a JSON reply), gives nil. Pure; any thread.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/color.h"

#include <optional>

namespace base {

class Utility {
public:
    static std::optional<cg::Color> colorWithHexString(const ns::Id& value);

    Utility() = delete;
};

} // namespace base
