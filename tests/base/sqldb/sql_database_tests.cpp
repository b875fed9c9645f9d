/*
 * Exercises SqlDatabase against real SQLite connections. It covers how each argument kind binds,
 * how failures keep SQLite's code and message, and how a call made while another is running gets
 * refused. It also covers transactions, the statement cache, opening and closing, file permissions
 * and the single-value query helpers. Most tests use SqlDatabaseTest, which opens a fresh
 * in-memory database with table t, so every test starts from an empty table. The tests built on a
 * temporary folder make their own SqlDatabase so they can see what reaches disk. Tables of cases
 * drive several tests, and SCOPED_TRACE names the failing case.
 */
#include "base/sqldb/sql_database.h"
#include "base/sqldb/test_db.h"

#include "platform/foundation/number.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <filesystem>
#include <functional>

using namespace std::string_view_literals;

using namespace base;

namespace {

class SqlDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test before its body runs, so no test body ever sees an
        // unopened connection.
        ASSERT_TRUE(m_db->open());
        // The unique constraint on a is what the "constraint" error case relies on: its value 1
        // collides with the row the failure test inserts first.
        ASSERT_TRUE(m_db->executeUpdate("create table t (a integer unique, b text)"));
    }

    // A successful query after a failure shows the connection still answers, and its count shows
    // whether the failed statement wrote anything.
    int rowCount() { return m_db->intForQuery("select count(*) from t"); }

    // Built with no path, so each fixture instance gets its own in-memory database.
    std::shared_ptr<SqlDatabase> m_db = SqlDatabase::databaseWithPath(std::nullopt);
};

// Every argument kind and what it is stored as. Arguments are made fresh, so the call holds the
// only reference: text and blobs must have been copied by the time the row is read.
struct BindingCase {
    // Names the case for SCOPED_TRACE.
    const char* label;
    // A function rather than a value, so each call builds a new object and the bound statement
    // holds its only reference.
    ns::Id (*argument)();
    // The name SQLite's typeof() should report for the bound value.
    const char* storage;
    // Builds the value expected back from objectForColumnIndex, compared with ns::isEqual.
    ns::Id (*stored)();
};

