/*
 * Runs an acceptor thread that gives each accepted connection a thread of its own. That thread
 * reads requests in turn, records each under m_mutex, asks the handler for a Reply and writes it,
 * keeping the connection for the next request. Every blocking wait goes through waitFor, which
 * polls the socket beside the stop pipe, and held replies park in hold on their gate. The
 * destructor marks the server stopping, makes the stop pipe readable and opens every held gate, so
 * each wait returns false and each thread ends before it is joined.
 */
#include "tests/support/loopback_http_server.h"

#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace diru::testing {

namespace {

// Bytes of request head buffered before the request is turned away; the check comes before each
// read, so the buffer may pass it by one read of up to 16384 bytes.
constexpr size_t LongestHead = 64 * 1024;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Status codes without a phrase here still go out, with the phrase "Status".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::optional<std::string> headerIn(const LoopbackHTTPServer::HeaderFields& headers, std::string_view name)
{
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name))
            return value;
    }
    return std::nullopt;
}

} // namespace

// Opening lasts: every waiter is woken now and any later wait returns at once.
void Gate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_condition.notify_all();
}

bool Gate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void Gate::wait()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_open; });
}

std::optional<std::string> LoopbackHTTPServer::Request::header(std::string_view name) const
{
    return headerIn(headers, name);
}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler)
    : m_handler(std::move(handler))
{
    if (::pipe(m_stop_pipe) != 0)
        throw std::runtime_error("LoopbackHTTPServer: no pipe");
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A zeroed address has port 0, so bind picks a free port, read back by getsockname.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("LoopbackHTTPServer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptConnections(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    // Gates are copied under the lock and opened outside it, since hold takes the same mutex once
    // its gate opens.
    std::multiset<std::shared_ptr<Gate>> gates;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        gates = m_held_gates;
    }
    char byte = 0;
    // The stop pipe is never read, so this one byte keeps it readable for every later waitFor on
    // every thread.
    if (::write(m_stop_pipe[1], &byte, 1) < 0) {
    }
    for (const auto& gate : gates)
        gate->open();
    m_acceptor.join();
    // No connection thread starts once the acceptor has ended.
    for (auto& connection : m_connections)
        connection.join();
    ::close(m_listener);
    ::close(m_stop_pipe[0]);
    ::close(m_stop_pipe[1]);
}

std::string LoopbackHTTPServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LoopbackHTTPServer::waitForRequests(size_t count, double timeoutSeconds) const
{
    std::unique_lock lock(m_mutex);
    return m_request_arrived.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return m_requests.size() >= count; });
}

bool LoopbackHTTPServer::isStopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool LoopbackHTTPServer::waitFor(int fd, short events) const
{
    for (;;) {
        pollfd fds[2] = { { fd, events, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents)
            return false;
        // Readiness includes hang-up and error, so the caller's following send or recv is what
        // reports the peer's end.
        if (fds[0].revents)
            return true;
    }
}

void LoopbackHTTPServer::acceptConnections()
{
    while (waitFor(m_listener, POLLIN)) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

bool LoopbackHTTPServer::sendAll(int fd, std::string_view bytes) const
{
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT))
            return false;
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool LoopbackHTTPServer::readRequest(int fd, std::string& buffer, Request& request) const
{
    // Appends whatever one recv brings; false on the peer's end, a lasting error or the server
    // stopping.
    auto readMore = [&] {
        char chunk[16384];
        for (;;) {
            if (!waitFor(fd, POLLIN))
                return false;
            ssize_t received = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (received < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (received <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(received));
            return true;
        }
    };
    // Bytes past one request stay in `buffer` for the next call, so requests sent back to back on
    // a kept-alive connection are read in order.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // A request starts with a method; anything else (a TLS hello) is turned away at once.
        if (!buffer.empty() && !std::isupper(static_cast<unsigned char>(buffer.front())))
            return false;
        if (buffer.size() > LongestHead || !readMore())
            return false;
    }
    std::string_view head(buffer.data(), headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    size_t firstSpace = requestLine.find(' ');
    // The method runs to the first space and the version from the last one, so for "GET /a?b
    // HTTP/1.1" the target is "/a?b".
    size_t secondSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || secondSpace == firstSpace || !requestLine.substr(secondSpace + 1).starts_with("HTTP/1."))
        return false;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Each field line needs a name before a colon; the name is kept as sent and the value trimmed
    // of spaces and tabs.
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        std::string_view line = head.substr(0, lineEnd);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    size_t bodyLength = 0;
    if (request.header("Transfer-Encoding"))
        return false; // requests here always state their length
    if (auto length = request.header("Content-Length")) {
        // Content-Length must be decimal digits filling the whole trimmed value: "12" parses,
        // "12x" or "-1" is refused.
        auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bodyLength);
        if (error != std::errc() || end != length->data() + length->size())
            return false;
    }
    // The head and its blank line go, leaving the body first in the buffer.
    buffer.erase(0, headEnd + 4);
    while (buffer.size() < bodyLength) {
        if (!readMore())
            return false;
    }
    request.body = buffer.substr(0, bodyLength);
    buffer.erase(0, bodyLength);
    return true;
}

