// Where pixels land: coordinate spaces, layouts, state, compositing, images.
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "tests/platform/graphics/test_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace cg;
using graphics_test::near;
using graphics_test::render;

// Reads one pixel of a rendered image through its bitmap; the tests below count x and y from the
// image's top-left pixel, as their y-down expectations show.
Color pixel(const std::shared_ptr<Image>& image, int x, int y) { return image->CGImage()->colorAtPixel(x, y); }

// Each layout gets an 8 × 4 context whose lower half is filled; because the origin is at the
// bottom, the fill must land in memory rows 2 and 3, while row 0, the first bytes of the buffer,
// stays zero.
TEST(BitmapContext, drawsWithTheOriginAtTheBottomInEveryLayout)
{
    // One layout, the colour drawn in it and the exact bytes expected; in the premultiplied layout
    // half-alpha red gives 128 for both colour and alpha, since 0.5 × 255 rounds to 128.
    struct Case {
        BitmapFormat format;
        Color drawn;
        std::vector<uint8_t> bottomPixel; // bytes of a pixel in the last row
    } cases[] = {
        { BitmapFormat::ARGBPremultiplied, Color(1, 0, 0, 0.5), { 0, 0, 128, 128 } },
        { BitmapFormat::RGBNoAlpha, Color(0, 1, 0, 1), { 0, 255, 0, 255 } },
        { BitmapFormat::RGBPacked, Color(0, 0, 1, 1), { 0, 0, 255 } },
        { BitmapFormat::Gray, Color::whiteColor(), { 255 } },
        { BitmapFormat::AlphaOnly, Color(0, 0, 0, 1), { 255 } },
    };
    for (const Case& c : cases) {
        auto context = Context::bitmapContext(8, 4, c.format);
        ASSERT_TRUE(context);
        context->setFillColor(c.drawn);
        context->fillRect(RectMake(0, 0, 8, 2)); // the lower half, y upward
        const uint8_t* data = context->data();
        // Each expected vector is written at this length, so a layout's check compares exactly one
        // pixel.
        size_t pixelBytes = bytesPerPixel(c.format);
        std::vector<uint8_t> top(data, data + pixelBytes);
        // Row 3 starts at 3 × bytesPerRow, not at 3 × 8 × pixelBytes, so any row padding the
        // context chose is stepped over.
        std::vector<uint8_t> bottom(data + 3 * context->bytesPerRow(), data + 3 * context->bytesPerRow() + pixelBytes);
        EXPECT_EQ(bottom, c.bottomPixel) << "layout " << int(c.format);
        EXPECT_EQ(top, std::vector<uint8_t>(pixelBytes, 0)) << "layout " << int(c.format);
        // The image taken from the context keeps the context's layout.
        EXPECT_EQ(context->makeImage()->format(), c.format);
    }
}

// The inner block ends the context before the checks, so they read the caller's bytes after
// release; each row is 6 bytes, one per grey pixel.
TEST(BitmapContext, grayContextOverCallerBytesKeepsThemAndWritesBack)
{
    // The barcode reader's pattern: a grey context over its own buffer, released after drawing.
    std::vector<uint8_t> bytes(6 * 4, 77);
    {
        auto context = Context::bitmapContext(6, 4, BitmapFormat::Gray, bytes.data(), 6);
        ASSERT_TRUE(context);
        context->setGrayFillColor(1, 1);
        // In y-up space y 3 is memory row 0, so bytes 0..5 become 255 while row 3, starting at
        // byte 18, keeps its 77.
        context->fillRect(RectMake(0, 3, 6, 1)); // the top row
    }
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[6 * 3], 77);
}

TEST(BitmapContext, badArgumentsGiveNil)
{
    uint8_t bytes[64];
    struct Case {
        const char* what;
        int width, height;
        BitmapFormat format;
        void* data;
        size_t bytesPerRow;
    } cases[] = {
        { "zero width", 0, 4, BitmapFormat::ARGBPremultiplied, nullptr, 0 },
        { "negative height", 4, -1, BitmapFormat::Gray, nullptr, 0 },
        { "too wide", Bitmap::maximumDimension + 1, 1, BitmapFormat::AlphaOnly, nullptr, 0 },
        { "rows too short", 4, 4, BitmapFormat::ARGBPremultiplied, bytes, 8 },
        { "rows not word-aligned", 3, 3, BitmapFormat::ARGBPremultiplied, bytes, 13 },
    };
    // A 4-pixel ARGB row needs 16 bytes, so 8 is too short; 3 pixels need 12, and 13 covers them
    // but is not a multiple of four.
    for (const Case& c : cases)
        EXPECT_FALSE(Context::bitmapContext(c.width, c.height, c.format, c.data, c.bytesPerRow)) << c.what;
    // A packed 4 × 4 bitmap needs 4 × 4 × 3 = 48 bytes with no row padding, so a 47-byte span is
    // refused and 48 accepted.
    EXPECT_FALSE(Bitmap::create(4, 4, BitmapFormat::RGBPacked, std::span<const uint8_t>(bytes, 47)));
    EXPECT_TRUE(Bitmap::create(4, 4, BitmapFormat::RGBPacked, std::span<const uint8_t>(bytes, 48)));
}

