// The order store's save and load of 1,000 orders x 5 courier numbers x 20 tracking lines,
// against libplist alone writing and reading the same values as a plain binary property list.
// Both sides replace the file the same way (temporary file, fsync, rename) and read it whole;
// the libplist side reads the values back into plain structures, as the store reads them into
// model objects. Goal: the store within 1.5 times libplist's time.
#include "core/stores/order_catalog.h"
#include "tools/folder-support/temporary_folder.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 1,000 orders times 5 numbers makes 5,000 numbers; times 20 lines makes 100,000 tracking lines
// per save or load.
constexpr int OrderCount = 1000;
constexpr int NumbersPerOrder = 5;
constexpr int LinesPerNumber = 20;

struct Line {
    std::string text;
    int32_t time;
};
// Brace initialisation fills these structures by position in orders() and LibplistLoad, so the
// field order must not change.
struct Number {
    std::string exid, exnum, msg;
    int32_t status, time;
    signed char updating, read, isnew;
    std::vector<Line> lines;
};
struct Order {
    std::string orderID, title;
    signed char done;
    int32_t step;
    double time;
    std::vector<Number> numbers;
};

// Built once, on the first call. For o = 3: orderID "2013000003", done 1, step 3, time
// 399686403.0. Its number n = 2 gets exnum "SF1000000032" (1000000000 + 30 + 2) and status 2. Only
// n = 0 is read, and only n = 1 is new. Tracking lines are 3,600 seconds apart.
const std::vector<Order>& orders()
{
    static const std::vector<Order> list = [] {
        std::vector<Order> generated;
        for (int o = 0; o < OrderCount; ++o) {
            Order order { std::to_string(2013000000 + o), "海淘订单 " + std::to_string(o), char(o % 2), o % 5, 399686400.0 + o, {} };
            for (int n = 0; n < NumbersPerOrder; ++n) {
                Number number { "courier" + std::to_string(n), "SF" + std::to_string(1000000000LL + o * 10 + n), "正常", n % 4,
                    1378000000 + o, 0, char(n == 0), char(n == 1), {} };
                for (int l = 0; l < LinesPerNumber; ++l)
                    number.lines.push_back({ "快件已到达 深圳转运中心 第" + std::to_string(l) + "站", 1378000000 + l * 3600 });
                order.numbers.push_back(std::move(number));
            }
            generated.push_back(std::move(order));
        }
        return generated;
    }();
    return list;
}

// Builds the store's model objects from the same data, outside any timing loop. Each order owns a
// mutable array of numbers, and each number owns a mutable array of progress lines.
std::vector<std::shared_ptr<core::OrderBindObject>> modelOrders()
{
    std::vector<std::shared_ptr<core::OrderBindObject>> list;
    for (const auto& source : orders()) {
        auto order = core::OrderBindObject::create();
        order->order()->setOrderID(ns::str(source.orderID));
        order->order()->setTitle(ns::str(source.title));
        order->setStep(source.step);
        order->setTime(source.time);
        auto numbers = ns::MutableArray::create();
        for (const auto& sourceNumber : source.numbers) {
            auto number = core::SubExpress::create();
            number->setExid(ns::str(sourceNumber.exid));
            number->setExnum(ns::str(sourceNumber.exnum));
            number->setMsg(ns::str(sourceNumber.msg));
            number->setStatus(sourceNumber.status);
            number->setTime(sourceNumber.time);
            number->setRead(sourceNumber.read);
            number->setIsnew(sourceNumber.isnew);
            auto lines = ns::MutableArray::create();
            for (const auto& sourceLine : sourceNumber.lines) {
                auto line = core::ExProgress::create();
                line->setText(ns::str(sourceLine.text));
                line->setTime(sourceLine.time);
                lines->addObject(line);
            }
            number->setExProgress(lines);
            numbers->addObject(number);
        }
        order->setSubExpressArray(numbers);
        list.push_back(order);
    }
    return list;
}

