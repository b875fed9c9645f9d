// The courier store over "ExpressInfo.db": schema and migration, writes, the kind cache, picks.
#include "tests/core/core_fixture.h"

#include "core/stores/express_catalog.h"

#include "base/sqldb/sql_database.h"

#include "platform/foundation/number.h"

#include <filesystem>
#include <map>
#include <thread>
#include <utility>

namespace core::testing {

using base::SqlDatabase;
namespace {

// Builds a company with only an id, a kind and a name.
std::shared_ptr<ExpressInfo> company(std::string_view exid, int32_t type, std::string_view name = "名字")
{
    auto info = ExpressInfo::create();
    info->setExid(ns::str(exid));
    info->setType(type);
    info->setName(ns::str(name));
    return info;
}

class ExpressCatalogTest : public CoreTest {
protected:
    std::shared_ptr<ExpressCatalog> catalog() { return ExpressCatalog::sharedExpressCatalog(); }

    void add(std::vector<std::shared_ptr<ExpressInfo>> companies)
    {
        std::vector<ns::Id> list(companies.begin(), companies.end());
        catalog()->addExpressInfo(*ns::Array::create(std::move(list)));
    }

    // A direct connection, for looking at and preparing the file.
    std::shared_ptr<SqlDatabase> database()
    {
        // Creates the folder first so the test can open the file before the store has made it.
        std::filesystem::create_directories(std::filesystem::path(ExpressCatalog::databasePath()).parent_path());
        auto db = SqlDatabase::databaseWithPath(ExpressCatalog::databasePath());
        EXPECT_TRUE(db->open());
        return db;
    }

    // The table's text as SQLite keeps it.
    std::string schema()
    {
        auto text = database()->stringForQuery("select sql from sqlite_master where name = 'express'");
        return text ? text->utf8() : "(none)";
    }

