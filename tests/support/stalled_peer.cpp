#include "tests/support/stalled_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

StalledPeer::StalledPeer(std::string sendFirst)
    : m_send_first(std::move(sendFirst))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(m_stop_pipe) != 0)
        throw std::runtime_error("StalledPeer: cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

StalledPeer::~StalledPeer()
{
    ::write(m_stop_pipe[1], "x", 1);
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        connection.join();
    ::close(m_listener);
    ::close(m_stop_pipe[0]);
    ::close(m_stop_pipe[1]);
}

std::string StalledPeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void StalledPeer::accept()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void StalledPeer::serve(int fd)
{
    std::string received;
    bool counted = false;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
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
