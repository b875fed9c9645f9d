// A cursor over the rows of one query, handed out by SqlDatabase::executeQuery.
//
// It starts before the first row; `next` moves to the next one and closes the cursor when
// there is none. Readers take a 0-based column index or a column name, looked up without
// regard to case; an unknown name, an index out of range, a closed cursor or SQL NULL read
// as 0, NO or nil. The cursor does not own its database: closing or destroying the database
// closes the cursor first. Not for use from several threads at once.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/string.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace base {

class SqlDatabase;
class SqlStatement;

class SqlResultSet final : public ns::Object {
public:
    static std::shared_ptr<SqlResultSet> resultSetWithStatement(std::shared_ptr<SqlStatement> statement, SqlDatabase* parentDB);
    ~SqlResultSet() override;
    SqlResultSet(const SqlResultSet&) = delete;
    SqlResultSet& operator=(const SqlResultSet&) = delete;

    std::string_view className() const override { return "SqlResultSet"; }

    // Resets and lets go of the statement and leaves the database's list of open result sets.
    void close();
    // Steps to the next row, retrying busy answers as the database's busyRetryTimeout says.
    // NO at the end, on an error or when the retries give up; the result set is closed then.
    bool next();
    // YES while the cursor stands on a row.
    bool hasAnotherRow() const;

    // Builds the map from lower-case column names to indexes; readers by name do it on first use.
    void setupColumnNames();
    // -1 for a name the query does not return.
    int columnIndexForName(std::string_view columnName);
    // nil when the index is out of range.
    std::shared_ptr<ns::String> columnNameForIndex(int columnIndex) const;

    int intForColumnIndex(int columnIndex) const;
    long longForColumnIndex(int columnIndex) const;
    long long longLongIntForColumnIndex(int columnIndex) const;
    bool boolForColumnIndex(int columnIndex) const;
    double doubleForColumnIndex(int columnIndex) const;
    // nil for NULL, and for text that is not valid UTF-8 (its bytes stay readable as data).
    std::shared_ptr<ns::String> stringForColumnIndex(int columnIndex) const;
    // The column's real value as seconds since 1970; nil for NULL.
    std::shared_ptr<ns::Date> dateForColumnIndex(int columnIndex) const;
    // A copy of the blob; nil for NULL.
    std::shared_ptr<ns::Data> dataForColumnIndex(int columnIndex) const;
    // SQLite's own bytes, valid only until the next step or close; nullopt for NULL.
    std::optional<std::span<const uint8_t>> dataNoCopyForColumnIndex(int columnIndex) const;
    bool columnIndexIsNull(int columnIndex) const;
    // SQLite's text, valid only until the next step or close; null for NULL.
    const char* UTF8StringForColumnIndex(int columnIndex) const;
    // By storage class: integer -> 64-bit number, real -> double number, blob -> data,
    // text -> string (data when the text is not UTF-8), NULL -> ns::Null. Never nil.
    ns::Id objectForColumnIndex(int columnIndex) const;

    int intForColumn(std::string_view columnName) { return intForColumnIndex(columnIndexForName(columnName)); }
    long longForColumn(std::string_view columnName) { return longForColumnIndex(columnIndexForName(columnName)); }
    long long longLongIntForColumn(std::string_view columnName) { return longLongIntForColumnIndex(columnIndexForName(columnName)); }
    bool boolForColumn(std::string_view columnName) { return boolForColumnIndex(columnIndexForName(columnName)); }
    double doubleForColumn(std::string_view columnName) { return doubleForColumnIndex(columnIndexForName(columnName)); }
    std::shared_ptr<ns::String> stringForColumn(std::string_view columnName) { return stringForColumnIndex(columnIndexForName(columnName)); }
    std::shared_ptr<ns::Date> dateForColumn(std::string_view columnName) { return dateForColumnIndex(columnIndexForName(columnName)); }
    std::shared_ptr<ns::Data> dataForColumn(std::string_view columnName) { return dataForColumnIndex(columnIndexForName(columnName)); }
    std::optional<std::span<const uint8_t>> dataNoCopyForColumn(std::string_view columnName) { return dataNoCopyForColumnIndex(columnIndexForName(columnName)); }
    bool columnIsNull(std::string_view columnName) { return columnIndexIsNull(columnIndexForName(columnName)); }
    const char* UTF8StringForColumnName(std::string_view columnName) { return UTF8StringForColumnIndex(columnIndexForName(columnName)); }
    ns::Id objectForColumnName(std::string_view columnName) { return objectForColumnIndex(columnIndexForName(columnName)); }

    // The current row as lower-case column name -> objectForColumnName; nil without a row.
    std::shared_ptr<ns::Dictionary> resultDict();
    // Sets every non-NULL column's text on `object` under the column's name as SQLite reports it.
    void kvcMagic(ns::MutableDictionary& object) const;

    const std::string& query() const { return m_query; }
    const std::shared_ptr<SqlStatement>& statement() const { return m_statement; }
    const std::unordered_map<std::string, int>& columnNameToIndexMap() const { return m_column_name_to_index_map; }

    struct Token { };
    SqlResultSet(Token, std::shared_ptr<SqlStatement> statement, SqlDatabase* parentDB);

private:
    friend class SqlDatabase;

    sqlite3_stmt* handle() const;
    // The statement when it stands on a row that has `columnIndex`, else null.
    sqlite3_stmt* rowHandle(int columnIndex) const;

    SqlDatabase* m_parent_db; // not owned; the database clears it when it closes first
    std::shared_ptr<SqlStatement> m_statement;
    std::string m_query;
    std::unordered_map<std::string, int> m_column_name_to_index_map;
    bool m_column_names_setup = false;
    // Set by a step that found a row; cleared by every other step and by close.
    bool m_on_row = false;
    int m_row_column_count = 0;
};

} // namespace base