// Worked cases: a date binds as seconds since 1970, so 1.5 reads back as the real 1.5. YES and NO
// become the integers 1 and 0. A float is widened, so it reads as double(2.2f), not 2.2. Unsigned
// ints, shorts and unsigned long longs bind as decimal text, so ULLONG_MAX reads back as a
// 20-digit string rather than wrapping to a negative integer. Empty data stays a blob instead of
// becoming null. Any other object binds as the text of its description.
const BindingCase bindingCases[] = {
    { "nil", []() -> ns::Id { return nullptr; }, "null", []() -> ns::Id { return ns::Null::null(); } },
    { "NSNull", []() -> ns::Id { return ns::Null::null(); }, "null", []() -> ns::Id { return ns::Null::null(); } },
    { "data", []() -> ns::Id { return ns::Data::withString("\x01\x00\xff"sv); }, "blob", []() -> ns::Id { return ns::Data::withString("\x01\x00\xff"sv); } },
    { "mutable data", []() -> ns::Id { return ns::MutableData::create({ 7 }); }, "blob", []() -> ns::Id { return ns::Data::create({ 7 }); } },
    { "empty data", []() -> ns::Id { return ns::Data::create(); }, "blob", []() -> ns::Id { return ns::Data::create(); } },
    { "date", []() -> ns::Id { return ns::Date::withTimeIntervalSince1970(1.5); }, "real", []() -> ns::Id { return ns::num(1.5); } },
    { "YES", []() -> ns::Id { return ns::Number::yes(); }, "integer", []() -> ns::Id { return ns::num(1); } },
    { "NO", []() -> ns::Id { return ns::Number::no(); }, "integer", []() -> ns::Id { return ns::num(0); } },
    { "char keeps its value", []() -> ns::Id { return ns::Number::numberWithChar(65); }, "integer", []() -> ns::Id { return ns::num(65); } },
    { "int", []() -> ns::Id { return ns::num(-7); }, "integer", []() -> ns::Id { return ns::num(-7); } },
    { "long", []() -> ns::Id { return ns::Number::numberWithLong(1L << 40); }, "integer", []() -> ns::Id { return ns::num(1LL << 40); } },
    { "long long", []() -> ns::Id { return ns::Number::numberWithLongLong(LLONG_MIN); }, "integer", []() -> ns::Id { return ns::num(LLONG_MIN); } },
    { "float", []() -> ns::Id { return ns::Number::numberWithFloat(2.2f); }, "real", []() -> ns::Id { return ns::num(double(2.2f)); } },
    { "double", []() -> ns::Id { return ns::num(0.1); }, "real", []() -> ns::Id { return ns::num(0.1); } },
    { "decimal", []() -> ns::Id { return ns::DecimalNumber::decimalNumberWithString("12.5"); }, "real", []() -> ns::Id { return ns::num(12.5); } },
    { "unsigned int as text", []() -> ns::Id { return ns::Number::numberWithUnsignedInt(7); }, "text", []() -> ns::Id { return ns::str("7"); } },
    { "short as text", []() -> ns::Id { return ns::Number::numberWithShort(-3); }, "text", []() -> ns::Id { return ns::str("-3"); } },
    { "unsigned long long as text", []() -> ns::Id { return ns::Number::numberWithUnsignedLongLong(ULLONG_MAX); }, "text", []() -> ns::Id { return ns::str("18446744073709551615"); } },
    { "string", []() -> ns::Id { return ns::str("Grüße 😀"); }, "text", []() -> ns::Id { return ns::str("Grüße 😀"); } },
    { "mutable string", []() -> ns::Id { return ns::MutableString::create("abc"); }, "text", []() -> ns::Id { return ns::str("abc"); } },
    { "empty string", []() -> ns::Id { return ns::str(""); }, "text", []() -> ns::Id { return ns::str(""); } },
    { "string with NUL", []() -> ns::Id { return ns::str("a\0b"sv); }, "text", []() -> ns::Id { return ns::str("a\0b"sv); } },
    { "other object as its description", []() -> ns::Id { return ns::Array::create({ ns::num(1) }); }, "text",
        []() -> ns::Id { return ns::str(ns::Array::create({ ns::num(1) })->description()); } },
};

TEST_F(SqlDatabaseTest, BindsEachArgumentKindAsItsStorageClass)
{
    for (const auto& c : bindingCases) {
        SCOPED_TRACE(c.label);
        // ?1 appears twice but takes one argument, so typeof describes the very value read back in
        // column 1.
        auto row = m_db->executeQuery("select typeof(?1), ?1", c.argument());
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->next());
        // stringForColumnIndex returns an object, and describe turns it into a std::string for
        // comparison.
        EXPECT_EQ(ns::describe(row->stringForColumnIndex(0)), c.storage);
        auto value = row->objectForColumnIndex(1);
        EXPECT_TRUE(ns::isEqual(value, c.stored())) << ns::describe(value);
    }
}

TEST_F(SqlDatabaseTest, ArraysOfArgumentsBindLikeArgumentLists)
{
    // The array's elements bind to the placeholders in order: 4 to a, "four" to b.
    EXPECT_TRUE(m_db->executeUpdateWithArgumentsInArray("insert into t (a, b) values (?, ?)",
        ns::Array::create({ ns::num(4), ns::str("four") })));
    auto row = m_db->executeQueryWithArgumentsInArray("select b from t where a = ?", ns::Array::create({ ns::num(4) }));
    ASSERT_TRUE(row && row->next());
    EXPECT_EQ(ns::describe(row->stringForColumnIndex(0)), "four");
}

struct ErrorCase {
    const char* label;
    const char* sql;
    // The number of ns::num(1) arguments passed, which can differ from the placeholder count.
    size_t arguments;
    // The value lastErrorCode must report after the call fails.
    int code;
    const char* message;
};

