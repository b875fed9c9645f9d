// The listening half of the hand-written loopback peers: a socket on 127.0.0.1, a thread that
// accepts, one thread a connection running the peer's `serve`, and a stop signal every wait of a
// connection polls beside its socket (`stopFd`).
//
// Rules: nothing sleeps. Destroying the listener stops and joins every thread, so an owner declares
// it last: it goes first, while what `serve` touches still stands.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diru::testing {

class LoopbackListener {
public:
    // `serve` owns the connection's socket and closes it.
    LoopbackListener(const char* owner, std::function<void(int fd)> serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    // Readable once the listener stops.
    int stopFd() const { return m_stop_pipe[0]; }

private:
    void accept();

    std::function<void(int fd)> m_serve;
    int m_listener = -1;
    int m_port = 0;
    int m_stop_pipe[2] = { -1, -1 };
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace diru::testing
