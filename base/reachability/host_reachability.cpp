/*
 * Implements the reachability probe. initWithHost picks an address or name target, wraps it in a
 * HostReachability and hooks a callback into it. Reports then flow from the platform target
 * through reachabilityChanged to the notification center and on to the delegate. Status queries
 * read the target's flags on demand and map them through networkStatusForFlags. One process-wide
 * shared probe sits behind g_shared_lock, while host and delegate are guarded by each probe's own
 * lock.
 */
#include "base/reachability/host_reachability.h"

#include "base/reachability/net_string_scanning_additions.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/format.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"

#include <cstdlib>

namespace base {

namespace {

std::mutex g_shared_lock;
// Set once and never released, as the probe lives for the process; the pointer stays
// reachable from here, so leak checkers do not count it.
std::shared_ptr<HostReachability>* g_shared = new std::shared_ptr<HostReachability>();

} // namespace

std::shared_ptr<HostReachability> HostReachability::networkReachabilityWithHost(std::string_view host)
{
    // The lock is held across initWithHost, so two first callers cannot both create probes: the
    // second waits and gets the first one's.
    std::lock_guard lock(g_shared_lock);
    if (!*g_shared)
        *g_shared = initWithHost(host);
    return *g_shared;
}

NetworkStatus HostReachability::networkStatus()
{
    // The empty host only counts when no shared probe exists yet; otherwise the existing probe and
    // its host are used.
    auto probe = networkReachabilityWithHost("");
    return probe ? probe->currentReachabilityStatus() : NotReachable;
}

NetworkStatus HostReachability::networkStatusForFlags(net::ReachabilityFlags flags)
{
    if (!(flags & net::ReachabilityFlagsReachable))
        return NotReachable;
    // Cellular is checked before connection-required, so a WWAN link that still needs a connection
    // reports ReachableViaWWAN.
    if (flags & net::ReachabilityFlagsIsWWAN)
        return ReachableViaWWAN;
    if (!(flags & net::ReachabilityFlagsConnectionRequired))
        return ReachableViaWiFi;
    // A connection that comes up by itself, on traffic or on demand, as long as nobody has to
    // step in (a password, a dialog).
    bool automatic = flags & (net::ReachabilityFlagsConnectionOnTraffic | net::ReachabilityFlagsConnectionOnDemand);
    // Reachable|ConnectionRequired|ConnectionOnDemand without InterventionRequired gives
    // ReachableViaWiFi; Reachable|ConnectionRequired alone gives NotReachable.
    if (automatic && !(flags & net::ReachabilityFlagsInterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

std::shared_ptr<HostReachability> HostReachability::initWithHost(std::string_view host)
{
    std::shared_ptr<net::NetworkReachability> target;
    if (host.empty())
        target = net::NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    else if (auto address = NetStringScanningAdditions::ipAddressFromText(host))
        target = net::NetworkReachability::createWithAddress(*address);
    else
        target = net::NetworkReachability::createWithName(host);
    if (!target)
        return nullptr;

    auto probe = std::make_shared<HostReachability>(Token {}, target, std::string(host));
    std::weak_ptr<HostReachability> weak = probe;
    // The target keeps the callback, so a strong capture would make a cycle of probe, target,
    // callback and probe, and the probe would never be destroyed.
    target->setCallback([weak](net::ReachabilityFlags flags) {
        if (auto self = weak.lock())
            self->reachabilityChanged(flags);
    });
    // Always the main loop: it runs for the life of the process, a creating thread's may not.
    if (!target->scheduleWithRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes))
        return nullptr;
    // When scheduling fails, the probe built above is the only owner and is dropped on return, so
    // its destructor clears the callback.
    return probe;
}

HostReachability::HostReachability(Token, std::shared_ptr<net::NetworkReachability> reachability, std::string host)
    : m_reachability(std::move(reachability))
    , m_host(std::move(host))
{
}

HostReachability::~HostReachability()
{
    m_delegate.reset();
    m_reachability->setCallback(nullptr);
    // Unschedules from the same main loop and modes that initWithHost scheduled on.
    m_reachability->unscheduleFromRunLoop(ns::RunLoop::main(), ns::RunLoopCommonModes);
}

std::string HostReachability::description() const
{
    return ns::format("%@ reachability", ns::str(host()));
}

bool HostReachability::isReachable() const
{
    auto flags = m_reachability->flags();
    return flags && (*flags & net::ReachabilityFlagsReachable);
}

NetworkStatus HostReachability::currentReachabilityStatus() const
{
    auto flags = m_reachability->flags();
    return flags ? networkStatusForFlags(*flags) : NotReachable;
}

long HostReachability::carrierType() const
{
    // strtod reads the leading number: "4.3.1" gives 4.3 and returns 2, "3.2" returns 1, and text
    // that does not parse gives 0.0 and returns 1.
    if (std::strtod(ns::DeviceRecord::current().systemVersion().c_str(), nullptr) < 4.0)
        return 1;
    return 2;
}

std::string HostReachability::host() const
{
    std::lock_guard lock(m_lock);
    return m_host;
}

void HostReachability::setHost(std::string host)
{
    std::lock_guard lock(m_lock);
    m_host = std::move(host);
}

std::shared_ptr<HostReachabilityDelegate> HostReachability::delegate() const
{
    std::lock_guard lock(m_lock);
    // The delegate is held weakly, so this is null once the delegate is gone, and the probe never
    // keeps it alive.
    return m_delegate.lock();
}

void HostReachability::setDelegate(const std::shared_ptr<HostReachabilityDelegate>& delegate)
{
    std::lock_guard lock(m_lock);
    m_delegate = delegate;
}

void HostReachability::reachabilityChanged(net::ReachabilityFlags flags)
{
    bool reachable = flags & net::ReachabilityFlagsReachable;
    ns::NotificationCenter::defaultCenter()->postNotification(
        reachable ? HostReachabilityDidBecomeReachable : HostReachabilityDidBecomeUnreachable, self());
    // Fetched once as a strong pointer, the delegate stays alive through the calls below even if
    // setDelegate replaces it meanwhile.
    auto listener = delegate();
    if (!listener)
        return;
    if (reachable) {
        if (listener->implementsNetworkDidBecameReachable())
            listener->networkDidBecameReachable();
    } else if (listener->implementsNetworkDidBecameUnreachable()) {
        listener->networkDidBecameUnreachable();
    }
}

} // namespace base
