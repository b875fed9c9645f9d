/*
 * Tests the kit's helper functions. These cover the reversible XOR-and-hex coding of access tokens
 * with its random keys, two-digit hex parsing, and the SDK information dictionary built from the
 * device record. They also cover URL-scheme lookup in the main bundle's Info.plist, the sequence
 * counter, and the two percent-escaping sets with the query builders that use them. Several tests
 * touch process-wide state (the device record, the main bundle, the counter) and either restore it
 * or depend on being its first user.
 */
#include "partner-kit/open-api/tc_api_tool.h"
#include "partner-kit/open-api/url_escaping.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace corvo {
namespace {

// Builds a string from raw UTF-16 code units, so text holding any unit from 0 to 255, U+0000
// included, can be passed in.
std::shared_ptr<ns::String> s(std::u16string_view units) { return ns::String::withUTF16(units); }

TEST(KitTools, TokenCodingXorsCharacterCodesWithTheRepeatingKey)
{
    // 'a' ^ '1' = 0x50, 'b' ^ '2' = 0x50, 'c' ^ '1' = 0x52: the key starts over.
    EXPECT_EQ(TcApiTool::encryAccessToken(ns::str("abc"), ns::str("12"))->utf8(), "505052");
    // Codes below 16 keep two digits; a code above 255 takes more.
    EXPECT_EQ(TcApiTool::encryAccessToken(ns::str("A"), ns::str("C"))->utf8(), "02");
    EXPECT_EQ(TcApiTool::encryAccessToken(ns::str("中"), ns::str("a"))->utf8(), "4e4c"); // U+4E2D ^ 0x61
    // Empty text codes to empty text, but a missing text or an empty key gives no result.
    EXPECT_EQ(TcApiTool::encryAccessToken(ns::str(""), ns::str("k"))->utf8(), "");
    EXPECT_EQ(TcApiTool::encryAccessToken(nullptr, ns::str("k")), nullptr);
    EXPECT_EQ(TcApiTool::encryAccessToken(ns::str("abc"), ns::str("")), nullptr);

    // Decoding reverses the first example above.
    EXPECT_EQ(TcApiTool::decodeAccessToken(ns::str("505052"), ns::str("12"))->utf8(), "abc");
    EXPECT_EQ(TcApiTool::decodeAccessToken(ns::str("50505"), ns::str("12")), nullptr); // odd length
    EXPECT_EQ(TcApiTool::decodeAccessToken(ns::str("5050"), ns::str("")), nullptr);
    EXPECT_EQ(TcApiTool::decodeAccessToken(nullptr, ns::str("12")), nullptr);
    // Decoding gives characters U+0000-U+00FF, never raw bytes: 0xE9 ^ '0' is U+00D9.
    EXPECT_EQ(TcApiTool::decodeAccessToken(ns::str("e9"), ns::str("0"))->utf8(), "\u00d9");
}

TEST(KitTools, TokenCodingRoundTripsLatinTextUnderRandomKeys)
{
    // Holds every code unit below 256, so the round trip is checked for each of them, U+0000
    // included.
    std::u16string text;
    for (char16_t c = 0; c <= 0xFF; ++c)
        text += c;
    for (int round = 0; round < 50; ++round) {
        auto key = TcApiTool::random16Str();
        auto coded = TcApiTool::encryAccessToken(s(text), key);
        // Every unit here is below 256 and takes two hex digits, so the coded text is exactly
        // twice as long as the input.
        ASSERT_EQ(coded->length(), 2 * text.size());
        // The key is printed on failure so the failing round can be reproduced.
        EXPECT_EQ(ns::toUTF16(TcApiTool::decodeAccessToken(coded, key)->utf8()), text) << key->utf8();
    }
}

TEST(KitTools, RandomKeysAreEvenRunsOfLowerCaseHexDigits)
{
    // Collects the lengths seen. Even lengths from 2 to 16 give the 8 counted at the end, and 400
    // draws are expected to produce each one.
    std::set<size_t> lengths;
    for (int i = 0; i < 400; ++i) {
        std::string key = TcApiTool::random16Str()->utf8();
        ASSERT_GE(key.size(), 2u);
        ASSERT_LE(key.size(), 16u);
        ASSERT_EQ(key.size() % 2, 0u);
        ASSERT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        lengths.insert(key.size());
    }
    EXPECT_EQ(lengths.size(), 8u); // every length turns up
}

TEST(KitTools, TwoHexDigitsToAByte)
{
    // Upper-case and lower-case digits read alike, and a lone digit, three digits or empty text
    // all give 0. For "zz": 'z' is 0x7A, plus 9 is 0x83, and masked to four bits that is 3. Both
    // digits give 3, so the byte is 0x33.
    const std::vector<std::pair<const char*, int>> table = {
        { "00", 0 }, { "ff", 255 }, { "FF", 255 }, { "a0", 160 }, { "7A", 122 },
        { "0", 0 }, { "000", 0 }, { "", 0 },
        { "g0", 0 }, // 'g' counts its code plus 9, masked to four bits: 0x70 & 0xF = 0
        { "zz", 0x33 },
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ(TcApiTool::NSString16toNSNumber(ns::str(text)), value) << text;
    // A null string gives 0 rather than failing.
    EXPECT_EQ(TcApiTool::NSString16toNSNumber(nullptr), 0);
}

TEST(KitTools, SDKInformationComesFromTheDeviceRecord)
{
    // DeviceRecord::current() is shared by the whole program, so the test sets only the fields it
    // checks and resets the record at the end.
    auto& device = ns::DeviceRecord::current();
    device.setSystemVersion("6.1.3");
    device.setMachine("iPhone5,2");
    // The dictionary holds exactly these five keys, and status_version takes only the leading "6"
    // of "6.1.3".
    auto info = TcApiTool::SDKInfo();
    const std::vector<std::pair<const char*, const char*>> expected = {
        { "sdkv", "1.5" }, { "sdkp", "i" }, { "status_os", "6.1.3" }, { "status_machine", "iPhone5,2" }, { "status_version", "6" },
    };
    ASSERT_EQ(info->count(), expected.size());
    for (const auto& [key, value] : expected)
        EXPECT_EQ(info->objectForKeyAs<ns::String>(key)->utf8(), value) << key;
    device.setMachine("");
    // An empty machine name falls back to "i386".
    EXPECT_EQ(TcApiTool::SDKInfo()->objectForKeyAs<ns::String>("status_machine")->utf8(), "i386");
    device.reset();
}

TEST(KitTools, SchemeTestReadsTheBundlesURLTypesExactly)
{
    // The main bundle is fixed at its first use; nothing else in this program asks for it.
    auto folder = std::filesystem::temp_directory_path() / ("kit-tools-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Only the last URL-type entry gives CFBundleURLSchemes as an array. The first entry is not a
    // dictionary, the second gives its scheme as a bare string, and the integer in the last array
    // sits beside the matching string.
    std::ofstream(folder / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleURLTypes</key><array>
  <string>not a dictionary</string>
  <dict><key>CFBundleURLSchemes</key><string>corvo1</string></dict>
  <dict><key>CFBundleURLSchemes</key><array><integer>5</integer><string>corvo100692</string></array></dict>
</array>
<key>corvoSDKResource</key><dict><key>path</key><string>x</string></dict>
</dict></plist>
)";
    ::setenv("DIRU_RESOURCES", folder.c_str(), 1);
    // setenv has to come before the first mainBundle() call. If the bundle was fixed elsewhere,
    // the checks would read some other plist, so the test skips instead.
    if (ns::Bundle::mainBundle()->bundlePath() != folder.string())
        GTEST_SKIP() << "the main bundle is not the test's folder";
    EXPECT_TRUE(TcApiTool::isRegistSchemeInfoPlistFile(ns::str("corvo100692")));
    // The match is exact: a different case, a scheme not inside an array, and a shorter prefix all
    // fail.
    EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile(ns::str("Corvo100692")));
    EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile(ns::str("corvo1")));
    EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile(ns::str("corvo10069")));
    EXPECT_FALSE(TcApiTool::isRegistSchemeInfoPlistFile(nullptr));
    // Reads the plist's resource dictionary and hands it back as a dictionary, here holding
    // "path".
    ASSERT_NE(TcApiTool::getAppDefinePath(), nullptr);
    EXPECT_EQ(TcApiTool::getAppDefinePath()->objectForKeyAs<ns::String>("path")->utf8(), "x");
    std::filesystem::remove_all(folder);
}

