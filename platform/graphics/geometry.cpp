/*
 * Implements the rectangle, transform and formatting helpers. Rectangle helpers standardize first,
 * so a negative size moves the origin instead. They test for null by an infinite origin, which is
 * how RectNull is built, and most of them return a null input unchanged. Transforms compose
 * through the single product in AffineTransformConcat, and the translate, scale and rotate
 * variants put the new step before the given transform.
 */
#include "platform/graphics/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cg {

// Only the infinite origin marks it null; RectIsNull accepts an infinite x or y of either sign.
const Rect RectNull { { std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity() }, { 0, 0 } };

// A null rectangle yields its infinite origin here. For example, RectMake(10, 0, -4, 5) gives a
// minimum x of 6, a maximum x of 10 and a mid x of 8.
CGFloat RectGetMinX(const Rect& r) { return RectStandardize(r).origin.x; }
CGFloat RectGetMinY(const Rect& r) { return RectStandardize(r).origin.y; }
CGFloat RectGetMaxX(const Rect& r)
{
    Rect s = RectStandardize(r);
    return s.origin.x + s.size.width;
}
CGFloat RectGetMaxY(const Rect& r)
{
    Rect s = RectStandardize(r);
    return s.origin.y + s.size.height;
}
CGFloat RectGetMidX(const Rect& r)
{
    Rect s = RectStandardize(r);
    return s.origin.x + s.size.width / 2;
}
CGFloat RectGetMidY(const Rect& r)
{
    Rect s = RectStandardize(r);
    return s.origin.y + s.size.height / 2;
}
// These take the absolute size without standardizing, so they are 0 for RectNull.
CGFloat RectGetWidth(const Rect& r) { return std::abs(r.size.width); }
CGFloat RectGetHeight(const Rect& r) { return std::abs(r.size.height); }

