/*
 * Implements the cursor over one shared SqlStatement. `next` steps the statement, sending busy or
 * locked answers to the parent database to decide on a retry, and records whether a row is current
 * and how many columns it has. Every reader goes through `rowHandle`, which answers null unless a
 * row is current and the index fits, so readers fall back to 0, NO or nil. `close` resets and
 * releases the statement and reports to the parent once. Name lookups use a lower-case map built
 * on first use.
 */
#include "base/sqldb/sql_result_set.h"

#include "base/sqldb/lowercase_name.h"
#include "base/sqldb/sql_database.h"
#include "base/sqldb/sql_statement.h"

#include "platform/foundation/number.h"

#include <sqlite3.h>

namespace base {

std::shared_ptr<SqlResultSet> SqlResultSet::resultSetWithStatement(std::shared_ptr<SqlStatement> statement, SqlDatabase* parentDB)
{
    return std::make_shared<SqlResultSet>(Token {}, std::move(statement), parentDB);
}

SqlResultSet::SqlResultSet(Token, std::shared_ptr<SqlStatement> statement, SqlDatabase* parentDB)
    : m_parent_db(parentDB)
    , m_statement(std::move(statement))
{
}

SqlResultSet::~SqlResultSet()
{
    // Closing here means the parent's set of open result sets never keeps a pointer to a destroyed
    // cursor.
    close();
}

void SqlResultSet::close()
{
    // Row state goes first, so every reader answers its default from here on, even when there is
    // no statement to release.
    m_on_row = false;
    m_row_column_count = 0;
    if (m_statement) {
        // The reset leaves a cached statement ready to run again, and clearing the held flag lets
        // the cache hand it out once more.
        m_statement->reset();
        m_statement->m_held_by_result_set = false;
        m_statement.reset();
    }
    if (auto* parent = m_parent_db) {
        // The pointer is cleared before the call, so a later close, including the destructor's,
        // reports nothing a second time.
        m_parent_db = nullptr;
        parent->resultSetDidClose(this);
    }
}

sqlite3_stmt* SqlResultSet::handle() const
{
    return m_statement ? m_statement->statement() : nullptr;
}

sqlite3_stmt* SqlResultSet::rowHandle(int columnIndex) const
{
    // m_on_row holds only while the result set has its statement (whose handle may be gone).
    if (!m_on_row || columnIndex < 0 || columnIndex >= m_row_column_count)
        return nullptr;
    return m_statement->statement();
}

bool SqlResultSet::next()
{
    m_on_row = false;
    sqlite3_stmt* statement = handle();
    // The starting value is not SQLITE_ROW, so a cursor with no handle falls straight through to
    // close and answers NO.
    int result = SQLITE_MISUSE;
    int busyAnswers = 0;
    while (statement) {
        result = sqlite3_step(statement);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED)
            break;
        // A locked answer resets the statement before the next try; a busy answer is stepped again
        // as it stands.
        if (result == SQLITE_LOCKED)
            sqlite3_reset(statement);
        // Without a parent there is no retry policy, so the first busy answer ends the loop;
        // busyAnswers counts the answers for retryAfterBusyAnswer.
        if (!m_parent_db || !m_parent_db->retryAfterBusyAnswer(busyAnswers))
            break;
        // The wait may have closed the database, and this result set with it.
        statement = handle();
    }
    // Any answer but a row (done, an error, or retries given up) closes the cursor; for a query
    // with two rows, the calls answer YES, YES, then NO and close.
    if (statement && result == SQLITE_ROW) {
        m_on_row = true;
        // The row's column count is kept so rowHandle can check indexes without asking SQLite on
        // every read.
        m_row_column_count = sqlite3_data_count(statement);
        return true;
    }
    close();
    return false;
}

bool SqlResultSet::hasAnotherRow() const
{
    return m_on_row && handle();
}

void SqlResultSet::setupColumnNames()
{
    // The map is built once, since a prepared statement's result columns do not change; on a
    // closed cursor it stays empty, and such a cursor cannot step again anyway.
    if (m_column_names_setup)
        return;
    sqlite3_stmt* statement = handle();
    int count = statement ? sqlite3_column_count(statement) : 0;
    for (int index = 0; index < count; ++index) {
        if (const char* name = sqlite3_column_name(statement, index))
            m_column_name_to_index_map.insert_or_assign(lowercaseName(name), index);
    }
    m_column_names_setup = true;
}

int SqlResultSet::columnIndexForName(std::string_view columnName)
{
    setupColumnNames();
    auto found = m_column_name_to_index_map.find(lowercaseName(columnName));
    // The -1 is out of range for rowHandle, so every by-name reader turns an unknown name into its
    // default.
    return found == m_column_name_to_index_map.end() ? -1 : found->second;
}

std::shared_ptr<ns::String> SqlResultSet::columnNameForIndex(int columnIndex) const
{
    sqlite3_stmt* statement = handle();
    // This bound is the statement's column count, not the row's, so names can be read before the
    // first step.
    if (!statement || columnIndex < 0 || columnIndex >= sqlite3_column_count(statement))
        return nullptr;
    const char* name = sqlite3_column_name(statement, columnIndex);
    return name ? ns::String::create(name) : nullptr;
}

int SqlResultSet::intForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement ? sqlite3_column_int(statement, columnIndex) : 0;
}

