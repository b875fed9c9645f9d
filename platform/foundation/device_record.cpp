/*
 * Keeps one process-wide record of what the device reports: identity strings, interface idiom and
 * scale, language, time zone, network settings and location. Every accessor takes the single mutex
 * and returns a copy, so readers on other threads see whole values. Defaults come from
 * resetLocked, which reads some of them from the host: uname, the host name, TZ, the /etc zone
 * files and two environment variables. When no Wi-Fi interface is configured, the first link-level
 * interface with a non-zero address is used instead.
 */
#include "platform/foundation/device_record.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace ns {

namespace {

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    // Unset and empty count alike as absent, so TZ="" falls through to the files.
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// The machine's own zone name: $TZ, else the zoneinfo file /etc/localtime points at, else
// /etc/timezone, else UTC.
std::string machineTimeZoneName()
{
    if (auto tz = environment("TZ")) {
        std::string_view name = *tz;
        // front() is reached only on a non-empty value, because environment never returns an empty
        // string. The leading ':' of the ":Zone" form is dropped, and a bare ":" leaves nothing,
        // so the files are tried.
        if (name.front() == ':')
            name.remove_prefix(1);
        if (!name.empty())
            return std::string(name);
    }
    std::error_code ec;
    // If /etc/localtime is not a symlink, ec is set and the files are tried next. A target ending
    // in "zoneinfo/Asia/Shanghai" yields "Asia/Shanghai".
    auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    constexpr std::string_view marker = "zoneinfo/";
    if (auto at = target.find(marker); !ec && at != std::string::npos)
        return target.substr(at + marker.size());
    // A missing file makes getline fail, which leads to "UTC".
    std::ifstream file("/etc/timezone");
    std::string line;
    if (std::getline(file, line) && !line.empty())
        return line;
    return "UTC";
}

std::string machineName()
{
    utsname names {};
    if (::uname(&names) != 0 || !*names.machine)
        return "unknown";
    return names.machine;
}

std::string hostName()
{
    char name[256] = {};
    // Passing one byte less than the buffer keeps a final zero from the zero-filled buffer, even
    // if the name is truncated without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0 || !*name)
        return "iPhone";
    return name;
}

} // namespace

DeviceRecord& DeviceRecord::current()
{
    // Never destroyed: threads that outlive static destruction still read it.
    static auto* record = new DeviceRecord;
    return *record;
}

DeviceRecord::DeviceRecord()
{
    // No lock is taken here, because no other thread can reach the record while the static is
    // still being initialised.
    resetLocked();
}

void DeviceRecord::reset()
{
    std::lock_guard lock(m_lock);
    // resetLocked assumes its caller already holds m_lock, or is the constructor.
    resetLocked();
}

void DeviceRecord::resetLocked()
{
    m_system_name = "iPhone OS";
    m_system_version = "5.1";
    m_model = "iPhone";
    m_name = hostName();
    m_machine = machineName();
    m_multitasking = true;
    m_idiom = UserInterfaceIdiom::Phone;
    m_screen_scale = 2;
    m_language = "zh-Hans";
    m_time_zone_name = machineTimeZoneName();
    // Left empty when the variable is unset, so wifiInterface falls back to the hardware scan.
    m_wifi_interface = environment("DIRU_WIFI_INTERFACE");
    m_fixed_hardware_address.reset();
    // Only the exact text "1" turns the override on; unset or any other value leaves it off.
    m_reachability_override = environment("DIRU_ASSUME_NETWORK") == "1";
    m_carrier = {};
    m_proxy_settings = {};
    m_location.reset();
}

std::string DeviceRecord::systemVersion() const
{
    std::lock_guard lock(m_lock);
    return m_system_version;
}

void DeviceRecord::setSystemVersion(std::string version)
{
    std::lock_guard lock(m_lock);
    m_system_version = std::move(version);
}

std::string DeviceRecord::systemName() const
{
    std::lock_guard lock(m_lock);
    return m_system_name;
}

void DeviceRecord::setSystemName(std::string name)
{
    std::lock_guard lock(m_lock);
    m_system_name = std::move(name);
}

std::string DeviceRecord::model() const
{
    std::lock_guard lock(m_lock);
    return m_model;
}

void DeviceRecord::setModel(std::string model)
{
    std::lock_guard lock(m_lock);
    m_model = std::move(model);
}

std::string DeviceRecord::name() const
{
    std::lock_guard lock(m_lock);
    return m_name;
}

