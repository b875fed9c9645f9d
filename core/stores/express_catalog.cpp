#include "core/stores/express_catalog.h"

#include "core/stores/record_slab.h"

#include "base/sqldb/sql_database.h"

#include "platform/foundation/date.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/whole_number.h"

#include <new>
#include <vector>

namespace core {

using base::SqlDatabase;
using base::SqlResultSet;

namespace {

constexpr std::string_view SelectByID = "select * from express where exid = ?";
constexpr std::string_view SelectByKind = "select * from express where type = %d";
constexpr std::string_view CountKinds = "select count (distinct type) from express";
constexpr std::string_view UpdateHit = "update express set hit=? where exid = ?";
// By exid, with the name among the values: a renamed company reaches its own row, two companies
// of one name each reach theirs. `hit` is left as the user's picks set it.
constexpr std::string_view UpdateCompany = "update express set type=?,name=?,subName=?,url=?,logoUrl=?,desc=?,tel=?,expressTip=?,queryable=?,email=?,kk=?,priceDesc=?,state=?,channel=?,hasqr=?,extra=?,color=?,isBold=? where exid = ?";
constexpr std::string_view InsertCompany = "insert into express(type,exid,name,subName,url,logoUrl,desc,tel,expressTip,queryable,email,kk,priceDesc,state,channel,hasqr,extra,hit,color,isBold) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

std::mutex s_express_catalog_lock;
std::shared_ptr<ExpressCatalog> s_express_catalog;

// Fills blank companies from the rows of one result set: each field from the column of its
// name ("priceDesc" for the price), flags read as booleans, all under the company's lock at
// once. Fields always come in declaration order, so column positions are looked up once.
class RowReader final : public FieldVisitor {
public:
    explicit RowReader(SqlResultSet& rows) : m_rows(rows) { }

    // `info` must be blank.
    void fill(ExpressInfo& info)
    {
        m_field = 0;
        info.visitFields(*this);
    }

    void field(std::string_view key, std::shared_ptr<ns::String>& value) override
    {
        // A blank company's texts are empty, so each is made right in its field: made elsewhere and
        // moved in, every one cost a stall (the move reads back what was only just written).
        int index = column(key);
        value.~shared_ptr();
        try {
            ::new (&value) std::shared_ptr<ns::String>(m_rows.stringForColumnIndex(index));
        } catch (...) {
            ::new (&value) std::shared_ptr<ns::String>();
            throw;
        }
    }
    void field(std::string_view key, int32_t& value) override { value = m_rows.intForColumnIndex(column(key)); }
    void field(std::string_view key, signed char& value) override { value = m_rows.boolForColumnIndex(column(key)); }
    // A company has no fields of these kinds.
    void field(std::string_view, std::shared_ptr<ns::Number>&) override { }
    void field(std::string_view, double&) override { }
    void field(std::string_view, std::shared_ptr<ColorObject>&) override { }

protected:
    void objectField(std::string_view, const ObjectSlot&) override { }

private:
    int column(std::string_view key)
    {
        if (m_field == m_columns.size())
            m_columns.push_back(m_rows.columnIndexForName(key == "_price" ? "priceDesc" : key.substr(1)));
        return m_columns[m_field++];
    }

    SqlResultSet& m_rows;
    std::vector<int> m_columns;
    size_t m_field = 0;
};

// A company's fields in declaration order, read under its lock at once.
class FieldValues final : public FieldVisitor {
public:
    struct Value {
        std::string_view key;
        ns::Id object;       // text fields
        int64_t scalar = 0;  // integer and flag fields
    };

    explicit FieldValues(ExpressInfo& info)
    {
        m_values.reserve(24);
        info.visitFields(*this);
    }

    const std::vector<Value>& values() const { return m_values; }

    void field(std::string_view key, std::shared_ptr<ns::String>& value) override { m_values.push_back({ key, value }); }
    void field(std::string_view key, int32_t& value) override { m_values.push_back({ key, nullptr, value }); }
    void field(std::string_view key, signed char& value) override { m_values.push_back({ key, nullptr, value }); }
    void field(std::string_view key, std::shared_ptr<ns::Number>& value) override { m_values.push_back({ key, value }); }
    void field(std::string_view key, double&) override { m_values.push_back({ key, nullptr }); }
    void field(std::string_view key, std::shared_ptr<ColorObject>& value) override { m_values.push_back({ key, value }); }

protected:
    void objectField(std::string_view key, const ObjectSlot& slot) override { m_values.push_back({ key, slot.value }); }

private:
    std::vector<Value> m_values;
};

// Where each field the statements bind stands in a company's declaration order.
struct Positions {
    size_t type, exid, name, subName, url, logoUrl, desc, tel, expressTip, queryable, email, kk, price, state, channel,
        hasqr, extra, hit, color, isBold;

