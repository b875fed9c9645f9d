/*
 * Single DES encryption and decryption with PKCS#7 padding, built on nettle's block cipher. The
 * four public functions only pick a mode and pass through to one encrypt and one decrypt routine.
 * These check sizes, build the key schedule with makeKey, run nettle's CBC helpers or its
 * multi-block ECB call, and wrap the outcome in a DesResult. Padding is added before encrypting
 * and checked and stripped after decrypting, so callers handle plaintext of any length.
 */
#include "platform/crypto/des.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

// Fails the build if the header's constants stop matching nettle's, since the checks here use
// nettle's names.
static_assert(crypto::kDesKeySize == DES_KEY_SIZE && crypto::kDesBlockSize == DES_BLOCK_SIZE);

namespace crypto {

namespace {

// One code path serves both modes; Ecb never reads the iv.
enum class Mode { Cbc, Ecb };

std::optional<des_ctx> makeKey(std::span<const uint8_t> key)
{
    // Checked first, because des_fix_parity reads eight bytes from key.data().
    if (key.size() != DES_KEY_SIZE)
        return std::nullopt;
    // Parity bits carry no key material; normalising them keeps every 8-byte key usable
    // whatever this nettle thinks of bad parity.
    std::array<uint8_t, DES_KEY_SIZE> fixed;
    // Writes into the local copy; the caller's key bytes are left as they are.
    des_fix_parity(fixed.size(), fixed.data(), key.data());
    des_ctx ctx;
    // des_set_key reports weak keys by returning 0 but sets them all the same; we keep them.
    (void)des_set_key(&ctx, fixed.data());
    // The context holds the whole key schedule by value, so nothing refers back to fixed or key
    // after this returns.
    return ctx;
}

// cbc_encrypt/cbc_decrypt want a cipher of this exact type; wrapping avoids calling
// des_encrypt through a cast function pointer.
void encryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

void decryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
{
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

DesResult encrypt(Mode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> plaintext)
{
    auto ctx = makeKey(key);
    if (!ctx)
        return DesResult::failure(DesError::InvalidKeySize);
    if (mode == Mode::Cbc && iv.size() != DES_BLOCK_SIZE)
        return DesResult::failure(DesError::InvalidIvSize);

    // PKCS#7: always at least one byte of padding, a whole block when the text already fills its last one.
    size_t padding = DES_BLOCK_SIZE - plaintext.size() % DES_BLOCK_SIZE;
    std::vector<uint8_t> padded(plaintext.begin(), plaintext.end());
    padded.insert(padded.end(), padding, static_cast<uint8_t>(padding));

    std::vector<uint8_t> out(padded.size());
    if (mode == Mode::Cbc) {
        std::array<uint8_t, DES_BLOCK_SIZE> chain;
        // CBC updates the chaining block in place, so working on a copy leaves the caller's iv
        // unchanged.
        std::copy(iv.begin(), iv.end(), chain.begin());
        cbc_encrypt(&*ctx, encryptBlocks, DES_BLOCK_SIZE, chain.data(), padded.size(), out.data(), padded.data());
    } else {
        // nettle's des_encrypt takes any whole number of blocks and encrypts each alone; padded is
        // always a multiple of 8 here.
        des_encrypt(&*ctx, padded.size(), out.data(), padded.data());
    }
    return DesResult::success(std::move(out));
}

DesResult decrypt(Mode mode, std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> ciphertext)
{
    auto ctx = makeKey(key);
    if (!ctx)
        return DesResult::failure(DesError::InvalidKeySize);
    if (mode == Mode::Cbc && iv.size() != DES_BLOCK_SIZE)
        return DesResult::failure(DesError::InvalidIvSize);
    // Rejected before decrypting, so out.back() below always exists.
    if (ciphertext.empty() || ciphertext.size() % DES_BLOCK_SIZE != 0)
        return DesResult::failure(DesError::InvalidLength);

    std::vector<uint8_t> out(ciphertext.size());
    if (mode == Mode::Cbc) {
        std::array<uint8_t, DES_BLOCK_SIZE> chain;
        std::copy(iv.begin(), iv.end(), chain.begin());
        cbc_decrypt(&*ctx, decryptBlocks, DES_BLOCK_SIZE, chain.data(), ciphertext.size(), out.data(), ciphertext.data());
    } else {
        des_decrypt(&*ctx, ciphertext.size(), out.data(), ciphertext.data());
    }

    // The last plaintext byte says how many bytes to strip; a final block ending in three bytes of
    // 3 loses those three.
    size_t padding = out.back();
    // Zero, or more than 8, can never come from encrypt, which always pads with 1 to 8 bytes.
    if (padding == 0 || padding > DES_BLOCK_SIZE)
        return DesResult::failure(DesError::BadPadding);
    // Every padding byte must match, not just the last; out holds at least 8 bytes and padding is
    // at most 8, so the start index cannot wrap.
    for (size_t i = out.size() - padding; i < out.size(); ++i) {
        if (out[i] != padding)
            return DesResult::failure(DesError::BadPadding);
    }
    out.resize(out.size() - padding);
    return DesResult::success(std::move(out));
}

} // namespace

std::string_view describe(DesError error)
{
    switch (error) {
    case DesError::None:
        return "no error";
    case DesError::InvalidKeySize:
        return "DES key must be 8 bytes";
    case DesError::InvalidIvSize:
        return "DES initialisation vector must be 8 bytes";
    case DesError::InvalidLength:
        return "DES ciphertext must be a non-empty multiple of 8 bytes";
    case DesError::BadPadding:
        return "DES plaintext has invalid PKCS#7 padding";
    }
    // Reached only for a value outside the named cases, such as one made by a cast.
    return "unknown DES error";
}

DesResult::DesResult(std::vector<uint8_t> bytes, DesError error)
    : m_bytes(std::move(bytes))
    , m_error(error)
{
}

DesResult DesResult::success(std::vector<uint8_t> bytes)
{
    return DesResult(std::move(bytes), DesError::None);
}

DesResult DesResult::failure(DesError error)
{
    // A failure always carries empty bytes, as bytes() promises.
    return DesResult({}, error);
}

DesResult desCbcEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> plaintext)
{
    return encrypt(Mode::Cbc, key, iv, plaintext);
}

DesResult desCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> ciphertext)
{
    return decrypt(Mode::Cbc, key, iv, ciphertext);
}

DesResult desEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> plaintext)
{
    // An empty iv span, since ECB never reads it.
    return encrypt(Mode::Ecb, key, {}, plaintext);
}

DesResult desEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> ciphertext)
{
    return decrypt(Mode::Ecb, key, {}, ciphertext);
}

} // namespace crypto
