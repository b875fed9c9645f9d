// The statistics client's compression against zlib called directly with the same parameters,
// on a log body of 200 KB (goal: within 1.1x), and the cost of one event stored into a log near
// the roll-over size.
#include "base/json-scan/scan_json_serializer.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/user_defaults.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_log_manager.h"
#include "stats/mob_stat_session.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <unistd.h>

namespace {

std::shared_ptr<ns::Dictionary> event(int i, double t)
{
    // Two of every three events take the first name; i = 0, 3, 6 take "tab_order".
    return ns::Dictionary::create({ { "c", ns::Number::numberWithInt(1) }, { "l", ns::str("order-" + std::to_string(i)) },
        { "i", ns::str(i % 3 ? "order_item_onclick" : "tab_order") }, { "t", ns::Number::numberWithDouble(t) }, { "d", ns::Number::numberWithInt(0) } });
}

// A log of events whose JSON is about `bytes` long.
std::shared_ptr<ns::MutableDictionary> logNear(size_t bytes)
{
    auto log = stats::VavarMobStatLogManager::createBlankLog();
    auto events = ns::MutableArray::create();
    // The loop has no count bound: it ends at the first multiple of 64 events whose serialized log
    // reaches bytes, so the result can exceed the target by up to 64 events.
    for (int i = 0;; ++i) {
        events->addObject(event(i, 1.7e12 + i * 3600000.0));
        if (events->count() % 64 == 0) {
            // The same array is set again before each size check.
            log->setObject(events, "ev");
            if (base::jsonscan::ScanJSONSerializer().serializeDictionary(*log)->length() >= bytes)
                break;
        }
    }
    return log;
}

std::shared_ptr<ns::Data> body200k()
{
    // Static, so the body is serialized once and both compression rows compress the same bytes.
    static auto body = base::jsonscan::ScanJSONSerializer().serializeDictionary(*logNear(200 * 1024));
    return body;
}

void BM_GzipDeflate(benchmark::State& state)
{
    auto body = body200k();
    for (auto _ : state)
        benchmark::DoNotOptimize(stats::VavarMobStatLogManager::gzipDeflate(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body->length()));
}
BENCHMARK(BM_GzipDeflate);

void BM_ZlibDirect(benchmark::State& state)
{
    auto body = body200k();
    // One deflate call with Z_FINISH writes into this buffer, sized to the body plus 1024 bytes.
    std::vector<uint8_t> out(body->length() + 1024);
    for (auto _ : state) {
        // A fresh stream each round, so setup and teardown are timed along with the compression.
        z_stream stream {};
        // windowBits 31 is 15 plus 16, which makes zlib write a gzip wrapper.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(body->bytes());
        stream.avail_in = static_cast<uInt>(body->length());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        deflateEnd(&stream);
        benchmark::DoNotOptimize(stream.total_out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body->length()));
}
BENCHMARK(BM_ZlibDirect);

void BM_PutEventNearRollOver(benchmark::State& state)
{
    // The process id keeps each run's folder apart.
    auto root = std::filesystem::temp_directory_path() / ("bench-stats-" + std::to_string(getpid()));
    // The sandbox root is set before the statistics objects are created.
    ns::sandbox::setRoot(root.string());
    stats::VavarMobStat::defaultStat();
    auto manager = stats::VavarMobStatLogManager::sharedManager();
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // The log starts 2048 bytes below the roll-over size, so each timed event lands near the
    // threshold.
    auto log = logNear(stats::LogRollOverSize - 2048);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The log is restored outside the timing, so every timed put starts from the same
        // near-full log.
        defaults->setObject(log, stats::LogKey);
        state.ResumeTiming();
        // A new id each time, so the event is appended, never merged.
        manager->_syncPutEvent(event(1000000 + i++, 1.8e12));
    }
    // Removes the temporary root with everything stored under it.
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_PutEventNearRollOver)->Unit(benchmark::kMillisecond);

} // namespace
