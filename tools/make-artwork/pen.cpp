/*
 * Drawing helpers that the artwork functions build on: path and gradient fills, strokes, shadows,
 * button faces, centred text, and a set of line glyphs. Every helper that changes colour, width,
 * clip or shadow wraps its work in save and restore, so the context comes back as it went in and
 * calls can come in any order. Glyphs place their points as fractions of a box through at(). This
 * lets one glyph scale to any size and to either output scale. Strokes share one style of round
 * caps and joins, and line glyphs take their weight from the caller.
 */
#include "tools/make-artwork/pen.h"

#include "platform/graphics/gradient.h"
#include "platform/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace artwork {

namespace {


CGFloat minX(const cg::Rect& r) { return r.origin.x; }
CGFloat minY(const cg::Rect& r) { return r.origin.y; }
CGFloat midX(const cg::Rect& r) { return r.origin.x + r.size.width / 2; }
CGFloat midY(const cg::Rect& r) { return r.origin.y + r.size.height / 2; }

// A point of the box given in fractions of its width and height.
cg::Point at(const cg::Rect& box, CGFloat fx, CGFloat fy)
{
    // For a 20 x 20 box at (2, 2), at(box, 0.5, 0.15) is (12, 5).
    return { box.origin.x + box.size.width * fx, box.origin.y + box.size.height * fy };
}

// The points become one polyline. `closed` adds the segment back to the first point, so the corner
// there gets a round join, not two caps. Drawing goes through strokePath, so its style applies.
void strokeLines(cg::Context& context, std::initializer_list<cg::Point> points, const cg::Color& color, CGFloat weight, bool closed = false)
{
    cg::Path path;
    path.addLines(points);
    if (closed)
        path.closeSubpath();
    strokePath(context, path, color, weight);
}

cg::Color mix(const cg::Color& a, const cg::Color& b, CGFloat t)
{
    // Each channel, alpha included, moves linearly from a at t = 0 to b at t = 1. Mixing black and
    // white at 0.5 gives grey 0.5.
    return { a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
        a.alpha + (b.alpha - a.alpha) * t };
}

} // namespace

cg::Path roundedRect(const cg::Rect& rect, CGFloat radius)
{
    cg::Path path;
    path.addRoundedRect(rect, radius);
    return path;
}

void fillPath(cg::Context& context, const cg::Path& path, const cg::Color& color)
{
    context.saveGState();
    context.setFillColor(color);
    // Clearing any path left in the context means only `path` is filled.
    context.beginPath();
    context.addPath(path);
    context.fillPath();
    context.restoreGState();
}

void strokePath(cg::Context& context, const cg::Path& path, const cg::Color& color, CGFloat width)
{
    context.saveGState();
    context.setStrokeColor(color);
    context.setLineWidth(width);
    // Round caps and joins give every line glyph soft ends and corners, and they spread half the
    // width past each end point.
    context.setLineCap(cg::LineCap::Round);
    context.setLineJoin(cg::LineJoin::Round);
    context.beginPath();
    context.addPath(path);
    context.strokePath();
    context.restoreGState();
}

void fillPathVertically(cg::Context& context, const cg::Path& path, const cg::Rect& box, const cg::Color& top, const cg::Color& bottom)
{
    // The gradient runs from `box`'s top edge to its bottom, whatever the path's own bounds. The x
    // of both points is 0, so only vertical position picks the colour. The two extend flags paint
    // any part of the path above or below the box in the end colours.
    auto gradient = cg::Gradient::create({ top, bottom });
    context.saveGState();
    context.beginPath();
    context.addPath(path);
    // The clip ends at restoreGState, so later drawing is not confined to the path.
    context.clip();
    context.drawLinearGradient(*gradient, { 0, minY(box) }, { 0, minY(box) + box.size.height },
        cg::GradientDrawsBeforeStartLocation | cg::GradientDrawsAfterEndLocation);
    context.restoreGState();
}

// The rectangle is both the shape and the gradient's box, so the colours span it exactly.
void fillRectVertically(cg::Context& context, const cg::Rect& rect, const cg::Color& top, const cg::Color& bottom)
{
    cg::Path path;
    path.addRect(rect);
    fillPathVertically(context, path, rect, top, bottom);
}

