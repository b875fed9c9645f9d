// The lenient scanner over the service-reply corpus as UTF-8 and as UTF-16 (converted to UTF-8
// first), and the statistics serializer writing the scanned values. Throughput is in bytes of
// the UTF-8 JSON text.
#include "base/json-scan/scan_json_deserializer.h"
#include "base/json-scan/scan_json_serializer.h"
#include "bench/base/json/reply_corpus.h"

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <benchmark/benchmark.h>

namespace {

using bench_json::corpus;

// Throughput is always the corpus's UTF-8 byte count, so the UTF-16 case is rated against the same
// figure even though its documents hold a different number of bytes.
void finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().bytes));
}

// Each reply goes through an ns::String into the requested encoding before any timing. The timed
// loops then see only deserialization.
std::vector<std::shared_ptr<ns::Data>> encoded(ns::StringEncoding encoding)
{
    std::vector<std::shared_ptr<ns::Data>> documents;
    for (const auto& reply : corpus().replies)
        documents.push_back(ns::String::create(reply)->dataUsingEncoding(encoding));
    return documents;
}

void scan(benchmark::State& state, ns::StringEncoding encoding)
{
    const auto documents = encoded(encoding);
    // One deserializer serves every document and every iteration.
    base::jsonscan::ScanJSONDeserializer deserializer;
    for (auto _ : state) {
        for (const auto& document : documents) {
            ns::Id value = deserializer.deserialize(document);
            // A null value means the reply was refused. SkipWithError marks the run failed, but
            // the rest of this pass is still read.
            if (!value)
                state.SkipWithError("the scanner refused a reply");
            benchmark::DoNotOptimize(value);
        }
    }
    finish(state);
}

void BM_Scan_UTF8(benchmark::State& state) { scan(state, ns::StringEncoding::UTF8); }
void BM_Scan_UTF16LE(benchmark::State& state) { scan(state, ns::StringEncoding::UTF16LE); }

void BM_Serialize(benchmark::State& state)
{
    std::vector<ns::Id> values;
    for (const auto& document : encoded(ns::StringEncoding::UTF8))
        values.push_back(base::jsonscan::ScanJSONDeserializer().deserialize(document));
    base::jsonscan::ScanJSONSerializer serializer;
    for (auto _ : state)
        for (const auto& value : values)
            benchmark::DoNotOptimize(serializer.serializeObject(value));
    finish(state);
}

} // namespace

BENCHMARK(BM_Scan_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_UTF16LE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);
