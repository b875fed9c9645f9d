/*
 * Checks CRAppidConvert, which turns an app id given as up to nine decimal digits, or as "KK" and
 * eight hexadecimal digits, into both forms. A table of given texts lists the decimal and KK
 * results expected, or a refusal, which clears both results. Other tests show that the converter's
 * state is shared by every instance and check the two form tests on their own.
 */
#include "partner-kit/open-api/cr_appid_convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvo {
namespace {

// `mkk` is the KK form with uppercase hexadecimal digits; it is empty for a refused text.
struct Case {
    const char* given;
    std::optional<std::string> connection; // nullopt: refused
    std::string mkk;
};

TEST(AppIdConversion, IdsConvertToThemselvesInBothFormsAndOtherTextsAreRefused)
{
    // Example: 100692 is 0x18954, padded to eight digits as KK00018954; the decimal form drops
    // leading zeros ("000000042" gives "42"); lowercase hex digits are accepted and come back
    // uppercase, but a lowercase "kk" prefix, ten decimal digits, seven or nine hex digits, a
    // non-hex digit or a space is refused.
    const std::vector<Case> cases = {
        { "100692", "100692", "KK00018954" },
        { "123456789", "123456789", "KK075BCD15" },
        { "000000042", "42", "KK0000002A" },
        { "", "0", "KK00000000" },
        { "KK00018954", "100692", "KK00018954" },
        { "KKdeadBEEF", "3735928559", "KKDEADBEEF" },
        { "KKffffffff", "4294967295", "KKFFFFFFFF" },
        { "1234567890", std::nullopt, "" },  // ten digits
        { "12a45", std::nullopt, "" },
        { "-12", std::nullopt, "" },
        { "kk00018954", std::nullopt, "" },
        { "KK0001895", std::nullopt, "" },   // seven digits
        { "KK000189540", std::nullopt, "" },
        { "KK0001895G", std::nullopt, "" },
        { "KK 0018954", std::nullopt, "" },
    };
    CRAppidConvert convert;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        bool accepted = convert.InitWithAppId(ns::str(c.given));
        ASSERT_EQ(accepted, c.connection.has_value());
        if (!accepted) {
            EXPECT_EQ(convert.GetConnectionAppId(), nullptr); // a refusal clears the last result
            EXPECT_EQ(convert.GetMKKAppId(), nullptr);
            continue;
        }
        EXPECT_EQ(convert.GetConnectionAppId()->utf8(), *c.connection);
        EXPECT_EQ(convert.GetMKKAppId()->utf8(), c.mkk);
    }
    // A null text is refused.
    EXPECT_FALSE(convert.InitWithAppId(nullptr));
}

TEST(AppIdConversion, OneConverterServesEveryObjectAndTheLastConversionWins)
{
    CRAppidConvert first;
    CRAppidConvert second;
    ASSERT_TRUE(first.InitWithAppId(ns::str("42")));
    ASSERT_TRUE(second.InitWithAppId(ns::str("KK00000007")));
    // The second object's conversion of KK00000007 shows through the first.
    EXPECT_EQ(first.GetConnectionAppId()->utf8(), "7");
}

TEST(AppIdConversion, FormTests)
{
    // The decimal form allows at most nine digits: 999999999 passes and 9999999999 does not.
    EXPECT_TRUE(CCRAppidConvert::IsConnectionAppId(""));
    EXPECT_TRUE(CCRAppidConvert::IsConnectionAppId("999999999"));
    EXPECT_FALSE(CCRAppidConvert::IsConnectionAppId(nullptr));
    EXPECT_FALSE(CCRAppidConvert::IsConnectionAppId("9999999999"));
    // Lowercase hex passes; "KK" with no digits fails.
    EXPECT_TRUE(CCRAppidConvert::IsMKKAppId("KKabcdef01"));
    EXPECT_FALSE(CCRAppidConvert::IsMKKAppId(nullptr));
    EXPECT_FALSE(CCRAppidConvert::IsMKKAppId("KK"));
}

} // namespace
} // namespace corvo
