/*
 * Tests CSUtil's static helpers: facts read from the bundle and the device record, store links,
 * the shared operation queue, date text, the edit bar item and the screenshot. The date cases run
 * under UtcTime, which sets TZ to UTC before each case and restores the old value after it; utc
 * builds the epoch seconds they feed in. Tests that change the device record reset it, since the
 * whole process shares it. The screenshot cases write PNG files and compare them with stored
 * references.
 */
#include "toolkit/support/cs_util.h"

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/testing/virtual_clock.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"
#include "tests/support/png_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using toolkit::CSUtil;

namespace {

// Local time is the C library's; the cases pin it to UTC so that they read the same anywhere.
class UtcTime : public ::testing::Test {
protected:
    // tzset must follow setenv, or the C library keeps using the zone it read before.
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        // An optional, so that a TZ that was unset is unset again afterwards rather than left as
        // an empty string.
        m_saved = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_saved;
};

// Seconds since 1970 of a UTC date and time.
int64_t utc(int year, int month, int day, int hour = 12, int minute = 0)
{
    // Zero-initialised, so seconds and the fields timegm ignores start at 0. timegm reads the
    // fields as UTC whatever TZ says. The default hour of 12 keeps each date away from midnight.
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return static_cast<int64_t>(::timegm(&parts));
}

} // namespace

TEST(CSUtil, bundleFactsComeFromInfoPlist)
{
    EXPECT_FALSE(CSUtil::shouldShowUserGuide());
    EXPECT_FLOAT_EQ(CSUtil::buildVersion()->floatValue(), 1.0f);
    ASSERT_TRUE(CSUtil::appVersion());
    EXPECT_EQ(CSUtil::appVersion()->utf8(), "1.0");
    ASSERT_TRUE(CSUtil::appName());
    EXPECT_EQ(CSUtil::appName()->utf8(), "酷瓦罗");
    ASSERT_TRUE(CSUtil::bundleID());
    EXPECT_EQ(CSUtil::bundleID()->utf8(), "com.diru.app");
}

TEST(CSUtil, deviceFactsFollowTheDeviceRecord)
{
    auto& record = ns::DeviceRecord::current();
    record.setSystemVersion("5.1.1");
    // Only the first two parts of "5.1.1" are kept, giving 5.1.
    EXPECT_FLOAT_EQ(CSUtil::systemVersion(), 5.1f);
    struct Case {
        double recorded;
        float expected;
    };
    // A scale the screen does not have reads as the phone's 2.
    for (Case c : { Case { 1, 1 }, Case { 2, 2 }, Case { 3, 2 } }) {
        record.setScreenScale(c.recorded);
        EXPECT_FLOAT_EQ(CSUtil::screenScale(), c.expected) << c.recorded;
    }
    record.setTimeZoneName("Asia/Shanghai");
    EXPECT_EQ(CSUtil::currentTimeZone()->utf8(), "Asia/Shanghai");
    // Reset by hand, since this test has no fixture to do it.
    record.reset();
}

TEST(CSUtil, storeLinksCarryTheStoreId)
{
    std::string id = std::to_string(CSUtil::StoreAppId);
    EXPECT_NE(CSUtil::commentURI()->utf8().find(id), std::string::npos);
    // The download link must carry the id right after "/id"; the comment link only has to contain
    // it somewhere.
    EXPECT_NE(CSUtil::downLoadURI()->utf8().find("/id" + id), std::string::npos);
}

TEST(CSUtil, mainQueueIsOneQueueThreeWideWhoeverAsksFirst)
{
    // Several threads race for the first ask.
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own slot, so the vector is
    // never resized while they run.
    std::vector<ns::OperationQueue*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CSUtil::mainQueue().get(); });
    for (auto& thread : threads)
        thread.join();
    std::set<ns::OperationQueue*> distinct(seen.begin(), seen.end());
    // All eight threads got the same pointer, so only one queue was created however the race went.
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_EQ(*distinct.begin(), CSUtil::mainQueue().get());
    EXPECT_EQ(CSUtil::mainQueue()->maxConcurrentOperationCount(), 3);
}

using CSUtilDates = UtcTime;

TEST_F(CSUtilDates, defaultTitleIsTodaysMonthAndDay)
{
    struct Case {
        int month, day;
        const char* expected;
    };
    for (Case c : { Case { 1, 5, "我的运单0105" }, Case { 11, 12, "我的运单1112" }, Case { 3, 7, "我的运单0307" } }) {
        // VirtualClock takes seconds since the reference date, so the Unix seconds from utc are
        // shifted by TimeIntervalSince1970AtReferenceDate. The clock holds only for the loop body,
        // and each date falls at noon, the utc default.
        ns::testing::VirtualClock clock(static_cast<double>(utc(2013, c.month, c.day)) - ns::TimeIntervalSince1970AtReferenceDate);
        EXPECT_EQ(CSUtil::defaultTitle()->utf8(), c.expected);
    }
}

TEST_F(CSUtilDates, formatTimeFromJoinsMonthsAndDays)
{
    // The 0.9 seconds are dropped and no year is shown, so each side is month/day only.
    EXPECT_EQ(CSUtil::formatTimeFrom(utc(2013, 3, 7) + 0.9, utc(2013, 3, 9))->utf8(), "03/07 - 03/09");
    // One minute apart across the year's end still shows two different days, with no year.
    EXPECT_EQ(CSUtil::formatTimeFrom(utc(2012, 12, 31, 23, 59), utc(2013, 1, 1, 0, 0))->utf8(), "12/31 - 01/01");
    // Times no calendar holds (NaN, far past time_t) are shown, never cast undefined.
    EXPECT_TRUE(CSUtil::formatTimeFrom(std::nan(""), 1e300)->utf8().starts_with("01/01 - ")) << CSUtil::formatTimeFrom(std::nan(""), 1e300)->utf8();
}

