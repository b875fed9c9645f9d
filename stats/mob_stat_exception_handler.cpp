#include "stats/mob_stat_exception_handler.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/uncaught_exception.h"
#include "stats/mob_stat_log_manager.h"
#include "stats/mob_stat_session.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>

namespace stats {

namespace {

constexpr int Signals[] = { SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE };
// Seconds a capture may take before the watchdog ends the process.
constexpr unsigned WatchdogSeconds = 2;

std::atomic<int> g_count { 0 };
std::atomic<bool> g_capturing { false };
std::atomic<int> g_watched_signal { 0 };

void restoreDefaults()
{
    for (int number : Signals)
        std::signal(number, SIG_DFL);
}

[[noreturn]] void endBySignal(int number)
{
    std::signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
    _exit(128 + number);
}

void watchdog(int)
{
    int number = g_watched_signal.load();
    endBySignal(number ? number : SIGABRT);
}

void armWatchdog(int number)
{
    g_watched_signal.store(number);
    std::signal(SIGALRM, watchdog);
    alarm(WatchdogSeconds);
}

// Stores the crash record made of `lines` (five at most) and answers its text.
std::string storeRecord(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size() && i < 5; ++i)
        text += lines[i] + "\n";
    auto record = ns::Dictionary::create({
        { "t", ns::Number::numberWithDouble(nowMilliseconds()) },
        { "c", ns::str(text) },
    });
    VavarMobStatLogManager::sharedManager()->putException(record);
    return text;
}

// The stack below `skip` frames of the caller's own (this one not counted).
__attribute__((noinline)) std::vector<std::string> stackLines(int skip, void* from = nullptr)
{
    void* frames[128];
    int count = ::backtrace(frames, 128);
    int start = 1 + skip;
    if (from) {
        // Past the handler, any sanitizer wrapper and the kernel's trampoline: the interrupted
        // instruction is the first frame of the failing code.
        for (int i = 1; i < count; ++i) {
            if (frames[i] == from) {
                start = i;
                break;
            }
        }
    }
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(frames + start, count - start);
    for (int i = 0; symbols && i < count - start; ++i)
        lines.emplace_back(symbols[i]);
    std::free(symbols);
    return lines;
}

void signalHandler(int number, siginfo_t*, void* context)
{
    if (g_count.fetch_add(1) + 1 > MaximumCaptures || g_capturing.exchange(true))
        endBySignal(number);
    armWatchdog(number);
    void* interrupted = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    storeRecord(stackLines(1, interrupted));
    char reason[64];
    std::snprintf(reason, sizeof reason, "Signal %d was raised.", number);
    auto info = ns::Dictionary::create({ { UncaughtExceptionHandlerSignalKey, ns::Number::numberWithInt(number) } });
    VavarMobStatExceptionHandler().handleException(ns::Exception(UncaughtExceptionHandlerSignalExceptionName, reason, info));
}

void exceptionHandler(const ns::Exception& exception)
{
    if (g_count.fetch_add(1) + 1 > MaximumCaptures || g_capturing.exchange(true))
        return;
    armWatchdog(SIGABRT);
    // The raise site's stack begins with the platform's and the runtime's own frames: the
    // thrower is the first frame past the runtime's, and past the platform's raise helper.
    const auto& stack = exception.callStackSymbols();
    auto inRuntime = [](const std::string& line) { return line.find("libstdc++") != std::string::npos || line.find("__cxa_") != std::string::npos; };
    size_t first = 0;
    while (first < stack.size() && !inRuntime(stack[first]))
        ++first;
    if (first == stack.size())
        first = 0;
    while (first < stack.size() && (inRuntime(stack[first]) || stack[first].find("9Exception5raise") != std::string::npos))
        ++first;
    std::vector<std::string> lines(stack.begin() + static_cast<long>(first), stack.end());
    std::string text = storeRecord(lines);
    auto info = ns::MutableDictionary::create();
    if (exception.userInfo())
        info->addEntriesFromDictionary(*exception.userInfo());
    info->setObject(ns::str(text), UncaughtExceptionHandlerAddressesKey);
    VavarMobStatExceptionHandler handler;
    handler.validateAndSaveCriticalApplicationData();
    VavarMobStatExceptionHandler::unregisterUncaughtExceptionHandler();
    // Returning hands the exception back to the runtime, which ends the process by SIGABRT as
    // an uncaught exception does; the signals are at their defaults by now.
}

} // namespace

std::string VavarMobStatExceptionHandler::backtrace()
{
    return storeRecord(stackLines(0));
}

void VavarMobStatExceptionHandler::registerUncaughtExceptionHandler()
{
    // Loads the unwinder now, not inside a signal handler.
    void* frame[1];
    ::backtrace(frame, 1);
    ns::setUncaughtExceptionHandler(exceptionHandler);
    for (int number : Signals) {
        struct sigaction action {};
        action.sa_sigaction = signalHandler;
        sigemptyset(&action.sa_mask);
        // Not blocked inside its own handler, so raising it again there ends the process.
        action.sa_flags = SA_NODEFER | SA_SIGINFO;
        sigaction(number, &action, nullptr);
    }
}

void VavarMobStatExceptionHandler::unregisterUncaughtExceptionHandler()
{
    ns::setUncaughtExceptionHandler(nullptr);
    restoreDefaults();
}

void VavarMobStatExceptionHandler::alertViewClickedButtonAtIndex(long index)
{
    if (index == 0)
        m_dismissed = true;
}

void VavarMobStatExceptionHandler::validateAndSaveCriticalApplicationData() { }

void VavarMobStatExceptionHandler::handleException(const ns::Exception& exception)
{
    validateAndSaveCriticalApplicationData();
    unregisterUncaughtExceptionHandler();
    if (exception.name() == UncaughtExceptionHandlerSignalExceptionName) {
        auto number = exception.userInfo() ? ns::as<ns::Number>(exception.userInfo()->objectForKey(UncaughtExceptionHandlerSignalKey)) : nullptr;
        endBySignal(number ? number->intValue() : SIGABRT);
    }
    throw exception;
}

void VavarMobStatExceptionHandler::setCaptureCountForTesting(int count)
{
    g_count.store(count);
}

} // namespace stats
