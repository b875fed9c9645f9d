/*
 * Checks the PNG and JPEG codecs and the image loading built on them. Pictures drawn by sample are
 * encoded and decoded, then compared pixel by pixel or by PSNR. Truncated, damaged or size-forged
 * bytes must decode to nothing. The forging helpers rewrite the declared size inside a real small
 * encoding and refresh the PNG header CRC, so only the size is wrong. The last test writes files
 * to a temporary folder to check @2x scale and that oriented images encode as shown.
 */
#include "platform/foundation/data.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "tests/platform/graphics/test_pictures.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace cg;

// Something with edges, gradients and alpha, the way screens' pictures are.
std::shared_ptr<Bitmap> sample(BitmapFormat format, int width = 48, int height = 32)
{
    auto context = Context::bitmapContext(width, height, format);
    auto gradient = Gradient::create({ Color(0.9, 0.2, 0.1, 1), Color(0.1, 0.3, 0.9, 0.4) });
    context->drawLinearGradient(*gradient, PointMake(0, 0), PointMake(width, height), 0);
    context->setFillColor(Color(0.2, 0.8, 0.3, 1));
    context->fillEllipseInRect(RectMake(width / 4.0, height / 4.0, width / 2.0, height / 2.0));
    return context->makeImage();
}

// Peak signal-to-noise ratio in decibels over RGB only, ignoring alpha, on a 0 to 255 scale;
// higher means closer. Identical bitmaps return 99 instead of dividing by zero. b must be at least
// as large as a.
double psnr(const Bitmap& a, const Bitmap& b)
{
    double squared = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            Color p = a.colorAtPixel(x, y), q = b.colorAtPixel(x, y);
            for (double d : { p.red - q.red, p.green - q.green, p.blue - q.blue })
                squared += d * d * 255 * 255;
        }
    }
    double mse = squared / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(PngCodec, roundTripsEveryLayout)
{
    struct Case {
        BitmapFormat format;
        // RGBPacked decodes as RGBNoAlpha and AlphaOnly as premultiplied ARGB.
        BitmapFormat decodedAs;
    } cases[] = {
        { BitmapFormat::ARGBPremultiplied, BitmapFormat::ARGBPremultiplied },
        { BitmapFormat::RGBNoAlpha, BitmapFormat::RGBNoAlpha },
        { BitmapFormat::RGBPacked, BitmapFormat::RGBNoAlpha },
        { BitmapFormat::Gray, BitmapFormat::Gray },
        { BitmapFormat::AlphaOnly, BitmapFormat::ARGBPremultiplied },
    };
    for (const Case& c : cases) {
        auto original = sample(c.format);
        auto png = original->PNGRepresentation();
        ASSERT_TRUE(png);
        auto decoded = Bitmap::decode(png->span());
        ASSERT_TRUE(decoded) << int(c.format);
        EXPECT_EQ(decoded->format(), c.decodedAs);
        ASSERT_EQ(decoded->width(), original->width());
        ASSERT_EQ(decoded->height(), original->height());
        for (int y = 0; y < original->height(); ++y) {
            for (int x = 0; x < original->width(); ++x) {
                // Half-transparent pixels lose a little to premultiplying twice.
                ASSERT_TRUE(graphics_test::near(decoded->colorAtPixel(x, y), original->colorAtPixel(x, y), 0.03))
                    << "layout " << int(c.format) << " at " << x << ", " << y;
            }
        }
    }
}

TEST(JpegCodec, lowerQualityIsSmallerAndStillClose)
{
    auto original = sample(BitmapFormat::RGBNoAlpha, 96, 64);
    auto best = original->JPEGRepresentation(0.95);
    auto rough = original->JPEGRepresentation(0.2);
    ASSERT_TRUE(best && rough);
    // Lower quality must produce fewer bytes.
    EXPECT_LT(rough->length(), best->length());
    auto decodedBest = Bitmap::decode(best->span());
    auto decodedRough = Bitmap::decode(rough->span());
    ASSERT_TRUE(decodedBest && decodedRough);
    EXPECT_EQ(decodedBest->format(), BitmapFormat::RGBNoAlpha);
    // Both decodes must stay close, and the higher quality must be the closer one.
    EXPECT_GT(psnr(*original, *decodedBest), 32);
    EXPECT_GT(psnr(*original, *decodedRough), 25) << psnr(*original, *decodedRough);
    EXPECT_GT(psnr(*original, *decodedBest), psnr(*original, *decodedRough));

    auto gray = sample(BitmapFormat::Gray)->JPEGRepresentation(0.8);
    ASSERT_TRUE(gray);
    EXPECT_EQ(Bitmap::decode(gray->span())->format(), BitmapFormat::Gray);
}

// CRC-32 as PNG chunks use it, so the test can forge a well-formed header.
uint32_t crc32(const uint8_t* bytes, size_t length)
{
    // Reflected CRC-32: each bit step shifts right and xors in the polynomial when the low bit was
    // set. 0u - (crc & 1) is either all ones or zero.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Writes the low width bytes of value into bytes, most significant first, starting at at.
void putBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = sample(BitmapFormat::ARGBPremultiplied, 4, 4)->PNGRepresentation()->vector();
    // Signature, then IHDR: length (4), type (4), width, height, ..., CRC over type and data.
    putBigEndian(png, 16, width, 4);
    putBigEndian(png, 20, height, 4);
    // The IHDR type starts at offset 12; type (4) plus its 13 data bytes make 17, so the CRC sits
    // at 12 + 17 = 29.
    putBigEndian(png, 29, crc32(png.data() + 12, 17), 4);
    return png;
}

