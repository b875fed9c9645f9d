// Base64 decoding of arbitrary bytes in both alphabets, with and without required padding.
// Beyond "no crash": whatever a decoder accepts must be exactly the canonical text of what it
// produced (once whitespace is left out), decoding into a destination of exactly the result's
// size must give the same bytes, and encoding the input must decode back to it.
#include "fuzz/fuzz_check.h"
#include "base/base64/base64_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using base::Base64Codec;

namespace {

using fuzz_support::check;

// The input as the decoder reads it: up to a zero byte, whitespace left out.
std::string significantCharacters(const uint8_t* data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        uint8_t c = data[i];
        if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0xFF)
            continue;
        text += static_cast<char>(c);
    }
    return text;
}

void decodeAndCheck(const uint8_t* data, size_t size, const char* charset, const Base64Codec::DecodeTable& table, bool requirePadding)
{
    auto decoded = Base64Codec::baseDecode(data, size, table, requirePadding);
    if (!decoded)
        return;
    check(decoded->length() > 0);
    std::string significant = significantCharacters(data, size);
    bool padded = significant.find('=') != std::string::npos;
    auto canonical = Base64Codec::baseEncode(decoded->bytes(), decoded->length(), charset, padded);
    check(canonical && canonical->view() == significant);

    std::vector<uint8_t> tight(decoded->length());
    size_t written = Base64Codec::baseDecode(reinterpret_cast<const char*>(data), size, tight.data(), tight.size(), table, requirePadding);
    check(written == decoded->length() && std::equal(tight.begin(), tight.end(), decoded->bytes()));
    if (tight.size() > 1)
        check(Base64Codec::baseDecode(reinterpret_cast<const char*>(data), size, tight.data(), tight.size() - 1, table, requirePadding) == 0);
}

void roundTrip(const uint8_t* data, size_t size, const char* charset, const Base64Codec::DecodeTable& table, bool padded)
{
    auto encoded = Base64Codec::baseEncode(data, size, charset, padded);
    check(encoded != nullptr);
    check(encoded->length() == Base64Codec::encodedLength(size, padded));
    auto decoded = Base64Codec::baseDecode(encoded->bytes(), encoded->length(), table, padded);
    check(decoded && decoded->length() == size && std::equal(data, data + size, decoded->bytes()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<uint8_t> input(data, data + size);
    decodeAndCheck(input.data(), input.size(), Base64Codec::StandardCharset, Base64Codec::standardDecodeTable(), true);
    decodeAndCheck(input.data(), input.size(), Base64Codec::WebSafeCharset, Base64Codec::webSafeDecodeTable(), false);
    if (!input.empty()) {
        roundTrip(input.data(), input.size(), Base64Codec::StandardCharset, Base64Codec::standardDecodeTable(), true);
        roundTrip(input.data(), input.size(), Base64Codec::WebSafeCharset, Base64Codec::webSafeDecodeTable(), false);
    }
    return 0;
}
