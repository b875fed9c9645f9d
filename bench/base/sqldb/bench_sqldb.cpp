// The SQLite wrapper against the raw sqlite3 API, side by side: 100,000 inserts in one
// transaction, and a full scan reading every column of those rows.
//
// Both sides start from the same rows. The wrapper's caller holds its text and bytes as
// ns::String and ns::Data (as model objects do) and boxes the numbers per row; the raw caller
// binds std::string and std::vector. Scans keep what they read: the raw side copies text and
// blobs into std::string and std::vector, the wrapper answers objects; both read numbers, the
// time included, as plain numbers (a date object would be work the raw side does not do). The
// NoCopy pair reads pointers into SQLite's row on both sides.
//
// The raw side is SQLite in its fastest ordinary use, as the wrapper uses it: connections opened
// without SQLite's per-call lock (the wrapper's connections are one thread's at a time) and
// arguments bound in place, since they outlive each step.
#include "base/sqldb/sql_database.h"
#include "tools/folder-support/temporary_folder.h"

#include "platform/foundation/number.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace base;

namespace {

// Both the number of rows generated and the count each scan must read back; the items figure per
// iteration uses it too.
constexpr int RowCount = 100000;
// The time is stored in a real column as seconds, which is why both scans read it with a double
// getter.
constexpr const char* CreateTable = "create table parcels (id integer primary key, exnum text, courier text, status integer, price real, updated real, logo blob)";
constexpr const char* InsertRow = "insert into parcels (id, exnum, courier, status, price, updated, logo) values (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SelectAll = "select id, exnum, courier, status, price, updated, logo from parcels";

// The raw side's form of a row. The wrapper's object rows are made from these same values, so both
// sides insert identical data.
struct Row {
    long long id;
    std::string exnum;
    std::string courier;
    int status;
    double price;
    double updated;
    std::vector<uint8_t> logo;
};

// The wrapper caller's boxed text, time and blob, made before timing. id, status and price are
// boxed per insert instead.
struct ObjectRow {
    std::shared_ptr<ns::String> exnum;
    std::shared_ptr<ns::String> courier;
    std::shared_ptr<ns::Date> updated;
    std::shared_ptr<ns::Data> logo;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> generated = [] {
        const char* couriers[] = { "顺丰速运", "申通快递", "EMS 国际", "UPS Express", "圆通速递" };
        std::vector<Row> list;
        list.reserve(RowCount);
        for (int i = 0; i < RowCount; ++i) {
            char exnum[32];
            // "SF" plus i * 7919, zero-padded to ten digits: i = 3 gives SF0000023757. The largest
            // product, 791,812,081, fits in an int.
            std::snprintf(exnum, sizeof exnum, "SF%010d", i * 7919);
            std::vector<uint8_t> logo(24);
            for (size_t b = 0; b < logo.size(); ++b)
                logo[b] = static_cast<uint8_t>(i + b);
            // ids run 1 to 100,000, so the primary key never collides. For i = 100 the courier is
            // the first name plus " 3", the status is 0, the price 12.5 and updated 1300000100.
            list.push_back({ i + 1, exnum, std::string(couriers[i % 5]) + " " + std::to_string(i % 97), i % 5,
                12.5 + i % 100, 1.3e9 + i, std::move(logo) });
        }
        return list;
    }();
    return generated;
}

const std::vector<ObjectRow>& objectRows()
{
    static const std::vector<ObjectRow> converted = [] {
        std::vector<ObjectRow> list;
        list.reserve(RowCount);
        for (const auto& row : rows()) {
            // The date is built from the same seconds as the raw side's updated value.
            list.push_back({ ns::str(row.exnum), ns::str(row.courier), ns::Date::withTimeIntervalSince1970(row.updated),
                ns::Data::withBytes(row.logo.data(), row.logo.size()) });
        }
        return list;
    }();
    return converted;
}

std::string databaseFile(const char* name)
{
    // Made once per process. Every database file of the run lives in it, named by the caller.
    static const folder_support::TemporaryFolder folder("bench-sqldb");
    return folder.path() + "/" + name;
}

// As the wrapper opens its connections.
constexpr int OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// On failure, prints the step's name to stderr and ends the process with status 1, so a benchmark
// never reports time for work that failed.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_sqldb: %s failed\n", what);
        // exit, not abort: the files go with the folder's owner.
        std::exit(1);
    }
}

