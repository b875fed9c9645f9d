// A fresh sandbox and device folder for one test, removed afterwards.
#pragma once

#include "tools/folder-support/temporary_folder.h"

#include <string>

namespace diru::testing {

class TemporarySandbox {
public:
    TemporarySandbox();
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    const std::string& path() const { return m_folder.path(); }

private:
    folder_support::TemporaryFolder m_folder { "diru-test" };
};

// A fresh temporary folder, removed afterwards.
class TemporaryDirectory {
public:
    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& name) const { return m_folder.path() + "/" + name; }

private:
    folder_support::TemporaryFolder m_folder { "diru-test" };
};

// The repository's source folder (DIRU_SOURCE_DIR, else the folder this build was configured
// from, so a suite run from any working folder finds it) and the shared test data folder.
std::string sourceDirectory();
std::string sharedDirectory();

} // namespace diru::testing
