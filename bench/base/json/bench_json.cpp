// The service JSON codec beside two general-purpose C++ JSON libraries (DOM reading and
// writing), over about 1 MB of generated service replies: courier lists, news lists and
// query replies with 50 progress lines each, every one in the service's envelope
// {"code":0,"msg":"","cmd":...,"time":...,"data":...}. Throughput is in bytes of JSON text.
#include "base/json/svc_json_parser.h"
#include "base/json/svc_json_writer.h"
#include "bench/base/json/reply_corpus.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_json::corpus;

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().bytes));
    state.counters["replies"] = static_cast<double>(corpus().replies.size());
}

void BM_Parse_Svc(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& reply : corpus().replies) {
            base::SvcJsonParser parser;
            ns::Id value = parser.objectWithBytes(reply);
            if (!value)
                state.SkipWithError(parser.error().c_str());
            benchmark::DoNotOptimize(value);
        }
    }
    finish(state);
}

void BM_Parse_Nlohmann(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& reply : corpus().replies)
            benchmark::DoNotOptimize(nlohmann::json::parse(reply));
    finish(state);
}

void BM_Parse_RapidJsonDom(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& reply : corpus().replies) {
            rapidjson::Document document;
            document.Parse(reply.data(), reply.size());
            if (document.HasParseError())
                state.SkipWithError("RapidJSON refused a reply");
            benchmark::DoNotOptimize(document);
        }
    }
    finish(state);
}

void BM_Write_Svc(benchmark::State& state)
{
    std::vector<ns::Id> values;
    for (const auto& reply : corpus().replies)
        values.push_back(base::SvcJsonParser().objectWithBytes(reply));
    for (auto _ : state) {
        for (const auto& value : values) {
            base::SvcJsonWriter writer;
            auto text = writer.bytesWithObject(value);
            benchmark::DoNotOptimize(text);
        }
    }
    finish(state);
}

void BM_Write_Nlohmann(benchmark::State& state)
{
    std::vector<nlohmann::json> values;
    for (const auto& reply : corpus().replies)
        values.push_back(nlohmann::json::parse(reply));
    for (auto _ : state)
        for (const auto& value : values)
            benchmark::DoNotOptimize(value.dump());
    finish(state);
}

void BM_Write_RapidJsonDom(benchmark::State& state)
{
    std::vector<rapidjson::Document> values(corpus().replies.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i].Parse(corpus().replies[i].data(), corpus().replies[i].size());
    for (auto _ : state) {
        for (const auto& value : values) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            value.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_Parse_Svc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Svc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RapidJsonDom)->Unit(benchmark::kMillisecond);
