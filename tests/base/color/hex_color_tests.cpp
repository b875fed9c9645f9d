#include "base/color/hex_color.h"

#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <ostream>

namespace cg {
void PrintTo(const Color& color, std::ostream* out)
{
    *out << "rgba(" << color.red << ", " << color.green << ", " << color.blue << ", " << color.alpha << ")";
}
} // namespace cg

using base::Utility;

namespace {

// Components are divided by 255 in single precision, as the colour is built from floats.
cg::Color rgb(unsigned red, unsigned green, unsigned blue)
{
    auto component = [](unsigned value) { return static_cast<cg::CGFloat>(static_cast<float>(value) / 255.0f); };
    return { component(red), component(green), component(blue), 1.0 };
}

const cg::Color red = rgb(255, 0, 0);

struct Case {
    const char* text;
    std::optional<cg::Color> color;
};

const Case cases[] = {
    { "FF0000", red },
    { "ff0000", red },
    { "#FF0000", red },
    { "#ff0000", red },
    { "0xFF0000", red },
    { "0XfF0000", red },
    { "0x#ff0000", red },
    { "  FF0000 ", red },
    { "\n\t#ff0000\r\n", red },
    { "808080", rgb(128, 128, 128) },
    { "#00ff7F", rgb(0, 255, 127) },
    { "0x0a0B0c", rgb(10, 11, 12) },
    // A pair is read for as many hex digits as it starts with; none gives 0.
    { "12345G", rgb(0x12, 0x34, 0x5) },
    { "ZZ00FF", rgb(0, 0, 255) },
    { "FF00\u00e90", rgb(255, 0, 0) },
    { "\U0001F600\U0001F600\U0001F600", rgb(0, 0, 0) },
    // Wrong lengths.
    { "#FFF", std::nullopt },
    { "FFF", std::nullopt },
    { "", std::nullopt },
    { "   ", std::nullopt },
    { "FF00000", std::nullopt },
    { "#FF00000", std::nullopt },
    { "0xFF00", std::nullopt },
    // The prefixes come off in one order only: "0x" first, then "#".
    { "#0xFF0000", std::nullopt },
    { "##FF0000", std::nullopt },
    { "F F0000", std::nullopt },
};

TEST(ColorWithHexString, tableOfTexts)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utility::colorWithHexString(ns::str(c.text)), c.color);
    }
}

TEST(ColorWithHexString, mutableStringsAreStrings)
{
    EXPECT_EQ(Utility::colorWithHexString(ns::MutableString::create("#FF0000")), red);
}

TEST(ColorWithHexString, valuesThatAreNotStringsGiveNil)
{
    const ns::Id values[] = { nullptr, ns::Null::null(), ns::num(0xFF0000), ns::Data::withString("FF0000") };
    for (const auto& value : values) {
        SCOPED_TRACE(ns::describe(value));
        EXPECT_EQ(Utility::colorWithHexString(value), std::nullopt);
    }
}

// The colour this library builds keeps its components inside 0..1 whatever it is given.
TEST(Color, componentsAreClampedIntoRange)
{
    EXPECT_EQ(cg::Color::colorWithRed(1.5, -0.25, 0.5, 2.0), (cg::Color { 1.0, 0.0, 0.5, 1.0 }));
    EXPECT_EQ(cg::Color::colorWithRed(0.0, 0.0, 0.0, 0.0), (cg::Color { 0.0, 0.0, 0.0, 0.0 }));
}

} // namespace
