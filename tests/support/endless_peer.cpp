#include "tests/support/endless_peer.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

EndlessPeer::EndlessPeer(std::string head, std::string filler)
    : m_head(std::move(head))
    , m_filler(std::move(filler))
    , m_listener("EndlessPeer", [this](int fd) { serve(fd); })
{
    if (m_filler.empty())
        throw std::invalid_argument("EndlessPeer: the filler must not be empty");
}

void EndlessPeer::serve(int fd)
{
    // The request's head; a body the client sends with it is read along and not looked at.
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_listener.stopFd(), POLLIN, 0 } };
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
        pollfd fds[2] = { { fd, POLLOUT, 0 }, { m_listener.stopFd(), POLLIN, 0 } };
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
