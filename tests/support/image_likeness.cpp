/*
 * Compares two images pixel by pixel after converting both to packed RGB, scoring each pixel by
 * its largest channel difference; it fails on a mean score above 2 or on too many pixels more than
 * 48 off.
 */
#include "tests/support/image_likeness.h"

#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace diru::testing {

::testing::AssertionResult looksLike(const cg::Image& received, const cg::Image& shot)
{
    auto a = received.CGImage()->convertedTo(cg::BitmapFormat::RGBPacked);
    auto b = shot.CGImage()->convertedTo(cg::BitmapFormat::RGBPacked);
    if (!a || !b)
        return ::testing::AssertionFailure() << "no pixels";
    if (a->width() != b->width() || a->height() != b->height())
        return ::testing::AssertionFailure() << "size " << a->width() << "x" << a->height() << " for " << b->width() << "x" << b->height();
    size_t far = 0;
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < a->height(); ++y) {
        // Rows are taken at bytesPerRow, so any padding past width times three bytes is skipped.
        auto rowA = a->pixels().subspan(static_cast<size_t>(y) * a->bytesPerRow(), static_cast<size_t>(a->width()) * 3);
        auto rowB = b->pixels().subspan(static_cast<size_t>(y) * b->bytesPerRow(), static_cast<size_t>(b->width()) * 3);
        for (size_t x = 0; x < rowA.size(); x += 3) {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(rowA[x + c]) - int(rowB[x + c])));
            sum += worst;
            far += worst > 48;
            ++count;
        }
    }
    double mean = sum / double(count);
    // Integer division: a 1000 by 1000 image, one million pixels, may have at most 500 pixels far
    // off.
    if (mean > 2 || far > count / 2000)
        return ::testing::AssertionFailure() << "mean difference " << mean << ", " << far << " of " << count << " pixels far off";
    return ::testing::AssertionSuccess();
}

} // namespace diru::testing
