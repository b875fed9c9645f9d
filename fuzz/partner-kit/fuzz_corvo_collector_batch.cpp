// The report collector's reading of a batch on arbitrary bodies, enciphered as the reporter
// would, with each content encoding. Beyond "no crash": a batch is either refused with a reason
// or an array of objects.
#include "corvo_collector.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <string>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* encodings[] = { "rc4", "rc4,gzip", "gzip", "" };
    const std::map<std::string, std::string> headers { { "connection", "keep-alive" }, { "content-type", "json" },
        { "content-encoding", encodings[data[0] & 3] } };
    const std::string plain(reinterpret_cast<const char*>(data + 1), size - 1);
    auto reading = corvo_collector::readBatch(headers, corvo_collector::rc4(plain));
    check(reading.events.has_value() != !reading.refusal.empty());
    if (reading.events) {
        check(reading.events->is_array());
        for (const auto& event : *reading.events)
            check(event.is_object());
    }
    return 0;
}