void dropShadow(cg::Context& context, const cg::Path& path, cg::Size offset, CGFloat blur, CGFloat alpha)
{
    context.saveGState();
    // Only the shadow's alpha is the caller's. The path is also filled with an opaque grey beneath
    // its own shadow, and restore then drops the shadow setting.
    context.setShadowWithColor(offset, blur, cg::Color(0.1, 0.15, 0.2, alpha));
    fillPath(context, path, cg::Color(0.5, 0.55, 0.6, 1));
    context.restoreGState();
}

void buttonFace(cg::Context& context, const cg::Rect& rect, CGFloat radius, bool pressed)
{
    // Half a point inside the rectangle so that the 1-point border lands on whole pixels.
    cg::Rect face = cg::RectInset(rect, 0.5, 0.5);
    cg::Path path = roundedRect(face, radius);
    if (pressed)
        fillPathVertically(context, path, face, { 0.84, 0.87, 0.91 }, { 0.90, 0.92, 0.95 });
    else
        fillPathVertically(context, path, face, { 1, 1, 1 }, { 0.93, 0.95, 0.97 });
    // The 1-point border is stroked after the gradient so it lies on top, darker when pressed.
    strokePath(context, path, pressed ? cg::Color(0.66, 0.71, 0.77) : palette::line, 1);
}

void roundAccentFace(cg::Context& context, const cg::Rect& rect, bool pressed)
{
    // Insetting by 1 keeps the outer half-point of the centred 1-point stroke inside `rect`, half
    // a point clear of its edge.
    cg::Rect face = cg::RectInset(rect, 1, 1);
    cg::Path path;
    path.addEllipseInRect(face);
    if (pressed)
        fillPathVertically(context, path, face, palette::accentDark, mix(palette::accentDark, palette::accent, 0.5));
    else
        fillPathVertically(context, path, face, mix(palette::accent, { 1, 1, 1 }, 0.15), palette::accent);
    strokePath(context, path, palette::accentDark.colorWithAlphaComponent(0.6), 1);
}

