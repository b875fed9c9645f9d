/*
 * Tests the platform log: the prefix on each line, capture through LogCapture, the platform's %@
 * format directive, output to standard error, trace output switched by DIRU_TRACE, and assertion
 * reports with their replaceable handler. The prefix is the local date and time to the
 * millisecond, the short program name, and the process and thread ids in brackets. LogCapture's
 * lines() holds whole lines and messages() holds the text after the prefix. standardErrorOf runs a
 * callable and returns what it wrote to standard error.
 */
#include "platform/foundation/log.h"
#include "platform/foundation/string.h"
#include "tests/support/standard_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using diru::testing::standardErrorOf;
using ns::testing::LogCapture;

TEST(Log, LineHasDateProcessPidThreadAndText)
{
    LogCapture capture;
    // The log reads CLOCK_REALTIME; time() reads a coarser clock that can still show the last
    // second when the log's line already shows the next.
    auto seconds = [] {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    // before and after bracket the call, so the logged second must fall between them.
    time_t before = seconds();
    ns::log("包裹 arrived: 3");
    time_t after = seconds();

    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string line = capture.lines()[0];
    std::smatch match;
    // Groups are 1 date and time, 2 program name up to the bracket, 3 process id, 4 thread id, 5
    // message; the milliseconds are matched but not kept.
    ASSERT_TRUE(std::regex_match(line, match,
        std::regex(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} ([^\[]+)\[(\d+):(\d+)\] (.*))")))
        << line;
    EXPECT_EQ(match[2], program_invocation_short_name);
    EXPECT_EQ(match[3], std::to_string(::getpid()));
    // gettid gives the kernel id of the calling thread, so this ties the second number to the
    // thread that logged.
    EXPECT_EQ(match[4], std::to_string(::gettid()));
    EXPECT_EQ(match[5], "包裹 arrived: 3");
    EXPECT_EQ(capture.messages(), std::vector<std::string> { "包裹 arrived: 3" });

    // Local time, to the second.
    tm local {};
    ASSERT_TRUE(::strptime(match[1].str().c_str(), "%Y-%m-%d %H:%M:%S", &local));
    // -1 lets mktime work out whether daylight saving applied, so a line written in summer time
    // converts back to the right instant.
    local.tm_isdst = -1;
    time_t logged = ::mktime(&local);
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
}

TEST(Log, CapturesNestAndCollectOtherThreads)
{
    LogCapture outer;
    {
        LogCapture inner;
        std::thread([] { ns::log("from a worker"); }).join();
        ASSERT_EQ(inner.lines().size(), 1u);
        // The worker's line must not carry this thread's pid:tid pair, so the ids come from the
        // thread that logs.
        EXPECT_EQ(inner.lines()[0].find("[" + std::to_string(::getpid()) + ":" + std::to_string(::gettid()) + "]"), std::string::npos);
    }
    ns::log("after inner");
    // The innermost capture took the worker's line: outer holds only what was logged after inner
    // ended.
    EXPECT_EQ(outer.messages(), std::vector<std::string> { "after inner" });
}

TEST(Log, TakesThePlatformsFormatStrings)
{
    LogCapture capture;
    // %@ writes the text of a platform object; %d works as in printf.
    ns::log("[login error: %@] %d", ns::str("失败"), 7);
    EXPECT_EQ(capture.messages(), std::vector<std::string> { "[login error: 失败] 7" });
}

TEST(Log, WritesOneLineToStandardError)
{
    std::string written = standardErrorOf([] {
        ns::log("first");
        ns::log("ends its own line\n");
    });
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[]+\[\d+:\d+\] )");
    // Each prefix becomes '|'; the log adds a newline only to a message that lacks one, so each
    // line ends in exactly one.
    EXPECT_EQ(std::regex_replace(written, line, "|"), "|first\n|ends its own line\n");
}

// Trace lines reach standard error only with $DIRU_TRACE on; a capture collects them either way.
TEST(Log, TraceIsWrittenOnlyWhenSwitchedOn)
{
    std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[]+\[\d+:\d+\] )");
    struct {
        const char* setting;
        const char* written;
    } cases[] = { { nullptr, "" }, { "", "" }, { "0", "" }, { "1", "|layout 3\n" }, { "yes", "|layout 3\n" } };
    for (const auto& c : cases) {
        if (c.setting)
            ::setenv("DIRU_TRACE", c.setting, 1);
        else
            ::unsetenv("DIRU_TRACE");
        // The setting changes between cases within one process, so trace has to read it on each
        // call.
        std::string written = standardErrorOf([] { ns::trace("layout %d", 3); });
        EXPECT_EQ(std::regex_replace(written, prefix, "|"), c.written) << (c.setting ? c.setting : "unset");
        LogCapture capture;
        ns::trace("layout %d", 4);
        EXPECT_EQ(capture.messages(), std::vector<std::string> { "layout 4" }) << (c.setting ? c.setting : "unset");
    }
    ::unsetenv("DIRU_TRACE");
}

TEST(Assertion, ReportsMethodAndLineThroughTheLog)
{
    // Carried on and written without a doubled newline.
    std::string written = standardErrorOf([] { ns::assertFail("f", 3); });
    // The prefix ends in a space, and the report follows it exactly as built: a newline and tab,
    // the bracketed text, then two newlines.
    EXPECT_TRUE(written.ends_with("] \n\t[ASSERT FAIL:f line3]\n\n")) << written;

    LogCapture capture;
    ns::assertFail("-[OrderListController reloadData]", 217);
    const std::string longName(600, 'm');
    // A 600-character name is written whole, and a negative line number keeps its sign.
    ns::assertFail(longName.c_str(), -1);
    ASSERT_EQ(capture.messages().size(), 2u);
    EXPECT_EQ(capture.messages()[0], "\n\t[ASSERT FAIL:-[OrderListController reloadData] line217]\n\n");
    EXPECT_EQ(capture.messages()[1], "\n\t[ASSERT FAIL:" + longName + " line-1]\n\n");
}

TEST(Assertion, ReplaceableHandler)
{
    std::vector<std::pair<std::string, int>> seen;
    auto previous = ns::setAssertHandler([&seen](const char* method, int line) { seen.emplace_back(method, line); });
    // setAssertHandler returns the handler it replaces; none is set at the start.
    EXPECT_FALSE(previous);
    LogCapture capture;
    ns::assertFail("parse", 9);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>> { { "parse", 9 } }));
    // While a handler is set, assertFail calls it and logs nothing.
    EXPECT_TRUE(capture.lines().empty());

    // Clearing returns the handler just removed; assertFail then logs again, and the old handler
    // is no longer called.
    EXPECT_TRUE(ns::setAssertHandler(nullptr));
    ns::assertFail("parse", 10);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);
}

} // namespace
