/*
 * Tests text measurement and drawing: font metrics and name lookup, wrapping and truncation under
 * width and height limits in every line-break mode, huge and malformed input, ink drawn at
 * different scales, shrink-to-fit drawing, and measuring from several threads. Most checks compare
 * sizeWithFont against linesOfText or against the font's lineHeight, so a measured height is
 * expected to be a whole number of lines. Drawing goes through graphics_test::render, which
 * supplies the current context the drawing functions draw into.
 */
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text.h"
#include "tests/platform/graphics/test_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace cg;

// Mixes wide CJK text, a long run without spaces and an English sentence ending in "with us.",
// which the truncation cases look for at the end of the last line.
const char* const mixed = "您的快递 SF1234567890 已由顺丰速运派送，签收人：本人。Thank you for tracking with us.";

bool endsWith(const std::string& text, const std::string& end) { return text.ends_with(end); }

TEST(Fonts, metricsGrowWithSize)
{
    // The sizes increase, so each measurement must be strictly wider and taller than the one
    // before it. previous starts at zero, so the first size only needs a positive width.
    CGFloat sizes[] = { 8, 12, 14, 17, 24, 48 };
    Size previous {};
    CGFloat previousLine = 0;
    for (CGFloat size : sizes) {
        Font font = Font::systemFontOfSize(size);
        EXPECT_GT(font.ascender(), 0);
        EXPECT_LT(font.descender(), 0);
        // The descender is negative, so the line height is their distance: an ascender of 10 and a
        // descender of -3 give 13.
        EXPECT_DOUBLE_EQ(font.lineHeight(), font.ascender() - font.descender());
        EXPECT_GT(font.lineHeight(), size) << size;
        Size measured = sizeWithFont(mixed, font);
        EXPECT_GT(measured.width, previous.width) << size;
        // With no size limit the text measures as a single line, one lineHeight tall.
        EXPECT_DOUBLE_EQ(measured.height, font.lineHeight());
        EXPECT_GT(font.lineHeight(), previousLine);
        previous = measured;
        previousLine = font.lineHeight();
    }
    EXPECT_GT(sizeWithFont("Bold text", Font::boldSystemFontOfSize(14)).width, sizeWithFont("Bold text", Font::systemFontOfSize(14)).width);
    // Negative and NaN sizes fall back to the default system size instead of making a zero or
    // invalid font.
    EXPECT_EQ(Font::systemFontOfSize(-3).pointSize(), Font::systemFontSize());
    EXPECT_EQ(Font::systemFontOfSize(std::nan("")).pointSize(), Font::systemFontSize());
}

TEST(Fonts, namesTheScreensUse)
{
    struct Case {
        const char* name;
        bool known;
        bool bold;
    } cases[] = {
        { "Helvetica", true, false }, { "Helvetica-Bold", true, true }, { "HelveticaNeue-Light", true, false },
        { "Arial", true, false }, { "Arial-BoldMT", true, true }, { "STHeitiSC-Medium", true, true },
        { "Papyrus", false, false }, { "Helvetica-Wobbly", false, false }, { "", false, false },
    };
    // known says whether fontWithName answers a font at all, and bold is what isBold must report
    // for the names that are found. Unknown names and the empty name must answer nullopt.
    for (const Case& c : cases) {
        std::optional<Font> font = Font::fontWithName(c.name, 15);
        ASSERT_EQ(font.has_value(), c.known) << c.name;
        if (font) {
            EXPECT_EQ(font->isBold(), c.bold) << c.name;
            // fontName echoes the name that was asked for, including the style suffix.
            EXPECT_EQ(font->fontName(), c.name);
            EXPECT_EQ(font->pointSize(), 15);
        }
    }
    // The system fonts belong to the Helvetica family, and the bold one is named Helvetica-Bold.
    EXPECT_EQ(Font::boldSystemFontOfSize(16).fontName(), "Helvetica-Bold");
    EXPECT_EQ(Font::systemFontOfSize(16).familyName(), "Helvetica");
}

