/*
 * Static helpers for threads: launching named detached threads that count as work under a virtual
 * clock, sleeping on the process clock until a deadline or a shutdown request, reading the
 * thread's system name, toggling a process-wide shutdown flag, and ending the process without
 * running exit-time cleanup.
 */
#include "platform/foundation/thread.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sanitizers.h"

#include <cstdio>
#include <exception>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#if defined(DIRU_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace ns {

void Thread::detachNewThread(std::function<void()> body, std::string name)
{
    if (!body)
        Exception::raise(NSInvalidArgumentException, "Thread::detachNewThread: the body is empty");
    // Counted from now, so that a virtual clock cannot move before the thread has started.
    detail::beginWork();
    // If creating the thread throws, the catch below ends the work counted just above, so the
    // count stays balanced, and rethrows.
    try {
        std::thread([body = std::move(body), name = std::move(name)] {
            // Declared first in the body, so it is in place before the name is set and outlives
            // the body, also when the body throws.
            detail::AdoptedWork work;
            // The system limits a thread name to 16 bytes including its terminator, hence at most
            // 15 characters.
            if (!name.empty())
                ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
            try {
                body();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "ns::Thread %s: uncaught exception: %s\n", name.c_str(), error.what());
            } catch (...) {
                std::fprintf(stderr, "ns::Thread %s: uncaught exception\n", name.c_str());
            }
        }).detach();
    } catch (...) {
        detail::endWork();
        throw;
    }
}

void Thread::sleepForTimeInterval(double seconds)
{
    detail::Nanos interval = detail::toNanos(seconds, "Thread::sleepForTimeInterval");
    detail::Nanos deadline = detail::addNanos(detail::monotonicNanos(), interval);
    detail::TimedWait wait;
    // The predicate ends the wait early once a shutdown is requested.
    wait.waitUntil(deadline, [] { return detail::shutdownRequested(); });
}

bool Thread::isMainThread()
{
    return ns::isMainThread();
}

std::string Thread::currentThreadName()
{
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0)
        return {};
    return name;
}

void Thread::requestShutdown()
{
    detail::setShutdownRequested(true);
}

bool Thread::isShutdownRequested()
{
    return detail::shutdownRequested();
}

void Thread::clearShutdownRequest()
{
    detail::setShutdownRequested(false);
}

void Thread::exitProcess(int status)
{
    std::fflush(nullptr);
#if defined(DIRU_ADDRESS_SANITIZER)
    // _exit runs no exit handlers, so the leak check that a normal exit would trigger is run by
    // hand.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace ns
