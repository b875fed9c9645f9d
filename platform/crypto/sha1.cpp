/*
 * Computes SHA-1 and HMAC-SHA1 with nettle in a single pass each. A context is set up or keyed,
 * fed the whole input, and its digest is written straight into the fixed 20-byte array. The
 * string_view overloads view the text's bytes and forward to the span versions.
 */
#include "platform/crypto/sha1.h"

#include <nettle/hmac.h>
#include <nettle/sha1.h>

namespace crypto {

namespace {

std::span<const uint8_t> textBytes(std::string_view text)
{
    // Views the string's own storage without copying, so the span is only good while the caller's
    // text lives; each overload here uses it within the same call.
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

} // namespace

Sha1Digest sha1(std::span<const uint8_t> data)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.size(), data.data());
    Sha1Digest digest;
    sha1_digest(&ctx, digest.size(), digest.data());
    return digest;
}

Sha1Digest sha1(std::string_view text)
{
    return sha1(textBytes(text));
}

Sha1Digest hmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, key.size(), key.data());
    hmac_sha1_update(&ctx, data.size(), data.data());
    Sha1Digest digest;
    hmac_sha1_digest(&ctx, digest.size(), digest.data());
    return digest;
}

Sha1Digest hmacSha1(std::string_view key, std::string_view data)
{
    return hmacSha1(textBytes(key), textBytes(data));
}

} // namespace crypto
