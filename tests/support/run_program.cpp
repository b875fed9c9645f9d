/*
 * Starts other programs and waits for them. runToEnd spawns a binary directly with a merged
 * environment and reports its exit code. runPython writes a script into a temporary folder, runs
 * it through the shell with python3 and collects everything it printed.
 */
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"

#include <array>
#include <cstdio>
#include <fstream>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace diru::testing {

int runToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    // The extra entries go ahead of the inherited ones, so a name given in both appears twice,
    // with the extra one first.
    std::vector<std::string> environment(extraEnvironment);
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so arguments[0] must be a path to
    // the program itself.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal, or a failed wait, also gives -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string runPython(const std::string& script, const std::string& argument)
{
    TemporaryDirectory folder;
    std::ofstream(folder.file("s.py")) << script;
    std::string command = "python3 " + folder.file("s.py") + " '" + argument + "' 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run python3";
    std::array<char, 4096> buffer {};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

} // namespace diru::testing
