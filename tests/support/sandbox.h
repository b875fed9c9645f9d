// A fresh sandbox and device folder for one test, removed afterwards.
#pragma once

#include <string>

namespace diru::testing {

class TemporarySandbox {
public:
    TemporarySandbox();
    ~TemporarySandbox();
    TemporarySandbox(const TemporarySandbox&) = delete;
    TemporarySandbox& operator=(const TemporarySandbox&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A fresh temporary folder, removed afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The repository's source folder (DIRU_SOURCE_DIR, else the folder this build was configured
// from, so a suite run from any working folder finds it) and the shared test data folder.
std::string sourceDirectory();
std::string sharedDirectory();

} // namespace diru::testing
