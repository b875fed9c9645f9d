// Inside the request library only: what the request's files share (locks and state of the
// process, small text, file and error helpers).
#pragma once

#include "http/http_request.h"
#include "platform/foundation/clock.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Guards the connection pool, the count of scheduled streams and the activity indicator's switch.
std::recursive_mutex& connectionPoolLock();
std::vector<std::shared_ptr<ConnectionRecord>>& connectionPool();
extern long g_scheduled_stream_count;
extern bool g_updates_activity_indicator;
std::recursive_mutex& progressIndicatorLock();
// The default user agent and time-out are read by requests on any thread.
std::mutex& defaultsLock();

inline std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

inline double monotonicNow()
{
    return ns::monotonicTime();
}

// Same scheme, host and port (the scheme's own port when none is named).
bool sameOrigin(const ns::URL& a, const ns::URL& b);

// The shared error of a code that carries no detail (time-out, cancelled, bad request...).
std::shared_ptr<ns::Error> sharedErrorFor(long code);

std::string uniqueTemporaryPath();
bool fileExists(const std::string& path);
std::optional<uint64_t> fileSize(const std::string& path, std::shared_ptr<ns::Error>* error);
// Puts `from` in place of `to` in one step: a rename, or across file systems a copy beside `to`
// renamed over it. On failure `to` is as it was and `from` stays.
bool replaceFile(const std::string& from, const std::string& to, std::shared_ptr<ns::Error>* underlying);

template <class B>
B HttpRequest::currentBlock(B Blocks::*field) const
{
    std::lock_guard lock(m_blocks_mutex);
    return m_blocks.*field;
}

} // namespace http
