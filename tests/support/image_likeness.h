// Whether a picture that went through a lossy encoding still shows the same screen.
#pragma once

#include "platform/graphics/image.h"

#include <gtest/gtest.h>

namespace diru::testing {

// The same size, small differences on average and very few pixels far off (edges of text blur
// most under JPEG). A screen with a few digits changed differs from its original in about one
// pixel in a hundred, which fails it.
::testing::AssertionResult looksLike(const cg::Image& received, const cg::Image& shot);

} // namespace diru::testing