// The argument-count checks report SQLITE_RANGE with a message counting both sides: one argument
// for two placeholders gives "1 arguments for 2 placeholders".
const ErrorCase errorCases[] = {
    { "unknown table", "insert into nope values (1)", 0, SQLITE_ERROR, "no such table: nope" },
    { "syntax", "inser into t values (1)", 0, SQLITE_ERROR, "near \"inser\": syntax error" },
    { "too few arguments", "insert into t (a, b) values (?, ?)", 1, SQLITE_RANGE, "1 arguments for 2 placeholders" },
    { "too many arguments", "insert into t (a) values (?)", 2, SQLITE_RANGE, "2 arguments for 1 placeholders" },
    { "constraint", "insert into t (a) values (?)", 1, SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.a" },
};

TEST_F(SqlDatabaseTest, FailuresAnswerNoAndKeepSQLitesReasonAndTheConnectionUsable)
{
    // This row gives the "constraint" case its collision and gives rowCount its expected 1 after
    // every failure.
    ASSERT_TRUE(m_db->executeUpdate("insert into t (a) values (1)"));
    for (const auto& c : errorCases) {
        SCOPED_TRACE(c.label);
        // Builds c.arguments copies of the same number; zero gives an empty array.
        std::vector<ns::Id> arguments(c.arguments, ns::num(1));
        EXPECT_FALSE(m_db->executeUpdateWithArgumentsInArray(c.sql, ns::Array::create(arguments)));
        EXPECT_EQ(m_db->lastErrorCode(), c.code);
        EXPECT_EQ(m_db->lastErrorMessage(), c.message);
        // hadError is read before rowCount, because rowCount's successful query clears it, as the
        // final check in the loop shows.
        EXPECT_TRUE(m_db->hadError());
        // A failed call still releases the connection's in-use state.
        EXPECT_FALSE(m_db->inUse());
        EXPECT_EQ(rowCount(), 1);
        EXPECT_FALSE(m_db->hadError());
    }
}

// update reports a prepare failure through its out-parameter: the error's domain carries SQLite's
// message and its code is the SQLite result code.
TEST_F(SqlDatabaseTest, UpdateReportsAStatementThatCannotBePrepared)
{
    std::shared_ptr<ns::Error> error;
    EXPECT_FALSE(m_db->update("select * from nope", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "no such table: nope");
    EXPECT_EQ(error->code(), SQLITE_ERROR);

    // Cleared so that a stale error left from the first call cannot pass the next check.
    error.reset();
    EXPECT_TRUE(m_db->update("insert into t (a) values (?)", &error, ns::num(9)));
    EXPECT_FALSE(error);
    // The table is empty, so the first inserted row gets rowid 1, and one row changed.
    EXPECT_EQ(m_db->lastInsertRowId(), 1);
    EXPECT_EQ(m_db->changes(), 1);
}

TEST_F(SqlDatabaseTest, FailedPrepareRaisesOnlyWithBothErrorFlags)
{
    // crashOnErrors alone only makes the query return null; nothing is thrown.
    m_db->setCrashOnErrors(true);
    EXPECT_FALSE(m_db->executeQuery("select * from nope"));
    // With logsErrors also set, a failed prepare throws instead of returning.
    m_db->setLogsErrors(true);
    try {
        m_db->executeQuery("select * from nope");
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), ns::NSInternalInconsistencyException);
        // The reason holds the code and message; here the code is 1, SQLITE_ERROR.
        EXPECT_EQ(exception.reason(), "DB Error: 1 \"no such table: nope\"");
    }
    // The in-use state is released even when the call leaves by an exception.
    EXPECT_FALSE(m_db->inUse());
}

