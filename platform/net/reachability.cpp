#include "platform/net/reachability.h"

#include "platform/foundation/device_record.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/object.h"
#include "platform/net/network_interfaces.h"

#include <algorithm>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

std::mutex g_test_lock;
std::optional<ReachabilityFlags> g_test_flags;

// Every scheduled target, so that a test report reaches them all.
std::mutex g_registry_lock;
std::vector<std::weak_ptr<NetworkReachability>> g_scheduled;

void registerScheduled(const std::shared_ptr<NetworkReachability>& target)
{
    std::lock_guard lock(g_registry_lock);
    g_scheduled.push_back(target);
}

void unregisterScheduled(const NetworkReachability* target)
{
    std::lock_guard lock(g_registry_lock);
    std::erase_if(g_scheduled, [&](const std::weak_ptr<NetworkReachability>& entry) {
        auto alive = entry.lock();
        return !alive || alive.get() == target;
    });
}

// A non-blocking socket that hears the kernel announce link, address and route changes.
int openNetlinkWatch()
{
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::createWithAddress(in_addr address)
{
    return std::make_shared<NetworkReachability>(Token {}, address, std::string());
}

std::shared_ptr<NetworkReachability> NetworkReachability::createWithName(std::string_view hostName)
{
    if (hostName.empty())
        return nullptr;
    return std::make_shared<NetworkReachability>(Token {}, std::nullopt, std::string(hostName));
}

NetworkReachability::NetworkReachability(Token, std::optional<in_addr> address, std::string hostName)
    : m_address(address)
    , m_host_name(std::move(hostName))
{
}

NetworkReachability::~NetworkReachability()
{
    std::unique_lock lock(m_mutex);
    unscheduleLocked();
    unbindQueueLocked(lock);
}

std::optional<ReachabilityFlags> NetworkReachability::flags() const
{
    {
        std::lock_guard lock(g_test_lock);
        if (g_test_flags)
            return g_test_flags;
    }
    std::optional<ReachabilityFlags> flags;
    if (m_address && m_address->s_addr != INADDR_ANY) {
        if (auto route = interfaces::routeToAddress(*m_address)) {
            flags = 0;
            if (route->reachable) {
                *flags |= ReachabilityFlagsReachable;
                if (route->local)
                    *flags |= ReachabilityFlagsIsLocalAddress;
                if (route->direct)
                    *flags |= ReachabilityFlagsIsDirect;
            }
        }
    } else if (auto route = interfaces::hasDefaultRoute()) {
        // A host name is as reachable as the network in general: no lookup blocks the caller.
        flags = *route ? ReachabilityFlagsReachable : 0;
    }
    if (ns::DeviceRecord::current().reachabilityOverride())
        return flags.value_or(0) | ReachabilityFlagsReachable;
    return flags;
}

bool NetworkReachability::setCallback(Callback callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
    return true;
}

bool NetworkReachability::scheduleWithRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view mode)
{
    if (!loop)
        return false;
    // Read before locking: the reading takes other locks, and a report may be under way.
    ReachabilityFlags now = flags().value_or(0);
    std::lock_guard lock(m_mutex);
    if ((m_loop && m_loop != loop) || m_queue)
        return false;
    if (!m_loop) {
        int fd = openNetlinkWatch();
        if (fd < 0)
            return false;
        m_netlink = fd;
        m_source = ns::FileDescriptorSource::create(fd);
        std::weak_ptr<NetworkReachability> weak = weak_from_this();
        m_source->on_readable = [weak] {
            if (auto self = weak.lock())
                self->linkChanged();
        };
        m_loop = loop;
        m_mode = mode;
        m_last_reported = now;
        registerScheduled(shared_from_this());
    }
    try {
        m_source->scheduleInRunLoop(loop, mode);
    } catch (const ns::Exception&) {
        unscheduleLocked();
        return false;
    }
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(const std::shared_ptr<ns::RunLoop>& loop, std::string_view)
{
    std::lock_guard lock(m_mutex);
    if (!m_loop || m_loop != loop)
        return false;
    unscheduleLocked();
    return true;
}

void NetworkReachability::unscheduleLocked()
{
    if (!m_loop)
        return;
    m_source->invalidate();
    m_source.reset();
    ::close(m_netlink);
    m_netlink = -1;
    m_loop.reset();
    m_mode.clear();
    ++m_generation;
    unregisterScheduled(this);
}

bool NetworkReachability::setDispatchQueue(const std::shared_ptr<ns::dispatch::Queue>& queue)
{
    ReachabilityFlags now = queue ? flags().value_or(0) : 0;
    std::unique_lock lock(m_mutex);
    if (!queue) {
        unbindQueueLocked(lock);
        return true;
    }
    if (m_loop)
        return false;
    if (m_queue) {
        m_queue = queue;
        return true;
    }
    int fd = openNetlinkWatch();
    if (fd < 0)
        return false;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        return false;
    }
    m_netlink = fd;
    m_queue_wake = wake;
    m_queue = queue;
    m_last_reported = now;
    std::weak_ptr<NetworkReachability> weak = weak_from_this();
    // The thread holds the target weakly and owns nothing but the two descriptors it waits on,
    // which stay open until it has been joined.
    m_queue_watch = std::thread([weak, fd, wake] {
        for (;;) {
            pollfd watched[2] = { { fd, POLLIN, 0 }, { wake, POLLIN, 0 } };
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents)
                return;
            if (auto self = weak.lock())
                self->linkChangedOn(fd);
            // The target may have ended with this thread's reference: its descriptors are closed.
            if (weak.expired())
                return;
        }
    });
    registerScheduled(shared_from_this());
    return true;
}

