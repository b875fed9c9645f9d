/*
 * Checks SqlResultSet's readers over a single row. The fixture opens an in-memory database whose
 * express table holds one text, integer, real, blob and NULL value, and onFirstRow runs a query
 * and steps onto its first row. The tests cover NULL through every reader, column lookup without
 * regard to case, typed readers (including text that is not valid UTF-8), rows turned into
 * dictionaries, and the cursor walking past its last row.
 */
#include "base/sqldb/sql_database.h"

#include "platform/foundation/number.h"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

using namespace base;

namespace {

class SqlResultSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db->open());
        ASSERT_TRUE(m_db->executeUpdate("create table express (ExNum text, Status integer, Price real, Logo blob, Note text)"));
        ASSERT_TRUE(m_db->executeUpdate("insert into express values (?, ?, ?, ?, ?)", ns::str("SF1"), ns::num(3),
            ns::num(1.5), ns::Data::withString("png"), nullptr));
    }

    // Uses EXPECT rather than ASSERT because it returns a value: a failure is recorded, and the
    // caller still gets the result set, which may be null.
    std::shared_ptr<SqlResultSet> onFirstRow(std::string_view sql)
    {
        auto rows = m_db->executeQuery(sql);
        EXPECT_TRUE(rows && rows->next());
        return rows;
    }

    std::shared_ptr<SqlDatabase> m_db = SqlDatabase::databaseWithPath(std::nullopt);
};

TEST_F(SqlResultSetTest, NullReadsAsNothingThroughEveryReader)
{
    auto row = onFirstRow("select Note from express");
    // Runs every reader both by index 0 and by the index that the name lookup finds, so both paths
    // must treat NULL alike.
    for (auto index : { 0, row->columnIndexForName("NOTE") }) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(row->columnIndexIsNull(index));
        EXPECT_FALSE(row->stringForColumnIndex(index));
        EXPECT_FALSE(row->dateForColumnIndex(index));
        EXPECT_FALSE(row->dataForColumnIndex(index));
        EXPECT_FALSE(row->dataNoCopyForColumnIndex(index));
        // The raw UTF-8 reader gives a null pointer rather than an empty string.
        EXPECT_EQ(row->UTF8StringForColumnIndex(index), nullptr);
        EXPECT_EQ(row->intForColumnIndex(index), 0);
        EXPECT_EQ(row->longForColumnIndex(index), 0);
        EXPECT_EQ(row->longLongIntForColumnIndex(index), 0);
        EXPECT_FALSE(row->boolForColumnIndex(index));
        EXPECT_EQ(row->doubleForColumnIndex(index), 0);
        EXPECT_TRUE(ns::isNull(row->objectForColumnIndex(index)));
    }
}