// The picture is 10 × 5 points at scale 2, so 20 × 10 pixels, and a point at x covers pixels 2x
// and 2x + 1.
TEST(ImageContext, pointsAtScaleAndTheDrawImageFlip)
{
    auto quadrants = graphics_test::quadrants(10, 10);
    auto image = render(SizeMake(10, 5), 2, [&](Context& c) {
        c.setFillColor(Color::blackColor());
        c.fillRect(RectMake(0, 0, 1, 1)); // one point: 2 x 2 pixels at the top left
        // drawImage is upright in a y-up space, so upside down here; Image draws upright.
        c.drawImage(RectMake(2, 0, 4, 4), *quadrants);
        // The rect (6, 0, 4, 4) covers pixels 12..19 across and 0..7 down.
        Image::imageWithCGImage(quadrants)->drawInRect(RectMake(6, 0, 4, 4));
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), SizeMake(10, 5));
    EXPECT_EQ(image->CGImage()->width(), 20);
    // Pixel (1, 1) lies in the filled first point and pixel (2, 2) just past it, so one point
    // covers exactly 2 × 2 pixels.
    EXPECT_TRUE(near(pixel(image, 1, 1), Color::blackColor()));
    EXPECT_TRUE(near(pixel(image, 2, 2), Color::whiteColor()));
    // drawImage placed the quadrants in pixels 4..11, so pixel 5 is in its left half and row 1 in
    // its top half.
    EXPECT_TRUE(near(pixel(image, 5, 1), Color::blueColor()));  // flipped: bottom-left quadrant on top
    // These checks take quadrants to hold red at top left and green at top right, which drawInRect
    // keeps upright.
    EXPECT_TRUE(near(pixel(image, 13, 1), Color::redColor()));  // upright
    EXPECT_TRUE(near(pixel(image, 18, 1), Color::greenColor()));
}

// Begin must add a level even for sizes that cannot be drawn into, so each End drops back to the
// opaque 4 × 4 outer context; the sizes tried are zero, negative, far too large and NaN.
TEST(ImageContext, beginAndEndPairUpEvenWhenNothingCanBeDrawn)
{
    GraphicsBeginImageContextWithOptions(SizeMake(4, 4), true, 1);
    Context* outer = GraphicsGetCurrentContext();
    ASSERT_TRUE(outer);
    // Passing true for opaque yields the layout with no alpha channel.
    EXPECT_EQ(outer->format(), BitmapFormat::RGBNoAlpha);
    for (Size bad : { SizeMake(0, 10), SizeMake(-5, 5), SizeMake(1e9, 1), SizeMake(std::nan(""), 1) }) {
        GraphicsBeginImageContext(bad);
        EXPECT_FALSE(GraphicsGetCurrentContext());
        EXPECT_FALSE(GraphicsGetImageFromCurrentImageContext());
        Image::imageWithCGImage(graphics_test::quadrants(2, 2))->drawInRect(RectMake(0, 0, 2, 2)); // no context: nothing
        GraphicsEndImageContext();
        EXPECT_EQ(GraphicsGetCurrentContext(), outer);
    }
    GraphicsEndImageContext();
    // After the End matching the outer Begin there is no current context left.
    EXPECT_FALSE(GraphicsGetCurrentContext());
    GraphicsEndImageContext(); // one too many does nothing
}

