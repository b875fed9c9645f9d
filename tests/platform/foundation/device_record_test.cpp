#include "platform/foundation/device_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using ns::DeviceRecord;

// Sets or clears an environment variable for the test's life, restoring it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
        DeviceRecord::current().reset();
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DeviceRecordTest, DescribesThePhoneUntilChangedAndResets)
{
    auto& device = DeviceRecord::current();
    device.reset();
    EXPECT_EQ(device.systemVersion(), "5.1");
    EXPECT_EQ(device.model(), "iPhone");
    EXPECT_EQ(device.userInterfaceIdiom(), ns::UserInterfaceIdiom::Phone);
    EXPECT_EQ(device.screenScale(), 2);
    EXPECT_EQ(device.language(), "zh-Hans");
    EXPECT_FALSE(device.timeZoneName().empty());
    EXPECT_FALSE(device.fixedHardwareAddress());

    device.setSystemVersion("6.0");
    device.setScreenScale(1);
    device.setFixedHardwareAddress(ns::HardwareAddress { 1, 2, 3, 4, 5, 6 });
    device.setWifiInterface("test0");
    EXPECT_EQ(device.systemVersion(), "6.0");
    EXPECT_EQ(device.screenScale(), 1);
    EXPECT_EQ(device.wifiInterface(), "test0");
    device.reset();
    EXPECT_EQ(device.systemVersion(), "5.1");
    EXPECT_FALSE(device.fixedHardwareAddress());
}

TEST(DeviceRecordTest, EnvironmentIsReadOnReset)
{
    struct Case {
        const char* wifi;
        const char* assume;
        std::string expectedWifi;  // empty: the first interface with a hardware address
        bool expectedOverride;
    } cases[] = {
        { nullptr, nullptr, "", false },
        { "wlan7", "1", "wlan7", true },
        { "", "0", "", false },
        { nullptr, "yes", "", false },
    };
    for (const auto& c : cases) {
        ScopedEnvironment wifi("DIRU_WIFI_INTERFACE", c.wifi);
        ScopedEnvironment assume("DIRU_ASSUME_NETWORK", c.assume);
        DeviceRecord::current().reset();
        std::string expected = c.expectedWifi.empty() ? ns::firstHardwareInterface() : c.expectedWifi;
        EXPECT_EQ(DeviceRecord::current().wifiInterface(), expected) << (c.wifi ? c.wifi : "(unset)");
        EXPECT_EQ(DeviceRecord::current().reachabilityOverride(), c.expectedOverride) << (c.assume ? c.assume : "(unset)");
    }
    // A name set in code wins until it is cleared.
    DeviceRecord::current().setWifiInterface("eth9");
    EXPECT_EQ(DeviceRecord::current().wifiInterface(), "eth9");
    DeviceRecord::current().setWifiInterface(std::nullopt);
    EXPECT_EQ(DeviceRecord::current().wifiInterface(), ns::firstHardwareInterface());
}

} // namespace