    int rowCount() { return database()->intForQuery("select count(*) from express"); }
};

// SQLite keeps the statement's text from the table's name on, and no "if not exists".
std::string currentSchema()
{
    std::string text(ExpressCatalog::CreateTableStatement);
    // This rebuilds what sqlite_master shows: "CREATE TABLE" followed by the statement from the
    // word "express" on, without its last character.
    return "CREATE TABLE " + text.substr(text.find("express"), text.size() - text.find("express") - 1);
}

TEST_F(ExpressCatalogTest, FirstListCreatesTheTable)
{
    EXPECT_FALSE(std::filesystem::exists(ExpressCatalog::databasePath()));
    // A company without an id, written again and again, would pile up rows no look-up finds.
    catalog()->addExpressInfo(*ns::Array::create({ company("sf", 0), ExpressInfo::create(), ns::str("junk") }));
    catalog()->addExpressInfo(*ns::Array::create({ ExpressInfo::create() }));
    EXPECT_EQ(schema(), currentSchema());
    // Of the three entries only "sf" is stored, and the entries without an id and the plain string
    // add no rows.
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ExpressCatalogTest, FileWithoutTheTableGetsOne)
{
    EXPECT_FALSE(catalog()->isDataExisted()); // opening leaves an empty file behind
    ASSERT_TRUE(std::filesystem::exists(ExpressCatalog::databasePath()));
    add({ company("sf", 0), company("ems", 1) });
    EXPECT_EQ(schema(), currentSchema());
    EXPECT_EQ(catalog()->queryExpressInfo(1)->count(), 1u);
}

// Starts from an older table that has one row and lacks priceDesc, color and isBold. Writing a
// company must add those columns and update the existing row in place.
TEST_F(ExpressCatalogTest, EarlierFormIsBroughtUpToDate)
{
    const std::string earlier = "express (type int,exid text primary key,name text,subName text, url text,logoUrl text,desc text,"
                                "tel text, expressTip text, queryable int,email text,kk text, price float,state text, channel text,"
                                "hasqr int,extra text,hit int default 0,flag int default 0";
    ASSERT_TRUE(database()->executeUpdate("create table " + earlier + ")"));
    ASSERT_TRUE(database()->executeUpdate("insert into express (type,exid,name,hit) values (0,'sf','顺丰',1378000000)"));
    // Reading an earlier form works before any migration: missing columns read as nil.
    EXPECT_FALSE(catalog()->queryExpressInfoWithID(ns::str("sf"))->price());

    auto sf = company("sf", 0, "顺丰速运");
    sf->setPrice(ns::str("12元起"));
    sf->setColor(ns::str("FF0000"));
    sf->setIsBold(1);
    add({ sf });
    // SQLite records each added column by appending its definition to the stored statement, so the
    // new columns appear at the end in the order they were added.
    EXPECT_EQ(schema(), "CREATE TABLE " + earlier + ", priceDesc text, color text, isBold int)");
    auto stored = catalog()->queryExpressInfoWithID(ns::str("sf"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name()->utf8(), "顺丰速运");
    EXPECT_EQ(stored->price()->utf8(), "12元起");
    EXPECT_EQ(stored->color()->utf8(), "FF0000");
    EXPECT_EQ(stored->isBold(), 1);
    // The pick time written by hand survives, which shows the write updated the row without
    // overwriting hit.
    EXPECT_EQ(stored->hit(), 1378000000);
    EXPECT_EQ(rowCount(), 1);
}

// Sets every field, reads back a new object and compares each text field by name, then the integer
// fields.
TEST_F(ExpressCatalogTest, EveryFieldRoundTripsThroughItsColumn)
{
    auto info = company("yt", 2, "圆通");
    info->setDesc(ns::str("desc"));
    info->setSubName(ns::str("YTO"));
    info->setHasqr(256); // flags keep only whether their low byte is set
    info->setChannel(ns::str("channel"));
    info->setState(ns::str("上海"));
    info->setPrice(ns::str("8元"));
    info->setKk(ns::str("kk"));
    info->setEmail(ns::str("e@yt.invalid"));
    info->setQueryable(1);
    info->setColor(ns::str("#00FF00"));
    info->setExpressTip(ns::str("tip"));
    info->setTel(ns::str("95554"));
    info->setHit(77);
    info->setLogoUrl(ns::str("logo"));
    info->setUrl(ns::str("url"));
    info->setExtra(ns::str("extra"));
    info->setIsBold(2);
    add({ info });
    auto read = catalog()->queryExpressInfoWithID(ns::str("yt"));
    ASSERT_TRUE(read);
    EXPECT_NE(read, info);
    const std::map<std::string, std::shared_ptr<ns::String>> values = { { "exid", read->exid() }, { "name", read->name() },
        { "desc", read->desc() }, { "subName", read->subName() }, { "channel", read->channel() }, { "state", read->state() },
        { "price", read->price() }, { "kk", read->kk() }, { "email", read->email() }, { "color", read->color() },
        { "expressTip", read->expressTip() }, { "tel", read->tel() }, { "logoUrl", read->logoUrl() }, { "url", read->url() },
        { "extra", read->extra() } };
    const std::map<std::string, std::string> expected = { { "exid", "yt" }, { "name", "圆通" }, { "desc", "desc" },
        { "subName", "YTO" }, { "channel", "channel" }, { "state", "上海" }, { "price", "8元" }, { "kk", "kk" },
        { "email", "e@yt.invalid" }, { "color", "#00FF00" }, { "expressTip", "tip" }, { "tel", "95554" }, { "logoUrl", "logo" },
        { "url", "url" }, { "extra", "extra" } };
    for (auto& [field, text] : expected) {
        auto& value = values.at(field);
        ASSERT_TRUE(value) << field;
        EXPECT_EQ(value->utf8(), text) << field;
    }
    EXPECT_EQ(read->type(), 2);
    // 256 is 0x100, whose low byte is 0, so it reads back as 0. isBold 2 has a nonzero low byte
    // and reads back as 1.
    EXPECT_EQ(read->hasqr(), 0);
    EXPECT_EQ(read->queryable(), 1);
    EXPECT_EQ(read->hit(), 77);
    EXPECT_EQ(read->isBold(), 1);
}

// isDataExisted is true only when kinds 0, 1 and 2 all have companies. Repeats of two kinds are
// not enough. Each row starts from a deleted file.
TEST_F(ExpressCatalogTest, DataExistsOnlyWithAllThreeKinds)
{
    struct Case {
        std::vector<int32_t> kinds;
        bool existed;
    };
    const Case cases[] = { { {}, false }, { { 0, 1 }, false }, { { 0, 1, 1, 0 }, false }, { { 0, 1, 2 }, true } };
    for (const auto& c : cases) {
        std::filesystem::remove(ExpressCatalog::databasePath());
        std::vector<std::shared_ptr<ExpressInfo>> list;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            list.push_back(company("id" + std::to_string(i), c.kinds[i]));
        if (!list.empty())
            add(list);
        EXPECT_EQ(catalog()->isDataExisted(), c.existed) << c.kinds.size();
    }
}

// The first query of a kind caches its array in dict, and that same array is returned until the
// kind is cleared.
TEST_F(ExpressCatalogTest, KindCacheHoldsUntilCleared)
{
    add({ company("sf", 0), company("ems", 0), company("dhl", 1) });
    auto domestic = catalog()->queryExpressInfo(0);
    ASSERT_EQ(domestic->count(), 2u);
    EXPECT_EQ(domestic->objectAtIndexAs<ExpressInfo>(0)->exid()->utf8(), "sf");
    EXPECT_EQ(catalog()->queryExpressInfo(0), domestic);
    // Only kind 0 has been queried, so dict holds one entry.
    EXPECT_EQ(catalog()->dict()->count(), 1u);

    add({ company("yt", 0) });
    EXPECT_EQ(catalog()->queryExpressInfo(0), domestic); // the cache does not see writes
    catalog()->clearExpressInfoCacheWithType(0);
    auto reread = catalog()->queryExpressInfo(0);
    EXPECT_NE(reread, domestic);
    EXPECT_EQ(reread->count(), 3u);

    // An empty kind is not cached: companies written later are found without clearing.
    EXPECT_EQ(catalog()->queryExpressInfo(2)->count(), 0u);
    add({ company("forward", 2) });
    EXPECT_EQ(catalog()->queryExpressInfo(2)->count(), 1u);

    // After setting dict to null, it reads back as an empty dictionary.
    catalog()->setDict(nullptr);
    EXPECT_EQ(catalog()->dict()->count(), 0u);
}

// A look-up by id returns the cached instance when its kind is cached. Otherwise each look-up
// builds a new object from disk. Unknown and null ids give nothing.
TEST_F(ExpressCatalogTest, LookUpByIDPrefersTheCachedObject)
{
    add({ company("sf", 0), company("dhl", 1) });
    auto cached = catalog()->queryExpressInfo(0)->objectAtIndexAs<ExpressInfo>(0);
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("sf")), cached);
    auto fromDisk = catalog()->queryExpressInfoWithID(ns::str("dhl"));
    ASSERT_TRUE(fromDisk);
    EXPECT_NE(catalog()->queryExpressInfoWithID(ns::str("dhl")), fromDisk); // not cached
    EXPECT_FALSE(catalog()->queryExpressInfoWithID(ns::str("nobody")));
    EXPECT_FALSE(catalog()->queryExpressInfoWithID(nullptr));
}

TEST_F(ExpressCatalogTest, PicksAreRecordedAndSurviveRewrites)
{
    add({ company("sf", 0), company("dhl", 1) });
    auto cached = catalog()->queryExpressInfo(0)->objectAtIndexAs<ExpressInfo>(0);
    m_clock.advance(60);
    // The clock counts from the reference date, and adding the 1970 offset gives the Unix seconds
    // that hit holds.
    int32_t now = int32_t(m_clock.now() + ns::TimeIntervalSince1970AtReferenceDate);
    catalog()->updateExpressHitInfo(ns::str("sf"));
    EXPECT_EQ(cached->hit(), now);
    catalog()->updateExpressHitInfo(ns::str("dhl"));
    catalog()->updateExpressHitInfo(ns::str("nobody"));
    // "sf" and "dhl" share the new time, and "nobody" added no row.
    EXPECT_EQ(database()->intForQuery("select count(*) from express where hit = ?", ns::num(now)), 2);
    EXPECT_EQ(rowCount(), 2);

    // The service sends the list again, renamed; the picks stay.
    add({ company("sf", 0, "顺丰速运"), company("dhl", 1, "DHL") });
    // Clearing kind 0 makes the next look-up read "sf" from disk and not from the cached object
    // already changed in memory.
    catalog()->clearExpressInfoCacheWithType(0);
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("sf"))->hit(), now);
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("sf"))->name()->utf8(), "顺丰速运");
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("dhl"))->hit(), now);
}

