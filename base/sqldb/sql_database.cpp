#include "base/sqldb/sql_database.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace base {

namespace {

bool isBusy(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Clears the in-use flag however the call ends, an exception raised by an argument included.
class InUseScope {
public:
    explicit InUseScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~InUseScope() { m_flag = false; }
    InUseScope(const InUseScope&) = delete;
    InUseScope& operator=(const InUseScope&) = delete;

private:
    bool& m_flag;
};

// After an update: a cached statement is reset for its next use, any other one finalized.
class FinishStatement {
public:
    FinishStatement(SqlStatement& statement, bool cached)
        : m_statement(statement)
        , m_cached(cached)
    {
    }
    ~FinishStatement()
    {
        if (!m_cached) {
            m_statement.close();
            return;
        }
        m_statement.reset();
        // Its arguments were bound in place and go with the call.
        if (m_statement.statement())
            sqlite3_clear_bindings(m_statement.statement());
    }
    FinishStatement(const FinishStatement&) = delete;
    FinishStatement& operator=(const FinishStatement&) = delete;

private:
    SqlStatement& m_statement;
    bool m_cached;
};

enum class Binding { Text, Number, Data, Date, Null, Description };

// The platform's own classes are told apart by the identity of their exact type first: a
// chain of dynamic_casts per argument showed in bulk inserts. Subclasses (and a type_info
// that is not unique) take the general path.
Binding bindingFor(const ns::Object& value)
{
    const std::type_info* type = &typeid(value);
    if (type == &typeid(ns::String))
        return Binding::Text;
    if (type == &typeid(ns::Number))
        return Binding::Number;
    if (type == &typeid(ns::Data))
        return Binding::Data;
    if (type == &typeid(ns::Date))
        return Binding::Date;
    if (dynamic_cast<const ns::String*>(&value))
        return Binding::Text;
    if (dynamic_cast<const ns::Number*>(&value))
        return Binding::Number;
    if (dynamic_cast<const ns::Data*>(&value))
        return Binding::Data;
    if (dynamic_cast<const ns::Date*>(&value))
        return Binding::Date;
    if (dynamic_cast<const ns::Null*>(&value))
        return Binding::Null;
    return Binding::Description;
}

std::vector<const ns::Object*> borrowed(const std::vector<ns::Id>& objects)
{
    std::vector<const ns::Object*> list;
    list.reserve(objects.size());
    for (const auto& object : objects)
        list.push_back(object.get());
    return list;
}

int bindText(sqlite3_stmt* statement, int column, std::string_view text, sqlite3_destructor_type lifetime)
{
    return sqlite3_bind_text64(statement, column, text.data(), text.size(), lifetime, SQLITE_UTF8);
}

} // namespace

std::shared_ptr<SqlDatabase> SqlDatabase::databaseWithPath(std::optional<std::string> path)
{
    return std::make_shared<SqlDatabase>(std::move(path));
}

std::string SqlDatabase::sqliteLibVersion()
{
    return ns::format("%s", sqlite3_libversion());
}

SqlDatabase::SqlDatabase(std::optional<std::string> path)
    : m_database_path(std::move(path))
{
}

SqlDatabase::~SqlDatabase()
{
    m_in_use = false;
    close();
}

bool SqlDatabase::open()
{
    if (m_db)
        return true;
    // One thread at a time uses a connection (see the class comment): SQLite's own lock around
    // every call on it would only add a lock and unlock to each column read.
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

bool SqlDatabase::openWithFlags(int flags)
{
    // Opening over a live handle would leak it and strand its result sets.
    if (m_db)
        return true;
    m_own_error.reset();
    if (m_database_path && m_database_path->find('\0') != std::string::npos) {
        setOwnError(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
        return false;
    }
    // A database it makes is the user's alone; SQLite gives its journals the database's mode.
    if ((flags & SQLITE_OPEN_CREATE) && m_database_path && !m_database_path->empty() && *m_database_path != ":memory:" && !m_database_path->starts_with("file:")) {
        int fd = ::open(m_database_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ns::PrivateFileMode);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(m_database_path ? m_database_path->c_str() : ":memory:", &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite hands back a handle even when opening fails: keep its reason, not the handle,
        // so that the next open tries again.
        setOwnError(db ? sqlite3_errcode(db) : result, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

bool SqlDatabase::close()
{
    if (m_in_use) {
        compainAboutInUse();
        return false;
    }
    clearCachedStatements();
    closeOpenResultSets();
    m_in_transaction = false;
    m_own_error.reset();
    if (!m_db)
        return true;
    // close_v2 never answers busy: a statement still held elsewhere keeps the connection alive
    // until it is finalized, so closing cannot spin.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    return true;
}

bool SqlDatabase::goodConnection()
{
    if (!m_db)
        return false;
    auto resultSet = executeQuery("select name from sqlite_master where type='table'");
    if (!resultSet)
        return false;
    resultSet->close();
    return true;
}

std::shared_ptr<SqlResultSet> SqlDatabase::executeQueryWithArgumentsInArray(std::string_view sql, const std::shared_ptr<ns::Array>& arguments)
{
    std::vector<ns::Id> objects = arguments ? arguments->objects() : std::vector<ns::Id> {};
    return executeQueryWithArguments(sql, borrowed(objects));
}

bool SqlDatabase::executeUpdateWithArgumentsInArray(std::string_view sql, const std::shared_ptr<ns::Array>& arguments)
{
    std::vector<ns::Id> objects = arguments ? arguments->objects() : std::vector<ns::Id> {};
    return executeUpdateWithArguments(sql, nullptr, borrowed(objects));
}

std::shared_ptr<SqlStatement> SqlDatabase::preparedStatement(std::string_view sql, std::span<const ns::Object* const> arguments,
    ArgumentLifetime lifetime, std::shared_ptr<ns::Error>* error, bool& fromCache)
{
    m_own_error.reset();
    auto fail = [&](int code, const std::string& message) -> std::shared_ptr<SqlStatement> {
        if (error)
            *error = ns::Error::create(message, code);
        return nullptr;
    };
    if (!m_db) {
        setOwnError(SQLITE_MISUSE, "database is not open");
        return fail(SQLITE_MISUSE, m_own_error->second);
    }

    std::shared_ptr<SqlStatement> statement = m_should_cache_statements ? cachedStatementForQuery(sql) : nullptr;
    fromCache = statement != nullptr;
    if (!statement) {
        if (sql.size() > INT_MAX) {
            setOwnError(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
            return fail(SQLITE_TOOBIG, m_own_error->second);
        }
        sqlite3_stmt* handle = nullptr;
        int result;
        int busyAnswers = 0;
        do {
            result = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
        } while (isBusy(result) && retryAfterBusyAnswer(busyAnswers));
        if (result != SQLITE_OK) {
            sqlite3_finalize(handle);
            if (!isBusy(result) && m_logs_errors && m_crash_on_errors)
                ns::Exception::raise(ns::NSInternalInconsistencyException, ns::format("DB Error: %d \"%s\"", result, sqlite3_errmsg(m_db)));
            return fail(result, sqlite3_errmsg(m_db));
        }
        statement = std::make_shared<SqlStatement>(handle, std::string(sql));
    }

    sqlite3_stmt* handle = statement->statement();
    int placeholders = sqlite3_bind_parameter_count(handle);
    if (arguments.size() != static_cast<size_t>(placeholders)) {
        // A short list would leave placeholders NULL, or holding a cached statement's last values.
        setOwnError(SQLITE_RANGE, ns::format("%lu arguments for %d placeholders", arguments.size(), placeholders));
        return fail(SQLITE_RANGE, m_own_error->second);
    }
    for (int column = 1; column <= placeholders; ++column) {
        if (bindValue(arguments[column - 1], column, handle, lifetime) != SQLITE_OK)
            return fail(sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
    }
    return statement;
}

std::shared_ptr<SqlResultSet> SqlDatabase::executeQueryWithArguments(std::string_view sql, std::span<const ns::Object* const> arguments)
{
    if (m_in_use) {
        compainAboutInUse();
        return nullptr;
    }
    InUseScope inUse(m_in_use);
    bool fromCache = false;
    auto statement = preparedStatement(sql, arguments, ArgumentLifetime::Copied, nullptr, fromCache);
    if (!statement)
        return nullptr;
    if (m_should_cache_statements && !fromCache)
        setCachedStatement(statement, sql);

    auto resultSet = SqlResultSet::resultSetWithStatement(statement, this);
    resultSet->m_query = sql;
    m_open_result_sets.insert(resultSet.get());
    ++statement->m_use_count;
    statement->m_held_by_result_set = true;
    return resultSet;
}

bool SqlDatabase::executeUpdateWithArguments(std::string_view sql, std::shared_ptr<ns::Error>* error, std::span<const ns::Object* const> arguments)
{
    if (m_in_use) {
        compainAboutInUse();
        return false;
    }
    InUseScope inUse(m_in_use);
    bool fromCache = false;
    // The statement runs to its end and is reset before this call returns, while the caller still
    // holds the arguments: SQLite need not copy their text and bytes.
    auto statement = preparedStatement(sql, arguments, ArgumentLifetime::Call, error, fromCache);
    if (!statement)
        return false;
    if (m_should_cache_statements && !fromCache) {
        setCachedStatement(statement, sql);
        fromCache = true;
    }
    if (fromCache)
        ++statement->m_use_count;
    FinishStatement finish(*statement, fromCache);

    sqlite3_stmt* handle = statement->statement();
    if (!handle)
        return true; // text without a statement (blank or a comment) runs as nothing
    int result;
    int busyAnswers = 0;
    for (;;) {
        result = sqlite3_step(handle);
        if (!isBusy(result))
            break;
        if (result == SQLITE_LOCKED)
            sqlite3_reset(handle);
        if (!retryAfterBusyAnswer(busyAnswers))
            break;
    }
    // A statement that yields rows is run to its end; the rows are dropped.
    while (result == SQLITE_ROW)
        result = sqlite3_step(handle);
    return result == SQLITE_DONE;
}

bool SqlDatabase::retryAfterBusyAnswer(int& busyAnswers)
{
    ++busyAnswers;
    if (m_busy_answer_hook)
        m_busy_answer_hook(busyAnswers);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    // The retry counter is one behind the answers, so the give-up comes on answer timeout + 2.
    return m_busy_retry_timeout == 0 || busyAnswers - 1 <= m_busy_retry_timeout;
}

bool SqlDatabase::beginTransaction()
{
    bool done = executeUpdate("BEGIN EXCLUSIVE TRANSACTION;");
    if (done)
        m_in_transaction = true;
    return done;
}

bool SqlDatabase::beginDeferredTransaction()
{
    bool done = executeUpdate("BEGIN DEFERRED TRANSACTION;");
    if (done)
        m_in_transaction = true;
    return done;
}

bool SqlDatabase::commit()
{
    bool done = executeUpdate("COMMIT TRANSACTION;");
    if (done)
        m_in_transaction = false;
    return done;
}

bool SqlDatabase::rollback()
{
    bool done = executeUpdate("ROLLBACK TRANSACTION;");
    if (done)
        m_in_transaction = false;
    return done;
}

int SqlDatabase::lastErrorCode() const
{
    if (m_own_error)
        return m_own_error->first;
    return m_db ? sqlite3_errcode(m_db) : SQLITE_OK;
}

std::string SqlDatabase::lastErrorMessage() const
{
    if (m_own_error)
        return m_own_error->second;
    return m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(SQLITE_OK);
}

bool SqlDatabase::hadError() const
{
    int code = lastErrorCode();
    return code > 0 && code < 100;
}

int64_t SqlDatabase::lastInsertRowId()
{
    if (m_in_use) {
        compainAboutInUse();
        return 0;
    }
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int SqlDatabase::changes()
{
    if (m_in_use) {
        compainAboutInUse();
        return 0;
    }
    return m_db ? sqlite3_changes(m_db) : 0;
}

int SqlDatabase::bindValue(const ns::Object* value, int column, sqlite3_stmt* statement, ArgumentLifetime lifetime)
{
    // A copy (SQLITE_TRANSIENT) when the argument may be gone before the statement steps, as for a
    // query whose rows are read after the call; read in place when it outlives the statement's run.
    sqlite3_destructor_type inPlace = lifetime == ArgumentLifetime::Call ? SQLITE_STATIC : SQLITE_TRANSIENT;
    if (!value)
        return sqlite3_bind_null(statement, column);
    switch (bindingFor(*value)) {
    case Binding::Text:
        return bindText(statement, column, static_cast<const ns::String*>(value)->text(), inPlace);
    case Binding::Number: {
        auto* number = static_cast<const ns::Number*>(value);
        using Kind = ns::Number::Kind;
        switch (number->kind()) {
        case Kind::Bool:
            return sqlite3_bind_int64(statement, column, number->boolValue() ? 1 : 0);
        // A char number shares the boolean's type code, but only a boolean collapses to 0 or 1.
        case Kind::Char:
        case Kind::Int:
        case Kind::Long:
        case Kind::LongLong:
            return sqlite3_bind_int64(statement, column, number->longLongValue());
        case Kind::Float:
            return sqlite3_bind_double(statement, column, number->floatValue());
        case Kind::Double:
        case Kind::Decimal:
            return sqlite3_bind_double(statement, column, number->doubleValue());
        default:
            return bindText(statement, column, number->description(), SQLITE_TRANSIENT);
        }
    }
    case Binding::Data: {
        auto* data = static_cast<const ns::Data*>(value);
        // A null pointer would bind NULL: an empty blob must stay a blob.
        if (data->length() == 0)
            return sqlite3_bind_zeroblob(statement, column, 0);
        return sqlite3_bind_blob64(statement, column, data->bytes(), data->length(), inPlace);
    }
    case Binding::Date:
        return sqlite3_bind_double(statement, column, static_cast<const ns::Date*>(value)->timeIntervalSince1970());
    case Binding::Null:
        return sqlite3_bind_null(statement, column);
    case Binding::Description:
        break;
    }
    return bindText(statement, column, value->description(), SQLITE_TRANSIENT);
}

std::shared_ptr<SqlStatement> SqlDatabase::cachedStatementForQuery(std::string_view query) const
{
    if (!m_cached_statements)
        return nullptr;
    auto found = m_cached_statements->find(query);
    if (found == m_cached_statements->end())
        return nullptr;
    const auto& statement = found->second;
    // Handing out a statement an open result set still steps through would take its rows away.
    if (!statement->statement() || statement->m_held_by_result_set)
        return nullptr;
    return statement;
}

void SqlDatabase::setCachedStatement(const std::shared_ptr<SqlStatement>& statement, std::string_view query)
{
    if (!m_cached_statements || !statement)
        return;
    statement->m_query = std::string(query);
    m_cached_statements->insert_or_assign(std::string(query), statement);
}

void SqlDatabase::setShouldCacheStatements(bool shouldCacheStatements)
{
    m_should_cache_statements = shouldCacheStatements;
    if (shouldCacheStatements) {
        if (!m_cached_statements)
            m_cached_statements.emplace();
    } else {
        m_cached_statements.reset();
    }
}

void SqlDatabase::clearCachedStatements()
{
    if (!m_cached_statements)
        return;
    for (auto& [query, statement] : *m_cached_statements) {
        if (!statement->m_held_by_result_set)
            statement->close();
    }
    m_cached_statements->clear();
}

void SqlDatabase::closeOpenResultSets()
{
    // Each close leaves the set; walk a copy.
    auto openResultSets = m_open_result_sets;
    for (auto* resultSet : openResultSets)
        resultSet->close();
    m_open_result_sets.clear();
}

void SqlDatabase::resultSetDidClose(SqlResultSet* resultSet)
{
    m_open_result_sets.erase(resultSet);
}

bool SqlDatabase::rekey(std::string_view)
{
    return false;
}

bool SqlDatabase::setKey(std::string_view)
{
    return false;
}

void SqlDatabase::compainAboutInUse()
{
    if (m_crash_on_errors)
        ns::Exception::raise(ns::NSInternalInconsistencyException, ns::format("The SqlDatabase %@ is currently in use.", *this));
}

void SqlDatabase::setOwnError(int code, std::string message)
{
    m_own_error.emplace(code, std::move(message));
}

} // namespace base