TEST_F(CSUtilDates, dateInFormatPrintsAnyTimeAndAnyLength)
{
    // Each repeat is 9 bytes of pattern and prints 11 bytes, so twenty give 180 and 220 bytes.
    std::string longPattern;
    for (int i = 0; i < 20; ++i)
        longPattern += "%Y-%m-%d ";
    std::string longText;
    for (int i = 0; i < 20; ++i)
        longText += "2013-03-07 ";
    struct Case {
        int64_t seconds;
        std::string pattern;
        std::string expected;
    };
    const Case cases[] = {
        { utc(2013, 3, 7, 9, 5), "%Y-%m-%d %H:%M", "2013-03-07 09:05" },
        // Past the 32-bit end of time, and before 1970.
        { utc(2100, 1, 1, 0, 0), "%Y-%m-%d %H:%M", "2100-01-01 00:00" },
        { -86400, "%Y-%m-%d", "1969-12-31" },
        // Longer than 80 bytes.
        { utc(2013, 3, 7), longPattern, longText },
        { utc(2013, 3, 7), "", "" },
        { utc(2013, 3, 7), "%m月%d日", "03月07日" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSUtil::dateInFormat(c.seconds, c.pattern)->utf8(), c.expected) << c.pattern;
    EXPECT_GT(longText.size(), 80u);
}

TEST(CSUtilEditItem, isAnEditButtonThatSendsTheAction)
{
    int sent = 0;
    auto item = CSUtil::createEditItem(&sent, [&sent](ui::Control&, ui::Event*) { ++sent; });
    ASSERT_TRUE(item);
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), ui::ButtonType::Custom);
    EXPECT_EQ(button->frame(), cg::RectMake(0, 0, 24, 26));
    ASSERT_TRUE(ui::imageNamed("bianji_off.png"));
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), ui::imageNamed("bianji_off.png"));
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateHighlighted), ui::imageNamed("bianji_on.png"));
    // Touch down alone sends nothing; only touch up inside runs the callback.
    button->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_EQ(sent, 0);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(sent, 1);
}

class ScreenShot : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { ns::DeviceRecord::current().reset(); }
    ui::testing::Session m_session;
};

// The screenshot drops the top 20-point strip, so the 320 x 480 window becomes a 320 x 460
// picture.
TEST_P(ScreenShot, leavesOutTheStatusBarStrip)
{
    int scale = GetParam();
    ns::DeviceRecord::current().setScreenScale(scale);
    auto window = ui::Window::create();
    window->setBackgroundColor(cg::Color::whiteColor());
    // Blue where the status bar is, a red line just under it, a green block lower down.
    auto strip = ui::View::create(cg::RectMake(0, 0, 320, 20));
    strip->setBackgroundColor(cg::Color::blueColor());
    auto line = ui::View::create(cg::RectMake(0, 20, 320, 1));
    line->setBackgroundColor(cg::Color::redColor());
    auto block = ui::View::create(cg::RectMake(40, 100, 240, 200));
    block->setBackgroundColor(cg::Color::greenColor());
    for (auto& view : { strip, line, block })
        window->addSubview(view);
    window->makeKeyAndVisible();

    auto shot = CSUtil::screenShot();
    ASSERT_TRUE(shot);
    EXPECT_DOUBLE_EQ(shot->size().width, 320);
    EXPECT_DOUBLE_EQ(shot->size().height, 460);
    EXPECT_DOUBLE_EQ(shot->scale(), scale);
    auto& bitmap = *shot->CGImage();
    EXPECT_EQ(bitmap.width(), 320 * scale);
    EXPECT_EQ(bitmap.height(), 460 * scale);
    EXPECT_FALSE(bitmap.hasAlpha());
    // Row 0 of the bitmap is window row 20, the red line, so it must be red and not the blue
    // strip.
    for (int x : { 0, 160 * scale, 320 * scale - 1 }) {
        cg::Color first = bitmap.colorAtPixel(x, 0);
        EXPECT_NEAR(first.red, 1, 0.01);
        EXPECT_NEAR(first.blue, 0, 0.01);
    }
    // Window row 20 + scale is the white below the line.
    EXPECT_NEAR(bitmap.colorAtPixel(0, scale).blue, 1, 0.01);

    std::string name = "screenshot@" + std::to_string(scale) + "x.png";
    // The rendered folder may not exist yet, and writeToFile needs it.
    std::filesystem::create_directories(SUPPORT_RENDERED_DIR);
    std::string rendered = std::string(SUPPORT_RENDERED_DIR) + "/" + name;
    ASSERT_TRUE(cg::ImagePNGRepresentation(shot)->writeToFile(rendered));
    EXPECT_TRUE(diru::testing::pngMatchesReference(rendered, std::string(SUPPORT_REFERENCES_DIR) + "/" + name));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScreenShot, ::testing::Values(1, 2));

TEST(ScreenShotWithoutWindow, isNil)
{
    ui::testing::Session session;
    // No window was made in this session, so there is nothing to capture and the result is null.
    EXPECT_FALSE(CSUtil::screenShot());
}
