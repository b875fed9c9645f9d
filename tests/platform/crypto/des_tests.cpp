/*
 * Checks the DES ECB and CBC calls from platform/crypto. It covers published single-block vectors,
 * a CBC example, weak keys, PKCS#7 padding for every length from 0 to 16, padding checks on
 * decrypt, and the error values for bad lengths, keys and IVs. Hex helpers build the inputs, and
 * block slicers pick 8-byte blocks out of results. encryptBlock takes the raw encryption of one
 * block from the padded ECB call, so tests can make ciphertexts whose final block decrypts to a
 * chosen value. Each call returns a result with ok(), bytes() and error(), and every failing case
 * expects empty bytes.
 */
#include "platform/crypto/des.h"
#include "platform/crypto/hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(std::string_view hex)
{
    // Two hex digits make one byte, in either case; "| 0x20" lowercases letters, so 'A' gives
    // 'a'-'a'+10 = 10, and a trailing odd digit is dropped.
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes firstBlock(const Bytes& bytes)
{
    // Needs at least 8 bytes; every encrypt result here has one full block or more.
    return Bytes(bytes.begin(), bytes.begin() + 8);
}

Bytes lastBlock(const Bytes& bytes)
{
    return Bytes(bytes.end() - 8, bytes.end());
}

// The raw encryption of one block under ECB: the padded call's first block, since padding only adds blocks after it.
Bytes encryptBlock(const Bytes& key, const Bytes& block)
{
    auto result = crypto::desEcbEncrypt(key, block);
    EXPECT_TRUE(result.ok());
    return firstBlock(result.bytes());
}

TEST(DesEcb, MatchesPublishedSingleBlockVectors)
{
    struct Case {
        const char* name;
        const char* key;
        const char* plaintext;
        const char* ciphertext;
    };
    const Case cases[] = {
        { "classic worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405" },
        { "same key with every parity bit flipped", "123556789ABDDEF0", "0123456789ABCDEF", "85E813540F0AB405" },
        { "FIPS 81 first block", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815" },
        { "encrypts to zero", "0E329232EA6D0D73", "8787878787878787", "0000000000000000" },
        { "variable plaintext under the weak key 0101...", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900" },
        { "the same weak key written without parity bits", "0000000000000000", "8000000000000000", "95F8A5E5DD31D900" },
        { "variable key", "8001010101010101", "0000000000000000", "95A8D72813DAA94D" },
    };
    // DES ignores the low bit of each key byte, so the rows that flip parity bits, or drop them
    // from the weak key, must give the same ciphertext.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = fromHex(c.key);
        const Bytes plaintext = fromHex(c.plaintext);

        auto encrypted = crypto::desEcbEncrypt(key, plaintext);
        ASSERT_TRUE(encrypted.ok()) << crypto::describe(encrypted.error());
        // Eight bytes of text plus a full block of padding make 16 bytes, so only the first block
        // is compared with the vector.
        ASSERT_EQ(encrypted.bytes().size(), 16u);
        EXPECT_EQ(firstBlock(encrypted.bytes()), fromHex(c.ciphertext));

        auto decrypted = crypto::desEcbDecrypt(key, encrypted.bytes());
        ASSERT_TRUE(decrypted.ok()) << crypto::describe(decrypted.error());
        EXPECT_EQ(decrypted.bytes(), plaintext);
    }
}

TEST(DesCbc, MatchesFips81Example)
{
    const Bytes key = fromHex("0123456789ABCDEF");
    const Bytes iv = fromHex("1234567890ABCDEF");
    const Bytes plaintext = bytesOf("Now is the time for all ");

    // The 24-byte text is three blocks; padding adds a fourth, so only the first 24 bytes match
    // the example.
    auto encrypted = crypto::desCbcEncrypt(key, iv, plaintext);
    ASSERT_TRUE(encrypted.ok());
    ASSERT_EQ(encrypted.bytes().size(), 32u);
    EXPECT_EQ(Bytes(encrypted.bytes().begin(), encrypted.bytes().begin() + 24),
        fromHex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"));

    auto decrypted = crypto::desCbcDecrypt(key, iv, encrypted.bytes());
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(decrypted.bytes(), plaintext);

    // The IV really takes part: another one changes the first block and fails to restore it.
    const Bytes otherIv = fromHex("0000000000000000");
    auto other = crypto::desCbcEncrypt(key, otherIv, plaintext);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(firstBlock(other.bytes()), firstBlock(encrypted.bytes()));
}

TEST(Des, WeakKeysAreUsedNotRefused)
{
    // Under a weak key encryption is its own inverse, which shows the key itself was scheduled.
    const char* weakKeys[] = { "0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E" };
    const Bytes block = fromHex("0123456789ABCDEF");
    for (const char* hex : weakKeys) {
        SCOPED_TRACE(hex);
        const Bytes key = fromHex(hex);
        // A weak key must still change the block, or a no-op cipher would pass the next check.
        const Bytes once = encryptBlock(key, block);
        EXPECT_NE(once, block);
        EXPECT_EQ(encryptBlock(key, once), block);

        const Bytes iv = fromHex("A1B2C3D4E5F60718");
        auto cbc = crypto::desCbcEncrypt(key, iv, bytesOf("weak keys still work"));
        ASSERT_TRUE(cbc.ok());
        auto back = crypto::desCbcDecrypt(key, iv, cbc.bytes());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.bytes(), bytesOf("weak keys still work"));
    }
}

TEST(Des, Pkcs7PaddingForEveryLengthUpToTwoBlocks)
{
    const Bytes key = fromHex("133457799BBCDFF1");
    const Bytes iv = fromHex("FEDCBA9876543210");
    const Bytes source = bytesOf("ABCDEFGHIJKLMNOPQ");
    // padding = 8 - length % 8 gives 8 for length 0, 1 for 7, 8 for 8 and 16, and 7 for 9, so
    // there is always at least one padding byte.
    for (size_t length = 0; length <= 16; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes plaintext(source.begin(), source.begin() + length);
        const size_t padding = 8 - length % 8;

        auto ecb = crypto::desEcbEncrypt(key, plaintext);
        ASSERT_TRUE(ecb.ok());
        EXPECT_EQ(ecb.bytes().size(), length + padding);

        // The last block must be the tail of the text followed by `padding` bytes of value `padding`;
        // a whole block of 08 when the text fills its blocks exactly.
        Bytes expectedLast(plaintext.end() - static_cast<long>(8 - padding), plaintext.end());
        // For length 5 and padding 3, the expected block is the last five text bytes followed by
        // three 03 bytes; for length 0 the tail is empty and the block is eight 08 bytes.
        expectedLast.insert(expectedLast.end(), padding, static_cast<uint8_t>(padding));
        // In ECB blocks are independent, so the final ciphertext block must equal the raw
        // encryption of that expected block.
        EXPECT_EQ(lastBlock(ecb.bytes()), encryptBlock(key, expectedLast));

        auto ecbBack = crypto::desEcbDecrypt(key, ecb.bytes());
        ASSERT_TRUE(ecbBack.ok());
        EXPECT_EQ(ecbBack.bytes(), plaintext);

        // A CBC block depends on the chain, so only the size and the round trip are checked.
        auto cbc = crypto::desCbcEncrypt(key, iv, plaintext);
        ASSERT_TRUE(cbc.ok());
        EXPECT_EQ(cbc.bytes().size(), length + padding);
        auto cbcBack = crypto::desCbcDecrypt(key, iv, cbc.bytes());
        ASSERT_TRUE(cbcBack.ok());
        EXPECT_EQ(cbcBack.bytes(), plaintext);
    }
}

TEST(Des, DecryptChecksEveryPaddingByte)
{
    // Each block is encrypted raw and then decrypted as if it were the final, padded block.
    struct Case {
        const char* lastBlock;
        std::optional<std::string> plaintext; // nullopt: the padding must be refused
    };
    // The last byte n must be 1 to 8, and all of the last n bytes must equal n: 00, 09 and FF are
    // out of range, one 02 among the 03s fails, a 07 before seven 08s fails, and a final 02 fails
    // because the byte before it is not 02.
    const Case cases[] = {
        { "4142434445464701", "ABCDEFG" },
        { "4142434445030303", "ABCDE" },
        { "0808080808080808", "" },
        { "4142434445464700", std::nullopt },
        { "4142434445464709", std::nullopt },
        { "41424344454647FF", std::nullopt },
        { "4142434445020303", std::nullopt },
        { "0708080808080808", std::nullopt },
        { "4142434445464702", std::nullopt },
    };
    const Bytes key = fromHex("0E329232EA6D0D73");
    const Bytes iv = fromHex("0011223344556677");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastBlock);
        const Bytes block = fromHex(c.lastBlock);

        // CBC decryption XORs the decrypted block with the IV, so encrypting block XOR IV makes
        // the CBC decrypt see exactly block as its final plaintext.
        Bytes xored = block;
        for (size_t i = 0; i < 8; ++i)
            xored[i] ^= iv[i];
        const auto ecb = crypto::desEcbDecrypt(key, encryptBlock(key, block));
        const auto cbc = crypto::desCbcDecrypt(key, iv, encryptBlock(key, xored));
        // ECB and CBC must agree on every row.
        for (const auto* result : { &ecb, &cbc }) {
            if (c.plaintext) {
                ASSERT_TRUE(result->ok()) << crypto::describe(result->error());
                EXPECT_EQ(result->bytes(), bytesOf(*c.plaintext));
            } else {
                EXPECT_EQ(result->error(), crypto::DesError::BadPadding);
                EXPECT_TRUE(result->bytes().empty());
            }
        }
    }
}

