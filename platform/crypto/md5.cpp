/*
 * Computes MD5 digests with nettle, either in one call or incrementally through Md5. Md5 keeps its
 * nettle context behind a pointer, so its header needs no nettle types. The hex forms pass the
 * digest to toHex.
 */
#include "platform/crypto/md5.h"

#include "platform/crypto/hex.h"

#include <nettle/md5.h>

namespace crypto {

namespace {

std::span<const uint8_t> asBytes(std::string_view text)
{
    // Reinterprets the characters without copying; the span is valid only while text is.
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

} // namespace

struct Md5::State {
    md5_ctx m_ctx;
};

Md5::Md5()
    : m_state(std::make_unique<State>())
{
    md5_init(&m_state->m_ctx);
}

Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(std::span<const uint8_t> data)
{
    md5_update(&m_state->m_ctx, data.size(), data.data());
}

void Md5::update(std::string_view text)
{
    update(asBytes(text));
}

Md5Digest Md5::finish()
{
    Md5Digest digest;
    // nettle resets the context after producing the digest, which is what lets finish() start over.
    md5_digest(&m_state->m_ctx, digest.size(), digest.data());
    return digest;
}

Md5Digest md5(std::span<const uint8_t> data)
{
    // A local context, so the one-shot functions share no state and need no Md5 object.
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.size(), data.data());
    Md5Digest digest;
    md5_digest(&ctx, digest.size(), digest.data());
    return digest;
}

Md5Digest md5(std::string_view text)
{
    return md5(asBytes(text));
}

std::string md5Hex(std::span<const uint8_t> data)
{
    return toHex(md5(data));
}

std::string md5Hex(std::string_view text)
{
    return toHex(md5(text));
}

} // namespace crypto
