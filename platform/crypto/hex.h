// Lower-case hexadecimal text for digests and other byte strings.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace crypto {

// Two lower-case hex digits per byte, no separators: the form digests are logged and sent in.
std::string toHex(std::span<const uint8_t> bytes);

} // namespace crypto