TEST_F(SqlDatabaseTest, StatementsWithoutRowsAndUpdatesThatYieldRows)
{
    // Empty and comment-only SQL count as success, not as errors.
    EXPECT_TRUE(m_db->executeUpdate(""));
    EXPECT_TRUE(m_db->executeUpdate("-- nothing"));
    // Whitespace yields a result set that is empty rather than a null result.
    auto nothing = m_db->executeQuery(" ");
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->next());
    // Rows from an update statement are dropped, but the statement runs to its end.
    EXPECT_TRUE(m_db->executeUpdate("insert into t (a) values (1), (2) returning a"));
    // Both rows exist, so dropping the returned rows did not stop the insert.
    EXPECT_EQ(rowCount(), 2);
}

// An argument whose description calls back into the database while the call that binds it runs.
class ReentrantArgument final : public ns::Object {
public:
    explicit ReentrantArgument(std::function<void()> probe)
        : m_probe(std::move(probe))
    {
    }
    std::string description() const override
    {
        m_probe();
        return "probed";
    }

private:
    // Runs on every description() call; it is the only way this object touches the database.
    std::function<void()> m_probe;
};

struct GuardedCall {
    const char* label;
    // Returns true when the call showed it was refused; each entry picks a sign that could not
    // appear if the call had really run.
    bool (*refused)(SqlDatabase&);
};

// Each check is chosen so a real run would differ. "select 7" would return 7, not 0. After the
// insert of 5, lastInsertRowId would be 1 and changes would be 1, so 0 means refused.
// beginTransaction must also leave no transaction open, and close must leave the handle in place.
const GuardedCall guardedCalls[] = {
    { "executeQuery", [](SqlDatabase& db) { return !db.executeQuery("select 1"); } },
    { "executeUpdate", [](SqlDatabase& db) { return !db.executeUpdate("create table other (a)"); } },
    { "intForQuery", [](SqlDatabase& db) { return db.intForQuery("select 7") == 0; } },
    { "beginTransaction", [](SqlDatabase& db) { return !db.beginTransaction() && !db.inTransaction(); } },
    { "lastInsertRowId", [](SqlDatabase& db) { return db.lastInsertRowId() == 0; } },
    { "changes", [](SqlDatabase& db) { return db.changes() == 0; } },
    { "close", [](SqlDatabase& db) { return !db.close() && db.sqliteHandle(); } },
};

TEST_F(SqlDatabaseTest, ACallInsideARunningCallIsRefusedAndTheOuterCallCompletes)
{
    ASSERT_TRUE(m_db->executeUpdate("insert into t (a) values (5)"));
    std::vector<std::pair<const char*, bool>> seen;
    // The probe captures by reference and runs inside the outer executeUpdate, where the
    // connection must already report in use.
    auto argument = std::make_shared<ReentrantArgument>([&] {
        EXPECT_TRUE(m_db->inUse());
        for (const auto& call : guardedCalls)
            seen.emplace_back(call.label, call.refused(*m_db));
    });
    // The outer insert still succeeds after all its inner calls were refused.
    EXPECT_TRUE(m_db->executeUpdate("insert into t (a, b) values (6, ?)", argument));

    // One entry per guarded call shows the probe ran exactly once.
    ASSERT_EQ(seen.size(), std::size(guardedCalls));
    for (const auto& [label, refused] : seen)
        EXPECT_TRUE(refused) << label;
    EXPECT_FALSE(m_db->inUse());
    // The refused executeUpdate created nothing, so refusal is more than a false return value.
    EXPECT_FALSE(m_db->tableExists("other"));
    // The value bound was the description's return value.
    EXPECT_EQ(ns::describe(m_db->stringForQuery("select b from t where a = 6")), "probed");
}

