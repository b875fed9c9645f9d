/*
 * Tests the MD5 digest helper and the device identifiers built on the hardware address. digestOf
 * turns the helper's result into text, with "(nil)" standing for no result, so digest rows and
 * identifier checks all compare plain strings. The global identifier is expected to be the digest
 * of the address text, and the per-application one the digest of the address text followed
 * directly by the main bundle's identifier. The fixture resets the process-wide device record
 * after each test, because tests pin a fixed address or a missing interface on it. One test shells
 * out to md5sum and one reads /sys/class/net, so both depend on the machine.
 */
#include "base/device-identity/identifier_addition.h"
#include "base/device-identity/md5_addition.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using base::IdentifierAddition;
using base::MD5Addition;

// "(nil)" stands for an absent digest so that it can sit in a table of expected hex strings.
std::string digestOf(std::string_view text)
{
    auto digest = MD5Addition::stringFromMD5(text);
    return digest ? digest->utf8() : "(nil)";
}

TEST(MD5AdditionTest, DigestsAsLowerCaseHex)
{
    // A single zero byte must give the well-known digest of empty input, while truly empty text
    // gives no digest at all.
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        // RFC 1321's test suite.
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
        { "", "(nil)" },
        // The digest has always been of the text up to its first zero byte.
        { std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72" },
        { std::string("\0", 1), "d41d8cd98f00b204e9800998ecf8427e" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(digestOf(c.text), c.digest) << c.text;
}

TEST(MD5AdditionTest, AgreesWithMd5sumOnUTF8Text)
{
    const std::string text = "顺丰速运 SF1234567890";
    // printf '%s' hashes the exact bytes, with no added newline or escape processing; the text has
    // no single quote that would end the shell quoting.
    FILE* pipe = ::popen(("printf '%s' '" + text + "' | md5sum").c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[128] = {};
    // md5sum's line starts with the 32 hex digits followed by a space and "-", so the first 32
    // characters are the digest.
    ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
    ::pclose(pipe);
    EXPECT_EQ(digestOf(text), std::string(line, 32));
}

class IdentifierAdditionTest : public ::testing::Test {
protected:
    // Tests set a fixed address or a missing interface on the shared current record; resetting it
    // keeps that from leaking into the next test.
    void TearDown() override { ns::DeviceRecord::current().reset(); }
};

TEST_F(IdentifierAdditionTest, HardwareAddressIsUpperCaseHexPairs)
{
    struct Case {
        ns::HardwareAddress bytes;
        const char* text;
    } cases[] = {
        { { 0x0A, 0xFF, 0x00, 0x01, 0x02, 0x03 }, "0A:FF:00:01:02:03" },
        { { 0xab, 0xcd, 0xef, 0x10, 0x9f, 0xa0 }, "AB:CD:EF:10:9F:A0" },
        { { 0, 0, 0, 0, 0, 0 }, "00:00:00:00:00:00" },
    };
    // The bundle identifier is read once; the per-application identifier hashes the address text
    // with it appended and no separator.
    auto bundleIdentifier = ns::describe(ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    for (const auto& c : cases) {
        // A fixed address replaces the interface lookup, so formatting is checked on known bytes,
        // e.g. 0x0A prints as "0A" and 0 as "00".
        ns::DeviceRecord::current().setFixedHardwareAddress(c.bytes);
        auto address = IdentifierAddition::macaddress();
        ASSERT_TRUE(address);
        EXPECT_EQ(address->utf8(), c.text);
        EXPECT_EQ(IdentifierAddition::uniqueGlobalDeviceIdentifier()->utf8(), digestOf(c.text));
        EXPECT_EQ(IdentifierAddition::uniqueDeviceIdentifier()->utf8(), digestOf(c.text + bundleIdentifier));
    }
}

TEST_F(IdentifierAdditionTest, MissingInterfaceAnswersNilAndSaysWhy)
{
    // Naming an interface that does not exist makes the lookup fail.
    ns::DeviceRecord::current().setWifiInterface("diru-missing0");
    ::testing::internal::CaptureStdout();
    auto address = IdentifierAddition::macaddress();
    auto global = IdentifierAddition::uniqueGlobalDeviceIdentifier();
    auto device = IdentifierAddition::uniqueDeviceIdentifier();
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(global, nullptr);
    EXPECT_EQ(device, nullptr);
    // Three error lines for three calls: each identifier call reaches the failing lookup once and
    // prints its own message.
    EXPECT_EQ(printed, "Error: if_nametoindex error\nError: if_nametoindex error\nError: if_nametoindex error\n");
}

TEST_F(IdentifierAdditionTest, ReadsTheWifiInterfacesOwnAddress)
{
    // An empty name means the record found no interface with a hardware address.
    std::string name = ns::DeviceRecord::current().wifiInterface();
    if (name.empty())
        GTEST_SKIP() << "this machine has no interface with a hardware address";
    std::ifstream file("/sys/class/net/" + name + "/address");
    std::string expected;
    ASSERT_TRUE(std::getline(file, expected));
    // sysfs gives lower-case hex pairs separated by colons; upper-casing them gives the form
    // macaddress returns.
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto address = IdentifierAddition::macaddress();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->utf8(), expected);
}

} // namespace
