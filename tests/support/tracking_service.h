// Runs the local tracking service as a child process on a free loopback port, for suites that
// need a real service peer (the service's own tests, the client's end-to-end tests).
// start() waits, bounded, for the service's first line on its stdout and reads the port from it;
// for the tracking service also the second, naming the hosts of its pages, which it maps (port
// 80) to the service's port in the platform's host map, so that the links the service hands out
// load its pages. The destructor stops the process (SIGTERM, then SIGKILL if it does not end in time).
// Suites that use it pass the built binary's path as the compile definition
// TRACKING_SERVICE_PATH and call startTrackingService(). What the service answered is read back
// from its log with servedCommands().
#pragma once

#include "tests/support/sandbox.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace diru::testing {

class TrackingServiceProcess {
public:
    struct Options {
        // 0 picks a free port; a fixed one lets a test restart the service where clients expect it.
        int port { 0 };
        // The SQLite file; empty lets the service use a fresh one of its own.
        std::string databasePath;
        std::optional<uint64_t> seed { 1 };
        // Where the service's log (its stderr) goes; empty leaves it on the test's stderr.
        std::string logPath;
        std::vector<std::string> extraArguments;
        std::chrono::milliseconds startTimeout { 20000 };
        // Whether a second line names the hosts of its pages, as the tracking service's does
        // (startTrackingService sets it); other programs started this way print only the first.
        bool pageHostsLine { false };
        // For a program that prints a second port line ("https on 127.0.0.1:PORT"): its prefix,
        // read into secondPort(). Not together with pageHostsLine.
        std::string secondPortPrefix;
    };

    // Throws std::runtime_error when the process cannot start or prints no port in time.
    static std::unique_ptr<TrackingServiceProcess> start(const std::string& executable, const Options& options);
    ~TrackingServiceProcess();
    TrackingServiceProcess(const TrackingServiceProcess&) = delete;
    TrackingServiceProcess& operator=(const TrackingServiceProcess&) = delete;

    int port() const { return m_port; }
    // The port of the second line named by Options::secondPortPrefix; 0 without one.
    int secondPort() const { return m_second_port; }
    // "http://127.0.0.1:PORT/api", what the application's DIRU_SERVICE_URL takes.
    std::string url() const;
    std::string baseUrl() const;
    pid_t pid() const { return m_pid; }
    // The hosts of the links the service serves pages for ("www.diru.test", ...).
    const std::vector<std::string>& pageHosts() const { return m_page_hosts; }

    // Has the service refuse the next request of `cmd` with `code` and `msg`, the refusal naming
    // the order and number the request was about. Throws std::runtime_error when it is not taken.
    void refuseNext(const std::string& cmd, int code, const std::string& msg);
    // Has the replies of `cmd` (all, or the next `count`) wait (the command runs; its answer is
    // late) until releaseReplies;
    // heldReplies answers how many wait now. Throw std::runtime_error when not taken.
    void holdReplies(const std::string& cmd, size_t count = 0);
    void releaseReplies(const std::string& cmd);
    size_t heldReplies(const std::string& cmd);

    // False once the process has ended (it is then reaped).
    bool isRunning();
    // SIGTERM, a bounded wait, SIGKILL if need be. Answers the wait status (as waitpid gives it).
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(10000));

private:
    TrackingServiceProcess(pid_t pid, int port);

    pid_t m_pid;
    int m_port;
    int m_second_port { 0 };
    std::vector<std::string> m_page_hosts;
    bool m_reaped { false };
    int m_status { -1 };
};

// A reply the tracking service holds back for a test, as a slow link would, while the test acts.
// Made before the action that sends the request: it has the service hold `cmd`'s replies and
// watches, on a thread of its own, for the first request to be held; from then on the
// application's load waiting for it no longer holds a virtual clock still, so the tap that sent
// it returns, and taps, animations and timers go on as a person acts while the phone waits.
// release() (or the destructor) counts the load as work again and lets the reply go. The load's
// own time-out is real time: hold for seconds, not minutes. Only that one reply is held: a
// second request of `cmd` meanwhile is answered at once.
class HeldReply {
public:
    HeldReply(TrackingServiceProcess& service, std::string cmd);
    ~HeldReply();
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
    // Whether a request was held (waits, bounded, for the watcher).
    bool held();
    void release();

private:
    TrackingServiceProcess& m_service;
    std::string m_cmd;
    std::thread m_watcher;
    std::atomic<bool> m_seen { false };
    bool m_released { false };
};

