// Crash capture: on an uncaught exception or a fatal signal, stores one crash record (time and
// five lines of the call stack, starting at the failing function) through the log manager, then
// lets the process end as it would have: by the same signal, or by SIGABRT for an exception.
//
// Rules:
//  - Everything runs on the crashing thread; nothing waits for another thread.
//  - Up to ten captures per process. Past that, and on a failure while a capture runs, the
//    handler stores nothing and ends the process by the signal's default action.
//  - Storing never waits on the log manager's lock: when an upload holds it, the record is
//    written beside the log for the next send; a watchdog alarm ends the process by the original
//    signal if storing hangs all the same.
#pragma once

#include "platform/foundation/object.h"

#include <string>

namespace stats {

inline constexpr const char* UncaughtExceptionHandlerSignalExceptionName = "UncaughtExceptionHandlerSignalExceptionName";
inline constexpr const char* UncaughtExceptionHandlerSignalKey = "UncaughtExceptionHandlerSignalKey";
inline constexpr const char* UncaughtExceptionHandlerAddressesKey = "UncaughtExceptionHandlerAddressesKey";
// Captures handled per process.
inline constexpr int MaximumCaptures = 10;

class VavarMobStatExceptionHandler {
public:
    // The five stack lines below the capture's own frames; stores the crash record.
    static std::string backtrace();
    static void registerUncaughtExceptionHandler();
    static void unregisterUncaughtExceptionHandler();

    void alertViewClickedButtonAtIndex(long index);
    void validateAndSaveCriticalApplicationData();
    [[noreturn]] void handleException(const ns::Exception& exception);

    bool dismissed() const { return m_dismissed; }

    // Test hook: sets the process's capture counter.
    static void setCaptureCountForTesting(int count);

private:
    bool m_dismissed = false;
};

} // namespace stats
