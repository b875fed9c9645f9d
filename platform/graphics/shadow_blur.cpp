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

} // namespace

void blurAlpha(uint8_t* pixels, int width, int height, int stride, double sigma)
{
    if (!(sigma >= 0.5) || width <= 0 || height <= 0)
        return;
    // Three boxes of radius r have variance r^2 + r.
    int radius = std::max(1, static_cast<int>(std::lround((-1 + std::sqrt(1 + 4 * sigma * sigma)) / 2)));
    std::vector<uint8_t> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxPass(pixels + static_cast<size_t>(stride) * y, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            boxPass(pixels + x, height, stride, radius, scratch);
    }
}

} // namespace cg
