// net::HTTPReadStream: one HTTP/1.x exchange as a stream of response bytes, delivered on a run
// loop — the lower HTTP layer that the HTTP request library drives.
//
// For: a client that opens a stream for a request message (with an optional body stream that
// the transfer pulls), schedules it on its thread's run loop in a mode, and reads the response
// head and body when told. Not for: URL loading with redirects, cookies or decoding
// (url_connection.h does that); this stream carries bytes only.
// Rules:
//  - Events (HasBytesAvailable 2, ErrorOccurred 8, EndEncountered 16) reach the client only on
//    the run loop it is scheduled on, in that mode, and only while scheduled. The end or error
//    comes after the last body byte has been read. A completed head also counts as bytes.
//  - The transfer stops while the stream's buffer is full or the stream is unscheduled (both
//    ways: no more response bytes taken, no more body bytes sent), so memory stays bounded.
//  - Nothing is done by the transfer on its own: no redirects, no cookies, no content decoding
//    (chunked framing is removed), no Accept-Encoding, no time-outs, no proxy unless one is set
//    (the environment's proxy variables never apply), HTTP/1.x over http and https only. Host names in the host
//    map (host_map.h) connect to their loopback targets; TLS is verified against the system's
//    and the extra trust anchors (trust_anchors.h).
//  - Connections: a stream given a connection id (setConnectionID, the "HttpStreamID") uses that
//    id's own connection cache, so it reuses exactly the connection a previous stream of the same
//    id left open (when persistent), and closeConnection(id) closes it. A stream without one
//    uses a connection of its own, closed when the exchange ends.
//  - Errors come in the platform's numbers: a lost connection is POSIX 32 (broken pipe) or 57
//    (not connected) or the stream domain's -1005; a refused connection POSIX 61; TLS failures
//    secure-transport codes in the OSStatus domain (unknown root -9813, expired -9814, name
//    mismatch -9843, handshake -9806).
//  - Safe from any thread; the client is called without the stream's lock held.
//  - One transfer thread serves every stream until the process exits; an exit handler then stops
//    it and joins it, and exchanges still under way end there without further events.
#pragma once

#include "platform/foundation/error.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/byte_streams.h"
#include "platform/net/http_message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net {

inline constexpr const char* StreamErrorDomainCFNetwork = "kCFErrorDomainCFNetwork";
inline constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long StreamErrorNetworkConnectionLost = -1005;
inline constexpr long POSIXErrorBrokenPipe = 32;
inline constexpr long POSIXErrorNotConnected = 57;
inline constexpr long POSIXErrorConnectionRefused = 61;
inline constexpr long SecureTransportUnknownRootCert = -9813;
inline constexpr long SecureTransportCertExpired = -9814;
inline constexpr long SecureTransportHostNameMismatch = -9843;
inline constexpr long SecureTransportHandshakeFailed = -9806;

class HTTPReadStream : public std::enable_shared_from_this<HTTPReadStream> {
public:
    enum Event { HasBytesAvailable = 2, ErrorOccurred = 8, EndEncountered = 16 };
    using Client = std::function<void(Event)>;

    // A stream for `request` (a request message), sending `body` when given.
    static std::shared_ptr<HTTPReadStream> create(std::shared_ptr<HTTPMessage> request, std::shared_ptr<InputStream> body = nullptr);
    ~HTTPReadStream();

    // An empty client clears it.
    void setClient(Client client);
    void scheduleInRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string mode);
    void unscheduleFromRunLoop();
    bool isScheduled() const;

    // Settings; they count only before open().
    void setConnectionID(uint64_t id);
    std::optional<uint64_t> connectionID() const;
    void setAttemptPersistentConnection(bool persistent);
    // Only for a caller that asks not to verify; the default verifies.
    void setValidatesCertificateChain(bool validates);
    // A client certificate and its key (PEM files) for servers that ask for one.
    void setClientCertificate(std::string certificateFile, std::string keyFile);

    // A proxy to go through: HTTP is a plain proxy (https URLs tunnel through it with CONNECT),
    // SOCKS5 connects for the stream. The proxy's host and port go through the host map; through
    // an HTTP proxy the URL's host is the proxy's to resolve, through SOCKS5 it is mapped here.
    enum class ProxyKind { HTTP, SOCKS5 };
    void setProxy(ProxyKind kind, std::string host, int port);

    // Starts the exchange. False for a message that cannot be sent (no http/https URL, no host).
    bool open();
    // Ends the exchange (a connection still carrying it closes) and stops all events.
    void close();

    bool hasBytesAvailable() const;
    // Takes up to `maxLength` buffered body bytes: the count, 0 when none is buffered, -1 after an error.
    long read(uint8_t* buffer, size_t maxLength);
    // The error the exchange ended with, or nil.
    std::shared_ptr<ns::Error> streamError() const;
    // A copy of the response head as far as it arrived; nil before its status line.
    std::shared_ptr<HTTPMessage> responseHeader() const;
    // Request bytes (head excluded) handed to the connection so far.
    uint64_t requestBytesWritten() const;

    // Closes the connection kept for `id` once no open stream uses it.
    static void closeConnection(uint64_t id);
    // How many connections the process has opened so far (for tests of reuse).
    static uint64_t connectionsOpened();

    struct State;
    struct Token { };
    HTTPReadStream(Token, std::shared_ptr<State> state);

private:
    std::shared_ptr<State> m_state;
};

} // namespace net
