// Inflating gzip or zlib data chunk by chunk, as responses arrive, on arbitrary bytes. The first
// byte picks the chunk size. Beyond "no crash": the chunks' output put together equals inflating
// the whole input at once whenever both succeed, it never passes the bound it was given, and what
// we compress inflates back to itself.
#include "fuzz/fuzz_check.h"
#include "http/http_data_compressor.h"

#include <cstdint>
#include <string>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t chunk = 1 + data[0] % 64;
    std::vector<uint8_t> input(data + 1, data + size);
    auto decompressor = http::HttpDataDecompressor::decompressor();
    constexpr uint64_t Bound = 1 << 16;
    decompressor->setOutputLimit(Bound);
    std::string pieces;
    bool failed = false;
    for (size_t at = 0; at < input.size() && !failed; at += chunk) {
        std::shared_ptr<ns::Error> error;
        auto out = decompressor->uncompressBytes(input.data() + at, std::min(chunk, input.size() - at), &error);
        if (error) {
            check(error->code() == 11);
            failed = true;
        } else if (out) {
            pieces += out->view();
        }
    }
    check(pieces.size() <= Bound);
    std::shared_ptr<ns::Error> error;
    auto whole = http::HttpDataDecompressor::uncompressData(*ns::Data::create(input), &error);
    if (whole && !failed)
        check(whole->view() == pieces);
    // Data that inflates whole fails in chunks only for passing the bound.
    if (whole && failed)
        check(whole->length() > Bound);

    auto packed = http::HttpDataCompressor::compressData(*ns::Data::create(input), &error);
    if (!input.empty()) {
        check(packed && packed->length() >= 18);
        auto back = http::HttpDataDecompressor::uncompressData(*packed, &error);
        check(back && back->vector() == input);
    }
    return 0;
}