TEST_F(SqlResultSetTest, ColumnNamesMatchWithoutRegardToCase)
{
    auto row = onFirstRow("select ExNum, Status as ÄStatus from express");
    struct NameCase {
        const char* name;
        int index;
    };
    // Case folding also covers the non-ASCII letter in both spellings; unknown and empty names
    // give -1.
    const NameCase cases[] = {
        { "exnum", 0 }, { "EXNUM", 0 }, { "ExNum", 0 }, { "ÄSTATUS", 1 }, { "Ästatus", 1 }, { "nope", -1 }, { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(row->columnIndexForName(c.name), c.index) << c.name;

    EXPECT_EQ(ns::describe(row->stringForColumn("EXNUM")), "SF1");
    EXPECT_EQ(row->intForColumn("ÄSTATUS"), 3);
    // A missing name reads as 0, null, or NSNull from objectForColumnName.
    EXPECT_EQ(row->intForColumn("nope"), 0);
    EXPECT_FALSE(row->stringForColumn("nope"));
    EXPECT_TRUE(ns::isNull(row->objectForColumnName("nope")));
    EXPECT_EQ(ns::describe(row->columnNameForIndex(1)), "ÄStatus");
    // The query has two columns, so index 2 is out of range and gives nothing; so does index -1.
    EXPECT_FALSE(row->columnNameForIndex(2));
    EXPECT_EQ(row->intForColumnIndex(2), 0);
    EXPECT_FALSE(row->stringForColumnIndex(-1));
}

TEST_F(SqlResultSetTest, ReadersByType)
{
    // Big is 2^32, beyond a 32-bit int, and Day is a real that dateForColumn reads as seconds
    // since 1970.
    auto row = onFirstRow("select *, cast(x'ff41' as text) as Broken, cast(x'f09f9841' as text) as Cut, 4294967296 as Big, 86400.5 as Day from express");
    EXPECT_EQ(ns::describe(row->stringForColumn("exnum")), "SF1");
    EXPECT_STREQ(row->UTF8StringForColumnName("exnum"), "SF1");
    EXPECT_EQ(row->longForColumn("status"), 3);
    EXPECT_TRUE(row->boolForColumn("status"));
    EXPECT_EQ(row->doubleForColumn("price"), 1.5);
    EXPECT_TRUE(ns::isEqual(row->dataForColumn("logo"), ns::Data::withString("png")));
    auto bytes = row->dataNoCopyForColumn("logo");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "png");
    EXPECT_TRUE(ns::isEqual(row->dateForColumn("day"), ns::Date::withTimeIntervalSince1970(86400.5)));

    // Text that is not UTF-8 is no string, but its bytes stay readable.
    EXPECT_FALSE(row->stringForColumn("broken"));
    EXPECT_FALSE(row->stringForColumn("cut")); // as long as its replacement, but not the same
    // objectForColumnName falls back to the raw bytes as data when the text is no string.
    EXPECT_TRUE(ns::isEqual(row->objectForColumnName("broken"), ns::Data::withString("\xff\x41"sv)));

    // The 64-bit reader keeps all of 4294967296, and any nonzero value reads as true.
    EXPECT_EQ(row->longLongIntForColumn("big"), 4294967296LL);
    EXPECT_TRUE(row->boolForColumn("big"));
    EXPECT_TRUE(ns::isEqual(row->objectForColumnName("big"), ns::num(4294967296LL)));
}

TEST_F(SqlResultSetTest, RowsAsDictionariesAndKeyedValues)
{
    auto rows = m_db->executeQuery("select * from express");
    // There is no dictionary before next() has moved onto a row.
    EXPECT_FALSE(rows->resultDict());
    ASSERT_TRUE(rows->next());
    auto row = rows->resultDict();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count(), 5u);
    // The lookups use lowercase keys while the columns are named in mixed case.
    EXPECT_EQ(ns::describe(row->objectForKey("exnum")), "SF1");
    EXPECT_TRUE(ns::isEqual(row->objectForKey("status"), ns::num(3)));
    EXPECT_TRUE(ns::isEqual(row->objectForKey("price"), ns::num(1.5)));
    EXPECT_TRUE(ns::isEqual(row->objectForKey("logo"), ns::Data::withString("png")));
    // The NULL column is present in the dictionary as NSNull.
    EXPECT_TRUE(ns::isNull(row->objectForKey("note")));

    auto values = ns::MutableDictionary::create();
    // kvcMagic uses the column names as written and leaves out the NULL Note, so the five columns
    // give four entries.
    rows->kvcMagic(*values);
    EXPECT_EQ(values->count(), 4u);
    EXPECT_EQ(ns::describe(values->objectForKey("ExNum")), "SF1");
    EXPECT_EQ(ns::describe(values->objectForKey("Status")), "3");
    EXPECT_FALSE(values->objectForKey("Note"));
}

TEST_F(SqlResultSetTest, TheCursorWalksRowsAndClosesAtTheEnd)
{
    ASSERT_TRUE(m_db->executeUpdate("insert into express (ExNum) values ('SF2')"));
    auto rows = m_db->executeQuery("select ExNum from express order by ExNum");
    // query() returns the SQL text exactly as passed.
    EXPECT_EQ(rows->query(), "select ExNum from express order by ExNum");
    // hasAnotherRow is true only while the cursor sits on a row, so it is false before the first
    // next().
    EXPECT_FALSE(rows->hasAnotherRow());
    EXPECT_FALSE(rows->stringForColumnIndex(0)); // before the first row
    std::vector<std::string> seen;
    while (rows->next()) {
        EXPECT_TRUE(rows->hasAnotherRow());
        seen.push_back(ns::describe(rows->stringForColumnIndex(0)));
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "SF1", "SF2" }));
    EXPECT_FALSE(rows->hasAnotherRow());
    // Reaching the end releases the statement, and next() stays false from then on.
    EXPECT_FALSE(rows->statement());
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->stringForColumnIndex(0));
}

} // namespace
