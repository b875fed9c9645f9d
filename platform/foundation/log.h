// The system's log and its assertion report.
//
// `log` writes one line to standard error in the platform's form
// "2026-12-12 08:05:33.123 diru[1234:5678] text" (local time, process name, pid, thread id),
// with one write per line so that lines from several threads never interleave. It formats
// nothing itself: callers pass the finished text. It is for warnings and errors.
// `trace` is for what only someone following the program's steps wants (layouts, frame timings,
// programs started): the same line, written only while $DIRU_TRACE is set (and not "0"), so that
// standard error stays quiet by default. A capture collects it either way.
// `assertFail` reports a failed assertion through the log and carries on, as the system's
// assertion macro does in release builds; tests may install their own handler.
#pragma once

#include "platform/foundation/format.h"

#include <functional>
#include <string>
#include <vector>

namespace ns {

void log(const std::string& text);
// The platform's format strings, used verbatim: ns::log("[login error: %@]", error).
template <class First, class... Rest>
void log(std::string_view format, const First& first, const Rest&... rest)
{
    log(ns::format(format, first, rest...));
}

void trace(const std::string& text);
template <class First, class... Rest>
void trace(std::string_view format, const First& first, const Rest&... rest)
{
    trace(ns::format(format, first, rest...));
}

// Writes "\n\t[ASSERT FAIL:<method> line<line>]\n\n" through the log, or calls the installed handler.
void assertFail(const char* method, int line);

// The same with a description of what failed, which the report carries after the method.
void assertFail(const char* method, int line, const std::string& description);

using AssertHandler = std::function<void(const char* method, int line)>;
// Installs a handler in place of the log report (empty restores it); answers the previous one.
AssertHandler setAssertHandler(AssertHandler handler);

namespace testing {

class LogSink;

// Collects what `log` and `trace` write, from any thread, while it lives; nothing reaches
// standard error meanwhile. Captures nest: the innermost one collects.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whole lines as they would have been written, without the final newline.
    std::vector<std::string> lines() const;
    // The text of each line exactly as passed to `log`, without the date and process prefix.
    std::vector<std::string> messages() const;

private:
    friend class LogSink;
    struct Entry {
        std::string line; // prefix and text, before the newline `log` adds
        size_t textOffset;
    };
    std::vector<Entry> m_entries;
};

} // namespace testing

} // namespace ns
