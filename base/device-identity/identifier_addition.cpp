/*
 * Derives device identifiers from the link-level hardware address of the Wi-Fi interface the
 * device record names, or from a fixed address the record supplies. The address is found by
 * turning the interface name into an index and then scanning the kernel's interface list for the
 * packet-family entry with that index; the identifiers are MD5 hex digests of that address text,
 * alone or followed by the main bundle's identifier.
 */
#include "base/device-identity/identifier_addition.h"

#include "base/device-identity/md5_addition.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <optional>
#include <sys/socket.h>

namespace base {

namespace {

void printFailure(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::shared_ptr<ns::String> addressText(const ns::HardwareAddress& bytes)
{
    return ns::str(ns::format("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]));
}

// The link-level address of the interface at `index`, from the kernel's interface list.
std::optional<ns::HardwareAddress> linkAddress(unsigned index)
{
    ifaddrs* list = nullptr;
    // Cleared first so the message choice below reads the error from this call only.
    errno = 0;
    if (::getifaddrs(&list) != 0) {
        printFailure(errno == ENOMEM ? "Could not allocate memory. error!" : "Error: sysctl, take 1");
        return std::nullopt;
    }
    std::optional<ns::HardwareAddress> found;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Only an entry whose index matches and whose address holds at least six bytes qualifies;
        // the loop stops at the first one.
        if (static_cast<unsigned>(link->sll_ifindex) != index || link->sll_halen < 6)
            continue;
        found.emplace();
        std::copy(link->sll_addr, link->sll_addr + 6, found->begin());
    }
    ::freeifaddrs(list);
    if (!found)
        printFailure("Error: sysctl, take 2");
    return found;
}

} // namespace

std::shared_ptr<ns::String> IdentifierAddition::macaddress()
{
    auto& device = ns::DeviceRecord::current();
    if (auto fixed = device.fixedHardwareAddress())
        return addressText(*fixed);
    std::string name = device.wifiInterface();
    // An empty name is treated like an unknown one: index 0, which if_nametoindex also returns on
    // failure.
    unsigned index = name.empty() ? 0 : ::if_nametoindex(name.c_str());
    if (index == 0) {
        printFailure("Error: if_nametoindex error");
        return nullptr;
    }
    auto bytes = linkAddress(index);
    return bytes ? addressText(*bytes) : nullptr;
}

std::shared_ptr<ns::String> IdentifierAddition::uniqueDeviceIdentifier()
{
    auto address = macaddress();
    if (!address)
        return nullptr;
    auto bundleIdentifier = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier");
    return MD5Addition::stringFromMD5(ns::format("%@%@", address, bundleIdentifier));
}

std::shared_ptr<ns::String> IdentifierAddition::uniqueGlobalDeviceIdentifier()
{
    auto address = macaddress();
    return address ? MD5Addition::stringFromMD5(address->utf8()) : nullptr;
}

} // namespace base
