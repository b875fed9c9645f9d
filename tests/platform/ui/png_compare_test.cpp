// The test driver's picture comparison: what passes, and what an update run may and may not do.
#include "platform/ui/testing/png_compare.h"

#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/bitmap.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

using ui::testing::pngMatchesReference;

// A 4x4 grey picture whose first pixel has the given grey level.
std::vector<uint8_t> picture(uint8_t firstPixel)
{
    // Sixteen one-byte grey pixels all start at 128 and only the first is changed, so picture(0)
    // and picture(255) differ in exactly one pixel, by 255 levels.
    std::vector<uint8_t> pixels(16, 128);
    pixels[0] = firstPixel;
    auto bitmap = cg::Bitmap::create(4, 4, cg::BitmapFormat::Gray, pixels);
    return bitmap->PNGRepresentation()->vector();
}

class PngCompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cases decide for themselves whether they run as under CI.
        for (const char* name : { "CI", "DIRU_CI" }) {
            // Values that are present are saved before the variable is unset, so TearDown can put
            // them back; absent ones stay unset afterwards.
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
            unsetenv(name);
        }
        // Both pictures live in the sandbox, with a resources folder made ahead for the case that
        // aims at a bundled path.
        folder = std::filesystem::path(sandbox.path()) / "pictures";
        std::filesystem::create_directories(folder / "resources");
        rendered = (folder / "rendered.png").string();
        reference = (folder / "reference.png").string();
        ASSERT_TRUE(ns::writeFileAtomically(rendered, picture(0)));
        ASSERT_TRUE(ns::writeFileAtomically(reference, picture(255)));
    }
    void TearDown() override
    {
        // Variables a case may have set are cleared first and the saved CI values restored after,
        // so nothing leaks into the next test.
        unsetenv("DIRU_UPDATE_REFERENCES");
        unsetenv("DIRU_CI");
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::string>> saved;

    diru::testing::TemporaryDirectory sandbox;
    std::filesystem::path folder;
    std::string rendered, reference;
};

TEST_F(PngCompareTest, AllowanceDecidesAndAnUpdateRunWritesButNeverPasses)
{
    // With no allowance the single differing pixel fails the match.
    EXPECT_FALSE(pngMatchesReference(rendered, reference));
    // The allowance { 16, 1 } lets that one pixel through.
    EXPECT_TRUE(pngMatchesReference(rendered, reference, { 16, 1 }));

    setenv("DIRU_UPDATE_REFERENCES", "1", 1);
    // An update run copies the rendered picture over the reference yet still reports a failure, so
    // a run cannot pass on pictures it has just written.
    EXPECT_FALSE(pngMatchesReference(rendered, reference));
    EXPECT_EQ(ns::readFile(reference), ns::readFile(rendered));
    // Once written, the same picture matches, update run or not.
    EXPECT_TRUE(pngMatchesReference(rendered, reference));
}

TEST_F(PngCompareTest, UpdatesAreRefusedUnderCIAndInsideResources)
{
    setenv("DIRU_UPDATE_REFERENCES", "1", 1);
    std::string bundled = (folder / "resources" / "picture.png").string();
    // The target lies under resources/ and does not exist; the update is refused, the message
    // names the folder, and nothing is written there.
    auto result = pngMatchesReference(rendered, bundled);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("resources/"), std::string::npos) << result.message();
    EXPECT_FALSE(std::filesystem::exists(bundled));

    // DIRU_UPDATE_REFERENCES is still set; adding DIRU_CI refuses the update too, and the
    // reference keeps its first pixel at 255.
    setenv("DIRU_CI", "1", 1);
    result = pngMatchesReference(rendered, reference);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("refused under CI"), std::string::npos) << result.message();
    EXPECT_EQ(ns::readFile(reference), picture(255));
}

} // namespace
