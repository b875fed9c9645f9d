/*
 * Draws the sign-on view's filled, optionally rounded rectangles and its one-point border through
 * a cg::Context. drawRect builds its path with addRoundedRectToPath inside a saved graphics state,
 * so the fill colour does not leak into later drawing. strokeLines does the same for the stroke
 * colour and line width.
 */
#include "connectors/pipit/web_view_drawing.h"

#include "platform/graphics/path.h"

namespace pipit {

void addRoundedRectToPath(cg::Context& context, const cg::Rect& rect, cg::CGFloat radius)
{
    context.beginPath();
    // A zero radius adds the plain rectangle, with no half-point inset.
    if (radius == 0) {
        context.addRect(rect);
        context.closePath();
        return;
    }
    cg::Path path;
    path.addRoundedRect(cg::RectInset(rect, 0.5, 0.5), radius);
    context.addPath(path);
}

void drawRect(cg::Context& context, const cg::Rect& rect, const cg::Color& fill, cg::CGFloat radius)
{
    context.saveGState();
    context.setFillColor(fill);
    addRoundedRectToPath(context, rect, radius);
    context.fillPath();
    context.restoreGState();
}

void strokeLines(cg::Context& context, const cg::Rect& rect, const cg::Color& stroke)
{
    const cg::CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const cg::Point segments[4][2] = {
        { { x + 0.5, y - 0.5 }, { x + w, y - 0.5 } },
        { { x + 0.5, y + h - 0.5 }, { x + w - 0.5, y + h - 0.5 } },
        { { x + w - 0.5, y }, { x + w - 0.5, y + h } },
        { { x + 0.5, y }, { x + 0.5, y + h } },
    };
    context.saveGState();
    context.setStrokeColor(stroke);
    context.setLineWidth(1);
    for (const auto& segment : segments) {
        // Each side gets its own path and its own stroke, so the four segments are separate lines
        // rather than one joined outline.
        context.beginPath();
        context.moveToPoint(segment[0].x, segment[0].y);
        context.addLineToPoint(segment[1].x, segment[1].y);
        context.strokePath();
    }
    context.restoreGState();
}

} // namespace pipit