TEST_F(SqlDatabaseTest, InUseRaisesWithCrashOnErrorsAndLeavesTheConnectionUsable)
{
    // With crashOnErrors set, the inner refusal throws out through description() and out of the
    // outer executeUpdate.
    m_db->setCrashOnErrors(true);
    auto argument = std::make_shared<ReentrantArgument>([&] { m_db->executeQuery("select 1"); });
    try {
        m_db->executeUpdate("insert into t (a, b) values (1, ?)", argument);
        FAIL() << "no exception";
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), ns::NSInternalInconsistencyException);
        // The reason embeds the database's own description.
        EXPECT_EQ(exception.reason(), "The SqlDatabase " + m_db->description() + " is currently in use.");
    }
    EXPECT_FALSE(m_db->inUse());
    // The outer insert was abandoned by the exception, so the table stays empty and the in-use
    // state is still cleared.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SqlDatabaseTest, TransactionsCommitRollBackAndTrackTheirState)
{
    EXPECT_TRUE(m_db->beginTransaction());
    EXPECT_TRUE(m_db->inTransaction());
    // An open transaction marks the connection in use, yet ordinary statement calls still run
    // inside it.
    EXPECT_TRUE(m_db->inUse());
    EXPECT_TRUE(m_db->executeUpdate("insert into t (a) values (1)")); // statement calls still run
    // A nested begin fails with SQLite's own message and leaves the outer transaction open.
    EXPECT_FALSE(m_db->beginDeferredTransaction());
    EXPECT_EQ(m_db->lastErrorMessage(), "cannot start a transaction within a transaction");
    EXPECT_TRUE(m_db->inTransaction());
    EXPECT_TRUE(m_db->rollback());
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_FALSE(m_db->inUse());
    EXPECT_EQ(rowCount(), 0);

    EXPECT_TRUE(m_db->beginDeferredTransaction());
    EXPECT_TRUE(m_db->executeUpdate("insert into t (a) values (1)"));
    EXPECT_TRUE(m_db->commit());
    EXPECT_FALSE(m_db->inTransaction());
    EXPECT_EQ(rowCount(), 1);

    EXPECT_FALSE(m_db->commit());
    // A commit with no transaction fails and keeps SQLite's message.
    EXPECT_EQ(m_db->lastErrorMessage(), "cannot commit - no transaction is active");
}

