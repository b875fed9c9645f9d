/*
 * Tests the notification center. An observer is registered under an owner address with an optional
 * name and an optional object. Each post calls the matching observers in registration order,
 * passing a notification that carries the posted name, sender and user info. A missing or empty
 * name matches any name, a null object matches any sender, and a given object matches by address
 * only. The tests also cover removal and registration from inside a post, registration from
 * several threads, and the exceptions thrown for null or empty input.
 */
#include "platform/foundation/notification_center.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::NotificationCenter;
using Notified = std::shared_ptr<ns::Notification>;

// Each test gets its own center, so observers never leak between tests; m_observers gives eight
// distinct addresses to register under.
class NotificationCenterTest : public ::testing::Test {
protected:
    std::shared_ptr<NotificationCenter> m_center = NotificationCenter::create();
    // Observer identities.
    int m_observers[8] = {};
};

TEST_F(NotificationCenterTest, ObserversAreCalledInRegistrationOrderWithWhatWasPosted)
{
    std::vector<int> calls;
    Notified received;
    m_center->addObserver(&m_observers[0], "Changed", nullptr, [&](const Notified& n) { calls.push_back(0); received = n; });
    m_center->addObserver(&m_observers[1], std::nullopt, nullptr, [&](const Notified&) { calls.push_back(1); });
    m_center->addObserver(&m_observers[2], "Other", nullptr, [&](const Notified&) { calls.push_back(2); });
    // The same owner may register twice; an empty name matches any name as nullopt does, so this
    // block also runs, after observer 1.
    m_center->addObserver(&m_observers[0], "", nullptr, [&](const Notified&) { calls.push_back(3); });

    auto sender = ns::str("store");
    auto userInfo = ns::Dictionary::create({ { "count", ns::num(3) } });
    m_center->postNotification("Changed", sender, userInfo);
    // Observer 2 is left out because it asked for "Other".
    EXPECT_EQ(calls, (std::vector<int> { 0, 1, 3 }));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name(), "Changed");
    EXPECT_EQ(received->object(), sender);
    // The notification hands back the very sender and user info that were posted.
    EXPECT_EQ(received->userInfo(), userInfo);
    EXPECT_EQ(received->className(), "NSNotification");
}

