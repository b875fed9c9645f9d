// One SQLite connection: opens a database file (or a private in-memory database), prepares
// and runs statements with arguments bound by their object type, and hands out SqlResultSet
// cursors over SqlStatement objects.
//
// Failures are values: nil, NO or 0, with SQLite's code and message kept on the connection
// (`lastErrorCode`, `lastErrorMessage`). Nothing is logged; exceptions come only with
// `crashOnErrors` set. There are no locks: one connection serves one thread at a time, and
// the `inUse` flag only refuses re-entrant calls while a statement call is running.
// Busy or locked answers from other connections are retried every 20 microseconds, without
// limit while `busyRetryTimeout` is 0.
//
// Arguments need not outlive the call: an update reads their text and bytes in place while it runs
// (and lets go of them before it returns), a query has SQLite copy them when bound.
#pragma once

#include "base/sqldb/sql_result_set.h"
#include "base/sqldb/sql_statement.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

struct sqlite3;

namespace base {

// An argument of a statement call: a shared object, or nil. The call only borrows it: the
// caller's reference keeps it alive until the call returns, and SQLite copies text and blobs.
template <class T>
concept SqlArgument = std::same_as<T, std::nullptr_t>
    || (std::convertible_to<T, ns::Id> && requires(const T& argument) { { argument.get() } -> std::convertible_to<const ns::Object*>; });

inline const ns::Object* borrowSqlArgument(std::nullptr_t) { return nullptr; }
template <class T>
const ns::Object* borrowSqlArgument(const std::shared_ptr<T>& argument) { return argument.get(); }

class SqlDatabase final : public ns::Object {
public:
    // A closed database for the file at `path`; no path means a private in-memory database.
    static std::shared_ptr<SqlDatabase> databaseWithPath(std::optional<std::string> path);
    // The SQLite library's version text.
    static std::string sqliteLibVersion();

    explicit SqlDatabase(std::optional<std::string> path);
    ~SqlDatabase() override;
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    std::string_view className() const override { return "SqlDatabase"; }

    const std::optional<std::string>& databasePath() const { return m_database_path; }
    sqlite3* sqliteHandle() const { return m_db; }

    // Opens for reading and writing, creating the file when missing. YES at once when already open.
    bool open();
    // Opens with SQLite's open flags. YES at once when already open.
    bool openWithFlags(int flags);
    // Finalizes cached statements, closes open result sets, then the connection.
    bool close();
    // A connection that can read its schema.
    bool goodConnection();

    // Argument lists: one object per "?" placeholder, bound by type (ns::String as text,
    // ns::Number by its kind, ns::Data as a blob, ns::Date as seconds since 1970, nil or
    // ns::Null as NULL, anything else as the text of its description).
    template <class... Arguments>
        requires(SqlArgument<Arguments> && ...)
    std::shared_ptr<SqlResultSet> executeQuery(std::string_view sql, const Arguments&... arguments)
    {
        const std::array<const ns::Object*, sizeof...(Arguments)> list { borrowSqlArgument(arguments)... };
        return executeQueryWithArguments(sql, list);
    }
    std::shared_ptr<SqlResultSet> executeQueryWithArgumentsInArray(std::string_view sql, const std::shared_ptr<ns::Array>& arguments);

    // For statements that return no rows. YES when the statement ran to completion.
    template <class... Arguments>
        requires(SqlArgument<Arguments> && ...)
    bool executeUpdate(std::string_view sql, const Arguments&... arguments)
    {
        const std::array<const ns::Object*, sizeof...(Arguments)> list { borrowSqlArgument(arguments)... };
        return executeUpdateWithArguments(sql, nullptr, list);
    }
    bool executeUpdateWithArgumentsInArray(std::string_view sql, const std::shared_ptr<ns::Array>& arguments);
    // As executeUpdate; a statement that cannot be prepared or bound also sets `*error`
    // (domain: SQLite's message, code: its result code).
    template <class... Arguments>
        requires(SqlArgument<Arguments> && ...)
    bool update(std::string_view sql, std::shared_ptr<ns::Error>* error, const Arguments&... arguments)
    {
        const std::array<const ns::Object*, sizeof...(Arguments)> list { borrowSqlArgument(arguments)... };
        return executeUpdateWithArguments(sql, error, list);
    }

    bool beginTransaction();          // "BEGIN EXCLUSIVE TRANSACTION;"
    bool beginDeferredTransaction();  // "BEGIN DEFERRED TRANSACTION;"
    bool commit();
    bool rollback();

