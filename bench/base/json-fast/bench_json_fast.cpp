// The fast decoder and encoder beside two general-purpose C++ JSON libraries (DOM reading and
// writing) over the same 1 MB of service replies as the service codec's benchmark, and the
// heap allocations one small reply costs. Throughput is in bytes of JSON text.
#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"
#include "bench/base/json/baselines.h"

#include "platform/foundation/data.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {

// This thread's allocations: a plain count, so that counting taxes no timed allocation with a
// locked add (the peer's DOM allocates through malloc and would not pay it).
constinit thread_local uint64_t allocations = 0;

} // namespace

void* operator new(size_t size)
{
    ++allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
// The pair of operator new above: GCC cannot see that and warns where it inlines these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

using bench_json::corpus;
using bench_json::readAllReplies;
using bench_json::readEveryReply;
using bench_json::runPasses;
using bench_json::writeEveryValue;
using bench_json::BM_Parse_Nlohmann;
using bench_json::BM_Parse_RapidJsonDom;
using bench_json::BM_Parse_RapidJsonDomValidating;
using bench_json::BM_Write_Nlohmann;
using bench_json::BM_Write_RapidJsonDom;

void BM_Decode_JsonFast(benchmark::State& state)
{
    base::jsonfast::JSONDecoder decoder; // one decoder, as a client keeps it, with its cache
    readEveryReply(state, [&](const std::string& reply) { return decoder.objectWithUTF8String(reply.data(), reply.size()); }, "the decoder refused a reply");
}

void BM_Decode_JsonFast_FreshDecoder(benchmark::State& state)
{
    runPasses(state, [] {
        for (const auto& reply : corpus().replies) {
            base::jsonfast::JSONDecoder decoder;
            benchmark::DoNotOptimize(decoder.objectWithUTF8String(reply.data(), reply.size()));
        }
    });
}

void BM_Encode_JsonFast(benchmark::State& state)
{
    base::jsonfast::JSONDecoder decoder;
    const auto values = readAllReplies([&](const std::string& reply) { return decoder.objectWithUTF8String(reply.data(), reply.size()); });
    writeEveryValue(state, values, [](const auto& value) {
        auto data = base::jsonfast::JFSerializer::serializeObject(value, 0, base::jsonfast::JFEncodeToData, nullptr, nullptr, {}, nullptr);
        benchmark::DoNotOptimize(data);
    });
}

constexpr std::string_view smallReply = "{\"code\":0,\"msg\":\"\",\"cmd\":\"query.exnum\",\"time\":1364189125,\"data\":{\"no\":\"AB123456789CN\",\"state\":1,\"signed\":false}}";

// Heap allocations of one small reply once the decoder is warm: the values it had to make.
void BM_SmallReply_Allocations(benchmark::State& state)
{
    base::jsonfast::JSONDecoder decoder;
    ns::Id warm = decoder.objectWithUTF8String(smallReply.data(), smallReply.size());
    uint64_t decodeAllocations = 0, encodeAllocations = 0, documents = 0;
    for (auto _ : state) {
        uint64_t before = allocations;
        ns::Id value = decoder.objectWithUTF8String(smallReply.data(), smallReply.size());
        uint64_t between = allocations;
        auto data = base::jsonfast::JFSerializer::serializeObject(value, 0, base::jsonfast::JFEncodeToData, nullptr, nullptr, {}, nullptr);
        uint64_t after = allocations;
        benchmark::DoNotOptimize(data);
        decodeAllocations += between - before;
        encodeAllocations += after - between;
        ++documents;
    }
    state.counters["decode_allocs_per_doc"] = static_cast<double>(decodeAllocations) / static_cast<double>(documents);
    state.counters["encode_allocs_per_doc"] = static_cast<double>(encodeAllocations) / static_cast<double>(documents);
}

} // namespace

BENCHMARK(BM_Decode_JsonFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_JsonFast_FreshDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDomValidating)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_JsonFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallReply_Allocations);