// Translation, clip and colour are all set inside a save, so after the restore the untranslated,
// unclipped state and the default fill colour are back.
TEST(ContextState, saveAndRestoreBringBackTransformColourAndClip)
{
    auto image = render(SizeMake(20, 10), 1, [](Context& c) {
        c.saveGState();
        c.translateCTM(10, 0);
        c.clipToRect(RectMake(0, 0, 5, 10));
        c.setFillColor(Color::redColor());
        // With the translation of 10, the clip (0, 0, 5, 10) covers x 10..15 of the picture and
        // the fill moves to 10..20.
        c.fillRect(RectMake(0, 0, 10, 10)); // only 10..15 shows
        c.restoreGState();
        c.restoreGState(); // unbalanced: ignored
        EXPECT_EQ(c.getCTM(), AffineTransformIdentity);
        c.fillRect(RectMake(0, 0, 2, 2)); // black again, no clip, no offset
    });
    // Pixel 12 is inside the clipped band; pixel 17 is in the moved fill but outside the clip, so
    // it keeps the picture's untouched white.
    EXPECT_TRUE(near(pixel(image, 12, 5), Color::redColor()));
    EXPECT_TRUE(near(pixel(image, 17, 5), Color::whiteColor()));
    // Black is the fill colour in effect once the red set inside the save is undone.
    EXPECT_TRUE(near(pixel(image, 1, 1), Color::blackColor()));
}

// Each red call gets a degenerate transform, rect, arc, dash, width, ellipse or image and must
// paint nothing, while the final blue fill proves the context still works afterwards.
TEST(ContextState, degenerateInputDrawsNothingAndLeavesTheContextWorking)
{
    const CGFloat nan = std::numeric_limits<CGFloat>::quiet_NaN(), inf = std::numeric_limits<CGFloat>::infinity();
    auto image = render(SizeMake(10, 10), 1, [&](Context& c) {
        c.setFillColor(Color::redColor());
        c.saveGState();
        // Scaling x by 0 leaves a transform that cannot be inverted; the fill under it is expected
        // to draw nothing, and the restore brings back the usable transform.
        c.scaleCTM(0, 1); // cannot be inverted
        c.fillRect(RectMake(0, 0, 10, 10));
        c.restoreGState();
        c.fillRect(RectMake(nan, 0, 5, 5));
        c.fillRect(RectMake(0, 0, inf, 5));
        c.addArc(5, 5, 3, 0, 1e300, false);
        c.addArc(5, 5, -3, 0, 1, false);
        c.strokePath();
        CGFloat zeros[] = { 0, 0 };
        c.setLineDash(0, zeros);
        c.setLineWidth(nan);
        c.fillEllipseInRect(RectMake(2, 2, 0, 5));
        c.drawImage(RectMake(0, 0, 0, 0), *graphics_test::quadrants(2, 2));
        c.setFillColor(Color::blueColor());
        c.fillRect(RectMake(8, 8, 2, 2)); // still draws
    });
    // Pixel (5, 5) lies under the first 10 × 10 fill and at the arcs' centre, so paint from those
    // calls would show there.
    EXPECT_TRUE(near(pixel(image, 5, 5), Color::whiteColor()));
    // The rect (8, 8, 2, 2) covers pixels 8 and 9, so pixel (9, 9) must be blue.
    EXPECT_TRUE(near(pixel(image, 9, 9), Color::blueColor()));
}

