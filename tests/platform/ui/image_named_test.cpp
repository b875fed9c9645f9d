// Pictures by name from a bundle folder written for each case: the spellings of a name, which
// file each screen scale prefers and falls back to, the scale the image gets, the cache, and
// the names and files that answer nil.
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_named.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

using cg::Color;

const Color plainColor { 1, 0, 0, 1 };
const Color doubledColor { 0, 0, 1, 1 };

class ImageNamedTest : public ::testing::Test {
protected:
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    // A picture of `points` x `points` points at `scale`, filled with one colour, as a file of the bundle.
    void writePicture(const std::string& file, int scale, const Color& color, int points = 3)
    {
        cg::GraphicsBeginImageContextWithOptions({ double(points), double(points) }, false, scale);
        cg::GraphicsGetCurrentContext()->setFillColor(color);
        cg::GraphicsGetCurrentContext()->fillRect(cg::RectMake(0, 0, points, points));
        auto png = cg::ImagePNGRepresentation(cg::GraphicsGetImageFromCurrentImageContext());
        cg::GraphicsEndImageContext();
        ASSERT_TRUE(png);
        ASSERT_TRUE(ns::writeFileAtomically(m_folder.file(file), png->span()));
    }
    void writeBytes(const std::string& file, std::string_view bytes) { ASSERT_TRUE(ns::writeFileAtomically(m_folder.file(file), bytes)); }

    void setScale(double scale) { ns::DeviceRecord::current().setScreenScale(scale); }
    const ns::Bundle& bundle() { return *m_bundle; }

    static Color colorOf(const cg::Image& image) { return image.CGImage()->colorAtPixel(0, 0); }

    diru::testing::TemporaryDirectory m_folder;
    std::shared_ptr<ns::Bundle> m_bundle = ns::Bundle::bundleWithPath(m_folder.path());
};

TEST_F(ImageNamedTest, EverySpellingFindsThePairAndTheScalePicksTheFile)
{
    writePicture("pair.png", 1, plainColor);
    writePicture("pair@2x.png", 2, doubledColor);
    struct Case {
        double screenScale;
        double imageScale;
        Color color;
    };
    for (const Case& c : { Case { 2, 2, doubledColor }, Case { 1, 1, plainColor } }) {
        setScale(c.screenScale);
        for (const char* name : { "pair", "pair.png", "pair@2x", "pair@2x.png" }) {
            SCOPED_TRACE(std::string(name) + " at scale " + std::to_string(c.screenScale));
            auto image = ui::imageNamed(name, bundle());
            ASSERT_TRUE(image);
            EXPECT_EQ(image->scale(), c.imageScale);
            EXPECT_EQ(image->size(), (cg::Size { 3, 3 }));
            EXPECT_EQ(colorOf(*image), c.color);
        }
    }
}

TEST_F(ImageNamedTest, FallsBackToTheOtherFileWithItsOwnScale)
{
    writePicture("only_plain.png", 1, plainColor, 4);
    writePicture("only_doubled@2x.png", 2, doubledColor, 4);
    // An @2x file that is not a picture gives way to the plain one.
    writeBytes("broken_doubled@2x.png", "not a picture");
    writePicture("broken_doubled.png", 1, plainColor, 4);
    struct Case {
        const char* name;
        double screenScale;
        double imageScale;
    };
    for (const Case& c : { Case { "only_plain", 2, 1 }, Case { "only_doubled", 1, 2 }, Case { "broken_doubled", 2, 1 } }) {
        SCOPED_TRACE(c.name);
        setScale(c.screenScale);
        auto image = ui::imageNamed(c.name, bundle());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.imageScale);
        EXPECT_EQ(image->size(), (cg::Size { 4, 4 }));
    }
}

TEST_F(ImageNamedTest, NamesThatFindNoPictureAnswerNil)
{
    writeBytes("garbage.png", "\x89PNG\r\n\x1a\n truncated");
    writeBytes("empty.png", "");
    writePicture("inside.png", 1, plainColor);
    std::filesystem::create_directory(m_folder.file("sub"));
    writePicture("sub/nested.png", 1, plainColor);
    for (const char* name : { "", "missing", "missing.png", "garbage", "empty.png", "@2x", ".png", "sub/", "/etc/inside.png",
             "../inside.png", "sub/../inside" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ui::imageNamed(name, bundle()));
    }
    // A folder inside the bundle is fine.
    EXPECT_TRUE(ui::imageNamed("sub/nested.png", bundle()));
    EXPECT_FALSE(ui::imageNamed("a_name_no_bundle_has_for_this_test"));
}

TEST_F(ImageNamedTest, CachesFoundPicturesPerScaleAndNotMissingOnes)
{
    setScale(2);
    EXPECT_FALSE(ui::imageNamed("late", bundle()));
    writePicture("late.png", 1, plainColor);
    writePicture("late@2x.png", 2, doubledColor);
    auto first = ui::imageNamed("late", bundle());
    ASSERT_TRUE(first);
    EXPECT_EQ(ui::imageNamed("late@2x.png", bundle()), first);

    // Once cached, the files are no longer read.
    std::filesystem::remove(m_folder.file("late@2x.png"));
    EXPECT_EQ(ui::imageNamed("late", bundle()), first);
    setScale(1);
    auto plain = ui::imageNamed("late", bundle());
    ASSERT_TRUE(plain);
    EXPECT_NE(plain, first);
    EXPECT_EQ(plain->scale(), 1);

    // Another bundle with a file of the same name has its own entry.
    diru::testing::TemporaryDirectory other;
    auto otherBundle = ns::Bundle::bundleWithPath(other.path());
    EXPECT_FALSE(ui::imageNamed("late", *otherBundle));
}

TEST_F(ImageNamedTest, ThreadsAskingAtOnceShareOneImage)
{
    writePicture("shared.png", 1, plainColor);
    writePicture("shared@2x.png", 2, doubledColor);
    setScale(2);
    std::vector<std::shared_ptr<cg::Image>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = ui::imageNamed(i % 2 ? "shared" : "shared@2x.png", bundle()); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(seen[0]);
    for (const auto& image : seen)
        EXPECT_EQ(image, seen[0]);
}

} // namespace
