// ns::DeviceRecord: the facts a phone knows about itself, as one configurable record.
//
// For: the device stand-in's answers to "what is this device": system version, model, idiom,
// screen scale, language, time zone, which network interface plays the phone's Wi-Fi ("en0"),
// and whether the network counts as reachable where this machine has no default route.
// Not for: the application's own settings (user defaults) or anything the system writes.
// Rules:
//  - One record per process, `DeviceRecord::current()`. Every getter and setter is thread-safe.
//  - The defaults describe the phone the system was made for: "5.1", "iPhone", phone idiom,
//    scale 2, "zh-Hans", the machine's own time zone.
//  - The environment is read when the record is made and on `reset()`: $DIRU_WIFI_INTERFACE
//    names the Wi-Fi interface, $DIRU_ASSUME_NETWORK=1 sets the reachability override.
//  - Without a name set, the Wi-Fi interface is the first non-loopback interface that has a
//    six-byte link-level address, looked up at each ask (interfaces come and go).
//  - Tests change what they need and call `reset()` afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace ns {

enum class UserInterfaceIdiom { Phone, Pad };

using HardwareAddress = std::array<uint8_t, 6>;

class DeviceRecord final {
public:
    static DeviceRecord& current();

    std::string systemVersion() const;
    void setSystemVersion(std::string version);
    std::string model() const;
    void setModel(std::string model);
    UserInterfaceIdiom userInterfaceIdiom() const;
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    double screenScale() const;
    void setScreenScale(double scale);
    std::string language() const;
    void setLanguage(std::string language);
    std::string timeZoneName() const;
    void setTimeZoneName(std::string name);

    // The interface that plays "en0"; empty when there is none.
    std::string wifiInterface() const;
    // nullopt goes back to the first interface with a hardware address.
    void setWifiInterface(std::optional<std::string> name);
    // When set, the Wi-Fi interface's hardware address reads as this, whatever the machine has.
    std::optional<HardwareAddress> fixedHardwareAddress() const;
    void setFixedHardwareAddress(std::optional<HardwareAddress> address);

    // The general network counts as reachable over Wi-Fi even without a default route, so a
    // run on an offline machine still reaches services on the loopback interface.
    bool reachabilityOverride() const;
    void setReachabilityOverride(bool assumeReachable);

    // Back to the defaults and the environment.
    void reset();

    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

private:
    DeviceRecord();
    void resetLocked();

    mutable std::mutex m_lock;
    std::string m_system_version;
    std::string m_model;
    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    double m_screen_scale = 2;
    std::string m_language;
    std::string m_time_zone_name;
    std::optional<std::string> m_wifi_interface;
    std::optional<HardwareAddress> m_fixed_hardware_address;
    bool m_reachability_override = false;
};

// The first non-loopback interface with a six-byte, non-zero link-level address; empty when none.
std::string firstHardwareInterface();

} // namespace ns
