/*
 * Checks the geometry helpers against tables of cases: rect arithmetic, edge division, point
 * containment, affine transforms and the text forms the platform prints them in. The PrintTo
 * overloads in cg let googletest print a failing rect, point or transform in those same forms,
 * found by argument-dependent lookup. Transformed rects are compared with near rather than exact
 * equality, because the quarter turn through pi / 2 leaves rounding error.
 */
#include "platform/foundation/format.h"
#include "platform/graphics/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace cg {
// Failure messages in the platform's own forms.
inline void PrintTo(const Rect& r, std::ostream* out) { *out << describeForFormat(r); }
inline void PrintTo(const Point& p, std::ostream* out) { *out << describeForFormat(p); }
inline void PrintTo(const AffineTransform& t, std::ostream* out) { *out << describeForFormat(t); }
}

namespace {

using namespace cg;

// Pi as CGFloat, for the rotation angles below.
constexpr CGFloat pi = std::numbers::pi;

// All four fields must agree within 1e-9, enough to absorb the rounding of a quarter turn.
bool near(const Rect& a, const Rect& b)
{
    return std::abs(a.origin.x - b.origin.x) < 1e-9 && std::abs(a.origin.y - b.origin.y) < 1e-9
        && std::abs(a.size.width - b.size.width) < 1e-9 && std::abs(a.size.height - b.size.height) < 1e-9;
}

TEST(RectHelpers, oneArgumentOperations)
{
    struct Case {
        const char* what;
        // Lambdas with no captures convert to this plain function pointer, which lets the inset
        // and offset cases fix their extra arguments.
        Rect (*operation)(const Rect&);
        Rect input;
        Rect expected;
    } cases[] = {
        { "integral grows to whole numbers", RectIntegral, RectMake(0.5, 1.2, 10.1, 3.7), RectMake(0, 1, 11, 4) },
        { "integral of negative size", RectIntegral, RectMake(10.5, 10.5, -5.2, -0.5), RectMake(5, 10, 6, 1) },
        { "integral of whole numbers", RectIntegral, RectMake(1, 2, 3, 4), RectMake(1, 2, 3, 4) },
        { "integral keeps null", RectIntegral, RectNull, RectNull },
        { "standardize flips", RectStandardize, RectMake(10, 10, -4, -6), RectMake(6, 4, 4, 6) },
        { "inset", [](const Rect& r) { return RectInset(r, 2, 3); }, RectMake(0, 0, 10, 10), RectMake(2, 3, 6, 4) },
        { "outset", [](const Rect& r) { return RectInset(r, -1, -1); }, RectMake(0, 0, 10, 10), RectMake(-1, -1, 12, 12) },
        { "inset past the middle is null", [](const Rect& r) { return RectInset(r, 6, 0); }, RectMake(0, 0, 10, 10), RectNull },
        { "offset", [](const Rect& r) { return RectOffset(r, -3, 4); }, RectMake(1, 1, 2, 2), RectMake(-2, 5, 2, 2) },
        { "edge insets", [](const Rect& r) { return EdgeInsetsInsetRect(r, EdgeInsetsMake(1, 2, 3, 4)); },
            RectMake(0, 0, 20, 20), RectMake(2, 1, 14, 16) },
    };
    // Insetting a width of 10 by 6 from each side leaves −2, which must come back as RectNull;
    // EdgeInsetsMake(1, 2, 3, 4) moves x by 2 and y by 1, leaving width 20 − 2 − 4 = 14 and height
    // 20 − 1 − 3 = 16.
    for (const Case& c : cases)
        EXPECT_EQ(c.operation(c.input), c.expected) << c.what;
}

// Every case is checked against the fixed rect a = (0, 0, 10, 10), with the intersection tried in
// both orders.
TEST(RectHelpers, twoRectangleOperations)
{
    Rect a = RectMake(0, 0, 10, 10);
    struct Case {
        const char* what;
        Rect b;
        Rect intersection;
        Rect unionRect;
        bool intersects;
        bool contains;
    } cases[] = {
        { "overlap", RectMake(5, 5, 10, 10), RectMake(5, 5, 5, 5), RectMake(0, 0, 15, 15), true, false },
        { "inside", RectMake(2, 2, 3, 3), RectMake(2, 2, 3, 3), a, true, true },
        { "same", a, a, a, true, true },
        { "touching edge", RectMake(10, 0, 5, 5), RectMake(10, 0, 0, 5), RectMake(0, 0, 15, 10), false, false },
        { "apart", RectMake(20, 20, 1, 1), RectNull, RectMake(0, 0, 21, 21), false, false },
        { "negative size overlap", RectMake(15, 15, -10, -10), RectMake(5, 5, 5, 5), RectMake(0, 0, 15, 15), true, false },
        { "null", RectNull, RectNull, a, false, false },
    };
    // Touching edges give the zero-width intersection (10, 0, 0, 5) yet do not count as
    // intersecting; rects apart give RectNull; a null b leaves the union at a; the negative-size b
    // is normalised to (5, 5, 10, 10) first.
    for (const Case& c : cases) {
        EXPECT_EQ(RectIntersection(a, c.b), c.intersection) << c.what;
        EXPECT_EQ(RectIntersection(c.b, a), c.intersection) << c.what << " (reversed)";
        EXPECT_EQ(RectUnion(a, c.b), c.unionRect) << c.what;
        EXPECT_EQ(RectIntersectsRect(a, c.b), c.intersects) << c.what;
        // Containment holds for the inner rect and for a itself, but not for a partial overlap.
        EXPECT_EQ(RectContainsRect(a, c.b), c.contains) << c.what;
    }
}

// Minimum edges are inside and maximum edges outside: (0, 0) and (9.99, 4.99) are in, while x 10
// and y 5 are out.
TEST(RectHelpers, containsPointIsHalfOpen)
{
    Rect r = RectMake(0, 0, 10, 5);
    struct Case {
        Point p;
        bool inside;
    } cases[] = { { { 0, 0 }, true }, { { 9.99, 4.99 }, true }, { { 10, 2 }, false }, { { 5, 5 }, false }, { { -0.01, 1 }, false } };
    for (const Case& c : cases)
        EXPECT_EQ(RectContainsPoint(r, c.p), c.inside) << describeForFormat(c.p);
    // A null rect contains no point, not even the origin.
    EXPECT_FALSE(RectContainsPoint(RectNull, PointZero));
}

// A width of −4 from x 10 spans 6..10, so minimum, middle and maximum are 6, 8 and 10 and the
// width reads 4; y 20..26 has its middle at 23.
TEST(RectHelpers, measuresAndEmptiness)
{
    Rect r = RectMake(10, 20, -4, 6);
    EXPECT_EQ(RectGetMinX(r), 6);
    EXPECT_EQ(RectGetMidX(r), 8);
    EXPECT_EQ(RectGetMaxX(r), 10);
    EXPECT_EQ(RectGetMinY(r), 20);
    EXPECT_EQ(RectGetMidY(r), 23);
    EXPECT_EQ(RectGetMaxY(r), 26);
    EXPECT_EQ(RectGetWidth(r), 4);
    EXPECT_TRUE(RectIsEmpty(RectMake(1, 1, 0, 5)));
    EXPECT_TRUE(RectIsEmpty(RectNull));
    EXPECT_FALSE(RectIsEmpty(r));
    EXPECT_TRUE(RectIsNull(RectNull));
    // RectZero is empty but not null; RectNull is both.
    EXPECT_FALSE(RectIsNull(RectZero));
}

// Each slice is cut from the named edge, MinY taking the low y values; an amount past the size, 50
// on a width of 10, takes the whole rect and leaves a zero-width remainder at x 10.
TEST(RectHelpers, divideFromEachEdge)
{
    Rect r = RectMake(0, 0, 10, 20);
    struct Case {
        RectEdge edge;
        CGFloat amount;
        Rect slice;
        Rect remainder;
    } cases[] = {
        { RectEdge::MinX, 3, RectMake(0, 0, 3, 20), RectMake(3, 0, 7, 20) },
        { RectEdge::MaxX, 3, RectMake(7, 0, 3, 20), RectMake(0, 0, 7, 20) },
        { RectEdge::MinY, 5, RectMake(0, 0, 10, 5), RectMake(0, 5, 10, 15) },
        { RectEdge::MaxY, 5, RectMake(0, 15, 10, 5), RectMake(0, 0, 10, 15) },
        { RectEdge::MinX, 50, RectMake(0, 0, 10, 20), RectMake(10, 0, 0, 20) },
    };
    for (const Case& c : cases) {
        auto [slice, remainder] = RectDivide(r, c.amount, c.edge);
        EXPECT_EQ(slice, c.slice);
        EXPECT_EQ(remainder, c.remainder);
    }
}

TEST(AffineTransforms, applyToPointsSizesAndRects)
{
    // Scale (2, −1) maps (1, 2, 3, 4) to x 2..8 and y −2..−6, bounded by (2, −6, 6, 4); the
    // quarter turn maps (x, y) to (−y, x), so (0, 0, 2, 1) becomes (−1, 0, 1, 2); the concat
    // applies its first argument first, moving (1, 1) to (2, 1) and then tripling it to (6, 3).
    struct Case {
        const char* what;
        AffineTransform t;
        Point point;
        Point expectedPoint;
        Rect rect;
        Rect expectedRect;
    } cases[] = {
        { "identity", AffineTransformIdentity, { 3, 4 }, { 3, 4 }, RectMake(1, 2, 3, 4), RectMake(1, 2, 3, 4) },
        { "translate", AffineTransformMakeTranslation(10, -5), { 3, 4 }, { 13, -1 }, RectMake(1, 2, 3, 4), RectMake(11, -3, 3, 4) },
        { "scale", AffineTransformMakeScale(2, -1), { 3, 4 }, { 6, -4 }, RectMake(1, 2, 3, 4), RectMake(2, -6, 6, 4) },
        { "quarter turn", AffineTransformMakeRotation(pi / 2), { 1, 0 }, { 0, 1 }, RectMake(0, 0, 2, 1), RectMake(-1, 0, 1, 2) },
        // Translate then scale: the scale applies first to the point.
        { "scale then translate", AffineTransformTranslate(AffineTransformMakeScale(2, 2), 1, 1), { 1, 1 }, { 4, 4 },
            RectMake(0, 0, 1, 1), RectMake(2, 2, 2, 2) },
        { "concat order", AffineTransformConcat(AffineTransformMakeTranslation(1, 0), AffineTransformMakeScale(3, 3)), { 1, 1 },
            { 6, 3 }, RectMake(0, 0, 1, 1), RectMake(3, 0, 3, 3) },
    };
    for (const Case& c : cases) {
        Point p = PointApplyAffineTransform(c.point, c.t);
        EXPECT_NEAR(p.x, c.expectedPoint.x, 1e-9) << c.what;
        EXPECT_NEAR(p.y, c.expectedPoint.y, 1e-9) << c.what;
        EXPECT_TRUE(near(RectApplyAffineTransform(c.rect, c.t), c.expectedRect))
            << c.what << ": " << describeForFormat(RectApplyAffineTransform(c.rect, c.t));
        // Inverting and applying comes back, whenever the transform can be inverted.
        Point back = PointApplyAffineTransform(p, AffineTransformInvert(c.t));
        EXPECT_NEAR(back.x, c.point.x, 1e-9) << c.what;
        EXPECT_NEAR(back.y, c.point.y, 1e-9) << c.what;
    }
    // Sizes ignore the translation: the 50, 50 part drops out and only the ×2 scale applies.
    EXPECT_EQ(SizeApplyAffineTransform(SizeMake(2, 3), AffineTransformMake(2, 0, 0, 2, 50, 50)), SizeMake(4, 6));
    AffineTransform singular = AffineTransformMakeScale(0, 1);
    // A transform that cannot be inverted comes back unchanged.
    EXPECT_EQ(AffineTransformInvert(singular), singular);
    // Opposite translations concatenated must give exactly the identity.
    EXPECT_TRUE(AffineTransformIsIdentity(AffineTransformConcat(AffineTransformMakeTranslation(2, 3), AffineTransformMakeTranslation(-2, -3))));
}

// %@ formats each geometry type: points, sizes and insets in braces, rects as nested braces, and
// transforms in brackets in the order given to AffineTransformMake.
TEST(GeometryFormat, printsThePlatformForms)
{
    EXPECT_EQ(ns::format("%@", PointMake(10, 20.5)), "{10, 20.5}");
    EXPECT_EQ(ns::format("%@", SizeMake(320, 480)), "{320, 480}");
    EXPECT_EQ(ns::format("frame %@", RectMake(0, -20, 320.25, 44)), "frame {{0, -20}, {320.25, 44}}");
    EXPECT_EQ(ns::format("%@", EdgeInsetsMake(1, 2, 3, 4)), "{1, 2, 3, 4}");
    EXPECT_EQ(ns::format("%@", AffineTransformMake(1, 0, 0, -1, 0, 480)), "[1, 0, 0, -1, 0, 480]");
    // Negative zero prints as plain 0, and 0.1 keeps its short form.
    EXPECT_EQ(ns::format("%@", PointMake(-0.0, 0.1)), "{0, 0.1}");
}

} // namespace
