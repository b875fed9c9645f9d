// ns::NotificationCenter: broadcasts named notifications to whoever registered for them.
//
// For: loose coupling inside the process — a store announces that the orders changed, whoever
// shows them refreshes. Not for: crossing threads (a post runs its observers on the posting
// thread; an observer that needs the main thread hops there itself with runOnMain), nor for
// replies (observers return nothing).
// Rules:
//  - A post calls the observers synchronously, in the order they registered, and returns after
//    the last. Registration and removal are safe from any thread.
//  - An observer registers with an identity (usually `this`), a name (nullopt or empty: every
//    name) and an object filter (nullptr: every sender; else only posts whose object is that
//    very object). Identities are compared, never kept alive: remove an observer before it dies.
//  - Removing an observer during a post (itself, or one not yet called) means it is not called
//    again, not even later in that post; one added during a post is first called by the next.
//    From another thread, a call already under way may still finish.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class Dictionary;

class Notification final : public Object {
public:
    static std::shared_ptr<Notification> notificationWithName(std::string name, Id object = nullptr, std::shared_ptr<Dictionary> userInfo = nullptr);

    std::string_view className() const override { return "NSNotification"; }
    const std::string& name() const { return m_name; }
    const Id& object() const { return m_object; }
    const std::shared_ptr<Dictionary>& userInfo() const { return m_user_info; }

    struct Token { };
    Notification(Token, std::string name, Id object, std::shared_ptr<Dictionary> userInfo);

private:
    std::string m_name;
    Id m_object;
    std::shared_ptr<Dictionary> m_user_info;
};

class NotificationCenter {
public:
    using Block = std::function<void(const std::shared_ptr<Notification>&)>;

    // Names one registration, for removeObserver(token).
    class ObserverToken {
    public:
        ObserverToken() = default;
        bool isValid() const { return m_id != 0; }
        bool operator==(const ObserverToken&) const = default;

    private:
        friend class NotificationCenter;
        explicit ObserverToken(uint64_t id) : m_id(id) { }
        uint64_t m_id = 0;
    };

    static const std::shared_ptr<NotificationCenter>& defaultCenter();
    // A center of its own, apart from the default one.
    static std::shared_ptr<NotificationCenter> create();

    // A null observer or an empty block raises NSInvalidArgumentException.
    ObserverToken addObserver(const void* observer, std::optional<std::string_view> name, const void* object, Block block);
    // Every registration of the observer.
    void removeObserver(const void* observer);
    // The observer's registrations for that name (nullopt or empty: any) and object (nullptr: any).
    void removeObserver(const void* observer, std::optional<std::string_view> name, const void* object);
    void removeObserver(ObserverToken token);

    // An empty name raises NSInvalidArgumentException.
    void postNotification(std::string_view name, const Id& object = nullptr, std::shared_ptr<Dictionary> userInfo = nullptr);
    void postNotification(const std::shared_ptr<Notification>& notification);

    struct Token { };
    explicit NotificationCenter(Token) { }

private:
    struct Registration;
    template <class Match>
    void removeWhere(const Match& match);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    uint64_t m_next_id = 1;
};

} // namespace ns
