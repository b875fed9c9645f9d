// Reachability: one watched network target of the request library — a host name, an IPv4
// address, the internet as a whole (the zero address) or the link-local network that stands for
// local Wi-Fi — answering whether it is reachable and over which kind of network.
//
// For: switching WWAN-only bandwidth throttling on and off. Not for: name resolution or proving
// that a server answers.
// Rules:
//  - An object exists only with a platform target (the constructors answer nil otherwise), so
//    every status question has a target to read.
//  - Flags that cannot be read count as status 0, NO for every question and 0 for the flags.
//  - startNotifier posts "NetworkReachabilityChangedNotification" (object: this) on the run loop
//    that was current when it was called, whenever the target's flags change; the flags are not
//    passed on, observers ask again. stopNotifier must run on that same thread.
//  - The notifier does not keep the object: once the last owner lets go, nothing more is posted.
//  - Status queries may run on any thread.
#pragma once

#include "platform/foundation/object.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/reachability.h"

#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>

namespace http {

inline constexpr const char* NetworkReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

enum ReachabilityStatus : int {
    ReachabilityStatusNone = 0,
    ReachabilityStatusWWAN = 1,
    ReachabilityStatusWiFi = 2,
};

class Reachability final : public ns::Object {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
    // `address` as a socket address holds it: network byte order.
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    // "a.b.c.d", first octet first.
    static std::string makeAddressKey(in_addr address);

    ~Reachability() override;
    std::string_view className() const override { return "Reachability"; }
    // Equal when the keys are.
    bool isEqual(const ns::Object& other) const override;

    bool startNotifier();
    void stopNotifier();

    ReachabilityStatus networkStatusForFlags(net::ReachabilityFlags flags) const;
    ReachabilityStatus currentReachabilityStatus() const;
    bool isReachable() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    net::ReachabilityFlags reachabilityFlags() const;

    std::string key() const;
    void setKey(std::string key);

    struct Token { };
    Reachability(Token, std::shared_ptr<net::NetworkReachability> target);

private:
    std::optional<net::ReachabilityFlags> flags() const { return m_target->flags(); }

    const std::shared_ptr<net::NetworkReachability> m_target;
    mutable std::mutex m_key_lock;
    std::string m_key;
    std::shared_ptr<ns::RunLoop> m_notifier_loop;
};

} // namespace http
