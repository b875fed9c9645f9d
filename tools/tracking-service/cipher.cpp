/*
 * Implements the request cipher and its text encodings over Nettle's DES and CBC routines.
 * encipherRequest derives an 8-byte key from kRequestSeed, pads the plaintext and encrypts it in
 * CBC mode with kRequestIv, then Base64-encodes the result. decipherRequest reverses these steps
 * and reports which stage rejected the input. No state survives a call.
 */
#include "tools/tracking-service/cipher.h"
#include "tools/service-text/service_text.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstdint>
#include <vector>

namespace tracking {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value by its position in kAlphabet, so 'a' gives 26 and '/' gives
// 63; -1 rejects everything else, including '=', which base64Decode lets through only where
// padding is allowed.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Nettle's CBC calls overwrite the IV buffer they are given, so each encryption or decryption
// builds its own DesKey instead of sharing one.
struct DesKey {
    des_ctx ctx {};
    uint8_t iv[DES_BLOCK_SIZE] {};

    DesKey(std::string_view key, std::string_view iv_text)
    {
        uint8_t raw[DES_KEY_SIZE] {};
        // Key bytes past the eighth are ignored, and a shorter key leaves its remaining bytes
        // zero; the IV below is copied the same way.
        for (size_t i = 0; i < DES_KEY_SIZE && i < key.size(); ++i)
            raw[i] = static_cast<uint8_t>(key[i]);
        // Weak keys are still usable; the return value only reports them.
        (void)des_set_key(&ctx, raw);
        for (size_t i = 0; i < DES_BLOCK_SIZE && i < iv_text.size(); ++i)
            iv[i] = static_cast<uint8_t>(iv_text[i]);
    }
};

// Adapters with the exact type the CBC driver calls through.
void encryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

void decryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indices: "Man" (0x4D 0x61
        // 0x6E) gives 19, 22, 5 and 46, written as "TWFu".
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One leftover byte gives two characters and "==", and two give three characters and "=", so
    // the output length is always a multiple of four.
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' counts as padding only in the final group and only in its third or fourth place;
            // anywhere else it reaches base64Value and fails.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return std::nullopt; // a character after "="
            v[k] = base64Value(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        // For "QQ==" the values are 16, 16, 0, 0, so n is 0x410000, the low 16 bits are clear and
        // the group yields the single byte 0x41. "QR==" leaves 0x1000 in those bits and is
        // rejected.
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Bits beyond the data in the last character mean the text was not written by an encoder.
        if ((padding == 1 && (n & 0xFF)) || (padding == 2 && (n & 0xFFFF)))
            return std::nullopt;
        out += char((n >> 16) & 0xFF);
        if (padding < 2)
            out += char((n >> 8) & 0xFF);
        if (padding < 1)
            out += char(n & 0xFF);
    }
    return out;
}

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // '~' and every byte of 0x80 or above are escaped as well, in uppercase hex, so "a b"
        // becomes "a%20b".
        bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters after it, so "%4" or a trailing '%' is rejected.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = service_text::hexValue(text[i + 1]);
        int low = service_text::hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string deriveKey(std::string_view seed)
{
    std::string keyed(seed);
    keyed += '#';
    // Eight Base64 characters encode six input bytes, so for a seed of six bytes or more only
    // those six bytes shape the key and the '#' never reaches it.
    return base64Encode(keyed).substr(0, DES_KEY_SIZE);
}

std::string desCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plaintext)
{
    DesKey des(key, iv);
    // Padding is always 1 to 8 bytes, each holding the count: 5 bytes of plaintext gain three
    // bytes of 3, and 16 bytes gain a whole block of eight 8s, giving 24.
    size_t padding = DES_BLOCK_SIZE - plaintext.size() % DES_BLOCK_SIZE;
    std::string padded(plaintext);
    padded.append(padding, char(padding));
    std::string out(padded.size(), '\0');
    cbc_encrypt(&des.ctx, encryptBlocks, DES_BLOCK_SIZE, des.iv, padded.size(),
        reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(padded.data()));
    return out;
}

std::optional<std::string> desCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext)
{
    if (ciphertext.empty() || ciphertext.size() % DES_BLOCK_SIZE != 0)
        return std::nullopt;
    DesKey des(key, iv);
    std::string out(ciphertext.size(), '\0');
    cbc_decrypt(&des.ctx, decryptBlocks, DES_BLOCK_SIZE, des.iv, ciphertext.size(),
        reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(ciphertext.data()));
    // The last decrypted byte gives the padding count, and each of that many final bytes must
    // equal it. The length check above guarantees at least eight bytes, so the subtraction cannot
    // underflow.
    size_t padding = static_cast<unsigned char>(out.back());
    if (padding == 0 || padding > DES_BLOCK_SIZE)
        return std::nullopt;
    for (size_t i = out.size() - padding; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != padding)
            return std::nullopt;
    }
    out.resize(out.size() - padding);
    return out;
}

std::string encipherRequest(std::string_view plaintext)
{
    return base64Encode(desCbcEncrypt(deriveKey(kRequestSeed), kRequestIv, plaintext));
}

Deciphered decipherRequest(std::string_view base64)
{
    // Malformed Base64 and text that decodes but fails decryption or padding map to distinct
    // errors.
    auto bytes = base64Decode(base64);
    if (!bytes)
        return { {}, DecipherError::NotBase64 };
    auto plaintext = desCbcDecrypt(deriveKey(kRequestSeed), kRequestIv, *bytes);
    if (!plaintext)
        return { {}, DecipherError::BadCiphertext };
    return { std::move(*plaintext), DecipherError::None };
}

} // namespace tracking
