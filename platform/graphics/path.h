// A path (the platform's CGPath/CGMutablePath): subpaths of lines, curves and arcs, kept as the
// calls that built it so that it can be added to any context, any number of times, under that
// context's current transform. A plain value: copy it to keep a version.
//
// Arcs follow the drawing space's convention: angles in radians from the +x axis, and
// `clockwise` means decreasing angles (clockwise in a space whose y grows upward, so it looks
// counter-clockwise in a view's space, where y grows downward). An arc added while a subpath is
// open starts with a line to the arc's first point.
#pragma once

#include "platform/graphics/geometry.h"

#include <vector>

namespace cg {

// Radii of each corner of a rounded rectangle; "top" is the corner at the rectangle's minimum y.
struct CornerRadii {
    CGFloat topLeft = 0;
    CGFloat topRight = 0;
    CGFloat bottomRight = 0;
    CGFloat bottomLeft = 0;
};

class Path {
public:
    struct Element {
        enum class Kind { MoveTo, LineTo, QuadCurveTo, CurveTo, Arc, ArcToPoint, Close };
        Kind kind;
        Point points[3] {};
        CGFloat radius = 0;
        CGFloat startAngle = 0;
        CGFloat endAngle = 0;
        bool clockwise = false;
    };

    void moveToPoint(Point);
    void addLineToPoint(Point);
    void addLines(const std::vector<Point>& points); // a move to the first, lines to the rest
    void addQuadCurveToPoint(Point control, Point end);
    void addCurveToPoint(Point control1, Point control2, Point end);
    void addArc(Point center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    // Tangent to the lines from the current point to p1 and from p1 to p2; a line to p1 when
    // the three points are in line or the radius is zero.
    void addArcToPoint(Point p1, Point p2, CGFloat radius);
    void addRect(const Rect&);
    void addEllipseInRect(const Rect&);
    // Each radius is clamped to half the rectangle's shorter side.
    void addRoundedRect(const Rect&, const CornerRadii&);
    void addRoundedRect(const Rect& rect, CGFloat radius) { addRoundedRect(rect, { radius, radius, radius, radius }); }
    void closeSubpath();
    void addPath(const Path&);

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element>& elements() const { return m_elements; }

private:
    void append(Element);
    std::vector<Element> m_elements;
};

} // namespace cg
