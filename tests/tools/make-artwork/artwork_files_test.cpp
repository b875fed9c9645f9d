// The pictures in resources/ are the generator's: each one it lists is there as name.png and
// name@2x.png, exactly its size in points at 1 and 2 pixels a point, and drawn as the generator
// draws it now (within antialiasing). A failure means scripts/make-artwork was not rerun.
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/image.h"
#include "tests/support/png_compare.h"
#include "tools/make-artwork/artwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace {

using artwork::Artwork;

std::string resource(const std::string& file) { return std::string(ARTWORK_RESOURCES_DIR) + "/" + file; }

TEST(ArtworkTable, NamesAreUniqueSizesWholeAndCapsLeaveAMiddle)
{
    std::set<std::string_view> names;
    for (const Artwork& artwork : artwork::catalogue()) {
        SCOPED_TRACE(std::string(artwork.name));
        EXPECT_TRUE(names.insert(artwork.name).second);
        EXPECT_FALSE(artwork.name.ends_with(".png") || artwork.name.ends_with("@2x"));
        EXPECT_GT(artwork.size.width, 0);
        EXPECT_GT(artwork.size.height, 0);
        EXPECT_EQ(artwork.size.width, std::floor(artwork.size.width));
        EXPECT_EQ(artwork.size.height, std::floor(artwork.size.height));
        const cg::EdgeInsets& caps = artwork.capInsets;
        if (caps.left || caps.right) {
            EXPECT_LT(caps.left + caps.right, artwork.size.width);
        }
        if (caps.top || caps.bottom) {
            EXPECT_LT(caps.top + caps.bottom, artwork.size.height);
        }
    }
}

// One case for the whole table: every process pays for loading the fonts once.
TEST(ArtworkFiles, EveryPictureIsInResourcesAtBothScalesAsDrawn)
{
    std::filesystem::create_directories(ARTWORK_RENDERED_DIR);
    for (const Artwork& artwork : artwork::catalogue()) {
        for (int scale : { 1, 2 }) {
            std::string file = artwork::fileName(artwork, scale);
            SCOPED_TRACE(file);
            auto image = cg::Image::imageWithContentsOfFile(resource(file));
            ASSERT_TRUE(image) << "missing or not a picture: " << resource(file);
            EXPECT_EQ(image->scale(), scale);
            int width = image->CGImage()->width(), height = image->CGImage()->height();
            EXPECT_EQ(width, static_cast<int>(artwork.size.width) * scale);
            EXPECT_EQ(height, static_cast<int>(artwork.size.height) * scale);

            auto png = cg::ImagePNGRepresentation(artwork::render(artwork, scale));
            ASSERT_TRUE(png);
            std::string rendered = std::string(ARTWORK_RENDERED_DIR) + "/" + file;
            ASSERT_TRUE(ns::writeFileAtomically(rendered, png->span()));
            // Text and curves may shift by a pixel between font and library builds.
            size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            EXPECT_TRUE(diru::testing::pngMatchesReference(rendered, resource(file), { 24, pixels / 200 + 8 }));
        }
    }
}

} // namespace
