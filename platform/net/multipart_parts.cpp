/*
 * Helpers for multipart bodies: escaping text placed in quoted part heads, and making boundaries
 * with a random suffix.
 */
#include "platform/net/multipart_parts.h"

#include "platform/foundation/format.h"

#include <random>

namespace net {

std::string escapedForPartHead(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string randomBoundaryAfter(std::string_view usual)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    // The 64-bit value always prints as sixteen zero-padded hex digits, so 0xab becomes
    // 00000000000000ab.
    return std::string(usual) + ns::format("%016llx", static_cast<unsigned long long>(random()));
}

} // namespace net
