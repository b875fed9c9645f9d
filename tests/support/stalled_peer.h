// A peer on 127.0.0.1 that takes one HTTP request per connection and never answers (or answers
// only the bytes it was given, such as half a head): for tests of stalls and of cancelling. It counts the requests it read and the connections the client
// closed, so a test can see that a cancelled request really let its connection go.
//
// Rules: nothing sleeps; waits are bounded by the given real-time limit. Destroying the peer
// closes its connections and joins its threads.
#pragma once

#include "tests/support/loopback_listener.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace diru::testing {

class StalledPeer {
public:
    explicit StalledPeer(std::string sendFirst = {});
    StalledPeer(const StalledPeer&) = delete;
    StalledPeer& operator=(const StalledPeer&) = delete;

    int port() const { return m_listener.port(); }
    std::string url(const std::string& path = "/") const { return m_listener.url(path); }
    // Blocks until `count` requests were read / `count` connections closed by the client.
    bool waitForRequests(int count, double timeoutSeconds = 30);
    bool waitForClosedConnections(int count, double timeoutSeconds = 30);
    int requests() const;
    int closedConnections() const;

private:
    void serve(int fd);
    bool waitFor(const std::function<bool()>& done, double timeoutSeconds);

    std::string m_send_first;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_requests = 0;
    int m_closed = 0;
    LoopbackListener m_listener;
};

} // namespace diru::testing
