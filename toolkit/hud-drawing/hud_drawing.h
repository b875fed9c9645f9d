// hud_drawing: what the heads-up displays draw alike — the radial dimming behind the box, the
// dark rounded box, and the progress pie and its outline.
//
// For: the toolkit's ProgressHUD and the share kit's HUD, each of which keeps its own layout,
// timing and colour rules and calls these to paint.
// Not for: laying anything out; the callers pass the rectangles.
// Rules: draws into the context given, in its current coordinates (y down); angles start at
// twelve o'clock and grow clockwise.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace cg {
class Context;
}

namespace hud_drawing {

inline constexpr cg::CGFloat boxCornerRadius = 10;

// Clear in the middle of `bounds`, darkening to black at 0.75 alpha at the distance of its
// shorter side, and that dark beyond.
void drawRadialDimming(cg::Context& context, const cg::Rect& bounds);

// The box, corners of radius 10, filled with `fill`.
void fillRoundedBox(cg::Context& context, const cg::Rect& box, const cg::Color& fill);

// The pie's disc: `bounds` inset by 2, filled with `discFill` and outlined 2 points wide in
// `outline`; then the slice for `progress` (0 to 1) in opaque white.
void drawPie(cg::Context& context, const cg::Rect& bounds, double progress, const cg::Color& discFill, const cg::Color& outline);

} // namespace hud_drawing