// Requests the tracking service holds one by one for a test that plays the service's side against
// the user's actions in an order of its choosing: from construction every request of the named
// commands waits at the service before it runs, and the test ends each one its own way (answered,
// refused with a code, answered without an order id, its connection dropped) in any order. A
// watcher thread counts each held request's load as no longer holding the virtual clock still,
// as HeldReply does for one, and ending it counts it as work again. The destructor answers every
// request still waiting and holds no more. Hold for seconds: a load's own time-out is real time.
class HeldRequests {
public:
    struct Request {
        unsigned long index { 0 };
        std::string cmd;
        // What the request named, as "key=value" words: order_id, exid, exnum, title.
        std::string about;
        // The value of `key` in `about` ("" when absent).
        std::string value(const std::string& key) const;
    };

    HeldRequests(TrackingServiceProcess& service, std::vector<std::string> cmds);
    ~HeldRequests();
    HeldRequests(const HeldRequests&) = delete;
    HeldRequests& operator=(const HeldRequests&) = delete;

    // The requests waiting now, oldest first.
    std::vector<Request> waiting();
    // The first waiting request of `cmd` whose `key` has `value` ("" matches any); none when no
    // such request waits.
    std::optional<Request> find(const std::string& cmd, const std::string& key = {}, const std::string& value = {});

    void answer(const Request& request);
    void refuse(const Request& request, int code, const std::string& msg);
    // A reply of success whose order id is empty.
    void answerWithoutOrderID(const Request& request);
    // The connection closes before the reply: the client sees the connection lost.
    void drop(const Request& request);
    // Answers every request waiting now; answers how many.
    size_t answerAll();
    // Drops every request waiting now (before the service is stopped); answers how many.
    size_t dropAll();
    // Holds the commands one by one again, in a service started again after a stop.
    void holdAgain();
    // From now on a request the watcher newly sees is kept waiting only when `keep` says so, and
    // answered at once otherwise. Called on the watcher's thread, under the helper's lock: it
    // must not call back. A request a synchronous load sends (a creation the update loop makes)
    // holds a virtual clock still while it waits: a test lets such requests be answered.
    void keepOnly(std::function<bool(const Request&)> keep);

private:
    void end(const Request& request, const std::string& ending, int code = 0, const std::string& msg = {});
    // The watcher's round: requests newly seen waiting stop counting as the clock's work.
    void watch();

    // The port, not the process: a journey may stop the service and start it again on it.
    int m_port;
    std::vector<std::string> m_cmds;
    std::mutex m_lock;
    std::set<unsigned long> m_uncounted;
    std::set<unsigned long> m_ended;
    std::function<bool(const Request&)> m_keep;
    std::atomic<bool> m_stopping { false };
    std::thread m_watcher;
};

// Options that keep the service's database and log in `folder` ("tracking.sqlite", "service.log").
TrackingServiceProcess::Options serviceOptionsIn(const TemporaryDirectory& folder);
// The commands the service logged to `logPath` as answered, in order, with their reply codes
// ("register=0"); empty while there is no log.
std::vector<std::string> servedCommands(const std::string& logPath);
// How often `entry` ("create.order=0") stands among servedCommands(logPath).
size_t servedCount(const std::string& logPath, const std::string& entry);

#ifdef TRACKING_SERVICE_PATH
inline std::unique_ptr<TrackingServiceProcess> startTrackingService(TrackingServiceProcess::Options options = {})
{
    options.pageHostsLine = true;
    return TrackingServiceProcess::start(TRACKING_SERVICE_PATH, options);
}
#endif

} // namespace diru::testing
