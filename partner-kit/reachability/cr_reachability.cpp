/*
 * Wraps the platform's reachability references in two probe classes that share the address helpers
 * above them. CROSDKReachability is identified by a key: a host name, a dotted address or one of
 * the two fixed connection keys. That key drives equality, hashing and the local Wi-Fi rule in
 * networkStatusForFlags, and its notifier is tied to the run loop recorded in m_loop.
 * CMAReachability has no key; it pins itself with a strong self reference while its notifier runs
 * on its own serial queue. Both map raw flags onto the same three statuses, but by different
 * rules.
 */
#include "partner-kit/reachability/cr_reachability.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace corvo {

namespace {

// Builds an IPv4 socket address from a host-order value; htonl puts it in network order, and the
// zeroed remainder leaves the port at 0.
sockaddr_in ipv4Address(uint32_t hostOrder)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(hostOrder);
    return address;
}

constexpr uint32_t linkLocalNetwork = 0xA9FE0000; // 169.254.0.0

// True when any bit of `bit` is set, so a mask of two flags asks for either one.
bool has(net::ReachabilityFlags flags, net::ReachabilityFlags bit) { return (flags & bit) != 0; }

} // namespace

// ---- CROSDKReachability

std::shared_ptr<CROSDKReachability> CROSDKReachability::reachabilityWithHostName(std::string_view hostName)
{
    // nil comes back when the platform makes no reference; otherwise the host name itself becomes
    // the key.
    auto reference = net::NetworkReachability::createWithName(hostName);
    if (!reference)
        return nullptr;
    auto probe = std::make_shared<CROSDKReachability>(Token {}, std::move(reference));
    probe->setKey(std::string(hostName));
    return probe;
}

std::string CROSDKReachability::makeAddressKey(uint32_t address)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::shared_ptr<CROSDKReachability> CROSDKReachability::reachabilityWithAddress(const sockaddr_in& address)
{
    auto reference = net::NetworkReachability::createWithAddress(address.sin_addr);
    if (!reference)
        return nullptr;
    auto probe = std::make_shared<CROSDKReachability>(Token {}, std::move(reference));
    probe->setKey(makeAddressKey(address.sin_addr.s_addr));
    return probe;
}

std::shared_ptr<CROSDKReachability> CROSDKReachability::reachabilityForInternetConnection()
{
    auto probe = reachabilityWithAddress(ipv4Address(INADDR_ANY));
    // The dotted key set by reachabilityWithAddress is replaced, so every internet probe is equal
    // to every other and hashes alike.
    if (probe)
        probe->setKey(CROSDKInternetConnectionKey);
    return probe;
}

std::shared_ptr<CROSDKReachability> CROSDKReachability::reachabilityForLocalWiFi()
{
    auto probe = reachabilityWithAddress(ipv4Address(linkLocalNetwork));
    // This key is what makes networkStatusForFlags apply its direct-link rule to the probe.
    if (probe)
        probe->setKey(CROSDKLocalWiFiConnectionKey);
    return probe;
}

CROSDKReachability::CROSDKReachability(Token, std::shared_ptr<net::NetworkReachability> reference)
    : m_ref(std::move(reference))
{
}

CROSDKReachability::~CROSDKReachability()
{
    stopNotifier();
}

bool CROSDKReachability::isEqual(const ns::Object& other) const
{
    // Equality goes by key alone, whatever the references; hash uses the same key, so equal probes
    // hash alike.
    auto probe = dynamic_cast<const CROSDKReachability*>(&other);
    return probe && probe->key() == key();
}

size_t CROSDKReachability::hash() const
{
    return std::hash<std::string> {}(key());
}