void centredText(cg::Context& context, std::string_view text, const cg::Rect& rect, const cg::Font& font, const cg::Color& color)
{
    // The measured height centres one line vertically in `rect`. Clip line breaking cuts text
    // wider than the rect, not wrapping it.
    cg::Size size = cg::sizeWithFont(text, font);
    context.saveGState();
    context.setFillColor(color);
    cg::drawInRect(text, cg::RectMake(minX(rect), midY(rect) - size.height / 2, rect.size.width, size.height), font,
        cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    context.restoreGState();
}

void glyphPlus(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // Both arms run from 15 to 85 percent of the box, crossing at its centre.
    strokeLines(context, { at(box, 0.5, 0.15), at(box, 0.5, 0.85) }, color, weight);
    strokeLines(context, { at(box, 0.15, 0.5), at(box, 0.85, 0.5) }, color, weight);
}

void glyphCheck(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // One polyline of three points: a short stroke down-right to the angle at (0.42, 0.76), then a
    // long stroke up to the right.
    strokeLines(context, { at(box, 0.18, 0.52), at(box, 0.42, 0.76), at(box, 0.84, 0.28) }, color, weight);
}

void glyphCross(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    strokeLines(context, { at(box, 0.22, 0.22), at(box, 0.78, 0.78) }, color, weight);
    strokeLines(context, { at(box, 0.78, 0.22), at(box, 0.22, 0.78) }, color, weight);
}

void glyphChevron(cg::Context& context, const cg::Rect& box, bool left, const cg::Color& color, CGFloat weight)
{
    // The two chevrons mirror each other: the point sits at 30 percent for left and 70 percent for
    // right, and the open ends at 66 or 34 percent.
    if (left)
        strokeLines(context, { at(box, 0.66, 0.14), at(box, 0.30, 0.5), at(box, 0.66, 0.86) }, color, weight);
    else
        strokeLines(context, { at(box, 0.34, 0.14), at(box, 0.70, 0.5), at(box, 0.34, 0.86) }, color, weight);
}

void glyphEllipsis(cg::Context& context, const cg::Rect& box, const cg::Color& color)
{
    // The dot radius is a tenth of the smaller side. A 20-point box gives dots 4 points across,
    // centred at 20, 50 and 80 percent of the width.
    CGFloat r = std::min(box.size.width, box.size.height) * 0.1;
    context.saveGState();
    context.setFillColor(color);
    for (CGFloat fx : { 0.2, 0.5, 0.8 }) {
        cg::Point c = at(box, fx, 0.5);
        context.fillEllipseInRect(cg::RectMake(c.x - r, c.y - r, 2 * r, 2 * r));
    }
    context.restoreGState();
}

void glyphRefresh(cg::Context& context, const cg::Rect& box, CGFloat angle, const cg::Color& color, CGFloat weight)
{
    cg::Point c = at(box, 0.5, 0.5);
    CGFloat r = std::min(box.size.width, box.size.height) * 0.36;
    for (int half = 0; half < 2; ++half) {
        // The two arcs start half a turn apart. Each spans pi - 0.7, about 2.44 radians, so a gap
        // of 0.35 + 0.35 = 0.7 radians separates one arc's end from the other's start. `angle`
        // turns the whole glyph.
        CGFloat start = angle + half * std::numbers::pi + 0.35;
        CGFloat end = start + std::numbers::pi - 0.7;
        cg::Path arc;
        arc.addArc(c, r, start, end, false);
        strokePath(context, arc, color, weight);
        // The head sits at the arc's end, pointing along it.
        cg::Point tip { c.x + r * std::cos(end), c.y + r * std::sin(end) };
        // `along` is the tangent in the direction of increasing angle, the way the arc runs from
        // start to end. `out` points radially outward from the centre.
        cg::Point along { -std::sin(end), std::cos(end) };
        cg::Point out { std::cos(end), std::sin(end) };
        // The head's tip sits h ahead of the arc's end. Its base corners sit 0.2 h behind, spread
        // h to either side. Weight 2 gives h = 3.6.
        CGFloat h = weight * 1.8;
        cg::Path head;
        head.addLines({ { tip.x + along.x * h, tip.y + along.y * h }, { tip.x - out.x * h - along.x * h * 0.2, tip.y - out.y * h - along.y * h * 0.2 },
            { tip.x + out.x * h - along.x * h * 0.2, tip.y + out.y * h - along.y * h * 0.2 } });
        head.closeSubpath();
        fillPath(context, head, color);
    }
}

void glyphQRCode(cg::Context& context, const cg::Rect& box, const cg::Color& color)
{
    // Three finder squares and a scatter of modules on a 7 x 7 grid.
    CGFloat side = std::min(box.size.width, box.size.height);
    // The grid is square, on the smaller side, centred in the box. A 24-point box gives units of
    // about 3.43 points.
    CGFloat unit = side / 7;
    cg::Point o { midX(box) - side / 2, midY(box) - side / 2 };
    auto cell = [&](int x, int y, int w, int h) { return cg::RectMake(o.x + x * unit, o.y + y * unit, w * unit, h * unit); };
    context.saveGState();
    context.setFillColor(color);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 4, 0 }, std::pair { 0, 4 } }) {
        cg::Path ring;
        ring.addRect(cell(x, y, 3, 3));
        // The outer 3 x 3 square and one inset 0.6 units form a ring under even-odd filling. This
        // leaves a border 0.6 units wide with the hollow between.
        ring.addRect(cg::RectInset(cell(x, y, 3, 3), unit * 0.6, unit * 0.6));
        context.beginPath();
        context.addPath(ring);
        context.eoFillPath();
        // The centre module of each finder is shrunk by 0.05 units a side, so a gap shows between
        // it and the ring.
        context.fillRect(cg::RectInset(cell(x + 1, y + 1, 1, 1), unit * 0.05, unit * 0.05));
    }
    // Five single modules make a checker in the bottom-right 3 x 3, the one corner without a
    // finder.
    for (auto [x, y] : { std::pair { 4, 4 }, std::pair { 6, 4 }, std::pair { 5, 5 }, std::pair { 4, 6 }, std::pair { 6, 6 } })
        context.fillRect(cell(x, y, 1, 1));
    context.restoreGState();
}

void glyphPencil(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // The closed outline runs tip at the bottom left, body up to the end at the top right, and
    // back.
    strokeLines(context, { at(box, 0.70, 0.12), at(box, 0.88, 0.30), at(box, 0.36, 0.82), at(box, 0.14, 0.86), at(box, 0.18, 0.64) }, color, weight, true);
    // A line across the body near the top end.
    strokeLines(context, { at(box, 0.60, 0.22), at(box, 0.78, 0.40) }, color, weight);
}

void glyphParcel(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // A box seen from a corner: the lid's top face and two sides.
    strokeLines(context, { at(box, 0.5, 0.12), at(box, 0.88, 0.30), at(box, 0.88, 0.72), at(box, 0.5, 0.90), at(box, 0.12, 0.72), at(box, 0.12, 0.30) }, color, weight, true);
    // The inner edges meet at (0.5, 0.48): the two top edges of the lid and the front vertical
    // edge.
    strokeLines(context, { at(box, 0.12, 0.30), at(box, 0.5, 0.48), at(box, 0.88, 0.30) }, color, weight);
    strokeLines(context, { at(box, 0.5, 0.48), at(box, 0.5, 0.90) }, color, weight);
    // A thinner line across the lid.
    strokeLines(context, { at(box, 0.31, 0.21), at(box, 0.69, 0.39) }, color, weight * 0.8);
}

