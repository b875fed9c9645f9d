/*
 * Checks the platform's plain and recursive locks and the synchronized helper. Each tested way of
 * taking a lock keeps other threads out, and misuse throws ns::Exception instead of hanging.
 * synchronized hands back the body's result and lets go of its lock when the body throws. Threads
 * are joined before the values they set are checked.
 */
#include "platform/foundation/lock.h"

#include "platform/foundation/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each way of taking a lock must keep a plain counter exact under four threads.
TEST(LockTest, EveryLockExcludesOtherThreads)
{
    ns::Lock lock;
    ns::RecursiveLock recursive;
    int object = 0;
    // Each case wraps the body in one locking style; the body must run once per call with the lock
    // held, or increments below get lost.
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>&)> locked;
    };
    const Case cases[] = {
        { "Lock", [&](const std::function<void()>& body) { std::lock_guard guard(lock); body(); } },
        { "RecursiveLock, taken twice", [&](const std::function<void()>& body) {
             // A second hold on the same thread must not block; the guards release in reverse
             // order, so both holds end before the next iteration.
             std::lock_guard outer(recursive);
             std::lock_guard inner(recursive);
             body();
         } },
        { "synchronized, nested on one object", [&](const std::function<void()>& body) {
             // Nesting synchronized on the same address must re-enter, as a recursive lock does.
             ns::synchronized(&object, [&] { ns::synchronized(&object, body); });
         } },
        { "unique_lock with try_lock", [&](const std::function<void()>& body) {
             // defer_lock leaves the guard unlocked, so this case takes the lock only through
             // try_lock, retrying while another thread holds it.
             std::unique_lock guard(lock, std::defer_lock);
             while (!guard.try_lock())
                 std::this_thread::yield();
             body();
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 5000; ++i)
                    c.locked([&] { ++counter; });
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Four threads of 5000 increments make 20000; any overlapping ++ would leave fewer.
        EXPECT_EQ(counter, 4 * 5000);
    }
}

TEST(LockTest, MisuseRaisesInsteadOfDeadlockingOrCorrupting)
{
    ns::Lock lock;
    ns::RecursiveLock recursive;
    EXPECT_THROW(lock.unlock(), ns::Exception);
    EXPECT_THROW(recursive.unlock(), ns::Exception);
    lock.lock();
    EXPECT_THROW(lock.lock(), ns::Exception) << "a second lock on the same thread would deadlock";
    // The owner's tryLock answers false rather than re-entering.
    EXPECT_FALSE(lock.tryLock());
    bool otherUnlocked = true;
    bool otherTried = true;
    // Another thread can neither take the held lock nor release it; only the owner unlocks.
    std::thread([&] {
        otherTried = lock.tryLock();
        try {
            lock.unlock();
        } catch (const ns::Exception&) {
            otherUnlocked = false;
        }
    }).join();
    EXPECT_FALSE(otherTried);
    EXPECT_FALSE(otherUnlocked);
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();

    // Holds are counted: two takes need two unlocks, and one more unlock throws.
    recursive.lock();
    EXPECT_TRUE(recursive.tryLock());
    recursive.unlock();
    recursive.unlock();
    EXPECT_THROW(recursive.unlock(), ns::Exception);
}

TEST(SynchronizedTest, AnswersTheBodysValueAndReleasesOnThrow)
{
    int object = 0;
    EXPECT_EQ(ns::synchronized(&object, [] { return 42; }), 42);
    EXPECT_THROW(ns::synchronized(&object, [] { throw std::runtime_error("inside"); }), std::runtime_error);
    bool taken = false;
    // A different thread is needed here: on the same thread a nested take succeeds even while the
    // lock is held, as the nested case in the first test shows.
    std::thread([&] { taken = ns::synchronized(&object, [] { return true; }); }).join();
    EXPECT_TRUE(taken) << "the lock was released when the body threw";
    EXPECT_EQ(ns::synchronized(nullptr, [] { return 1; }), 1) << "nil locks nothing";
}

} // namespace
