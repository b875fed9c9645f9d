// One launch of a test application as one of the applications on the test's device: its own
// sandbox, the device folder they all share. Used by the suites of both shared-identifier fronts.
#pragma once

#include "platform/foundation/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace diru::testing {

// Runs `program commands` with `home` as its sandbox; returns what it printed (stdout and stderr).
// A launch that fails is a test failure.
inline std::string launchOnDevice(const std::string& program, const std::string& home, const std::string& commands)
{
    std::string command = "DIRU_HOME='" + home + "' DIRU_DEVICE_DIR='" + ns::sandbox::deviceDirectory() + "' " + program + " " + commands + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    return output;
}

// Calls `onLine` for each line of a launch's output but the "slot=" line, whose value it returns.
template <typename OnLine>
std::string readLaunchLines(const std::string& output, OnLine&& onLine)
{
    std::string slot;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("slot=", 0) == 0)
            slot = line.substr(5);
        else
            onLine(line);
    }
    return slot;
}

} // namespace diru::testing
