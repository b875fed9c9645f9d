#include "tests/support/sandbox.h"

#include "platform/foundation/sandbox.h"
#include "platform/foundation/user_defaults.h"

#include <cstdlib>

namespace diru::testing {

TemporarySandbox::TemporarySandbox()
{
    ns::sandbox::setRoot(path() + "/sandbox");
    ns::sandbox::setDeviceDirectory(path() + "/device");
    // The shared defaults belong to the sandbox whose file they read: whatever made them since
    // the last sandbox ended (a late reply, a statistics thread) must not carry its values here.
    ns::UserDefaults::resetStandardUserDefaults();
}

TemporarySandbox::~TemporarySandbox()
{
    ns::sandbox::setRoot(std::nullopt);
    ns::sandbox::setDeviceDirectory(std::nullopt);
    ns::UserDefaults::resetStandardUserDefaults();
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
