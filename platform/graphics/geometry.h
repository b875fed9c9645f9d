// Points, sizes, rectangles, edge insets and affine transforms, as the platform's drawing and
// view classes take them (CGPoint, CGSize, CGRect, UIEdgeInsets, CGAffineTransform).
//
// Plain values. The helpers are free functions named as the platform names them without its
// prefix (CGRectIntegral -> cg::RectIntegral), so code written against the platform reads the
// same here. Rectangles may have negative sizes; every helper except RectOffset works on the
// standardized form, and a null rectangle (RectNull: the result of intersecting rectangles that
// do not meet) passes through unchanged. Transforms map a point (x, y) to
// (a x + c y + tx, b x + d y + ty); Concat(t1, t2) applies t1 first.
// `%@` in ns::format prints them as "{x, y}", "{w, h}", "{{x, y}, {w, h}}", "{top, left,
// bottom, right}" and "[a, b, c, d, tx, ty]".
#pragma once

#include <string>
#include <utility>

namespace cg {

using CGFloat = double;

struct Point {
    CGFloat x = 0;
    CGFloat y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    CGFloat width = 0;
    CGFloat height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

// Distances inward from each edge; top and bottom measured in a space whose y grows downward.
struct EdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct AffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;
};

enum class RectEdge { MinX, MinY, MaxX, MaxY };

inline constexpr Point PointZero {};
inline constexpr Size SizeZero {};
inline constexpr Rect RectZero {};
extern const Rect RectNull;
inline constexpr EdgeInsets EdgeInsetsZero {};
inline constexpr AffineTransform AffineTransformIdentity {};

constexpr Point PointMake(CGFloat x, CGFloat y) { return { x, y }; }
constexpr Size SizeMake(CGFloat width, CGFloat height) { return { width, height }; }
constexpr Rect RectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) { return { { x, y }, { width, height } }; }
constexpr EdgeInsets EdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) { return { top, left, bottom, right }; }

CGFloat RectGetMinX(const Rect&);
CGFloat RectGetMidX(const Rect&);
CGFloat RectGetMaxX(const Rect&);
CGFloat RectGetMinY(const Rect&);
CGFloat RectGetMidY(const Rect&);
CGFloat RectGetMaxY(const Rect&);
CGFloat RectGetWidth(const Rect&);
CGFloat RectGetHeight(const Rect&);

bool RectIsNull(const Rect&);
// Null, or no area (zero width or height).
bool RectIsEmpty(const Rect&);
// Positive width and height, same area.
Rect RectStandardize(const Rect&);
// The smallest rectangle on whole numbers that contains the rectangle.
Rect RectIntegral(const Rect&);
// Moves each edge inward by dx and dy; null when that leaves a negative size.
Rect RectInset(const Rect&, CGFloat dx, CGFloat dy);
Rect RectOffset(const Rect&, CGFloat dx, CGFloat dy);
// The smallest rectangle that holds both; a null one counts as nothing.
Rect RectUnion(const Rect&, const Rect&);
// What both cover: null when they do not meet, zero-sized when they only touch.
Rect RectIntersection(const Rect&, const Rect&);
// Whether they share area: touching edges do not count.
bool RectIntersectsRect(const Rect&, const Rect&);
// Half-open: the minimum edges are inside, the maximum edges are not.
bool RectContainsPoint(const Rect&, Point);
bool RectContainsRect(const Rect& outer, const Rect& inner);
// Cuts `amount` off the given edge: {slice, remainder}. The amount is clamped to the rectangle.
std::pair<Rect, Rect> RectDivide(const Rect&, CGFloat amount, RectEdge edge);
Rect EdgeInsetsInsetRect(const Rect&, const EdgeInsets&);

AffineTransform AffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty);
AffineTransform AffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
AffineTransform AffineTransformMakeScale(CGFloat sx, CGFloat sy);
// Counter-clockwise in a space whose y grows upward.
AffineTransform AffineTransformMakeRotation(CGFloat angle);
// Each of these applies the new step before the given transform.
AffineTransform AffineTransformTranslate(const AffineTransform&, CGFloat tx, CGFloat ty);
AffineTransform AffineTransformScale(const AffineTransform&, CGFloat sx, CGFloat sy);
AffineTransform AffineTransformRotate(const AffineTransform&, CGFloat angle);
AffineTransform AffineTransformConcat(const AffineTransform& first, const AffineTransform& then);
// A transform that cannot be inverted comes back unchanged.
AffineTransform AffineTransformInvert(const AffineTransform&);
bool AffineTransformIsIdentity(const AffineTransform&);
Point PointApplyAffineTransform(Point, const AffineTransform&);
// Only the linear part applies to a size.
Size SizeApplyAffineTransform(Size, const AffineTransform&);
// The bounding box of the transformed corners.
Rect RectApplyAffineTransform(const Rect&, const AffineTransform&);

std::string describeForFormat(const Point&);
std::string describeForFormat(const Size&);
std::string describeForFormat(const Rect&);
std::string describeForFormat(const EdgeInsets&);
std::string describeForFormat(const AffineTransform&);

} // namespace cg