    static const Positions& shared()
    {
        static const Positions positions = [] {
            FieldValues order(*ExpressInfo::create());
            auto at = [&](std::string_view key) {
                const auto& values = order.values();
                for (size_t i = 0; i < values.size(); ++i) {
                    if (values[i].key == key)
                        return i;
                }
                ns::Exception::raise(ns::NSInternalInconsistencyException, "ExpressInfo has no field " + std::string(key));
            };
            return Positions { at("_type"), at("_exid"), at("_name"), at("_subName"), at("_url"), at("_logoUrl"), at("_desc"),
                at("_tel"), at("_expressTip"), at("_queryable"), at("_email"), at("_kk"), at("_price"), at("_state"),
                at("_channel"), at("_hasqr"), at("_extra"), at("_hit"), at("_color"), at("_isBold") };
        }();
        return positions;
    }
};

// Flags are stored as 0 or 1: set when the field's low eight bits are not all zero.
std::shared_ptr<ns::Number> flagNumber(int64_t value)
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
    std::lock_guard lock(s_express_catalog_lock);
    if (!s_express_catalog)
        s_express_catalog = std::make_shared<ExpressCatalog>(Token {});
    return s_express_catalog;
}

void ExpressCatalog::resetSharedExpressCatalog()
{
    std::lock_guard lock(s_express_catalog_lock);
    s_express_catalog.reset();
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
    const auto& at = Positions::shared();
    for (size_t i = 0; i < list.count(); ++i) {
        auto info = list.objectAtIndexAs<ExpressInfo>(i);
        if (!info)
            continue;
        FieldValues fields(*info);
        const auto& v = fields.values();
        const auto& exid = v[at.exid].object;
        // Without an id no look-up finds the row again: every list would add one more.
        if (!exid)
            continue;
        bool stored = false;
        if (auto rows = database->executeQuery(SelectByID, exid)) {
            stored = rows->next();
            rows->close();
        }
        if (stored) {
            database->executeUpdate(UpdateCompany, ns::num(int(v[at.type].scalar)), v[at.name].object, v[at.subName].object,
                v[at.url].object, v[at.logoUrl].object, v[at.desc].object, v[at.tel].object, v[at.expressTip].object,
                flagNumber(v[at.queryable].scalar), v[at.email].object, v[at.kk].object, v[at.price].object, v[at.state].object,
                v[at.channel].object, flagNumber(v[at.hasqr].scalar), v[at.extra].object, v[at.color].object, flagNumber(v[at.isBold].scalar),
                exid);
        } else {
            database->executeUpdate(InsertCompany, ns::num(int(v[at.type].scalar)), exid, v[at.name].object, v[at.subName].object,
                v[at.url].object, v[at.logoUrl].object, v[at.desc].object, v[at.tel].object, v[at.expressTip].object,
                flagNumber(v[at.queryable].scalar), v[at.email].object, v[at.kk].object, v[at.price].object, v[at.state].object,
                v[at.channel].object, flagNumber(v[at.hasqr].scalar), v[at.extra].object, ns::num(int(v[at.hit].scalar)),
                v[at.color].object, flagNumber(v[at.isBold].scalar));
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
            RowReader reader(*rows);
            RecordSlabs<ExpressInfo> slabs;
            while (rows->next()) {
                auto info = slabs.make(ExpressInfo::Blank {});
                reader.fill(*info);
                companies.push_back(std::move(info));
            }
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
            if (rows->next()) {
                info = ExpressInfo::create();
                RowReader(*rows).fill(*info);
            }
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
    // The pick's time is kept in 32 bits: from January 2038 it stays at the last second they
    // hold, still above every earlier pick, rather than wrapping below them.
    auto now = ns::clampedWhole<int32_t>(ns::Date::now()->timeIntervalSince1970());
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
