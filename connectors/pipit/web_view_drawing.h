// How the sign-on view draws its backdrop and the frame around its page: filled rectangles,
// with rounded corners when asked, and the one-point border, in the device RGB colour space.
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"

namespace pipit {

// Adds `rect` to the context's path: the rectangle itself for radius 0; else the rectangle
// inset by half a point (so that a one-point line stays inside it) with corners of `radius`
// (cg::Path::addRoundedRect, which keeps a corner within half the shorter side).
void addRoundedRectToPath(cg::Context& context, const cg::Rect& rect, cg::CGFloat radius);
// Fills that path with `fill`.
void drawRect(cg::Context& context, const cg::Rect& rect, const cg::Color& fill, cg::CGFloat radius);
// Strokes the four sides of `rect` one point wide, each half a point inside its edge.
void strokeLines(cg::Context& context, const cg::Rect& rect, const cg::Color& stroke);

} // namespace pipit
