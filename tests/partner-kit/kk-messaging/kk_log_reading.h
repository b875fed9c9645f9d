// What the messaging interface's cases read back from its log file in the sandbox's Documents.
#pragma once

#include "platform/foundation/sandbox.h"

#include <fstream>
#include <string>

namespace kk_testing {

// The message of the log's last entry, after its stamp and label.
inline std::string lastLogMessage()
{
    std::ifstream in(ns::sandbox::documentsDirectory() + "/KKApi.log");
    std::string line, last;
    while (std::getline(in, line))
        if (line.find("-KKAPI- ") != std::string::npos)
            last = line;
    size_t space = last.find(' ', last.find("-KKAPI- ") + 8);
    return space == std::string::npos ? "" : last.substr(space + 1);
}

} // namespace kk_testing