// Each case paints an opaque under colour over a non-opaque 4 × 4 context, then the drawn colour
// with the case's mode and alpha, and reads the middle pixel.
TEST(Compositing, alphaAndBlendModes)
{
    // Half alpha of red over white gives red 1 and green and blue 0.5 × 0 + 0.5 × 1 = 0.5; colour
    // alpha 0.5 times context alpha 0.5 leaves 0.25 of black, so 0.75 grey; screen gives red 1 −
    // (1 − 0.5)(1 − 0.5) = 0.75.
    struct Case {
        const char* what;
        BlendMode mode;
        CGFloat alpha;
        Color under;
        Color drawn;
        Color expected;
    } cases[] = {
        { "normal", BlendMode::Normal, 1, Color::whiteColor(), Color(0, 0, 1, 1), Color(0, 0, 1, 1) },
        { "half alpha", BlendMode::Normal, 0.5, Color::whiteColor(), Color(1, 0, 0, 1), Color(1, 0.5, 0.5, 1) },
        { "colour alpha times context alpha", BlendMode::Normal, 0.5, Color::whiteColor(), Color(0, 0, 0, 0.5), Color(0.75, 0.75, 0.75, 1) },
        { "multiply", BlendMode::Multiply, 1, Color(1, 0, 0, 1), Color(0.5, 0.5, 0.5, 1), Color(0.5, 0, 0, 1) },
        { "screen", BlendMode::Screen, 1, Color(0.5, 0, 0, 1), Color(0.5, 0.5, 0.5, 1), Color(0.75, 0.5, 0.5, 1) },
        { "clear", BlendMode::Clear, 1, Color::redColor(), Color::blueColor(), Color::clearColor() },
        { "copy", BlendMode::Copy, 1, Color::redColor(), Color(0, 0, 1, 0.5), Color(0, 0, 1, 0.5) },
        { "destination over", BlendMode::DestinationOver, 1, Color::redColor(), Color::blueColor(), Color::redColor() },
    };
    for (const Case& c : cases) {
        // Passing false for opaque keeps an alpha channel, so Clear can leave a transparent pixel
        // and Copy can keep alpha 0.5.
        GraphicsBeginImageContextWithOptions(SizeMake(4, 4), false, 1);
        Context& context = *GraphicsGetCurrentContext();
        context.setFillColor(c.under);
        context.fillRect(RectMake(0, 0, 4, 4));
        // Mode and alpha are set after the under fill, so only the second fill is blended.
        context.setBlendMode(c.mode);
        context.setAlpha(c.alpha);
        context.setFillColor(c.drawn);
        context.fillRect(RectMake(0, 0, 4, 4));
        auto image = GraphicsGetImageFromCurrentImageContext();
        // The image is taken before End, and each case gets a fresh context, so no mode or alpha
        // carries over.
        GraphicsEndImageContext();
        Color got = pixel(image, 2, 2);
        EXPECT_TRUE(near(got, c.expected)) << c.what << ": " << got.red << " " << got.green << " " << got.blue << " " << got.alpha;
    }
}

// The shadow offset is measured in the base space, not scaled by the CTM: with the 2× CTM the rect
// (2, 2, 5, 5) covers points 4..14, yet its shadow moves only 6 and 4 points, to 10..20 across and
// 8..18 down.
TEST(Compositing, shadowFallsByTheOffsetInBaseSpaceAndBlurs)
{
    auto sharp = render(SizeMake(40, 40), 2, [](Context& c) {
        c.scaleCTM(2, 2); // the offset does not follow the transform
        c.setShadowWithColor(SizeMake(6, 4), 0, Color(1, 0, 0, 1));
        c.setFillColor(Color::blueColor());
        c.fillRect(RectMake(2, 2, 5, 5)); // 4..14 points
    });
    // Pixel 16 at scale 2 is point 8, inside the shape, which is drawn over its own shadow.
    EXPECT_TRUE(near(pixel(sharp, 2 * 8, 2 * 8), Color::blueColor()));
    EXPECT_TRUE(near(pixel(sharp, 2 * 18, 2 * 16), Color::redColor())); // 4+6 .. 14+6, 4+4 .. 14+4
    // Point 19 is inside the shadow across but below its bottom edge at 18, so nothing is there.
    EXPECT_TRUE(near(pixel(sharp, 2 * 19, 2 * 19), Color::whiteColor()));

    // A zero offset with blur 8 leaves only a soft black halo around the white square at 10..30.
    auto blurred = render(SizeMake(40, 40), 1, [](Context& c) {
        c.setShadowWithColor(SizeMake(0, 0), 8, Color(0, 0, 0, 1));
        c.setFillColor(Color::whiteColor());
        c.fillRect(RectMake(10, 10, 20, 20));
    });
    // Inside the shape: the shape; just outside: part shadow, fading with distance.
    EXPECT_TRUE(near(pixel(blurred, 20, 20), Color::whiteColor()));
    // Pixel 8 lies just left of the edge at x 10 and pixel 5 further out; more shadow lowers the
    // red channel, so the farther pixel must read lighter.
    CGFloat near1 = pixel(blurred, 8, 20).red, near4 = pixel(blurred, 5, 20).red;
    EXPECT_LT(near1, 0.9);
    EXPECT_GT(near1, 0.3);
    EXPECT_GT(near4, near1);

    // In a bitmap context the base space grows upward, and so does a positive offset.
    auto context = Context::bitmapContext(20, 20, BitmapFormat::ARGBPremultiplied);
    // The fill uses the default black; its rect spans y 5..9 upward, and the shadow, moved 5 up,
    // spans y 10..14.
    context->setShadowWithColor(SizeMake(0, 5), 0, Color(1, 0, 0, 1));
    context->fillRect(RectMake(5, 5, 4, 4));
    auto bitmap = context->makeImage();
    // colorAtPixel counts rows from the top, so row 20 − 12 = 8 holds y 12, inside the shadow band
    // and above the shape.
    EXPECT_TRUE(near(bitmap->colorAtPixel(6, 20 - 12), Color::redColor())); // y 10..14 upward = rows 6..10
}

