// The two general-purpose C++ JSON libraries every JSON benchmark here is measured against,
// reading (DOM) and writing the shared reply corpus. Each benchmark program registers them.
// nlohmann checks UTF-8 as it reads; RapidJSON does so only when asked, so it reads both ways.
#pragma once

#include "bench/base/json/reply_corpus.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

// Our readers and writers scan text sixteen bytes at a time wherever the target has SSE2 (every
// x86-64); RapidJSON does so only when asked. The peer gets the same instructions as ours,
// whatever the build targets.
#if defined(__SSE4_2__) && !defined(RAPIDJSON_SSE42)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__) && !defined(RAPIDJSON_SSE2) && !defined(RAPIDJSON_SSE42)
#define RAPIDJSON_SSE2
#endif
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

// One timed pass over the corpus, out of line so that an instruction count can take the timed
// passes alone: valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*timedPass*'.
template <typename Pass>
[[gnu::noinline]] void timedPass(Pass& pass)
{
    pass();
}

// `pass` once untimed, then once per iteration. The untimed pass makes the corpus, grows the
// heap and fills whatever a caller keeps between replies (a decoder's cache), for the peers as
// for ours: every side is timed as in a program that has been running, not its first reply.
template <typename Pass>
void runPasses(benchmark::State& state, Pass&& pass)
{
    pass();
    for (auto _ : state)
        timedPass(pass);
    finish(state);
}

// Reads every reply with `read` each pass; a reply it refuses (a null value) ends the benchmark
// with `refusal`.
template <typename Read>
void readEveryReply(benchmark::State& state, Read&& read, const char* refusal)
{
    runPasses(state, [&] {
        for (const auto& reply : corpus().replies) {
            auto value = read(reply);
            if (!value)
                state.SkipWithError(refusal);
            benchmark::DoNotOptimize(value);
        }
    });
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

// Writes each of `values` with `write` each pass.
template <typename Value, typename Write>
void writeEveryValue(benchmark::State& state, const std::vector<Value>& values, Write&& write)
{
    runPasses(state, [&] {
        for (const auto& value : values)
            write(value);
    });
}

inline void BM_Parse_Nlohmann(benchmark::State& state)
{
    runPasses(state, [] {
        for (const auto& reply : corpus().replies)
            benchmark::DoNotOptimize(nlohmann::json::parse(reply));
    });
}

template <unsigned ParseFlags>
void parseWithRapidJson(benchmark::State& state)
{
    runPasses(state, [&] {
        for (const auto& reply : corpus().replies) {
            rapidjson::Document document;
            document.Parse<ParseFlags>(reply.data(), reply.size());
            if (document.HasParseError())
                state.SkipWithError("RapidJSON refused a reply");
            benchmark::DoNotOptimize(document);
        }
    });
}

// RapidJSON's default: strings are copied without checking that they are well-formed UTF-8.
inline void BM_Parse_RapidJsonDom(benchmark::State& state)
{
    parseWithRapidJson<rapidjson::kParseDefaultFlags>(state);
}

// With its encoding check, as all our readers refuse malformed UTF-8: the like-for-like peer of
// our readers.
inline void BM_Parse_RapidJsonDomValidating(benchmark::State& state)
{
    parseWithRapidJson<rapidjson::kParseValidateEncodingFlag>(state);
}

inline void BM_Write_Nlohmann(benchmark::State& state)
{
    const auto values = readAllReplies([](const std::string& reply) { return nlohmann::json::parse(reply); });
    writeEveryValue(state, values, [](const nlohmann::json& value) { benchmark::DoNotOptimize(value.dump()); });
}

inline void BM_Write_RapidJsonDom(benchmark::State& state)
{
    std::vector<rapidjson::Document> values(corpus().replies.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i].Parse(corpus().replies[i].data(), corpus().replies[i].size());
    writeEveryValue(state, values, [](const rapidjson::Document& value) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    });
}

} // namespace bench_json
