// Real proxies on free loopback ports for the request library's proxy tests: squid (a plain HTTP
// proxy that also tunnels with CONNECT; it reaches the test host names through a hosts file of
// its own), tinyproxy (HTTP and CONNECT; it resolves names with the system, so it reaches
// loopback addresses only) and dante (SOCKS5).
//
// Squid and tinyproxy may ask for credentials (a 407 with their challenge); squid logs the user
// it let through.
//
// Rules: each lives in the folder given (configuration and logs) and reaches it wherever it is;
// its host name is mapped to its port in the platform's host map while it runs. A proxy that
// cannot start, or that was refused one of its own files, throws std::runtime_error with what it
// said.
#pragma once

#include <string>

namespace diru::testing {

class ProxyPeer {
public:
    enum class Kind { Squid, Tinyproxy, Dante };
    // What the proxy asks of its clients: nothing, or credentials by one scheme (squid through
    // its helpers: Basic against a password file, Digest against a password file, NTLM taking
    // any user; tinyproxy: Basic only).
    enum class Auth { None, Basic, Digest, NTLM };
    static constexpr const char* User = "reader";
    static constexpr const char* Password = "sesame42";

    ProxyPeer(Kind kind, std::string directory, Auth auth = Auth::None);
    ~ProxyPeer();
    ProxyPeer(const ProxyPeer&) = delete;
    ProxyPeer& operator=(const ProxyPeer&) = delete;

    // "squid.proxy.test", "tinyproxy.proxy.test" or "dante.proxy.test".
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    // What the proxy logged so far (its access log, or its log for dante).
    std::string log() const;

private:
    void stop();

    Kind m_kind;
    std::string m_directory;
    std::string m_host;
    int m_port = 0;
    int m_pid = -1;
};

} // namespace diru::testing
