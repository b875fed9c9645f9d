#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

LoopbackListener::LoopbackListener(const char* owner, std::function<void(int fd)> serve)
    : m_serve(std::move(serve))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back; on any
    // failure the socket is closed before throwing.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(m_stop_pipe) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        throw std::runtime_error(std::string(owner) + ": cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

LoopbackListener::~LoopbackListener()
{
    (void)::write(m_stop_pipe[1], "x", 1);
    m_acceptor.join();
    // Swapped out under the lock only after the acceptor has ended, so no thread is added while
    // these are joined.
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

std::string LoopbackListener::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

void LoopbackListener::accept()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        // A failed poll ends accepting just as a stop does.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is passed over and polling goes on.
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, fd] { m_serve(fd); });
    }
}

} // namespace diru::testing
