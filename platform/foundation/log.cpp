/*
 * Builds each log line from a timestamp-and-process prefix plus the caller's text, then hands it
 * to the innermost LogCapture or writes it to standard error. g_log_lock guards both the capture
 * stack and every capture's entries. Assertion reports go through an installable handler guarded
 * by its own mutex, falling back to the log when none is installed.
 */
#include "platform/foundation/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace ns {

namespace {

std::mutex g_log_lock;
std::vector<testing::LogCapture*> g_captures; // innermost last

std::mutex g_assert_lock;
AssertHandler g_assert_handler;

// "2026-12-12 08:05:33.123 diru[1234:5678] "
std::string linePrefix()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%s.%03ld %s[%d:%d] ", date, now.tv_nsec / 1000000L,
        program_invocation_short_name, static_cast<int>(::getpid()), static_cast<int>(::gettid()));
    return prefix;
}

// Retries after partial writes and EINTR; any other error drops the rest of the line silently.
void writeLogBytes(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

namespace testing {

// Hands a line to the innermost capture, else to standard error when it is to be written there.
class LogSink {
public:
    static void write(const std::string& text, bool toStandardError)
    {
        // Skips building the prefix when the line would go nowhere, that is, trace is off and
        // there is no capture. Capture is checked again under the lock below, since captures may
        // come or go in between.
        if (!toStandardError && !capturing())
            return;
        std::string line = linePrefix();
        // The prefix length, kept so that messages() can cut the text back out.
        size_t textOffset = line.size();
        line += text;
        std::lock_guard lock(g_log_lock);
        if (!g_captures.empty()) {
            g_captures.back()->m_entries.push_back({ std::move(line), textOffset });
            return;
        }
        if (!toStandardError)
            return;
        // Text that already ends a line gets no second newline, as the platform writes it.
        if (!line.ends_with('\n'))
            line += '\n';
        writeLogBytes(line);
    }

private:
    static bool capturing()
    {
        std::lock_guard lock(g_log_lock);
        return !g_captures.empty();
    }
};

} // namespace testing

void log(const std::string& text)
{
    testing::LogSink::write(text, true);
}

void trace(const std::string& text)
{
    const char* setting = std::getenv("DIRU_TRACE");
    testing::LogSink::write(text, setting && *setting && std::string_view(setting) != "0");
}

void assertFail(const char* method, int line)
{
    // The handler is copied under the lock and called outside it, so a handler may itself call
    // setAssertHandler without deadlocking on the non-recursive mutex.
    AssertHandler handler;
    {
        std::lock_guard lock(g_assert_lock);
        handler = g_assert_handler;
    }
    if (!method)
        method = "";
    if (handler) {
        handler(method, line);
        return;
    }
    const char* format = "\n\t[ASSERT FAIL:%s line%d]\n\n";
    int size = std::snprintf(nullptr, 0, format, method, line);
    std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, method, line);
    log(text);
}

AssertHandler setAssertHandler(AssertHandler handler)
{
    std::lock_guard lock(g_assert_lock);
    std::swap(g_assert_handler, handler);
    return handler;
}

namespace testing {

LogCapture::LogCapture()
{
    std::lock_guard lock(g_log_lock);
    g_captures.push_back(this);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(g_log_lock);
    // Removed by value, so captures destroyed out of nesting order still leave the stack.
    std::erase(g_captures, this);
}

std::vector<std::string> LogCapture::lines() const
{
    // Read under the log lock because writers on other threads append to m_entries.
    std::lock_guard lock(g_log_lock);
    std::vector<std::string> lines;
    for (const auto& entry : m_entries)
        lines.push_back(entry.line.ends_with('\n') ? entry.line.substr(0, entry.line.size() - 1) : entry.line);
    return lines;
}

std::vector<std::string> LogCapture::messages() const
{
    std::lock_guard lock(g_log_lock);
    std::vector<std::string> messages;
    for (const auto& entry : m_entries)
        messages.push_back(entry.line.substr(entry.textOffset));
    return messages;
}

} // namespace testing

} // namespace ns

namespace ns {

void assertFail(const char* method, int line, const std::string& description)
{
    // Folds the description into the method name, so "save" with "disk full" reports as "save:
    // disk full".
    std::string what = std::string(method) + ": " + description;
    assertFail(what.c_str(), line);
}

} // namespace ns
