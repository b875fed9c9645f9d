/*
 * Keeps registrations as shared pointers in a vector guarded by one mutex. Ids come from a counter
 * starting at 1, so a default token, whose id is 0, names no registration. A post copies the
 * matching registrations under the lock and calls them after releasing it, which lets observers
 * add or remove registrations meanwhile. Removal erases from the vector and sets each
 * registration's removed flag, which a post's copy consults before each call.
 */
#include "platform/foundation/notification_center.h"

#include "platform/foundation/collections.h"

#include <algorithm>
#include <atomic>

namespace ns {

std::shared_ptr<Notification> Notification::notificationWithName(std::string name, Id object, std::shared_ptr<Dictionary> userInfo)
{
    // Only this factory checks the name; the public constructor does not.
    if (name.empty())
        Exception::raise(NSInvalidArgumentException, "Notification: the name is empty");
    return std::make_shared<Notification>(Token {}, std::move(name), std::move(object), std::move(userInfo));
}

Notification::Notification(Token, std::string name, Id object, std::shared_ptr<Dictionary> userInfo)
    : m_name(std::move(name))
    , m_object(std::move(object))
    , m_user_info(std::move(userInfo))
{
}

struct NotificationCenter::Registration {
    uint64_t id;
    const void* observer;
    std::string name; // empty: every name
    const void* object;
    Block block;
    // Set under the center's lock; a post checks it before each call.
    std::atomic<bool> removed { false };
};

const std::shared_ptr<NotificationCenter>& NotificationCenter::defaultCenter()
{
    // A heap pointer that is never destroyed, so the center stays usable from code running during
    // static destruction.
    static auto* center = new std::shared_ptr<NotificationCenter>(create());
    return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::create()
{
    return std::make_shared<NotificationCenter>(Token {});
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const void* observer, std::optional<std::string_view> name, const void* object, Block block)
{
    if (!observer)
        Exception::raise(NSInvalidArgumentException, "NotificationCenter::addObserver: the observer is null");
    if (!block)
        Exception::raise(NSInvalidArgumentException, "NotificationCenter::addObserver: the block is empty");
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    // nullopt and an empty view both become the empty name, which matches every post.
    registration->name = std::string(name.value_or(std::string_view()));
    registration->object = object;
    registration->block = std::move(block);
    std::lock_guard lock(m_mutex);
    // The id is taken under the lock, so concurrent registrations get distinct ids.
    registration->id = m_next_id++;
    m_registrations.push_back(registration);
    return ObserverToken(registration->id);
}

template <class Match>
void NotificationCenter::removeWhere(const Match& match)
{
    // Declared before the guard, so it is destroyed after the lock is released and takes the last
    // references to removed blocks with it.
    std::vector<std::shared_ptr<Registration>> removed; // blocks released outside the lock
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](const std::shared_ptr<Registration>& registration) {
        if (!match(*registration))
            return false;
        // A post that has already copied this registration sees the flag and skips it.
        registration->removed.store(true);
        removed.push_back(registration);
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer)
{
    removeWhere([&](const Registration& registration) { return registration.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::optional<std::string_view> name, const void* object)
{
    // Here an empty name and a null object act as wildcards, as they do when matching a post.
    std::string_view onlyName = name.value_or(std::string_view());
    removeWhere([&](const Registration& registration) {
        return registration.observer == observer
            && (onlyName.empty() || registration.name == onlyName)
            && (!object || registration.object == object);
    });
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    removeWhere([&](const Registration& registration) { return registration.id == token.m_id; });
}

void NotificationCenter::postNotification(std::string_view name, const Id& object, std::shared_ptr<Dictionary> userInfo)
{
    postNotification(Notification::notificationWithName(std::string(name), object, std::move(userInfo)));
}

void NotificationCenter::postNotification(const std::shared_ptr<Notification>& notification)
{
    if (!notification)
        Exception::raise(NSInvalidArgumentException, "NotificationCenter::postNotification: the notification is nil");
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& registration : m_registrations) {
            // A registration's empty name or null object matches anything; otherwise the object is
            // compared by address with the notification's object.
            if ((registration->name.empty() || registration->name == notification->name())
                && (!registration->object || registration->object == notification->object().get()))
                matching.push_back(registration);
        }
    }
    // Runs without the lock; the snapshot keeps each registration alive even if it is removed
    // during the loop.
    for (const auto& registration : matching) {
        if (!registration->removed.load())
            registration->block(notification);
    }
}

} // namespace ns
