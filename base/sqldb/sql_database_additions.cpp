// Schema questions answered through ordinary queries.
#include "base/sqldb/lowercase_name.h"
#include "base/sqldb/sql_database.h"

namespace base {

bool SqlDatabase::tableExists(std::string_view tableName)
{
    // SQL's lower() folds ASCII letters only; fold the name the same way so that both sides agree.
    std::string name(tableName);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    auto resultSet = executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?", ns::str(name));
    if (!resultSet)
        return false;
    bool found = resultSet->next();
    resultSet->close();
    return found;
}

std::shared_ptr<SqlResultSet> SqlDatabase::getSchema()
{
    return executeQuery("SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION ALL SELECT * FROM sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE 'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::shared_ptr<SqlResultSet> SqlDatabase::getTableSchema(std::string_view tableName)
{
    // The table-valued form of "PRAGMA table_info": the name is bound, never pasted into the SQL.
    return executeQuery("SELECT * FROM pragma_table_info(?)", ns::str(tableName));
}

bool SqlDatabase::columnExists(std::string_view tableName, std::string_view columnName)
{
    std::string column = lowercaseName(columnName);
    auto resultSet = getTableSchema(lowercaseName(tableName));
    if (!resultSet)
        return false;
    bool found = false;
    while (!found && resultSet->next()) {
        auto name = resultSet->stringForColumn("name");
        found = name && lowercaseName(name->text()) == column;
    }
    resultSet->close();
    return found;
}

} // namespace base
