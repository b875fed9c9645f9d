// nginx on free loopback ports as a real peer for the HTTP layers: static files (gzip, ranges
// and 206), redirects of every kind, Basic authentication, kept-alive connections with their
// numbers in the access log, a rate-limited folder, and https with certificates of a test
// authority — current, expired, of another authority, for another name, and one that asks the
// client for its certificate.
//
// Rules: everything lives in the folder given (a test's temporary folder): the configuration,
// the document root (files a test writes there are served), the certificates and the logs. The
// host names below are mapped to the ports in the platform's host map while the server lives.
// A server that cannot start, or whose workers cannot read the files it serves, throws
// std::runtime_error saying why, with nginx's own complaint. Started as root, its workers stay
// with that user, so that they reach the folder wherever it is.
#pragma once

#include "tests/support/test_certificates.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace diru::testing {

class NginxServer {
public:
    // "www.a.test" and "www.b.test" reach the plain server; the https ones their own servers.
    static constexpr const char* Host = "www.a.test";
    static constexpr const char* OtherHost = "www.b.test";
    static constexpr const char* User = "reader";
    static constexpr const char* Password = "open sesame";

    explicit NginxServer(std::string directory);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The document root; /hello.txt and /big.bin (1 MB) are there from the start. Files under
    // /cache/fresh/ expire in 60 seconds, those under /cache/private/ are "private, no-store",
    // other files carry no Cache-Control; /cache/moved answers 302 to /cache/fresh/moved.txt.
    const std::string& root() const { return m_root; }
    int port() const { return m_ports[0]; }
    // "http://www.a.test:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    std::string otherHostURL(const std::string& path) const;
    enum class Tls { Good, Expired, OtherAuthority, WrongName, ClientCertificate };
    std::string httpsURL(Tls kind, const std::string& path) const;
    // The authority that signs the good certificates (trusted through DIRU_CA_FILE's hook).
    const TestCertificateAuthority& authority() const { return *m_authority; }
    // A client certificate the ClientCertificate server accepts.
    const TestCertificateAuthority::ServerCertificate& clientCertificate() const { return m_client; }

    struct LogLine {
        long connection = 0;
        long connectionRequests = 0;
        std::string method;
        std::string uri;
        int status = 0;
        std::string authorization;
        std::string range;
    };
    // The access log so far (all servers), in order.
    std::vector<LogLine> accessLog() const;
    // nginx writes a request's line once its answer is out, which may be after the client has the
    // answer: the log, read again each time it grows until `complete` holds for it (or `seconds`
    // of real time pass; then the log as it is).
    std::vector<LogLine> accessLogOnce(const std::function<bool(const std::vector<LogLine>&)>& complete, double seconds = 30) const;
    // The log once a line for `uri` (as requested, query included) is in.
    std::vector<LogLine> accessLogThrough(const std::string& uri, double seconds = 30) const;

private:
    void stop();
    [[noreturn]] void stopAndThrow(const std::string& why);

    std::string m_directory;
    std::string m_root;
    std::vector<int> m_ports;
    std::unique_ptr<TestCertificateAuthority> m_authority;
    std::unique_ptr<TestCertificateAuthority> m_stranger;
    TestCertificateAuthority::ServerCertificate m_client;
    int m_pid = -1;
};

} // namespace diru::testing
