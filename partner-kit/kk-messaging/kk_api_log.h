// The KK messaging diagnostic log: each entry goes to standard output and to "KKApi.log" in
// Documents, which is cut to its last 512 KiB when the process first logs and finds it over
// 1 MiB.
//
// Rules: the message is always a format string checked by the compiler, never message text.
// The file is opened once per process; when it cannot be, entries go to standard output only.
// Main thread only.
#pragma once

#include <cstddef>

namespace kk {

inline constexpr size_t KKApiLogTrimThreshold = 1048576;
inline constexpr size_t KKApiLogTrimKeep = 524288;

// `file` may be null; its last path component labels the entry.
void KKApiLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Closes the log so the next entry opens (and trims) it again, as a new process would.
void KKApiLogCloseForTesting();

} // namespace kk

#define KKAPI_LOG(...) ::kk::KKApiLog(__FILE__, __LINE__, __VA_ARGS__)