bool CROSDKReachability::startNotifier()
{
    // Without a reference nothing is registered and NO is returned.
    if (!m_ref)
        return false;
    // The probe is held weakly: a report that arrives after it is gone finds nobody to post for.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    bool registered = m_ref->setCallback([weak](net::ReachabilityFlags) {
        auto self = std::dynamic_pointer_cast<CROSDKReachability>(weak.lock());
        if (!self)
            return;
        // Only the probe is posted, not the flags: observers call currentReachabilityStatus or the
        // other queries to read the state afresh.
        ns::NotificationCenter::defaultCenter()->postNotification(CROSDKReachabilityChangedNotification, self);
    });
    if (!registered)
        return false;
    // The calling thread's run loop is used, so reports arrive only while that loop runs in the
    // default mode.
    auto loop = ns::RunLoop::current();
    if (!m_ref->scheduleWithRunLoop(loop, ns::DefaultRunLoopMode))
        return false;
    // m_loop is set only once scheduling has succeeded; stopNotifier takes it as the sign that
    // there is something to undo.
    m_loop = std::move(loop);
    return true;
}

void CROSDKReachability::stopNotifier()
{
    // A probe that never started, or has already stopped, returns here, so repeated calls and the
    // destructor's call do nothing.
    if (!m_ref || !m_loop)
        return;
    // From the loop it was scheduled on, whichever thread stops it.
    m_ref->unscheduleFromRunLoop(m_loop, ns::DefaultRunLoopMode);
    m_ref->setCallback({});
    m_loop.reset();
}

std::optional<net::ReachabilityFlags> CROSDKReachability::readFlags(const char* missing) const
{
    if (!m_ref) {
        // A missing reference is reported through the platform's assertion, with the query's
        // message, before the fallback to nullopt.
        ns::assertFail(missing, 0);
        return std::nullopt;
    }
    // The platform may also answer nullopt when it cannot read the flags; callers treat that the
    // same as a missing reference.
    return m_ref->flags();
}

CRNetworkStatus CROSDKReachability::networkStatusForFlags(net::ReachabilityFlags flags) const
{
    using namespace net;
    if (!has(flags, ReachabilityFlagsReachable))
        return CRNotReachable;
    // For the local Wi-Fi probe only a direct link counts, and the cellular rule below is never
    // reached.
    if (key() == CROSDKLocalWiFiConnectionKey)
        return has(flags, ReachabilityFlagsIsDirect) ? CRReachableViaWiFi : CRNotReachable;
    if (has(flags, ReachabilityFlagsIsWWAN))
        return CRReachableViaWWAN;
    // Reachable, IsDirect and IsLocalAddress are masked out, so only the remaining bits decide.
    // Traced: Reachable|IsDirect leaves 0 and gives Wi-Fi.
    // Reachable|ConnectionRequired|TransientConnection is exactly the excluded pair and gives not
    // reachable. Reachable|ConnectionRequired|ConnectionOnTraffic gives Wi-Fi.
    // Reachable|InterventionRequired alone falls through to not reachable.
    const ReachabilityFlags rest = flags & ~(ReachabilityFlagsReachable | ReachabilityFlagsIsDirect | ReachabilityFlagsIsLocalAddress);
    if (rest == (ReachabilityFlagsConnectionRequired | ReachabilityFlagsTransientConnection))
        return CRNotReachable;
    if (has(rest, ReachabilityFlagsTransientConnection) || rest == 0 || has(rest, ReachabilityFlagsConnectionRequired))
        return CRReachableViaWiFi;
    return CRNotReachable;
}

CRNetworkStatus CROSDKReachability::currentReachabilityStatus() const
{
    auto flags = readFlags("currentReachabilityStatus called with NULL reachabilityRef");
    // Unreadable flags become not reachable rather than an error.
    return flags ? networkStatusForFlags(*flags) : CRNotReachable;
}

bool CROSDKReachability::isReachable() const
{
    auto flags = readFlags("isReachable called with NULL reachabilityRef");
    return flags && networkStatusForFlags(*flags) != CRNotReachable;
}