// One sandbox for the whole run, removed at exit.
void useSandbox()
{
    // The path is kept in a static, so later calls only set the sandbox root again.
    static const folder_support::TemporaryFolder folder("bench-orders");
    ns::sandbox::setRoot(folder.path());
}

// A file separate from the store's archive, so the two sides never read each other's output.
std::string plainFile()
{
    return ns::sandbox::documentsDirectory() + "/orders.plist";
}

// The shared catalog is reset and filled once. Each iteration then saves the same in-memory list,
// so only saveList is timed. The bytes counter reports the archive size after the last save.
void StoreSave(benchmark::State& state)
{
    useSandbox();
    core::OrderCatalog::resetSharedOrderCatalog();
    auto catalog = core::OrderCatalog::sharedOrderCatalog();
    catalog->setOrderList(modelOrders());
    for (auto _ : state) {
        if (!catalog->saveList())
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(core::OrderCatalog::archivePath()));
}

// The archive is written once before timing. Each iteration resets the shared catalog, so every
// orderList call is made on a new catalog rather than one holding the orders already loaded.
void StoreLoad(benchmark::State& state)
{
    useSandbox();
    core::OrderCatalog::resetSharedOrderCatalog();
    core::OrderCatalog::sharedOrderCatalog()->setOrderList(modelOrders());
    core::OrderCatalog::sharedOrderCatalog()->saveList();
    for (auto _ : state) {
        core::OrderCatalog::resetSharedOrderCatalog();
        auto list = core::OrderCatalog::sharedOrderCatalog()->orderList();
        if (list.size() != size_t(OrderCount))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
        // Dropping the loaded orders is part of loading them again.
    }
}

// Mirrors the order, number and line nesting as arrays of dictionaries. Signed fields go in as
// unsigned integers, which round-trips because every generated value is non-negative. Inserted
// child nodes belong to their parent, so freeing the root frees the whole tree.
plist_t plainTree()
{
    plist_t root = plist_new_array();
    for (const auto& order : orders()) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "orderID", plist_new_string(order.orderID.c_str()));
        plist_dict_set_item(entry, "title", plist_new_string(order.title.c_str()));
        plist_dict_set_item(entry, "done", plist_new_uint(uint64_t(order.done)));
        plist_dict_set_item(entry, "step", plist_new_uint(uint64_t(order.step)));
        plist_dict_set_item(entry, "time", plist_new_real(order.time));
        plist_t numbers = plist_new_array();
        for (const auto& number : order.numbers) {
            plist_t numberEntry = plist_new_dict();
            plist_dict_set_item(numberEntry, "exid", plist_new_string(number.exid.c_str()));
            plist_dict_set_item(numberEntry, "exnum", plist_new_string(number.exnum.c_str()));
            plist_dict_set_item(numberEntry, "msg", plist_new_string(number.msg.c_str()));
            plist_dict_set_item(numberEntry, "status", plist_new_uint(uint64_t(number.status)));
            plist_dict_set_item(numberEntry, "time", plist_new_uint(uint64_t(number.time)));
            plist_dict_set_item(numberEntry, "updating", plist_new_uint(uint64_t(number.updating)));
            plist_dict_set_item(numberEntry, "read", plist_new_uint(uint64_t(number.read)));
            plist_dict_set_item(numberEntry, "isnew", plist_new_uint(uint64_t(number.isnew)));
            plist_t lines = plist_new_array();
            for (const auto& line : number.lines) {
                plist_t lineEntry = plist_new_dict();
                plist_dict_set_item(lineEntry, "text", plist_new_string(line.text.c_str()));
                plist_dict_set_item(lineEntry, "time", plist_new_uint(uint64_t(line.time)));
                plist_array_append_item(lines, lineEntry);
            }
            plist_dict_set_item(numberEntry, "lines", lines);
            plist_array_append_item(numbers, numberEntry);
        }
        plist_dict_set_item(entry, "numbers", numbers);
        plist_array_append_item(root, entry);
    }
    return root;
}

