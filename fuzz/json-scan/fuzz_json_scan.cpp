// The lenient scanner on arbitrary bytes (any encoding it detects), with and without a null
// object and strict escapes. Beyond "no crash": whatever it reads, the statistics serializer
// writes, and the scanner reads that text back to an equal value.
#include "fuzz/fuzz_check.h"
#include "base/json-scan/scan_json_deserializer.h"
#include "base/json-scan/scan_json_serializer.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

#include <cstdint>
#include <cstdlib>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    auto input = ns::Data::withBytes(data + 1, size - 1);

    base::jsonscan::ScanJSONDeserializer deserializer;
    if (settings & 1)
        deserializer.setNullObject(nullptr);
    deserializer.scanner()->setStrictEscapeCodes(settings & 2);
    if (settings & 4)
        deserializer.setAllowedEncoding(ns::StringEncoding::Latin1);
    std::shared_ptr<ns::Error> error;
    ns::Id value = (settings & 8) ? deserializer.deserializeAsArray(input, &error) : deserializer.deserialize(input, &error);
    // A null at the top is nil without an error when the null object is nil.
    check(value || error || (settings & 1));
    check(!(value && error));
    if (!value)
        return 0;

    auto written = base::jsonscan::ScanJSONSerializer().serializeObject(value, &error);
    check(written != nullptr);
    ns::Id again = base::jsonscan::ScanJSONDeserializer().deserialize(written);
    check(again && ns::isEqual(value, again));
    return 0;
}
