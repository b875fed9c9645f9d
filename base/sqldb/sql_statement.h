// One prepared SQLite statement and the SQL text it was made from. It owns the sqlite3_stmt:
// `close` or destruction finalizes it. The database's statement cache and the result sets
// reading from it share the object; `useCount` counts the calls that have run it.
#pragma once

#include "platform/foundation/object.h"

#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace base {

class SqlStatement final : public ns::Object {
public:
    // Takes ownership of `statement` (null for SQL text that holds no statement).
    SqlStatement(sqlite3_stmt* statement, std::string query);
    ~SqlStatement() override;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    std::string_view className() const override { return "SqlStatement"; }
    // "<SqlStatement: 0x...> 3 hit(s) for query select ..."
    std::string description() const override;

    // Finalizes the statement and forgets it.
    void close();
    // Resets the statement when there is one; its bindings stay.
    void reset();

    sqlite3_stmt* statement() const { return m_statement; }
    const std::string& query() const { return m_query; }
    long useCount() const { return m_use_count; }

private:
    friend class SqlDatabase;
    friend class SqlResultSet;

    sqlite3_stmt* m_statement;
    std::string m_query;
    long m_use_count = 0;
    // Set while an open result set steps through it: the cache must not hand it out again then.
    bool m_held_by_result_set = false;
};

} // namespace base
