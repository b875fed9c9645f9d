#include "base/pinyin/pinyin_string.h"
#include "base/pinyin/pinyin_table.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using base::pinyinString;

namespace {

std::string initialsOf(std::string_view text)
{
    auto result = pinyinString(*ns::str(text));
    EXPECT_TRUE(result);
    return result ? result->utf8() : std::string("(nil)");
}

std::string utf8Of(char32_t point)
{
    std::string text;
    ns::appendUTF8(text, point);
    return text;
}

TEST(PinyinString, knownRowsOfTheTable)
{
    struct Row {
        char32_t point;
        const char* initial;
    };
    const Row rows[] = {
        { 0x4E00, "Y" }, { 0x4E2D, "Z" }, { 0x56FD, "G" }, { 0x5FEB, "K" }, { 0x9012, "D" },
        { 0x987A, "S" }, { 0x901A, "T" }, { 0x4EAC, "J" },
        // The two table entries that hold a small letter.
        { 0x53C3, "s" }, { 0x53C4, "s" },
        // The ends of the range, and just past them.
        { 0x9FA5, "Y" }, { 0x9FA6, "" }, { 0x9FFF, "" }, { 0x4DFF, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.point));
        EXPECT_EQ(initialsOf(utf8Of(row.point)), row.initial);
    }
}

TEST(PinyinString, texts)
{
    struct Case {
        const char* text;
        const char* initials;
    };
    const Case cases[] = {
        { "", "" },
        { "中国", "ZG" },
        { "快递公司", "KDGS" },
        // Latin letters stay in place and in their case.
        { "XYZ快递", "XYZKD" },
        { "abc中国Def", "abcZGDef" },
        // Digits, spaces and punctuation vanish.
        { "国际 123 快递", "GJKD" },
        { "运输-物流（北京）", "YSWLBJ" },
        // Full-width letters and digits are not Latin letters.
        { "ＡＢＣ１２３", "" },
        // Outside U+4E00..U+9FA5: other ideographs, symbols, and characters beyond U+FFFF,
        // whose surrogate halves give nothing.
        { "\u3007\u3400\u00e9\u2603", "" },
        { "\U00020000\U0001F69A中\U0002A6D6", "Z" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(initialsOf(c.text), c.initials);
    }
}

TEST(PinyinString, givesAMutableStringTheCallerOwns)
{
    auto first = pinyinString(*ns::str("中"));
    auto second = pinyinString(*ns::str("中"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    first->appendString("x");
    EXPECT_EQ(second->utf8(), "Z");
}

// Every character of the range gives exactly one letter, and the letters are the table's.
TEST(PinyinString, wholeRangeGivesOneLetterEach)
{
    std::string text;
    for (char32_t point = base::PinyinTableFirst; point <= base::PinyinTableLast; ++point)
        ns::appendUTF8(text, point);
    std::string initials = initialsOf(text);
    ASSERT_EQ(initials.size(), base::PinyinTableLength);
    EXPECT_EQ(initials, std::string(base::PinyinInitials, base::PinyinTableLength));
    size_t small = 0;
    for (char letter : initials) {
        if (letter == 's')
            ++small;
        else
            EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << letter;
    }
    EXPECT_EQ(small, 2u);
}

// The committed table is what the generator makes from the installed Unihan readings.
TEST(PinyinTable, matchesItsGenerator)
{
    const char* unihan = "/usr/share/unicode/Unihan_Readings.txt.bz2";
    if (!std::filesystem::exists(unihan))
        GTEST_SKIP() << "the unicode-data package is not installed";
    diru::testing::TemporaryDirectory directory;
    std::string source = diru::testing::sourceDirectory();
    std::string output = directory.file("pinyin_table.cpp");
    std::string command = "python3 " + source + "/tools/make-pinyin-table/make_pinyin_table.py --unihan " + unihan + " --output " + output + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto contents = [](const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    };
    EXPECT_EQ(contents(output), contents(source + "/base/pinyin/pinyin_table.cpp"));
}

} // namespace
