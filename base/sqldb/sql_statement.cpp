/*
 * Owns one sqlite3_stmt: `close` finalizes it once and nulls the pointer, so the destructor's
 * close after an explicit one does nothing, and `reset` does nothing once the statement is gone.
 */
#include "base/sqldb/sql_statement.h"

#include "platform/foundation/format.h"
#include "platform/foundation/string.h"

#include <sqlite3.h>

namespace base {

SqlStatement::SqlStatement(sqlite3_stmt* statement, std::string query)
    : m_statement(statement)
    , m_query(std::move(query))
{
}

SqlStatement::~SqlStatement()
{
    close();
}

std::string SqlStatement::description() const
{
    return ns::format("%@ %d hit(s) for query %@", ns::str(Object::description()), m_use_count, ns::str(m_query));
}

void SqlStatement::close()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

void SqlStatement::reset()
{
    if (m_statement)
        sqlite3_reset(m_statement);
}

} // namespace base
