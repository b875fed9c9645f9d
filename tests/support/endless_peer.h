// A peer on 127.0.0.1 that answers every request with a head and then a body without end, for
// tests of the bounds on replies held in memory. It counts the body bytes it sent and the
// connections the client closed, so a test can see that a load past its bound really let its
// connection go rather than reading on.
//
// The body goes out one write of at most one filler (64 KiB) at a time, and each write waits for
// the main run loop to come round once more. The client's main thread thus hears the body in
// pieces of about that size however loaded the machine is; left to run ahead, loopback hands it
// tens of megabytes at once, and a bound checked on each piece alone would look like one kept on
// the whole reply.
//
// Rules: nothing sleeps; a blocked send waits on the socket, the main loop's turn or the peer's end,
// so a body goes out only while the test runs the main loop. Destroying the peer closes its
// connections and joins its threads.
#pragma once

#include "tests/support/loopback_listener.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace diru::testing {

class EndlessPeer {
public:
    static constexpr size_t LargestWrite = 64 * 1024;

    // `head` goes first (status line and fields, with no Content-Length); then `filler`, again
    // and again, until the client goes away. A filler longer than LargestWrite goes in pieces.
    explicit EndlessPeer(std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[", std::string filler = std::string(LargestWrite, ' '));
    EndlessPeer(const EndlessPeer&) = delete;
    EndlessPeer& operator=(const EndlessPeer&) = delete;

    int port() const { return m_listener.port(); }
    std::string url(const std::string& path = "/") const { return m_listener.url(path); }
    // Blocks until `count` connections were closed by the client.
    bool waitForClosedConnections(int count, double timeoutSeconds = 60);
    int closedConnections() const;
    // Body bytes handed to the connections so far.
    uint64_t bytesSent() const;

private:
    void serve(int fd);
    enum class Turn { Given, ClientGone, Stopped };
    // Waits until the main run loop has come round, the client has gone or the peer stops.
    Turn awaitMainLoopTurn(int fd);

    std::string m_head;
    std::string m_filler;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_closed = 0;
    uint64_t m_sent = 0;
    LoopbackListener m_listener;
};

} // namespace diru::testing
