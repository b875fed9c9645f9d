/*
 * Gathers device and application facts from the main bundle, the platform's device record, the
 * main screen and Linux system calls. Each fact is a stateless static query that answers an empty
 * or zero value when its source is missing or fails. The reachability probe wraps a platform
 * reachability reference: its factories build it for a host name or an address, startNotifier
 * posts ReachabilityChangedNotification with the probe as object on each callback, and
 * currentReachabilityStatus turns the reference's flags into a NetworkStatus.
 * getInternetConnection ties the two together by asking the internet-connection probe for its
 * status.
 */
#include "stats/mob_stat_device_info.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/screen.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>

namespace stats {

namespace {

// Answers "" when there is no main bundle, no entry for `key`, or an entry that is not a string.
std::string infoString(std::string_view key)
{
    auto bundle = ns::Bundle::mainBundle();
    auto value = bundle ? ns::as<ns::String>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
    return value ? value->utf8() : std::string();
}

// Uppercase hex, two digits per byte, joined by colons: the bytes {0x0a, 0x1b} give "0A:1B", and a
// length of 0 gives "". `part` holds the two digits and the terminator.
std::string formatAddress(const uint8_t* bytes, size_t length)
{
    std::string text;
    char part[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, "%02X", bytes[i]);
        if (i)
            text += ':';
        text += part;
    }
    return text;
}

} // namespace

void VavarMobStatDeviceInfo::printAppInfo()
{
    auto bundle = ns::Bundle::mainBundle();
    if (bundle)
        (void)bundle->infoDictionary();
}

// A fixed hardware address from the device record wins. Otherwise the interface list is scanned
// for a packet-family entry whose name equals the Wi-Fi interface and whose address is
// Ethernet-type and six bytes long; the first such entry is formatted.
std::string VavarMobStatDeviceInfo::getMacAddress()
{
    auto& device = ns::DeviceRecord::current();
    if (auto fixed = device.fixedHardwareAddress())
        return formatAddress(fixed->data(), fixed->size());
    const std::string name = device.wifiInterface();
    if (name.empty())
        return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string text;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || name != entry->ifa_name)
            continue;
        auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
            continue;
        text = formatAddress(link->sll_addr, link->sll_halen);
        break;
    }
    // Reached on every path once getifaddrs succeeded, whether or not an entry matched.
    freeifaddrs(list);
    return text;
}

// The country code comes first and counts as "" when missing: country "310" with network "260"
// gives "310260", and no country code gives just "260".
std::optional<std::string> VavarMobStatDeviceInfo::getNOP()
{
    auto carrier = ns::DeviceRecord::current().carrier();
    if (!carrier.mobileNetworkCode)
        return std::nullopt;
    return carrier.mobileCountryCode.value_or("") + *carrier.mobileNetworkCode;
}

// Points times scale gives pixels: bounds of 320 by 480 at scale 2 give 640 by 960.
ScreenSize VavarMobStatDeviceInfo::getScreenResolution()
{
    auto& screen = ui::Screen::mainScreen();
    auto bounds = screen.bounds();
    const double scale = screen.scale();
    return { static_cast<float>(bounds.size.width * scale), static_cast<float>(bounds.size.height * scale) };
}

std::string VavarMobStatDeviceInfo::getBundleIdentifier() { return infoString("CFBundleIdentifier"); }
std::string VavarMobStatDeviceInfo::getBundleVersion() { return infoString("CFBundleVersion"); }

// WWAN, not reachable and a probe that could not be created all give "".
std::string VavarMobStatDeviceInfo::getInternetConnection()
{
    auto probe = VavarMobStatReachability::reachabilityForInternetConnection();
    return probe && probe->currentReachabilityStatus() == ReachableViaWiFi ? "wifi" : "";
}

std::string VavarMobStatDeviceInfo::platform()
{
    return ns::DeviceRecord::current().machine();
}

// The RAM total counts units of mem_unit bytes. It is widened before the multiply so that it
// cannot wrap where unsigned long is 32 bits. The answer is "" when sysinfo fails.
std::string VavarMobStatDeviceInfo::memory()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return {};
    return std::to_string(static_cast<unsigned long long>(info.totalram) * info.mem_unit);
}

// Exact match only; a machine string missing from the table is returned unchanged.
std::string VavarMobStatDeviceInfo::modelType()
{
    static constexpr std::pair<std::string_view, std::string_view> Names[] = {
        { "iPhone1,1", "iPhone 1G" }, { "iPhone1,2", "iPhone 3G" }, { "iPhone2,1", "iPhone 3GS" },
        { "iPhone3,1", "iPhone 4" }, { "iPod1,1", "iPod Touch 1G" }, { "iPod2,1", "iPod Touch 2G" },
        { "iPod3,1", "iPod Touch 3G" }, { "iPod4,1", "iPod Touch 4G" }, { "iPad1,1", "iPad" },
        { "iPad2,1", "iPad 2 (WiFi)" }, { "iPad2,2", "iPad 2 (GSM)" }, { "iPad2,3", "iPad 2 (CDMA)" },
        { "i386", "Simulator" },
    };
    const std::string machine = platform();
    for (const auto& [hardware, name] : Names) {
        if (machine == hardware)
            return std::string(name);
    }
    return machine;
}

