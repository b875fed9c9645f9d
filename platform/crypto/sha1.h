// SHA-1 digests and HMAC-SHA1 message authentication codes, for signing requests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace crypto {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(std::span<const uint8_t> data);
Sha1Digest sha1(std::string_view text);

// Keys of any length; keys longer than a block are hashed first, as HMAC prescribes.
Sha1Digest hmacSha1(std::span<const uint8_t> key, std::span<const uint8_t> data);
Sha1Digest hmacSha1(std::string_view key, std::string_view data);

} // namespace crypto
