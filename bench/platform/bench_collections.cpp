// Dictionary lookup against std::unordered_map with the same keys: by text (the way parsed
// replies are read) and by String object.
#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Keys share one prefix and differ only in their trailing number, e.g. index 7 gives
// "express_field_7".
std::vector<std::string> makeKeys(size_t count)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i)
        keys.push_back(ns::format("express_field_%zu", i));
    return keys;
}

void BM_DictionaryLookupByText(benchmark::State& state)
{
    // range(0) is the key count, one of 5, 50 or 5000.
    auto keys = makeKeys(static_cast<size_t>(state.range(0)));
    auto dictionary = ns::MutableDictionary::create();
    for (size_t i = 0; i < keys.size(); ++i)
        dictionary->setObject(ns::num(static_cast<int>(i)), keys[i]);
    size_t i = 0;
    for (auto _ : state) {
        // Looks up by a string_view over the stored text, the way parsed replies are read.
        benchmark::DoNotOptimize(dictionary->objectForKey(std::string_view(keys[i])));
        // Cycles round-robin through the keys, so every lookup hits; with 5 keys i runs 0 to 4 and
        // back to 0.
        i = (i + 1) % keys.size();
    }
}

void BM_DictionaryLookupByString(benchmark::State& state)
{
    auto keys = makeKeys(static_cast<size_t>(state.range(0)));
    // The String keys are built before timing, so the loop measures only lookup by object; the
    // dictionary is still filled from text.
    std::vector<ns::Id> strings;
    auto dictionary = ns::MutableDictionary::create();
    for (size_t i = 0; i < keys.size(); ++i) {
        strings.push_back(ns::str(keys[i]));
        dictionary->setObject(ns::num(static_cast<int>(i)), keys[i]);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dictionary->objectForKey(strings[i]));
        i = (i + 1) % keys.size();
    }
}

void BM_UnorderedMapLookup(benchmark::State& state)
{
    auto keys = makeKeys(static_cast<size_t>(state.range(0)));
    // Same keys and values as the dictionary rows, so only the container differs.
    std::unordered_map<std::string, ns::Id> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], ns::num(static_cast<int>(i)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 1) % keys.size();
    }
}

} // namespace

BENCHMARK(BM_DictionaryLookupByText)->Arg(5)->Arg(50)->Arg(5000);
BENCHMARK(BM_DictionaryLookupByString)->Arg(5)->Arg(50)->Arg(5000);
BENCHMARK(BM_UnorderedMapLookup)->Arg(5)->Arg(50)->Arg(5000);
