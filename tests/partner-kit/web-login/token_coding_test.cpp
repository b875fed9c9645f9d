// The browser reply's token coding as the kit reads it, against the local open platform's own
// coder: what one writes the other reads, whatever the key.
#include "open_platform.h"
#include "partner-kit/open-api/tc_api_tool.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenCodingTest, KitReadsWhatThePlatformWrites)
{
    struct Case {
        std::string token;
        std::string key;
    };
    const Case cases[] = {
        { "C7A0000000000000000000000000002A", "0f3a9c" },
        { "t", "ab" },
        { "token longer than its key", "1f" },
        { "~!@#$%^&*()_+", "ffeeddccbbaa9988" },
        { std::string("\x7f\x01 z", 4), "00" },
    };
    for (const auto& c : cases) {
        const std::string coded = corvo_open_platform::codeToken(c.token, c.key);
        EXPECT_EQ(corvo::TcApiTool::decodeAccessToken(ns::str(coded), ns::str(c.key))->utf8(), c.token) << c.token;
        EXPECT_EQ(corvo::TcApiTool::encryAccessToken(ns::str(c.token), ns::str(c.key))->utf8(), coded) << c.token;
        // Either letter case reads the same.
        std::string upper = coded;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(corvo::TcApiTool::decodeAccessToken(ns::str(upper), ns::str(c.key))->utf8(), c.token);
    }
    // An odd length or an empty key gives no token; random keys are even, 2 to 16 hex digits.
    EXPECT_EQ(corvo::TcApiTool::decodeAccessToken(ns::str("abc"), ns::str("k")), nullptr);
    EXPECT_EQ(corvo::TcApiTool::decodeAccessToken(ns::str("ab"), ns::str("")), nullptr);
    for (int i = 0; i < 50; ++i) {
        const std::string key = corvo::TcApiTool::random16Str()->utf8();
        EXPECT_TRUE(key.size() >= 2 && key.size() <= 16 && key.size() % 2 == 0) << key;
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        EXPECT_EQ(corvo::TcApiTool::decodeAccessToken(ns::str(corvo_open_platform::codeToken("T0k", key)), ns::str(key))->utf8(), "T0k");
    }
}

} // namespace
