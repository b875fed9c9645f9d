#include "tests/support/endless_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

EndlessPeer::EndlessPeer(std::string head, std::string filler)
    : m_head(std::move(head))
    , m_filler(std::move(filler))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_filler.empty() || m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(m_stop_pipe) != 0)
        throw std::runtime_error("EndlessPeer: cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

EndlessPeer::~EndlessPeer()
{
    (void)::write(m_stop_pipe[1], "x", 1);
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

std::string EndlessPeer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

void EndlessPeer::accept()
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

void EndlessPeer::serve(int fd)
{
    // The request's head; a body the client sends with it is read along and not looked at.
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 || fds[1].revents) {
            ::close(fd);
            return;
        }
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    std::string pending = m_head;
    bool inHead = true;
    size_t at = 0;
    for (;;) {
        pollfd fds[2] = { { fd, POLLOUT, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            break;
        const std::string& source = inHead ? pending : m_filler;
        ssize_t put = ::send(fd, source.data() + at, source.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (put <= 0) {
            std::lock_guard lock(m_mutex);
            ++m_closed;
            m_changed.notify_all();
            break;
        }
        at += static_cast<size_t>(put);
        if (!inHead) {
            std::lock_guard lock(m_mutex);
            m_sent += static_cast<uint64_t>(put);
        }
        if (at == source.size()) {
            inHead = false;
            at = 0;
        }
    }
    ::close(fd);
}

bool EndlessPeer::waitForClosedConnections(int count, double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return m_closed >= count; });
}

int EndlessPeer::closedConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

uint64_t EndlessPeer::bytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

} // namespace diru::testing
