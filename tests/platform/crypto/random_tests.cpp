/*
 * Checks that randomBytes returns exactly the requested count, both as a new vector and written
 * into a caller's buffer. Also checks that newUuidString gives distinct 36-character upper-case
 * version 4 strings. Randomness is judged only loosely: a result must not be all one byte value,
 * and two 64-byte draws must differ.
 */
#include "platform/crypto/random.h"
#include "platform/crypto/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>
#include <string>

namespace {

// True when every byte equals its neighbour, which includes an empty or one-byte span because
// adjacent_find then finds no pair.
bool allEqual(std::span<const uint8_t> bytes)
{
    return std::adjacent_find(bytes.begin(), bytes.end(), std::not_equal_to<>()) == bytes.end();
}

TEST(RandomBytes, FillsWhatWasAskedFor)
{
    EXPECT_TRUE(crypto::randomBytes(0).empty());

    const auto small = crypto::randomBytes(64);
    ASSERT_EQ(small.size(), 64u);
    EXPECT_FALSE(allEqual(small));
    EXPECT_NE(small, crypto::randomBytes(64));

    // Well past what one getrandom call promises to return in full: the tail must be filled too.
    const auto large = crypto::randomBytes(1 << 20);
    ASSERT_EQ(large.size(), size_t { 1 } << 20);
    // Only the last 64 bytes are checked, which is where a fill that stopped early would show.
    EXPECT_FALSE(allEqual(std::span(large).last(64)));
}

TEST(RandomBytes, FillsACallersBuffer)
{
    std::array<uint8_t, 32> buffer {};
    crypto::randomBytes(buffer);
    EXPECT_FALSE(allEqual(buffer));
}

TEST(Uuid, HasThePlatformsUpperCaseVersion4Form)
{
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = crypto::newUuidString();
        SCOPED_TRACE(uuid);
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t at = 0; at < uuid.size(); ++at) {
            // Dashes follow groups of 8, 4, 4 and 4 digits, leaving 12 at the end:
            // 8+1+4+1+4+1+4+1+12 = 36.
            if (at == 8 || at == 13 || at == 18 || at == 23)
                EXPECT_EQ(uuid[at], '-');
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[at])) || (uuid[at] >= 'A' && uuid[at] <= 'F')) << "at " << at;
        }
        EXPECT_EQ(uuid[14], '4');
        // Position 19 holds the variant digit, whose top two bits are 10, which allows only 8, 9,
        // A or B.
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
    }
}

TEST(Uuid, ThousandsAreAllDifferent)
{
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(seen.insert(crypto::newUuidString()).second);
}

} // namespace
