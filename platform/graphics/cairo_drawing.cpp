// Paths and bitmaps handed to cairo the way the platform's drawing calls mean them.
#include "platform/graphics/context_internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cg {

namespace {

constexpr CGFloat twoPi = 2 * std::numbers::pi;

// A zero or non-finite determinant, or a non-finite offset, would leave cairo with a matrix it
// cannot invert.
bool invertible(const AffineTransform& t)
{
    CGFloat det = t.a * t.d - t.b * t.c;
    return det != 0 && std::isfinite(det) && std::isfinite(t.tx) && std::isfinite(t.ty);
}

void appendArc(cairo_t* cr, Point center, CGFloat radius, CGFloat start, CGFloat end, bool clockwise)
{
    // cairo walks huge angle spans one turn at a time; no arc needs more than one turn.
    CGFloat span = end - start;
    if (std::abs(span) > twoPi)
        span = std::copysign(twoPi, span);
    // Reducing only the start angle and then rebuilding end from the capped span keeps the
    // direction and the length of the sweep.
    start = std::fmod(start, twoPi);
    end = start + span;
    if (clockwise)
        cairo_arc_negative(cr, center.x, center.y, radius, start, end);
    else
        cairo_arc(cr, center.x, center.y, radius, start, end);
}

// Adds a rounded corner at p1 between the line from the current point and the line to p2. With no
// current point it only moves to p1. A zero radius, a zero-length leg or nearly parallel legs give
// a straight line to p1.
void appendArcToPoint(cairo_t* cr, Point p1, Point p2, CGFloat radius)
{
    if (!cairo_has_current_point(cr)) {
        cairo_move_to(cr, p1.x, p1.y);
        return;
    }
    Point p0;
    cairo_get_current_point(cr, &p0.x, &p0.y);
    CGFloat ax = p0.x - p1.x, ay = p0.y - p1.y, bx = p2.x - p1.x, by = p2.y - p1.y;
    CGFloat la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    CGFloat cross = ax * by - ay * bx;
    if (radius == 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-9 * la * lb) {
        cairo_line_to(cr, p1.x, p1.y);
        return;
    }
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    // For a right angle with radius 1, angle is pi/2, so the tangent points lie 1 / tan(pi/4) = 1
    // from p1 along each leg and the centre lies 1 / sin(pi/4), about 1.414, along the bisector.
    CGFloat angle = std::acos(std::clamp(ax * bx + ay * by, CGFloat(-1), CGFloat(1)));
    CGFloat tangent = radius / std::tan(angle / 2);
    Point t1 { p1.x + ax * tangent, p1.y + ay * tangent }, t2 { p1.x + bx * tangent, p1.y + by * tangent };
    CGFloat bisectX = ax + bx, bisectY = ay + by, bisectLength = std::hypot(bisectX, bisectY);
    CGFloat centreDistance = radius / std::sin(angle / 2);
    Point centre { p1.x + bisectX / bisectLength * centreDistance, p1.y + bisectY / bisectLength * centreDistance };
    CGFloat a1 = std::atan2(t1.y - centre.y, t1.x - centre.x), a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
    // remainder folds the difference into -pi..pi, so the arc takes the shorter way around from t1
    // to t2. Its sign chooses between cairo_arc and cairo_arc_negative.
    CGFloat delta = std::remainder(a2 - a1, twoPi);
    cairo_line_to(cr, t1.x, t1.y);
    if (delta >= 0)
        cairo_arc(cr, centre.x, centre.y, radius, a1, a1 + delta);
    else
        cairo_arc_negative(cr, centre.x, centre.y, radius, a1, a1 + delta);
}

} // namespace

void appendPathElement(cairo_t* cr, const Path::Element& e)
{
    using Kind = Path::Element::Kind;
    switch (e.kind) {
    case Kind::MoveTo:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
    case Kind::LineTo:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
    // cairo has no quadratic curves, so this builds the equivalent cubic with both control points
    // two thirds of the way toward c. Without a current point, the path first moves to the control
    // point.
    case Kind::QuadCurveTo: {
        Point p0 = e.points[0];
        if (cairo_has_current_point(cr))
            cairo_get_current_point(cr, &p0.x, &p0.y);
        else
            cairo_move_to(cr, p0.x, p0.y);
        Point c = e.points[0], p = e.points[1];
        cairo_curve_to(cr, p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y), p.x + 2.0 / 3 * (c.x - p.x),
            p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
        break;
    }
    case Kind::CurveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
    case Kind::Arc:
        appendArc(cr, e.points[0], e.radius, e.startAngle, e.endAngle, e.clockwise);
        break;
    case Kind::ArcToPoint:
        appendArcToPoint(cr, e.points[0], e.points[1], e.radius);
        break;
    case Kind::Close:
        cairo_close_path(cr);
        break;
    }
}

// Skips the drawing when the transform cannot be inverted. The save and restore keep the transform
// and the source from leaking into later drawing.
void paintBitmap(cairo_t* cr, cairo_surface_t* bitmap, int width, int height, const AffineTransform& pixelsToUser,
    cairo_filter_t filter)
{
    if (!invertible(pixelsToUser))
        return;
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, pixelsToUser.a, pixelsToUser.b, pixelsToUser.c, pixelsToUser.d, pixelsToUser.tx, pixelsToUser.ty);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, bitmap, 0, 0);
    // PAD repeats the edge pixels, so filtering at the rectangle's border does not blend in
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Clearing the path first means only the bitmap's rectangle is filled, not any path still
    // pending.
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace cg
