// The uncaught-exception handler runs in a process that then ends, so every case runs in a
// child process (a death test, re-run from the start so no thread of this one is copied) and
// is judged by how the child ended and what it wrote to standard error.
#include "platform/foundation/uncaught_exception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

void reportingHandler(const ns::Exception& exception)
{
    std::fprintf(stderr, "handler saw %s / %s / %s / %s\n", exception.name().c_str(), exception.reason().c_str(),
        exception.callStackSymbols().empty() ? "no stack" : "with stack",
        ns::getUncaughtExceptionHandler() == &reportingHandler ? "installed" : "not installed");
}

// What a crash capture does: note it, take itself away, raise again to end as uncaught.
void reRaisingHandler(const ns::Exception& exception)
{
    std::fprintf(stderr, "recorded %s\n", exception.name().c_str());
    ns::setUncaughtExceptionHandler(nullptr);
    throw ns::Exception(exception.name(), exception.reason() + " (again)");
}

[[noreturn]] void raiseRange()
{
    ns::Exception::raise(ns::NSRangeException, "index 3 beyond bounds [0 .. 1]");
}

TEST(UncaughtExceptionDeathTest, HandlerRunsBeforeTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        ns::UncaughtExceptionHandler handler;
        void (*body)();
        const char* expected;  // a regular expression over standard error
    } cases[] = {
        { "platform exception on the main thread", reportingHandler, [] { raiseRange(); },
            "handler saw NSRangeException / index 3 beyond bounds \\[0 .. 1\\] / with stack / installed\n"
            ".*Terminating app due to uncaught exception 'NSRangeException', reason: 'index 3 beyond bounds" },
        { "C++ exception escaping a thread", reportingHandler,
            [] { std::thread([] { throw std::out_of_range("no such order"); }).join(); },
            "handler saw std::out_of_range / no such order / with stack / installed" },
        { "handler raising again", reRaisingHandler, [] { raiseRange(); },
            "recorded NSRangeException\n.*Terminating app due to uncaught exception 'NSRangeException', reason: '.*\\(again\\)'" },
        { "handler taken away", nullptr, [] { raiseRange(); }, "terminate called after throwing an instance of 'ns::Exception'" },
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ns::setUncaughtExceptionHandler(reportingHandler);
                ns::setUncaughtExceptionHandler(c.handler);
                // The test framework catches what a test throws; a function that lets nothing
                // escape stands for the top of the thread.
                [&]() noexcept { c.body(); }();
            },
            ::testing::KilledBySignal(SIGABRT), c.expected)
            << c.name;
    }
}

} // namespace
