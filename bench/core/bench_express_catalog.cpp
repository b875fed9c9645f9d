// The courier store writing 3,000 companies into a fresh "ExpressInfo.db" and reading them back
// by kind (three kinds of 1,000, the cache cleared first), against the raw sqlite3 API doing
// the same statements: a connection per operation, the schema step, a look-up by id and an
// insert per company in one transaction; a select by kind reading every column into plain
// structures. Goal: the store within 1.1 times the raw API's time.
//
// The raw side is SQLite in its fastest ordinary use, as the store uses it: connections opened
// without SQLite's per-call lock, and text bound in place (it outlives each step).
#include "core/stores/express_catalog.h"
#include "tools/folder-support/temporary_folder.h"

#include "platform/foundation/sandbox.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 3,000 is a multiple of three, so the kinds made by i % 3 hold 1,000 companies each; both query
// benchmarks check for exactly CompanyCount / 3 rows per kind.
constexpr int CompanyCount = 3000;

// Bound with each company's exid before its insert. The table was just recreated, so a returned
// row means the file removal did not take effect.
constexpr const char* SelectByID = "select * from express where exid = ?";
constexpr const char* SelectByKind = "select * from express where type = ?";
// Twenty placeholders in this column order; RawInsert binds them by index 1 to 20 in the same
// order, so adding a column means renumbering those binds.
constexpr const char* InsertCompany = "insert into express(type,exid,name,subName,url,logoUrl,desc,tel,expressTip,queryable,email,kk,priceDesc,state,channel,hasqr,extra,hit,color,isBold) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// Plain row used by the raw side and as the source for the store's model objects. Brace
// initialisation fills it by position, so the field order must not change.
struct Company {
    int type;
    std::string exid, name, subName, url, logoUrl, desc, tel, expressTip;
    int queryable;
    std::string email, kk, price, state, channel;
    int hasqr;
    std::string extra;
    int hit;
    std::string color;
    int isBold;
};

// Built once, on the first call, and kept for the process, so every benchmark inserts identical
// rows. For example, i = 5 gives type 2, exid "courier5", queryable 1, hasqr 1 and isBold true (5
// % 5 == 0); i = 4 gives type 1 with all three flags 0.
const std::vector<Company>& companies()
{
    static const std::vector<Company> list = [] {
        std::vector<Company> generated;
        for (int i = 0; i < CompanyCount; ++i) {
            std::string n = std::to_string(i);
            generated.push_back({ i % 3, "courier" + n, "快递公司" + n, "Express " + n, "http://courier" + n + ".invalid",
                "http://courier" + n + ".invalid/logo.png", "全国范围内的快递服务，时效稳定。", "400-800-" + n, "请保留单号",
                i % 2, "service@courier" + n + ".invalid", "10000" + n, "首重12元", "广东", "channel", i % 2, "", 0, "#DB5303", i % 5 == 0 });
        }
        return generated;
    }();
    return list;
}

// Converts the same rows into the store's model objects. Callers do this before the timing loop,
// so the conversion is never part of the store's measured time. The flags are narrowed to char for
// their setters.
std::shared_ptr<ns::Array> companyObjects()
{
    std::vector<ns::Id> list;
    for (const auto& c : companies()) {
        auto info = core::ExpressInfo::create();
        info->setType(c.type);
        info->setExid(ns::str(c.exid));
        info->setName(ns::str(c.name));
        info->setSubName(ns::str(c.subName));
        info->setUrl(ns::str(c.url));
        info->setLogoUrl(ns::str(c.logoUrl));
        info->setDesc(ns::str(c.desc));
        info->setTel(ns::str(c.tel));
        info->setExpressTip(ns::str(c.expressTip));
        info->setQueryable(char(c.queryable));
        info->setEmail(ns::str(c.email));
        info->setKk(ns::str(c.kk));
        info->setPrice(ns::str(c.price));
        info->setState(ns::str(c.state));
        info->setChannel(ns::str(c.channel));
        info->setHasqr(c.hasqr);
        info->setExtra(ns::str(c.extra));
        info->setHit(c.hit);
        info->setColor(ns::str(c.color));
        info->setIsBold(char(c.isBold));
        list.push_back(info);
    }
    return ns::Array::create(std::move(list));
}

