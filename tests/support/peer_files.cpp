/*
 * Small POSIX helpers that the server and proxy fixtures share. They pick free loopback ports,
 * probe and query them, write configuration files that an unprivileged worker can read, and read
 * logs back. They also name the effective user and group and pick permission errors out of a
 * server's output. The functions keep no state between calls.
 */
#include "tests/support/peer_files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diru::testing {

std::vector<int> freeLoopbackPorts(int count)
{
    // All held at once, so the ports differ from one another.
    std::vector<int> sockets, ports;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed address has port 0, so bind lets the kernel pick a free port, which
        // getsockname then reads back.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0)
                ::close(fd);
            // On failure every socket held so far is closed before throwing; a count of 0 returns
            // an empty vector.
            for (int held : sockets)
                ::close(held);
            throw std::runtime_error("no free loopback port");
        }
        sockets.push_back(fd);
        ports.push_back(ntohs(address.sin_port));
    }
    // Released only once all ports are known; another process may take a port between this close
    // and the peer's bind.
    for (int fd : sockets)
        ::close(fd);
    return ports;
}

bool acceptsOnLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A blocking connect: a port that is bound but not listening, as PortHold keeps one, is
    // refused and counts as false.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

void writePeerFile(const std::string& path, const std::string& text)
{
    // Truncates any earlier file; the mode is set to 0644 explicitly so the process umask cannot
    // narrow it.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Checked after the write, so both a failed open and a failed write throw.
    if (!file)
        throw std::runtime_error("cannot write " + path);
    ::chmod(path.c_str(), 0644);
}

std::string readPeerFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    // A file that failed to open streams nothing, so the result is empty.
    text << file.rdbuf();
    return text.str();
}

RunningUser runningUser()
{
    RunningUser running;
    running.root = ::geteuid() == 0;
    // Reentrant forms: suites start servers from several threads of one process.
    std::vector<char> buffer(16384);
    passwd account {};
    passwd* foundAccount = nullptr;
    // Uses the effective ids, the ones a server started from here inherits.
    if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &foundAccount) != 0 || !foundAccount)
        throw std::runtime_error("no account name for user " + std::to_string(::geteuid()));
    running.user = foundAccount->pw_name;
    group team {};
    group* foundGroup = nullptr;
    if (::getgrgid_r(::getegid(), &team, buffer.data(), buffer.size(), &foundGroup) != 0 || !foundGroup)
        throw std::runtime_error("no group name for group " + std::to_string(::getegid()));
    running.group = foundGroup->gr_name;
    return running;
}

std::string askOnLoopback(int port, const std::string& request, double seconds)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return {};
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string answer;
    // The cap is checked before each read, so the answer may pass 65536 bytes by up to one
    // 4096-byte chunk.
    while (answer.size() < 65536) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable { fd, POLLIN, 0 };
        // A timeout, a poll error or a passed deadline ends the read with what arrived so far.
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[4096];
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer;
}

std::string refusedFileLines(const std::string& said)
{
    std::istringstream lines(said);
    std::string line, refused;
    while (std::getline(lines, line)) {
        std::string lower = line;
        // Matching uses a lowercased copy while the original line is kept, so the text is reported
        // as the server wrote it.
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("permission denied") != std::string::npos)
            refused += line + "\n";
    }
    return refused;
}

} // namespace diru::testing
