/*
 * Backs checkMainThread: a failed check is logged, then passed to a handler. The handler is held
 * in a lazily made slot that is never destroyed, and the slot's mutex guards installation against
 * reports arriving from any thread.
 */
#include "platform/foundation/main_thread_check.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

#include <mutex>

namespace ns {

namespace {

// Made on first use: test executables install their handler while statics are being made.
struct HandlerSlot {
    std::mutex lock;
    MainThreadCheckHandler handler;
};

HandlerSlot& slot()
{
    static HandlerSlot* made = new HandlerSlot;
    return *made;
}

} // namespace

namespace detail {

bool onMainThread()
{
    return isMainThread();
}

void reportOffMainThread(const char* operation, const char* file, int line)
{
    std::string report = std::string("*** Assertion failure in ") + operation + ", " + file + ":"
        + std::to_string(line) + ": called off the main thread";
    log(report);
    // Copied under the lock and called outside it, so the handler may install another one.
    MainThreadCheckHandler handler;
    {
        std::lock_guard lock(slot().lock);
        handler = slot().handler;
    }
    if (handler)
        handler(report);
}

} // namespace detail

MainThreadCheckHandler setMainThreadCheckHandler(MainThreadCheckHandler handler)
{
    std::lock_guard lock(slot().lock);
    // The swap leaves the old handler in the argument, which is then returned.
    std::swap(slot().handler, handler);
    return handler;
}

} // namespace ns
