/*
 * Checks and fills in a gradient's stops before building it: without locations the colours are
 * spread evenly, and any mismatch, NaN, out-of-range or descending location gives null.
 */
#include "platform/graphics/gradient.h"

#include <cmath>

namespace cg {

std::shared_ptr<Gradient> Gradient::create(std::vector<Color> colors, std::vector<CGFloat> locations)
{
    if (colors.empty())
        return nullptr;
    if (locations.empty()) {
        // Three colours give 0, 0.5 and 1; a single colour gets 0, which avoids dividing by zero.
        for (size_t i = 0; i < colors.size(); ++i)
            locations.push_back(colors.size() == 1 ? 0 : CGFloat(i) / CGFloat(colors.size() - 1));
    }
    if (locations.size() != colors.size())
        return nullptr;
    for (size_t i = 0; i < locations.size(); ++i) {
        // Written as a negated range test so a NaN location is rejected too; equal neighbours
        // pass, since only a drop is refused.
        if (!(locations[i] >= 0 && locations[i] <= 1) || (i > 0 && locations[i] < locations[i - 1]))
            return nullptr;
    }
    return std::make_shared<Gradient>(Token {}, std::move(colors), std::move(locations));
}

} // namespace cg
