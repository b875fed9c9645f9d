// HostReachability: watches whether the device can reach the network, and over which link.
//
// For: the service client (one shared probe of the network in general, whose became-reachable
// notification replays pending work, and whose status the update loop asks) and the tip
// window (the current status). Not for: checking that a particular server answers.
// Rules:
//  - A probe watches from creation until it is destroyed. Its reports always arrive on the main
//    run loop, in the common modes, whichever thread created it: a probe scheduled on a
//    thread whose loop never runs would never hear anything.
//  - Every report posts "HostReachabilityDidBecomeReachable" or
//    "HostReachabilityDidBecomeUnreachable" (by the Reachable flag alone, even when nothing
//    changed since the last one) on the default notification center with the probe as
//    object, then tells the delegate, if it implements the matching method.
//  - `isReachable`, `currentReachabilityStatus` and `networkStatus` read the flags
//    synchronously and may be called from any thread. Unreadable flags read as not reachable.
//  - The shared probe is made once, under a lock, by whichever thread asks first; later host
//    arguments are ignored. A failed creation is not kept, so the next call tries again.
#pragma once

#include "platform/foundation/object.h"
#include "platform/net/reachability.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace base {

enum NetworkStatus : long {
    NotReachable = 0,
    ReachableViaWiFi = 1,  // or any other link that is not cellular
    ReachableViaWWAN = 2,
};

inline constexpr const char* HostReachabilityDidBecomeReachable = "HostReachabilityDidBecomeReachable";
inline constexpr const char* HostReachabilityDidBecomeUnreachable = "HostReachabilityDidBecomeUnreachable";

// Both methods are optional: a delegate answers which ones it implements.
class HostReachabilityDelegate {
public:
    virtual ~HostReachabilityDelegate() = default;
    virtual bool implementsNetworkDidBecameReachable() const { return false; }
    virtual void networkDidBecameReachable() { }
    virtual bool implementsNetworkDidBecameUnreachable() const { return false; }
    virtual void networkDidBecameUnreachable() { }
};

class HostReachability final : public ns::Object {
public:
    // The shared probe, made for `host` when there is none yet.
    static std::shared_ptr<HostReachability> networkReachabilityWithHost(std::string_view host);
    // The shared probe's status; makes the probe for the empty host when there is none yet.
    static NetworkStatus networkStatus();
    static NetworkStatus networkStatusForFlags(net::ReachabilityFlags flags);

    // The empty host watches the network in general (0.0.0.0), an IPv4 address text watches
    // that address, anything else the host name. nil when the watch cannot be set up.
    static std::shared_ptr<HostReachability> initWithHost(std::string_view host);

    ~HostReachability() override;

    std::string_view className() const override { return "HostReachability"; }
    // "<host> reachability"
    std::string description() const override;

    bool isReachable() const;
    NetworkStatus currentReachabilityStatus() const;
    // The cellular operator's code: 1 before system version 4.0, else 2, since this device
    // offers no cellular provider information.
    long carrierType() const;

    std::string host() const;
    void setHost(std::string host);
    std::shared_ptr<HostReachabilityDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<HostReachabilityDelegate>& delegate);

    // The platform's reachability target being watched.
    const std::shared_ptr<net::NetworkReachability>& reachability() const { return m_reachability; }

    struct Token { };
    HostReachability(Token, std::shared_ptr<net::NetworkReachability> reachability, std::string host);

private:
    void reachabilityChanged(net::ReachabilityFlags flags);

    const std::shared_ptr<net::NetworkReachability> m_reachability;
    mutable std::mutex m_lock;
    std::string m_host;
    std::weak_ptr<HostReachabilityDelegate> m_delegate;
};

} // namespace base