// A pick's time is kept in 32 bits: one made from January 2038 on keeps the last second they hold,
// still the newest, rather than an undefined cast of the clock.
TEST_F(ExpressCatalogTest, APickAfter2038KeepsTheLastSecondOf32Bits)
{
    add({ company("sf", 0, "顺丰速运"), company("dhl", 1, "DHL") });
    catalog()->updateExpressHitInfo(ns::str("dhl"));
    // Advancing by the target minus the offset minus now makes now plus the offset equal
    // 2208988800, which is above INT32_MAX (2147483647).
    m_clock.advance(2208988800.0 - ns::TimeIntervalSince1970AtReferenceDate - m_clock.now()); // 2040-01-01
    catalog()->updateExpressHitInfo(ns::str("sf"));
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("sf"))->hit(), INT32_MAX);
    // "dhl" was picked at the start time, so "sf" remains the newest pick.
    EXPECT_LT(catalog()->queryExpressInfoWithID(ns::str("dhl"))->hit(), INT32_MAX);
}

// Rewriting both companies must update each row by its id, even though they shared a name, and
// change the kind and the name where they differ.
TEST_F(ExpressCatalogTest, RowsAreUpdatedByTheirOwnID)
{
    // Two companies under one name: each rewrite reaches its own row only.
    add({ company("a", 0, "同名"), company("b", 0, "同名") });
    auto a = company("a", 0, "同名");
    a->setTel(ns::str("111"));
    auto b = company("b", 1, "改名了");
    b->setTel(ns::str("222"));
    add({ a, b });
    EXPECT_EQ(rowCount(), 2);
    auto readA = catalog()->queryExpressInfoWithID(ns::str("a"));
    auto readB = catalog()->queryExpressInfoWithID(ns::str("b"));
    EXPECT_EQ(readA->tel()->utf8(), "111");
    EXPECT_EQ(readA->type(), 0);
    EXPECT_EQ(readB->tel()->utf8(), "222");
    EXPECT_EQ(readB->name()->utf8(), "改名了");
    EXPECT_EQ(readB->type(), 1);
}

