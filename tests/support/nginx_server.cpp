/*
 * Starts nginx as a child process serving a generated document root on one plain port and five
 * https ports, and reads its access log back. The constructor writes the files, certificates,
 * password file and configuration into the given folder, forks and execs nginx, waits until every
 * port accepts, and checks that a file is really served. Only then does it map the host names and
 * trust the test authority. Any failure on the way stops the child before throwing, since a
 * throwing constructor runs no destructor. accessLog parses the custom log format line by line,
 * and the two waiting forms reread it whenever the folder changes until a condition holds.
 */
#include "tests/support/nginx_server.h"

#include "tests/support/peer_files.h"

#include "platform/net/host_map.h"
#include "platform/net/trust_anchors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace diru::testing {


NginxServer::NginxServer(std::string directory)
    : m_directory(std::move(directory))
    , m_root(m_directory + "/www")
{
    // Every folder the configuration names must exist before nginx starts: private and slow under
    // the root for their locations, and temp for the temp paths set below.
    std::system(("mkdir -p '" + m_root + "/private' '" + m_root + "/slow' '" + m_directory + "/temp' '" + m_directory + "/logs'").c_str());
    writePeerFile(m_root + "/hello.txt", "Hello from nginx\n");
    // One MiB of letters from 'a' + (i * 31 / 7) % 26: i = 0 gives 'a', i = 1 gives 31 / 7 = 4,
    // 'e', and i = 7 gives 31 % 26 = 5, 'f'. The pattern repeats every 182 bytes, since 182 * 31 /
    // 7 = 806 is a multiple of 26.
    std::string big(1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 31 / 7) % 26);
    writePeerFile(m_root + "/big.bin", big);
    writePeerFile(m_root + "/private/secret.txt", "the secret\n");
    // 300 KiB under /slow/, whose location limits the rate to 100k, so a full download takes about
    // three seconds.
    writePeerFile(m_root + "/slow/slow.bin", std::string(300 * 1024, 's'));

    // Two separate authorities: certificates from m_stranger chain to nothing the client trusts,
    // which the OtherAuthority server relies on.
    m_authority = std::make_unique<TestCertificateAuthority>(m_directory, "ca");
    m_stranger = std::make_unique<TestCertificateAuthority>(m_directory, "stranger");
    // Also for the loopback address, for proxies that reach nothing else.
    auto good = m_authority->issue({ Host, "127.0.0.1" });
    // Each certificate goes to the https server of the matching Tls kind below: good to port
    // indices 1 and 5, expired to 2, foreign to 3 and wrongName to 4.
    auto expired = m_authority->issue({ Host }, TestCertificateAuthority::Validity::Expired);
    auto foreign = m_stranger->issue({ Host });
    auto wrongName = m_authority->issue({ "elsewhere.test" });
    m_client = m_authority->issueClient("diru client");
    // The password file, in the apr1 form nginx reads.
    FILE* hash = ::popen(("openssl passwd -apr1 '" + std::string(Password) + "'").c_str(), "r");
    // fgets keeps the trailing newline of openssl's output, so the htpasswd line written below
    // already ends with one; an openssl that cannot run or prints nothing throws before anything
    // listens.
    char buffer[256] = {};
    if (!hash || !std::fgets(buffer, sizeof buffer, hash))
        throw std::runtime_error("nginx: cannot hash the password");
    ::pclose(hash);
    writePeerFile(m_directory + "/htpasswd", std::string(User) + ":" + buffer);

    // Six ports, one per server block: index 0 is plain http, and indices 1 to 5 are the https
    // servers in the order of the Tls enum, which httpsURL relies on.
    m_ports = freeLoopbackPorts(6);
    auto p = [&](int i) { return std::to_string(m_ports[static_cast<size_t>(i)]); };
    // Builds one https server block on port index i; the extra lines go just before its closing
    // brace, which port 5 uses for client verification.
    auto tlsServer = [&](int i, const TestCertificateAuthority::ServerCertificate& certificate, const std::string& extra) {
        return "  server {\n    listen 127.0.0.1:" + p(i) + " ssl;\n    server_name " + Host + ";\n    root " + m_root + ";\n    ssl_certificate "
            + certificate.certificateFile + ";\n    ssl_certificate_key " + certificate.keyFile + ";\n" + extra + "  }\n";
    };
    // Started as root, nginx would hand its workers to an unprivileged user, who may not reach
    // this folder (a TMPDIR inside a folder only its owner enters): they stay with the tests' user.
    auto running = runningUser();
    // The log_format fields must stay in the order accessLog reads them: five space-separated
    // words, then Authorization and Range in double quotes. The two chain locations send /chain/7
    // to /chain/7x and back again without end, and absolute_redirect off leaves each Location as
    // written, relative ones included.
    std::string config = (running.root ? "user " + running.user + " " + running.group + ";\n" : std::string())
        + "pid " + m_directory + "/nginx.pid;\nerror_log " + m_directory + "/error.log;\nworker_processes 1;\ndaemon off;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  types { text/plain txt; application/octet-stream bin; }\n"
        "  default_type application/octet-stream;\n"
        "  log_format diru '$connection $connection_requests $request_method $request_uri $status \"$http_authorization\" \"$http_range\"';\n"
        "  access_log " + m_directory + "/access.log diru;\n"
        "  client_body_temp_path " + m_directory + "/temp/body;\n  proxy_temp_path " + m_directory + "/temp/proxy;\n"
        "  fastcgi_temp_path " + m_directory + "/temp/fastcgi;\n  uwsgi_temp_path " + m_directory + "/temp/uwsgi;\n  scgi_temp_path " + m_directory + "/temp/scgi;\n"
        "  keepalive_requests 1000;\n  keepalive_timeout 60s;\n"
        "  gzip on;\n  gzip_types text/plain application/octet-stream;\n  gzip_min_length 0;\n  gzip_http_version 1.0;\n"
        "  absolute_redirect off;\n"
        "  server {\n    listen 127.0.0.1:" + p(0) + ";\n    server_name " + Host + " " + OtherHost + ";\n    root " + m_root + ";\n"
        "    location = /r301 { return 301 /hello.txt; }\n"
        "    location = /r302 { return 302 /hello.txt; }\n"
        "    location = /r303 { return 303 /hello.txt; }\n"
        "    location = /r307 { return 307 /hello.txt; }\n"
        "    location = /relative { return 302 hello.txt; }\n"
        "    location = /cross { return 302 http://" + OtherHost + ":" + p(0) + "/hello.txt; }\n"
        "    location ~ ^/chain/([0-9]+)$ { return 302 /chain/$1x; }\n"
        "    location ~ ^/chain/([0-9]+)x$ { return 302 /chain/$1; }\n"
        "    location /private/ { auth_basic \"diru\"; auth_basic_user_file " + m_directory + "/htpasswd; }\n"
        "    location /slow/ { limit_rate 100k; gzip off; }\n"
        "    location /cache/fresh/ { expires 60s; }\n"
        "    location /cache/private/ { add_header Cache-Control \"private, no-store\"; }\n"
        "    location = /cache/moved { return 302 /cache/fresh/moved.txt; }\n"
        // The start-up check reads a file of the root the way every request does, unlogged.
        "    location = /ready { access_log off; alias " + m_root + "/hello.txt; }\n"
        "  }\n"
        + tlsServer(1, good, "") + tlsServer(2, expired, "") + tlsServer(3, foreign, "") + tlsServer(4, wrongName, "")
        + tlsServer(5, good, "    ssl_client_certificate " + m_authority->certificateFile() + ";\n    ssl_verify_client on;\n")
        + "}\n";
    // Goes through writePeerFile so the configuration is mode 0644, readable by workers of another
    // user.
    writePeerFile(m_directory + "/nginx.conf", config);

    // Forked before any host map entry or trust anchor is set, so every throw below leaves those
    // untouched.
    int pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("nginx: cannot fork");
    if (pid == 0) {
        // The child keeps stderr, so nginx's start-up complaints reach the test output; stdin and
        // stdout go to /dev/null.
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        // Debian installs it in /usr/sbin, which a plain user's PATH may lack.
        if (::access("/usr/sbin/nginx", X_OK) == 0)
            ::execl("/usr/sbin/nginx", "nginx", "-p", m_directory.c_str(), "-c", (m_directory + "/nginx.conf").c_str(), nullptr);
        ::execlp("nginx", "nginx", "-p", m_directory.c_str(), "-c", (m_directory + "/nginx.conf").c_str(), nullptr);
        ::_exit(127);
    }
    m_pid = pid;
    // Waits for the ports, with poll as the clock: nginx is up in milliseconds.
    for (int attempt = 0;; ++attempt) {
        // All ports must accept in the same round; a single refused connection sends the check to
        // the next round.
        bool all = true;
        for (int port : m_ports)
            all = all && acceptsOnLoopback(port);
        if (all)
            break;
        int status = 0;
        // A child that is already gone has been reaped here, so m_pid is cleared before throwing
        // instead of going to stop(), which would signal and wait for a pid that no longer exists.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("nginx did not start: " + readPeerFile(m_directory + "/error.log"));
        }
        // 3000 rounds of 10 ms waits, plus the connection attempts, give the roughly 30 s the
        // message names.
        if (attempt == 3000)
            stopAndThrow("nginx did not listen on its ports within 30 s: " + readPeerFile(m_directory + "/error.log"));
        ::poll(nullptr, 0, 10);
    }
    // Its workers must reach the folder: a server that cannot read its own files would answer
    // every test with a 403 or a 500 that says nothing of why.
    std::string answer = askOnLoopback(m_ports[0], "GET /ready HTTP/1.0\r\nHost: " + std::string(Host) + "\r\n\r\n");
    // rfind at position 0 is a prefix test on the status line. The request sends no
    // Accept-Encoding, so gzip leaves the body plain and its end can be compared as text. HTTP/1.0
    // makes nginx close after the answer, which ends askOnLoopback's read.
    if (answer.rfind("HTTP/1.1 200", 0) != 0 || !answer.ends_with("Hello from nginx\n"))
        stopAndThrow("nginx cannot serve the files in " + m_root + " (its workers run as " + running.user + "): " + m_root + "/hello.txt answered \""
            + answer.substr(0, answer.find('\r')) + "\"; " + readPeerFile(m_directory + "/error.log"));
    // Host reaches every port and OtherHost only the plain one, matching the server_name lines.
    // These entries and the trust anchor come last, so they are set only for a server shown to
    // serve its files.
    auto& map = net::HostMap::shared();
    map.setEntry({ Host, m_ports[0], "127.0.0.1", m_ports[0] });
    map.setEntry({ OtherHost, m_ports[0], "127.0.0.1", m_ports[0] });
    for (size_t i = 1; i < m_ports.size(); ++i)
        map.setEntry({ Host, m_ports[i], "127.0.0.1", m_ports[i] });
    // Only the good authority is trusted; the destructor sets the extra anchor back to none.
    net::setExtraTrustAnchorFile(m_authority->certificateFile());
}

