// Where the sandbox and the device folder live when the environment names no folder for them.
#include "platform/foundation/sandbox.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Unsets a variable for one test and puts it back afterwards.
class UnsetVariable {
public:
    explicit UnsetVariable(const char* name)
        : m_name(name)
    {
        if (const char* value = std::getenv(name))
            m_saved = value;
        ::unsetenv(name);
    }
    ~UnsetVariable()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
    }
    UnsetVariable(const UnsetVariable&) = delete;
    UnsetVariable& operator=(const UnsetVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(SandboxRootTest, WithoutHomeTheUsersOwnHomeHoldsItNeverASharedFolder)
{
    UnsetVariable home("HOME"), diruHome("DIRU_HOME"), xdg("XDG_DATA_HOME");
    ns::sandbox::setRoot(std::nullopt);
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_TRUE(user && user->pw_dir);
    EXPECT_EQ(ns::sandbox::root(), std::string(user->pw_dir) + "/.local/share/diru");
    EXPECT_FALSE(ns::sandbox::root().starts_with("/tmp/"));
}

// The device folder holds the push token and what programs hand each other: by default it is in
// the sandbox's own folder, never beside it (with the sandbox in a shared folder such as /tmp,
// beside it is a folder every user of the machine reaches, or plants first).
TEST(SandboxRootTest, TheDeviceFolderIsInsideTheSandboxAndTheOwnersAlone)
{
    UnsetVariable device("DIRU_DEVICE_DIR");
    diru::testing::TemporaryDirectory folder;
    const std::string home = folder.file("home");
    ns::sandbox::setRoot(home);
    ns::sandbox::setDeviceDirectory(std::nullopt);
    EXPECT_EQ(ns::sandbox::deviceDirectory(), home + "/device");
    EXPECT_FALSE(std::filesystem::exists(folder.file("device")));
    for (const std::string& made : { home, home + "/device", ns::sandbox::documentsDirectory(), ns::sandbox::cachesDirectory(),
             ns::sandbox::preferencesDirectory(), ns::sandbox::temporaryDirectory() })
        EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all) << made;
    ns::sandbox::setRoot(std::nullopt);
}

} // namespace