bool CROSDKReachability::isConnectionRequired() const
{
    auto flags = readFlags("isConnectionRequired called with NULL reachabilityRef");
    return flags && has(*flags, net::ReachabilityFlagsConnectionRequired);
}

bool CROSDKReachability::isConnectionOnDemand() const
{
    auto flags = readFlags("isConnectionIsOnDemand called with NULL reachabilityRef");
    // Either on-traffic or on-demand is enough, but only alongside ConnectionRequired.
    return flags && has(*flags, net::ReachabilityFlagsConnectionRequired)
        && has(*flags, net::ReachabilityFlagsConnectionOnTraffic | net::ReachabilityFlagsConnectionOnDemand);
}

bool CROSDKReachability::isInterventionRequired() const
{
    auto flags = readFlags("isInterventionRequired called with NULL reachabilityRef");
    return flags && has(*flags, net::ReachabilityFlagsConnectionRequired) && has(*flags, net::ReachabilityFlagsInterventionRequired);
}

bool CROSDKReachability::isReachableViaWWAN() const
{
    auto flags = readFlags("isReachableViaWWAN called with NULL reachabilityRef");
    return flags && networkStatusForFlags(*flags) == CRReachableViaWWAN;
}

bool CROSDKReachability::isReachableViaWiFi() const
{
    auto flags = readFlags("isReachableViaWiFi called with NULL reachabilityRef");
    return flags && networkStatusForFlags(*flags) == CRReachableViaWiFi;
}

net::ReachabilityFlags CROSDKReachability::reachabilityFlags() const
{
    // The fallback 0 carries no Reachable bit, so any test of it sees not reachable.
    return readFlags("reachabilityFlags called with NULL reachabilityRef").value_or(0);
}

std::string CROSDKReachability::key() const
{
    // The factories replace the key after construction and it may be read from any thread, so both
    // sides take m_key_lock and hand out a copy.
    std::lock_guard lock(m_key_lock);
    return m_key;
}

void CROSDKReachability::setKey(std::string key)
{
    std::lock_guard lock(m_key_lock);
    m_key = std::move(key);
}

// ---- CMAReachability

std::shared_ptr<CMAReachability> CMAReachability::reachabilityWithHostname(std::string_view hostName)
{
    auto reference = net::NetworkReachability::createWithName(hostName);
    // nil when the platform makes no reference; these probes get no key.
    return reference ? std::make_shared<CMAReachability>(Token {}, std::move(reference)) : nullptr;
}

std::shared_ptr<CMAReachability> CMAReachability::reachabilityWithAddress(const sockaddr_in& address)
{
    auto reference = net::NetworkReachability::createWithAddress(address.sin_addr);
    return reference ? std::make_shared<CMAReachability>(Token {}, std::move(reference)) : nullptr;
}

std::shared_ptr<CMAReachability> CMAReachability::reachabilityForInternetConnection()
{
    return reachabilityWithAddress(ipv4Address(INADDR_ANY));
}

std::shared_ptr<CMAReachability> CMAReachability::reachabilityForLocalWiFi()
{
    return reachabilityWithAddress(ipv4Address(linkLocalNetwork));
}

CMAReachability::CMAReachability(Token, std::shared_ptr<net::NetworkReachability> reference)
    : m_ref(std::move(reference))
{
}

CMAReachability::~CMAReachability()
{
    // stopNotifier runs first so no report reaches the probe; the blocks are then cleared under
    // the lock that guards their reads.
    stopNotifier();
    std::lock_guard lock(m_lock);
    m_reachable_block = nullptr;
    m_unreachable_block = nullptr;
}

