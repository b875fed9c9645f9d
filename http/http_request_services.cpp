// Class services: the shared queue, the requests' thread, the main thread, the activity indicator's
// switch and the default user agent.
#include "http/http_request_internal.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/string.h"
#include "platform/foundation/thread.h"

#include <future>

namespace http {

namespace {

// Allocated on the heap and never destroyed; guarded by defaultsLock.
std::optional<std::string>* g_default_user_agent = new std::optional<std::string>;

// Owns the single thread whose run loop carries the requests' streams and timers. It starts on the
// first call to loop().
class NetworkThread {
public:
    static std::shared_ptr<ns::RunLoop> loop()
    {
        // A function-local static is initialised once, even when several threads arrive at the
        // same time, and it is never deleted.
        static NetworkThread* thread = new NetworkThread;
        return thread->m_loop;
    }

private:
    NetworkThread()
    {
        // The promise is shared with the new thread, so the constructor can wait until that
        // thread's run loop exists.
        auto made = std::make_shared<std::promise<std::shared_ptr<ns::RunLoop>>>();
        auto future = made->get_future();
        ns::Thread::detachNewThread([made] {
            auto loop = ns::RunLoop::current();
            made->set_value(loop);
            // Never ends: requests schedule their streams and timers here for the process's life.
            for (;;)
                loop->runMode(ns::DefaultRunLoopMode, *ns::Date::distantFuture());
        }, "http-requests");
        ns::UntimedWait wait;
        // Blocks until the thread calls set_value.
        m_loop = future.get();
    }
    std::shared_ptr<ns::RunLoop> m_loop;
};

} // namespace

long g_scheduled_stream_count = 0;
bool g_updates_activity_indicator = true;

std::shared_ptr<ns::OperationQueue> HttpRequest::sharedQueue()
{
    // The shared queue starts at 4 concurrent operations; widenSharedQueue shifts that limit.
    static auto* queue = new std::shared_ptr<ns::OperationQueue>([] {
        auto made = ns::OperationQueue::create();
        made->setMaxConcurrentOperationCount(4);
        return made;
    }());
    return *queue;
}

void HttpRequest::widenSharedQueue(long delta)
{
    std::lock_guard pool(connectionPoolLock());
    auto queue = sharedQueue();
    // The read and the write happen under connectionPoolLock, so concurrent changes are not lost.
    // Example: 4 with a delta of 2 gives 6; a negative delta narrows the queue.
    queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() + delta);
}

std::shared_ptr<ns::RunLoop> HttpRequest::threadForRequest()
{
    return NetworkThread::loop();
}

void HttpRequest::performOnMain(std::function<void()> fn)
{
    // On the main thread the function runs inline before returning. Otherwise it is handed to
    // ns::runOnMain.
    if (ns::isMainThread())
        fn();
    else
        ns::runOnMain(std::move(fn));
}

bool HttpRequest::isNetworkInUse()
{
    std::lock_guard lock(connectionPoolLock());
    return g_scheduled_stream_count > 0;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update)
{
    std::lock_guard lock(connectionPoolLock());
    g_updates_activity_indicator = update;
}

bool HttpRequest::isMultitaskingSupported()
{
    return ns::DeviceRecord::current().isMultitaskingSupported();
}

void HttpRequest::setDefaultUserAgentString(std::optional<std::string> agent)
{
    std::lock_guard lock(defaultsLock());
    *g_default_user_agent = std::move(agent);
}

std::optional<std::string> HttpRequest::defaultUserAgentString()
{
    std::lock_guard lock(defaultsLock());
    // A cached or caller-set value is returned as it stands.
    if (*g_default_user_agent)
        return *g_default_user_agent;
    auto bundle = ns::Bundle::mainBundle();
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        auto value = bundle ? std::dynamic_pointer_cast<ns::String>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
        if (!value)
            return std::nullopt;
        return value->utf8();
    };
    auto name = text("CFBundleDisplayName");
    if (!name)
        name = text("CFBundleName");
    // Without a bundle name nothing is cached, so later calls try again.
    if (!name)
        return std::nullopt;
    auto shortVersion = text("CFBundleShortVersionString");
    auto build = text("CFBundleVersion");
    std::string version;
    // Example: short version "2.1" with build "310" gives "2.1 rv:310". Equal values give "2.1".
    // Only one of them gives that one, and neither gives an empty string.
    if (shortVersion && build)
        version = *shortVersion == *build ? *shortVersion : *shortVersion + " rv:" + *build;
    else
        version = shortVersion ? *shortVersion : build.value_or("");
    auto& device = ns::DeviceRecord::current();
    std::string locale = device.language();
    // The name's UTF-8 bytes go out unchanged.
    *g_default_user_agent = *name + " " + version + " (" + device.model() + "; " + device.systemName() + " " + device.systemVersion() + "; " + locale + ")";
    // The built string is cached under defaultsLock and is returned from then on.
    return *g_default_user_agent;
}

} // namespace http