long SqlResultSet::longForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement ? static_cast<long>(sqlite3_column_int64(statement, columnIndex)) : 0;
}

long long SqlResultSet::longLongIntForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement ? sqlite3_column_int64(statement, columnIndex) : 0;
}

bool SqlResultSet::boolForColumnIndex(int columnIndex) const
{
    // The 64-bit value: a 32-bit reading would turn 4294967296 into NO.
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement && sqlite3_column_int64(statement, columnIndex) != 0;
}

double SqlResultSet::doubleForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement ? sqlite3_column_double(statement, columnIndex) : 0;
}

std::shared_ptr<ns::String> SqlResultSet::stringForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    if (!statement)
        return nullptr;
    // Text and length from the column's value: one call into the statement instead of two per
    // column (SQLite's own text reader does the same). The value is read before the next step, on
    // the one thread that uses the connection.
    sqlite3_value* value = sqlite3_column_value(statement, columnIndex);
    // Only NULL has no text pointer; empty text has one.
    auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text)
        return nullptr;
    // sqlite3_value_bytes counts the bytes without the terminator.
    return ns::String::withBytes(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

std::shared_ptr<ns::Date> SqlResultSet::dateForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    // Without this check a NULL would read as 0.0 and come back as a date at 1970 instead of nil.
    if (!statement || sqlite3_column_type(statement, columnIndex) == SQLITE_NULL)
        return nullptr;
    return ns::Date::withTimeIntervalSince1970(sqlite3_column_double(statement, columnIndex));
}

std::optional<std::span<const uint8_t>> SqlResultSet::dataNoCopyForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    if (!statement)
        return std::nullopt;
    // As for text: one call into the statement, then the value's own readers.
    sqlite3_value* value = sqlite3_column_value(statement, columnIndex);
    // The pointer first, then the size: asking for the size first may convert the value.
    auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(value));
    size_t length = static_cast<size_t>(sqlite3_value_bytes(value));
    // No pointer: NULL, an empty blob, or no memory for the conversion.
    if (!bytes && (length || sqlite3_value_type(value) == SQLITE_NULL))
        return std::nullopt;
    return std::span<const uint8_t>(bytes, length);
}

std::shared_ptr<ns::Data> SqlResultSet::dataForColumnIndex(int columnIndex) const
{
    auto bytes = dataNoCopyForColumnIndex(columnIndex);
    if (!bytes)
        return nullptr;
    // The bytes are copied so the data stays valid after the next step or close.
    return ns::Data::withBytes(bytes->data(), bytes->size());
}

bool SqlResultSet::columnIndexIsNull(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    // An index out of range or a cursor with no row reads as NULL.
    return !statement || sqlite3_column_type(statement, columnIndex) == SQLITE_NULL;
}

const char* SqlResultSet::UTF8StringForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    return statement ? reinterpret_cast<const char*>(sqlite3_column_text(statement, columnIndex)) : nullptr;
}

ns::Id SqlResultSet::objectForColumnIndex(int columnIndex) const
{
    sqlite3_stmt* statement = rowHandle(columnIndex);
    // Without a row the answer is ns::Null, so this reader never returns nil.
    if (!statement)
        return ns::Null::null();
    switch (sqlite3_column_type(statement, columnIndex)) {
    case SQLITE_INTEGER:
        return ns::Number::numberWithLongLong(sqlite3_column_int64(statement, columnIndex));
    case SQLITE_FLOAT:
        return ns::Number::numberWithDouble(sqlite3_column_double(statement, columnIndex));
    case SQLITE_BLOB:
        return dataForColumnIndex(columnIndex);
    case SQLITE_TEXT:
        // Text that is not UTF-8 comes back as its bytes rather than as nothing.
        if (auto text = stringForColumnIndex(columnIndex))
            return text;
        return dataForColumnIndex(columnIndex);
    default:
        return ns::Null::null();
    }
}

std::shared_ptr<ns::Dictionary> SqlResultSet::resultDict()
{
    sqlite3_stmt* statement = handle();
    if (!m_on_row || !statement || m_row_column_count == 0)
        return nullptr;
    setupColumnNames();
    auto row = ns::MutableDictionary::create();
    for (int index = 0; index < m_row_column_count; ++index) {
        // Each key is looked up through the name map, so duplicate lower-case names all read the
        // last index's value: "SELECT 1 AS a, 2 AS A" gives {a: 2}.
        const char* name = sqlite3_column_name(statement, index);
        if (!name)
            continue;
        std::string key = lowercaseName(name);
        row->setObject(objectForColumnIndex(m_column_name_to_index_map.at(key)), key);
    }
    // The row is handed back as an immutable copy.
    return ns::as<ns::Dictionary>(row->copy());
}

void SqlResultSet::kvcMagic(ns::MutableDictionary& object) const
{
    sqlite3_stmt* statement = handle();
    if (!m_on_row || !statement)
        return;
    for (int index = 0; index < m_row_column_count; ++index) {
        // Columns whose text stringForColumnIndex turns down (NULL or not valid UTF-8) are
        // skipped, and the name is used exactly as SQLite reports it, not lower-cased.
        auto text = stringForColumnIndex(index);
        const char* name = sqlite3_column_name(statement, index);
        if (text && name)
            object.setValue(text, name);
    }
}

} // namespace base
