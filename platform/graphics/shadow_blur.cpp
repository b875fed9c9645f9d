#include "platform/graphics/shadow_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cg {

namespace {

// One box pass over `count` samples `step` apart; edges read as zero (nothing beyond the shape).
void boxPass(uint8_t* line, int count, int step, int radius, std::vector<uint8_t>& scratch)
{
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[i] = line[i * step];
    int window = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i < std::min(radius, count); ++i)
        sum += scratch[i];
    for (int i = 0; i < count; ++i) {
        int entering = i + radius, leaving = i - radius - 1;
        if (entering < count)
            sum += scratch[entering];
        if (leaving >= 0)
            sum -= scratch[leaving];
        line[i * step] = static_cast<uint8_t>((sum + window / 2) / window);
    }
}

// The same box pass down every column at once, row by row: walking one column at a time
// strides through memory and costs a cache miss per sample.
void columnBoxPass(uint8_t* pixels, int width, int height, int stride, int radius, std::vector<uint8_t>& scratch,
    std::vector<int>& sums)
{
    size_t w = static_cast<size_t>(width);
    scratch.resize(w * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + static_cast<size_t>(stride) * y, w, scratch.data() + w * y);
    int window = 2 * radius + 1;
    sums.assign(w, 0);
    for (int y = 0; y < std::min(radius, height); ++y) {
        const uint8_t* row = scratch.data() + w * y;
        for (size_t x = 0; x < w; ++x)
            sums[x] += row[x];
    }
    for (int y = 0; y < height; ++y) {
        int entering = y + radius, leaving = y - radius - 1;
        if (entering < height) {
            const uint8_t* row = scratch.data() + w * entering;
            for (size_t x = 0; x < w; ++x)
                sums[x] += row[x];
        }
        if (leaving >= 0) {
            const uint8_t* row = scratch.data() + w * leaving;
            for (size_t x = 0; x < w; ++x)
                sums[x] -= row[x];
        }
        uint8_t* out = pixels + static_cast<size_t>(stride) * y;
        for (size_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>((sums[x] + window / 2) / window);
    }
}

} // namespace

void blurAlpha(uint8_t* pixels, int width, int height, int stride, double sigma)
{
    if (!(sigma >= 0.5) || width <= 0 || height <= 0)
        return;
    // Three boxes of radius r have variance r^2 + r.
    int radius = std::max(1, static_cast<int>(std::lround((-1 + std::sqrt(1 + 4 * sigma * sigma)) / 2)));
    std::vector<uint8_t> scratch;
    std::vector<int> sums;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxPass(pixels + static_cast<size_t>(stride) * y, width, 1, radius, scratch);
        columnBoxPass(pixels, width, height, stride, radius, scratch, sums);
    }
}

} // namespace cg