TEST(SqlDatabaseFile, ClosingInsideATransactionRollsItBackAndEndsIt)
{
    diru::testing::TemporaryDirectory folder;
    // A file on disk lets a second connection see what the first one really committed.
    SqlDatabase db(folder.file("ExpressInfo.db"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate("create table t (a)"));
    ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
    ASSERT_TRUE(db.beginTransaction());
    ASSERT_TRUE(db.executeUpdate("insert into t values (2)"));
    // close succeeds inside an open transaction, and the transaction ends.
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(db.inTransaction());

    SqlDatabase again(folder.file("ExpressInfo.db"));
    ASSERT_TRUE(again.open());
    // Only the committed row 1 survived; row 2 was rolled back by close.
    EXPECT_EQ(again.intForQuery("select count(*) from t"), 1);
}

TEST_F(SqlDatabaseTest, CachedStatementsAreReusedButNeverSharedByTwoOpenResultSets)
{
    // With caching on, statements are kept by their SQL text and reused.
    m_db->setShouldCacheStatements(true);
    const std::string insert = "insert into t (a) values (?)";
    for (int value = 1; value <= 3; ++value)
        ASSERT_TRUE(m_db->executeUpdate(insert, ns::num(value)));
    ASSERT_TRUE(m_db->cachedStatements());
    // Three runs of the same text share one cache entry, and its useCount counts the three uses.
    ASSERT_EQ(m_db->cachedStatements()->size(), 1u);
    auto statement = m_db->cachedStatements()->at(insert);
    EXPECT_EQ(statement->useCount(), 3);
    std::string description = statement->description();
    // rfind with position 0 tests that the description starts with the prefix, which is followed
    // by an address.
    EXPECT_EQ(description.rfind("<SqlStatement: 0x", 0), 0u) << description;
    EXPECT_TRUE(description.ends_with("> 3 hit(s) for query " + insert)) << description;

    const std::string select = "select a from t where a >= ? order by a";
    auto first = m_db->executeQuery(select, ns::num(1));
    ASSERT_TRUE(first && first->next());
    auto second = m_db->executeQuery(select, ns::num(2));
    ASSERT_TRUE(second);
    // While first is still open its statement is busy, so second must run on a different
    // statement.
    EXPECT_NE(first->statement(), second->statement());
    // The two cursors move independently: second starts at 2, while first, already on 1, goes on
    // to 2 and 3.
    EXPECT_TRUE(second->next());
    EXPECT_EQ(second->intForColumnIndex(0), 2);
    for (int expected : { 2, 3 }) {
        ASSERT_TRUE(first->next());
        EXPECT_EQ(first->intForColumnIndex(0), expected);
    }
    EXPECT_FALSE(first->next());

    // Clearing the cache leaves a result set that reads a cached statement intact.
    m_db->clearCachedStatements();
    EXPECT_TRUE(m_db->cachedStatements()->empty());
    // second reads its next row, 3, after the cache was cleared.
    EXPECT_TRUE(second->next());
    EXPECT_EQ(second->intForColumnIndex(0), 3);
    second->close();

    // A closed result set gives its cached statement back for the next run of the same text.
    auto third = m_db->executeQuery(select, ns::num(3));
    third->close();
    auto fourth = m_db->executeQuery(select, ns::num(1));
    EXPECT_EQ(fourth->statement(), m_db->cachedStatements()->at(select));
    // fourth reuses the statement third returned, so its count is 2.
    EXPECT_EQ(fourth->statement()->useCount(), 2);
    ASSERT_TRUE(fourth->next());
    EXPECT_EQ(fourth->intForColumnIndex(0), 1);

    m_db->setShouldCacheStatements(false);
    // Turning caching off drops the cache itself, and the update that follows runs without one.
    EXPECT_FALSE(m_db->cachedStatements());
    EXPECT_TRUE(m_db->executeUpdate(insert, ns::num(4)));
}

TEST(SqlDatabaseOpen, OpeningClosingAndTheConnectionsState)
{
    SqlDatabase db(std::nullopt);
    EXPECT_FALSE(db.goodConnection());
    EXPECT_FALSE(db.executeQuery("select 1"));
    // A call on an unopened connection fails with SQLITE_MISUSE instead of touching a null handle.
    EXPECT_EQ(db.lastErrorCode(), SQLITE_MISUSE);
    EXPECT_EQ(db.lastErrorMessage(), "database is not open");

    ASSERT_TRUE(db.open());
    sqlite3* handle = db.sqliteHandle();
    // Opening an open connection succeeds and keeps the same handle, even with different flags.
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.openWithFlags(SQLITE_OPEN_READONLY));
    EXPECT_EQ(db.sqliteHandle(), handle);
    EXPECT_TRUE(db.goodConnection());

    // A nil path is a private in-memory database.
    ASSERT_TRUE(db.executeUpdate("create table mine (a)"));
    SqlDatabase other(std::nullopt);
    ASSERT_TRUE(other.open());
    // Two connections without a path share nothing.
    EXPECT_FALSE(other.tableExists("mine"));

    EXPECT_EQ(SqlDatabase::sqliteLibVersion(), sqlite3_libversion());
    // Both key calls return false on this connection.
    EXPECT_FALSE(db.rekey("k"));
    EXPECT_FALSE(db.setKey("k"));
    EXPECT_TRUE(db.close());
    EXPECT_FALSE(db.sqliteHandle());
    // Closing an already closed connection still succeeds.
    EXPECT_TRUE(db.close());
}

TEST(SqlDatabaseOpen, AFailedOpenKeepsItsReasonAndNoHandle)
{
    diru::testing::TemporaryDirectory folder;
    // The parent folder does not exist, so SQLite cannot create the file.
    SqlDatabase db(folder.file("missing/ExpressInfo.db"));
    // The second attempt shows that a failed open leaves no half-open state behind and reports the
    // same reason again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(db.open());
        EXPECT_FALSE(db.sqliteHandle());
        EXPECT_EQ(db.lastErrorCode(), SQLITE_CANTOPEN);
        EXPECT_EQ(db.lastErrorMessage(), "unable to open database file");
    }
    SqlDatabase readOnly(folder.file("absent.db"));
    // A read-only open does not create a missing file, so it fails.
    EXPECT_FALSE(readOnly.openWithFlags(SQLITE_OPEN_READONLY));
}

