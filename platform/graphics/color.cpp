#include "platform/graphics/color.h"

#include <algorithm>

namespace cg {

Color Color::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    auto clamp = [](CGFloat value) { return std::clamp(value, CGFloat(0), CGFloat(1)); };
    return Color { clamp(red), clamp(green), clamp(blue), clamp(alpha) };
}

} // namespace cg
