// Compares a rendered PNG with a stored reference picture, for tests that check what is drawn.
//
// Two pictures match when they have the same size and at most `maxDifferingPixels` pixels
// differ by more than `perChannel` (0-255) in any of red, green, blue or alpha; small
// differences come from antialiasing and are expected between font and library builds.
// A failure says how many pixels differ, where the first one is, and where the rendered
// picture is, so that it can be looked at beside the reference.
//
// Regenerating references: run the suite with DIRU_UPDATE_REFERENCES=1 in the environment, e.g.
//   DIRU_UPDATE_REFERENCES=1 build/test/tests/platform/graphics/graphics_tests
// (ctest passes the variable on too): every comparison that differs writes the rendered picture
// as the new reference and still fails, so an update run is never green; run again without the
// variable once the new pictures have been looked at. Under CI (CI or DIRU_CI set) the variable
// is refused, and no reference is ever written into the application's resources/ folder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace ui::testing {

struct PngTolerance {
    int perChannel = 16;
    size_t maxDifferingPixels = 0;
};

// `renderedPath` is a PNG file the test wrote; `referencePath` the stored picture.
::testing::AssertionResult pngMatchesReference(const std::string& renderedPath, const std::string& referencePath,
    PngTolerance tolerance = {});

// Whether DIRU_UPDATE_REFERENCES=1 is set (outside CI).
bool updatingReferences();

} // namespace ui::testing
