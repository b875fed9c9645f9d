/*
 * Answers routing questions from the kernel's own state: whether an interface is up with its link
 * (a flags ioctl on a datagram socket), whether an IPv4 or IPv6 default route leaves through such
 * an interface (parsing /proc/net/route and /proc/net/ipv6_route line by line), and how an IPv4
 * address would be routed (connect a datagram socket, then match the chosen source address against
 * getifaddrs). Each call opens and closes its own sockets, files and interface list, so calls
 * share no state.
 */
#include "platform/net/network_interfaces.h"

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <net/route.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace net::interfaces {

namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so it is closed once. A
// failed socket() leaves fd() negative, which callers check.
class Socket {
public:
    Socket(int family, int type) : m_fd(::socket(family, type | SOCK_CLOEXEC, 0)) { }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)>;

InterfaceList interfaceList()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        list = nullptr;
    return { list, &::freeifaddrs };
}

bool isRunning(unsigned flags)
{
    return (flags & IFF_UP) && (flags & IFF_RUNNING);
}

// Fields are hex, e.g. destination 00000000, mask 00000000 and flags 0003 (RTF_UP set) make a
// default route; a line with too few fields fails extraction and is skipped.
bool isDefaultIPv4Line(const std::string& line, std::string& interface)
{
    std::istringstream fields(line);
    std::string destination, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> interface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
        return false;
    unsigned long routeFlags = std::strtoul(flags.c_str(), nullptr, 16);
    return std::strtoul(destination.c_str(), nullptr, 16) == 0 && std::strtoul(mask.c_str(), nullptr, 16) == 0
        && (routeFlags & RTF_UP) && !(routeFlags & RTF_REJECT);
}

bool isDefaultIPv6Line(const std::string& line, std::string& interface)
{
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use, flags;
    if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refcnt >> use >> flags >> interface))
        return false;
    unsigned long routeFlags = std::strtoul(flags.c_str(), nullptr, 16);
    // This table has no header line; an all-zero destination with prefix length 00 is ::/0.
    return destination.find_first_not_of('0') == std::string::npos && prefix == "00"
        && (routeFlags & RTF_UP) && !(routeFlags & RTF_REJECT);
}

} // namespace

bool isInterfaceRunning(const std::string& name)
{
    // The name must leave room for the terminating NUL, which the zeroed ifreq supplies after the
    // copy.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    Socket socket(AF_INET, SOCK_DGRAM);
    if (socket.fd() < 0)
        return false;
    ifreq request {};
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (::ioctl(socket.fd(), SIOCGIFFLAGS, &request) != 0)
        return false;
    // Cast through unsigned short so a negative short does not sign-extend into the high bits.
    return isRunning(static_cast<unsigned short>(request.ifr_flags));
}

std::optional<bool> hasDefaultRoute()
{
    // /proc/net follows the reading process's network namespace.
    bool readable = false;
    std::string line, interface;
    std::ifstream ipv4("/proc/net/route");
    if (ipv4 && std::getline(ipv4, line)) { // the header
        readable = true;
        while (std::getline(ipv4, line)) {
            if (isDefaultIPv4Line(line, interface) && isInterfaceRunning(interface))
                return true;
        }
    }
    std::ifstream ipv6("/proc/net/ipv6_route");
    if (ipv6) {
        readable = true;
        while (std::getline(ipv6, line)) {
            if (isDefaultIPv6Line(line, interface) && isInterfaceRunning(interface))
                return true;
        }
    }
    // nullopt only when neither table opened (or the IPv4 one lacked even its header); readable
    // tables without a match answer false.
    if (!readable)
        return std::nullopt;
    return false;
}

std::optional<AddressRoute> routeToAddress(in_addr address)
{
    Socket socket(AF_INET, SOCK_DGRAM);
    if (socket.fd() < 0)
        return std::nullopt;
    // Connecting a datagram socket sends nothing: it only asks the kernel for the route.
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    target.sin_addr = address;
    AddressRoute route;
    // A failed connect means no route: all three answers stay false, which is not the same as
    // nullopt.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return route;
    sockaddr_in source {};
    socklen_t length = sizeof source;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&source), &length) != 0)
        return route;

    route.reachable = true;
    route.local = (ntohl(address.s_addr) >> 24) == 127;
    auto list = interfaceList();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (own.s_addr == address.s_addr)
            route.local = true;
        if (own.s_addr != source.sin_addr.s_addr)
            continue;
        // The interface the kernel would send from decides whether the route is usable now.
        route.reachable = isRunning(entry->ifa_flags);
        if (entry->ifa_netmask) {
            in_addr_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
            route.direct = (own.s_addr & mask) == (address.s_addr & mask);
        }
    }
    // Own addresses need no gateway, so they count as direct.
    if (route.local)
        route.direct = true;
    return route;
}

} // namespace net::interfaces
