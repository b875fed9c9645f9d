/*
 * Runs a peer program as a child with its stdout on a pipe, reads the port it prints as its first
 * line, and maps the host name to that port. The destructor stops it with SIGTERM and reaps it.
 */
#include "tests/support/program_peer.h"

#include "platform/net/host_map.h"
#include "tests/support/sandbox.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace diru::testing {

ProgramPeer::ProgramPeer(const std::vector<std::string>& arguments, std::string host)
    : m_host(std::move(host))
{
    // O_CLOEXEC closes both ends in the exec'd program, except the write end that dup2 copies onto
    // stdout, which loses the flag.
    int pipeEnds[2];
    if (arguments.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("peer: cannot start");
    int pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("peer: cannot fork");
    if (pid == 0) {
        ::dup2(pipeEnds[1], 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    m_pid = pid;
    // The first line is the port; a peer that dies first closes the pipe.
    std::string line;
    char c;
    // The parent's write end is already closed, so a child that exits before printing gives end of
    // file here instead of a hang; reading byte by byte takes nothing past the newline.
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(pipeEnds[0]);
    // Anything not starting with a number, an empty line included, gives 0 and the failure path.
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error("peer did not start: " + arguments.front() + " " + (arguments.size() > 1 ? arguments[1] : ""));
    }
    if (!m_host.empty())
        net::HostMap::shared().setEntry({ m_host, m_port, "127.0.0.1", m_port });
}

ProgramPeer::~ProgramPeer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string ProgramPeer::url(const std::string& path) const
{
    return "http://" + m_host + ":" + std::to_string(m_port) + path;
}

std::string ProgramPeer::script(const std::string& name)
{
    return sourceDirectory() + "/tests/support/peers/" + name;
}

} // namespace diru::testing
