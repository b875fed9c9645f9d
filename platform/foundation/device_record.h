// ns::DeviceRecord: the facts a phone knows about itself, as one configurable record.
//
// For: the device stand-in's answers to "what is this device": system name and version, model,
// the device's own name, idiom, screen scale, language, time zone, the hardware machine name,
// multitasking, which network interface plays the phone's Wi-Fi ("en0"), whether the network
// counts as reachable where this machine has no default route, the cellular carrier, the system
// proxy settings and the last known location.
// Not for: the application's own settings (user defaults) or anything the system writes.
// Rules:
//  - One record per process, `DeviceRecord::current()`. Every getter and setter is thread-safe.
//  - The defaults describe the phone the system was made for: "iPhone OS" "5.1", "iPhone", phone
//    idiom, scale 2, "zh-Hans", the machine's own time zone, multitasking supported. The device's
//    name is this machine's host name and the hardware machine name is `uname`'s, as the phone
//    answers both from its kernel. There is no SIM (every carrier code unset), no proxy and no
//    known location until a test or a setting gives one.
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
#include <vector>

namespace ns {

enum class UserInterfaceIdiom { Phone, Pad };

using HardwareAddress = std::array<uint8_t, 6>;

// The subscriber's cellular provider; a field is unset where the phone has no answer (no SIM).
struct Carrier {
    std::optional<std::string> mobileCountryCode;  // "460"
    std::optional<std::string> mobileNetworkCode;  // "00"
    std::optional<std::string> carrierName;
    std::optional<std::string> isoCountryCode;     // "cn"

    bool operator==(const Carrier&) const = default;
};

struct ProxyServer {
    std::string host;
    int port = 0;

    bool operator==(const ProxyServer&) const = default;
};

// The system's proxy settings as a network client reads them. Nothing set means direct.
struct ProxySettings {
    std::optional<ProxyServer> http;
    std::optional<ProxyServer> https;
    std::optional<std::string> autoConfigURL;  // a PAC script to ask instead
    std::vector<std::string> exceptions;       // host patterns reached directly
    std::optional<ProxyServer> socks;          // SOCKS5, for every scheme
    bool unavailable = false;                  // the settings cannot be read at all

    bool operator==(const ProxySettings&) const = default;
};

// The last fix the device knows of.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 0;  // metres
    double timestamp = 0;           // seconds since 1970

    bool operator==(const Location&) const = default;
};

class DeviceRecord final {
public:
    static DeviceRecord& current();

    std::string systemVersion() const;
    void setSystemVersion(std::string version);
    std::string systemName() const;
    void setSystemName(std::string name);
    std::string model() const;
    void setModel(std::string model);
    // The name the owner gave the device.
    std::string name() const;
    void setName(std::string name);
    // The hardware machine name: "iPhone3,1" on the phone, `uname`'s machine here.
    std::string machine() const;
    void setMachine(std::string machine);
    bool isMultitaskingSupported() const;
    void setMultitaskingSupported(bool supported);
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

    Carrier carrier() const;
    void setCarrier(Carrier carrier);
    ProxySettings proxySettings() const;
    void setProxySettings(ProxySettings settings);
    std::optional<Location> location() const;
    void setLocation(std::optional<Location> location);

    // Back to the defaults and the environment.
    void reset();

    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

private:
    DeviceRecord();
    void resetLocked();

    mutable std::mutex m_lock;
    std::string m_system_name;
    std::string m_system_version;
    std::string m_model;
    std::string m_name;
    std::string m_machine;
    bool m_multitasking = true;
    UserInterfaceIdiom m_idiom = UserInterfaceIdiom::Phone;
    double m_screen_scale = 2;
    std::string m_language;
    std::string m_time_zone_name;
    std::optional<std::string> m_wifi_interface;
    std::optional<HardwareAddress> m_fixed_hardware_address;
    bool m_reachability_override = false;
    Carrier m_carrier;
    ProxySettings m_proxy_settings;
    std::optional<Location> m_location;
};

// The first non-loopback interface with a six-byte, non-zero link-level address; empty when none.
std::string firstHardwareInterface();

} // namespace ns
