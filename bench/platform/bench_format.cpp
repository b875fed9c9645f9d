// ns::format beside snprintf on formats the system uses, each pair side by side.
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// snprintf into a std::string, as a caller without ns::format would write it.
template <class... Args>
std::string printed(const char* format, Args... args)
{
    // The result is returned with snprintf's count as its length, which excludes the terminating
    // null.
    char buffer[256];
    int size = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, static_cast<size_t>(size));
}

// Built once at namespace scope, so neither side pays for creating the strings.
const auto orderId = ns::str("SF1024338812");
const auto baseURL = ns::str("https://tracking.example.test/api");
const auto path = ns::str("query");

void formatIntObject(benchmark::State& state)
{
    // Incremented inside the call, so the argument differs every round.
    int index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ns::format("%d%@", ++index, orderId));
}
void snprintfIntString(benchmark::State& state)
{
    int index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(printed("%d%s", ++index, orderId->UTF8String()));
}

void formatURL(benchmark::State& state)
{
    int page = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ns::format("%@/%@?k=%d", baseURL, path, ++page));
}
void snprintfURL(benchmark::State& state)
{
    int page = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(printed("%s/%s?k=%d", baseURL->UTF8String(), path->UTF8String(), ++page));
}

void formatFixed(benchmark::State& state)
{
    // Starts at 12.345 and grows by 0.01 each round, so every call rounds a new value to two
    // places.
    double price = 12.345;
    for (auto _ : state)
        benchmark::DoNotOptimize(ns::format("%.2f", price += 0.01));
}
void snprintfFixed(benchmark::State& state)
{
    double price = 12.345;
    for (auto _ : state)
        benchmark::DoNotOptimize(printed("%.2f", price += 0.01));
}

void formatHex(benchmark::State& state)
{
    // Grows by 7 each round and is padded to eight hex digits: the first call formats 0x5ef4 as
    // "00005ef4".
    unsigned long value = 0x5eed;
    for (auto _ : state)
        benchmark::DoNotOptimize(ns::format("%08lx", value += 7));
}
void snprintfHex(benchmark::State& state)
{
    unsigned long value = 0x5eed;
    for (auto _ : state)
        benchmark::DoNotOptimize(printed("%08lx", value += 7));
}

} // namespace

// Each ns::format row is registered directly before its snprintf partner so results sit side by
// side.
BENCHMARK(formatIntObject);
BENCHMARK(snprintfIntString);
BENCHMARK(formatURL);
BENCHMARK(snprintfURL);
BENCHMARK(formatFixed);
BENCHMARK(snprintfFixed);
BENCHMARK(formatHex);
BENCHMARK(snprintfHex);
