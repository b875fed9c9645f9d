// ExpressCatalog: the catalogue of courier companies, kept in the SQLite database
// "ExpressInfo.db" (table `express`) in the documents folder, with an in-memory cache of the
// companies of each kind as last read.
//
// Not for: fetching the lists (the service client writes what the service sends and clears
// the kinds it rewrote) or ordering them for display (the screens sort by `compareByHit`).
// Rules:
//  - Every operation opens its own connection and closes it; no connection is kept, so any
//    thread may call. The cache has one lock; a cached kind answers the same array object
//    until it is cleared.
//  - Ids are always bound as statement parameters, never spliced into SQL text: they can come
//    from a scanned code.
//  - Writing a list creates the table when it is missing and then brings an earlier form of it
//    up to date; rows are found and updated by `exid`, and an update keeps the row's `hit`.
//  - Failures give no rows or change nothing: a failed look-up answers nil, a failed list an
//    empty array.
#pragma once

#include "core/model/catalog_objects.h"

#include "platform/foundation/collections.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace base {
class SqlDatabase;
}

namespace core {

class ExpressCatalog : public std::enable_shared_from_this<ExpressCatalog> {
public:
    static constexpr std::string_view FileName = "ExpressInfo.db";
    static constexpr std::string_view CreateTableStatement = "create table if not exists express (type int,exid text primary key,name text,subName text, url text,logoUrl text,desc text,tel text, expressTip text, queryable int,email text,kk text, price float,priceDesc text,state text, channel text,hasqr int,extra text,hit int default 0,flag int default 0, color text, isBold int default 0);";
    // Bring a table of an earlier form up to date; each fails harmlessly when its column exists.
    static constexpr std::array<std::string_view, 3> MigrationStatements = {
        "alter table express add column priceDesc text;",
        "alter table express add column color text;",
        "alter table express add column isBold int;",
    };

    static std::shared_ptr<ExpressCatalog> sharedExpressCatalog();
    // Forgets the shared store and its cache (tests call it for every sandbox).
    static void resetSharedExpressCatalog();

    // Records a pick of the company: its hit becomes now (Unix seconds), on the cached object
    // when it is cached, and in its row. Nothing for an unknown id.
    void updateExpressHitInfo(const std::shared_ptr<ns::String>& exid);
    // All three kinds are stored. Opening creates an empty database file when there is none.
    bool isDataExisted() const;
    // The companies of a kind (ExpressInfo), in the database's row order; cached when not empty.
    std::shared_ptr<ns::Array> queryExpressInfo(int32_t type);
    // The company with this id: the cached object when a cached kind holds it, else a new
    // object read from the database (not cached); nil when there is none.
    std::shared_ptr<ExpressInfo> queryExpressInfoWithID(const std::shared_ptr<ns::String>& exid);
    void clearExpressInfoCacheWithType(int32_t type);
    // Writes the companies in one transaction; elements that are not ExpressInfo, or have no
    // exid, are skipped.
    // The cache is left alone: the caller clears the kinds it rewrote.
    void addExpressInfo(const ns::Array& list);

    // A copy of the cache: kind text ("0", "1", "2") to array of ExpressInfo.
    std::shared_ptr<ns::Dictionary> dict() const;
    void setDict(const std::shared_ptr<ns::Dictionary>& dict);

    // The database's path in the current sandbox.
    static std::string databasePath();

    struct Token { };
    explicit ExpressCatalog(Token);
    ExpressCatalog(const ExpressCatalog&) = delete;
    ExpressCatalog& operator=(const ExpressCatalog&) = delete;

private:
    // An open connection with statement caching on, or nil.
    static std::shared_ptr<base::SqlDatabase> openDatabase();
    static void createOrMigrateTable(base::SqlDatabase& database);

    mutable std::mutex m_cache_lock;
    std::shared_ptr<ns::MutableDictionary> m_dict;
};

} // namespace core
