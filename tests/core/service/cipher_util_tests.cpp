// The two ciphers against known answers computed by an independent DES (Python's), the key
// derivation, the checksum, and what deciphering makes of text that was not made for the number.
#include "core/service/cipher_util.h"
#include "core/service/service_endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

std::string text(const std::shared_ptr<ns::String>& value)
{
    return value ? value->utf8() : "(nil)";
}

TEST(CipherUtil, KeysAreTheFirstEightBase64CharactersOfTheSeedAndHash)
{
    EXPECT_EQ(text(CipherUtil::initKey(ServiceEndpoint::RequestCipherSeed)), "ZGlydUt2");
    EXPECT_EQ(text(CipherUtil::initKey(ServiceEndpoint::ChecksumCipherSeed)), "a3EyZSM=");
    // Shorter than eight characters of Base64: the whole text.
    EXPECT_EQ(text(CipherUtil::initKey("")), "Iw==");
}

TEST(CipherUtil, RequestCipherMatchesAnIndependentDes)
{
    EXPECT_EQ(text(CipherUtil::encryptWithString(R"({"cmd":"register"})")), "IqVDLt67lH3Vx3c1YJjLT1PysZhQOQeI");
    auto key = CipherUtil::initKey(ServiceEndpoint::RequestCipherSeed)->utf8();
    EXPECT_EQ(text(CipherUtil::encrypt("IqVDLt67lH3Vx3c1YJjLT1PysZhQOQeI", CipherUtil::Decrypt, key)), R"({"cmd":"register"})");
}

TEST(CipherUtil, ChecksumIsTheSumOfUtf16UnitsModuloThirteen)
{
    struct Case {
        const char* ex;
        int checksum;
    } cases[] = {
        { "", 0 },
        { "ab", 0 },           // (97 + 98) mod 13
        { "1234567890", 5 },
        { "SF1001", 9 },
        { "顺", 8 },           // one unit, 0x987A
        { "😀", 12 },          // two surrogate units
    };
    for (const auto& c : cases)
        EXPECT_EQ(CipherUtil::checksum(c.ex), c.checksum) << c.ex;
}

TEST(CipherUtil, ChecksummedCipherPrefixesTheChecksum)
{
    // "12" followed by the text, as an independent DES enciphers it.
    EXPECT_EQ(text(CipherUtil::encryptWithString("sf||x", "😀")), "HCWW3VLrVeU=");
    EXPECT_EQ(text(CipherUtil::decryptWithString("HCWW3VLrVeU=", "😀")), "sf||x");
    EXPECT_EQ(text(CipherUtil::decryptWithString("VuFwNFPUJK2t/pb/SOntig==", "ab")), "sf||顺丰");
}

TEST(CipherUtil, DecipheringAnswersNilUnlessTheTextStartsWithTheChecksum)
{
    auto made = CipherUtil::encryptWithString("0|sf||42", "ab")->utf8();  // plaintext "00|sf||42"
    struct Case {
        std::string cipherText;
        const char* ex;
        const char* expected;
    } cases[] = {
        { made, "ab", "0|sf||42" },                     // only the leading checksum goes
        { made, "SF1001", "(nil)" },                    // made for another number: "9" is nowhere in front
        { "WX2ZnIgVmiz4Nx3hZsg69A==", "ab", "(nil)" },  // "sf||no-checksum": no digits in front
        { "not base64!", "ab", "(nil)" },
        { "AAAA", "ab", "(nil)" },                      // three bytes: not whole DES blocks
        { "AAAAAAAAAAA=", "ab", "(nil)" },              // bad padding once deciphered
        { "", "ab", "(nil)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(CipherUtil::decryptWithString(c.cipherText, c.ex)), c.expected) << c.cipherText << " / " << c.ex;
}

TEST(CipherUtil, RoundTripsTextOfAnyKind)
{
    for (std::string sample : { std::string("x"), std::string("12345678"), std::string("顺丰速运||sf||☃"), std::string(1000, 'q') }) {
        auto cipherText = CipherUtil::encryptWithString(sample, "SF1001");
        ASSERT_TRUE(cipherText);
        EXPECT_EQ(text(CipherUtil::decryptWithString(cipherText->utf8(), "SF1001")), sample);
    }
    CipherUtil::testEncrypt();
}

} // namespace
} // namespace core
