#include "platform/foundation/uncaught_exception.h"

#include "platform/foundation/log.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace ns {

namespace {

std::atomic<UncaughtExceptionHandler> g_handler { nullptr };
std::atomic<bool> g_ending { false };
std::once_flag g_install;
std::terminate_handler g_previous = nullptr;

std::string demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// Where the exception was raised: nothing has unwound yet when the runtime finds no handler,
// so the frames below this one are the raise site's. This frame itself is left out.
std::vector<std::string> callStack()
{
    void* frames[128];
    int count = ::backtrace(frames, 128);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::vector<std::string> lines;
    for (int i = 1; symbols && i < count; ++i)
        lines.emplace_back(symbols.get()[i]);
    return lines;
}

// The exception in flight as the platform's exception.
Exception asException(const std::exception_ptr& current)
{
    try {
        std::rethrow_exception(current);
    } catch (const Exception& exception) {
        return exception;
    } catch (const std::exception& exception) {
        return Exception(demangled(typeid(exception).name()), exception.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return Exception(type ? demangled(type->name()) : "unknown exception", "");
    }
}

void logTermination(const std::exception_ptr& current)
{
    Exception exception = asException(current);
    log("*** Terminating app due to uncaught exception '" + exception.name() + "', reason: '" + exception.reason() + "'");
}

[[noreturn]] void endAsBefore()
{
    if (g_previous)
        g_previous();
    std::abort();
}

[[noreturn]] void onTerminate()
{
    std::exception_ptr current = std::current_exception();
    UncaughtExceptionHandler handler = g_handler.load();
    if (!current || !handler)
        endAsBefore();
    if (g_ending.exchange(true)) {
        // A second failure while the handler runs: end now, never wait for the first.
        std::abort();
    }
    std::vector<std::string> stack = callStack();
    try {
        Exception exception = asException(current);
        exception.setCallStackSymbols(std::move(stack));
        handler(exception);
        logTermination(current);
    } catch (...) {
        // The handler raised (re-raising is how a handler ends the process "as uncaught"):
        // that exception is the one the process ends with.
        logTermination(std::current_exception());
        endAsBefore();
    }
    endAsBefore();
}

} // namespace

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler)
{
    if (handler)
        std::call_once(g_install, [] { g_previous = std::set_terminate(onTerminate); });
    g_handler.store(handler);
}

UncaughtExceptionHandler getUncaughtExceptionHandler()
{
    return g_handler.load();
}

} // namespace ns
