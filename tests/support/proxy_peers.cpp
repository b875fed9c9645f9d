#include "tests/support/proxy_peers.h"

#include "tests/support/peer_files.h"

#include "platform/net/host_map.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace diru::testing {

namespace {

// Squid's service name, which names its shared memory segments: one of its own for each peer.
std::string squidService(int port)
{
    return "diru" + std::to_string(port);
}

} // namespace

ProxyPeer::ProxyPeer(Kind kind, std::string directory, Auth auth)
    : m_kind(kind)
    , m_directory(std::move(directory))
{
    ::mkdir(m_directory.c_str(), 0777);
    // Started as root, tinyproxy and dante keep their workers as the tests' user (only that user
    // is sure to reach this folder, wherever TMPDIR is). Squid refuses to work as root: its
    // workers become "proxy", start in this folder and name their files relative to it, so that
    // no folder above it is passed through; they write their logs here.
    ::chmod(m_directory.c_str(), 0777);
    auto running = runningUser();
    m_port = freeLoopbackPorts(1).front();
    std::string d = m_directory;
    std::string port = std::to_string(m_port);
    std::vector<std::string> arguments;
    switch (kind) {
    case Kind::Squid: {
        m_host = "squid.proxy.test";
        writePeerFile(d + "/hosts", "127.0.0.1 www.a.test www.b.test localhost\n");
        std::string access = "http_access allow all\n";
        if (auth != Auth::None) {
            const std::string helpers = "/usr/lib/squid/";
            switch (auth) {
            case Auth::Basic:
                // The password as an apr1 hash, the form the helper reads.
                writePeerFile(d + "/passwd", std::string(User) + ":$apr1$diruprox$voB64qCujCv8OHVyND7q6/\n");
                access = "auth_param basic program " + helpers + "basic_ncsa_auth passwd\nauth_param basic children 2\n"
                         "auth_param basic realm diru squid\n";
                break;
            case Auth::Digest:
                writePeerFile(d + "/digest", std::string(User) + ":" + Password + "\n");
                access = "auth_param digest program " + helpers + "digest_file_auth digest\nauth_param digest children 2\n"
                         "auth_param digest realm diru squid digest\n";
                break;
            default:
                access = "auth_param ntlm program " + helpers + "ntlm_fake_auth\nauth_param ntlm children 2\n";
                break;
            }
            access += "acl signed proxy_auth REQUIRED\nhttp_access allow signed\nhttp_access deny all\n";
        }
        // Every file relative to the folder it starts in (see above); no core dump folder to change to.
        writePeerFile(d + "/squid.conf", "http_port 127.0.0.1:" + port + "\npid_filename squid.pid\ncache_log cache.log\n"
            "access_log stdio:access.log\ncache deny all\ncache_mem 4 MB\nhosts_file hosts\n" + access +
            "coredump_dir none\nshutdown_lifetime 0 seconds\npinger_enable off\ncache_effective_user proxy\ndns_nameservers 127.0.0.1\n");
        arguments = { "/usr/sbin/squid", "-N", "-n", squidService(m_port), "-f", "squid.conf" };
        break;
    }
    case Kind::Tinyproxy:
        m_host = "tinyproxy.proxy.test";
        writePeerFile(d + "/tinyproxy.conf", "User " + running.user + "\nGroup " + running.group + "\nPort " + port + "\nListen 127.0.0.1\nTimeout 60\nPidFile \"" + d
            + "/tinyproxy.pid\"\nLogFile \"" + d + "/access.log\"\nLogLevel Info\nMaxClients 20\n"
            + (auth == Auth::Basic ? std::string("BasicAuth ") + User + " " + Password + "\n" : std::string()));
        if (auth != Auth::None && auth != Auth::Basic)
            throw std::runtime_error("tinyproxy asks for Basic credentials only");
        arguments = { "/usr/bin/tinyproxy", "-d", "-c", d + "/tinyproxy.conf" };
        break;
    case Kind::Dante:
        if (auth != Auth::None)
            throw std::runtime_error("dante here asks for no credentials");
        m_host = "dante.proxy.test";
        writePeerFile(d + "/danted.conf", "logoutput: " + d + "/access.log\ninternal: 127.0.0.1 port = " + port + "\nexternal: 127.0.0.1\n"
            "socksmethod: none\nclientmethod: none\nuser.privileged: " + running.user + "\nuser.unprivileged: " + running.user + "\n"
            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\nsocks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n");
        arguments = { "/usr/sbin/danted", "-f", d + "/danted.conf", "-p", d + "/danted.pid" };
        break;
    }
    int pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("proxy: cannot fork");
    if (pid == 0) {
        // Its own process group, so that stopping it stops the helpers it forks.
        ::setpgid(0, 0);
        int out = ::open((d + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(d.c_str()) != 0) {
            ::perror("cannot enter its folder");
            ::_exit(126);
        }
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    m_pid = pid;
    ::setpgid(pid, pid);
    // Waits for the port, with poll as the clock: squid takes about a second.
    for (int attempt = 0;; ++attempt) {
        if (acceptsOnLoopback(m_port))
            break;
        int status = 0;
        if (attempt > 1500 || ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            stop();
            throw std::runtime_error(arguments[0] + " did not start: " + readPeerFile(d + "/output.txt") + readPeerFile(d + "/cache.log"));
        }
        ::poll(nullptr, 0, 10);
    }
    // Listening, yet refused its own files (its hosts file, its log), it would fail the tests
    // later with answers that do not say why.
    std::string said = readPeerFile(d + "/output.txt") + readPeerFile(d + "/cache.log") + log();
    if (auto refused = refusedFileLines(said); !refused.empty()) {
        stop();
        throw std::runtime_error(arguments[0] + " cannot reach its own files in " + d + ": " + refused);
    }
    net::HostMap::shared().setEntry({ m_host, m_port, "127.0.0.1", m_port });
}

ProxyPeer::~ProxyPeer()
{
    stop();
}

void ProxyPeer::stop()
{
    if (m_pid <= 0)
        return;
    // Its helpers with it.
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // Squid names its shared memory segments after its service, which is this peer's alone while
    // its port is bound; killed, it leaves them, and a squid of another user could not replace
    // them. Stopped gently it would remove them itself, but only after two seconds.
    if (m_kind == Kind::Squid) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            if (entry.path().filename().string().starts_with(squidService(m_port) + "-"))
                std::filesystem::remove(entry.path(), ignored);
        }
    }
}

std::string ProxyPeer::log() const
{
    return readPeerFile(m_directory + "/access.log");
}

} // namespace diru::testing
