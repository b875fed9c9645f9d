// A small application that turns crash capture on and then fails the way its first argument
// says; the statistics tests run it in a child process and read what it left in its sandbox.
#include "platform/foundation/sandbox.h"
#include "platform/foundation/uncaught_exception.h"
#include "platform/net/host_map.h"
#include "stats/mob_stat.h"
#include "stats/mob_stat_exception_handler.h"
#include "stats/mob_stat_log_manager.h"
#include "tests/support/loopback_http_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <time.h>

// Named so the crash record can be checked for them; external so the symbols are exported.
__attribute__((noinline)) void crashingSegv()
{
    // Not null: the undefined-behaviour checks would stop at a null store before the fault.
    volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t { 16 });
    *nowhere = 1;
}

__attribute__((noinline)) void crashingAbort()
{
    // Called through a pointer so code follows the call and the return address stays here.
    void (*volatile end)() = std::abort;
    end();
}

__attribute__((noinline)) void crashingFpe()
{
    // A real division by zero, out of sight of the undefined-behaviour checks.
    asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}

__attribute__((noinline)) void crashingThrow()
{
    throw ns::Exception("NSRangeException", "index 3 beyond bounds [0 .. 2]");
}

// Tells the test when the failure comes (monotonic nanoseconds), so it times the ending alone.
void announceCrash()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    ns::sandbox::setRoot(std::string(argv[2]));
    auto stat = stats::VavarMobStat::defaultStat();
    stat->setLogStrategy(9);
    stat->setEnableExceptionLog(true);
    stat->startWithAppId("5be1f07a94");

    if (mode == "segv")
        crashingSegv();
    else if (mode == "abort")
        crashingAbort();
    else if (mode == "fpe")
        crashingFpe();
    else if (mode == "exception")
        crashingThrow();
    else if (mode == "eleventh") {
        stats::VavarMobStatExceptionHandler::setCaptureCountForTesting(stats::MaximumCaptures);
        crashingSegv();
    } else if (mode == "background") {
        // The main thread waits for the one that crashes.
        std::thread([] {
            announceCrash();
            crashingSegv();
        }).join();
    } else if (mode == "stalled-upload" || mode == "stuck-segv" || mode == "stuck-exception") {
        diru::testing::LoopbackHTTPServer server([](const auto&) {
            diru::testing::LoopbackHTTPServer::Reply reply;
            reply.stall = true;
            return reply;
        });
        net::HostMap::shared().setEntry({ "stats.diru.test", 80, "127.0.0.1", server.port() });
        // Stuck: storing the record would wait for the stalled upload far longer than the
        // capture's watchdog allows.
        if (mode != "stalled-upload")
            stats::VavarMobStatLogManager::sharedManager()->setExceptionLockTimeout(60);
        stats::VavarMobStatLogManager::sharedManager()->sendLog(false);
        if (!server.waitForRequests(1))
            return 3;
        announceCrash();
        if (mode == "stuck-exception")
            crashingThrow();
        crashingSegv();
    } else if (mode == "unregister") {
        stat->setEnableExceptionLog(false);
        for (int number : { SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE }) {
            struct sigaction action {};
            sigaction(number, nullptr, &action);
            if (action.sa_handler != SIG_DFL) {
                std::printf("signal %d not at its default\n", number);
                return 1;
            }
        }
        return ns::getUncaughtExceptionHandler() ? 1 : 0;
    }
    return 4;
}
