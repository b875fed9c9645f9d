// Whole scenes drawn at scale 1 and 2 and compared with stored pictures: what a person would
// see, kept from drifting. The finer facts (where exactly a pixel lands) are checked in
// drawing_test.cpp; these catch everything else going wrong at once.
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text.h"
#include "tests/platform/graphics/test_pictures.h"
#include "tests/support/png_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace cg;
using graphics_test::render;

constexpr CGFloat pi = std::numbers::pi;

// The card path is added twice, once for the shadowed white fill and once as the gradient's clip,
// so the gradient covers exactly the shape that casts the shadow; each step sits in its own save,
// so the shadow never falls from the gradient or the glow.
void roundedGradientShadow(Context& c)
{
    Path card;
    card.addRoundedRect(RectMake(20, 16, 120, 64), CornerRadii { 16, 4, 16, 4 });
    // The shadow is cast by a plain fill; the gradient then goes inside the same shape.
    c.saveGState();
    c.setShadowWithColor(SizeMake(4, 6), 6, Color(0, 0, 0, 0.5));
    c.setFillColor(Color::whiteColor());
    c.addPath(card);
    c.fillPath();
    c.restoreGState();
    c.saveGState();
    c.addPath(card);
    c.clip();
    // The gradient runs from y 16 to 80, the card's top and bottom, so its two colours sit on the
    // card's edges.
    auto gradient = Gradient::create({ Color(0.2, 0.5, 0.9, 1), Color(0.9, 0.95, 1, 1) }, { 0, 1 });
    c.drawLinearGradient(*gradient, PointMake(0, 16), PointMake(0, 80), 0);
    c.restoreGState();
    auto glow = Gradient::create({ Color(1, 0.8, 0.2, 1), Color(1, 0.4, 0, 0) });
    // The glow's second colour has alpha 0, so it fades out by radius 16; its centre (150, 84) is
    // just past the card's right and bottom edges at 140 and 80.
    c.drawRadialGradient(*glow, PointMake(150, 84), 0, PointMake(150, 84), 16, GradientDrawsBeforeStartLocation);
}

// The image context is not opaque, so the corners outside the rounded rim stay transparent; the
// image is taken before End, which pairs with Begin.
std::shared_ptr<Image> buttonImage()
{
    // 21 x 21 pixels: a dark rim, a light gradient inside, so stretching shows at once.
    GraphicsBeginImageContextWithOptions(SizeMake(21, 21), false, 1);
    Context& c = *GraphicsGetCurrentContext();
    Path rim;
    // The half-point offset puts the 1-wide outline on pixel centres, so the stroke fills whole
    // pixels instead of straddling two.
    rim.addRoundedRect(RectMake(0.5, 0.5, 20, 20), 6);
    c.addPath(rim);
    // The clip stays set for the stroke below, so only the half of the stroke inside the rim is
    // painted.
    c.clip();
    auto gradient = Gradient::create({ Color(1, 1, 1, 1), Color(0.6, 0.8, 0.6, 1) });
    c.drawLinearGradient(*gradient, PointMake(0, 0), PointMake(0, 21), 0);
    c.setStrokeColor(Color(0.1, 0.3, 0.1, 1));
    c.setLineWidth(1);
    c.addPath(rim);
    c.strokePath();
    auto image = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    return image;
}

// Caps of 10 on the 21-pixel button leave a one-pixel middle to repeat at three sizes; the fourth
// draw uses 6-point insets, stretching a middle of 21 − 12 = 9 pixels instead.
void stretchableAtThreeSizes(Context&)
{
    auto button = buttonImage()->stretchableImageWithLeftCapWidth(10, 10);
    button->drawInRect(RectMake(4, 4, 30, 30));
    button->drawInRect(RectMake(40, 4, 116, 40));
    button->drawInRect(RectMake(40, 50, 60, 44));
    auto framed = buttonImage()->resizableImageWithCapInsets(EdgeInsetsMake(6, 6, 6, 6));
    framed->drawInRect(RectMake(108, 50, 48, 44));
}