// Registers the gate so the destructor can open it, waits, then removes one entry only, since
// several connections may wait on the same gate. Returns false when the server was or became
// stopping, so the caller closes without sending more.
bool LoopbackHTTPServer::hold(const std::shared_ptr<Gate>& gate)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_held_gates.insert(gate);
    }
    gate->wait();
    std::lock_guard lock(m_mutex);
    m_held_gates.erase(m_held_gates.find(gate));
    return !m_stopping;
}

void LoopbackHTTPServer::serve(int fd)
{
    std::string buffer;
    for (;;) {
        Request request;
        if (!readRequest(fd, buffer, request)) {
            // A peer that closes between requests leaves the buffer empty and gets no 400; nor
            // does a connection ended by the server stopping.
            if (!buffer.empty() && !isStopping())
                sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the handler runs, so waitForRequests also sees requests whose
            // replies stall or are held.
            m_requests.push_back(request);
            m_request_arrived.notify_all();
        }
        Reply reply;
        try {
            reply = m_handler(request);
        } catch (const std::exception& error) {
            reply = Reply {};
            reply.status = 500;
            reply.body = error.what();
        }
        if (reply.stall) {
            // Until the client gives up (its end reads as readable) or the server stops.
            waitFor(fd, POLLIN);
            break;
        }
        if (reply.raw) {
            sendAll(fd, *reply.raw);
            break;
        }
        // A gate without pauseAfterBodyBytes holds everything, head included.
        if (reply.gate && !reply.pauseAfterBodyBytes && !hold(reply.gate))
            break;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // The length added is the whole body's, even when HEAD or closeAfterBodyBytes sends less
        // of it.
        if (!headerIn(reply.headers, "Content-Length"))
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "\r\n";
        std::string_view body = reply.body;
        // A HEAD answer announces the body's length and sends none.
        if (request.method == "HEAD")
            body = {};
        if (reply.closeAfterBodyBytes)
            body = body.substr(0, *reply.closeAfterBodyBytes);
        // With a gate and a pause of 4, a 10-byte body sends the head and 4 bytes, holds, then
        // sends 6; a pause past the body's end sends all of it and still holds before the
        // connection goes on.
        size_t pause = reply.gate && reply.pauseAfterBodyBytes ? std::min(*reply.pauseAfterBodyBytes, body.size()) : body.size();
        if (!sendAll(fd, head) || !sendAll(fd, body.substr(0, pause)))
            break;
        if (pause < body.size() || (reply.gate && reply.pauseAfterBodyBytes)) {
            if ((reply.gate && !hold(reply.gate)) || !sendAll(fd, body.substr(pause)))
                break;
        }
        // Keeps the connection for the next request unless the body was cut short or the client
        // asked to close.
        if (reply.closeAfterBodyBytes || equalsIgnoringCase(request.header("Connection").value_or(""), "close"))
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Steps of 0.05 virtual seconds repeat against a real steady_clock deadline, and the predicate is
// checked once more at the end, so one that turns true on the last step still counts.
bool runUntilPeerAnswers(const std::function<bool()>& predicate, double realSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!predicate() && std::chrono::steady_clock::now() < deadline)
        ns::RunLoop::main()->runUntil(predicate, 0.05);
    return predicate();
}

} // namespace diru::testing
