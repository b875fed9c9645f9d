// A sandbox and device folder of the fuzzer's own, for a target whose code stores files: made
// fresh in memory (/dev/shm where the machine has it, else $TMPDIR), since every input writes
// and syncs files that a disk would make the slowest step, and removed with all it holds when
// the run ends. Held as a function's static, made before anything that writes into it, so that
// it is removed after those are gone (libFuzzer ends a run with exit(), which runs the statics'
// destructors; a crash leaves the folder beside the input that caused it).
#pragma once

#include "platform/foundation/sandbox.h"
#include "tools/folder-support/temporary_folder.h"

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzz_support {

class Sandbox {
public:
    explicit Sandbox(const std::string& prefix)
        : m_folder(prefix, memoryFolder())
    {
        ns::sandbox::setRoot(m_folder.path());
        ns::sandbox::setDeviceDirectory(m_folder.path() + "/device");
    }

    const std::string& path() const { return m_folder.path(); }

private:
    static std::filesystem::path memoryFolder()
    {
        std::error_code ec;
        std::filesystem::path memory = "/dev/shm";
        return std::filesystem::is_directory(memory, ec) && ::access(memory.c_str(), W_OK) == 0 ? memory : std::filesystem::temp_directory_path();
    }

    folder_support::TemporaryFolder m_folder;
};

} // namespace fuzz_support
