// A colour as the platform's drawing and view classes take it (UIColor): red, green, blue
// and alpha, each from 0 to 1. A plain value: copy it freely, compare it with ==.
#pragma once

namespace cg {

using CGFloat = double;

struct Color {
    CGFloat red = 0;
    CGFloat green = 0;
    CGFloat blue = 0;
    CGFloat alpha = 1;

    // Components outside 0..1 are clamped into it, as the platform's device colours are.
    static Color colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

    bool operator==(const Color&) const = default;
};

} // namespace cg
