/*
 * Builds a random version 4 UUID from 16 random bytes and prints it as upper-case hex in
 * 8-4-4-4-12 groups.
 */
#include "platform/crypto/uuid.h"

#include "platform/crypto/random.h"

#include <array>
#include <cstdint>

namespace crypto {

std::string newUuidString()
{
    std::array<uint8_t, 16> bytes;
    randomBytes(bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4: random
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // 32 hex digits plus 4 dashes make 36 characters.
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        // High nibble first, so the byte 0xAB prints as "AB".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace crypto