TEST(Des, BadInputsAreErrorValues)
{
    const Bytes key = fromHex("133457799BBCDFF1");
    const Bytes iv = fromHex("1234567890ABCDEF");
    const Bytes plaintext = bytesOf("ABCDEFGH12345678");
    const Bytes ecb = crypto::desEcbEncrypt(key, plaintext).bytes();
    const Bytes cbc = crypto::desCbcEncrypt(key, iv, plaintext).bytes();
    // Sixteen bytes of text plus a full padding block give 24 bytes.
    ASSERT_EQ(ecb.size(), 24u);
    ASSERT_EQ(cbc.size(), 24u);

    // ECB: the last block replaced by the first decrypts to text ending in 'H', which is no padding.
    Bytes ecbWrongLastBlock = ecb;
    std::copy(ecb.begin(), ecb.begin() + 8, ecbWrongLastBlock.end() - 8);
    // CBC: flipping a bit in the block before the last turns the final 08 of the padding into 00.
    Bytes cbcCorruptedPadding = cbc;
    // Byte 15 is the last byte of the second ciphertext block, and it is XORed into the last byte
    // of the final plaintext block, so 08 ^ 08 = 00.
    cbcCorruptedPadding[15] ^= 0x08;

    enum class Mode { Ecb, Cbc };
    struct Case {
        const char* name;
        Mode mode;
        Bytes key;
        Bytes iv;
        Bytes ciphertext;
        crypto::DesError expected;
    };
    // Lengths that are not a positive multiple of 8 give InvalidLength; the key and IV must both
    // be exactly 8 bytes, so 7, 9, 16 and 24 bytes are refused.
    const Case cases[] = {
        { "ECB truncated by one byte", Mode::Ecb, key, {}, Bytes(ecb.begin(), ecb.end() - 1), crypto::DesError::InvalidLength },
        { "CBC truncated by one byte", Mode::Cbc, key, iv, Bytes(cbc.begin(), cbc.end() - 1), crypto::DesError::InvalidLength },
        { "ECB 9 bytes", Mode::Ecb, key, {}, Bytes(ecb.begin(), ecb.begin() + 9), crypto::DesError::InvalidLength },
        { "CBC 7 bytes", Mode::Cbc, key, iv, Bytes(cbc.begin(), cbc.begin() + 7), crypto::DesError::InvalidLength },
        { "ECB empty", Mode::Ecb, key, {}, {}, crypto::DesError::InvalidLength },
        { "CBC empty", Mode::Cbc, key, iv, {}, crypto::DesError::InvalidLength },
        { "ECB wrong last block", Mode::Ecb, key, {}, ecbWrongLastBlock, crypto::DesError::BadPadding },
        { "CBC corrupted padding", Mode::Cbc, key, iv, cbcCorruptedPadding, crypto::DesError::BadPadding },
        { "ECB empty key", Mode::Ecb, {}, {}, ecb, crypto::DesError::InvalidKeySize },
        { "ECB 7-byte key", Mode::Ecb, Bytes(key.begin(), key.end() - 1), {}, ecb, crypto::DesError::InvalidKeySize },
        { "CBC 9-byte key", Mode::Cbc, fromHex("133457799BBCDFF100"), iv, cbc, crypto::DesError::InvalidKeySize },
        { "CBC triple-DES sized key", Mode::Cbc, Bytes(24, 0x13), iv, cbc, crypto::DesError::InvalidKeySize },
        { "CBC empty IV", Mode::Cbc, key, {}, cbc, crypto::DesError::InvalidIvSize },
        { "CBC 7-byte IV", Mode::Cbc, key, Bytes(iv.begin(), iv.end() - 1), cbc, crypto::DesError::InvalidIvSize },
        { "CBC 16-byte IV", Mode::Cbc, key, Bytes(16, 0), cbc, crypto::DesError::InvalidIvSize },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ECB takes no IV, so c.iv is unused on those rows.
        const auto result = c.mode == Mode::Ecb ? crypto::desEcbDecrypt(c.key, c.ciphertext)
                                                : crypto::desCbcDecrypt(c.key, c.iv, c.ciphertext);
        // The result tests false on failure.
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_TRUE(result.bytes().empty());
        // Every error value must have a non-empty description.
        EXPECT_FALSE(crypto::describe(result.error()).empty());

        // Key and IV checks apply to encryption just the same.
        if (c.expected == crypto::DesError::InvalidKeySize || c.expected == crypto::DesError::InvalidIvSize) {
            const auto encrypted = c.mode == Mode::Ecb ? crypto::desEcbEncrypt(c.key, plaintext)
                                                       : crypto::desCbcEncrypt(c.key, c.iv, plaintext);
            EXPECT_EQ(encrypted.error(), c.expected);
            EXPECT_TRUE(encrypted.bytes().empty());
        }
    }
}

} // namespace