NginxServer::~NginxServer()
{
    stop();
    net::setExtraTrustAnchorFile(std::nullopt);
}

void NginxServer::stop()
{
    // m_pid is -1 before the fork and after any stop or reaped failure, so a second call does
    // nothing.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // SIGTERM asks nginx to shut down, and the blocking wait reaps the master so no zombie is
        // left.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

void NginxServer::stopAndThrow(const std::string& why)
{
    // Kills the child first because the exception leaves the constructor, and no destructor runs
    // for a half-built object.
    stop();
    throw std::runtime_error(why);
}

std::string NginxServer::url(const std::string& path) const
{
    // Port index 0, the plain server.
    return "http://" + std::string(Host) + ":" + std::to_string(m_ports[0]) + path;
}

std::string NginxServer::otherHostURL(const std::string& path) const
{
    return "http://" + std::string(OtherHost) + ":" + std::to_string(m_ports[0]) + path;
}

std::string NginxServer::httpsURL(Tls kind, const std::string& path) const
{
    // Tls values count from 0, so Good maps to port index 1 and ClientCertificate to index 5;
    // WrongName, value 3, gives index 4.
    return "https://" + std::string(Host) + ":" + std::to_string(m_ports[1 + static_cast<size_t>(kind)]) + path;
}

std::vector<NginxServer::LogLine> NginxServer::accessLog() const
{
    std::vector<LogLine> lines;
    // A log not written yet reads as empty and yields no lines.
    std::istringstream log(readPeerFile(m_directory + "/access.log"));
    std::string line;
    while (std::getline(log, line)) {
        LogLine entry;
        std::istringstream words(line);
        // A line such as 5 2 GET /hello.txt 200 "-" "bytes=0-9" gives connection 5, its second
        // request, and status 200; the quoted fields are located separately because they may hold
        // spaces.
        words >> entry.connection >> entry.connectionRequests >> entry.method >> entry.uri >> entry.status;
        auto first = line.find('"');
        // A line with fewer than four quotes leaves the missing fields empty through the npos
        // checks below.
        auto second = line.find('"', first + 1);
        auto third = line.find('"', second + 1);
        auto fourth = line.find('"', third + 1);
        if (first != std::string::npos && second != std::string::npos)
            entry.authorization = line.substr(first + 1, second - first - 1);
        if (third != std::string::npos && fourth != std::string::npos)
            entry.range = line.substr(third + 1, fourth - third - 1);
        // nginx logs an absent header as "-", which becomes an empty string here, so a missing
        // header shows as empty().
        if (entry.authorization == "-")
            entry.authorization.clear();
        if (entry.range == "-")
            entry.range.clear();
        lines.push_back(entry);
    }
    return lines;
}

std::vector<NginxServer::LogLine> NginxServer::accessLogOnce(const std::function<bool(const std::vector<LogLine>&)>& complete, double seconds) const
{
    // Watched before the first read, so that a line written after it wakes the wait below.
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watches the folder rather than access.log itself, which may not exist yet: IN_CREATE catches
    // its creation and IN_MODIFY each append. Changes to other files there, such as error.log,
    // only cause an extra read.
    if (watch >= 0 && ::inotify_add_watch(watch, m_directory.c_str(), IN_MODIFY | IN_CREATE) < 0) {
        ::close(watch);
        watch = -1;
    }
    // The deadline is taken before the first read, so parsing time counts against seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto lines = accessLog();
    while (!complete(lines)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Without a watch the loop ends after the first check and returns the log as first read;
        // seconds at 0 does the same.
        if (left <= 0 || watch < 0)
            break;
        pollfd changed { watch, POLLIN, 0 };
        // Waits at most one second per round, so the log is reread at least once a second even if
        // an event is missed.
        if (::poll(&changed, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) {
            char events[4096];
            // The watch is non-blocking, so this drains every queued event and stops; otherwise
            // the next poll would return at once for changes already read.
            while (::read(watch, events, sizeof events) > 0) { }
        }
        lines = accessLog();
    }
    if (watch >= 0)
        ::close(watch);
    return lines;
}

std::vector<NginxServer::LogLine> NginxServer::accessLogThrough(const std::string& uri, double seconds) const
{
    // Compares the whole uri as nginx logged $request_uri, query included, so a prefix or a path
    // without its query does not match.
    return accessLogOnce([&](const std::vector<LogLine>& lines) { return std::ranges::any_of(lines, [&](const LogLine& line) { return line.uri == uri; }); }, seconds);
}

} // namespace diru::testing
