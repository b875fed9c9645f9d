// The fast decoder on arbitrary bytes, under each parse option. Beyond "no crash": a decoder
// that has cached thousands of earlier inputs decodes exactly as a fresh one, mutable and
// immutable decoding agree, and whatever decodes encodes (compact and pretty) to text that
// decodes to an equal value.
#include "fuzz/fuzz_check.h"
#include "fuzz/json-fast/decoder_agreement.h"
#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned options = data[0] & 15u;
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<char> input(data + 1, data + size);
    const char* bytes = input.empty() ? "" : input.data();

    base::jsonfast::JSONDecoder fresh(options);
    ns::Id value = fuzz_support::decodeFreshAndCached(fresh, options, bytes, input.size()).value;
    if (!value)
        return 0;
    check(ns::isEqual(value, fresh.mutableObjectWithUTF8String(bytes, input.size())));

    for (unsigned serializeOptions : { 0u, 1u, 2u | 16u }) {
        std::shared_ptr<ns::Error> error;
        auto written = ns::as<ns::Data>(base::jsonfast::JFSerializer::serializeObject(value, serializeOptions, base::jsonfast::JFEncodeToData, nullptr, nullptr, {}, &error));
        check(written != nullptr);
        ns::Id again = base::jsonfast::JSONDecoder(options & 4u).objectWithData(written);
        check(again && ns::isEqual(value, again));
    }
    return 0;
}
