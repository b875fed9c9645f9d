/*
 * Runs the crash helper as a child process on this test's sandbox and checks both what its crash
 * capture left in the stored log and how the process ended. runHelper forks and execs the helper,
 * waits through a process descriptor with a time limit, and reports the signal or exit code and
 * the time from the announced failure to the end. crashRecords reloads what the child wrote and
 * returns the ex list. Later tests start against a loopback server to see the next launch upload
 * the record once.
 */
#include "tests/stats/stats_support.h"

#include "base/json-scan/scan_json_deserializer.h"
#include "platform/foundation/data.h"
#include "platform/foundation/sandbox.h"
#include "tests/support/loopback_http_server.h"

#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stats;
using stats::testing::StatsTest;

namespace {

// ended is false when the helper outlived its patience and was killed; signal stays 0 and exitCode
// -1 unless the process ended that way.
struct Ending {
    bool ended = false;
    int signal = 0;
    int exitCode = -1;
    // From the failure the helper announced (or from the start) to its end.
    double seconds = 0;
};

long long monotonicNanos()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs the crash helper in `mode` on this test's sandbox, with the sanitizers' own signal
// handling off, and waits for it up to `patience` real seconds (it is killed past that).
Ending runHelper(const std::string& mode, double patience = 30)
{
    // Start of the measure, replaced below by the helper's announced time when it prints one; both
    // come from CLOCK_MONOTONIC, so readings from the two processes can be subtracted.
    long long begin = monotonicNanos();
    const std::string root = ns::sandbox::root();
    // The pipe carries the child's standard output, where the helper writes its announced failure
    // time.
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigbus=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=0", 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(STATS_CRASH_HELPER, STATS_CRASH_HELPER, mode.c_str(), root.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails; exiting here keeps the child from running on into the test's
        // own code.
        _exit(127);
    }
    close(out[1]);
    Ending ending;
    // Waiting on a process descriptor lets poll bound the wait; on timeout the child is killed,
    // and the waitpid below reaps it either way.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd waiting { pidfd, POLLIN, 0 };
    if (poll(&waiting, 1, static_cast<int>(patience * 1000)) <= 0)
        kill(pid, SIGKILL);
    else
        ending.ended = true;
    const long long end = monotonicNanos();
    close(pidfd);
    int status = 0;
    waitpid(pid, &status, 0);
    char announced[64] = {};
    // The child has ended, so anything it printed is already in the pipe; at most 63 bytes are
    // read, enough for one nanosecond count.
    if (read(out[0], announced, sizeof announced - 1) > 0)
        begin = std::atoll(announced);
    close(out[0]);
    ending.seconds = static_cast<double>(end - begin) / 1e9;
    if (WIFSIGNALED(status))
        ending.signal = WTERMSIG(status);
    if (WIFEXITED(status))
        ending.exitCode = WEXITSTATUS(status);
    return ending;
}

class CrashTest : public StatsTest {
protected:
    // The crash records the helper left in the sandbox's defaults.
    std::shared_ptr<ns::Array> crashRecords()
    {
        // Dropping the cached defaults makes the next read load what the child process wrote to
        // the sandbox.
        ns::UserDefaults::resetStandardUserDefaults();
        auto log = defaults()->dictionaryForKey(LogKey);
        auto records = log ? log->objectForKeyAs<ns::Array>("ex") : nullptr;
        return records ? records : ns::Array::create();
    }
};

TEST_F(CrashTest, AFailureLeavesOneRecordNamingTheFailingFunctionAndEndsTheSameWay)
{
    struct Case {
        const char* mode;
        int signal;
        const char* function;
    };
    const Case cases[] = {
        { "segv", SIGSEGV, "crashingSegv" },
        { "abort", SIGABRT, "crashingAbort" },
        { "fpe", SIGFPE, "crashingFpe" },
        { "exception", SIGABRT, "crashingThrow" },
        { "background", SIGSEGV, "crashingSegv" },
    };
    // The background case: the main thread waits for the crashing one and must not hold it up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing and saving the log first makes the child start with no earlier record, so
        // exactly one must be there afterwards.
        defaults()->removeObjectForKey(LogKey);
        defaults()->synchronize();
        Ending ending = runHelper(c.mode);
        EXPECT_TRUE(ending.ended);
        EXPECT_EQ(ending.signal, c.signal);
        auto records = crashRecords();
        ASSERT_EQ(records->count(), 1u);
        auto record = records->objectAtIndexAs<ns::Dictionary>(0);
        const std::string text = stats::testing::text(*record, "c");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
        EXPECT_NE(text.find(c.function), std::string::npos) << text;
        EXPECT_GT(stats::testing::number(*record, "t"), 0);
        if (std::string(c.mode) == "background") {
            EXPECT_LT(ending.seconds, 3);
        }
    }
}

