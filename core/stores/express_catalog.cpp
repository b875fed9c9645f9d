#include "core/stores/express_catalog.h"

#include "base/sqldb/sql_database.h"

#include "platform/foundation/date.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"

#include <vector>

namespace core {

namespace {

constexpr std::string_view SelectByID = "select * from express where exid = ?";
constexpr std::string_view SelectByKind = "select * from express where type = %d";
constexpr std::string_view CountKinds = "select count (distinct type) from express";
constexpr std::string_view UpdateHit = "update express set hit=? where exid = ?";
constexpr std::string_view UpdateCompany = "update express set type=?,name=?,subName=?,url=?,logoUrl=?,desc=?,tel=?,expressTip=?,queryable=?,email=?,kk=?,priceDesc=?,state=?,channel=?,hasqr=?,extra=?,color=?,isBold=? where exid = ?";
constexpr std::string_view InsertCompany = "insert into express(type,exid,name,subName,url,logoUrl,desc,tel,expressTip,queryable,email,kk,priceDesc,state,channel,hasqr,extra,hit,color,isBold) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

std::mutex s_shared_lock;
std::shared_ptr<ExpressCatalog> s_shared;

// Column positions of one result set, looked up once rather than per row.
struct Columns {
    explicit Columns(SqlResultSet& rows)
        : type(rows.columnIndexForName("type"))
        , exid(rows.columnIndexForName("exid"))
        , name(rows.columnIndexForName("name"))
        , subName(rows.columnIndexForName("subName"))
        , url(rows.columnIndexForName("url"))
        , logoUrl(rows.columnIndexForName("logoUrl"))
        , desc(rows.columnIndexForName("desc"))
        , tel(rows.columnIndexForName("tel"))
        , expressTip(rows.columnIndexForName("expressTip"))
        , queryable(rows.columnIndexForName("queryable"))
        , email(rows.columnIndexForName("email"))
        , kk(rows.columnIndexForName("kk"))
        , priceDesc(rows.columnIndexForName("priceDesc"))
        , state(rows.columnIndexForName("state"))
        , channel(rows.columnIndexForName("channel"))
        , hasqr(rows.columnIndexForName("hasqr"))
        , extra(rows.columnIndexForName("extra"))
        , hit(rows.columnIndexForName("hit"))
        , color(rows.columnIndexForName("color"))
        , isBold(rows.columnIndexForName("isBold"))
    {
    }

    int type, exid, name, subName, url, logoUrl, desc, tel, expressTip, queryable, email, kk, priceDesc, state,
        channel, hasqr, extra, hit, color, isBold;
};

std::shared_ptr<ExpressInfo> companyFromRow(const SqlResultSet& row, const Columns& columns)
{
    auto info = ExpressInfo::create();
    info->setType(row.intForColumnIndex(columns.type));
    info->setName(row.stringForColumnIndex(columns.name));
    info->setEmail(row.stringForColumnIndex(columns.email));
    info->setKk(row.stringForColumnIndex(columns.kk));
    info->setPrice(row.stringForColumnIndex(columns.priceDesc));
    info->setState(row.stringForColumnIndex(columns.state));
    info->setHasqr(row.intForColumnIndex(columns.hasqr));
    info->setExtra(row.stringForColumnIndex(columns.extra));
    info->setHit(row.intForColumnIndex(columns.hit));
    info->setExid(row.stringForColumnIndex(columns.exid));
    info->setSubName(row.stringForColumnIndex(columns.subName));
    info->setUrl(row.stringForColumnIndex(columns.url));
    info->setLogoUrl(row.stringForColumnIndex(columns.logoUrl));
    info->setDesc(row.stringForColumnIndex(columns.desc));
    info->setTel(row.stringForColumnIndex(columns.tel));
    info->setExpressTip(row.stringForColumnIndex(columns.expressTip));
    info->setQueryable(row.boolForColumnIndex(columns.queryable));
    info->setChannel(row.stringForColumnIndex(columns.channel));
    info->setColor(row.stringForColumnIndex(columns.color));
    info->setIsBold(row.boolForColumnIndex(columns.isBold));
    return info;
}

// Flags are stored as 0 or 1: set when the field's low eight bits are not all zero.
std::shared_ptr<ns::Number> flag(int32_t value)
{
    return ns::Number::numberWithBool((value & 0xFF) != 0);
}

std::shared_ptr<ns::String> kindKey(int32_t type)
{
    return ns::str(ns::format("%d", type));
}

} // namespace

std::shared_ptr<ExpressCatalog> ExpressCatalog::sharedExpressCatalog()
{
    std::lock_guard lock(s_shared_lock);
    if (!s_shared)
        s_shared = std::make_shared<ExpressCatalog>(Token {});
    return s_shared;
}

void ExpressCatalog::resetSharedExpressCatalog()
{
    std::lock_guard lock(s_shared_lock);
    s_shared.reset();
}

ExpressCatalog::ExpressCatalog(Token)
    : m_dict(ns::MutableDictionary::create())
{
}

std::string ExpressCatalog::databasePath()
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(FileName));
}

std::shared_ptr<SqlDatabase> ExpressCatalog::openDatabase()
{
    // SQLite creates the file but not its folder.
    ns::FileManager::defaultManager()->createDirectoryAtPath(ns::sandbox::documentsDirectory(), true);
    auto database = SqlDatabase::databaseWithPath(databasePath());
    if (!database->open())
        return nullptr;
    database->setShouldCacheStatements(true);
    return database;
}