void NetworkReachability::unbindQueueLocked(std::unique_lock<std::mutex>& lock)
{
    if (!m_queue)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_queue_wake, &one, sizeof one);
    std::thread watch = std::move(m_queue_watch);
    const int netlink = m_netlink, wake = m_queue_wake;
    m_netlink = -1;
    m_queue_wake = -1;
    m_queue.reset();
    ++m_generation;
    unregisterScheduled(this);
    // Joined without the lock, which the watch takes to report a change; the watch's own thread
    // may be the one dropping the last reference to the target, and cannot join itself.
    lock.unlock();
    if (watch.get_id() == std::this_thread::get_id())
        watch.detach();
    else if (watch.joinable())
        watch.join();
    ::close(netlink);
    ::close(wake);
    lock.lock();
}

void NetworkReachability::linkChanged()
{
    int fd;
    {
        std::lock_guard lock(m_mutex);
        if (m_netlink < 0)
            return;
        fd = m_netlink;
    }
    linkChangedOn(fd);
}

void NetworkReachability::linkChangedOn(int fd)
{
    // The messages only say that something changed; the flags are read afresh. An overflow
    // (ENOBUFS) lost some of them, which changes nothing for that reading.
    char buffer[8192];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
    // While a test sets the answer, each setting reports it once; the kernel's announcements
    // (other programs change links and routes) cannot change that answer.
    {
        std::lock_guard lock(g_test_lock);
        if (g_test_flags)
            return;
    }
    ReachabilityFlags now = flags().value_or(0);
    bool queued;
    {
        std::lock_guard lock(m_mutex);
        if (now == m_last_reported)
            return;
        queued = m_queue != nullptr;
        // The report reaches the queue later: the next announcement compares with it already.
        if (queued)
            m_last_reported = now;
    }
    if (queued)
        postReport(now);
    else
        report(now);
}

void NetworkReachability::report(ReachabilityFlags flags)
{
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        m_last_reported = flags;
        callback = m_callback;
    }
    if (callback)
        callback(flags);
}

void NetworkReachability::postReport(std::optional<ReachabilityFlags> flags)
{
    std::lock_guard lock(m_mutex);
    if (!m_loop && !m_queue)
        return;
    std::weak_ptr<NetworkReachability> weak = weak_from_this();
    uint64_t generation = m_generation;
    auto task = [weak, generation, flags] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_generation != generation || (!self->m_loop && !self->m_queue))
                return;
        }
        self->report(flags ? *flags : self->flags().value_or(0));
    };
    if (m_queue)
        ns::dispatch::async(m_queue, std::move(task));
    else
        m_loop->perform(std::move(task), m_mode);
}

void deliverTestReport(const std::shared_ptr<NetworkReachability>& target, std::optional<ReachabilityFlags> flags)
{
    target->postReport(flags);
}

namespace testing {

void setReachabilityFlags(std::optional<ReachabilityFlags> flags)
{
    {
        std::lock_guard lock(g_test_lock);
        g_test_flags = flags;
    }
    std::vector<std::shared_ptr<NetworkReachability>> targets;
    {
        std::lock_guard lock(g_registry_lock);
        for (const auto& entry : g_scheduled) {
            if (auto target = entry.lock())
                targets.push_back(std::move(target));
        }
    }
    for (const auto& target : targets)
        deliverTestReport(target, flags);
}

} // namespace testing

} // namespace net
