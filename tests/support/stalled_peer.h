// A peer on 127.0.0.1 that takes one HTTP request per connection and never answers (or answers
// only the bytes it was given, such as half a head): for tests of stalls and of cancelling. It counts the requests it read and the connections the client
// closed, so a test can see that a cancelled request really let its connection go.
//
// Rules: nothing sleeps; waits are bounded by the given real-time limit. Destroying the peer
// closes its connections and joins its threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diru::testing {

class StalledPeer {
public:
    explicit StalledPeer(std::string sendFirst = {});
    ~StalledPeer();
    StalledPeer(const StalledPeer&) = delete;
    StalledPeer& operator=(const StalledPeer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    // Blocks until `count` requests were read / `count` connections closed by the client.
    bool waitForRequests(int count, double timeoutSeconds = 30);
    bool waitForClosedConnections(int count, double timeoutSeconds = 30);
    int requests() const;
    int closedConnections() const;

private:
    void accept();
    void serve(int fd);
    bool waitFor(const std::function<bool()>& done, double timeoutSeconds);

    std::string m_send_first;
    int m_listener = -1;
    int m_port = 0;
    int m_stop_pipe[2] = { -1, -1 };
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_connections;
    int m_requests = 0;
    int m_closed = 0;
};

} // namespace diru::testing
