/*
 * Paths are recorded as a list of drawing steps, and every public builder funnels its elements
 * through append, which drops any element carrying a non-finite number. Shapes are composed from
 * the primitive builders, so a rectangle, an ellipse or a rounded rectangle becomes a move,
 * several lines or curves or arcs, and a close. Closing appends directly, and adding another path
 * copies its already checked elements unchanged.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cg {

namespace {

bool finiteGeometry(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finiteGeometry(const Rect& r)
{
    return finiteGeometry(r.origin) && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

} // namespace

// Calls with numbers that are not finite are dropped: they would poison the whole drawing.
void Path::append(Element element)
{
    // Unused point slots default to zero, so they never cause a rejection.
    for (const Point& p : element.points) {
        if (!finiteGeometry(p))
            return;
    }
    // A NaN radius passes the builders' negative-radius tests but is stopped here.
    if (!std::isfinite(element.radius) || !std::isfinite(element.startAngle) || !std::isfinite(element.endAngle))
        return;
    m_elements.push_back(element);
}

void Path::moveToPoint(Point p) { append({ Element::Kind::MoveTo, { p } }); }
void Path::addLineToPoint(Point p) { append({ Element::Kind::LineTo, { p } }); }

void Path::addLines(const std::vector<Point>& points)
{
    // An empty list adds nothing; a single point adds only a move.
    for (size_t i = 0; i < points.size(); ++i)
        i == 0 ? moveToPoint(points[i]) : addLineToPoint(points[i]);
}

void Path::addQuadCurveToPoint(Point control, Point end) { append({ Element::Kind::QuadCurveTo, { control, end } }); }

void Path::addCurveToPoint(Point control1, Point control2, Point end)
{
    append({ Element::Kind::CurveTo, { control1, control2, end } });
}

void Path::addArc(Point center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise)
{
    // Negative radii drop the whole arc; zero is kept.
    if (radius < 0)
        return;
    Element element { Element::Kind::Arc, { center } };
    element.radius = radius;
    element.startAngle = startAngle;
    element.endAngle = endAngle;
    element.clockwise = clockwise;
    append(element);
}

void Path::addArcToPoint(Point p1, Point p2, CGFloat radius)
{
    if (radius < 0)
        return;
    Element element { Element::Kind::ArcToPoint, { p1, p2 } };
    element.radius = radius;
    append(element);
}

void Path::addRect(const Rect& rect)
{
    // The rectangle is not standardized, so a negative width traces the same outline in the
    // opposite direction, starting from the given origin.
    if (!finiteGeometry(rect))
        return;
    Rect r = rect;
    moveToPoint(r.origin);
    addLineToPoint({ r.origin.x + r.size.width, r.origin.y });
    addLineToPoint({ r.origin.x + r.size.width, r.origin.y + r.size.height });
    addLineToPoint({ r.origin.x, r.origin.y + r.size.height });
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& rect)
{
    if (!finiteGeometry(rect))
        return;
    Rect r = RectStandardize(rect);
    // Four cubic quarters; the control distance makes each one within 0.03% of a true quarter.
    constexpr CGFloat kappa = 0.5522847498307936;
    // Degenerate rectangles still produce four curves, all collapsing onto a line or a point.
    CGFloat cx = RectGetMidX(r), cy = RectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
    CGFloat ox = rx * kappa, oy = ry * kappa;
    // Starts at the maximum-x point and goes through increasing y first.
    moveToPoint({ cx + rx, cy });
    addCurveToPoint({ cx + rx, cy + oy }, { cx + ox, cy + ry }, { cx, cy + ry });
    addCurveToPoint({ cx - ox, cy + ry }, { cx - rx, cy + oy }, { cx - rx, cy });
    addCurveToPoint({ cx - rx, cy - oy }, { cx - ox, cy - ry }, { cx, cy - ry });
    addCurveToPoint({ cx + ox, cy - ry }, { cx + rx, cy - oy }, { cx + rx, cy });
    closeSubpath();
}

void Path::addRoundedRect(const Rect& rect, const CornerRadii& radii)
{
    if (!finiteGeometry(rect))
        return;
    Rect r = RectStandardize(rect);
    CGFloat limit = std::min(r.size.width, r.size.height) / 2;
    // A 100 x 40 rectangle limits every radius to 20, so a radius of 30 becomes 20; NaN and
    // infinite radii become 0.
    auto clamp = [limit](CGFloat radius) { return std::isfinite(radius) ? std::clamp(radius, CGFloat(0), limit) : 0; };
    CGFloat tl = clamp(radii.topLeft), tr = clamp(radii.topRight), br = clamp(radii.bottomRight), bl = clamp(radii.bottomLeft);
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    constexpr CGFloat pi = std::numbers::pi;
    // Increasing angles from the minimum-y edge: in a view's space this runs clockwise on screen.
    moveToPoint({ x0 + tl, y0 });
    addLineToPoint({ x1 - tr, y0 });
    if (tr > 0)
        addArc({ x1 - tr, y0 + tr }, tr, -pi / 2, 0, false);
    addLineToPoint({ x1, y1 - br });
    if (br > 0)
        addArc({ x1 - br, y1 - br }, br, 0, pi / 2, false);
    addLineToPoint({ x0 + bl, y1 });
    if (bl > 0)
        addArc({ x0 + bl, y1 - bl }, bl, pi / 2, pi, false);
    addLineToPoint({ x0, y0 + tl });
    if (tl > 0)
        addArc({ x0 + tl, y0 + tl }, tl, pi, 3 * pi / 2, false);
    closeSubpath();
}

// Bypasses append since a close carries no numbers to check.
void Path::closeSubpath() { m_elements.push_back(Element { Element::Kind::Close }); }

void Path::addPath(const Path& other)
{
    // The other path's elements were checked when it was built, so they are copied as they are.
    m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
}

} // namespace cg
