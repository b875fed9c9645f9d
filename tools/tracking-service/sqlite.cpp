/*
 * Wraps the SQLite C API. Database opens and closes one connection; Statement prepares, binds,
 * steps and finalises against a Database it holds by reference; and each failing call becomes a
 * SqliteError that carries SQLite's result code and message. Because of that reference, a Database
 * must outlive every Statement made from it.
 */
#include "tools/tracking-service/sqlite.h"

namespace tracking {

SqliteError::SqliteError(int code, const std::string& message)
    : std::runtime_error(message)
    , m_code(code)
{
}

Database::Database(const std::string& path)
{
    // NOMUTEX opens the connection without SQLite's per-connection mutex, so one Database must not
    // be used from two threads at once.
    int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle. The message is read from it before it is
        // closed.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(rc, "cannot open " + path + ": " + message);
    }
    // Waits up to five seconds on a locked database before a call fails with a busy error.
    sqlite3_busy_timeout(m_db, 5000);
}

Database::~Database()
{
    sqlite3_close(m_db);
}

void Database::execute(const char* sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The error text is allocated by SQLite, so it is copied first and then freed with
        // sqlite3_free.
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(rc, message);
    }
}

int64_t Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

Statement::Statement(Database& db, const char* sql)
    : m_db(db)
{
    // With -1, the SQL is read up to its terminator; the tail pointer is ignored, so only the
    // first statement is compiled.
    int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &m_statement, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errmsg(db.handle()));
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement& Statement::bind(int index, int64_t value)
{
    int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errmsg(m_db.handle()));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string need not outlive the
    // bind.
    int rc = sqlite3_bind_text(m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, sqlite3_errmsg(m_db.handle()));
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqliteError(rc, sqlite3_errmsg(m_db.handle()));
}

void Statement::run()
{
    // Steps to the end and discards any rows.
    while (step()) { }
}

int64_t Statement::integerColumn(int index) const
{
    return sqlite3_column_int64(m_statement, index);
}

std::string Statement::textColumn(int index) const
{
    // The byte count is read after the text, so it measures the text form; a NULL column gives an
    // empty string.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    if (!text)
        return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, index)));
}

bool Statement::isNullColumn(int index) const
{
    return sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

} // namespace tracking
