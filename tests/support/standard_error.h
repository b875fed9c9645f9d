// What a piece of code writes to standard error, for tests of what a user's terminal shows.
#pragma once

#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace diru::testing {

// Runs `body` with standard error going to a file and answers what was written.
template <class Body>
std::string standardErrorOf(Body body)
{
    TemporaryDirectory folder;
    std::string path = folder.file("stderr");
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace diru::testing
