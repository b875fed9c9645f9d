/*
 * Decides whether a rendered PNG matches its stored reference and, in an update run, rewrites the
 * reference. pngMatchesReference reads both files and checks their sizes. It then walks the rows,
 * skipping rows and pixels whose bytes are identical, and weighs each remaining pixel by its
 * largest channel difference after the colour is multiplied by alpha. Pixels beyond
 * tolerance.perChannel are counted against maxDifferingPixels. Environment variables set the mode:
 * DIRU_UPDATE_REFERENCES=1 turns a missing, resized or differing reference into a write followed
 * by a failure, and CI or DIRU_CI blocks that mode.
 */
#include "platform/ui/testing/png_compare.h"

#include "platform/foundation/file_io.h"
#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace ui::testing {

namespace {

bool environmentSet(const char* name)
{
    // Unset, empty and "0" count as not set; any other value, even "false", counts as set.
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

bool underCI()
{
    return environmentSet("CI") || environmentSet("DIRU_CI");
}

// The bundle's own pictures are drawn by their generator, never by a test.
bool insideResources(const std::string& path)
{
    std::error_code error;
    // weakly_canonical resolves whatever part of the path exists, so a reference that has not been
    // written yet is still checked.
    auto absolute = std::filesystem::weakly_canonical(path, error).generic_string();
    return absolute.find("/resources/") != std::string::npos;
}

} // namespace

bool updatingReferences()
{
    const char* value = std::getenv("DIRU_UPDATE_REFERENCES");
    // Only the exact value "1" turns updating on; "true" or "2" do not.
    return value && std::strcmp(value, "1") == 0 && !underCI();
}

::testing::AssertionResult pngMatchesReference(const std::string& renderedPath, const std::string& referencePath,
    PngTolerance tolerance)
{
    std::optional<std::vector<uint8_t>> rendered = ns::readFile(renderedPath);
    // The rendered file is read first, so a missing render fails before any reference or update
    // handling.
    if (!rendered)
        return ::testing::AssertionFailure() << "cannot read the rendered picture " << renderedPath;
    const char* update = std::getenv("DIRU_UPDATE_REFERENCES");
    // Without this check, updatingReferences would simply answer false under CI and the run would
    // compare as usual; instead, the request itself becomes a failure.
    if (update && std::strcmp(update, "1") == 0 && underCI())
        return ::testing::AssertionFailure() << "DIRU_UPDATE_REFERENCES is refused under CI";
    // An update run replaces only what differs, and still fails: the new picture is to be
    // looked at before the run that makes it green.
    auto updated = [&](const std::string& why) {
        // Even in an update run, a path whose resolved form contains /resources/ is refused and
        // reported as a failure.
        if (insideResources(referencePath))
            return ::testing::AssertionFailure() << "will not write a reference into resources/: " << referencePath;
        // References are files of the source tree, read by whoever checks it out.
        if (!ns::writeFileAtomically(referencePath, *rendered, 0644))
            return ::testing::AssertionFailure() << "cannot write the reference " << referencePath;
        return ::testing::AssertionFailure() << why << "; wrote " << referencePath << " from " << renderedPath
                                             << ": look at it, then run again without DIRU_UPDATE_REFERENCES";
    };
    std::optional<std::vector<uint8_t>> reference = ns::readFile(referencePath);
    if (!reference) {
        if (updatingReferences())
            return updated("no reference");
        return ::testing::AssertionFailure() << "no reference " << referencePath
                                             << " (DIRU_UPDATE_REFERENCES=1 writes it from " << renderedPath << ")";
    }
    auto actual = cg::Bitmap::decode(*rendered);
    auto expected = cg::Bitmap::decode(*reference);
    // When both files fail to decode, the message names the rendered path, because actual is
    // tested first.
    if (!actual || !expected)
        return ::testing::AssertionFailure() << (actual ? referencePath : renderedPath) << " is not a PNG picture";
    if (actual->width() != expected->width() || actual->height() != expected->height()) {
        if (updatingReferences())
            return updated("the size changed");
        return ::testing::AssertionFailure() << renderedPath << " is " << actual->width() << "x" << actual->height()
                                             << ", the reference " << expected->width() << "x" << expected->height();
    }

    // Compared as straight 8-bit RGBA, whatever layout each file decoded to.
    actual = actual->convertedTo(cg::BitmapFormat::ARGBPremultiplied);
    expected = expected->convertedTo(cg::BitmapFormat::ARGBPremultiplied);
    size_t differing = 0;
    int firstX = -1, firstY = -1, worst = 0;
    const uint8_t* actualPixels = actual->pixels().data();
    const uint8_t* expectedPixels = expected->pixels().data();
    // rowBytes covers only the pixels, at 4 bytes each. Rows are located with each bitmap's own
    // bytesPerRow, so any padding at the end of a row is never compared.
    const size_t rowBytes = static_cast<size_t>(actual->width()) * 4;
    for (int y = 0; y < actual->height(); ++y) {
        // Equal stored pixels are equal colours: only the rows and pixels that differ are
        // weighed (most of a matching picture is skipped at memory speed).
        const uint8_t* actualRow = actualPixels + actual->bytesPerRow() * y;
        const uint8_t* expectedRow = expectedPixels + expected->bytesPerRow() * y;
        if (std::memcmp(actualRow, expectedRow, rowBytes) == 0)
            continue;
        for (int x = 0; x < actual->width(); ++x) {
            if (std::memcmp(actualRow + 4 * x, expectedRow + 4 * x, 4) == 0)
                continue;
            cg::Color a = actual->colorAtPixel(x, y), e = expected->colorAtPixel(x, y);
            // Colour under full transparency is not seen; compare premultiplied-equivalents.
            double channels[4][2] = { { a.red * a.alpha, e.red * e.alpha }, { a.green * a.alpha, e.green * e.alpha },
                { a.blue * a.alpha, e.blue * e.alpha }, { a.alpha, e.alpha } };
            // The pixel's difference is its largest channel difference, scaled by 255 and rounded.
            // Example: red 1.0 against red 0.8, both at alpha 0.5, gives 0.5 and 0.4, so round(0.1
            // × 255) = 26, which is beyond the default perChannel of 16.
            int difference = 0;
            for (auto& channel : channels)
                difference = std::max(difference, static_cast<int>(std::lround(std::abs(channel[0] - channel[1]) * 255)));
            // Only differences strictly above perChannel count; a difference equal to it passes.
            if (difference > tolerance.perChannel) {
                // firstX and firstY keep the first counted pixel in row-major order, for the
                // message; they stay -1 when no pixel counts.
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
                worst = std::max(worst, difference);
            }
        }
    }
    // With the default maxDifferingPixels of 0, a single counted pixel fails the match.
    if (differing <= tolerance.maxDifferingPixels)
        return ::testing::AssertionSuccess();
    // An update writes the rendered file's bytes unchanged, not the converted bitmaps.
    if (updatingReferences())
        return updated(std::to_string(differing) + " pixels differed");
    return ::testing::AssertionFailure() << renderedPath << " differs from " << referencePath << " in " << differing
                                         << " pixels (allowed " << tolerance.maxDifferingPixels << "), first at ("
                                         << firstX << ", " << firstY << "), largest difference " << worst;
}

} // namespace ui::testing