void glyphClipboard(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // The board is 64 by 78 percent of the box, with corners rounded by 8 percent of its width.
    strokePath(context, roundedRect(cg::RectMake(minX(box) + box.size.width * 0.18, minY(box) + box.size.height * 0.14, box.size.width * 0.64, box.size.height * 0.78), box.size.width * 0.08), color, weight);
    // The clip spans 6 to 20 percent of the height. It overlaps the board's top edge at 14
    // percent, so it straddles it.
    strokePath(context, roundedRect(cg::RectMake(minX(box) + box.size.width * 0.36, minY(box) + box.size.height * 0.06, box.size.width * 0.28, box.size.height * 0.14), box.size.width * 0.05), color, weight);
    for (CGFloat fy : { 0.42, 0.58, 0.74 })
        strokeLines(context, { at(box, 0.32, fy), at(box, fy == 0.74 ? 0.54 : 0.68, fy) }, color, weight * 0.8);
}

void glyphNews(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // A globe: the world's news from abroad.
    cg::Rect ball = cg::RectInset(box, box.size.width * 0.12, box.size.height * 0.12);
    cg::Path outline;
    outline.addEllipseInRect(ball);
    strokePath(context, outline, color, weight);
    cg::Path meridian;
    // The meridian is the globe narrowed by 28 percent a side: 44 percent of its width at full
    // height. The two straight lines add the central meridian and the equator.
    meridian.addEllipseInRect(cg::RectInset(ball, ball.size.width * 0.28, 0));
    strokePath(context, meridian, color, weight * 0.8);
    strokeLines(context, { at(box, 0.5, 0.12), at(box, 0.5, 0.88) }, color, weight * 0.8);
    strokeLines(context, { at(box, 0.12, 0.5), at(box, 0.88, 0.5) }, color, weight * 0.8);
}

void glyphTruck(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // The cargo body is a closed rectangle. The cab is an open outline attached to its right side
    // and sharing its base at 70 percent.
    strokeLines(context, { at(box, 0.08, 0.24), at(box, 0.60, 0.24), at(box, 0.60, 0.70), at(box, 0.08, 0.70) }, color, weight, true);
    strokeLines(context, { at(box, 0.60, 0.38), at(box, 0.78, 0.38), at(box, 0.92, 0.54), at(box, 0.92, 0.70), at(box, 0.60, 0.70) }, color, weight);
    // Wheels are filled discs of radius 9 percent of the width, centred at 76 percent. They
    // overlap the base line at 70.
    CGFloat r = box.size.width * 0.09;
    for (CGFloat fx : { 0.26, 0.76 }) {
        cg::Point c = at(box, fx, 0.76);
        cg::Path wheel;
        wheel.addEllipseInRect(cg::RectMake(c.x - r, c.y - r, 2 * r, 2 * r));
        fillPath(context, wheel, color);
    }
}

void glyphGear(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    cg::Point c = at(box, 0.5, 0.5);
    // A 24-point box gives an outer radius of 10.56, a gap radius of 7.81 and a hub radius of
    // 3.59.
    CGFloat outer = std::min(box.size.width, box.size.height) * 0.44;
    CGFloat inner = outer * 0.74;
    cg::Path teeth;
    const int count = 8;
    for (int i = 0; i < count * 2; ++i) {
        // Each tooth and each gap spans half a step; corners of a tooth sit at the outer radius.
        CGFloat a0 = (i - 0.25) * std::numbers::pi / count, a1 = (i + 0.25) * std::numbers::pi / count;
        CGFloat r = i % 2 ? inner : outer;
        cg::Point p0 { c.x + r * std::cos(a0), c.y + r * std::sin(a0) };
        cg::Point p1 { c.x + r * std::cos(a1), c.y + r * std::sin(a1) };
        if (i == 0)
            teeth.moveToPoint(p0);
        else
            teeth.addLineToPoint(p0);
        teeth.addLineToPoint(p1);
    }
    teeth.closeSubpath();
    strokePath(context, teeth, color, weight);
    cg::Path hub;
    CGFloat h = outer * 0.34;
    hub.addEllipseInRect(cg::RectMake(c.x - h, c.y - h, 2 * h, 2 * h));
    strokePath(context, hub, color, weight);
}

