// The kit's two JSON codecs beside two general-purpose C++ JSON libraries (DOM reading and
// writing) over the same 1 MB of service replies as the service codec's benchmark. Throughput is
// in bytes of JSON text. Goals: the fast decoder at least 0.7 of RapidJSON's DOM; the parser with
// decimal numbers at least nlohmann's.
#include "bench/base/json/baselines.h"
#include "partner-kit/json/cr_json_fast.h"
#include "partner-kit/json/crosdksvc_json.h"

#include "platform/foundation/data.h"

#include <benchmark/benchmark.h>

namespace {

using bench_json::corpus;
using bench_json::readAllReplies;
using bench_json::readEveryReply;
using bench_json::writeEveryValue;
using bench_json::BM_Parse_Nlohmann;
using bench_json::BM_Parse_RapidJsonDom;
using bench_json::BM_Parse_RapidJsonDomValidating;
using bench_json::BM_Write_Nlohmann;
using bench_json::BM_Write_RapidJsonDom;

void BM_Decode_KitJsonFast(benchmark::State& state)
{
    corvo::CRJSONDecoder decoder; // one decoder with its cache, as a caller keeps it
    readEveryReply(state, [&](const std::string& reply) { return decoder.objectWithUTF8String(reply.data(), reply.size()); }, "the decoder refused a reply");
}

void BM_Encode_KitJsonFast(benchmark::State& state)
{
    corvo::CRJSONDecoder decoder;
    const auto values = readAllReplies([&](const std::string& reply) { return decoder.objectWithUTF8String(reply.data(), reply.size()); });
    writeEveryValue(state, values, [](const auto& value) { benchmark::DoNotOptimize(corvo::JSONDataWithOptions(value, 0)); });
}

void BM_Parse_KitParser(benchmark::State& state)
{
    readEveryReply(
        state,
        [](const std::string& reply) {
            corvo::CROSDKSVCJSONParser parser; // a fresh parser per reply, as its callers make one
            return parser.objectWithString(reply);
        },
        "the parser refused a reply");
}

void BM_Write_KitWriter(benchmark::State& state)
{
    const auto values = readAllReplies([](const std::string& reply) { return corvo::CROSDKSVCJSONParser().objectWithString(reply); });
    writeEveryValue(state, values, [](const auto& value) { benchmark::DoNotOptimize(corvo::CROSDKSVCJSONWriter().stringWithObject(value)); });
}

} // namespace

BENCHMARK(BM_Decode_KitJsonFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_KitParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDomValidating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_KitJsonFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_KitWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJsonDom)->Unit(benchmark::kMillisecond);
