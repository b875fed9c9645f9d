/*
 * Two testDb entry points insert numbered rows into the test table through a shared SqlDatabase,
 * one update per row.
 */
#include "base/sqldb/test_db.h"

#include "base/sqldb/sql_database.h"

#include "platform/foundation/format.h"
#include "platform/foundation/number.h"

namespace base {

namespace {

void insertRows(SqlDatabase& db, int first, int last)
{
    // Both bounds are inclusive, so 1 to 200 inserts 200 rows; b gets the row number as text and c
    // the same number as a number.
    for (int row = first; row <= last; ++row) {
        db.executeUpdate("insert into test (a, b, c, d, e) values (?, ?, ?, ?, ?)",
            ns::str("hi again'"), ns::str(ns::format("%d", row)), ns::num(row), ns::Date::now(),
            ns::Number::numberWithFloat(2.2f));
    }
}

} // namespace

void testDb::testThread1(const std::shared_ptr<SqlDatabase>& db)
{
    insertRows(*db, 1, 200);
}

void testDb::testThread2(const std::shared_ptr<SqlDatabase>& db)
{
    insertRows(*db, 1001, 12000);
}

} // namespace base