// The gradient runs red to blue between x 10 and 20; beyond that span it paints only on the sides
// named in options, and the picture's white shows elsewhere.
TEST(Compositing, gradientsExtendOnlyWhereAsked)
{
    auto gradient = Gradient::create({ Color::redColor(), Color::blueColor() });
    struct Case {
        unsigned options;
        bool before, after;
    } cases[] = { { 0, false, false }, { GradientDrawsBeforeStartLocation, true, false },
        { GradientDrawsAfterEndLocation, false, true },
        { GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation, true, true } };
    for (const Case& c : cases) {
        auto image = render(SizeMake(30, 4), 1, [&](Context& context) {
            context.drawLinearGradient(*gradient, PointMake(10, 0), PointMake(20, 0), c.options);
        });
        EXPECT_TRUE(near(pixel(image, 3, 2), c.before ? Color::redColor() : Color::whiteColor())) << c.options;
        EXPECT_TRUE(near(pixel(image, 27, 2), c.after ? Color::blueColor() : Color::whiteColor())) << c.options;
        // Pixel 15 is half way, so red and blue are each near 0.5, checked within a looser 0.1.
        EXPECT_TRUE(near(pixel(image, 15, 2), Color(0.5, 0, 0.5, 1), 0.1)) << c.options;
    }
    // Creation fails with no colours, with a location count that differs from the colour count,
    // and with locations that decrease.
    EXPECT_FALSE(Gradient::create({}));
    EXPECT_FALSE(Gradient::create({ Color::redColor() }, { 0, 1 }));
    EXPECT_FALSE(Gradient::create({ Color::redColor(), Color::blueColor() }, { 0.8, 0.2 }));
}

// The 2 × 2 grey mask is spread over the full 10 × 10 rect, so each mask pixel governs a 5 × 5
// block.
TEST(Compositing, clipToMaskUsesGreyAsCoverageLaidOutLikeDrawImage)
{
    // Top row white (shows), bottom row black (hides).
    uint8_t rows[] = { 255, 255, 0, 0 };
    // Two bytes per row, so bytes 0 and 1 are the first row in memory.
    auto mask = Bitmap::create(2, 2, BitmapFormat::Gray, rows);
    auto image = render(SizeMake(10, 10), 1, [&](Context& c) {
        c.clipToMask(RectMake(0, 0, 10, 10), *mask);
        c.setFillColor(Color::redColor());
        c.fillRect(RectMake(0, 0, 10, 10));
    });
    // Laid out y-up, the mask's top row is at the bottom of this y-down picture.
    EXPECT_TRUE(near(pixel(image, 5, 1), Color::whiteColor()));
    EXPECT_TRUE(near(pixel(image, 5, 8), Color::redColor()));
}

// The tile is 4 × 4 pixels at scale 2, so 2 × 2 points, which this scale-2 picture repeats every 4
// pixels.
TEST(Compositing, patternColourTilesTheImage)
{
    auto tile = Image::imageWithCGImage(graphics_test::quadrants(4, 4), 2); // 2 x 2 points
    auto image = render(SizeMake(8, 8), 2, [&](Context& c) {
        c.setFillColor(Color::colorWithPatternImage(tile));
        c.fillRect(RectMake(0, 0, 8, 8));
    });
    // Pixels 0, 4 and 8 start successive tiles on the diagonal, and + 3 is each tile's last pixel:
    // red at top left, yellow at bottom right.
    for (int tileOrigin : { 0, 4, 8 }) {
        EXPECT_TRUE(near(pixel(image, tileOrigin, tileOrigin), Color::redColor())) << tileOrigin;
        EXPECT_TRUE(near(pixel(image, tileOrigin + 3, tileOrigin + 3), Color(1, 1, 0, 1))) << tileOrigin;
    }
    auto faded = render(SizeMake(2, 2), 1, [&](Context& c) {
        // Half alpha on the pattern colour blends red over white to (1, 0.5, 0.5), as a plain
        // colour would.
        c.setFillColor(Color::colorWithPatternImage(tile).colorWithAlphaComponent(0.5));
        c.fillRect(RectMake(0, 0, 2, 2));
    });
    EXPECT_TRUE(near(pixel(faded, 0, 0), Color(1, 0.5, 0.5, 1)));
}

