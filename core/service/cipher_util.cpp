/*
 * Implements the service's two DES-CBC ciphers on top of the platform DES routines and the Base64
 * codec. Each public entry derives its key again through initKey from a ServiceEndpoint seed. It
 * then calls one of the two encrypt overloads, which differ in their IV and in the checksum
 * framing. Both overloads end in run, which Base64-encodes the ciphertext on the way out and
 * decodes it on the way in. The checksummed cipher puts the decimal checksum of ex in front of the
 * text and, when deciphering, removes it again, refusing any text that lacks it.
 */
#include "core/service/cipher_util.h"

#include "core/service/service_endpoint.h"

#include "base/base64/base64_codec.h"

#include "platform/crypto/des.h"
#include "platform/foundation/format.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace core {

namespace {

std::span<const uint8_t> bytesOf(std::string_view text)
{
    // Views the characters as raw bytes without copying, so keys, IVs and text reach DES as their
    // UTF-8 bytes.
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

// One DES-CBC run. Enciphering answers Base64 text, deciphering UTF-8 text; nil on failure.
std::shared_ptr<ns::String> run(std::string_view text, CipherUtil::Operation operation, std::string_view key, std::string_view iv)
{
    if (operation == CipherUtil::Encrypt) {
        auto result = crypto::desCbcEncrypt(bytesOf(key), bytesOf(iv), bytesOf(text));
        if (!result)
            return nullptr;
        return base::Base64Codec::stringByEncodingBytes(result.bytes().data(), result.bytes().size());
    }
    // Text that is not valid Base64 fails here, before DES is called.
    auto cipherText = base::Base64Codec::decodeBytes(text.data(), text.size());
    if (!cipherText)
        return nullptr;
    auto result = crypto::desCbcDecrypt(bytesOf(key), bytesOf(iv), cipherText->span());
    if (!result)
        return nullptr;
    // nil for bytes that are not UTF-8.
    return ns::String::withBytes(result.bytes().data(), result.bytes().size());
}

} // namespace

std::shared_ptr<ns::String> CipherUtil::initKey(std::string_view seed)
{
    std::string source(seed);
    source += ServiceEndpoint::KeySeedSuffix;
    auto encoded = base::Base64Codec::stringByEncodingBytes(source.data(), source.size());
    // The min keeps the cut inside a Base64 text shorter than 8 characters, which is then taken
    // whole.
    return encoded->substringToIndex(std::min<size_t>(8, encoded->length()));
}

void CipherUtil::testEncrypt()
{
    // The deciphered result is discarded; the call only runs both directions once.
    auto sample = encryptWithString("sf||顺丰速运", "1234567890");
    if (sample)
        decryptWithString(sample->utf8(), "1234567890");
}

std::shared_ptr<ns::String> CipherUtil::encryptWithString(std::string_view text)
{
    return encrypt(text, Encrypt, initKey(ServiceEndpoint::RequestCipherSeed)->utf8());
}

std::shared_ptr<ns::String> CipherUtil::encryptWithString(std::string_view text, std::string_view ex)
{
    return encrypt(text, Encrypt, initKey(ServiceEndpoint::ChecksumCipherSeed)->utf8(), ex);
}

std::shared_ptr<ns::String> CipherUtil::decryptWithString(std::string_view text, std::string_view ex)
{
    return encrypt(text, Decrypt, initKey(ServiceEndpoint::ChecksumCipherSeed)->utf8(), ex);
}

std::shared_ptr<ns::String> CipherUtil::encrypt(std::string_view text, Operation operation, std::string_view key, std::string_view ex)
{
    // For example, ex "abc" gives 97+98+99 = 294, and 294 % 13 = 8, so enciphering "x" runs DES on
    // "8x".
    std::string digits = ns::format("%d", checksum(ex));
    if (operation == Encrypt)
        return run(digits + std::string(text), Encrypt, key, ServiceEndpoint::ChecksumCipherIV);
    auto plain = run(text, Decrypt, key, ServiceEndpoint::ChecksumCipherIV);
    // Only a text that starts with the checksum was made for this number; anything else
    // (another number's code, a damaged scan) must not yield a company id.
    if (!plain || !plain->hasPrefix(digits))
        return nullptr;
    // Cuts by the byte length of the digits, which are ASCII, so the cut never splits a multi-byte
    // character.
    return ns::str(std::string_view(plain->utf8()).substr(digits.size()));
}

std::shared_ptr<ns::String> CipherUtil::encrypt(std::string_view text, Operation operation, std::string_view key)
{
    return run(text, operation, key, ServiceEndpoint::RequestCipherIV);
}

int CipherUtil::checksum(std::string_view ex)
{
    uint64_t sum = 0;
    for (char16_t unit : ns::toUTF16(ex))
        sum += unit;
    // A 64-bit sum does not overflow for any realistic text length, and the result always lies in
    // 0 to 12.
    return static_cast<int>(sum % 13);
}

} // namespace core
