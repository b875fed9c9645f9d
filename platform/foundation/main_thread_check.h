// A debug-build check that an operation runs on the main thread, in the spirit of a sequence
// checker: the UI's entry points (view hierarchy changes, controller presentation, alerts, the
// tip window) call it, so that calls from another thread are caught where they are made.
//
// Rules:
//  - Release builds (NDEBUG) check nothing; the call costs nothing.
//  - A failed check writes the platform's assertion text with the operation and its caller
//    ("*** Assertion failure in <operation>, <file>:<line>: called off the main thread") through
//    the log, then calls the installed handler; the test suites install one that fails the test.
//    Without a handler the process carries on, as the platform does with its assertions in
//    release builds.
#pragma once

#include <functional>
#include <string>

namespace ns {

namespace detail {
void reportOffMainThread(const char* operation, const char* file, int line);
bool onMainThread();
} // namespace detail

// The file and line default to the call's own (builtins both GCC and clang have, where
// std::source_location is not everywhere).
inline void checkMainThread([[maybe_unused]] const char* operation, [[maybe_unused]] const char* file = __builtin_FILE(),
    [[maybe_unused]] int line = __builtin_LINE())
{
#ifndef NDEBUG
    if (!detail::onMainThread())
        detail::reportOffMainThread(operation, file, line);
#endif
}

// Receives the report of every failed check (any thread); empty restores the default. Answers
// the previous handler.
using MainThreadCheckHandler = std::function<void(const std::string& report)>;
MainThreadCheckHandler setMainThreadCheckHandler(MainThreadCheckHandler handler);

} // namespace ns
