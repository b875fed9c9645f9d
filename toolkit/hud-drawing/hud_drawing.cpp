/*
 * Paints the shared pieces of a heads-up display straight into a graphics context: a radial
 * dimming gradient, a filled rounded box, and a progress pie with its slice. Each function sets
 * the fill colour it needs on the context, and the pie also sets stroke colour and line width.
 * None of them restores those settings afterwards.
 */
#include "toolkit/hud-drawing/hud_drawing.h"

#include "platform/graphics/context.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/path.h"

#include <algorithm>
#include <numbers>

namespace hud_drawing {

void drawRadialDimming(cg::Context& context, const cg::Rect& bounds)
{
    auto gradient = cg::Gradient::create({ cg::Color(0, 0, 0, 0), cg::Color(0, 0, 0, 0.75) }, { 0, 1 });
    cg::Point center { bounds.size.width / 2, bounds.size.height / 2 };
    // The radius is the whole shorter side, not half of it. With 320 by 480 bounds the gradient
    // reaches full dark 320 points from the centre, and GradientDrawsAfterEndLocation keeps
    // painting that dark beyond it.
    cg::CGFloat radius = std::min(bounds.size.width, bounds.size.height);
    context.drawRadialGradient(*gradient, center, 0, center, radius, cg::GradientDrawsAfterEndLocation);
}

void fillRoundedBox(cg::Context& context, const cg::Rect& box, const cg::Color& fill)
{
    cg::Path path;
    path.addRoundedRect(box, boxCornerRadius);
    context.setFillColor(fill);
    context.beginPath();
    context.addPath(path);
    context.fillPath();
}

void drawPie(cg::Context& context, const cg::Rect& bounds, double progress, const cg::Color& discFill, const cg::Color& outline)
{
    cg::Rect circle = cg::RectInset(bounds, 2, 2);
    context.setFillColor(discFill);
    context.setStrokeColor(outline);
    context.setLineWidth(2);
    context.fillEllipseInRect(circle);
    context.strokeEllipseInRect(circle);

    cg::Point center { bounds.size.width / 2, bounds.size.height / 2 };
    // This matches the circle inset by 2 on each side. For example, a width of 40 gives a radius
    // of 18.
    cg::CGFloat radius = (bounds.size.width - 4) / 2;
    cg::CGFloat start = -std::numbers::pi / 2;
    // Example: progress 0.25 gives end = π/2 − π/2 = 0, which sweeps a quarter turn from twelve
    // o'clock to three.
    cg::CGFloat end = progress * 2 * std::numbers::pi + start;
    context.setRGBFillColor(1, 1, 1, 1);
    context.beginPath();
    context.moveToPoint(center.x, center.y);
    // Increasing angles turn clockwise on the y-down screen.
    context.addArc(center.x, center.y, radius, start, end, false);
    // Closing back to the centre turns the arc into a filled wedge.
    context.closePath();
    context.fillPath();
}

} // namespace hud_drawing
