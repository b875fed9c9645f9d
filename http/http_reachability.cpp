/*
 * Wraps a platform reachability target in a Reachability object and turns the target's flags into
 * a status (none, WWAN or Wi-Fi) and yes/no answers. Each factory makes the target, returns nil
 * when the platform gives none, and sets a key: the host name, the dotted address, or one of two
 * fixed keys. The key decides equality and whether the local Wi-Fi rule applies. startNotifier
 * registers a callback that posts through a weak reference and schedules the target on the calling
 * thread's run loop, which is remembered so the destructor can unschedule it. Every query reads
 * the flags fresh.
 */
#include "http/http_reachability.h"

#include "platform/foundation/format.h"
#include "platform/foundation/notification_center.h"

#include <arpa/inet.h>

namespace http {

namespace {

constexpr const char* InternetConnectionKey = "InternetConnection";
constexpr const char* LocalWiFiConnectionKey = "LocalWiFiConnection";

// A null target yields nullptr, so an object never exists without one; the key is set after
// construction, under its lock like any later change.
std::shared_ptr<Reachability> withTarget(std::shared_ptr<net::NetworkReachability> target, std::string key)
{
    if (!target)
        return nullptr;
    auto object = std::make_shared<Reachability>(Reachability::Token {}, std::move(target));
    object->setKey(std::move(key));
    return object;
}

} // namespace

Reachability::Reachability(Token, std::shared_ptr<net::NetworkReachability> target)
    : m_target(std::move(target))
{
}

Reachability::~Reachability()
{
    // Reports already posted find no object to speak for and are dropped.
    m_target->setCallback(nullptr);
    if (m_notifier_loop)
        m_target->unscheduleFromRunLoop(m_notifier_loop, ns::DefaultRunLoopMode);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName)
{
    return withTarget(net::NetworkReachability::createWithName(hostName), std::string(hostName));
}

std::string Reachability::makeAddressKey(in_addr address)
{
    const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
    return ns::format("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address)
{
    // Only IPv4 is accepted: any other family gives nullptr, and no target is made.
    if (address.sin_family != AF_INET)
        return nullptr;
    return withTarget(net::NetworkReachability::createWithAddress(address.sin_addr), makeAddressKey(address.sin_addr));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection()
{
    sockaddr_in zero {};
    zero.sin_family = AF_INET;
    auto object = reachabilityWithAddress(zero);
    if (object)
        object->setKey(InternetConnectionKey);
    return object;
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi()
{
    sockaddr_in linkLocal {};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    auto object = reachabilityWithAddress(linkLocal);
    // This fixed key is what makes networkStatusForFlags apply its direct-link rule to this
    // object.
    if (object)
        object->setKey(LocalWiFiConnectionKey);
    return object;
}

bool Reachability::isEqual(const ns::Object& other) const
{
    const auto* that = dynamic_cast<const Reachability*>(&other);
    // Equal when it is the same object or another Reachability with the same key; an object of
    // another class never is.
    return that && (that == this || that->key() == key());
}

bool Reachability::startNotifier()
{
    // The callback holds the object weakly: a released object posts nothing more.
    std::weak_ptr<Reachability> weak = std::static_pointer_cast<Reachability>(shared_from_this());
    bool registered = m_target->setCallback([weak](net::ReachabilityFlags) {
        if (auto object = weak.lock())
            ns::NotificationCenter::defaultCenter()->postNotification(NetworkReachabilityChangedNotification, object);
    });
    // On failure false is returned and m_notifier_loop stays unset, so the destructor unschedules
    // nothing.
    if (!registered)
        return false;
    auto loop = ns::RunLoop::current();
    if (!m_target->scheduleWithRunLoop(loop, ns::DefaultRunLoopMode))
        return false;
    // Remembered because the destructor may run on another thread and must unschedule from this
    // loop.
    m_notifier_loop = loop;
    return true;
}

void Reachability::stopNotifier()
{
    // Unscheduling goes to the calling thread's loop; only when it succeeds is the remembered loop
    // forgotten.
    if (m_target->unscheduleFromRunLoop(ns::RunLoop::current(), ns::DefaultRunLoopMode))
        m_notifier_loop = nullptr;
}

ReachabilityStatus Reachability::networkStatusForFlags(net::ReachabilityFlags flags) const
{
    if (!(flags & net::ReachabilityFlagsReachable))
        return ReachabilityStatusNone;
    // For the local Wi-Fi object only a direct path counts, and counts as Wi-Fi; WWAN is never
    // reported for it.
    if (key() == LocalWiFiConnectionKey)
        return (flags & net::ReachabilityFlagsIsDirect) ? ReachabilityStatusWiFi : ReachabilityStatusNone;
    if (flags & net::ReachabilityFlagsIsWWAN)
        return ReachabilityStatusWWAN;
    // rest holds the flags without the reachable, direct and local-address bits. E.g. reachable
    // alone gives rest 0 (Wi-Fi below); reachable plus connection-required gives Wi-Fi at the last
    // check; adding transient-connection to that gives exactly the pair below, none.
    net::ReachabilityFlags rest = flags & ~(net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsDirect | net::ReachabilityFlagsIsLocalAddress);
    // A connection that is down.
    if (rest == (net::ReachabilityFlagsConnectionRequired | net::ReachabilityFlagsTransientConnection))
        return ReachabilityStatusNone;
    // Wi-Fi with a VPN up.
    if (rest & net::ReachabilityFlagsTransientConnection)
        return ReachabilityStatusWiFi;
    if (rest == 0)
        return ReachabilityStatusWiFi;
    if (rest & net::ReachabilityFlagsConnectionRequired)
        return ReachabilityStatusWiFi;
    // Any other leftover, with neither transient-connection nor connection-required set, counts as
    // not reachable.
    return ReachabilityStatusNone;
}

ReachabilityStatus Reachability::currentReachabilityStatus() const
{
    auto read = flags();
    // Flags that cannot be read give none, so isReachable and the two via-questions answer false.
    return read ? networkStatusForFlags(*read) : ReachabilityStatusNone;
}

bool Reachability::isReachable() const
{
    return currentReachabilityStatus() != ReachabilityStatusNone;
}

bool Reachability::isConnectionRequired() const
{
    auto read = flags();
    return read && (*read & net::ReachabilityFlagsConnectionRequired);
}

bool Reachability::isConnectionOnDemand() const
{
    auto read = flags();
    // On demand needs connection-required plus at least one of the on-traffic and on-demand bits.
    return read && (*read & net::ReachabilityFlagsConnectionRequired)
        && (*read & (net::ReachabilityFlagsConnectionOnTraffic | net::ReachabilityFlagsConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const
{
    auto read = flags();
    return read && (*read & net::ReachabilityFlagsConnectionRequired) && (*read & net::ReachabilityFlagsInterventionRequired);
}

bool Reachability::isReachableViaWWAN() const
{
    return currentReachabilityStatus() == ReachabilityStatusWWAN;
}

bool Reachability::isReachableViaWiFi() const
{
    return currentReachabilityStatus() == ReachabilityStatusWiFi;
}

net::ReachabilityFlags Reachability::reachabilityFlags() const
{
    // Unreadable flags read as 0.
    return flags().value_or(0);
}

std::string Reachability::key() const
{
    // Guarded because queries may run on any thread while setKey runs on another; the key is
    // returned as a copy.
    std::lock_guard lock(m_key_lock);
    return m_key;
}

void Reachability::setKey(std::string key)
{
    std::lock_guard lock(m_key_lock);
    m_key = std::move(key);
}

} // namespace http
