// Where the sandbox lives when the environment names no folder for it.
#include "platform/foundation/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

} // namespace