TEST(TextLayout, wrappingStaysWithinTheWidthInEveryMode)
{
    Font font = Font::systemFontOfSize(14);
    LineBreakMode modes[] = { LineBreakMode::WordWrap, LineBreakMode::CharacterWrap, LineBreakMode::Clip,
        LineBreakMode::HeadTruncation, LineBreakMode::TailTruncation, LineBreakMode::MiddleTruncation };
    const char* texts[] = { mixed, "Supercalifragilisticexpialidocious-is-one-long-word-without-spaces", "短" };
    for (const char* text : texts) {
        // The widths run from roomy down to narrower than the long word, so CharacterWrap and the
        // truncating modes must split inside words.
        for (CGFloat width : { 232.0, 100.0, 40.0 }) {
            for (LineBreakMode mode : modes) {
                // A height of 1e6 is effectively unlimited, so only the width constrains the
                // layout here.
                Size size = sizeWithFont(text, font, SizeMake(width, 1e6), mode);
                EXPECT_LE(size.width, width) << text << " width " << width << " mode " << int(mode);
                EXPECT_GT(size.width, 0);
                // The height must be a whole number of lines: three lines at a lineHeight of 16.7
                // measure 50.1, which divides back to 3.0 within 1e-9.
                CGFloat lines = size.height / font.lineHeight();
                EXPECT_NEAR(lines, std::round(lines), 1e-9);
                // Each line, measured on its own, may exceed the width by one point to allow for
                // rounding between per-line and whole-block measurement.
                for (const std::string& line : linesOfText(text, font, SizeMake(width, 1e6), mode))
                    EXPECT_LE(sizeWithFont(line, font).width, width + 1) << line;
            }
        }
    }
    // Narrower means more lines; the whole text is kept when the height allows.
    Size wide = sizeWithFont(mixed, font, SizeMake(232, 1e6));
    Size narrow = sizeWithFont(mixed, font, SizeMake(100, 1e6));
    EXPECT_GT(narrow.height, wide.height);
    std::string joined;
    // CharacterWrap keeps every character and adds no separators, so joining the lines must
    // rebuild the exact input bytes.
    for (const std::string& line : linesOfText(mixed, font, SizeMake(100, 1e6), LineBreakMode::CharacterWrap))
        joined += line;
    EXPECT_EQ(joined, mixed);
}

TEST(TextLayout, heightLimitAndTruncation)
{
    Font font = Font::systemFontOfSize(14);
    // The limit is exactly two lines high, so every mode must lay out two lines and stop, even
    // though the text needs more at width 150.
    CGFloat twoLines = 2 * font.lineHeight();
    struct Case {
        LineBreakMode mode;
        bool ellipsis;
        const char* lastLineShows; // what the last line keeps of the text's end, if anything
    } cases[] = {
        { LineBreakMode::WordWrap, false, nullptr },
        { LineBreakMode::CharacterWrap, false, nullptr },
        { LineBreakMode::Clip, false, nullptr },
        { LineBreakMode::TailTruncation, true, nullptr },
        { LineBreakMode::HeadTruncation, true, "with us." },
        { LineBreakMode::MiddleTruncation, true, "with us." },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(sizeWithFont(mixed, font, SizeMake(150, twoLines), c.mode).height, twoLines) << int(c.mode);
        std::vector<std::string> lines = linesOfText(mixed, font, SizeMake(150, twoLines), c.mode);
        ASSERT_EQ(lines.size(), 2u);
        // The first line is always the untouched start of the text; only the last line differs
        // between modes.
        EXPECT_TRUE(std::string(mixed).starts_with(lines[0])) << lines[0];
        // Only the truncating modes put an ellipsis on the last line; the wrap and clip modes just
        // cut the text off.
        EXPECT_EQ(lines[1].find("…") != std::string::npos, c.ellipsis) << int(c.mode) << ": " << lines[1];
        if (c.mode == LineBreakMode::TailTruncation) {
            EXPECT_TRUE(endsWith(lines[1], "…")) << lines[1];
        }
        if (c.mode == LineBreakMode::HeadTruncation) {
            EXPECT_TRUE(lines[1].starts_with("…")) << lines[1];
        }
        // Head and middle truncation keep the end of the text, so their last line ends with "with
        // us.".
        if (c.lastLineShows) {
            EXPECT_TRUE(endsWith(lines[1], c.lastLineShows)) << lines[1];
        }
    }
    // Less than a line's height still shows one line.
    EXPECT_DOUBLE_EQ(sizeWithFont(mixed, font, SizeMake(150, 3)).height, font.lineHeight());
    // One line, tail-truncated to a width.
    Size oneLine = sizeWithFont(mixed, font, 120, LineBreakMode::TailTruncation);
    // This overload takes a width alone and lays out a single line, truncated to fit.
    EXPECT_LE(oneLine.width, 120);
    EXPECT_DOUBLE_EQ(oneLine.height, font.lineHeight());
}