bool CMAReachability::startNotifier()
{
    // shared_from_this needs the probe to be owned by a shared_ptr, as the factories' make_shared
    // ensures.
    auto self = std::static_pointer_cast<CMAReachability>(shared_from_this());
    {
        std::lock_guard lock(m_lock);
        m_reachability_object = self;
    }
    // A fresh serial queue on each start, so reports for one probe never overlap.
    m_queue = ns::dispatch::Queue::createSerial("com.lumeno.reachability");
    // The callback holds the probe only weakly; the self reference is what pins it, so only
    // stopNotifier decides when it may go.
    std::weak_ptr<CMAReachability> weak = self;
    bool started = false;
    if (m_ref && m_ref->setCallback([weak](net::ReachabilityFlags flags) {
            if (auto probe = weak.lock())
                probe->reachabilityChanged(flags);
        })) {
        started = m_ref->setDispatchQueue(m_queue);
        // If the queue cannot be set, the callback registered a moment ago is removed, so no
        // half-started notifier remains.
        if (!started)
            m_ref->setCallback({});
    }
    // On any failure, a null reference included, the queue and the self reference are dropped,
    // leaving the probe as it was before the call.
    if (!started) {
        m_queue.reset();
        std::lock_guard lock(m_lock);
        m_reachability_object.reset();
    }
    return started;
}

void CMAReachability::stopNotifier()
{
    if (m_ref) {
        m_ref->setCallback({});
        // Detaching the queue stops new reports; a report already running keeps its own strong
        // reference from reachabilityChanged.
        m_ref->setDispatchQueue(nullptr);
    }
    m_queue.reset();
    std::shared_ptr<CMAReachability> held;
    {
        std::lock_guard lock(m_lock);
        // The self reference is moved out under the lock, but `held` releases it only at scope
        // end, after the lock is gone. If it was the last owner, the destructor runs and takes
        // m_lock itself, so releasing it inside the lock would lock the mutex twice.
        held = std::move(m_reachability_object);
    }
    // `held` may be the last reference: nothing of the probe is touched after this point.
}

bool CMAReachability::holdsItself() const
{
    std::lock_guard lock(m_lock);
    // True exactly while a started notifier still pins the probe.
    return m_reachability_object != nullptr;
}

bool CMAReachability::isReachableWithFlags(net::ReachabilityFlags flags) const
{
    using namespace net;
    // Reachable counts unless the connection is both required and transient:
    // Reachable|ConnectionRequired|TransientConnection is not reachable, while
    // Reachable|ConnectionRequired alone is.
    bool reachable = has(flags, ReachabilityFlagsReachable)
        && !(has(flags, ReachabilityFlagsConnectionRequired) && has(flags, ReachabilityFlagsTransientConnection));
    // With reachableOnWWAN off, a cellular link such as Reachable|IsWWAN is reported as not
    // reachable.
    if (reachable && has(flags, ReachabilityFlagsIsWWAN) && !m_reachable_on_wwan)
        return false;
    return reachable;
}

bool CMAReachability::isReachable() const
{
    auto flags = m_ref ? m_ref->flags() : std::nullopt;
    return flags && isReachableWithFlags(*flags);
}

bool CMAReachability::isReachableViaWWAN() const
{
    // These two read only the Reachable and IsWWAN bits, not isReachableWithFlags. Flags of
    // Reachable|ConnectionRequired|TransientConnection therefore count as via Wi-Fi here, though
    // isReachable says no.
    auto flags = reachabilityFlags();
    return has(flags, net::ReachabilityFlagsReachable) && has(flags, net::ReachabilityFlagsIsWWAN);
}

bool CMAReachability::isReachableViaWiFi() const
{
    auto flags = reachabilityFlags();
    return has(flags, net::ReachabilityFlagsReachable) && !has(flags, net::ReachabilityFlagsIsWWAN);
}

bool CMAReachability::connectionRequired() const
{
    return has(reachabilityFlags(), net::ReachabilityFlagsConnectionRequired);
}

bool CMAReachability::isConnectionOnDemand() const
{
    auto flags = reachabilityFlags();
    return has(flags, net::ReachabilityFlagsConnectionRequired)
        && has(flags, net::ReachabilityFlagsConnectionOnTraffic | net::ReachabilityFlagsConnectionOnDemand);
}

