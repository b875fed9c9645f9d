// Keyed archiving of 10,000 small records against libplist alone building, writing and
// parsing the same records as a plain binary property list, the yardstick archives are held
// to (at most 1.5 times as long). The middle rows (our property-list layer on the same tree)
// separate what the archive layout costs from what the values cost.
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <string>

namespace {

// Each record builder and benchmark reads this count, so both trees hold the same records and
// SetItemsProcessed reports records per second.
constexpr int recordCount = 10000;

std::string orderNumber(int i)
{
    // The offset keeps every number ten digits long for any index below recordCount, so i = 42
    // gives "SF1000000042".
    return "SF" + std::to_string(1000000000 + i);
}

// Four fields per record, as a tracking list keeps them.
std::shared_ptr<ns::Array> records()
{
    // Built with the same four keys and values as libplistRecords, so both sides write equal
    // content; 0.25 steps keep every price exact in binary.
    auto list = ns::MutableArray::create();
    for (int i = 0; i < recordCount; ++i)
        list->addObject(ns::Dictionary::create({
            { "number", ns::str(orderNumber(i)) },
            { "count", ns::num(i) },
            { "price", ns::num(i * 0.25) },
            { "paid", ns::boolean(i % 2 == 0) },
        }));
    return list;
}

// The caller owns the returned tree and must release it with plist_free; counts are stored as
// unsigned integers here.
plist_t libplistRecords()
{
    plist_t list = plist_new_array();
    for (int i = 0; i < recordCount; ++i) {
        plist_t record = plist_new_dict();
        plist_dict_set_item(record, "number", plist_new_string(orderNumber(i).c_str()));
        plist_dict_set_item(record, "count", plist_new_uint(static_cast<uint64_t>(i)));
        plist_dict_set_item(record, "price", plist_new_real(i * 0.25));
        plist_dict_set_item(record, "paid", plist_new_bool(i % 2 == 0));
        // Once appended, the record belongs to the array, so freeing the list frees every record
        // with it.
        plist_array_append_item(list, record);
    }
    return list;
}

void KeyedArchiveWrite(benchmark::State& state)
{
    // The tree is built once outside the loop, so only archiving is timed.
    auto root = records();
    size_t bytes = 0;
    for (auto _ : state) {
        auto data = ns::KeyedArchiver::archivedDataWithRootObject(root);
        // Overwritten each round, so the counter reports the size of the last archive.
        bytes = data->length();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

void KeyedArchiveRead(benchmark::State& state)
{
    // The archive is made once before timing; the loop measures unarchiving alone.
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(records());
    for (auto _ : state) {
        auto root = ns::KeyedUnarchiver::unarchiveObjectWithData(*data);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}

void PropertyListWrite(benchmark::State& state)
{
    auto root = records();
    size_t bytes = 0;
    for (auto _ : state) {
        // Binary format, the same layout libplist writes in the rows below.
        auto data = ns::PropertyListSerialization::dataWithPropertyList(root, ns::PropertyListFormat::Binary);
        bytes = data->length();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

void PropertyListRead(benchmark::State& state)
{
    auto data = ns::PropertyListSerialization::dataWithPropertyList(records(), ns::PropertyListFormat::Binary);
    for (auto _ : state) {
        auto root = ns::PropertyListSerialization::propertyListWithData(*data);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}

// libplist alone: build the tree and write it, as the two rows above do together.
void LibplistBuildAndWrite(benchmark::State& state)
{
    uint32_t bytes = 0;
    for (auto _ : state) {
        plist_t root = libplistRecords();
        char* out = nullptr;
        // libplist allocates the output buffer; it must go back through plist_to_bin_free, and the
        // tree is freed each round so memory does not grow across iterations.
        plist_to_bin(root, &out, &bytes);
        benchmark::DoNotOptimize(out);
        plist_to_bin_free(out);
        plist_free(root);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

void LibplistParse(benchmark::State& state)
{
    // The bytes are produced once and the source tree freed before timing, leaving only parsing in
    // the loop.
    plist_t tree = libplistRecords();
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bytes, &length);
    plist_free(tree);
    for (auto _ : state) {
        plist_t root = nullptr;
        // Reset each round so plist_from_memory fills a fresh root that is freed right after.
        plist_from_memory(bytes, length, &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
    // The buffer outlives the loop because every round parses from it.
    plist_to_bin_free(bytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
}

} // namespace

BENCHMARK(KeyedArchiveWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedArchiveRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyListWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyListRead)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistBuildAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistParse)->Unit(benchmark::kMillisecond);
