/*
 * Maps each byte's high nibble, then its low one, through the digit table: 0x3a becomes "3a".
 */
#include "platform/crypto/hex.h"

namespace crypto {

std::string toHex(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace crypto
