// A thin RAII layer over SQLite for the service's store: one Database per connection handle,
// one Statement per prepared statement. Failures throw SqliteError with SQLite's code and
// message. Not thread-safe by itself; the store serialises access.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tracking {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message);
    int code() const { return m_code; }

private:
    int m_code;
};

class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const char* sql);
    int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db { nullptr };
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as SQLite does; each returns *this for chaining.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view value);

    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int64_t integerColumn(int index) const;
    std::string textColumn(int index) const;
    bool isNullColumn(int index) const;

private:
    Database& m_db;
    sqlite3_stmt* m_statement { nullptr };
};

} // namespace tracking
