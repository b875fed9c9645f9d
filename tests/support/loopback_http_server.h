// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: it listens on a free
// port, records every request and answers each with the Reply a test's handler scripts —
// status, header fields and body, or misbehaviour: a reply held until the test opens a gate
// (before anything is sent, or in the middle of the body), a stall (the request is read and never
// answered), a connection closed in the middle of the body, or raw bytes that are not HTTP.
//
// Rules: the handler runs on the server's threads, one per connection, and connections are
// kept alive between requests. Nothing here sleeps: held replies wait for their gate, stalled
// ones for the client to go away or the server to stop. Destroying the server opens the gates
// it waits on, closes every connection and joins its threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace diru::testing {

// Opened once by a test to let a held reply go on.
class Gate {
public:
    void open();
    bool isOpen() const;
    void wait();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

class LoopbackHTTPServer {
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method;
        // The path and query as sent.
        std::string target;
        HeaderFields headers;
        std::string body;
        // Names compare without regard to case.
        std::optional<std::string> header(std::string_view name) const;
    };

    struct Reply {
        int status = 200;
        // Content-Length is added unless given here.
        HeaderFields headers {};
        std::string body;
        // Holds the reply until the gate opens: before anything is sent, or, with
        // `pauseAfterBodyBytes`, after the head and that much of the body.
        std::shared_ptr<Gate> gate {};
        std::optional<size_t> pauseAfterBodyBytes {};
        // Sends the head (with the full length) and this much of the body, then closes.
        std::optional<size_t> closeAfterBodyBytes {};
        // Never answers; the connection stays open until the client leaves or the server stops.
        bool stall = false;
        // Sent as they are instead of a head and a body; then the connection closes.
        std::optional<std::string> raw {};
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHTTPServer(Handler handler);
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

    std::vector<Request> requests() const;
    // Blocks until `count` requests have arrived; false after `timeoutSeconds` of real time.
    bool waitForRequests(size_t count, double timeoutSeconds = 30) const;

private:
    void acceptConnections();
    void serve(int fd);
    // Waits until `fd` is ready for `events`; false when the server stops first.
    bool waitFor(int fd, short events) const;
    bool sendAll(int fd, std::string_view bytes) const;
    // False when the peer closed, the request is malformed, or the server stops.
    bool readRequest(int fd, std::string& buffer, Request& request) const;
    bool hold(const std::shared_ptr<Gate>& gate);
    bool isStopping() const;

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    // Readable once the server stops.
    int m_stop_pipe[2] = { -1, -1 };
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_request_arrived;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connections;
    std::multiset<std::shared_ptr<Gate>> m_held_gates;
    bool m_stopping = false;
};

// Runs the main loop until `predicate` holds or `realSeconds` of real time pass. For waits on
// what an HTTP request's network thread brings in from a peer: that thread waits on its sockets
// without holding a virtual clock still, so a plain runUntil could pass its whole (virtual)
// time-out before the peer's bytes arrive. The loop runs in short virtual steps instead.
bool runUntilPeerAnswers(const std::function<bool()>& predicate, double realSeconds = 30);

} // namespace diru::testing