// The same mixed-script string goes into six boxes, each two lines tall and 4 points below the
// last, one per line-break mode, so wrapping and truncation show side by side.
void textInEachMode(Context& c)
{
    const char* text = "快递单号 SF1234567890 已签收，感谢使用 parcel tracking";
    Font font = Font::systemFontOfSize(12);
    LineBreakMode modes[] = { LineBreakMode::WordWrap, LineBreakMode::CharacterWrap, LineBreakMode::Clip,
        LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation, LineBreakMode::TailTruncation };
    CGFloat y = 4;
    for (LineBreakMode mode : modes) {
        Rect box = RectMake(4, y, 150, 2 * font.lineHeight());
        c.setStrokeColor(Color(0.8, 0.8, 0.8, 1));
        // Outset by half a point, the 1-wide outline lies just outside the box, so it never covers
        // text at the edge.
        c.strokeRectWithWidth(RectInset(box, -0.5, -0.5), 1);
        c.setFillColor(Color(0.1, 0.1, 0.3, 1));
        drawInRect(text, box, font, mode, TextAlignment::Left);
        y += box.size.height + 4;
    }
    c.setFillColor(Color(0.6, 0.1, 0.1, 1));
    Font bold = Font::boldSystemFontOfSize(14);
    drawInRect("居中 Centre", RectMake(160, 4, 96, 20), bold, LineBreakMode::TailTruncation, TextAlignment::Center);
    drawInRect("靠右 Right", RectMake(160, 28, 96, 20), bold, LineBreakMode::TailTruncation, TextAlignment::Right);
    CGFloat actual = 0;
    // Drawn from a point with a width limit of 96, passing 8 and the address of actual along with
    // the bold font.
    drawAtPoint("自动缩小 shrinks to fit", PointMake(160, 56), 96, bold, 8, &actual, LineBreakMode::TailTruncation,
        BaselineAdjustment::AlignBaselines);
}

// The four quarter-turn orientations report a swapped size, so x advances by each image's own
// width: four at 24, four at 16 and nine gaps of 4 make the scene's width of 196.
void orientations(Context&)
{
    auto bitmap = graphics_test::quadrants(24, 16);
    ImageOrientation all[] = { ImageOrientation::Up, ImageOrientation::Down, ImageOrientation::Left, ImageOrientation::Right,
        ImageOrientation::UpMirrored, ImageOrientation::DownMirrored, ImageOrientation::LeftMirrored,
        ImageOrientation::RightMirrored };
    CGFloat x = 4;
    for (ImageOrientation orientation : all) {
        auto image = Image::imageWithCGImage(bitmap, 1, orientation);
        image->drawAtPoint(PointMake(x, 4));
        x += image->size().width + 4;
    }
}

void clipAndEvenOdd(Context& c)
{
    // A ring from two circles filled even-odd, and a star whose centre stays open.
    c.setFillColor(Color(0.2, 0.4, 0.8, 1));
    c.addEllipseInRect(RectMake(8, 8, 64, 64));
    c.addEllipseInRect(RectMake(24, 24, 32, 32));
    // The small circle lies inside the large one, so even-odd leaves it unfilled and a ring
    // remains.
    c.eoFillPath();
    c.setFillColor(Color(0.9, 0.5, 0.1, 1));
    for (int i = 0; i < 5; ++i) {
        // Each step turns by 4π / 5, two fifths of a turn, so the line joins every second vertex
        // and crosses itself; starting at −π / 2 puts the first point 30 above the centre, at y
        // 12.
        CGFloat angle = -pi / 2 + i * 4 * pi / 5;
        CGFloat x = 116 + 30 * std::cos(angle), y = 42 + 30 * std::sin(angle);
        i == 0 ? c.moveToPoint(x, y) : c.addLineToPoint(x, y);
    }
    c.closePath();
    c.eoFillPath();
    // Stripes seen only through a rectangle with an elliptical hole.
    c.saveGState();
    c.addRect(RectMake(152, 8, 64, 64));
    c.addEllipseInRect(RectMake(164, 20, 40, 40));
    // The rect and the ellipse inside it make, by even-odd, a clip with a 40-point hole.
    c.eoClip();
    c.setFillColor(Color(0.2, 0.6, 0.3, 1));
    // Stripes 4 wide every 8 from x 152 to 208, eight in all, seen only outside the hole.
    for (CGFloat x = 152; x < 216; x += 8)
        c.fillRect(RectMake(x, 8, 4, 64));
    c.restoreGState();
    c.saveGState();
    // The 40 × 12 band shows only the left end of the 200-wide ellipse.
    c.clipToRect(RectMake(8, 76, 40, 12));
    c.setFillColor(Color(0.5, 0.1, 0.5, 1));
    c.fillEllipseInRect(RectMake(8, 70, 200, 24));
    c.restoreGState();
}

