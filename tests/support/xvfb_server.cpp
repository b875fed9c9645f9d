/*
 * Runs a private Xvfb for as long as the object lives. The constructor hands Xvfb the write end of
 * a pipe through -displayfd, reads the display number back up to its newline and keeps it as ":N".
 * Any failure leaves the display empty. The destructor terminates and reaps the child only when
 * one was spawned.
 */
#include "tests/support/xvfb_server.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace diru::testing {

XvfbServer::XvfbServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1024x24", "-nolisten", "tcp", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copy of the write end lets the reader see end of file if Xvfb exits,
    // instead of waiting out the poll.
    close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(fds[0]);
        return;
    }
    // Bounded wait for the display number; a server that cannot start closes the pipe.
    std::string number;
    pollfd poller { fds[0], POLLIN, 0 };
    char c = 0;
    while (poll(&poller, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // Both checks matter: a timeout or a closed pipe after some digits leaves c short of the
    // newline, and then no display is kept.
    if (!number.empty() && c == '\n')
        m_display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace diru::testing