bool CMAReachability::isInterventionRequired() const
{
    auto flags = reachabilityFlags();
    return has(flags, net::ReachabilityFlagsConnectionRequired) && has(flags, net::ReachabilityFlagsInterventionRequired);
}

long CMAReachability::currentReachabilityStatus() const
{
    // isReachable is asked first, so the excluded pair and a refused cellular link both end as not
    // reachable before the Wi-Fi/cellular split.
    if (!isReachable())
        return CRNotReachable;
    return isReachableViaWiFi() ? CRReachableViaWiFi : CRReachableViaWWAN;
}

net::ReachabilityFlags CMAReachability::reachabilityFlags() const
{
    return m_ref ? m_ref->flags().value_or(0) : 0;
}

std::string CMAReachability::currentReachabilityString() const
{
    const char* text = "No Connection";
    switch (currentReachabilityStatus()) {
    case CRReachableViaWWAN: text = "Cellular"; break;
    case CRReachableViaWiFi: text = "WiFi"; break;
    default: break;
    }
    auto bundle = ns::Bundle::mainBundle();
    // The English text is the localisation key; a missing bundle, a missing entry or an empty
    // translation falls back to it.
    auto localized = bundle ? bundle->localizedStringForKey(text, "", "") : nullptr;
    return localized && !localized->utf8().empty() ? localized->utf8() : std::string(text);
}

std::string CMAReachability::currentReachabilityFlags() const
{
    using namespace net;
    const ReachabilityFlags flags = reachabilityFlags();
    auto mark = [&](ReachabilityFlags bit, char letter) { return has(flags, bit) ? letter : '-'; };
    // The pattern makes ten characters plus the terminator, inside 16 bytes; Reachable|IsDirect
    // prints "-R ------d".
    char text[16];
    std::snprintf(text, sizeof text, "%c%c %c%c%c%c%c%c%c", mark(ReachabilityFlagsIsWWAN, 'W'), mark(ReachabilityFlagsReachable, 'R'),
        mark(ReachabilityFlagsConnectionRequired, 'c'), mark(ReachabilityFlagsTransientConnection, 't'), mark(ReachabilityFlagsInterventionRequired, 'i'),
        mark(ReachabilityFlagsConnectionOnTraffic, 'C'), mark(ReachabilityFlagsConnectionOnDemand, 'D'), mark(ReachabilityFlagsIsLocalAddress, 'l'),
        mark(ReachabilityFlagsIsDirect, 'd'));
    return text;
}

void CMAReachability::reachabilityChanged(net::ReachabilityFlags flags)
{
    // The strong reference keeps the probe alive through the block and until the posted
    // notification has run, even if stopNotifier drops the self reference meanwhile.
    auto self = std::static_pointer_cast<CMAReachability>(shared_from_this());
    Block block;
    {
        std::lock_guard lock(m_lock);
        // The block is copied under the lock and called after it is released, so a block may
        // replace either block without locking m_lock twice.
        block = isReachableWithFlags(flags) ? m_reachable_block : m_unreachable_block;
    }
    if (block)
        block(self);
    // Blocks run on the probe's serial queue; only the notification moves to the main queue,
    // asynchronously.
    ns::dispatch::async(ns::dispatch::mainQueue(), [self] {
        ns::NotificationCenter::defaultCenter()->postNotification(kReachabilityChangedNotification, self);
    });
}

void CMAReachability::setReachableBlock(Block block)
{
    // Taken under m_lock because reachabilityChanged reads the blocks from the probe's queue.
    std::lock_guard lock(m_lock);
    m_reachable_block = std::move(block);
}

void CMAReachability::setUnreachableBlock(Block block)
{
    std::lock_guard lock(m_lock);
    m_unreachable_block = std::move(block);
}

} // namespace corvo