// A missing key yields an empty string. The string pointer refers into the node, so it is copied
// here before the tree is freed.
std::string text(plist_t node)
{
    uint64_t length = 0;
    const char* value = node ? plist_get_string_ptr(node, &length) : nullptr;
    return value ? std::string(value, length) : std::string();
}

// A missing key yields 0. The stored unsigned value is returned as signed, matching the casts made
// when writing.
int64_t integer(plist_t node)
{
    uint64_t value = 0;
    if (node)
        plist_get_uint_val(node, &value);
    return int64_t(value);
}

// Building the tree, serialising it and the atomic write are all timed, like the store's save from
// its models. The length from the last iteration feeds the bytes counter.
void LibplistSave(benchmark::State& state)
{
    useSandbox();
    uint32_t length = 0;
    for (auto _ : state) {
        plist_t root = plainTree();
        char* bytes = nullptr;
        plist_to_bin(root, &bytes, &length);
        if (!ns::writeFileAtomically(plainFile(), std::string_view(bytes, length)))
            state.SkipWithError("write failed");
        std::free(bytes);
        plist_free(root);
    }
    state.counters["bytes"] = double(length);
}

// Writes the file once, untimed. Each iteration then times reading, parsing and converting the
// whole file into plain structures.
void LibplistLoad(benchmark::State& state)
{
    useSandbox();
    {
        plist_t root = plainTree();
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        ns::writeFileAtomically(plainFile(), std::string_view(bytes, length));
        std::free(bytes);
        plist_free(root);
    }
    for (auto _ : state) {
        auto file = ns::readFile(plainFile());
        plist_t root = nullptr;
        // If parsing fails, root stays null and the loop below does not run, so the size check
        // reports the failure.
        plist_from_bin(reinterpret_cast<const char*>(file->data()), uint32_t(file->size()), &root);
        std::vector<Order> list;
        for (uint32_t o = 0; root && o < plist_array_get_size(root); ++o) {
            plist_t entry = plist_array_get_item(root, o);
            Order order { text(plist_dict_get_item(entry, "orderID")), text(plist_dict_get_item(entry, "title")),
                char(integer(plist_dict_get_item(entry, "done"))), int32_t(integer(plist_dict_get_item(entry, "step"))), 0, {} };
            // The time is stored as a real, so it is read separately into the field left at 0 by
            // the brace initialiser.
            plist_get_real_val(plist_dict_get_item(entry, "time"), &order.time);
            plist_t numbers = plist_dict_get_item(entry, "numbers");
            for (uint32_t n = 0; n < plist_array_get_size(numbers); ++n) {
                plist_t numberEntry = plist_array_get_item(numbers, n);
                Number number { text(plist_dict_get_item(numberEntry, "exid")), text(plist_dict_get_item(numberEntry, "exnum")),
                    text(plist_dict_get_item(numberEntry, "msg")), int32_t(integer(plist_dict_get_item(numberEntry, "status"))),
                    int32_t(integer(plist_dict_get_item(numberEntry, "time"))), char(integer(plist_dict_get_item(numberEntry, "updating"))),
                    char(integer(plist_dict_get_item(numberEntry, "read"))), char(integer(plist_dict_get_item(numberEntry, "isnew"))), {} };
                plist_t lines = plist_dict_get_item(numberEntry, "lines");
                for (uint32_t l = 0; l < plist_array_get_size(lines); ++l) {
                    plist_t line = plist_array_get_item(lines, l);
                    number.lines.push_back({ text(plist_dict_get_item(line, "text")), int32_t(integer(plist_dict_get_item(line, "time"))) });
                }
                order.numbers.push_back(std::move(number));
            }
            list.push_back(std::move(order));
        }
        if (list.size() != size_t(OrderCount))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
        // Freed only after conversion; text() has already copied every string out of the tree.
        plist_free(root);
    }
}

} // namespace

BENCHMARK(StoreSave)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistSave)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistLoad)->Unit(benchmark::kMillisecond);
