// folder_support::TemporaryFolder: a fresh folder, PARENT/PREFIX-XXXXXX, removed with all it
// holds when its owner goes.
//
// For: the scratch folders of the programs beside the system: the local services' stores, the
// benchmarks' and fuzz targets' files, the test suites' sandboxes.
// Not for: the application's own folders (platform/foundation/sandbox.h).
// Rules:
//  - The prefix names the folder, so that one left behind by a crash says whose it was.
//  - A folder that cannot be made throws std::system_error carrying mkdtemp's errno.
//  - Held as a function's static, the folder is made on first use and removed at the program's
//    exit: the runtime registers the removal only once the folder exists.
#pragma once

#include <filesystem>
#include <string>

namespace folder_support {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix, const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace folder_support