void glyphWifi(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // In a y-down context, angles from 1.25 pi to 1.75 pi lie above the centre. So the three
    // quarter-turn arcs open upward over a dot near the box's foot.
    cg::Point c = at(box, 0.5, 0.82);
    CGFloat unit = std::min(box.size.width, box.size.height);
    for (CGFloat r : { 0.26, 0.46, 0.66 }) {
        cg::Path arc;
        arc.addArc(c, unit * r, std::numbers::pi * 1.25, std::numbers::pi * 1.75, false);
        strokePath(context, arc, color, weight);
    }
    // The dot's radius follows the line weight, not the box, so it matches the strokes.
    CGFloat dot = weight * 0.9;
    context.saveGState();
    context.setFillColor(color);
    context.fillEllipseInRect(cg::RectMake(c.x - dot, c.y - dot, 2 * dot, 2 * dot));
    context.restoreGState();
}

void glyphWarning(cg::Context& context, const cg::Rect& box, const cg::Color& color, CGFloat weight)
{
    // The mark is a bar from 38 to 60 percent and a dot at 73 percent. The dot's radius is 0.6 of
    // the weight.
    strokeLines(context, { at(box, 0.5, 0.10), at(box, 0.93, 0.86), at(box, 0.07, 0.86) }, color, weight, true);
    strokeLines(context, { at(box, 0.5, 0.38), at(box, 0.5, 0.60) }, color, weight);
    cg::Point dot = at(box, 0.5, 0.73);
    CGFloat r = weight * 0.6;
    context.saveGState();
    context.setFillColor(color);
    context.fillEllipseInRect(cg::RectMake(dot.x - r, dot.y - r, 2 * r, 2 * r));
    context.restoreGState();
}

void glyphStar(cg::Context& context, const cg::Rect& box, const cg::Color& fill, const cg::Color& outline, CGFloat weight)
{
    // The centre is 4 percent below the middle. The first point sits at -pi/2, which is straight
    // up in a y-down context.
    cg::Point c = at(box, 0.5, 0.54);
    CGFloat outer = std::min(box.size.width, box.size.height) * 0.46;
    CGFloat inner = outer * 0.45;
    cg::Path star;
    // Ten vertices, 36 degrees apart, alternate between the outer radius and 45 percent of it,
    // giving five points.
    for (int i = 0; i < 10; ++i) {
        CGFloat a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        CGFloat r = i % 2 ? inner : outer;
        cg::Point p { c.x + r * std::cos(a), c.y + r * std::sin(a) };
        if (i == 0)
            star.moveToPoint(p);
        else
            star.addLineToPoint(p);
    }
    star.closeSubpath();
    fillPath(context, star, fill);
    // The outline is stroked after the fill, so it covers the fill's edge.
    strokePath(context, star, outline, weight);
}

void arrow(cg::Context& context, cg::Point from, cg::Point to, const cg::Color& color, CGFloat weight)
{
    strokeLines(context, { from, to }, color, weight);
    // The head's barbs leave the tip 0.6 radians either side of the shaft, back along its
    // direction. With weight 1.5 they are 4.8 points long.
    CGFloat a = std::atan2(to.y - from.y, to.x - from.x);
    CGFloat h = weight * 3.2;
    strokeLines(context, { { to.x - h * std::cos(a - 0.6), to.y - h * std::sin(a - 0.6) }, to,
                             { to.x - h * std::cos(a + 0.6), to.y - h * std::sin(a + 0.6) } },
        color, weight);
}

void curvedArrow(cg::Context& context, cg::Point from, cg::Point control, cg::Point to, const cg::Color& color, CGFloat weight)
{
    cg::Path curve;
    curve.moveToPoint(from);
    curve.addQuadCurveToPoint(control, to);
    strokePath(context, curve, color, weight);
    // The direction from control to end is the curve's tangent at its end, so the head lines up
    // with the curve, not with the straight line from `from`.
    CGFloat a = std::atan2(to.y - control.y, to.x - control.x);
    CGFloat h = weight * 3.2;
    strokeLines(context, { { to.x - h * std::cos(a - 0.6), to.y - h * std::sin(a - 0.6) }, to,
                             { to.x - h * std::cos(a + 0.6), to.y - h * std::sin(a + 0.6) } },
        color, weight);
}

} // namespace artwork
