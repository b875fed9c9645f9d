// CMA: the statistics reporter's entry point. Class methods start it with an application key,
// keep usage sessions, and record custom events (plain, timed, with properties) and the
// signed-on account; the shared instance owns the serial queue "CorvoAnalysis", follows the
// application's life cycle, and reports each event by the report strategy: send it at once,
// store it, or store it and send what is stored.
// The class methods are meant for one thread (the kit calls them on the main thread); the
// session state and the timing table are guarded all the same.
#pragma once

#include "platform/foundation/collections.h"

#include <memory>
#include <optional>
#include <string>

namespace ns::dispatch {
class Queue;
}

namespace corvo {

class CMAEvent;

class CMA {
public:
    // The shared instance, made by startWithAppkey; nil before.
    static std::shared_ptr<CMA> getInstance();
    // The shared instance when one was made, without making it.
    static std::shared_ptr<CMA> instanceIfMade();
    static void startWithAppkey(const std::shared_ptr<ns::String>& appkey);
    static void trackCustomEvent(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args);
    static void trackCustomEventBegin(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args);
    static void trackCustomEventEnd(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Array>& args);
    static void trackCustomKeyValueEvent(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props);
    static void trackCustomKeyValueEventBegin(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props);
    static void trackCustomKeyValueEventEnd(const std::shared_ptr<ns::String>& eventId, const std::shared_ptr<ns::Dictionary>& props);
    static void startNewSession();
    static void stopSession();
    static void reportKK(const std::shared_ptr<ns::String>& account);
    static void start4KKConnect(const std::shared_ptr<ns::String>& connectAppId);

    // The application key start4KKConnect builds from a connection application id.
    static std::string appKeyForConnectAppId(std::string_view appId);

    CMA();
    ~CMA();

    void onWillApplicationWillTerminate();
    void onWillApplicationResignActive();
    void onDidApplicationBecomeActive();
    void onWillApplicationEnterForeground();
    void onWillApplicationEnterBackground();
    const std::shared_ptr<ns::dispatch::Queue>& getTaskQueue() const { return m_task_queue; }

    std::string currentPage() const;
    void setCurrentPage(std::string page);

    // Reports one event by the strategy, on the reporter's queue.
    static void report(const std::shared_ptr<CMAEvent>& event);

    // Forgets the shared instance and the process-wide session state (tests).
    static void resetForTesting();

private:
    void observe();

    std::shared_ptr<ns::dispatch::Queue> m_task_queue;
    mutable std::mutex m_lock;
    std::string m_current_page;
};

} // namespace corvo
