// Drawing helpers that come with the grouped cells: GroupedDrawing draws gradients and lines
// into the current context; PrettyKit adds a colour from a hex number and two looks of a view's
// layer (a drop shadow, a stroked outline).
//
// For: cell and screen drawing code. Not for: state; every operation stands alone.
// Rules: main thread only (they draw into cg::GraphicsGetCurrentContext(), and do nothing
// without one; the view operations change the view's layer).
#pragma once

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/ui/view.h"

#include <memory>

namespace toolkit {

class GroupedDrawing {
public:
    // A vertical gradient from `from` at the top centre to `to` at the bottom centre, clipped
    // to the rectangle.
    static void drawGradient(const cg::Rect& rect, const cg::Color& from, const cg::Color& to);
    // A line of width 1 across the rectangle: at its bottom (position 1), its top (position 0),
    // else at y 0.
    static void drawLineAtPosition(int position, const cg::Rect& rect, const cg::Color& color);
    // A line across the rectangle at height `y`, `width` thick.
    static void drawLineAtHeight(double y, const cg::Rect& rect, const cg::Color& color, double width);
    // The gradient from the rectangle's top centre to its bottom centre, clipped to it.
    static void drawGradient(const std::shared_ptr<cg::Gradient>& gradient, const cg::Rect& rect);

    GroupedDrawing() = delete;
};

class PrettyKit {
public:
    // 0xRRGGBB: each byte / 255, alpha 1.
    static cg::Color colorWithHex(unsigned hex);
    // The layer stops clipping to its bounds and casts a grey shadow of its bounds, offset
    // (0, -0.5), at the given opacity.
    static void dropShadowWithOpacity(ui::View& view, double opacity);
    // Adds a shape layer that strokes the bounds inset by 1 point, 1 point wide, in the colour.
    static void drawRectBoundsWithStorkeColor(ui::View& view, const cg::Color& color);

    PrettyKit() = delete;
};

} // namespace toolkit
