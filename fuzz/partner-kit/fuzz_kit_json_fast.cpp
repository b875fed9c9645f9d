// The kit's fast decoder on arbitrary bytes, its parse options taken from the first byte.
// Whatever decodes is written again by the kit's encoder (compact, pretty, escaped) and decodes
// to an equal value; a long-lived decoder with its cache agrees with a fresh one.
#include "fuzz/fuzz_check.h"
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

    static corvo::CRJSONDecoder longLived[16] = { corvo::CRJSONDecoder(0), corvo::CRJSONDecoder(1), corvo::CRJSONDecoder(2), corvo::CRJSONDecoder(3),
        corvo::CRJSONDecoder(4), corvo::CRJSONDecoder(5), corvo::CRJSONDecoder(6), corvo::CRJSONDecoder(7), corvo::CRJSONDecoder(8),
        corvo::CRJSONDecoder(9), corvo::CRJSONDecoder(10), corvo::CRJSONDecoder(11), corvo::CRJSONDecoder(12), corvo::CRJSONDecoder(13),
        corvo::CRJSONDecoder(14), corvo::CRJSONDecoder(15) };
    corvo::CRJSONDecoder fresh(options);
    std::shared_ptr<ns::Error> freshError, cachedError;
    ns::Id value = fresh.objectWithUTF8String(bytes, input.size(), &freshError);
    ns::Id cached = longLived[options].objectWithUTF8String(bytes, input.size(), &cachedError);
    check((value != nullptr) == (cached != nullptr));
    check((value == nullptr) == (freshError != nullptr));
    if (!value) {
        check(freshError->domain() == corvo::CRJFErrorDomain);
        check(freshError->localizedDescription() == cachedError->localizedDescription());
        return 0;
    }
    check(ns::isEqual(value, cached));
    for (unsigned serializeOptions : { 0u, 1u, 2u | 16u }) {
        auto written = corvo::JSONDataWithOptions(value, serializeOptions);
        check(written != nullptr);
        ns::Id again = corvo::CRJSONDecoder(options & 4u).objectWithData(written);
        check(again && ns::isEqual(value, again));
    }
    return 0;
}
