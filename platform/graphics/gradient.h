// A gradient (the platform's CGGradient): colours at locations from 0 to 1, drawn by a context
// along a line or between two circles. Immutable; share it.
#pragma once

#include "platform/graphics/color.h"

#include <memory>
#include <vector>

namespace cg {

class Gradient {
public:
    // Locations ascending in 0..1; empty spaces the colours evenly. Nil without colours, when
    // the counts differ, or when a location is out of range or out of order.
    static std::shared_ptr<Gradient> create(std::vector<Color> colors, std::vector<CGFloat> locations = {});

    const std::vector<Color>& colors() const { return m_colors; }
    const std::vector<CGFloat>& locations() const { return m_locations; }

    struct Token { };
    Gradient(Token, std::vector<Color> colors, std::vector<CGFloat> locations)
        : m_colors(std::move(colors)), m_locations(std::move(locations)) { }

private:
    std::vector<Color> m_colors;
    std::vector<CGFloat> m_locations;
};

// Whether a drawn gradient also paints beyond its ends with the end colours.
enum GradientDrawingOptions : unsigned {
    GradientDrawsBeforeStartLocation = 1u << 0,
    GradientDrawsAfterEndLocation = 1u << 1,
};

} // namespace cg