std::vector<uint8_t> jpegDeclaring(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> jpeg = sample(BitmapFormat::RGBNoAlpha, 8, 8)->JPEGRepresentation(0.8)->vector();
    // Finds the first start-of-frame marker, baseline or progressive. Its length (2) and precision
    // (1) come first, putting height at +5 and width at +7.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            putBigEndian(jpeg, i + 5, height, 2);
            putBigEndian(jpeg, i + 7, width, 2);
            break;
        }
    }
    return jpeg;
}

std::vector<uint8_t> firstPart(std::vector<uint8_t> bytes, double fraction)
{
    // The kept length is the fraction of the size, truncated toward zero.
    bytes.resize(static_cast<size_t>(bytes.size() * fraction));
    return bytes;
}

TEST(ImageData, whatIsNotAPictureGivesNil)
{
    std::vector<uint8_t> png = sample(BitmapFormat::ARGBPremultiplied)->PNGRepresentation()->vector();
    std::vector<uint8_t> jpeg = sample(BitmapFormat::RGBNoAlpha)->JPEGRepresentation(0.8)->vector();
    std::vector<uint8_t> corrupt = png;
    corrupt[40] ^= 0xff;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "nothing", {} },
        { "text", { 'h', 'e', 'l', 'l', 'o' } },
        { "zero bytes", std::vector<uint8_t>(64, 0) },
        { "PNG signature alone", firstPart(png, 8.0 / png.size()) },
        { "truncated PNG", firstPart(png, 0.6) },
        { "PNG with a damaged chunk", corrupt },
        { "PNG declaring 100000 x 100000", pngDeclaring(100000, 100000) },
        { "PNG declaring 20000 x 1", pngDeclaring(20000, 1) },
        { "PNG declaring zero width", pngDeclaring(0, 4) },
        { "JPEG start marker alone", firstPart(jpeg, 3.0 / jpeg.size()) },
        { "truncated JPEG", firstPart(jpeg, 0.6) },
        { "JPEG declaring 65000 x 65000", jpegDeclaring(65000, 65000) },
        { "JPEG declaring zero height", jpegDeclaring(8, 0) },
    };
    for (const Case& c : cases) {
        // Both the raw decoder and imageWithData must refuse every case.
        EXPECT_FALSE(Bitmap::decode(c.bytes)) << c.what;
        EXPECT_FALSE(Image::imageWithData(*ns::Data::create(c.bytes))) << c.what;
    }
    // The forgeries are otherwise sound: with honest sizes they decode.
    EXPECT_TRUE(Bitmap::decode(pngDeclaring(4, 4)));
    // The forging helpers leave the rest intact, so declaring the true size must decode.
    EXPECT_TRUE(Bitmap::decode(jpegDeclaring(8, 8)));
}

TEST(ImageFiles, doubleScaleNamesAndUprightEncoding)
{
    diru::testing::TemporaryDirectory folder;
    auto png = sample(BitmapFormat::ARGBPremultiplied, 40, 20)->PNGRepresentation();
    ASSERT_TRUE(png->writeToFile(folder.file("icon.png")));
    ASSERT_TRUE(png->writeToFile(folder.file("icon@2x.png")));
    // The @2x suffix gives scale 2, halving the 40 by 20 pixels to a 20 by 10 point size.
    auto single = Image::imageWithContentsOfFile(folder.file("icon.png"));
    auto twice = Image::imageWithContentsOfFile(folder.file("icon@2x.png"));
    ASSERT_TRUE(single && twice);
    EXPECT_EQ(single->scale(), 1);
    EXPECT_EQ(single->size(), SizeMake(40, 20));
    EXPECT_EQ(twice->scale(), 2);
    EXPECT_EQ(twice->size(), SizeMake(20, 10));
    EXPECT_FALSE(Image::imageWithContentsOfFile(folder.file("missing.png")));

    // A turned image encodes as it is shown.
    auto turned = Image::imageWithCGImage(graphics_test::quadrants(40, 20), 1, ImageOrientation::Right);
    // Right orientation swaps the displayed width and height.
    EXPECT_EQ(turned->size(), SizeMake(20, 40));
    auto shown = Bitmap::decode(ImagePNGRepresentation(turned)->span());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 20);
    EXPECT_EQ(shown->height(), 40);
    // Turned a quarter clockwise, the blue bottom-left quadrant comes to the top left.
    EXPECT_TRUE(graphics_test::near(shown->colorAtPixel(2, 2), Color::blueColor()));
    EXPECT_TRUE(graphics_test::near(shown->colorAtPixel(17, 2), Color::redColor()));
    // JPEG encoding applies the same orientation as PNG.
    auto jpeg = Bitmap::decode(ImageJPEGRepresentation(turned, 0.9)->span());
    EXPECT_EQ(jpeg->width(), 20);
}

} // namespace