// Ids full of quotes and SQL text must match no row and add none when picked. Then they must store
// and read back unchanged as ids and as names.
TEST_F(ExpressCatalogTest, IDsFullOfQuotesStayHarmless)
{
    const char* ids[] = { "x' or '1'='1", "'; drop table express; --", "\"quoted\"", "it's" };
    add({ company("sf", 0) });
    for (auto id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(catalog()->queryExpressInfoWithID(ns::str(id)));
        catalog()->updateExpressHitInfo(ns::str(id));
    }
    EXPECT_EQ(rowCount(), 1);
    // A hit of 0 shows that none of the picks above reached the "sf" row.
    EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str("sf"))->hit(), 0);

    for (auto id : ids)
        add({ company(id, 1, id) });
    // The 4 new ids join "sf", giving 5 rows.
    EXPECT_EQ(rowCount(), 5);
    for (auto id : ids)
        EXPECT_EQ(catalog()->queryExpressInfoWithID(ns::str(id))->name()->utf8(), id);
}

TEST_F(ExpressCatalogTest, CompaniesOfALongKindOutliveTheirList)
{
    // Enough companies that a kind's storage comes in several pieces, kept and dropped out of order.
    constexpr int Count = 300;
    std::vector<std::shared_ptr<ExpressInfo>> written;
    for (int i = 0; i < Count; ++i) {
        auto info = company("c" + std::to_string(i), 0, "快递公司" + std::to_string(i));
        info->setDesc(ns::str("全国范围内的快递服务，时效稳定。" + std::to_string(i)));
        info->setHit(i);
        written.push_back(info);
    }
    add(written);
    // Clearing this vector leaves the catalog's list as the only owner of the written objects.
    written.clear();

    auto list = catalog()->queryExpressInfo(0);
    ASSERT_EQ(list->count(), size_t(Count));
    std::vector<std::shared_ptr<ExpressInfo>> kept;
    // Every 7th of the 300 companies is kept (i = 0, 7, ..., 294), which makes 43 objects.
    for (int i = 0; i < Count; i += 7)
        kept.push_back(list->objectAtIndexAs<ExpressInfo>(size_t(i)));
    catalog()->clearExpressInfoCacheWithType(0);
    list.reset();
    // After the cache is cleared, the list dropped and the catalog reset, the kept objects are
    // their own last owners.
    ExpressCatalog::resetSharedExpressCatalog();

    // Half go on another thread while this one drops the rest.
    std::vector<std::shared_ptr<ExpressInfo>> elsewhere;
    // The 22 entries at even positions move to the other thread. std::exchange leaves null in
    // their place, and the loop below skips those.
    for (size_t i = 0; i < kept.size(); i += 2)
        elsewhere.push_back(std::exchange(kept[i], nullptr));
    std::thread dropper([&elsewhere] {
        for (auto& info : elsewhere) {
            // Each hit was set to the company's index, so the id must read "c" followed by the
            // hit.
            EXPECT_EQ(info->exid()->utf8(), "c" + std::to_string(info->hit()));
            info.reset();
        }
    });
    for (auto& info : kept) {
        if (!info)
            continue;
        int i = info->hit();
        EXPECT_EQ(i % 7, 0);
        EXPECT_EQ(info->exid()->utf8(), "c" + std::to_string(i));
        EXPECT_EQ(info->name()->utf8(), "快递公司" + std::to_string(i));
        EXPECT_EQ(info->desc()->utf8(), "全国范围内的快递服务，时效稳定。" + std::to_string(i));
        info.reset();
    }
    dropper.join();
}

TEST_F(ExpressCatalogTest, TextThatIsNotUTF8ReadsAsNoText)
{
    add({ company("sf", 0) });
    // Casting a blob to text stores a name that is not valid UTF-8, while the other columns stay
    // ordinary.
    ASSERT_TRUE(database()->executeUpdate("insert into express(type,exid,name,tel) values (0,'bad',cast(x'ff41' as text),'95338')"));
    auto list = catalog()->queryExpressInfo(0);
    ASSERT_EQ(list->count(), 2u);
    auto bad = list->objectAtIndexAs<ExpressInfo>(1);
    EXPECT_EQ(bad->exid()->utf8(), "bad");
    // Only the bad column reads as no text, and the rest of that row still reads normally.
    EXPECT_FALSE(bad->name());
    EXPECT_EQ(bad->tel()->utf8(), "95338");
    // Clearing the cache makes the look-up by id read from disk, which tests the second read path.
    catalog()->clearExpressInfoCacheWithType(0);
    auto byID = catalog()->queryExpressInfoWithID(ns::str("bad"));
    ASSERT_TRUE(byID);
    EXPECT_FALSE(byID->name());
    EXPECT_EQ(byID->tel()->utf8(), "95338");
}

} // namespace
} // namespace core::testing