TEST_F(NotificationCenterTest, FiltersByNameAndObjectIdentity)
{
    auto store = ns::str("store");
    auto equalButOther = ns::str("store");
    struct Case {
        std::optional<std::string> name;
        const void* object;
        std::string postedName;
        ns::Id postedObject;
        bool called;
    };
    // equalButOther holds the same text as store at another address and is not matched, so the
    // object filter compares identity. An observer tied to an object ignores posts with no sender,
    // while a null filter object accepts any sender.
    const Case cases[] = {
        { "Changed", nullptr, "Changed", nullptr, true },
        { "Changed", nullptr, "Removed", nullptr, false },
        { std::nullopt, nullptr, "Anything", store, true },
        { "Changed", store.get(), "Changed", store, true },
        { "Changed", store.get(), "Changed", equalButOther, false },
        { "Changed", store.get(), "Changed", nullptr, false },
        { std::nullopt, store.get(), "Removed", store, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(any)") + " posted " + c.postedName);
        // A fresh center per case keeps earlier observers from firing.
        auto center = NotificationCenter::create();
        bool called = false;
        center->addObserver(this, c.name, c.object, [&](const Notified&) { called = true; });
        center->postNotification(c.postedName, c.postedObject);
        EXPECT_EQ(called, c.called);
    }
}

// Observer 0 removes someone during the post; the removed observer is not called, then or later.
TEST_F(NotificationCenterTest, RemovalDuringAPostIsSafe)
{
    struct Case {
        const char* name;
        std::function<void(NotificationCenter&, int* observers, NotificationCenter::ObserverToken later)> remove;
        std::vector<int> firstPost;
        std::vector<int> secondPost;
    };
    // Removal takes effect at once, even mid-post. Removing observer 0 itself doesn't stop that
    // post reaching 1 and 2, but a later observer removed before its turn is skipped in the same
    // post. Observers can be removed by owner, by token, or by owner with name; a name that
    // doesn't match removes nothing.
    const Case cases[] = {
        { "itself", [](NotificationCenter& center, int* observers, auto) { center.removeObserver(&observers[0]); }, { 0, 1, 2 }, { 1, 2 } },
        { "a later observer", [](NotificationCenter& center, int* observers, auto) { center.removeObserver(&observers[1]); }, { 0, 2 }, { 0, 2 } },
        { "a later one by token", [](NotificationCenter& center, int*, auto later) { center.removeObserver(later); }, { 0, 1 }, { 0, 1 } },
        { "a later one by name", [](NotificationCenter& center, int* observers, auto) { center.removeObserver(&observers[2], "Changed", nullptr); }, { 0, 1 }, { 0, 1 } },
        { "nothing: other name", [](NotificationCenter& center, int* observers, auto) { center.removeObserver(&observers[2], "Other", nullptr); }, { 0, 1, 2 }, { 0, 1, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto center = NotificationCenter::create();
        std::vector<int> calls;
        // later is set only after observer 0 is registered; block 0 captures it by reference, so
        // it sees observer 2's token when the post runs.
        NotificationCenter::ObserverToken later;
        bool removed = false;
        center->addObserver(&m_observers[0], "Changed", nullptr, [&](const Notified&) {
            calls.push_back(0);
            // removed limits the removal to the first post, so the second post shows the lasting
            // state.
            if (!removed) {
                removed = true;
                c.remove(*center, m_observers, later);
            }
        });
        center->addObserver(&m_observers[1], "Changed", nullptr, [&](const Notified&) { calls.push_back(1); });
        later = center->addObserver(&m_observers[2], "Changed", nullptr, [&](const Notified&) { calls.push_back(2); });
        center->postNotification("Changed");
        EXPECT_EQ(calls, c.firstPost);
        calls.clear();
        center->postNotification("Changed");
        EXPECT_EQ(calls, c.secondPost);
    }
}

TEST_F(NotificationCenterTest, AnObserverAddedDuringAPostWaitsForTheNext)
{
    std::vector<int> calls;
    m_center->addObserver(&m_observers[0], "Changed", nullptr, [&](const Notified&) {
        calls.push_back(0);
        // Only the first call adds observer 1; the post in progress doesn't reach it, and the next
        // post calls it after 0.
        if (calls.size() == 1)
            m_center->addObserver(&m_observers[1], "Changed", nullptr, [&](const Notified&) { calls.push_back(1); });
    });
    m_center->postNotification("Changed");
    EXPECT_EQ(calls, (std::vector<int> { 0 }));
    m_center->postNotification("Changed");
    EXPECT_EQ(calls, (std::vector<int> { 0, 0, 1 }));
}

TEST_F(NotificationCenterTest, RegistrationOrderHoldsAcrossThreads)
{
    // One after another, each from its own thread; posted from yet another.
    std::vector<int> calls;
    // Joining each thread before starting the next fixes the registration order at 0 to 7, even
    // though a different thread registers each one.
    for (int i = 0; i < 8; ++i) {
        std::thread([&, i] {
            m_center->addObserver(&m_observers[i], "Changed", nullptr, [&calls, i](const Notified&) { calls.push_back(i); });
        }).join();
    }
    std::thread([&] { m_center->postNotification("Changed"); }).join();
    EXPECT_EQ(calls, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));

    // All at once: nothing lost, and each thread's observers keep that thread's order.
    auto center = NotificationCenter::create();
    constexpr int Threads = 8, PerThread = 50;
    std::mutex mutex;
    std::vector<std::vector<int>> perThread(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // The eight threads register at once, so only each thread's own order can be
                // checked; 50 entries per thread also show that no registration was lost.
                center->addObserver(&m_observers[t], "Changed", nullptr, [&, t, i](const Notified&) {
                    std::lock_guard lock(mutex);
                    perThread[t].push_back(i);
                });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::thread([&] { center->postNotification("Changed"); }).join();
    std::vector<int> expected(PerThread);
    for (int i = 0; i < PerThread; ++i)
        expected[i] = i;
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(perThread[t], expected) << "thread " << t;
}

TEST_F(NotificationCenterTest, BadInputRaisesAClearError)
{
    // A null owner, a null block, an empty name and a null notification each throw ns::Exception.
    EXPECT_THROW(m_center->addObserver(nullptr, "Changed", nullptr, [](const Notified&) { }), ns::Exception);
    EXPECT_THROW(m_center->addObserver(this, "Changed", nullptr, nullptr), ns::Exception);
    EXPECT_THROW(m_center->postNotification(""), ns::Exception);
    EXPECT_THROW(m_center->postNotification(Notified()), ns::Exception);
    // defaultCenter returns the same instance on every call.
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}

} // namespace
