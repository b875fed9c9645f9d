// The display without a window: the screen is still rendered and written as a PNG.
#include "platform/display/display.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"
#include "tests/support/sandbox.h"
#include "tools/ui-demo/demo_screen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The colour of the screenshot's pixel under a screen point.
cg::Color screenshotColorAt(const std::string& path, cg::Point point, cg::CGFloat scale)
{
    // An unreadable file gives clearColor instead of aborting, so the caller's colour comparison
    // is what fails.
    auto image = cg::Image::imageWithContentsOfFile(path);
    if (!image)
        return cg::Color::clearColor();
    // Points are scaled to pixels and truncated, so point (160, 350) at scale 2 reads pixel (320,
    // 700).
    return image->CGImage()->colorAtPixel(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
}

bool near(const cg::Color& a, const cg::Color& b)
{
    // The tolerance is under two steps of an 8-bit channel, which absorbs rounding through the
    // PNG.
    auto close = [](double x, double y) { return std::abs(x - y) < 2.0 / 255; };
    return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue) && close(a.alpha, b.alpha);
}

class HeadlessDisplay : public ::testing::Test {
protected:
    // Members are built in declaration order, so the session and folder exist before
    // showDemoScreen runs.
    ui::testing::Session session;
    diru::testing::TemporaryDirectory folder;
    ui_demo::DemoScreen screen = ui_demo::showDemoScreen();
};

TEST_F(HeadlessDisplay, ScreenshotShowsTheScreenAtTheDisplaysScale)
{
    ui::testing::setPictureFolders(DISPLAY_REFERENCES_DIR, DISPLAY_RENDERED_DIR);
    EXPECT_TRUE(ui::testing::screenMatchesReference("demo_screen", 2));

    struct Case {
        cg::CGFloat scale;
        int width, height;
    };
    // Scale 2 doubles both sides of the 320 by 480 point screen, and scale 0 is expected to give
    // the scale-1 size.
    for (Case c : { Case { 2, 640, 960 }, Case { 1, 320, 480 }, Case { 0, 320, 480 } }) {
        SCOPED_TRACE(c.scale);
        display::Display display(c.scale);
        EXPECT_FALSE(display.hasWindow());
        std::string path = folder.file("screen.png");
        ASSERT_TRUE(display.screenshot(path));
        auto image = cg::Image::imageWithContentsOfFile(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->CGImage()->width(), c.width);
        EXPECT_EQ(image->CGImage()->height(), c.height);
    }
}

TEST_F(HeadlessDisplay, ScreenshotFollowsATap)
{
    display::Display display;
    cg::Point center = ui::testing::screenCenterOf(*screen.tappable);
    std::string before = folder.file("before.png"), after = folder.file("after.png");
    ASSERT_TRUE(display.screenshot(before));
    // The tap must recolour the view before the second screenshot. Both reads assume the default
    // display renders at scale 2.
    ASSERT_TRUE(ui::testing::tap(*screen.tappable));
    ASSERT_TRUE(display.screenshot(after));
    EXPECT_TRUE(near(screenshotColorAt(before, center, 2), ui_demo::tappableColor));
    EXPECT_TRUE(near(screenshotColorAt(after, center, 2), ui_demo::tappedColor));
}

TEST_F(HeadlessDisplay, WithoutAWindowEventsAndFramesAreNoOpsAndBadPathsFail)
{
    display::Display display;
    // Without a window, pumpEvents is expected to report true and renderFrame to return quietly.
    EXPECT_TRUE(display.pumpEvents());
    display.renderFrame();
    // /dev/null is not a directory, so nothing can be created under it; an empty path must fail as
    // well.
    EXPECT_FALSE(display.screenshot("/dev/null/screen.png"));
    EXPECT_FALSE(display.screenshot(""));
}

} // namespace
