// The kit's parser on arbitrary text, with and without a nesting limit. Beyond "no crash": a
// failure leaves a trace whose last error is the outermost, and whatever parses writes (compact
// and human-readable) to text that parses to an equal value.
#include "fuzz/fuzz_check.h"
#include "partner-kit/json/crosdksvc_json.h"

#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <string>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool unlimited = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    corvo::CROSDKSVCJSONParser parser;
    if (unlimited)
        parser.setMaxDepth(0);
    ns::Id value = parser.fragmentWithString(text);
    if (!value) {
        check(!parser.errorTrace().empty());
        for (size_t i = 1; i < parser.errorTrace().size(); ++i)
            check(parser.errorTrace()[i]->underlyingError() == parser.errorTrace()[i - 1]);
        return 0;
    }
    check(parser.errorTrace().empty());
    for (bool humanReadable : { false, true }) {
        corvo::CROSDKSVCJSONWriter writer;
        writer.setHumanReadable(humanReadable);
        if (unlimited)
            writer.setMaxDepth(0);
        auto written = writer.stringWithFragment(value);
        check(written != nullptr);
        corvo::CROSDKSVCJSONParser again;
        again.setMaxDepth(0);
        check(ns::isEqual(again.fragmentWithString(written), value));
    }
    return 0;
}
