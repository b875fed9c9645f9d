/*
 * Stateless drawing helpers. Each GroupedDrawing function strokes or fills into the current
 * graphics context and brackets its work with a save and a restore of the graphics state, so
 * stroke colour, width and clip do not carry over to the caller. The PrettyKit functions build a
 * colour from a packed integer or change a view's layer.
 */
#include "toolkit/tables/grouped_drawing.h"

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/layer.h"

namespace toolkit {

void GroupedDrawing::drawGradient(const cg::Rect& rect, const cg::Color& from, const cg::Color& to)
{
    // The two colours become stops at locations 0 and 1. If no gradient is created, the other
    // overload returns without drawing.
    drawGradient(cg::Gradient::create({ from, to }, { 0, 1 }), rect);
}

void GroupedDrawing::drawLineAtPosition(int position, const cg::Rect& rect, const cg::Color& color)
{
    // Half a point in from the edge, so that the line covers exactly one row of points.
    double y = position == 1 ? cg::RectGetMaxY(rect) - 0.5 : position == 0 ? cg::RectGetMinY(rect) + 0.5 : 0;
    drawLineAtHeight(y, rect, color, 1);
}

void GroupedDrawing::drawLineAtHeight(double y, const cg::Rect& rect, const cg::Color& color, double width)
{
    auto* context = cg::GraphicsGetCurrentContext();
    if (!context)
        return;
    // The save here and the restore below keep this colour and width from staying on the caller's
    // context.
    context->saveGState();
    context->setStrokeColor(color);
    context->setLineWidth(width);
    context->beginPath();
    context->moveToPoint(cg::RectGetMinX(rect), y);
    context->addLineToPoint(cg::RectGetMaxX(rect), y);
    context->strokePath();
    context->restoreGState();
}

void GroupedDrawing::drawGradient(const std::shared_ptr<cg::Gradient>& gradient, const cg::Rect& rect)
{
    auto* context = cg::GraphicsGetCurrentContext();
    if (!context || !gradient)
        return;
    context->saveGState();
    // The clip keeps the gradient inside the rectangle; without it the fill would not stop at the
    // rectangle's sides.
    context->clipToRect(rect);
    context->drawLinearGradient(*gradient, { cg::RectGetMidX(rect), cg::RectGetMinY(rect) },
        { cg::RectGetMidX(rect), cg::RectGetMaxY(rect) }, 0);
    context->restoreGState();
}

cg::Color PrettyKit::colorWithHex(unsigned hex)
{
    // Example: 0x336699 gives 51/255 = 0.2, 102/255 = 0.4 and 153/255 = 0.6. The masks drop any
    // bits above the low 24.
    return { ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, 1 };
}

void PrettyKit::dropShadowWithOpacity(ui::View& view, double opacity)
{
    auto& layer = *view.layer();
    layer.setMasksToBounds(false);
    layer.setShadowColor(cg::Color::grayColor());
    // Turning off masksToBounds above lets the shadow show outside the view; it is offset half a
    // point on y.
    layer.setShadowOffset({ 0, -0.5 });
    layer.setShadowOpacity(opacity);
    cg::Path path;
    path.addRect(view.bounds());
    // The shadow path copies the bounds at the time of this call and does not follow later changes
    // of size.
    layer.setShadowPath(path);
}

void PrettyKit::drawRectBoundsWithStorkeColor(ui::View& view, const cg::Color& color)
{
    auto shape = ui::ShapeLayer::layer();
    cg::Path path;
    // A 1-point stroke is centred on its path, so insetting by 1 keeps the whole line inside the
    // bounds.
    path.addRect(cg::RectInset(view.bounds(), 1, 1));
    shape->setPath(path);
    shape->setMiterLimit(0);
    shape->setFillColor(cg::Color::clearColor());
    shape->setStrokeColor(color);
    shape->setLineWidth(1);
    // Each call adds another sublayer, so calling twice stacks two outlines.
    view.layer()->addSublayer(shape);
}

} // namespace toolkit