TEST(TextLayout, awkwardTextNeverBreaksIt)
{
    Font font = Font::systemFontOfSize(12);
    std::string huge;
    // Builds at least 100 KiB of numbered lines separated by newlines, so the measured height must
    // exceed a thousand lines.
    while (huge.size() < 100 * 1024)
        huge += "第" + std::to_string(huge.size()) + "行 parcel tracking text, 快递查询。\n";
    Size size = sizeWithFont(huge, font, SizeMake(320, 1e9));
    EXPECT_GT(size.height, 1000 * font.lineHeight());
    EXPECT_LE(size.width, 320);
    // Bytes that are not valid UTF-8, a multibyte sequence cut short, and an embedded NUL. The NUL
    // is appended as a std::string because a C string literal would end at it.
    std::string broken = std::string("bad \xff\xfe utf-8 \xe5\xbf") + std::string(1, '\0') + " nul";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = { { "empty", "" }, { "invalid UTF-8 and a NUL", broken }, { "only line breaks", "\n\n\n" } };
    for (const Case& c : cases) {
        Size measured = sizeWithFont(c.text, font, SizeMake(100, 1e6), LineBreakMode::TailTruncation);
        // Even empty text measures one line high, so callers always get a usable height.
        EXPECT_GE(measured.height, font.lineHeight()) << c.what;
        EXPECT_LE(measured.width, 100) << c.what;
    }
    // Drawing must survive the huge text in a 60-point box, a rect with negative width, and a
    // point drawing with no width limit. The image only has to exist.
    auto image = graphics_test::render(SizeMake(320, 60), 1, [&](Context&) {
        drawInRect(huge, RectMake(0, 0, 320, 60), font, LineBreakMode::TailTruncation, TextAlignment::Center);
        drawInRect(broken, RectMake(0, 0, -10, 1e9), font);
        drawAtPoint(huge, PointMake(0, 40), font);
    });
    EXPECT_TRUE(image);
}

TEST(TextLayout, measuredInPointsDrawnAtAnyScale)
{
    // The ink drawn at scale 2 covers twice the pixels of scale 1, and stays in the measured box.
    Font font = Font::systemFontOfSize(13);
    Size measured = sizeWithFont(mixed, font, SizeMake(180, 1e6));
    // Finds the rightmost pixel column with ink and converts it back to points by dividing by the
    // scale: a rightmost x of 339 at scale 2 gives (339 + 1) / 2 = 170 points.
    auto inkRight = [&](CGFloat scale) {
        auto image = graphics_test::render(SizeMake(200, measured.height + 4), scale,
            [&](Context&) { drawInRect(mixed, RectMake(0, 0, 180, measured.height), font); });
        const Bitmap& bitmap = *image->CGImage();
        int right = -1;
        // Scans every pixel. A red value below 0.5 counts as ink against the white background that
        // render paints.
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (bitmap.colorAtPixel(x, y).red < 0.5)
                    right = std::max(right, x);
        return (right + 1) / scale;
    };
    CGFloat atOne = inkRight(1), atTwo = inkRight(2);
    // One point of slack allows for antialiasing that spills past the measured width.
    EXPECT_LE(atOne, measured.width + 1);
    EXPECT_LE(atTwo, measured.width + 1);
    EXPECT_NEAR(atOne, atTwo, 1);
}

TEST(TextLayout, shrinksToFitDownToTheMinimum)
{
    Font font = Font::boldSystemFontOfSize(20);
    struct Case {
        CGFloat width;
        CGFloat minimum;
        bool shrinks;
    } cases[] = { { 1000, 8, false }, { 150, 8, true }, { 40, 14, true } };
    // At 1000 points the text fits at 20 and must not shrink. At 150 it must shrink. At 40 it
    // shrinks but never below 14, and tail truncation then keeps the drawn width within 40.
    for (const Case& c : cases) {
        CGFloat actual = 0;
        Size drawn;
        // drawAtPoint draws into the current context, so it must run inside render even though the
        // picture is thrown away.
        graphics_test::render(SizeMake(200, 40), 1, [&](Context&) {
            drawn = drawAtPoint(mixed, PointMake(0, 0), c.width, font, c.minimum, &actual, LineBreakMode::TailTruncation,
                BaselineAdjustment::AlignBaselines);
        });
        EXPECT_EQ(actual < font.pointSize(), c.shrinks) << c.width;
        EXPECT_GE(actual, c.minimum);
        EXPECT_LE(drawn.width, c.width);
        // If the chosen size stayed above the minimum, the whole text must fit at that size. At
        // the minimum it may still overflow and be truncated.
        if (c.shrinks && actual > c.minimum) {
            EXPECT_LE(sizeWithFont(mixed, font.fontWithSize(actual)).width, c.width);
        }
    }
}

TEST(TextLayout, measuresTheSameFromSeveralThreadsAtOnce)
{
    Font fonts[] = { Font::systemFontOfSize(12), Font::systemFontOfSize(14), Font::boldSystemFontOfSize(16) };
    std::vector<Size> expected;
    // The expected sizes are measured on one thread first, so any state shared between threads
    // shows up as a mismatch later.
    for (const Font& font : fonts)
        expected.push_back(sizeWithFont(mixed, font, SizeMake(232, 2 * font.lineHeight()), LineBreakMode::TailTruncation));
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    // Four threads each repeat all three measurements 30 times, 360 measurements in all.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 30; ++round) {
                for (size_t i = 0; i < std::size(fonts); ++i) {
                    Size size = sizeWithFont(mixed, fonts[i], SizeMake(232, 2 * fonts[i].lineHeight()), LineBreakMode::TailTruncation);
                    // Sizes are compared exactly, and mismatches are counted in an atomic because
                    // all the threads write the counter at once.
                    if (size != expected[i])
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