// A file with a fresh, empty table; both sides insert into the same kind of file.
std::string emptyDatabase(const char* name)
{
    std::string path = databaseFile(name);
    // Drops any file left by an earlier iteration or run so the create below meets no existing
    // table; a missing file is not an error.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, OpenFlags, nullptr) == SQLITE_OK, "open");
    check(sqlite3_exec(db, CreateTable, nullptr, nullptr, nullptr) == SQLITE_OK, "create");
    // Closed again so each side opens its own connection inside the timed part.
    sqlite3_close(db);
    return path;
}

// Text and blobs bound in place (SQLITE_STATIC), as the wrapper binds an update's arguments: the
// rows outlive each step.
void insertRaw(benchmark::State& state)
{
    const auto& source = rows();
    for (auto _ : state) {
        // Making the empty file is untimed. Opening, the transaction, preparing, the inserts, the
        // commit and closing are all timed.
        state.PauseTiming();
        std::string path = emptyDatabase("raw.db");
        state.ResumeTiming();

        sqlite3* db = nullptr;
        check(sqlite3_open_v2(path.c_str(), &db, OpenFlags, nullptr) == SQLITE_OK, "open");
        // One exclusive transaction, so all 100,000 inserts share a single commit, as with the
        // wrapper's beginTransaction.
        check(sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db, InsertRow, -1, &insert, nullptr) == SQLITE_OK, "prepare");
        for (const auto& row : source) {
            sqlite3_bind_int64(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.exnum.data(), static_cast<int>(row.exnum.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, row.courier.data(), static_cast<int>(row.courier.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 4, row.status);
            sqlite3_bind_double(insert, 5, row.price);
            sqlite3_bind_double(insert, 6, row.updated);
            sqlite3_bind_blob(insert, 7, row.logo.data(), static_cast<int>(row.logo.size()), SQLITE_STATIC);
            // Each insert must finish with SQLITE_DONE; any other result ends the process.
            check(sqlite3_step(insert) == SQLITE_DONE, "step");
            // Reset lets the statement step again. The old bindings stay, but every parameter is
            // rebound for the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void insertWrapper(benchmark::State& state)
{
    const auto& source = rows();
    const auto& objects = objectRows();
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = emptyDatabase("wrapper.db");
        state.ResumeTiming();

        // A new wrapper connection per iteration, closed at the end of it, matching the raw side's
        // open and close.
        SqlDatabase db(path);
        check(db.open(), "open");
        db.setShouldCacheStatements(true);
        check(db.beginTransaction(), "begin");
        for (size_t i = 0; i < source.size(); ++i) {
            const auto& row = source[i];
            const auto& object = objects[i];
            // The arguments follow the seven placeholders in order. The numbers are boxed here,
            // per row, inside the timing.
            check(db.executeUpdate(InsertRow, ns::num(row.id), object.exnum, object.courier, ns::num(row.status),
                      ns::num(row.price), object.updated, object.logo),
                "insert");
        }
        check(db.commit(), "commit");
        db.close();
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// The rows both scans read, written once.
const std::string& filledDatabase()
{
    // Filled on the first call only. Each scan calls it before its loop, so the fill is never
    // timed.
    static const std::string path = [] {
        std::string file = emptyDatabase("scan.db");
        SqlDatabase db(file);
        check(db.open(), "open");
        db.setShouldCacheStatements(true);
        check(db.beginTransaction(), "begin");
        for (const auto& row : rows()) {
            // Here updated goes in as a number, not as the Date that insertWrapper binds.
            check(db.executeUpdate(InsertRow, ns::num(row.id), ns::str(row.exnum), ns::str(row.courier), ns::num(row.status),
                      ns::num(row.price), ns::num(row.updated), ns::Data::withBytes(row.logo.data(), row.logo.size())),
                "insert");
        }
        check(db.commit(), "commit");
        return file;
    }();
    return path;
}

void scanRaw(benchmark::State& state)
{
    const std::string& path = filledDatabase();
    sqlite3* db = nullptr;
    // One connection for all iterations. Only prepare, the steps and finalize are timed.
    check(sqlite3_open_v2(path.c_str(), &db, OpenFlags, nullptr) == SQLITE_OK, "open");
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        // Prepared anew every pass, as the wrapper runs executeQuery every pass.
        check(sqlite3_prepare_v2(db, SelectAll, -1, &select, nullptr) == SQLITE_OK, "prepare");
        int count = 0;
        // Any result other than SQLITE_ROW ends the loop; a short scan is then caught by the count
        // check.
        while (sqlite3_step(select) == SQLITE_ROW) {
            long long id = sqlite3_column_int64(select, 0);
            // sqlite3_column_text comes before sqlite3_column_bytes, so the length is that of the
            // UTF-8 text just fetched. The pointer lasts only until the next step, hence the copy.
            std::string exnum(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)), static_cast<size_t>(sqlite3_column_bytes(select, 1)));
            std::string courier(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)), static_cast<size_t>(sqlite3_column_bytes(select, 2)));
            int status = sqlite3_column_int(select, 3);
            double price = sqlite3_column_double(select, 4);
            double updated = sqlite3_column_double(select, 5);
            auto* logo = static_cast<const uint8_t*>(sqlite3_column_blob(select, 6));
            // Each row's logo is 24 bytes.
            std::vector<uint8_t> bytes(logo, logo + sqlite3_column_bytes(select, 6));
            // Each value is marked as used so that the copies cannot be optimized away.
            benchmark::DoNotOptimize(id);
            benchmark::DoNotOptimize(exnum);
            benchmark::DoNotOptimize(courier);
            benchmark::DoNotOptimize(status);
            benchmark::DoNotOptimize(price);
            benchmark::DoNotOptimize(updated);
            benchmark::DoNotOptimize(bytes);
            ++count;
        }
        sqlite3_finalize(select);
        // Every pass must read all RowCount rows.
        check(count == RowCount, "scan");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void scanWrapper(benchmark::State& state)
{
    // The wrapper connection is opened once, outside the timing, as on the raw side.
    SqlDatabase db(filledDatabase());
    check(db.open(), "open");
    for (auto _ : state) {
        // A fresh result set every pass, stepped with next() until it reports no more rows.
        auto select = db.executeQuery(SelectAll);
        int count = 0;
        while (select->next()) {
            long long id = select->longLongIntForColumnIndex(0);
            auto exnum = select->stringForColumnIndex(1);
            auto courier = select->stringForColumnIndex(2);
            int status = select->intForColumnIndex(3);
            double price = select->doubleForColumnIndex(4);
            double updated = select->doubleForColumnIndex(5);
            auto logo = select->dataForColumnIndex(6);
            benchmark::DoNotOptimize(id);
            benchmark::DoNotOptimize(exnum);
            benchmark::DoNotOptimize(courier);
            benchmark::DoNotOptimize(status);
            benchmark::DoNotOptimize(price);
            benchmark::DoNotOptimize(updated);
            benchmark::DoNotOptimize(logo);
            ++count;
        }
        check(count == RowCount, "scan");
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// Reads only pointers and numbers, with no copies, so the difference from scanRaw is the cost of
// copying.
void scanRawNoCopy(benchmark::State& state)
{
    const std::string& path = filledDatabase();
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.c_str(), &db, OpenFlags, nullptr) == SQLITE_OK, "open");
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(db, SelectAll, -1, &select, nullptr) == SQLITE_OK, "prepare");
        int count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
            benchmark::DoNotOptimize(sqlite3_column_int(select, 3));
            benchmark::DoNotOptimize(sqlite3_column_double(select, 4));
            benchmark::DoNotOptimize(sqlite3_column_double(select, 5));
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 6));
            // The blob's length is taken after its pointer, as in scanRaw.
            benchmark::DoNotOptimize(sqlite3_column_bytes(select, 6));
            ++count;
        }
        sqlite3_finalize(select);
        check(count == RowCount, "scan");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void scanWrapperNoCopy(benchmark::State& state)
{
    SqlDatabase db(filledDatabase());
    check(db.open(), "open");
    for (auto _ : state) {
        auto select = db.executeQuery(SelectAll);
        int count = 0;
        while (select->next()) {
            benchmark::DoNotOptimize(select->longLongIntForColumnIndex(0));
            // The pointer counterparts of scanRawNoCopy's text reads.
            benchmark::DoNotOptimize(select->UTF8StringForColumnIndex(1));
            benchmark::DoNotOptimize(select->UTF8StringForColumnIndex(2));
            benchmark::DoNotOptimize(select->intForColumnIndex(3));
            benchmark::DoNotOptimize(select->doubleForColumnIndex(4));
            benchmark::DoNotOptimize(select->doubleForColumnIndex(5));
            benchmark::DoNotOptimize(select->dataNoCopyForColumnIndex(6));
            ++count;
        }
        check(count == RowCount, "scan");
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// Other work on the machine only ever adds time: the least of the repetitions compares best.
double least(const std::vector<double>& times)
{
    // Only reported when the benchmark runs with repetitions, e.g. --benchmark_repetitions=5; the
    // min row then shows the fastest of the five.
    return *std::min_element(times.begin(), times.end());
}

} // namespace

// Each raw case is registered beside its wrapper peer, so the two sit side by side in the output.
BENCHMARK(insertRaw)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(insertWrapper)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(scanRaw)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(scanWrapper)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(scanRawNoCopy)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(scanWrapperNoCopy)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
