// A process killed while it saves the order list: the next start reads the previous list or
// the new one, whole. The child signals over a pipe when it starts saving; the parent kills it
// after a random stretch of busy time that spans the whole save.
#include "tests/core/core_fixture.h"

#include "core/stores/order_catalog.h"

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace core::testing {
namespace {

constexpr int OrderCount = 1000;
constexpr int Rounds = 10;

std::vector<std::shared_ptr<OrderBindObject>> generation(char mark)
{
    std::vector<std::shared_ptr<OrderBindObject>> list;
    for (int i = 0; i < OrderCount; ++i)
        list.push_back(makeOrder(std::to_string(i), std::string(1, mark) + "号订单" + std::to_string(i), TestStartTime - i));
    return list;
}

// The generation every order of the list belongs to; 0 when the list is mixed or incomplete.
char generationOf(const std::vector<std::shared_ptr<OrderBindObject>>& list)
{
    if (list.size() != size_t(OrderCount))
        return 0;
    char mark = list.front()->order()->title()->utf8().front();
    for (int i = 0; i < OrderCount; ++i) {
        auto title = list[size_t(i)]->order()->title();
        if (!title || title->utf8() != std::string(1, mark) + "号订单" + std::to_string(i))
            return 0;
    }
    return mark;
}

void busyFor(std::chrono::nanoseconds span)
{
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) { }
}

using CrashSafetyTest = CoreTest;

TEST_F(CrashSafetyTest, KilledSavesLeaveTheOldOrTheNewListWhole)
{
    const auto lists = std::array { generation('A'), generation('B') };
    auto catalog = OrderCatalog::sharedOrderCatalog();
    catalog->setOrderList(lists[0]);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(catalog->saveList());
    auto saveTime = std::chrono::steady_clock::now() - started;

    std::mt19937 random(20130901);
    std::uniform_int_distribution<long long> delay(0, std::chrono::duration_cast<std::chrono::nanoseconds>(saveTime).count() * 3 / 2);
    char onDisk = 'A';
    int completed = 0;
    for (int round = 0; round < Rounds; ++round) {
        const auto& next = lists[onDisk == 'A' ? 1 : 0];
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            catalog->setOrderList(next);
            char go = 'g';
            (void)!::write(ready[1], &go, 1);
            catalog->saveList();
            for (;;)
                ::pause(); // waits for the kill
        }
        ::close(ready[1]);
        auto t0 = std::chrono::steady_clock::now();
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        busyFor(std::chrono::nanoseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        auto t1 = std::chrono::steady_clock::now();
        OrderCatalog::resetSharedOrderCatalog();
        catalog = OrderCatalog::sharedOrderCatalog();
        auto t2 = std::chrono::steady_clock::now();
        printf("save %lld child %lld load %lld\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(saveTime).count(), (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1-t0).count(), (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t2-t1).count());
        char loaded = generationOf(catalog->orderList());
        ASSERT_TRUE(loaded == onDisk || loaded == (onDisk == 'A' ? 'B' : 'A')) << "round " << round << " loaded " << int(loaded);
        completed += loaded != onDisk;
        onDisk = loaded;
    }
    // The kills fell both before and after saves completed.
    EXPECT_GT(completed, 0);
    EXPECT_LT(completed, Rounds);
}

} // namespace
} // namespace core::testing
