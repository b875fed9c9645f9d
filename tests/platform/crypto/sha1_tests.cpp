/*
 * Checks sha1 against four known digests and hmacSha1 against seven known MACs, comparing hex
 * text. Each input goes through both the byte-vector overload and the string overload. The SHA-1
 * cases include a two-block message, a million bytes and an input of whole blocks. The HMAC keys
 * are 4, 20, 25 and 80 bytes long, so both the short-key path and the hash-the-key-first path are
 * reached.
 */
#include "platform/crypto/hex.h"
#include "platform/crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Concatenates piece the given number of times, with reserve making one allocation up front. An
// empty piece or zero repetitions gives an empty string.
std::string repeated(std::string_view piece, size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(Sha1, MatchesRfc3174Vectors)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { repeated("01234567012345670123456701234567", 20), "dea356a2cddd90c7a7ecedc5ebb563934f460452" },
    };
    for (const auto& c : cases) {
        // Only the first 64 characters go into the trace, so the million-byte case stays readable.
        SCOPED_TRACE(c.input.substr(0, 64));
        EXPECT_EQ(crypto::toHex(crypto::sha1(c.input)), c.digest);
        std::vector<uint8_t> bytes(c.input.begin(), c.input.end());
        EXPECT_EQ(crypto::toHex(crypto::sha1(bytes)), c.digest);
    }
}

TEST(HmacSha1, MatchesRfc2202Vectors)
{
    std::vector<uint8_t> countingKey(25);
    // Key bytes 1, 2, ..., 25; iota starts at uint8_t 1 and adds one per element.
    std::iota(countingKey.begin(), countingKey.end(), uint8_t { 1 });

    struct Case {
        const char* name;
        std::vector<uint8_t> key;
        std::string data;
        std::string mac;
    };
    const Case cases[] = {
        { "1 short data", std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00" },
        { "2 text key", { 'J', 'e', 'f', 'e' }, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { "3 binary data", std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3" },
        { "4 25-byte key", countingKey, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da" },
        { "5 truncation text", std::vector<uint8_t>(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04" },
        { "6 key longer than a block", std::vector<uint8_t>(80, 0xaa),
            "Test Using Larger Than Block-Size Key - Hash Key First", "aa4ae5e15272d00e95705637ce8a3b55ed402112" },
        { "7 key and data longer than a block", std::vector<uint8_t>(80, 0xaa),
            "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(c.data.begin(), c.data.end());
        EXPECT_EQ(crypto::toHex(crypto::hmacSha1(c.key, data)), c.mac);

        // The same key as text, for the string overload; bytes such as 0xaa pass unchanged through
        // char.
        std::string keyText(c.key.begin(), c.key.end());
        EXPECT_EQ(crypto::toHex(crypto::hmacSha1(keyText, c.data)), c.mac);
    }
}

} // namespace
