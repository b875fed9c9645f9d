// Runs another program of the tree (a partner program, a tool) to its end, for tests that play
// the device's other applications.
#pragma once

#include <string>
#include <vector>

namespace diru::testing {

// Starts `arguments[0]` with the rest as its arguments and this process's environment plus
// `extraEnvironment` ("NAME=value", these first), and waits for it. Answers its exit status, or
// -1 when it could not start or did not end normally.
int runToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {});

// Runs a python3 script with `argument` as its one argument; answers what it printed (standard
// output and error together), or "cannot run python3".
std::string runPython(const std::string& script, const std::string& argument);

} // namespace diru::testing
