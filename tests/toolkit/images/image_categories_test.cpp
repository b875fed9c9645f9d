// The image operations: resize, crop, thumbnail, grey copy and transparent border checked pixel
// by pixel against ImageMagick's convert given the same picture; the sizes of the worked
// thumbnail and orientation cases on both screen scales; alpha; and how icons look.
#include "toolkit/images/image_categories.h"

#include "tests/support/sandbox.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/object.h"
#include "platform/ui/image_view.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using cg::RectMake;
using cg::InterpolationQuality;

// A busy opaque picture, so that a pixel taken from the wrong place shows.
std::shared_ptr<cg::Bitmap> pattern(int width, int height)
{
    // Three bytes per pixel, in rows from the top, and each channel uses different multipliers so
    // that neighbouring pixels differ: pixel (1, 0) is 37, 5, 0 and pixel (0, 1) is 11, 23, 7.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
            pixels.push_back(static_cast<uint8_t>((x * 5 + y * 23) % 256));
            pixels.push_back(static_cast<uint8_t>((x * y + 7 * y) % 256));
        }
    }
    // The packed bytes are turned into RGBNoAlpha, so every pattern picture is opaque, and
    // AlphaAndBorders relies on hasAlpha being false for it.
    return cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, pixels)->convertedTo(cg::BitmapFormat::RGBNoAlpha);
}

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel pixelAt(const cg::Bitmap& bitmap, int x, int y)
{
    cg::Color c = bitmap.colorAtPixel(x, y);
    // Rounding each channel times 255 brings both decoders to the same 0 to 255 integers, so tiny
    // float differences don't count; 0.5 gives 127.5, which rounds to 128.
    Pixel p { int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)), int(std::lround(c.alpha * 255)) };
    if (p.a == 0)
        p.r = p.g = p.b = 0; // a transparent pixel has no colour worth comparing
    return p;
}

// Every pixel equal; the first difference otherwise.
::testing::AssertionResult samePixels(const cg::Bitmap& ours, const cg::Bitmap& theirs)
{
    // The sizes are compared first because the loop reads both bitmaps at our coordinates.
    if (ours.width() != theirs.width() || ours.height() != theirs.height())
        return ::testing::AssertionFailure() << "size " << ours.width() << "x" << ours.height() << " against " << theirs.width() << "x"
                                             << theirs.height();
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            Pixel a = pixelAt(ours, x, y), b = pixelAt(theirs, x, y);
            // Pixels are visited row by row, and the first mismatch ends the check with its
            // position and both values.
            if (!(a == b))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << a.r << "," << a.g << "," << a.b << ","
                                                     << a.a << " against " << b.r << "," << b.g << "," << b.b << "," << b.a;
        }
    }
    return ::testing::AssertionSuccess();
}

class ImageCategoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are the folders that expectMatchesReference reads references from and writes
        // renderings to.
        ui::testing::setPictureFolders(IMAGES_REFERENCES_DIR, IMAGES_RENDERED_DIR);
        // The scale is set to 1 both here and in TearDown, so the scale-2 case of
        // ThumbnailsAndTurnedPicturesOnBothScales cannot leak into the next test.
        cg::setMainScreenScale(1);
    }
    void TearDown() override { cg::setMainScreenScale(1); }

    // What convert makes of the bitmap with these arguments between input and output.
    std::shared_ptr<cg::Bitmap> convert(const cg::Bitmap& input, const std::string& arguments)
    {
        // Both files sit in this test's temporary folder and are overwritten by every call.
        std::string in = m_folder.path() + "/in.png", out = m_folder.path() + "/out.png";
        auto png = input.PNGRepresentation();
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png->bytes()), std::streamsize(png->length()));
        // The PNG32: prefix makes convert write 8-bit RGBA, so its bitmap has an alpha channel to
        // compare with the transparent borders.
        std::string command = std::string(IMAGEMAGICK_CONVERT) + " " + in + " " + arguments + " PNG32:" + out;
        // A failed command gives null, which the test reports as "convert failed".
        if (std::system(command.c_str()) != 0)
            return nullptr;
        std::ifstream file(out, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return cg::Bitmap::decode(bytes);
    }

    diru::testing::TemporaryDirectory m_folder;
};

