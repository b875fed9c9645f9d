// What the kernel says about this machine's links, as reachability needs it: is there a way
// out (a default route through an interface that is up and has its link), and how would a
// given IPv4 address be reached. Reads the calling thread's network namespace; no caching,
// so every answer is current. Pure readings; any thread.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>

namespace net::interfaces {

// Whether the named interface is administratively up and has its link (IFF_UP and IFF_RUNNING).
bool isInterfaceRunning(const std::string& name);

// Whether an IPv4 or IPv6 default route leaves through a running interface; nullopt when the
// routing tables cannot be read at all.
std::optional<bool> hasDefaultRoute();

struct AddressRoute {
    bool reachable = false;  // a route exists and leaves through a running interface
    bool local = false;      // the address is this machine's own (loopback included)
    bool direct = false;     // on a directly attached network, no gateway between
};

// How the kernel would route to `address`; nullopt when the question cannot be asked
// (no socket could be made).
std::optional<AddressRoute> routeToAddress(in_addr address);

} // namespace net::interfaces