TEST(SqlDatabaseOpen, AFileDatabaseKeepsItsRowsAcrossConnections)
{
    diru::testing::TemporaryDirectory folder;
    {
        auto db = SqlDatabase::databaseWithPath(folder.file("ExpressInfo.db"));
        // databasePath returns the path exactly as given.
        EXPECT_EQ(db->databasePath(), folder.file("ExpressInfo.db"));
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("create table express (exid text)"));
        ASSERT_TRUE(db->executeUpdate("insert into express values (?)", ns::str("sf")));
    }
    auto db = SqlDatabase::databaseWithPath(folder.file("ExpressInfo.db"));
    ASSERT_TRUE(db->open());
    EXPECT_EQ(ns::describe(db->stringForQuery("select exid from express")), "sf");
}

// The stores it keeps (couriers, reports waiting to be sent) are the user's alone, journal included.
TEST(SqlDatabaseOpen, AFileDatabaseItMakesIsTheOwnersAlone)
{
    diru::testing::TemporaryDirectory folder;
    // Reads the permission bits of a path as a number, so 0600 means read and write for the owner
    // only.
    auto mode = [](const std::string& path) { return static_cast<unsigned>(std::filesystem::status(path).permissions()); };
    auto db = SqlDatabase::databaseWithPath(folder.file("new.db"));
    ASSERT_TRUE(db->open());
    EXPECT_EQ(mode(folder.file("new.db")), 0600u);
    ASSERT_TRUE(db->beginTransaction());
    ASSERT_TRUE(db->executeUpdate("create table express (exid text)"));
    // The journal file exists only while a write transaction is open, so it is checked before the
    // commit.
    EXPECT_EQ(mode(folder.file("new.db-journal")), 0600u);
    ASSERT_TRUE(db->commit());
}

TEST_F(SqlDatabaseTest, ClosingTheDatabaseClosesItsResultSets)
{
    ASSERT_TRUE(m_db->executeUpdate("insert into t (a) values (1), (2)"));
    auto rows = m_db->executeQuery("select a from t");
    auto kept = m_db->executeQuery("select b from t");
    ASSERT_TRUE(rows->next());
    auto statement = kept->statement(); // a statement held elsewhere must not keep close waiting

    // close succeeds even while result sets are still open.
    EXPECT_TRUE(m_db->close());
    EXPECT_FALSE(m_db->sqliteHandle());
    // After close, an open result set reports no row, reads 0 and cannot step further.
    EXPECT_FALSE(rows->hasAnotherRow());
    EXPECT_EQ(rows->intForColumnIndex(0), 0);
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(kept->statement());

    auto survivor = SqlDatabase::databaseWithPath(std::nullopt);
    ASSERT_TRUE(survivor->open());
    auto orphan = survivor->executeQuery("select 1");
    // Dropping the last reference to the database ends its result set, which then reads no row.
    survivor.reset();
    EXPECT_FALSE(orphan->next());
}

