// Holding replies back, as a slow or stalled link would: a test has the replies of one command
// wait (the command has run; only its answer is late) until it lets them go, and ./run's slowed
// service answers every request only after a fixed delay.
// Rules: any thread; a held reply waits on the worker that handles it, so stop() lets every
// waiting reply go before the server waits for its workers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tracking {

class ReplyHold {
public:
    // From now on replies of `cmd` wait until release(cmd): every one, or only the next `count`.
    void hold(std::string cmd, size_t count = 0);
    // Lets every waiting reply of `cmd` go and holds none of its replies any more.
    void release(std::string_view cmd);
    // How many replies of `cmd` are waiting now.
    size_t waiting(std::string_view cmd) const;
    // Every request's reply waits this long before it goes (0: none).
    void setDelay(std::chrono::milliseconds delay);

    // On the worker, before the reply to `cmd` is written: waits while `cmd` is held, then the
    // delay; returns at once once stopped.
    void wait(const std::string& cmd);
    // Lets everything go for good.
    void stop();

private:
    struct Held {
        bool holding { false };
        // Replies still to hold; 0 with `holding` is every one.
        size_t remaining { 0 };
        size_t waiting { 0 };
        // Bumped on every release, so a waiter knows its hold is over even if holding resumed.
        unsigned long generation { 0 };
    };

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, Held, std::less<>> m_held;
    std::chrono::milliseconds m_delay { 0 };
    bool m_stopped { false };
};

} // namespace tracking
