/*
 * Serves each loopback connection by reading one request head, sending the fixed head, then
 * sending the filler over and over, and waiting after each filler write for the main run loop to
 * take one more turn. serve runs on the listener's per-connection threads. It shares only two
 * counters with the test thread, both under m_mutex: body bytes sent, and connections the client
 * ended, which are signalled through m_changed. Stopping the listener makes its stop descriptor
 * readable, which ends every wait here without counting a closed connection.
 */
#include "tests/support/endless_peer.h"

#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

namespace {

// A pipe the main loop writes once into when its turn comes; closed when both sides are done.
struct MainLoopTurn {
    MainLoopTurn()
    {
        if (::pipe(fds) != 0)
            throw std::runtime_error("EndlessPeer: no pipe for the main loop's turn");
    }
    ~MainLoopTurn()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    MainLoopTurn(const MainLoopTurn&) = delete;
    MainLoopTurn& operator=(const MainLoopTurn&) = delete;
    int fds[2] = { -1, -1 };
};

} // namespace

// m_listener is declared last, so its accepting thread starts only once head and filler are in
// place; if the check below throws, the listener already built is still destroyed and its thread
// joined.
EndlessPeer::EndlessPeer(std::string head, std::string filler)
    : m_head(std::move(head))
    , m_filler(std::move(filler))
    , m_listener("EndlessPeer", [this](int fd) { serve(fd); })
{
    if (m_filler.empty())
        throw std::invalid_argument("EndlessPeer: the filler must not be empty");
}

EndlessPeer::Turn EndlessPeer::awaitMainLoopTurn(int fd)
{
    // Shared with the posted block so the pipe stays open until both this wait and the main loop's
    // write have let go of it, even when the wait ends first.
    auto turn = std::make_shared<MainLoopTurn>();
    ns::RunLoop::main()->perform([turn] { (void)::write(turn->fds[1], "x", 1); });
    char buffer[4096];
    for (;;) {
        // The client may go away meanwhile, with nobody running the main loop.
        pollfd fds[3] = { { turn->fds[0], POLLIN, 0 }, { m_listener.stopFd(), POLLIN, 0 }, { fd, POLLIN | POLLRDHUP, 0 } };
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Turn::Stopped;
        }
        if (fds[1].revents)
            return Turn::Stopped;
        if (fds[2].revents) {
            // What else the client sends is not looked at; its end is.
            ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return Turn::ClientGone;
        }
        // Checked last, so a stop or the client's end seen in the same poll wins over a turn
        // given.
        if (fds[0].revents)
            return Turn::Given;
    }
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
    bool inHead = true;
    size_t at = 0;
    for (;;) {
        pollfd fds[2] = { { fd, POLLOUT, 0 }, { m_listener.stopFd(), POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            break;
        const std::string& source = inHead ? m_head : m_filler;
        // The head goes in as few sends as the socket takes, the filler at most LargestWrite bytes
        // a send: a 100 KiB filler goes as 64 KiB and then 36 KiB before it starts over.
        size_t length = inHead ? source.size() - at : std::min(source.size() - at, LargestWrite);
        ssize_t put = ::send(fd, source.data() + at, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        // A send of nothing or a lasting error means the client has gone; only filler bytes count
        // toward bytesSent and wait for a main loop turn, while the head does neither.
        Turn next = put <= 0 ? Turn::ClientGone : Turn::Given;
        if (put > 0) {
            at += static_cast<size_t>(put);
            if (!inHead) {
                {
                    std::lock_guard lock(m_mutex);
                    m_sent += static_cast<uint64_t>(put);
                }
                next = awaitMainLoopTurn(fd);
            }
        }
        if (next == Turn::ClientGone) {
            std::lock_guard lock(m_mutex);
            ++m_closed;
            m_changed.notify_all();
        }
        if (next != Turn::Given)
            break;
        // Whole source sent: the head gives way to the filler, and the filler starts again at its
        // first byte.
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
