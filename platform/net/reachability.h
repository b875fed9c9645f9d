// net::NetworkReachability: whether this device can reach a target (an IPv4 address, the zero
// address standing for the network in general, or a host name), and reports when that changes.
//
// For: telling the application whether it is worth trying to talk to the network, and over
// which kind of link. Not for: name resolution or connecting (a reachable answer does not
// promise that a host answers).
// Rules:
//  - `flags()` reads the kernel's interfaces and routes synchronously, from any thread:
//    the zero address is reachable when a default route leaves through an interface that is
//    up and has its link; an address is reachable when the kernel has a working route to it
//    (its own and loopback addresses add IsLocalAddress, on-link ones IsDirect); a host name
//    is reachable when the network in general is (no name lookup happens here).
//    The device record's reachability override makes every target reachable at least over
//    Wi-Fi. This machine has no cellular link, so IsWWAN is never set by the kernel's reading.
//  - A scheduled target watches the kernel's link, address and route announcements (a
//    netlink socket) on its run loop and calls its callback there with the new flags whenever
//    they differ from the last ones reported.
//  - A target bound to a serial dispatch queue instead watches the same announcements on a
//    thread of its own and calls its callback on that queue.
//  - `testing::setReachabilityFlags` sets the answer for every target and reports it to every
//    scheduled or bound callback, on its run loop or queue, once per call.
//  - Destroying a target (or unscheduling it) stops its reports; a report already posted
//    to the loop is dropped.
#pragma once

#include "platform/foundation/run_loop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ns {
class FileDescriptorSource;
namespace dispatch {
class Queue;
}
}

namespace net {

using ReachabilityFlags = uint32_t;

// The platform's flag bits.
inline constexpr ReachabilityFlags ReachabilityFlagsTransientConnection = 0x1;
inline constexpr ReachabilityFlags ReachabilityFlagsReachable = 0x2;
inline constexpr ReachabilityFlags ReachabilityFlagsConnectionRequired = 0x4;
inline constexpr ReachabilityFlags ReachabilityFlagsConnectionOnTraffic = 0x8;
inline constexpr ReachabilityFlags ReachabilityFlagsInterventionRequired = 0x10;
inline constexpr ReachabilityFlags ReachabilityFlagsConnectionOnDemand = 0x20;
inline constexpr ReachabilityFlags ReachabilityFlagsIsLocalAddress = 0x10000;
inline constexpr ReachabilityFlags ReachabilityFlagsIsDirect = 0x20000;
inline constexpr ReachabilityFlags ReachabilityFlagsIsWWAN = 0x40000;

class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
public:
    using Callback = std::function<void(ReachabilityFlags)>;

    // The zero address stands for the network in general.
    static std::shared_ptr<NetworkReachability> createWithAddress(in_addr address);
    // nil for an empty name.
    static std::shared_ptr<NetworkReachability> createWithName(std::string_view hostName);

    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    // The target: an address, or a host name.
    const std::optional<in_addr>& address() const { return m_address; }
    const std::string& hostName() const { return m_host_name; }

    // nullopt when the flags cannot be read.
    std::optional<ReachabilityFlags> flags() const;

    // An empty callback removes it. Answers true.
    bool setCallback(Callback callback);
    // Starts watching on `loop` in `mode` (call again to add modes on the same loop).
    // False when the watch cannot be set up, or for a second loop.
    bool scheduleWithRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view mode);
    // Stops watching. False when the target is not scheduled on `loop`.
    bool unscheduleFromRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view mode);
    // Starts watching with reports on `queue`; nil stops. False when the watch cannot be set up
    // or the target is scheduled on a run loop.
    bool setDispatchQueue(const std::shared_ptr<ns::dispatch::Queue>& queue);

    struct Token { };
    NetworkReachability(Token, std::optional<in_addr> address, std::string hostName);

private:
    friend void deliverTestReport(const std::shared_ptr<NetworkReachability>&, std::optional<ReachabilityFlags>);

    ReachabilityFlags readFlags() const;
    void linkChanged();
    void report(ReachabilityFlags flags);
    // Posts a report to the loop: `flags`, or the flags read when it runs.
    void postReport(std::optional<ReachabilityFlags> flags);
    void unscheduleLocked();
    // Stops the queue watch; releases `lock` while its thread ends.
    void unbindQueueLocked(std::unique_lock<std::mutex>& lock);
    // The kernel's announcements arrived: drain them and report flags that changed.
    void linkChangedOn(int fd);

    const std::optional<in_addr> m_address;
    const std::string m_host_name;

    mutable std::mutex m_mutex;
    Callback m_callback;
    std::shared_ptr<ns::RunLoop> m_loop;
    std::string m_mode;  // the first mode scheduled; test reports are posted in it
    int m_netlink = -1;
    std::shared_ptr<ns::FileDescriptorSource> m_source;
    std::shared_ptr<ns::dispatch::Queue> m_queue;
    int m_queue_wake = -1;  // written to end the queue watch's thread
    std::thread m_queue_watch;
    ReachabilityFlags m_last_reported = 0;
    uint64_t m_generation = 0;  // grows on every unscheduling, so stale posted reports are dropped
};

namespace testing {

// Sets the flags every target answers (nullopt: read the machine again) and reports the new
// flags to every scheduled callback on its run loop.
void setReachabilityFlags(std::optional<ReachabilityFlags> flags);

} // namespace testing

} // namespace net