// The folder is a function-local static, created once and shared by every benchmark in the run.
// The documents directory is created here because SQLite can create a missing database file but
// not missing directories.
void useSandbox()
{
    static const folder_support::TemporaryFolder folder("bench-couriers");
    ns::sandbox::setRoot(folder.path());
    std::filesystem::create_directories(ns::sandbox::documentsDirectory());
}

// Any failed raw step ends the whole run instead of skipping one benchmark, so no figure is
// reported from a half-done operation.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_express_catalog: %s failed\n", what);
        // exit, not abort: the files go with the folder's owner.
        std::exit(1);
    }
}

// Opens the store's own database path, so both sides write and read the same file. Each call
// returns a new connection, and the caller closes it.
sqlite3* openRaw()
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(core::ExpressCatalog::databasePath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
        "open");
    return db;
}

// SQLITE_STATIC makes SQLite read the caller's bytes instead of copying them. That holds here
// because companies() lives for the whole process and each string stays unchanged until the
// statement is stepped. The explicit length also avoids a strlen.
void bindText(sqlite3_stmt* statement, int column, const std::string& text)
{
    sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_STATIC);
}

// A NULL column becomes an empty string. The byte count is read after the text pointer, in the
// order SQLite requires, so the copy has the right length, including any embedded NUL.
std::string columnText(sqlite3_stmt* statement, int column)
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

// Only the file removal runs with timing paused. The store's open, schema work, look-ups and
// inserts all count, so each iteration measures a save into a database that does not yet exist.
void StoreInsert(benchmark::State& state)
{
    useSandbox();
    auto list = companyObjects();
    auto catalog = core::ExpressCatalog::sharedExpressCatalog();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(core::ExpressCatalog::databasePath());
        state.ResumeTiming();
        catalog->addExpressInfo(*list);
    }
    // Reported as companies per second: each iteration handles all 3,000.
    state.SetItemsProcessed(state.iterations() * CompanyCount);
}

