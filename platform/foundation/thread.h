// Named background threads, and sleeping that both a virtual clock and process shutdown respect.
#pragma once

#include <functional>
#include <string>

namespace ns {

class Thread {
public:
    // Runs `body` on a new detached thread. The name shows in debuggers (its first 15 bytes).
    // An exception escaping `body` is reported on stderr and ends only that thread.
    // Under a virtual clock the thread counts as work in flight except while it waits on the
    // process clock, on its run loop, or inside an ns::UntimedWait (see clock.h).
    static void detachNewThread(std::function<void()> body, std::string name = {});
    // Sleeps on the process clock: a virtual clock's advance wakes it, and so does
    // requestShutdown(). Negative intervals return at once; NaN raises NSInvalidArgumentException.
    static void sleepForTimeInterval(double seconds);
    static bool isMainThread();
    // The calling thread's system name (a process's first thread carries the program's name).
    static std::string currentThreadName();

    // Process shutdown: sleeping threads wake, RunLoop::run returns, and loops that poll
    // isShutdownRequested() end. Tests that request it clear it again when done.
    static void requestShutdown();
    static bool isShutdownRequested();
    static void clearShutdownRequest();

    // Ends the process with `status`, for a program that has saved what must outlive it. Threads
    // still running (the dispatch pool, detached threads, the network threads) end with the
    // process rather than watch static objects and libraries' exit handlers free what they use:
    // neither runs. Standard streams are flushed first and, under AddressSanitizer, leaks checked
    // as a normal exit would.
    [[noreturn]] static void exitProcess(int status);

    Thread() = delete;
};

} // namespace ns
