// Holding replies back, as a slow or stalled link would: a test has the replies of one command
// wait (the command has run; only its answer is late) until it lets them go, and ./run's slowed
// service answers every request only after a fixed delay.
// A test that plays answers against a client's actions in every order holds requests one by one
// instead: each request of such a command waits, before it runs, with a ticket of its own, until
// the test ends it one way (answered, refused with a code, answered without an order id, or its
// connection dropped) in whatever order it chooses.
// Rules: any thread; a held reply waits on the worker that handles it, so stop() lets every
// waiting reply go (a request waiting before it runs is dropped) before the server waits for its
// workers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

    // How a request held one by one ends.
    enum class Ending { Answer, Refuse, AnswerWithoutOrderID, Drop };
    struct Verdict {
        Ending ending { Ending::Answer };
        int code { 0 };
        std::string message;
    };
    // A request waiting before it runs: `index` counts from 1 across the service's life; `about`
    // is what the request named (order_id, exid, exnum, title) as "key=value" words.
    struct Ticket {
        unsigned long index;
        std::string cmd;
        std::string about;
    };
    // From now on every request of `cmd` waits before it runs, each until ended on its own.
    void holdEach(std::string cmd);
    // Answers every request of `cmd` still waiting, and holds none of them any more.
    void answerEach(std::string_view cmd);
    // Whether any command is held one by one (a request's envelope is then opened to see).
    bool holdsEach() const;
    // The requests waiting now, oldest first.
    std::vector<Ticket> waitingEach() const;
    // Ends the waiting request `index`; false when none such waits.
    bool end(unsigned long index, Verdict verdict);
    // On the worker, before `cmd` runs: waits while it is held one by one, and answers how the
    // request ends (Answer when not held; Drop once stopped).
    Verdict waitBeforeRunning(const std::string& cmd, std::string about);

private:
    struct Waiting {
        Ticket ticket;
        std::optional<Verdict> verdict;
    };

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
    std::set<std::string, std::less<>> m_held_each;
    std::vector<Waiting*> m_waiting_each;
    unsigned long m_tickets { 0 };
    std::chrono::milliseconds m_delay { 0 };
    bool m_stopped { false };
};

} // namespace tracking
