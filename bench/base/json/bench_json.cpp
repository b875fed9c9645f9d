// The service JSON codec beside two general-purpose C++ JSON libraries (DOM reading and
// writing), over about 1 MB of generated service replies: courier lists, news lists and
// query replies with 50 progress lines each, every one in the service's envelope
// {"code":0,"msg":"","cmd":...,"time":...,"data":...}. Throughput is in bytes of JSON text.
#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"
#include "bench/base/json/baselines.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_json::corpus;
using bench_json::readAllReplies;
using bench_json::runPasses;
using bench_json::writeEveryValue;
using bench_json::BM_Parse_Nlohmann;
using bench_json::BM_Parse_RapidJsonDom;
using bench_json::BM_Parse_RapidJsonDomValidating;
using bench_json::BM_Write_Nlohmann;
using bench_json::BM_Write_RapidJsonDom;

void BM_Parse_Svc(benchmark::State& state)
{
    runPasses(state, [&] {
        for (const auto& reply : corpus().replies) {
            base::SvcJsonParser parser;
            ns::Id value = parser.objectWithBytes(reply);
            if (!value)
                state.SkipWithError(parser.error().c_str());
            benchmark::DoNotOptimize(value);
        }
    });
}

void BM_Write_Svc(benchmark::State& state)
{
    const auto values = readAllReplies([](const std::string& reply) { return base::SvcJsonParser().objectWithBytes(reply); });
    writeEveryValue(state, values, [](const auto& value) {
        base::SvcJsonWriter writer;
        auto text = writer.bytesWithObject(value);
        benchmark::DoNotOptimize(text);
    });
}

} // namespace

BENCHMARK(BM_Parse_Svc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDomValidating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Svc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJsonDom)->Unit(benchmark::kMillisecond);
