// The statistics reporter's event store beside raw SQLite prepared statements on a database of
// the same tables with the same (default) settings: storing one event, and loading 30 waiting
// events and marking them as being sent. Goal: the store within 1.3 times raw SQLite.
//
// Raw SQLite is used as the store's wrapper uses it: the connection opened without SQLite's
// per-call lock, and the event's text bound in place (it outlives each step).
#include "partner-kit/reporter/cma_store.h"
#include "tools/folder-support/temporary_folder.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/sandbox.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace {

// One fixed text is used by both the store and raw SQLite, so both write rows of the same size.
const std::string EventText = "{\"ts\":1797040800,\"si\":102901933,\"mc\":\"02:11:22:33:44:55\",\"ui\":\"d65ab8333cbbb6ab66258e1037c98e66cd37e7f5\","
                              "\"et\":1000,\"ky\":\"KCN100200\",\"ei\":\"requireApi\",\"ar\":[\"get_user_info\"]}";

// A folder of its own for each benchmark, inside one the whole run owns.
std::filesystem::path freshFolder(const char* name)
{
    // Because this is static, every benchmark's folder sits inside one parent that is made on the
    // first call.
    static const folder_support::TemporaryFolder run("bench-kit-store");
    auto folder = std::filesystem::path(run.path()) / name;
    // Emptying the folder first means a benchmark that the framework runs again starts with no
    // database left from the earlier run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The order matters. The singleton is reset, the sandbox root is moved, and only then is
// getInstance called, so the new store is made under the new folder. The empty synchronous block
// then waits for the store's queue to run, so work queued there at creation is done before timing
// starts.
std::shared_ptr<corvo::CMAStore> freshStore(const char* name)
{
    corvo::CMAStore::resetForTesting();
    ns::sandbox::setRoot(freshFolder(name).string());
    auto store = corvo::CMAStore::getInstance();
    ns::dispatch::sync(store->queue(), [] {});
    return store;
}

void BM_Store_Insert(benchmark::State& state)
{
    auto store = freshStore("insert");
    // The limit is raised to 1u << 30 (1,073,741,824), far above any iteration count.
    corvo::CMAConfig::getInstance().maxStoreEventCount = 1u << 30;
    uint32_t ts = 1797040800;
    for (auto _ : state) {
        store->storeEvent(EventText, ts++, nullptr);
        // Waiting on the queue after each event puts the queued write inside the timed iteration,
        // not just the act of posting it.
        ns::dispatch::sync(store->queue(), [] {});
    }
}

struct RawDatabase {
    sqlite3* db = nullptr;
    explicit RawDatabase(const char* name)
    {
        sqlite3_open_v2((freshFolder(name) / "raw.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The result of the create statement is not checked. "if not exists" lets it run against
        // an existing file.
        sqlite3_exec(db, "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status INTEGER, send_count INTEGER, ts INTEGER)",
            nullptr, nullptr, nullptr);
    }
    // sqlite3_close returns SQLITE_BUSY while statements are still unfinalized, so each benchmark
    // finalizes its statements before raw goes out of scope.
    ~RawDatabase() { sqlite3_close(db); }
};

void BM_Raw_Insert(benchmark::State& state)
{
    RawDatabase raw("raw-insert");
    sqlite3_stmt* insert = nullptr;
    // The statement is prepared once and reused, so preparing it is not timed.
    sqlite3_prepare_v2(raw.db, "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", -1, &insert, nullptr);
    int64_t ts = 1797040800;
    for (auto _ : state) {
        sqlite3_bind_text(insert, 1, EventText.data(), static_cast<int>(EventText.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, 1);
        sqlite3_bind_int(insert, 3, 0);
        sqlite3_bind_int64(insert, 4, ts++);
        // Outside an explicit transaction each step commits on its own. reset lets the same
        // statement run again.
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

void BM_Store_LoadAndMark30(benchmark::State& state)
{
    auto store = freshStore("load");
    // 300 rows are stored, ten times the 30 that each load takes.
    for (int i = 0; i < 300; ++i)
        store->storeEvent(EventText, 1797040800 + i, nullptr);
    ns::dispatch::sync(store->queue(), [] {});
    for (auto _ : state) {
        std::vector<corvo::CMAStoreEvent> events;
        store->loadCachedEvents(events);
        store->updateEvents(events, 2);
        ns::dispatch::sync(store->queue(), [] {});
        // Putting the events back to status 1 is not timed, so every iteration finds the same
        // waiting events.
        state.PauseTiming();
        store->updateEvents(events, 1);
        ns::dispatch::sync(store->queue(), [] {});
        state.ResumeTiming();
    }
}

void BM_Raw_LoadAndMark30(benchmark::State& state)
{
    RawDatabase raw("raw-load");
    sqlite3_stmt* insert = nullptr;
    // The status (1) and the send count (0) are written into the SQL, so only the text and the
    // timestamp are bound.
    sqlite3_prepare_v2(raw.db, "insert into events(content, status, send_count,ts) values(?, 1, 0, ?)", -1, &insert, nullptr);
    for (int i = 0; i < 300; ++i) {
        sqlite3_bind_text(insert, 1, EventText.data(), static_cast<int>(EventText.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, 1797040800 + i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_stmt* load = nullptr;
    sqlite3_stmt* mark = nullptr;
    // With the status set to 1 and the limit to 30, the select returns the 30 rows with the
    // smallest ts. The timestamps are distinct (1797040800 + i), so every iteration gets the same
    // rows once they are reset.
    sqlite3_prepare_v2(raw.db, "select event_id, content, status, send_count,ts from events where status = ? order by ts limit ?", -1, &load, nullptr);
    sqlite3_prepare_v2(raw.db, "update events set status = ? where event_id = ?", -1, &mark, nullptr);
    // Wrapping the updates in one transaction commits all of them at once instead of committing
    // each update separately.
    auto markAll = [&](const std::vector<int64_t>& ids, int status) {
        sqlite3_exec(raw.db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
        for (int64_t id : ids) {
            sqlite3_bind_int(mark, 1, status);
            sqlite3_bind_int64(mark, 2, id);
            sqlite3_step(mark);
            sqlite3_reset(mark);
        }
        sqlite3_exec(raw.db, "END TRANSACTION", nullptr, nullptr, nullptr);
    };
    for (auto _ : state) {
        std::vector<int64_t> ids;
        std::vector<std::string> texts;
        sqlite3_bind_int(load, 1, 1);
        sqlite3_bind_int(load, 2, 30);
        while (sqlite3_step(load) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(load, 0));
            // The pointer from sqlite3_column_text is valid only until the next step or reset, so
            // the text is copied into a std::string.
            texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(load, 1)));
        }
        // The reset lets the next iteration bind new values and run the select from the start.
        sqlite3_reset(load);
        markAll(ids, 2);
        // DoNotOptimize keeps the copied texts, and the work of copying them, from being optimised
        // away.
        benchmark::DoNotOptimize(texts);
        state.PauseTiming();
        markAll(ids, 1);
        state.ResumeTiming();
    }
    sqlite3_finalize(load);
    sqlite3_finalize(mark);
}

} // namespace

// kMicrosecond reports the times in microseconds.
BENCHMARK(BM_Store_Insert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_Insert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_LoadAndMark30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_LoadAndMark30)->Unit(benchmark::kMicrosecond);
