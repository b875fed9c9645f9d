// The two general-purpose C++ JSON libraries every JSON benchmark here is measured against,
// reading (DOM) and writing the shared reply corpus. Each benchmark program registers them.
#pragma once

#include "bench/base/json/reply_corpus.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

namespace bench_json {

// Throughput in bytes of the corpus's JSON text.
inline void finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().bytes));
    state.counters["replies"] = static_cast<double>(corpus().replies.size());
}

// Reads every reply with `read` each iteration; a reply it refuses (a null value) ends the
// benchmark with `refusal`.
template <typename Read>
void readEveryReply(benchmark::State& state, Read&& read, const char* refusal)
{
    for (auto _ : state) {
        for (const auto& reply : corpus().replies) {
            auto value = read(reply);
            if (!value)
                state.SkipWithError(refusal);
            benchmark::DoNotOptimize(value);
        }
    }
    finish(state);
}

// Every reply read once by `read`: the values the writing benchmarks write.
template <typename Read>
auto readAllReplies(Read&& read)
{
    std::vector<decltype(read(corpus().replies.front()))> values;
    for (const auto& reply : corpus().replies)
        values.push_back(read(reply));
    return values;
}

inline void BM_Parse_Nlohmann(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& reply : corpus().replies)
            benchmark::DoNotOptimize(nlohmann::json::parse(reply));
    finish(state);
}

inline void BM_Parse_RapidJsonDom(benchmark::State& state)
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

inline void BM_Write_Nlohmann(benchmark::State& state)
{
    std::vector<nlohmann::json> values;
    for (const auto& reply : corpus().replies)
        values.push_back(nlohmann::json::parse(reply));
    for (auto _ : state)
        for (const auto& value : values)
            benchmark::DoNotOptimize(value.dump());
    finish(state);
}

inline void BM_Write_RapidJsonDom(benchmark::State& state)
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

} // namespace bench_json
