// tools::HTTPSService: a cpp-httplib server speaking TLS on a loopback port, for the local
// stand-ins of remote services (and the tests that play one). The device reaches it by the
// service's own host name through the host map, and trusts its certificate through the test
// authority named by DIRU_CA_FILE; nothing here weakens the client's verification.
//
// Rules: handlers are added to server() before start(); start() returns once the port accepts
// connections; the destructor stops the server and joins its thread. Binds 127.0.0.1 only, and
// closes each connection after one request, so that stopping never waits on an idle client.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace tools {

// The largest request body the local services read; the library's default has no bound, so one
// request announcing gigabytes would have them fill the memory. Pictures are the largest bodies
// the application sends.
inline constexpr size_t MaxRequestBodyBytes = 64u << 20;

class HTTPSService {
public:
    // The PEM certificate (chain) and private key the server presents.
    HTTPSService(const std::string& certificateFile, const std::string& keyFile);
    ~HTTPSService();
    HTTPSService(const HTTPSService&) = delete;
    HTTPSService& operator=(const HTTPSService&) = delete;

    // False when the certificate or key could not be loaded.
    bool isValid() const { return m_server.is_valid(); }
    httplib::Server& server() { return m_server; }

    // Binds `port` on 127.0.0.1 (0: a free one) and serves on a thread of its own. Answers the
    // port, or -1 when it cannot bind or the server is not valid.
    int start(int port = 0);
    int port() const { return m_port; }
    // Serves on the calling thread until stop(), for a program that is nothing but the service.
    bool listen(int port);
    void stop();

private:
    httplib::SSLServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

} // namespace tools
