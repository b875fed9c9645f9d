// The kit's own base64, as KK writes and reads it: the standard alphabet with "=" padding on
// one line. Decoding is lenient in the same way as KK's: bytes outside the alphabet (line
// breaks, blanks) are skipped and an "=" inside the text counts as a zero digit; what is left
// must be a non-zero multiple of four characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kk {

std::string kkBase64Encode(const uint8_t* bytes, size_t length);
// nullopt when the text does not decode.
std::optional<std::vector<uint8_t>> kkBase64Decode(std::string_view text);

} // namespace kk
