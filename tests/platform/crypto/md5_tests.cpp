/*
 * Checks MD5 against a table of known digests and then checks the streaming hasher against that
 * one-shot result. The string and byte-vector overloads of md5 and md5Hex must agree with each
 * other and with the table, and toHex must print two lower-case digits per byte. The Md5 object is
 * fed by update and read by finish, and it must give the one-shot digest however the input is cut.
 * The streaming tests take md5 of the whole buffer as their reference, so they rely on the first
 * test passing. finish is expected to reset the hasher, and a move is expected to carry the bytes
 * already fed.
 */
#include "platform/crypto/hex.h"
#include "platform/crypto/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Deterministic filler where byte i is the low eight bits of i*131+7. For example, i=0 gives 7,
// i=1 gives 138 and i=2 gives 269 mod 256 = 13. Because 131 is odd, neighbouring bytes always
// differ and the pattern repeats only every 256 bytes, so a misplaced or dropped piece changes the
// digest.
std::vector<uint8_t> patternBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

struct Md5Vector {
    std::string input;
    std::string digest;
};

// The test suite from RFC 1321, appendix A.5.
const Md5Vector kRfc1321Vectors[] = {
    { "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
};

TEST(Md5, MatchesRfc1321Vectors)
{
    for (const auto& vector : kRfc1321Vectors) {
        SCOPED_TRACE("input \"" + vector.input + "\"");
        EXPECT_EQ(crypto::md5Hex(vector.input), vector.digest);
        EXPECT_EQ(crypto::toHex(crypto::md5(vector.input)), vector.digest);

        // The same bytes go through the byte-vector overloads, which must match the string
        // overloads exactly.
        std::vector<uint8_t> bytes(vector.input.begin(), vector.input.end());
        EXPECT_EQ(crypto::md5(bytes), crypto::md5(vector.input));
        EXPECT_EQ(crypto::md5Hex(bytes), vector.digest);
    }
}

TEST(Md5, HexIsLowerCaseTwoDigitsPerByte)
{
    const std::vector<uint8_t> bytes { 0x00, 0x0f, 0xa0, 0xff, 0x5c };
    EXPECT_EQ(crypto::toHex(bytes), "000fa0ff5c");
    EXPECT_EQ(crypto::toHex(std::vector<uint8_t> {}), "");
}

TEST(Md5Stream, TwoPiecesAtEverySplitEqualOneShot)
{
    // 200 bytes cross the 64-byte block boundary and the 56-byte padding threshold several times.
    const auto data = patternBytes(200);
    const auto expected = crypto::md5(data);
    const std::span<const uint8_t> all(data);
    // split runs from 0 up to the full size inclusive, so each half is empty once; an empty update
    // is expected to leave the state untouched.
    for (size_t split = 0; split <= data.size(); ++split) {
        crypto::Md5 hasher;
        hasher.update(all.first(split));
        hasher.update(all.subspan(split));
        EXPECT_EQ(hasher.finish(), expected) << "split at " << split;
    }
}

TEST(Md5Stream, UnevenChunksEqualOneShot)
{
    const auto data = patternBytes(5000);
    const std::span<const uint8_t> all(data);
    // The sizes straddle the 64-byte block: one short, exact and one over. std::min clamps the
    // last piece; for chunks of 64 it is 5000 - 78*64 = 8 bytes.
    for (size_t chunk : { 1u, 3u, 63u, 64u, 65u, 1000u }) {
        crypto::Md5 hasher;
        for (size_t offset = 0; offset < data.size(); offset += chunk)
            hasher.update(all.subspan(offset, std::min(chunk, data.size() - offset)));
        EXPECT_EQ(hasher.finish(), crypto::md5(data)) << "chunks of " << chunk;
    }
}

TEST(Md5Stream, TextPiecesAndRestartAfterFinish)
{
    crypto::Md5 hasher;
    hasher.update(std::string_view("message "));
    hasher.update(std::string_view(""));
    hasher.update(std::string_view("digest"));
    EXPECT_EQ(crypto::toHex(hasher.finish()), "f96b697d7cb7938d525a2f31aaf161d0");

    // finish() starts over: nothing of the first message leaks into the second.
    hasher.update(std::string_view("abc"));
    EXPECT_EQ(crypto::toHex(hasher.finish()), "900150983cd24fb0d6963f7d28e17f72");
    // A finish with nothing fed since the previous finish is expected to give the empty-input
    // digest.
    EXPECT_EQ(crypto::toHex(hasher.finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Stream, MoveKeepsWhatWasFed)
{
    crypto::Md5 first;
    first.update(std::string_view("message "));
    // The eight bytes of "message " must survive both the move constructor and the move assignment
    // that follows.
    crypto::Md5 second(std::move(first));
    second.update(std::string_view("digest"));
    crypto::Md5 third;
    third = std::move(second);
    EXPECT_EQ(crypto::toHex(third.finish()), "f96b697d7cb7938d525a2f31aaf161d0");
}

} // namespace
