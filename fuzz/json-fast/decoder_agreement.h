// What the fuzz targets of both fast decoders (the foundation's and the kit's) assert alike: a
// decoder that has cached thousands of earlier inputs decodes exactly as a fresh one.
#pragma once

#include "fuzz/fuzz_check.h"

#include "platform/foundation/error.h"
#include "platform/foundation/object.h"

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace fuzz_support {

// The long-lived decoder of each option set (0 to 15), kept with its cache across inputs.
template <typename Decoder>
Decoder& longLivedDecoder(unsigned options)
{
    static std::array<Decoder, 16> decoders = []<size_t... Options>(std::index_sequence<Options...>) {
        return std::array<Decoder, 16> { Decoder(Options)... };
    }(std::make_index_sequence<16>());
    return decoders[options & 15u];
}

struct Decoded {
    ns::Id value;                      // null when refused
    std::shared_ptr<ns::Error> error;  // why, when refused
};

// Decodes `bytes` with `fresh` and with the long-lived decoder of the same options: both decode
// to equal values, or both refuse with the same description.
template <typename Decoder>
Decoded decodeFreshAndCached(Decoder& fresh, unsigned options, const char* bytes, size_t size)
{
    Decoded decoded;
    std::shared_ptr<ns::Error> cachedError;
    decoded.value = fresh.objectWithUTF8String(bytes, size, &decoded.error);
    ns::Id cached = longLivedDecoder<Decoder>(options).objectWithUTF8String(bytes, size, &cachedError);
    check((decoded.value != nullptr) == (cached != nullptr));
    check((decoded.value == nullptr) == (decoded.error != nullptr));
    if (decoded.value)
        check(ns::isEqual(decoded.value, cached));
    else
        check(decoded.error->localizedDescription() == cachedError->localizedDescription());
    return decoded;
}

} // namespace fuzz_support