// Blocks times block size, divided by 2^30 and rounded: 15,000,000 blocks of 4096 bytes are
// 61,440,000,000 bytes, or 57.2, so 57. The answer is 0 when statfs fails.
int VavarMobStatDeviceInfo::totalDiskSpace()
{
    struct statfs info {};
    if (statfs(ns::sandbox::documentsDirectory().c_str(), &info) != 0)
        return 0;
    return static_cast<int>(std::round(static_cast<double>(info.f_blocks) * static_cast<double>(info.f_bsize) / 1073741824.0));
}

std::string VavarMobStatDeviceInfo::systemVersion()
{
    return ns::DeviceRecord::current().systemVersion();
}

std::optional<ns::Location> VavarMobStatDeviceInfo::currentLocation()
{
    return ns::DeviceRecord::current().location();
}

// The public empty Token lets the factories build the probe through std::make_shared.
VavarMobStatReachability::VavarMobStatReachability(Token, std::shared_ptr<net::NetworkReachability> ref, bool localWiFi)
    : m_ref(std::move(ref))
    , m_local_wifi(localWiFi)
{
}

VavarMobStatReachability::~VavarMobStatReachability()
{
    stopNotifier();
}

// Answers false when there is no reference, when the callback is refused, or when scheduling
// fails. The probe must already be owned by a shared_ptr for shared_from_this. The callback holds
// only a weak pointer, so it does not keep the probe alive.
bool VavarMobStatReachability::startNotifier()
{
    if (!m_ref)
        return false;
    std::weak_ptr<VavarMobStatReachability> weak = std::static_pointer_cast<VavarMobStatReachability>(shared_from_this());
    bool set = m_ref->setCallback([weak](net::ReachabilityFlags) {
        auto self = weak.lock();
        if (!self) {
            ns::assertFail("VavarMobStatReachability", 86);
            return;
        }
        ns::NotificationCenter::defaultCenter()->postNotification(ReachabilityChangedNotification, self);
    });
    if (!set)
        return false;
    // Remembered so stopNotifier unschedules from the same run loop; notifications arrive on the
    // thread that called this.
    m_loop = ns::RunLoop::current();
    return m_ref->scheduleWithRunLoop(m_loop, ns::DefaultRunLoopMode);
}

// Clearing m_loop makes a second call, such as the destructor's after an explicit stop, do nothing
// more.
void VavarMobStatReachability::stopNotifier()
{
    if (m_ref && m_loop)
        m_ref->unscheduleFromRunLoop(m_loop, ns::DefaultRunLoopMode);
    m_loop = nullptr;
}

// nullptr when the platform cannot create a reference; the same holds for the address factory.
std::shared_ptr<VavarMobStatReachability> VavarMobStatReachability::reachabilityWithHostName(std::string_view hostName)
{
    auto ref = net::NetworkReachability::createWithName(hostName);
    return ref ? std::make_shared<VavarMobStatReachability>(Token {}, ref, false) : nullptr;
}

std::shared_ptr<VavarMobStatReachability> VavarMobStatReachability::reachabilityWithAddress(in_addr address)
{
    auto ref = net::NetworkReachability::createWithAddress(address);
    return ref ? std::make_shared<VavarMobStatReachability>(Token {}, ref, false) : nullptr;
}

std::shared_ptr<VavarMobStatReachability> VavarMobStatReachability::reachabilityForInternetConnection()
{
    return reachabilityWithAddress(in_addr { 0 });
}

// The flag makes currentReachabilityStatus use localWiFiStatusForFlags.
std::shared_ptr<VavarMobStatReachability> VavarMobStatReachability::reachabilityForLocalWiFi()
{
    in_addr address {};
    address.s_addr = htonl(0xA9FE0000); // 169.254.0.0
    auto probe = reachabilityWithAddress(address);
    if (probe)
        probe->m_local_wifi = true;
    return probe;
}

NetworkStatus VavarMobStatReachability::localWiFiStatusForFlags(net::ReachabilityFlags flags)
{
    return (flags & net::ReachabilityFlagsReachable) && (flags & net::ReachabilityFlagsIsDirect) ? ReachableViaWiFi : NotReachable;
}

// Flags are checked in order. Reachable with WWAN gives ReachableViaWWAN. Reachable without
// ConnectionRequired gives ReachableViaWiFi. Reachable and ConnectionRequired with
// ConnectionOnTraffic still gives ReachableViaWiFi, but adding InterventionRequired to that makes
// it NotReachable.
NetworkStatus VavarMobStatReachability::networkStatusForFlags(net::ReachabilityFlags flags)
{
    if (!(flags & net::ReachabilityFlagsReachable))
        return NotReachable;
    if (flags & net::ReachabilityFlagsIsWWAN)
        return ReachableViaWWAN;
    if (!(flags & net::ReachabilityFlagsConnectionRequired))
        return ReachableViaWiFi;
    if ((flags & (net::ReachabilityFlagsConnectionOnDemand | net::ReachabilityFlagsConnectionOnTraffic)) && !(flags & net::ReachabilityFlagsInterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

// False also when the flags cannot be read.
bool VavarMobStatReachability::connectionRequired() const
{
    if (!m_ref) {
        ns::assertFail("VavarMobStatReachability", 246);
        return false;
    }
    auto flags = m_ref->flags();
    return flags && (*flags & net::ReachabilityFlagsConnectionRequired);
}

NetworkStatus VavarMobStatReachability::currentReachabilityStatus() const
{
    if (!m_ref) {
        ns::assertFail("VavarMobStatReachability", 257);
        return NotReachable;
    }
    auto flags = m_ref->flags();
    // Flags that cannot be read count as NotReachable.
    if (!flags)
        return NotReachable;
    return m_local_wifi ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

} // namespace stats
