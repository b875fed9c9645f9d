/*
 * Tests the 4:2:0 video-range to RGB conversion and the CodeCVImage wrapper built on it.
 * convert420vToRGB is called directly with hand-built luma planes and interleaved chroma planes.
 * It is checked first against a double-precision formula, then with strides and row counts too
 * small for the frame. The CodeCVImage cases build images through deliveredImage, ask for
 * pictures, and then check the process-wide conversion counter, the log, the frame's lock count
 * and weak references. Together these show that a frame is converted once and let go afterwards,
 * and that the pictures keep the image alive.
 */
#include "platform/foundation/log.h"
#include "platform/media/pixel_buffer.h"
#include "reader/cv_image.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace reader;

namespace {

// Rounds the formula's value to the nearest integer and clamps it to a byte, so 278.3 gives 255
// and -22.7 gives 0.
int referenceComponent(double value) { return int(std::clamp(std::round(value), 0.0, 255.0)); }

// Builds an image the way a camera delivery does: CV2P format and the frame as its pixel buffer.
// The width comes from plane 0's bytes per row rather than the frame's width, so the conversion
// must find the real width itself, as the picture size check below shows.
std::shared_ptr<CodeCVImage> deliveredImage(std::shared_ptr<media::PixelBuffer> buffer)
{
    auto image = CodeCVImage::create();
    image->setFormat(FormatCV2P);
    image->setSize(cg::SizeMake(buffer->bytesPerRowOfPlane(0), buffer->height()));
    image->setPixelBuffer(std::move(buffer));
    return image;
}

} // namespace

// Every luma and chroma triple against the video-range formula in double precision.
TEST(Conversion, EveryTripleIsWithinOneOfTheVideoRangeFormula)
{
    // One row of 256 pixels whose luma runs from 0 to 255; the 256 chroma bytes hold 128 Cb,Cr
    // pairs, each shared by two neighbouring pixels.
    std::vector<uint8_t> luma(256), chroma(256), rgb(256 * 3);
    for (int y = 0; y < 256; ++y)
        luma[y] = uint8_t(y);
    int worst = 0;
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            // Every pair gets the same Cb and Cr, so one call covers all 256 luma values for this
            // chroma pair, and the two outer loops cover all 65536 pairs.
            for (int j = 0; j < 128; ++j)
                chroma[2 * j] = uint8_t(cb), chroma[2 * j + 1] = uint8_t(cr);
            // Arguments in order: luma plane and stride, chroma plane and stride, one chroma row,
            // width 256, height 1, output.
            ASSERT_TRUE(convert420vToRGB(luma.data(), 256, chroma.data(), 256, 1, 256, 1, rgb.data()));
            for (int y = 0; y < 256; ++y) {
                // Video range puts black at 16, white at 235 and zero chroma at 128: y = 235 gives
                // Y = 255/219 × 219 = 255, and cb = 128 gives Cb = 0.
                double Y = 255.0 / 219 * (y - 16), Cb = 255.0 / 224 * (cb - 128), Cr = 255.0 / 224 * (cr - 128);
                // Red and blue use the factors 1.402 and 1.772; green is derived from them with
                // the BT.601 luma weights 0.299, 0.587 and 0.114.
                int expected[3] = {
                    referenceComponent(Y + 1.402 * Cr),
                    referenceComponent(Y - 0.114 * 1.772 / 0.587 * Cb - 0.299 * 1.402 / 0.587 * Cr),
                    referenceComponent(Y + 1.772 * Cb),
                };
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(rgb[3 * y + c] - expected[c]));
            }
        }
    // Over all 16.7 million triples, the converter may differ from the double-precision result by
    // at most one step per component.
    EXPECT_LE(worst, 1);

    // Worked row {255, 0, 0}: Y = 278.3 and Cb = Cr = -145.7. So R = 278.3 - 1.402 × 145.7 = 74.0
    // and B = 278.3 - 1.772 × 145.7 = 20.1, while G = 278.3 + 0.344 × 145.7 + 0.714 × 145.7 = 432,
    // clamped to 255. Luma 0 lies below video black and clamps to 0.
    struct { uint8_t y, cb, cr, r, g, b; } cases[] = {
        { 16, 128, 128, 0, 0, 0 }, { 235, 128, 128, 255, 255, 255 }, { 0, 128, 128, 0, 0, 0 },
        { 128, 255, 255, 255, 0, 255 }, { 255, 0, 0, 74, 255, 20 },
    };
    for (const auto& c : cases) {
        // Two pixels share one chroma pair; only the first pixel's three bytes are compared.
        uint8_t l[2] = { c.y, c.y }, ch[2] = { c.cb, c.cr }, out[6];
        ASSERT_TRUE(convert420vToRGB(l, 2, ch, 2, 1, 2, 1, out));
        EXPECT_EQ((std::array<int, 3> { out[0], out[1], out[2] }), (std::array<int, 3> { c.r, c.g, c.b })) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
}

