// The fast decoder on arbitrary bytes, under each parse option. Beyond "no crash": a decoder
// that has cached thousands of earlier inputs decodes exactly as a fresh one, mutable and
// immutable decoding agree, and whatever decodes encodes (compact and pretty) to text that
// decodes to an equal value.
#include "fuzz/fuzz_check.h"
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

    static base::jsonfast::JSONDecoder longLived[16] = { base::jsonfast::JSONDecoder(0), base::jsonfast::JSONDecoder(1), base::jsonfast::JSONDecoder(2),
        base::jsonfast::JSONDecoder(3), base::jsonfast::JSONDecoder(4), base::jsonfast::JSONDecoder(5), base::jsonfast::JSONDecoder(6),
        base::jsonfast::JSONDecoder(7), base::jsonfast::JSONDecoder(8), base::jsonfast::JSONDecoder(9), base::jsonfast::JSONDecoder(10),
        base::jsonfast::JSONDecoder(11), base::jsonfast::JSONDecoder(12), base::jsonfast::JSONDecoder(13), base::jsonfast::JSONDecoder(14),
        base::jsonfast::JSONDecoder(15) };
    base::jsonfast::JSONDecoder fresh(options);
    std::shared_ptr<ns::Error> freshError, cachedError;
    ns::Id value = fresh.objectWithUTF8String(bytes, input.size(), &freshError);
    ns::Id cached = longLived[options].objectWithUTF8String(bytes, input.size(), &cachedError);
    check((value != nullptr) == (cached != nullptr));
    check((value == nullptr) == (freshError != nullptr));
    if (!value) {
        check(freshError->localizedDescription() == cachedError->localizedDescription());
        return 0;
    }
    check(ns::isEqual(value, cached));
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
