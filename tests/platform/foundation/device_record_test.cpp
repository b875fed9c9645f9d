/*
 * Tests the process-wide DeviceRecord returned by DeviceRecord::current(). reset() restores
 * defaults and values taken from the system, reads the environment again, and discards every value
 * set through a setter. ScopedEnvironment sets or clears a variable for one scope, then restores
 * it and calls reset, so the record never keeps a test's environment. Each test calls reset first,
 * because the record is shared across tests.
 */
#include "platform/foundation/device_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using ns::DeviceRecord;

// Sets or clears an environment variable for the test's life, restoring it afterwards.
class ScopedEnvironment {
public:
    // Only the name pointer is kept, so the name must outlive the object. All callers pass string
    // literals.
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        // An unset variable leaves m_old empty, and the destructor then unsets the variable rather
        // than setting it to an empty string.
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
        // Reset after restoring the variable, so the shared record matches the environment that is
        // back in place.
        DeviceRecord::current().reset();
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DeviceRecordTest, DescribesThePhoneUntilChangedAndResets)
{
    auto& device = DeviceRecord::current();
    // Resets first, because earlier tests may have left changed values in the shared record.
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
    // reset drops every value set above, including the fixed hardware address.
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
        // Both guards are locals in the loop body. They are destroyed in reverse order at the end
        // of each pass, and each one restores its variable and resets the record.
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

TEST(DeviceRecordTest, CarrierProxyAndLocationAreUnsetUntilGiven)
{
    auto& device = DeviceRecord::current();
    device.reset();
    utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    char host[256] = {};
    // Passing one byte less than the buffer size, into a zero-filled buffer, guarantees a
    // terminating NUL even if the host name is truncated.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(device.systemName(), "iPhone OS");
    // Without overrides, machine and name come from uname and the host name.
    EXPECT_EQ(device.machine(), names.machine);
    EXPECT_EQ(device.name(), host);
    EXPECT_TRUE(device.isMultitaskingSupported());
    EXPECT_EQ(device.carrier(), ns::Carrier {});
    EXPECT_FALSE(device.carrier().mobileCountryCode);
    EXPECT_FALSE(device.carrier().mobileNetworkCode);
    EXPECT_EQ(device.proxySettings(), ns::ProxySettings {});
    EXPECT_FALSE(device.location());

    const ns::Carrier carrier { "460", "00", "中国移动", "cn" };
    const ns::ProxySettings proxy { ns::ProxyServer { "proxy.test", 8080 }, ns::ProxyServer { "secure-proxy.test", 8443 },
        "http://proxy.test/proxy.pac", { "*.local", "169.254/16" }, ns::ProxyServer { "socks.test", 1080 }, false };
    const ns::Location fix { 31.2304, 121.4737, 65, 1.7e9 };
    device.setMachine("iPhone3,1");
    device.setName("Test Phone");
    device.setMultitaskingSupported(false);
    device.setCarrier(carrier);
    device.setProxySettings(proxy);
    device.setLocation(fix);
    EXPECT_EQ(device.machine(), "iPhone3,1");
    EXPECT_EQ(device.name(), "Test Phone");
    EXPECT_FALSE(device.isMultitaskingSupported());
    EXPECT_EQ(device.carrier(), carrier);
    EXPECT_EQ(device.proxySettings(), proxy);
    EXPECT_EQ(device.location(), fix);

    // reset brings back the system-derived values and clears the carrier, proxy and location.
    device.reset();
    EXPECT_EQ(device.machine(), names.machine);
    EXPECT_TRUE(device.isMultitaskingSupported());
    EXPECT_EQ(device.carrier(), ns::Carrier {});
    EXPECT_EQ(device.proxySettings(), ns::ProxySettings {});
    EXPECT_FALSE(device.location());
}

} // namespace