// An odd width still reads a whole last chroma pair, and an odd height a last chroma row: rows
// or planes too short for that are refused rather than read past.
TEST(Conversion, RefusesPlanesTooShortForTheFrame)
{
    std::vector<uint8_t> luma(64, 100), chroma(64, 128), rgb(64 * 3);
    // Width 5 needs three chroma pairs, which is six bytes, so chroma stride 6 converts and 5 is
    // refused. Luma stride 3 is too short for width 4. Height 3 needs two chroma rows, so one row
    // is refused. Width 1 still needs a whole pair, which is two bytes.
    struct { int width, height; size_t lumaStride, chromaStride; int chromaRows; bool converts; } cases[] = {
        { 4, 2, 4, 4, 1, true }, { 5, 2, 5, 6, 1, true }, { 5, 2, 5, 5, 1, false }, { 4, 2, 3, 4, 1, false },
        { 4, 3, 4, 4, 1, false }, { 4, 3, 4, 4, 2, true }, { 1, 1, 1, 2, 1, true }, { 1, 1, 1, 1, 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert420vToRGB(luma.data(), c.lumaStride, chroma.data(), c.chromaStride, c.chromaRows, c.width, c.height, rgb.data()),
            c.converts) << c.width << "x" << c.height << " strides " << c.lumaStride << "/" << c.chromaStride;
    // A missing luma or chroma plane makes the call return false.
    EXPECT_FALSE(convert420vToRGB(nullptr, 4, chroma.data(), 4, 1, 4, 2, rgb.data()));
    EXPECT_FALSE(convert420vToRGB(luma.data(), 4, nullptr, 4, 1, 4, 2, rgb.data()));
}

TEST(CodeCVImage, TwoAsksConvertOnceAndShareThePixels)
{
    // Left half red, right half blue, 32 x 16.
    std::vector<uint8_t> rgb(32 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &rgb[(y * 32 + x) * 3];
            p[0] = x < 16 ? 255 : 0, p[1] = 0, p[2] = x < 16 ? 0 : 255;
        }
    auto frame = media::PixelBuffer::from(*cg::Bitmap::create(32, 16, cg::BitmapFormat::RGBPacked, rgb), 48);
    std::weak_ptr<CodeCVImage> watch;
    // conversionCount is shared by the whole process, so the test compares against the value taken
    // before rather than against an absolute number.
    long before = CodeCVImage::conversionCount();
    {
        auto image = deliveredImage(frame);
        watch = image;
        // The capture starts before the first ask so that the conversion's single timing line is
        // caught.
        ns::testing::LogCapture log;
        auto first = image->UIImageWithOrientation(0);
        // The second ask, with another orientation, must reuse the first conversion: the count
        // rises by one only, and both pictures use the same pixel memory, which is the image's
        // rgbBuffer.
        auto second = image->UIImageWithOrientation(1);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->CGImage()->width(), 32) << "the frame's width, not the padded scan width";
        EXPECT_EQ(first->CGImage()->height(), 16);
        auto left = first->CGImage()->colorAtPixel(2, 8), right = second->CGImage()->colorAtPixel(30, 8);
        EXPECT_GT(left.red, 0.9);
        EXPECT_LT(left.blue, 0.1);
        EXPECT_GT(right.blue, 0.9);
        EXPECT_EQ(first->CGImage()->pixels().data(), second->CGImage()->pixels().data());
        EXPECT_EQ(first->CGImage()->pixels().data(), image->rgbBuffer());
        EXPECT_EQ(CodeCVImage::conversionCount(), before + 1);
        // After converting, the image holds no frame and has left it unlocked, so later asks
        // cannot reach it.
        EXPECT_EQ(image->pixelBuffer(), nullptr) << "the conversion lets go of the frame";
        EXPECT_EQ(frame->lockCount(), 0);
        // 32 × 16 pixels × 3 bytes gives 1536 bytes of packed RGB.
        EXPECT_EQ(image->dataLength(), 32u * 16 * 3);
        ASSERT_EQ(log.messages().size(), 1u);
        // rfind from position 0 can only match at the start, so this checks that the line begins
        // with the prefix; the time follows it.
        EXPECT_EQ(log.messages()[0].rfind("CodeCVImage: convert time ", 0), 0u);
        // Dropping the image handle leaves the image alive through the pictures; it expires only
        // when second, the last picture, leaves scope at the end of the block.
        image.reset();
        EXPECT_FALSE(watch.expired()) << "the pictures keep the image";
        first.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired()) << "released with the last picture, once";
}

// A frame that cannot be converted still gives a picture of its size (black), and asking again
// converts nothing and never touches the frame that was let go.
TEST(CodeCVImage, AnUnconvertibleFrameGivesABlackPictureOnce)
{
    auto frame = media::PixelBuffer::create420v(30, 20);
    // Plane 1, the chroma plane, gets no address, so the conversion refuses the frame, as the null
    // chroma case above shows.
    frame->setPlaneAddressNull(1);
    auto image = deliveredImage(frame);
    long before = CodeCVImage::conversionCount();
    // The refused conversion still yields 30 × 20 × 3 = 1800 bytes, all zero.
    auto picture = image->UIImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), cg::SizeMake(30, 20));
    auto pixels = picture->CGImage()->pixels();
    ASSERT_EQ(pixels.size(), 30u * 20 * 3);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(image->pixelBuffer(), nullptr);
    // From here any attempt to lock the frame fails, so a second conversion that touched the frame
    // would show in the picture or in the counter.
    frame->setFailsToLock(true); // a touch now would show
    auto again = image->UIImage();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->CGImage()->colorAtPixel(3, 3), cg::Color(0, 0, 0, 1));
    // Both asks together made only one conversion.
    EXPECT_EQ(CodeCVImage::conversionCount(), before + 1);

    // An image that never had a frame gives no picture. Its conversion, which refuses the format,
    // is over before the case ends: its report must not reach the next case's log.
    auto empty = CodeCVImage::create();
    EXPECT_EQ(empty->UIImage(), nullptr);
    empty->waitUntilConverted();
}
