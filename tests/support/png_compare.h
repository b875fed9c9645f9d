// The picture comparison of the platform's test driver, under the name the suites use.
#pragma once

#include "platform/ui/testing/png_compare.h"

namespace diru::testing {

using ui::testing::PngTolerance;
using ui::testing::pngMatchesReference;
using ui::testing::updatingReferences;

} // namespace diru::testing
