// A sandbox and device folder of the fuzzer's own, for a target whose code stores files: made
// fresh in memory (/dev/shm where the machine has it, else $TMPDIR), since every input writes
// and syncs files that a disk would make the slowest step, and removed with all it holds when
// the run ends. Held as a function's static, made before anything that writes into it, so that
// it is removed after those are gone (libFuzzer ends a run with exit(), which runs the statics'
// destructors; a crash leaves the folder beside the input that caused it).
#pragma once

#include "platform/foundation/sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzz_support {

class Sandbox {
public:
    explicit Sandbox(const std::string& prefix)
    {
        std::error_code ec;
        std::filesystem::path memory = "/dev/shm";
        std::filesystem::path parent = std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK) == 0
            ? memory
            : std::filesystem::temp_directory_path();
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
        ns::sandbox::setRoot(m_path);
        ns::sandbox::setDeviceDirectory(m_path + "/device");
    }
    ~Sandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace fuzz_support