TEST_F(ImageCategoriesTest, MatchesImageMagickPixelForPixel)
{
    // wide is 105x75 and small is 33x21; right stores 75x105 with Right orientation, and retina is
    // 60x40 pixels at scale 2.
    auto wide = cg::Image::imageWithCGImage(pattern(105, 75));
    auto small = cg::Image::imageWithCGImage(pattern(33, 21));
    // convert is given the stored pixels, not the turned ones, so the case for this picture
    // rotates with -rotate 90 before sampling.
    auto right = cg::Image::imageWithCGImage(pattern(75, 105), 1, cg::ImageOrientation::Right);
    auto retina = cg::Image::imageWithCGImage(pattern(60, 40), 2);
    // Nearest-pixel resizing is what convert's -sample does; the ratios (3/2, 3/7) never put a
    // sample point on a pixel edge, where the two could round differently.
    struct Case {
        // The name labels each case in SCOPED_TRACE.
        const char* name;
        std::shared_ptr<cg::Image> ours;
        std::shared_ptr<cg::Image> source;
        // This is what convert applies to source's bitmap to get what ours should hold. For the
        // thumbnail, filling 50 high from 105x75 gives 70x50, and the centred square starts at (70
        // - 50) / 2 = 10. Fit into 70x70 scales by min(70/105, 70/75) = 2/3, which also gives
        // 70x50.
        std::string arguments;
    } cases[] = {
        { "crop", toolkit::croppedImage(wide, RectMake(10, 7, 40, 30)), wide, "-crop 40x30+10+7 +repage" },
        { "resize down", toolkit::resizedImage(wide, { 70, 50 }, InterpolationQuality::None), wide, "-sample 70x50!" },
        { "resize up", toolkit::resizedImage(small, { 77, 49 }, InterpolationQuality::None), small, "-sample 77x49!" },
        { "resize turned right", toolkit::resizedImage(right, { 70, 50 }, InterpolationQuality::None), right, "-rotate 90 -sample 70x50!" },
        { "fit", toolkit::resizedImageWithContentMode(wide, ui::ContentMode::ScaleAspectFit, { 70, 70 }, InterpolationQuality::None), wide,
            "-sample 70x50!" },
        { "thumbnail", toolkit::thumbnailImage(wide, 50, 0, 0, InterpolationQuality::None), wide, "-sample 70x50! -crop 50x50+10+0 +repage" },
        { "thumbnail with border", toolkit::thumbnailImage(wide, 50, 3, 0, InterpolationQuality::None), wide,
            "-sample 70x50! -crop 50x50+10+0 +repage -bordercolor none -border 3" },
        { "transparent border", toolkit::transparentBorderImage(wide, 4), wide, "-bordercolor none -border 4" },
        { "grey", toolkit::grayImage(retina), retina,
            "-fx \"floor(0.3*round(r*255)+0.59*round(g*255)+0.11*round(b*255))/255\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside the loop ends the whole test at the first failing case.
        ASSERT_NE(c.ours, nullptr);
        auto theirs = convert(*c.source->CGImage(), c.arguments);
        ASSERT_NE(theirs, nullptr) << "convert failed";
        EXPECT_TRUE(samePixels(*c.ours->CGImage(), *theirs));
    }
}

TEST_F(ImageCategoriesTest, ThumbnailsAndTurnedPicturesOnBothScales)
{
    // At scale 1, filling 50x50 from 200x100 gives 100x50 pixels, with the square at x 25. At
    // scale 2 the fill is 200x100 pixels and the square is taken from its centre at (75, 25).
    auto picture = cg::Image::imageWithCGImage(pattern(200, 100));
    // The pixels are stored 200x100 with Right orientation, so the upright picture is 100x200;
    // resized to 100x200 points, that makes 100x200 pixels at scale 1 and 200x400 at scale 2.
    auto turned = cg::Image::imageWithCGImage(pattern(200, 100), 1, cg::ImageOrientation::Right);
    struct Case {
        double scale;
        cg::Size filled;  // the thumbnail's first step, in pixels
        cg::Rect crop;    // where its square comes from
        cg::Size turnedPixels;
    } cases[] = {
        { 1, { 100, 50 }, RectMake(25, 0, 50, 50), { 100, 200 } },
        { 2, { 200, 100 }, RectMake(75, 25, 50, 50), { 200, 400 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        // Setting the main screen scale here changes what the toolkit calls below produce;
        // TearDown puts it back to 1.
        cg::setMainScreenScale(c.scale);
        auto filled = toolkit::resizedImageWithContentMode(picture, ui::ContentMode::ScaleAspectFill, { 50, 50 }, InterpolationQuality::None);
        EXPECT_EQ(filled->CGImage()->width(), c.filled.width);
        EXPECT_EQ(filled->CGImage()->height(), c.filled.height);
        // At either screen scale the filled image has scale 1, so its size in points equals its
        // size in pixels.
        EXPECT_EQ(filled->scale(), 1);
        auto thumbnail = toolkit::thumbnailImage(picture, 50, 0, 0, InterpolationQuality::None);
        EXPECT_TRUE(samePixels(*thumbnail->CGImage(), *toolkit::croppedImage(filled, c.crop)->CGImage()));

        auto upright = toolkit::resizedImage(turned, { 100, 200 }, InterpolationQuality::None);
        EXPECT_EQ(upright->CGImage()->width(), c.turnedPixels.width);
        EXPECT_EQ(upright->CGImage()->height(), c.turnedPixels.height);
    }
}

TEST_F(ImageCategoriesTest, AlphaAndBorders)
{
    auto opaque = cg::Image::imageWithCGImage(pattern(20, 10));
    EXPECT_FALSE(toolkit::hasAlpha(*opaque));
    // Adding alpha to an opaque image gives a new image with the same pixels.
    auto withAlpha = toolkit::imageWithAlpha(opaque);
    EXPECT_TRUE(toolkit::hasAlpha(*withAlpha));
    EXPECT_NE(withAlpha, opaque);
    EXPECT_EQ(toolkit::imageWithAlpha(withAlpha), withAlpha); // already has alpha: itself
    EXPECT_TRUE(samePixels(*withAlpha->CGImage(), *opaque->CGImage()));

    // A zero-width border still gives a new image, and it matches the alpha copy, so the border
    // call adds an alpha channel even with no border.
    auto same = toolkit::transparentBorderImage(opaque, 0);
    EXPECT_NE(same, opaque);
    EXPECT_TRUE(samePixels(*same->CGImage(), *withAlpha->CGImage()));

    // The mask is 8x6 with a 2-pixel frame of 0 around a block of 1: that block covers x 2 to 5
    // and y 2 to 3, so (6, 3) is already in the frame.
    auto mask = toolkit::newBorderMask(2, { 8, 6 });
    EXPECT_EQ(mask->format(), cg::BitmapFormat::Gray);
    EXPECT_EQ(mask->colorAtPixel(1, 1).red, 0);
    EXPECT_EQ(mask->colorAtPixel(2, 2).red, 1);
    EXPECT_EQ(mask->colorAtPixel(5, 3).red, 1);
    EXPECT_EQ(mask->colorAtPixel(6, 3).red, 0);

    // A rounded thumbnail: corners clear, the middle of every edge kept.
    auto rounded = toolkit::thumbnailImage(cg::Image::imageWithCGImage(pattern(60, 60)), 40, 0, 10, InterpolationQuality::None);
    const auto& bitmap = *rounded->CGImage();
    EXPECT_EQ(bitmap.colorAtPixel(0, 0).alpha, 0);
    EXPECT_EQ(bitmap.colorAtPixel(39, 39).alpha, 0);
    EXPECT_EQ(bitmap.colorAtPixel(20, 0).alpha, 1);
    EXPECT_EQ(bitmap.colorAtPixel(0, 20).alpha, 1);

    // The Center content mode is refused with an exception.
    EXPECT_THROW(toolkit::resizedImageWithContentMode(opaque, ui::ContentMode::Center, { 5, 5 }, InterpolationQuality::Default),
        ns::Exception);
    // A null image gives a null result.
    EXPECT_EQ(toolkit::croppedImage(nullptr, RectMake(0, 0, 1, 1)), nullptr);
}

TEST_F(ImageCategoriesTest, IconsHaveAReflectionBelow)
{
    auto picture = cg::Image::imageWithCGImage(pattern(90, 60));
    // At scale 2 the 57-point width becomes 114 pixels, and the height gains 11 pixel rows below
    // the square.
    auto icon = toolkit::iconImageWithWidth(picture, 57, 9, 2, cg::Color(0.859375, 0.32421875, 0.01171875));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->scale(), 2);
    EXPECT_EQ(icon->CGImage()->width(), 114);
    EXPECT_EQ(icon->CGImage()->height(), 114 + 11);
    EXPECT_EQ(icon->CGImage()->colorAtPixel(0, 0).alpha, 0); // a rounded corner

    auto rounded = toolkit::roundedImageWithWidth(picture, 40);
    auto grey = toolkit::grayImage(cg::Image::imageWithCGImage(pattern(90, 60), 2));
    auto board = ui::View::create(RectMake(0, 0, 200, 80));
    board->setBackgroundColor(cg::Color::whiteColor());
    // The images stand 5 points from the top, left to right, with 8 points between them, on a
    // 200x80 white board.
    double x = 5;
    for (const auto& image : { icon, rounded, grey }) {
        auto view = ui::ImageView::createWithImage(image);
        view->setFrame(RectMake(x, 5, image->size().width, image->size().height));
        board->addSubview(view);
        x += image->size().width + 8;
    }
    // The board is rendered at scale 2 and compared with the "icons_and_grey" reference.
    ui::testing::expectMatchesReference(*board, "icons_and_grey", 2);
}

} // namespace