void arcsAndCurves(Context& c)
{
    c.setLineWidth(3);
    c.setStrokeColor(Color(0.1, 0.3, 0.7, 1));
    // Increasing angles, then decreasing ("clockwise") between the same ends.
    c.addArc(30, 30, 20, 0, pi / 2, false);
    c.strokePath();
    c.setStrokeColor(Color(0.7, 0.2, 0.1, 1));
    // Same end angles with the direction flag reversed, so one arc is a quarter turn and the other
    // the remaining three quarters.
    c.addArc(80, 30, 20, 0, pi / 2, true);
    c.strokePath();
    // Rounded corners from arc-to-point.
    c.setStrokeColor(Color(0.1, 0.5, 0.2, 1));
    c.setLineJoin(LineJoin::Round);
    c.moveToPoint(120, 50);
    // Each call rounds the corner at its first point toward its second point: the corner at (120,
    // 10) with radius 12, the one at (200, 10) with 24; the final line reaches (200, 50), where
    // the last arc stops short.
    c.addArcToPoint(120, 10, 160, 10, 12);
    c.addArcToPoint(200, 10, 200, 50, 24);
    c.addLineToPoint(200, 50);
    c.strokePath();
    // Curves with round caps and a dash.
    c.setStrokeColor(Color(0.4, 0.1, 0.6, 1));
    c.setLineCap(LineCap::Round);
    c.moveToPoint(10, 90);
    c.addQuadCurveToPoint(50, 50, 90, 90);
    c.addCurveToPoint(110, 60, 140, 120, 170, 80);
    c.strokePath();
    CGFloat dash[] = { 6, 4 };
    // The dash of 6 on and 4 off starts at phase 0 and is set after the curves, so only the
    // ellipse is dashed; butt caps keep each dash at 6 points, where round caps would lengthen it.
    c.setLineDash(0, dash);
    c.setLineCap(LineCap::Butt);
    c.setLineWidth(2);
    c.setStrokeColor(Color::darkGrayColor());
    c.strokeEllipseInRect(RectMake(176, 64, 40, 30));
}

// One reference scene: a name, which also names its stored pictures, a size in points, and the
// function that draws it.
struct Scene {
    const char* name;
    Size size;
    void (*draw)(Context&);
};

// Each scene is drawn at scales 1 and 2 and compared with its own stored picture for each.
const Scene scenes[] = {
    { "rounded_gradient_shadow", { 172, 104 }, roundedGradientShadow },
    { "stretchable_three_sizes", { 160, 98 }, stretchableAtThreeSizes },
    { "text_line_break_modes", { 260, 240 }, textInEachMode },
    { "image_orientations", { 196, 32 }, orientations },
    { "clip_and_even_odd", { 224, 96 }, clipAndEvenOdd },
    { "arcs_and_curves", { 224, 100 }, arcsAndCurves },
};

// Lets googletest show a scene parameter by its name.
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class RenderedScene : public ::testing::TestWithParam<std::tuple<Scene, int>> { };

TEST_P(RenderedScene, matchesReference)
{
    const auto& [scene_, scale] = GetParam();
    const Scene& scene = scene_; // clang 14 cannot capture a structured binding
    // render takes the size in points and the scale, so at scale 2 the picture has four times the
    // pixels, yet its size must still read in points.
    auto image = render(scene.size, scale, [&](Context& c) { scene.draw(c); });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), scene.size);
    // For example "arcs_and_curves@2x", the name under which the picture is written and its
    // reference looked up.
    std::string name = std::string(scene.name) + "@" + std::to_string(scale) + "x";
    std::string rendered = graphics_test::writeRendered(image, name);
    // An empty path means the picture was not written, so there is nothing to compare.
    ASSERT_FALSE(rendered.empty());
    // Text and curves may move by antialiasing between builds; shapes may not.
    diru::testing::PngTolerance tolerance { 24, static_cast<size_t>(scene.size.width * scene.size.height * scale * scale / 200) };
    EXPECT_TRUE(diru::testing::pngMatchesReference(rendered, graphics_test::referencePath(name), tolerance));
}

// Combine yields every scene at both scales, 12 tests; the names use "_at_" because googletest
// test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, RenderedScene, ::testing::Combine(::testing::ValuesIn(scenes), ::testing::Values(1, 2)),
    [](const ::testing::TestParamInfo<RenderedScene::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_at_" + std::to_string(std::get<1>(info.param)) + "x";
    });

} // namespace