TEST(Images, stretchingKeepsCornersAndRepeatsTheMiddleExactly)
{
    // 3 x 3 pixels: distinct corners, edges and centre.
    auto context = Context::bitmapContext(3, 3, BitmapFormat::ARGBPremultiplied);
    // Corners red, edges blue, centre green, so each region's stretching can be checked on its
    // own.
    Color centre(0, 1, 0, 1), edge(0, 0, 1, 1), corner(1, 0, 0, 1);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            bool middleX = x == 1, middleY = y == 1;
            context->setFillColor(middleX && middleY ? centre : middleX || middleY ? edge : corner);
            context->fillRect(RectMake(x, y, 1, 1));
        }
    }
    // Caps of 1 on a 3-pixel image leave one middle pixel to repeat, and the expected insets are 1
    // on every side.
    auto button = Image::imageWithCGImage(context->makeImage())->stretchableImageWithLeftCapWidth(1, 1);
    EXPECT_EQ(button->capInsets(), EdgeInsetsMake(1, 1, 1, 1));
    for (CGFloat scale : { 1.0, 2.0 }) {
        // Drawn at 30 × 20, the corners must stay one point, the edges stretch along their length
        // and the rest fill with centre.
        auto image = render(SizeMake(30, 20), scale, [&](Context&) { button->drawInRect(RectMake(0, 0, 30, 20)); });
        // Turns a point position into the pixel under it at this scale; 29.5 and 19.5 land on the
        // last pixel at both scales, 29 and 19 at 1, 59 and 39 at 2.
        auto at = [&](CGFloat x, CGFloat y) { return pixel(image, int(x * scale), int(y * scale)); };
        EXPECT_TRUE(near(at(0, 0), corner)) << scale;
        EXPECT_TRUE(near(at(29.5, 19.5), corner)) << scale;
        EXPECT_TRUE(near(at(15, 0), edge)) << scale;
        EXPECT_TRUE(near(at(0, 10), edge)) << scale;
        EXPECT_TRUE(near(at(2, 2), centre)) << scale;
        EXPECT_TRUE(near(at(28, 17), centre)) << scale;
    }
    // Caps that cannot fit are refused.
    EXPECT_EQ(button->resizableImageWithCapInsets(EdgeInsetsMake(0, 2, 0, 2))->capInsets(), button->capInsets());
}

TEST(Images, cropAndInterpolation)
{
    auto quadrants = graphics_test::quadrants(20, 10);
    // The right half of the top half: x 10..20 and y 0..5 counted from the top, green throughout
    // as the check on pixel (9, 4) confirms.
    auto green = quadrants->imageInRect(RectMake(10, 0, 10, 5));
    ASSERT_TRUE(green);
    EXPECT_EQ(green->width(), 10);
    EXPECT_TRUE(near(green->colorAtPixel(0, 0), Color::greenColor()));
    EXPECT_TRUE(near(green->colorAtPixel(9, 4), Color::greenColor()));
    // A rect running past the image is cut to it, so from x 15 only 5 pixels remain.
    EXPECT_EQ(quadrants->imageInRect(RectMake(15, 5, 100, 100))->width(), 5);
    // A rect wholly outside the image gives no image.
    EXPECT_FALSE(quadrants->imageInRect(RectMake(30, 0, 5, 5)));

    // Two pixels, black and white, stretched to 20: without interpolation the edge stays hard.
    uint8_t two[] = { 0, 255 };
    auto bitmap = Bitmap::create(2, 1, BitmapFormat::Gray, two);
    // Stretched tenfold, pixel 9 is the last copy of the black source pixel before the boundary at
    // 10; without interpolation it stays black, while default quality mixes in some white.
    for (auto [quality_, hard] : { std::pair { InterpolationQuality::None, true }, std::pair { InterpolationQuality::Default, false } }) {
        auto quality = quality_; // clang 14 cannot capture a structured binding
        auto image = render(SizeMake(20, 1), 1, [&](Context& c) {
            c.setInterpolationQuality(quality);
            Image::imageWithCGImage(bitmap)->drawInRect(RectMake(0, 0, 20, 1));
        });
        CGFloat justLeft = pixel(image, 9, 0).red;
        EXPECT_EQ(justLeft < 0.05, hard) << justLeft;
    }
}

} // namespace
