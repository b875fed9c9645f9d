// A colour as the platform's drawing and view classes take it (UIColor): red, green, blue and
// alpha, each from 0 to 1, or a pattern that tiles an image. A plain value: copy it freely,
// compare it with == (pattern colours are equal when they tile the same image object).
// Grey colours are stored as RGB with three equal components.
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>

namespace cg {

class Image;

struct Color {
    CGFloat red = 0;
    CGFloat green = 0;
    CGFloat blue = 0;
    CGFloat alpha = 1;

    Color() = default;
    Color(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha = 1)
        : red(red), green(green), blue(blue), alpha(alpha) { }

    // Components outside 0..1 are clamped into it, as the platform's device colours are.
    static Color colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static Color colorWithWhite(CGFloat white, CGFloat alpha);
    // Paints by tiling the image at its size in points from the drawing's origin, upright.
    // A null image gives clear.
    static Color colorWithPatternImage(std::shared_ptr<const Image> image);

    static Color blackColor() { return { 0, 0, 0, 1 }; }
    static Color whiteColor() { return { 1, 1, 1, 1 }; }
    static Color clearColor() { return { 0, 0, 0, 0 }; }
    static Color grayColor() { return { 0.5, 0.5, 0.5, 1 }; }
    static Color lightGrayColor() { return { 2.0 / 3, 2.0 / 3, 2.0 / 3, 1 }; }
    static Color darkGrayColor() { return { 1.0 / 3, 1.0 / 3, 1.0 / 3, 1 }; }
    static Color redColor() { return { 1, 0, 0, 1 }; }
    static Color greenColor() { return { 0, 1, 0, 1 }; }
    static Color blueColor() { return { 0, 0, 1, 1 }; }

    // The same colour (or pattern) with another alpha, clamped into 0..1.
    Color colorWithAlphaComponent(CGFloat alpha) const;
    // Null for plain colours.
    const std::shared_ptr<const Image>& patternImage() const { return m_pattern; }

    bool operator==(const Color&) const = default;

private:
    std::shared_ptr<const Image> m_pattern;
};

} // namespace cg