void RawInsert(benchmark::State& state)
{
    useSandbox();
    const auto& list = companies();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(core::ExpressCatalog::databasePath());
        state.ResumeTiming();
        sqlite3* db = openRaw();
        // The schema and migration results are not checked here. A broken schema still ends the
        // run at the checked prepare or insert below.
        sqlite3_exec(db, std::string(core::ExpressCatalog::CreateTableStatement).c_str(), nullptr, nullptr, nullptr);
        for (auto statement : core::ExpressCatalog::MigrationStatements)
            sqlite3_exec(db, std::string(statement).c_str(), nullptr, nullptr, nullptr);
        // One exclusive transaction covers all 3,000 inserts. Without it, each insert would
        // commit, and sync, on its own.
        check(sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
        sqlite3_stmt* select = nullptr;
        sqlite3_stmt* insert = nullptr;
        // Both statements are prepared once per iteration and reused for every company through
        // reset and rebind.
        check(sqlite3_prepare_v2(db, SelectByID, -1, &select, nullptr) == SQLITE_OK, "prepare select");
        check(sqlite3_prepare_v2(db, InsertCompany, -1, &insert, nullptr) == SQLITE_OK, "prepare insert");
        for (const auto& c : list) {
            bindText(select, 1, c.exid);
            bool stored = sqlite3_step(select) == SQLITE_ROW;
            // Reset makes the select ready for the next company; that company's bind replaces the
            // old parameter.
            sqlite3_reset(select);
            check(!stored, "fresh table");
            sqlite3_bind_int(insert, 1, c.type);
            bindText(insert, 2, c.exid);
            bindText(insert, 3, c.name);
            bindText(insert, 4, c.subName);
            bindText(insert, 5, c.url);
            bindText(insert, 6, c.logoUrl);
            bindText(insert, 7, c.desc);
            bindText(insert, 8, c.tel);
            bindText(insert, 9, c.expressTip);
            // The flags are bound as 0 or 1, whatever nonzero value the row holds.
            sqlite3_bind_int(insert, 10, c.queryable != 0);
            bindText(insert, 11, c.email);
            bindText(insert, 12, c.kk);
            bindText(insert, 13, c.price);
            bindText(insert, 14, c.state);
            bindText(insert, 15, c.channel);
            sqlite3_bind_int(insert, 16, c.hasqr != 0);
            bindText(insert, 17, c.extra);
            sqlite3_bind_int(insert, 18, c.hit);
            bindText(insert, 19, c.color);
            sqlite3_bind_int(insert, 20, c.isBold != 0);
            check(sqlite3_step(insert) == SQLITE_DONE, "insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * CompanyCount);
}

// Recreates the file and fills it through the store before any timing starts, so both query
// benchmarks read the same 3,000 rows.
void filledDatabase()
{
    useSandbox();
    std::filesystem::remove(core::ExpressCatalog::databasePath());
    core::ExpressCatalog::sharedExpressCatalog()->addExpressInfo(*companyObjects());
}

// The kind's cache is cleared before each query, so every call reads rows from the database rather
// than returning a list held in memory.
void StoreQueryByKind(benchmark::State& state)
{
    filledDatabase();
    auto catalog = core::ExpressCatalog::sharedExpressCatalog();
    for (auto _ : state) {
        for (int32_t kind = 0; kind < 3; ++kind) {
            catalog->clearExpressInfoCacheWithType(kind);
            auto list = catalog->queryExpressInfo(kind);
            check(list->count() == CompanyCount / 3, "query");
            benchmark::DoNotOptimize(list);
        }
    }
    state.SetItemsProcessed(state.iterations() * CompanyCount);
}

// A connection is opened, used and closed for each kind, three per iteration, like the store's
// connection per operation.
void RawQueryByKind(benchmark::State& state)
{
    filledDatabase();
    for (auto _ : state) {
        for (int kind = 0; kind < 3; ++kind) {
            sqlite3* db = openRaw();
            sqlite3_stmt* select = nullptr;
            check(sqlite3_prepare_v2(db, SelectByKind, -1, &select, nullptr) == SQLITE_OK, "prepare");
            sqlite3_bind_int(select, 1, kind);
            std::vector<Company> list;
            // An error from sqlite3_step also ends this loop; it then shows up as a short list at
            // the size check below.
            while (sqlite3_step(select) == SQLITE_ROW) {
                // Columns by position, as the table declares them (price, the float, and flag unused).
                list.push_back({ sqlite3_column_int(select, 0), columnText(select, 1), columnText(select, 2), columnText(select, 3),
                    columnText(select, 4), columnText(select, 5), columnText(select, 6), columnText(select, 7), columnText(select, 8),
                    sqlite3_column_int(select, 9), columnText(select, 10), columnText(select, 11), columnText(select, 13),
                    columnText(select, 14), columnText(select, 15), sqlite3_column_int(select, 16), columnText(select, 17),
                    sqlite3_column_int(select, 18), columnText(select, 20), sqlite3_column_int(select, 21) });
            }
            sqlite3_finalize(select);
            sqlite3_close(db);
            check(list.size() == CompanyCount / 3, "query");
            // Keeps the built rows observable, so the conversion work cannot be optimised away.
            benchmark::DoNotOptimize(list);
        }
    }
    state.SetItemsProcessed(state.iterations() * CompanyCount);
}

} // namespace

// Millisecond units suit a full 3,000-row pass; items per second are reported alongside.
BENCHMARK(StoreInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(RawInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreQueryByKind)->Unit(benchmark::kMillisecond);
BENCHMARK(RawQueryByKind)->Unit(benchmark::kMillisecond);