TEST_F(CrashTest, TheFirstFailingFrameLeadsTheRecord)
{
    for (const char* mode : { "segv", "fpe", "exception" }) {
        SCOPED_TRACE(mode);
        defaults()->removeObjectForKey(LogKey);
        defaults()->synchronize();
        runHelper(mode);
        auto records = crashRecords();
        ASSERT_EQ(records->count(), 1u);
        const std::string text = stats::testing::text(*records->objectAtIndexAs<ns::Dictionary>(0), "c");
        // Only the text before the first line break is searched, so the frame of the crashing
        // function must come first.
        EXPECT_NE(text.substr(0, text.find('\n')).find("crashing"), std::string::npos) << text;
    }
}

TEST_F(CrashTest, PastTheTenthCaptureNothingIsStoredAndTheProcessStillEnds)
{
    // The helper presets the capture count to the maximum, so this crash stores nothing yet still
    // ends by SIGSEGV.
    Ending ending = runHelper("eleventh");
    EXPECT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, SIGSEGV);
    EXPECT_EQ(crashRecords()->count(), 0u);
}

TEST_F(CrashTest, ACrashWhileAStalledUploadHoldsTheStoreEndsPromptlyAndTheNextLaunchSendsItsRecord)
{
    // The helper crashes while its collector holds the answer to its upload.
    Ending ending = runHelper("stalled-upload", 10);
    EXPECT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, SIGSEGV);
    EXPECT_LT(ending.seconds, 3);

    // The next launch: defaults reread from disk, a server that answers every upload, and a start
    // followed by one explicit send; two requests arrive, the record in the first and none in the
    // second.
    ns::UserDefaults::resetStandardUserDefaults();
    diru::testing::LoopbackHTTPServer server([](const auto&) { return diru::testing::LoopbackHTTPServer::Reply {}; });
    maps(server.port());
    start(0);
    manager()->sendLog(false);
    manager()->waitUntilIdle();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto uploadedRecords = [&](size_t index) {
        auto body = VavarMobStatLogManager::gzipInflate(ns::Data::withString(requests[index].body));
        auto log = body ? ns::as<ns::Dictionary>(base::jsonscan::ScanJSONDeserializer::deserializer()->deserialize(body)) : nullptr;
        auto records = log ? log->objectForKeyAs<ns::Array>("ex") : nullptr;
        return records ? records : ns::Array::create();
    };
    auto records = uploadedRecords(0);
    ASSERT_EQ(records->count(), 1u);
    EXPECT_NE(stats::testing::text(*records->objectAtIndexAs<ns::Dictionary>(0), "c").find("crashingSegv"), std::string::npos);
    EXPECT_EQ(uploadedRecords(1)->count(), 0u); // sent once
}

// Real time: the watchdog is the kernel's alarm, which still fires when the crashed process
// can no longer run anything of its own.
TEST_F(CrashTest, TheWatchdogEndsACaptureStuckInStoringByTheOriginalSignal)
{
    struct Case {
        const char* mode;
        int signal;
    };
    // Each helper sets the store's lock timeout to 60 s and crashes while its upload stalls; the
    // record is never stored, and the process ends by the original failure's signal within the
    // watchdog window.
    for (const auto& c : { Case { "stuck-segv", SIGSEGV }, Case { "stuck-exception", SIGABRT } }) {
        SCOPED_TRACE(c.mode);
        Ending ending = runHelper(c.mode, 20);
        EXPECT_TRUE(ending.ended);
        EXPECT_EQ(ending.signal, c.signal);
        // Ended by the two-second watchdog, not by the store giving up (a minute) or at once.
        EXPECT_GE(ending.seconds, 1.5);
        EXPECT_LT(ending.seconds, 5);
        EXPECT_EQ(crashRecords()->count(), 0u);
    }
}

TEST_F(CrashTest, TurningCaptureOffRestoresTheDefaultActions)
{
    // Exit code 0 means the helper found all six of its signals back at their default action and
    // no uncaught-exception handler installed.
    Ending ending = runHelper("unregister");
    EXPECT_EQ(ending.exitCode, 0);
}

TEST_F(CrashTest, TheNextLaunchUploadsTheRecord)
{
    // Starting uploads at once here: a single request carries the crashingSegv record, and the
    // stored ex part is emptied after it.
    runHelper("segv");
    ASSERT_EQ(crashRecords()->count(), 1u);
    diru::testing::LoopbackHTTPServer server([](const auto&) { return diru::testing::LoopbackHTTPServer::Reply {}; });
    maps(server.port());
    start(0);
    manager()->waitUntilIdle();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = VavarMobStatLogManager::gzipInflate(ns::Data::withString(requests[0].body));
    ASSERT_TRUE(body);
    auto log = ns::as<ns::Dictionary>(base::jsonscan::ScanJSONDeserializer::deserializer()->deserialize(body));
    ASSERT_TRUE(log);
    auto records = log->objectForKeyAs<ns::Array>("ex");
    ASSERT_EQ(records->count(), 1u);
    EXPECT_NE(stats::testing::text(*records->objectAtIndexAs<ns::Dictionary>(0), "c").find("crashingSegv"), std::string::npos);
    EXPECT_EQ(part("ex")->count(), 0u);
}

} // namespace
