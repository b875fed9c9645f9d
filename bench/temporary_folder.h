// A fresh folder under the temporary directory that a benchmark program writes its files into,
// removed with all it holds when its owner goes. Held as a function's static, the folder is
// made on first use and removed at the program's exit: the runtime registers the removal only
// once the folder exists.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace bench_support {

class TemporaryFolder {
public:
    // `prefix` names the folder (prefix-XXXXXX) so that a stray one says whose it was.
    explicit TemporaryFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace bench_support