    // Column 0 of the first row, read as the type; nil or 0 without a row or on failure.
    template <class... Arguments>
    std::shared_ptr<ns::String> stringForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::stringForColumnIndex);
    }
    template <class... Arguments>
    int intForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::intForColumnIndex);
    }
    template <class... Arguments>
    long longForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::longForColumnIndex);
    }
    template <class... Arguments>
    bool boolForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::boolForColumnIndex);
    }
    template <class... Arguments>
    double doubleForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::doubleForColumnIndex);
    }
    template <class... Arguments>
    std::shared_ptr<ns::Data> dataForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::dataForColumnIndex);
    }
    template <class... Arguments>
    std::shared_ptr<ns::Date> dateForQuery(std::string_view sql, const Arguments&... arguments)
    {
        return firstColumn(executeQuery(sql, arguments...), &SqlResultSet::dateForColumnIndex);
    }

    // Schema questions; table and column names compare without regard to case.
    bool tableExists(std::string_view tableName);
    std::shared_ptr<SqlResultSet> getSchema();
    std::shared_ptr<SqlResultSet> getTableSchema(std::string_view tableName);
    bool columnExists(std::string_view tableName, std::string_view columnName);

    // The connection's last error; while closed, the reason the last open or call failed.
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    // lastErrorCode lies from 1 to 99.
    bool hadError() const;
    // 0 while a statement call runs (see inUse).
    int64_t lastInsertRowId();
    int changes();

    // Binds one argument to a 1-based placeholder; answers SQLite's result code.
    int bindObject(const ns::Id& object, int column, sqlite3_stmt* statement) { return bindValue(object.get(), column, statement, ArgumentLifetime::Copied); }

    // The statement cache, keyed by exact SQL text; present only while caching is on.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using StatementCache = std::unordered_map<std::string, std::shared_ptr<SqlStatement>, TextHash, std::equal_to<>>;
    const std::optional<StatementCache>& cachedStatements() const { return m_cached_statements; }
    // A cached statement not held by an open result set, else nil.
    std::shared_ptr<SqlStatement> cachedStatementForQuery(std::string_view query) const;
    void setCachedStatement(const std::shared_ptr<SqlStatement>& statement, std::string_view query);
    // Empties the cache; statements an open result set still reads are finalized when it lets go.
    void clearCachedStatements();
    void closeOpenResultSets();
    void resultSetDidClose(SqlResultSet* resultSet);

    // The wrapper offers no encryption: both answer NO.
    bool rekey(std::string_view key);
    bool setKey(std::string_view key);

    // Refuses a re-entrant call; raises NSInternalInconsistencyException with crashOnErrors.
    void compainAboutInUse();

    // YES while a statement call runs or a transaction is open.
    bool inUse() const { return m_in_use || m_in_transaction; }
    void setInUse(bool inUse) { m_in_use = inUse; }
    bool inTransaction() const { return m_in_transaction; }
    void setInTransaction(bool inTransaction) { m_in_transaction = inTransaction; }
    bool logsErrors() const { return m_logs_errors; }
    void setLogsErrors(bool logsErrors) { m_logs_errors = logsErrors; }
    bool crashOnErrors() const { return m_crash_on_errors; }
    void setCrashOnErrors(bool crashOnErrors) { m_crash_on_errors = crashOnErrors; }
    bool traceExecution() const { return m_trace_execution; }
    void setTraceExecution(bool traceExecution) { m_trace_execution = traceExecution; }
    bool checkedOut() const { return m_checked_out; }
    void setCheckedOut(bool checkedOut) { m_checked_out = checkedOut; }
    int32_t busyRetryTimeout() const { return m_busy_retry_timeout; }
    void setBusyRetryTimeout(int32_t busyRetryTimeout) { m_busy_retry_timeout = busyRetryTimeout; }
    bool shouldCacheStatements() const { return m_should_cache_statements; }
    void setShouldCacheStatements(bool shouldCacheStatements);

    // For tests: called with the answer's number (from 1) on every busy or locked answer a
    // retry loop receives, before it waits. Nothing in the system sets it.
    void setBusyAnswerHook(std::function<void(int busyAnswer)> hook) { m_busy_answer_hook = std::move(hook); }

private:
    friend class SqlResultSet;

    // How long the text and bytes of bound arguments stay put: only until the call returns
    // (SQLite copies them), or for the statement's whole run (SQLite reads them in place).
    enum class ArgumentLifetime { Copied, Call };

    std::shared_ptr<SqlResultSet> executeQueryWithArguments(std::string_view sql, std::span<const ns::Object* const> arguments);
    bool executeUpdateWithArguments(std::string_view sql, std::shared_ptr<ns::Error>* error, std::span<const ns::Object* const> arguments);
    // Prepares or takes from the cache, then binds; nil on failure, with the error recorded.
    std::shared_ptr<SqlStatement> preparedStatement(std::string_view sql, std::span<const ns::Object* const> arguments,
        ArgumentLifetime lifetime, std::shared_ptr<ns::Error>* error, bool& fromCache);
    int bindValue(const ns::Object* value, int column, sqlite3_stmt* statement, ArgumentLifetime lifetime);
    // After a busy or locked answer: waits and says whether to try again.
    bool retryAfterBusyAnswer(int& busyAnswers);
    void setOwnError(int code, std::string message);

    template <class Reader>
    static auto firstColumn(const std::shared_ptr<SqlResultSet>& resultSet, Reader reader)
    {
        using Value = decltype((resultSet.get()->*reader)(0));
        if (!resultSet)
            return Value {};
        Value value = resultSet->next() ? (resultSet.get()->*reader)(0) : Value {};
        resultSet->close();
        return value;
    }

    sqlite3* m_db = nullptr;
    std::optional<std::string> m_database_path;
    bool m_logs_errors = false;
    bool m_crash_on_errors = false;
    bool m_in_use = false;
    bool m_in_transaction = false;
    bool m_trace_execution = false;
    bool m_checked_out = false;
    int32_t m_busy_retry_timeout = 0;
    bool m_should_cache_statements = false;
    std::optional<StatementCache> m_cached_statements;
    std::unordered_set<SqlResultSet*> m_open_result_sets; // not owned; each leaves when it closes
    // Failures SQLite's handle cannot report: a failed open (the handle is gone), a call on a
    // closed database, an argument list that does not fit the placeholders.
    std::optional<std::pair<int, std::string>> m_own_error;
    std::function<void(int)> m_busy_answer_hook;
};

} // namespace base