bool RectIsNull(const Rect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// Only a side of exactly zero makes it empty; a negative size still has area.
bool RectIsEmpty(const Rect& r) { return RectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

Rect RectStandardize(const Rect& r)
{
    if (RectIsNull(r))
        return r;
    Rect s = r;
    // A negative width moves the origin to the other edge: x 10 with width -4 becomes x 6 with
    // width 4.
    if (s.size.width < 0) {
        s.origin.x += s.size.width;
        s.size.width = -s.size.width;
    }
    if (s.size.height < 0) {
        s.origin.y += s.size.height;
        s.size.height = -s.size.height;
    }
    return s;
}

Rect RectIntegral(const Rect& r)
{
    if (RectIsNull(r))
        return r;
    Rect s = RectStandardize(r);
    // Floors the minimum edges and ceils the maximum ones, so (0.5, 1.2, 2, 1) becomes (0, 1, 3,
    // 2).
    CGFloat x0 = std::floor(s.origin.x), y0 = std::floor(s.origin.y);
    CGFloat x1 = std::ceil(s.origin.x + s.size.width), y1 = std::ceil(s.origin.y + s.size.height);
    return RectMake(x0, y0, x1 - x0, y1 - y0);
}

Rect RectInset(const Rect& r, CGFloat dx, CGFloat dy)
{
    if (RectIsNull(r))
        return r;
    Rect s = RectStandardize(r);
    Rect inset = RectMake(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
    // A zero side is kept: width 10 inset by 5 gives width 0, but inset by 6 gives null. Negative
    // amounts grow the rectangle.
    if (inset.size.width < 0 || inset.size.height < 0)
        return RectNull;
    return inset;
}

Rect RectOffset(const Rect& r, CGFloat dx, CGFloat dy)
{
    if (RectIsNull(r))
        return r;
    return RectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

Rect RectUnion(const Rect& r1, const Rect& r2)
{
    // When both are null, the second comes back, still null.
    if (RectIsNull(r1))
        return RectStandardize(r2);
    if (RectIsNull(r2))
        return RectStandardize(r1);
    Rect a = RectStandardize(r1), b = RectStandardize(r2);
    CGFloat x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    CGFloat x1 = std::max(RectGetMaxX(a), RectGetMaxX(b)), y1 = std::max(RectGetMaxY(a), RectGetMaxY(b));
    return RectMake(x0, y0, x1 - x0, y1 - y0);
}

Rect RectIntersection(const Rect& r1, const Rect& r2)
{
    if (RectIsNull(r1) || RectIsNull(r2))
        return RectNull;
    Rect a = RectStandardize(r1), b = RectStandardize(r2);
    CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    CGFloat x1 = std::min(RectGetMaxX(a), RectGetMaxX(b)), y1 = std::min(RectGetMaxY(a), RectGetMaxY(b));
    // Only x1 < x0 fails, so equal edges give a zero-width result; RectIntersectsRect then reports
    // false through RectIsEmpty.
    if (x1 < x0 || y1 < y0)
        return RectNull;
    return RectMake(x0, y0, x1 - x0, y1 - y0);
}

bool RectIntersectsRect(const Rect& r1, const Rect& r2) { return !RectIsEmpty(RectIntersection(r1, r2)); }

bool RectContainsPoint(const Rect& r, Point p)
{
    if (RectIsNull(r))
        return false;
    Rect s = RectStandardize(r);
    // A zero-sized rectangle contains no point, since x >= min and x < max cannot both hold.
    return p.x >= s.origin.x && p.x < RectGetMaxX(s) && p.y >= s.origin.y && p.y < RectGetMaxY(s);
}

bool RectContainsRect(const Rect& outer, const Rect& inner)
{
    if (RectIsNull(outer) || RectIsNull(inner))
        return false;
    Rect o = RectStandardize(outer), i = RectStandardize(inner);
    // Edges may coincide, so a zero-sized inner rectangle on the outer one's border counts as
    // contained.
    return i.origin.x >= o.origin.x && i.origin.y >= o.origin.y && RectGetMaxX(i) <= RectGetMaxX(o)
        && RectGetMaxY(i) <= RectGetMaxY(o);
}

std::pair<Rect, Rect> RectDivide(const Rect& r, CGFloat amount, RectEdge edge)
{
    if (RectIsNull(r))
        return { RectNull, RectNull };
    Rect s = RectStandardize(r);
    bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
    CGFloat extent = horizontal ? s.size.width : s.size.height;
    // A negative amount cuts nothing, and an amount past the side cuts all of it.
    amount = std::clamp(amount, CGFloat(0), extent);
    Rect slice = s, remainder = s;
    switch (edge) {
    case RectEdge::MinX:
        slice.size.width = amount;
        remainder.origin.x += amount;
        remainder.size.width -= amount;
        break;
    case RectEdge::MaxX:
        // The slice takes the far end. With width 10 and amount 3, the slice starts at x + 7 with
        // width 3, and the remainder keeps the origin with width 7.
        slice.origin.x += extent - amount;
        slice.size.width = amount;
        remainder.size.width -= amount;
        break;
    case RectEdge::MinY:
        slice.size.height = amount;
        remainder.origin.y += amount;
        remainder.size.height -= amount;
        break;
    case RectEdge::MaxY:
        slice.origin.y += extent - amount;
        slice.size.height = amount;
        remainder.size.height -= amount;
        break;
    }
    return { slice, remainder };
}

Rect EdgeInsetsInsetRect(const Rect& r, const EdgeInsets& insets)
{
    // Neither standardizes nor checks for null, so insets larger than the size give a negative
    // width or height.
    return RectMake(r.origin.x + insets.left, r.origin.y + insets.top, r.size.width - insets.left - insets.right,
        r.size.height - insets.top - insets.bottom);
}

AffineTransform AffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty)
{
    return { a, b, c, d, tx, ty };
}
AffineTransform AffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return { 1, 0, 0, 1, tx, ty }; }
AffineTransform AffineTransformMakeScale(CGFloat sx, CGFloat sy) { return { sx, 0, 0, sy, 0, 0 }; }
AffineTransform AffineTransformMakeRotation(CGFloat angle)
{
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return { c, s, -s, c, 0, 0 };
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // A row-vector product, so a point goes through t1 and then t2. For example, a translation by
    // (1, 0) followed by a scale of 2 moves x = 0 to 2.
    return { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, CGFloat tx, CGFloat ty)
{
    // The translation comes first in Concat, so it acts before t: translating a scale of 2 by (1,
    // 0) moves the origin to x = 2.
    return AffineTransformConcat(AffineTransformMakeTranslation(tx, ty), t);
}
AffineTransform AffineTransformScale(const AffineTransform& t, CGFloat sx, CGFloat sy)
{
    return AffineTransformConcat(AffineTransformMakeScale(sx, sy), t);
}
AffineTransform AffineTransformRotate(const AffineTransform& t, CGFloat angle)
{
    return AffineTransformConcat(AffineTransformMakeRotation(angle), t);
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    CGFloat det = t.a * t.d - t.b * t.c;
    // For example, a translation by (3, 5) has determinant 1 and inverts to a translation by (-3,
    // -5).
    if (det == 0 || !std::isfinite(det))
        return t;
    return { t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
        (t.b * t.tx - t.a * t.ty) / det };
}

bool AffineTransformIsIdentity(const AffineTransform& t) { return t == AffineTransformIdentity; }

Point PointApplyAffineTransform(Point p, const AffineTransform& t)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}

Size SizeApplyAffineTransform(Size s, const AffineTransform& t)
{
    // The result can be negative: a rotation by π turns width 3 into about -3.
    return { t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height };
}

Rect RectApplyAffineTransform(const Rect& r, const AffineTransform& t)
{
    if (RectIsNull(r))
        return r;
    Rect s = RectStandardize(r);
    // All four corners are needed because a rotation or a flip can move any of them to an extreme.
    // Rotating (0, 0, 2, 1) by π/2 gives about (-1, 0, 1, 2).
    Point corners[] = { s.origin, { RectGetMaxX(s), s.origin.y }, { s.origin.x, RectGetMaxY(s) },
        { RectGetMaxX(s), RectGetMaxY(s) } };
    Point p = PointApplyAffineTransform(corners[0], t);
    CGFloat x0 = p.x, x1 = p.x, y0 = p.y, y1 = p.y;
    for (const Point& corner : corners) {
        p = PointApplyAffineTransform(corner, t);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return RectMake(x0, y0, x1 - x0, y1 - y0);
}

namespace {

// The shortest text that reads back as the same double: "10", "0.5", "-1.25".
std::string number(CGFloat value)
{
    if (value == 0)
        value = 0; // no "-0"
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "nan";
    return std::string(buffer, end);
}

} // namespace

std::string describeForFormat(const Point& p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string describeForFormat(const Size& s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
// Values are printed as stored, not standardized: RectMake(1, 2.5, -3, 0) prints "{{1, 2.5}, {-3,
// 0}}".
std::string describeForFormat(const Rect& r) { return "{" + describeForFormat(r.origin) + ", " + describeForFormat(r.size) + "}"; }
std::string describeForFormat(const EdgeInsets& i)
{
    return "{" + number(i.top) + ", " + number(i.left) + ", " + number(i.bottom) + ", " + number(i.right) + "}";
}
std::string describeForFormat(const AffineTransform& t)
{
    return "[" + number(t.a) + ", " + number(t.b) + ", " + number(t.c) + ", " + number(t.d) + ", " + number(t.tx)
        + ", " + number(t.ty) + "]";
}

} // namespace cg