TEST(KitTools, CounterStartsAtOne)
{
    // Passes only while no earlier call to seq() has happened in the process.
    EXPECT_EQ(TcApiTool::seq()->utf8(), "1");
    EXPECT_EQ(TcApiTool::seq()->utf8(), "2");
}

TEST(URLEscaping, TheTwoSetsDifferOnApostrophesAndAt)
{
    // Both escapers encode every reserved character, except that escapeURLToolsValue leaves ' and
    // @ as they are.
    const std::string reserved = "!*'();:@&=+$,/?%#[]";
    EXPECT_EQ(escapeRequestValue(reserved), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(escapeURLToolsValue(reserved), "%21%2A'%28%29%3B%3A@%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    // In both sets, unreserved characters pass through and other ASCII is percent-encoded in
    // upper-case hex. Non-ASCII text is encoded byte by byte as UTF-8.
    for (auto* escape : { &escapeRequestValue, &escapeURLToolsValue }) {
        EXPECT_EQ((*escape)("Az09-._~"), "Az09-._~");
        EXPECT_EQ((*escape)("a b\"<>\\^`{|}\n"), "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%0A");
        EXPECT_EQ((*escape)("中\u2019"), "%E4%B8%AD%E2%80%99");
    }
}

TEST(URLEscaping, URLToolsQueries)
{
    // A null URL with null parameters gives null.
    EXPECT_EQ(URLTools::GetURLWithParam(nullptr, nullptr), nullptr);
    auto params = ns::Dictionary::create({ { "b", ns::str("x y") }, { "a", ns::Number::numberWithInt(3) }, { "c", ns::str("it's@me&") } });
    // The query keeps the dictionary's insertion order (b, a, c) rather than sorting and renders
    // the number as "3". It uses the URLTools set, so ' and @ survive while the space and & are
    // escaped.
    EXPECT_EQ(URLTools::GetURLWithParam(ns::str("http://h.test/p"), params)->utf8(), "http://h.test/p?b=x%20y&a=3&c=it's@me%26");
    // An empty dictionary returns the URL unchanged, with no trailing question mark.
    EXPECT_EQ(TcApiTool::GetURLWithParam(ns::str("http://h.test/p"), ns::Dictionary::create())->utf8(), "http://h.test/p");
}

} // namespace
} // namespace corvo
