// A quick hash of short text (dictionary keys), shared by the dictionaries and the JSON decoder's
// key cache so that both mix the same bytes the same way.
//
// Rules: it reads the first and last eight bytes and the length, so it covers every byte of text
// up to 16 bytes long; longer text collides more (callers that care hash it fully instead).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace ns {

inline uint64_t hashTextEnds(std::string_view text)
{
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    uint64_t head = 0, tail = 0;
    if (n >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        head = first;
        tail = last;
    } else if (n > 0) {
        head = p[0] | (uint64_t(p[n / 2]) << 8) | (uint64_t(p[n - 1]) << 16);
    }
    return (head ^ std::rotl(tail, 31) ^ n) * 0x9E3779B97F4A7C15ULL;
}

// The hash dictionaries file a String key under: text of up to 16 bytes (nearly every key) from
// its ends, which then cover all of it; longer text as the library hashes it. A reader that has
// the text in hand passes it along so that the dictionary need not read its keys again.
inline size_t hashKeyText(std::string_view text)
{
    if (text.size() > 16)
        return std::hash<std::string_view> {}(text);
    const uint64_t hash = hashTextEnds(text);
    return static_cast<size_t>(hash ^ (hash >> 32));
}

} // namespace ns
