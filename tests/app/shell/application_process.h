// The diru executable as its own process for the shell's tests: started with an environment of
// its own (this process's without the variables the application reads), its output in a file,
// watched on the real clock, as the other programs it talks to run on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace app::testing {

using Clock = std::chrono::steady_clock;

// A child process with an environment of its own; killed and reaped if the test leaves early.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& outputPath)
    {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    bool isRunning()
    {
        if (m_pid <= 0 || m_status)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return !m_status;
    }
    // The wait status once the process ended within `seconds`.
    std::optional<int> waitFor(double seconds)
    {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (isRunning() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Polls `predicate` until it holds or `seconds` of real time passed: the other processes run on
// the real clock.
inline bool waitUntil(const std::function<bool()>& predicate, double seconds)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the process has handlers of its own for every one of `signals` (its status's SigCgt).
inline bool catches(pid_t pid, const std::vector<int>& signals)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigCgt:"))
            continue;
        uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
        for (int number : signals) {
            if (!(mask & (uint64_t(1) << (number - 1))))
                return false;
        }
        return true;
    }
    return false;
}

// Waits until the application handles SIGTERM and SIGINT (its start-up is behind it) and answers
// whether it is running then.
inline bool waitUntilReady(Child& application)
{
    return waitUntil([&] { return catches(application.pid(), { SIGTERM, SIGINT }) || !application.isRunning(); }, 60) && application.isRunning();
}

inline std::string contentsOf(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The environment of this process without the variables the application reads, plus `extra`.
inline std::vector<std::string> applicationEnvironment(const std::vector<std::string>& extra)
{
    static constexpr const char* replaced[] = { "DISPLAY=", "DIRU_", "SDL_", "TZ=", "XDG_DATA_HOME=" };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        bool drop = false;
        for (auto* prefix : replaced)
            drop = drop || text.starts_with(prefix);
        if (!drop)
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

} // namespace app::testing
