// Inside the graphics library only: the blur that turns a shape's coverage into its shadow.
#pragma once

#include <cstdint>

namespace cg {

// Blurs one-byte coverage in place with three box passes each way, which together come within
// a few percent of a Gaussian of standard deviation `sigma` pixels. Sigma below half a pixel
// leaves the pixels as they are.
void blurAlpha(uint8_t* pixels, int width, int height, int stride, double sigma);

} // namespace cg
