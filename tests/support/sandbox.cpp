#include "tests/support/sandbox.h"

#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace diru::testing {

namespace {

std::string makeTemporaryFolder()
{
    auto base = std::filesystem::temp_directory_path() / "diru-test-XXXXXX";
    std::string pattern = base.string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

} // namespace

TemporarySandbox::TemporarySandbox()
    : m_path(makeTemporaryFolder())
{
    ns::sandbox::setRoot(m_path + "/sandbox");
    ns::sandbox::setDeviceDirectory(m_path + "/device");
    // The shared defaults belong to the sandbox whose file they read: whatever made them since
    // the last sandbox ended (a late reply, a statistics thread) must not carry its values here.
    ns::UserDefaults::resetStandardUserDefaults();
}

TemporarySandbox::~TemporarySandbox()
{
    ns::sandbox::setRoot(std::nullopt);
    ns::sandbox::setDeviceDirectory(std::nullopt);
    ns::UserDefaults::resetStandardUserDefaults();
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

TemporaryDirectory::TemporaryDirectory()
    : m_path(makeTemporaryFolder())
{
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string sourceDirectory()
{
    const char* dir = std::getenv("DIRU_SOURCE_DIR");
    return dir && *dir ? dir : DIRU_CONFIGURED_SOURCE_DIR;
}

std::string sharedDirectory()
{
    const char* dir = std::getenv("DIRU_SHARED_DIR");
    return dir ? dir : sourceDirectory() + "/../shared";
}

} // namespace diru::testing
