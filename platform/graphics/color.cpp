/*
 * Clamps colour components into 0..1 and builds pattern and alpha variants of Color.
 */
#include "platform/graphics/color.h"

#include <algorithm>
#include <cmath>

namespace cg {

namespace {

CGFloat clampUnit(CGFloat value)
{
    // std::clamp passes NaN through unchanged, so NaN is mapped to 0 first.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, CGFloat(0), CGFloat(1));
}

} // namespace

Color Color::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    return Color { clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha) };
}

Color Color::colorWithWhite(CGFloat white, CGFloat alpha)
{
    return colorWithRed(white, white, white, alpha);
}

Color Color::colorWithPatternImage(std::shared_ptr<const Image> image)
{
    if (!image)
        return clearColor();
    // A pattern colour keeps the default components, opaque black.
    Color color;
    color.m_pattern = std::move(image);
    return color;
}

Color Color::colorWithAlphaComponent(CGFloat alpha) const
{
    // Copying the colour keeps any pattern image, so only the alpha changes.
    Color color = *this;
    color.alpha = clampUnit(alpha);
    return color;
}

} // namespace cg
