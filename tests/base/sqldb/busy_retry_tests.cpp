// Busy answers from a second process: the sqlite3 shell holds BEGIN EXCLUSIVE on the file while
// the wrapper retries. The shell lets go when its standard input closes, which the test does from
// the wrapper's busy-answer hook, so the order of events is fixed and nothing sleeps.
#include "base/sqldb/sql_database.h"

#include "platform/foundation/number.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace base;

namespace {

class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return;
        if (pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char* argv[] = { const_cast<char*>("sqlite3"), const_cast<char*>("-bail"), const_cast<char*>(path.c_str()), nullptr };
        int spawned = posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (spawned != 0) {
            m_pid = -1;
            return;
        }
        const std::string commands = "BEGIN EXCLUSIVE;\nSELECT 'locked';\n";
        if (::write(m_input, commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
            return;
        // Blocks until the shell has the lock and says so (or ends, having failed).
        std::string said;
        char buffer[64];
        ssize_t count;
        while (said.find("locked\n") == std::string::npos && (count = ::read(m_output, buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<size_t>(count));
        m_holding = said.find("locked\n") != std::string::npos;
    }

    ~ExclusiveHolder()
    {
        release();
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    bool started() const { return m_pid > 0; }
    bool holding() const { return m_holding; }

    // The shell ends at the end of its input, and its transaction with it.
    void release()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_holding = false;
};

enum class Blocked { Prepare, UpdateStep, QueryStep };

struct BusyCase {
    const char* name;
    Blocked blocked;
    int32_t busyRetryTimeout;
    int releaseAtAnswer; // 0: the other process keeps the lock
};

const BusyCase busyCases[] = {
    { "PrepareWaitsForTheOtherProcess", Blocked::Prepare, 0, 3 },
    { "PrepareGivesUp", Blocked::Prepare, 2, 0 },
    { "UpdateWaitsForTheOtherProcess", Blocked::UpdateStep, 0, 3 },
    { "UpdateGivesUp", Blocked::UpdateStep, 2, 0 },
    { "NextWaitsForTheOtherProcess", Blocked::QueryStep, 0, 3 },
    { "NextGivesUp", Blocked::QueryStep, 1, 0 },
};

void PrintTo(const BusyCase& c, std::ostream* out)
{
    *out << c.name;
}

class SqlBusyRetryTest : public ::testing::TestWithParam<BusyCase> { };

TEST_P(SqlBusyRetryTest, RetriesWhileAnotherProcessHoldsTheDatabase)
{
    const BusyCase& c = GetParam();
    diru::testing::TemporaryDirectory folder;
    const std::string path = folder.file("ExpressInfo.db");
    {
        SqlDatabase setup(path);
        ASSERT_TRUE(setup.open());
        ASSERT_TRUE(setup.executeUpdate("create table t (a)"));
        ASSERT_TRUE(setup.executeUpdate("insert into t values (1)"));
    }

    // A connection that has read the schema before the lock blocks in the step; a fresh one
    // already in the prepare, which must read the schema.
    SqlDatabase db(path);
    ASSERT_TRUE(db.open());
    std::shared_ptr<SqlResultSet> rows;
    if (c.blocked != Blocked::Prepare) {
        ASSERT_TRUE(db.goodConnection());
    }
    if (c.blocked == Blocked::QueryStep)
        rows = db.executeQuery("select a from t");

    ExclusiveHolder holder(path);
    if (!holder.started())
        GTEST_SKIP() << "no sqlite3 shell";
    ASSERT_TRUE(holder.holding());

    db.setBusyRetryTimeout(c.busyRetryTimeout);
    int busyAnswers = 0;
    db.setBusyAnswerHook([&](int answer) {
        busyAnswers = answer;
        if (answer == c.releaseAtAnswer)
            holder.release();
    });

    bool succeeded = false;
    switch (c.blocked) {
    case Blocked::Prepare:
        rows = db.executeQuery("select a from t");
        succeeded = rows && rows->next() && rows->intForColumnIndex(0) == 1;
        break;
    case Blocked::UpdateStep:
        succeeded = db.executeUpdate("insert into t values (?)", ns::num(2));
        break;
    case Blocked::QueryStep:
        succeeded = rows->next() && rows->intForColumnIndex(0) == 1;
        break;
    }

    if (c.releaseAtAnswer) {
        EXPECT_TRUE(succeeded) << db.lastErrorMessage();
        EXPECT_GE(busyAnswers, c.releaseAtAnswer);
    } else {
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(busyAnswers, c.busyRetryTimeout + 2);
        EXPECT_EQ(db.lastErrorCode(), SQLITE_BUSY);
        EXPECT_EQ(db.lastErrorMessage(), "database is locked");
        if (rows) {
            EXPECT_FALSE(rows->statement()); // a cursor that gives up closes itself
        }
    }
    EXPECT_FALSE(db.inUse());
}

INSTANTIATE_TEST_SUITE_P(Cases, SqlBusyRetryTest, ::testing::ValuesIn(busyCases),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

} // namespace
