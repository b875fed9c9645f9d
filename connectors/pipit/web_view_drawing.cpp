#include "connectors/pipit/web_view_drawing.h"

namespace pipit {

void addRoundedRectToPath(cg::Context& context, const cg::Rect& rect, cg::CGFloat radius)
{
    context.beginPath();
    if (radius == 0) {
        context.addRect(rect);
        context.closePath();
        return;
    }
    cg::Rect inner = cg::RectOffset(cg::RectInset(rect, 0.5, 0.5), 0.5, 0.5);
    // Built in a space where a corner's radius is 1; the path keeps its place after the restore.
    context.saveGState();
    context.translateCTM(cg::RectGetMinX(inner) - 0.5, cg::RectGetMinY(inner) - 0.5);
    context.scaleCTM(radius, radius);
    const cg::CGFloat w = inner.size.width / radius, h = inner.size.height / radius;
    context.moveToPoint(w, h / 2);
    context.addArcToPoint(w, h, w / 2, h, 1);
    context.addArcToPoint(0, h, 0, h / 2, 1);
    context.addArcToPoint(0, 0, w / 2, 0, 1);
    context.addArcToPoint(w, 0, w, h / 2, 1);
    context.closePath();
    context.restoreGState();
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
        context.beginPath();
        context.moveToPoint(segment[0].x, segment[0].y);
        context.addLineToPoint(segment[1].x, segment[1].y);
        context.strokePath();
    }
    context.restoreGState();
}

} // namespace pipit