void ExpressCatalog::createOrMigrateTable(SqlDatabase& database)
{
    // A file can exist without the table (a read opened it before any list came): create it
    // then, and bring an earlier form of the table up to date otherwise.
    database.executeUpdate(CreateTableStatement);
    for (auto statement : MigrationStatements)
        database.executeUpdate(statement);
}

void ExpressCatalog::addExpressInfo(const ns::Array& list)
{
    auto database = openDatabase();
    if (!database)
        return;
    createOrMigrateTable(*database);
    database->beginTransaction();
    for (size_t i = 0; i < list.count(); ++i) {
        auto info = list.objectAtIndexAs<ExpressInfo>(i);
        if (!info)
            continue;
        auto exid = info->exid();
        bool stored = false;
        if (auto rows = database->executeQuery(SelectByID, exid)) {
            stored = rows->next();
            rows->close();
        }
        if (stored) {
            database->executeUpdate(UpdateCompany, ns::num(info->type()), info->name(), info->subName(), info->url(),
                info->logoUrl(), info->desc(), info->tel(), info->expressTip(), flag(info->queryable()), info->email(),
                info->kk(), info->price(), info->state(), info->channel(), flag(info->hasqr()), info->extra(),
                info->color(), flag(info->isBold()), exid);
        } else {
            database->executeUpdate(InsertCompany, ns::num(info->type()), exid, info->name(), info->subName(), info->url(),
                info->logoUrl(), info->desc(), info->tel(), info->expressTip(), flag(info->queryable()), info->email(),
                info->kk(), info->price(), info->state(), info->channel(), flag(info->hasqr()), info->extra(),
                ns::num(info->hit()), info->color(), flag(info->isBold()));
        }
    }
    if (!database->commit())
        database->rollback();
    database->close();
}

bool ExpressCatalog::isDataExisted() const
{
    auto database = openDatabase();
    if (!database)
        return false;
    bool complete = false;
    if (auto rows = database->executeQuery(CountKinds)) {
        complete = rows->next() && rows->intForColumnIndex(0) == 3;
        rows->close();
    }
    database->close();
    return complete;
}

std::shared_ptr<ns::Array> ExpressCatalog::queryExpressInfo(int32_t type)
{
    auto key = kindKey(type);
    {
        std::lock_guard lock(m_cache_lock);
        if (auto cached = m_dict->objectForKeyAs<ns::Array>(key->utf8()))
            return cached;
    }
    std::vector<ns::Id> companies;
    if (auto database = openDatabase()) {
        if (auto rows = database->executeQuery(ns::format(SelectByKind, type))) {
            Columns columns(*rows);
            while (rows->next())
                companies.push_back(companyFromRow(*rows, columns));
            rows->close();
        }
        database->close();
    }
    auto list = ns::Array::create(std::move(companies));
    if (list->count() == 0)
        return list;
    std::lock_guard lock(m_cache_lock);
    // A read on another thread may have cached the kind meanwhile: every caller gets that one.
    if (auto cached = m_dict->objectForKeyAs<ns::Array>(key->utf8()))
        return cached;
    m_dict->setObject(list, key);
    return list;
}

std::shared_ptr<ExpressInfo> ExpressCatalog::queryExpressInfoWithID(const std::shared_ptr<ns::String>& exid)
{
    if (!exid)
        return nullptr;
    {
        std::lock_guard lock(m_cache_lock);
        std::shared_ptr<ExpressInfo> found;
        m_dict->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id& value, bool& stop) {
            auto list = ns::as<ns::Array>(value);
            for (size_t i = 0; list && i < list->count() && !found; ++i) {
                auto info = list->objectAtIndexAs<ExpressInfo>(i);
                auto id = info ? info->exid() : nullptr;
                if (id && id->isEqual(*exid))
                    found = info;
            }
            stop = found != nullptr;
        });
        if (found)
            return found;
    }
    std::shared_ptr<ExpressInfo> info;
    if (auto database = openDatabase()) {
        if (auto rows = database->executeQuery(SelectByID, exid)) {
            if (rows->next())
                info = companyFromRow(*rows, Columns(*rows));
            rows->close();
        }
        database->close();
    }
    return info;
}

void ExpressCatalog::clearExpressInfoCacheWithType(int32_t type)
{
    std::lock_guard lock(m_cache_lock);
    m_dict->removeObjectForKey(kindKey(type));
}

void ExpressCatalog::updateExpressHitInfo(const std::shared_ptr<ns::String>& exid)
{
    auto now = static_cast<int32_t>(ns::Date::now()->timeIntervalSince1970());
    auto info = queryExpressInfoWithID(exid);
    if (!info)
        return;
    info->setHit(now);
    if (auto database = openDatabase()) {
        database->executeUpdate(UpdateHit, ns::num(info->hit()), exid);
        database->close();
    }
}

std::shared_ptr<ns::Dictionary> ExpressCatalog::dict() const
{
    std::lock_guard lock(m_cache_lock);
    return ns::as<ns::Dictionary>(m_dict->copy());
}

void ExpressCatalog::setDict(const std::shared_ptr<ns::Dictionary>& dict)
{
    auto copy = dict ? ns::as<ns::MutableDictionary>(dict->mutableCopy()) : ns::MutableDictionary::create();
    std::lock_guard lock(m_cache_lock);
    m_dict = std::move(copy);
}

} // namespace core
