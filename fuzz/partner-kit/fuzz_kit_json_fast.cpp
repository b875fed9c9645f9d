// The kit's fast decoder on arbitrary bytes, its parse options taken from the first byte.
// Whatever decodes is written again by the kit's encoder (compact, pretty, escaped) and decodes
// to an equal value; a long-lived decoder with its cache agrees with a fresh one.
#include "fuzz/fuzz_check.h"
#include "fuzz/json-fast/decoder_agreement.h"
#include "partner-kit/json/cr_json_fast.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstdint>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned options = data[0] & 15u;
    std::vector<char> input(data + 1, data + size);
    const char* bytes = input.empty() ? "" : input.data();

    corvo::CRJSONDecoder fresh(options);
    auto [value, error] = fuzz_support::decodeFreshAndCached(fresh, options, bytes, input.size());
    if (!value) {
        check(error->domain() == corvo::CRJFErrorDomain);
        return 0;
    }
    for (unsigned serializeOptions : { 0u, 1u, 2u | 16u }) {
        auto written = corvo::JSONDataWithOptions(value, serializeOptions);
        check(written != nullptr);
        ns::Id again = corvo::CRJSONDecoder(options & 4u).objectWithData(written);
        check(again && ns::isEqual(value, again));
    }
    return 0;
}