TEST_F(SqlDatabaseTest, QueryAdditionsReadTheFirstRowsFirstColumn)
{
    ASSERT_TRUE(m_db->executeUpdate("create table Express (exid text, type integer, hit real, logo blob, updated real)"));
    // The table was created as Express but is written as express: SQLite matches table names
    // without regard to case.
    ASSERT_TRUE(m_db->executeUpdate("insert into express values (?, ?, ?, ?, ?)", ns::str("sf"), ns::num(2),
        ns::num(1.5), ns::Data::withString("png"), ns::Date::withTimeIntervalSince1970(86400)));

    EXPECT_EQ(ns::describe(m_db->stringForQuery("select exid from express where type = ?", ns::num(2))), "sf");
    EXPECT_EQ(m_db->intForQuery("select type from express"), 2);
    EXPECT_EQ(m_db->longForQuery("select type from express"), 2);
    EXPECT_TRUE(m_db->boolForQuery("select type from express"));
    EXPECT_EQ(m_db->doubleForQuery("select hit from express"), 1.5);
    EXPECT_TRUE(ns::isEqual(m_db->dataForQuery("select logo from express"), ns::Data::withString("png")));
    EXPECT_TRUE(ns::isEqual(m_db->dateForQuery("select updated from express"), ns::Date::withTimeIntervalSince1970(86400)));

    // No row, or a failed query: nil or 0.
    EXPECT_EQ(m_db->intForQuery("select type from express where exid = ?", ns::str("none")), 0);
    EXPECT_FALSE(m_db->stringForQuery("select exid from nope"));
    EXPECT_FALSE(m_db->dateForQuery("select updated from express where 0"));

    // tableExists and columnExists match names without regard to case, and a missing table is
    // answered with false rather than an error.
    EXPECT_TRUE(m_db->tableExists("EXPRESS"));
    EXPECT_FALSE(m_db->tableExists("nope"));
    EXPECT_TRUE(m_db->columnExists("express", "ExId"));
    EXPECT_FALSE(m_db->columnExists("express", "nope"));
    EXPECT_FALSE(m_db->columnExists("nope", "exid"));

    auto schema = m_db->getSchema();
    std::vector<std::string> tables;
    // Each schema row has a name column; the loop also stops if getSchema returns null.
    while (schema && schema->next())
        tables.push_back(ns::describe(schema->stringForColumn("name")));
    EXPECT_EQ(tables, (std::vector<std::string> { "Express", "t" }));

    auto columns = m_db->getTableSchema("express");
    std::vector<std::string> names;
    while (columns && columns->next())
        names.push_back(ns::describe(columns->stringForColumn("name")));
    // Columns come back in the order they were declared.
    EXPECT_EQ(names, (std::vector<std::string> { "exid", "type", "hit", "logo", "updated" }));
}

TEST_F(SqlDatabaseTest, SchemaQuestionsTakeAnyTableNameAsAName)
{
    // The quoted name contains a parenthesis and a space, which would break any SQL built by
    // pasting the name in.
    ASSERT_TRUE(m_db->executeUpdate("create table \"odd) name\" (\"Col Umn\")"));
    EXPECT_TRUE(m_db->tableExists("ODD) NAME"));
    EXPECT_TRUE(m_db->columnExists("odd) name", "col umn"));
    // Text shaped like SQL is looked up only as a name, so nothing runs and t still exists.
    EXPECT_FALSE(m_db->columnExists("t); drop table t; --", "a"));
    EXPECT_TRUE(m_db->tableExists("t"));
}

TEST(SqlTestDb, WritersInsertTheirRows)
{
    auto db = SqlDatabase::databaseWithPath(std::nullopt);
    ASSERT_TRUE(db->open());
    ASSERT_TRUE(db->executeUpdate("create table test (a text, b text, c integer, d real, e real)"));
    testDb writers;
    // testThread1 and testThread2 run in turn on one connection; this test checks only the rows
    // they leave behind.
    writers.testThread1(db);
    EXPECT_EQ(db->intForQuery("select count(*) from test"), 200);
    auto first = db->executeQuery("select * from test order by c limit 1");
    ASSERT_TRUE(first && first->next());
    // The trailing quote in the text survives storage.
    EXPECT_EQ(ns::describe(first->stringForColumn("a")), "hi again'");
    EXPECT_EQ(ns::describe(first->objectForColumnName("b")), "1");
    EXPECT_EQ(first->intForColumn("c"), 1);
    EXPECT_GT(first->doubleForColumn("d"), 1e9);
    // Column e holds a float widened to double, so it compares equal to double(2.2f).
    EXPECT_EQ(first->doubleForColumn("e"), double(2.2f));
    // The result set is closed before the second writer runs on the same connection.
    first->close();

    writers.testThread2(db);
    // 200 rows after the first writer and 11200 after the second; max(c) is 12000.
    EXPECT_EQ(db->intForQuery("select count(*) from test"), 11200);
    EXPECT_EQ(db->intForQuery("select max(c) from test"), 12000);
}

} // namespace
