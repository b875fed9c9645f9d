// The kit's two reachability probes over the platform's reachability service.
//
// CROSDKReachability (sign-on side): keyed by host name or address, equal when the keys are;
// its notifier reports on the run loop of the thread that started it by posting
// "CROSDKReachabilityChangedNotification" with the probe; observers ask it for the status.
// CMAReachability (statistics reporter): its notifier reports on a serial queue of its own,
// calls its reachable or unreachable block there and posts "kReachabilityChangedNotification" on
// the main queue; while notifying it keeps itself alive. stopNotifier lets it go without waiting
// for a report already under way on its queue, which holds the probe until it returns.
// Status: 0 not reachable, 1 over the cellular network, 2 over Wi-Fi. Unreadable flags count
// as not reachable.
#pragma once

#include "platform/foundation/object.h"
#include "platform/net/reachability.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>

namespace ns {
class RunLoop;
namespace dispatch {
class Queue;
}
}

namespace corvo {

inline constexpr const char* CROSDKReachabilityChangedNotification = "CROSDKReachabilityChangedNotification";
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";
inline constexpr const char* CROSDKInternetConnectionKey = "CROSDKInternetConnection";
inline constexpr const char* CROSDKLocalWiFiConnectionKey = "CROSDKLocalWiFiConnection";

enum CRNetworkStatus : long { CRNotReachable = 0, CRReachableViaWWAN = 1, CRReachableViaWiFi = 2 };

class CROSDKReachability final : public ns::Object {
public:
    static bool accessInstanceVariablesDirectly() { return false; }

    // nil when the platform makes no reference.
    static std::shared_ptr<CROSDKReachability> reachabilityWithHostName(std::string_view hostName);
    static std::shared_ptr<CROSDKReachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<CROSDKReachability> reachabilityForInternetConnection();
    static std::shared_ptr<CROSDKReachability> reachabilityForLocalWiFi();
    // The dotted text of an address held in network order.
    static std::string makeAddressKey(uint32_t address);

    struct Token { };
    CROSDKReachability(Token, std::shared_ptr<net::NetworkReachability> reference);
    ~CROSDKReachability() override;

    std::string_view className() const override { return "CROSDKReachability"; }
    bool isEqual(const ns::Object& other) const override;
    size_t hash() const override;

    // Reports on the calling thread's run loop in the default mode.
    bool startNotifier();
    // Stops the reports, on whichever loop they were scheduled.
    void stopNotifier();

    CRNetworkStatus networkStatusForFlags(net::ReachabilityFlags flags) const;
    CRNetworkStatus currentReachabilityStatus() const;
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

    // The platform reference; tests take it away to see the probe's checks.
    std::shared_ptr<net::NetworkReachability>& reachabilityRef() { return m_ref; }

private:
    // The flags, or nullopt after reporting a missing reference under `query`'s name.
    std::optional<net::ReachabilityFlags> readFlags(const char* missing) const;

    std::shared_ptr<net::NetworkReachability> m_ref;
    std::shared_ptr<ns::RunLoop> m_loop; // where the notifier was scheduled
    mutable std::mutex m_key_lock;
    std::string m_key;
};

class CMAReachability final : public ns::Object {
public:
    using Block = std::function<void(const std::shared_ptr<CMAReachability>&)>;

    static std::shared_ptr<CMAReachability> reachabilityWithHostname(std::string_view hostName);
    static std::shared_ptr<CMAReachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<CMAReachability> reachabilityForInternetConnection();
    static std::shared_ptr<CMAReachability> reachabilityForLocalWiFi();

    struct Token { };
    CMAReachability(Token, std::shared_ptr<net::NetworkReachability> reference);
    ~CMAReachability() override;

    std::string_view className() const override { return "CMAReachability"; }

    // Reports on a serial queue of the probe's own; the probe keeps itself until stopNotifier,
    // and a report under way keeps it until that report returns.
    bool startNotifier();
    void stopNotifier();

    bool isReachableWithFlags(net::ReachabilityFlags flags) const;
    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const { return connectionRequired(); }
    bool connectionRequired() const;
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    long currentReachabilityStatus() const;
    net::ReachabilityFlags reachabilityFlags() const;
    std::string currentReachabilityString() const;
    std::string currentReachabilityFlags() const;
    void reachabilityChanged(net::ReachabilityFlags flags);

    bool reachableOnWWAN() const { return m_reachable_on_wwan; }
    void setReachableOnWWAN(bool on) { m_reachable_on_wwan = on; }
    void setReachableBlock(Block block);
    void setUnreachableBlock(Block block);
    const std::shared_ptr<ns::dispatch::Queue>& reachabilitySerialQueue() const { return m_queue; }
    bool holdsItself() const;

    std::shared_ptr<net::NetworkReachability>& reachabilityRef() { return m_ref; }

private:
    std::shared_ptr<net::NetworkReachability> m_ref;
    std::shared_ptr<ns::dispatch::Queue> m_queue;
    std::atomic<bool> m_reachable_on_wwan { true };
    mutable std::mutex m_lock; // the blocks and the self reference
    Block m_reachable_block;
    Block m_unreachable_block;
    std::shared_ptr<CMAReachability> m_reachability_object;
};

} // namespace corvo