void DeviceRecord::setName(std::string name)
{
    std::lock_guard lock(m_lock);
    m_name = std::move(name);
}

std::string DeviceRecord::machine() const
{
    std::lock_guard lock(m_lock);
    return m_machine;
}

void DeviceRecord::setMachine(std::string machine)
{
    std::lock_guard lock(m_lock);
    m_machine = std::move(machine);
}

bool DeviceRecord::isMultitaskingSupported() const
{
    std::lock_guard lock(m_lock);
    return m_multitasking;
}

void DeviceRecord::setMultitaskingSupported(bool supported)
{
    std::lock_guard lock(m_lock);
    m_multitasking = supported;
}

UserInterfaceIdiom DeviceRecord::userInterfaceIdiom() const
{
    std::lock_guard lock(m_lock);
    return m_idiom;
}

void DeviceRecord::setUserInterfaceIdiom(UserInterfaceIdiom idiom)
{
    std::lock_guard lock(m_lock);
    m_idiom = idiom;
}

double DeviceRecord::screenScale() const
{
    std::lock_guard lock(m_lock);
    return m_screen_scale;
}

void DeviceRecord::setScreenScale(double scale)
{
    std::lock_guard lock(m_lock);
    m_screen_scale = scale;
}

std::string DeviceRecord::language() const
{
    std::lock_guard lock(m_lock);
    return m_language;
}

void DeviceRecord::setLanguage(std::string language)
{
    std::lock_guard lock(m_lock);
    m_language = std::move(language);
}

std::string DeviceRecord::timeZoneName() const
{
    std::lock_guard lock(m_lock);
    return m_time_zone_name;
}

void DeviceRecord::setTimeZoneName(std::string name)
{
    std::lock_guard lock(m_lock);
    m_time_zone_name = std::move(name);
}

std::string DeviceRecord::wifiInterface() const
{
    {
        std::lock_guard lock(m_lock);
        if (m_wifi_interface)
            return *m_wifi_interface;
    }
    // The scan runs after the lock's scope closes, so getifaddrs never blocks other accessors.
    // Nothing is cached, so each call scans again.
    return firstHardwareInterface();
}

void DeviceRecord::setWifiInterface(std::optional<std::string> name)
{
    std::lock_guard lock(m_lock);
    m_wifi_interface = std::move(name);
}

std::optional<HardwareAddress> DeviceRecord::fixedHardwareAddress() const
{
    std::lock_guard lock(m_lock);
    return m_fixed_hardware_address;
}

void DeviceRecord::setFixedHardwareAddress(std::optional<HardwareAddress> address)
{
    std::lock_guard lock(m_lock);
    m_fixed_hardware_address = address;
}

bool DeviceRecord::reachabilityOverride() const
{
    std::lock_guard lock(m_lock);
    return m_reachability_override;
}

void DeviceRecord::setReachabilityOverride(bool assumeReachable)
{
    std::lock_guard lock(m_lock);
    m_reachability_override = assumeReachable;
}

Carrier DeviceRecord::carrier() const
{
    std::lock_guard lock(m_lock);
    return m_carrier;
}

void DeviceRecord::setCarrier(Carrier carrier)
{
    std::lock_guard lock(m_lock);
    m_carrier = std::move(carrier);
}

ProxySettings DeviceRecord::proxySettings() const
{
    std::lock_guard lock(m_lock);
    return m_proxy_settings;
}

void DeviceRecord::setProxySettings(ProxySettings settings)
{
    std::lock_guard lock(m_lock);
    m_proxy_settings = std::move(settings);
}

std::optional<Location> DeviceRecord::location() const
{
    std::lock_guard lock(m_lock);
    return m_location;
}

void DeviceRecord::setLocation(std::optional<Location> location)
{
    std::lock_guard lock(m_lock);
    m_location = location;
}

std::string firstHardwareInterface()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    // The list is freed on every return path, including an early return from inside the loop.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    // getifaddrs lists the link-level entries in interface-index order.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Keeps only link-layer (AF_PACKET) entries that carry an address and are not loopback.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Only 6-byte link addresses are considered.
        if (link->sll_halen != 6)
            continue;
        // An all-zero address is passed over; the first entry with any non-zero byte wins.
        bool zero = true;
        for (int i = 0; i < 6; ++i)
            zero = zero && link->sll_addr[i] == 0;
        if (!zero)
            return entry->ifa_name;
    }
    // Empty when getifaddrs fails or no entry qualifies.
    return {};
}

} // namespace ns
