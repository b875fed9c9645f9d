/*
 * Serves each accepted connection through the listener's callback, reading until the client closes
 * or the listener is stopped, and never sending more than m_send_first. Counters under m_mutex
 * record the heads read and the closes seen, and waitFor lets a test block on them through the
 * condition variable.
 */
#include "tests/support/stalled_peer.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

StalledPeer::StalledPeer(std::string sendFirst)
    : m_send_first(std::move(sendFirst))
    , m_listener("StalledPeer", [this](int fd) { serve(fd); })
{
}

void StalledPeer::serve(int fd)
{
    std::string received;
    bool counted = false;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_listener.stopFd(), POLLIN, 0 } };
        // A readable stop descriptor ends serving without counting a close, so closedConnections
        // counts only client closes and receive errors.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            break;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            std::lock_guard lock(m_mutex);
            ++m_closed;
            m_changed.notify_all();
            break;
        }
        received.append(buffer, static_cast<size_t>(got));
        // Only the first complete head on each connection counts. A head split as "GET /
        // HTTP/1.1\r\nHost: a\r\n" then "\r\n" is counted once, on the second read; later requests
        // on the same connection are not counted.
        if (!counted && received.find("\r\n\r\n") != std::string::npos) {
            counted = true;
            if (!m_send_first.empty())
                (void)::send(fd, m_send_first.data(), m_send_first.size(), MSG_NOSIGNAL);
            std::lock_guard lock(m_mutex);
            ++m_requests;
            m_changed.notify_all();
        }
    }
    ::close(fd);
}

bool StalledPeer::waitFor(const std::function<bool()>& done, double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock before any wait and after each wake; on timeout its
    // last value is returned.
    return m_changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}

bool StalledPeer::waitForRequests(int count, double timeoutSeconds)
{
    return waitFor([&] { return m_requests >= count; }, timeoutSeconds);
}

bool StalledPeer::waitForClosedConnections(int count, double timeoutSeconds)
{
    return waitFor([&] { return m_closed >= count; }, timeoutSeconds);
}

int StalledPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int StalledPeer::closedConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace diru::testing
