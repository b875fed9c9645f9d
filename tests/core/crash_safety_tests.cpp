// A process killed while it saves the order list: the next start reads the previous list or
// the new one, whole. Each round forks a child that arms a timer to kill itself (SIGKILL) at a
// random point of a span a little longer than a save, saves, and tells the parent over a pipe
// when the save finished; the parent then loads. The rounds run in a few lanes at once (one
// process and sandbox each) to keep the test short.
#include "tests/core/core_fixture.h"

#include "core/stores/order_catalog.h"

#include "platform/foundation/sandbox.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace core::testing {
namespace {

constexpr int OrderCount = 1000;
constexpr int Rounds = 200;

using Clock = std::chrono::steady_clock;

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
    if (list.size() != size_t(OrderCount) || !list.front()->order()->title())
        return 0;
    char mark = list.front()->order()->title()->utf8().front();
    for (int i = 0; i < OrderCount; ++i) {
        auto title = list[size_t(i)]->order()->title();
        if (!title || title->utf8() != std::string(1, mark) + "号订单" + std::to_string(i))
            return 0;
    }
    return mark;
}

struct LaneResult {
    int rounds = 0;
    int completed = 0; // rounds whose kill came after the new list was in place
    char failure[200] = {};
};

void fail(LaneResult& result, const std::string& text)
{
    std::snprintf(result.failure, sizeof result.failure, "%s", text.c_str());
}

// Runs `rounds` kills against saves in this process's own sandbox folder.
LaneResult runLane(int lane, int rounds, const std::string& folder)
{
    LaneResult result;
    ns::sandbox::setRoot(folder + "/lane" + std::to_string(lane));
    const auto lists = std::array { generation('A'), generation('B') };
    OrderCatalog::resetSharedOrderCatalog();
    auto catalog = OrderCatalog::sharedOrderCatalog();
    catalog->setOrderList(lists[0]);
    if (!catalog->saveList()) {
        fail(result, "the first save failed");
        return result;
    }

    std::mt19937 random(20130901 + lane);
    int64_t window = 0; // microseconds
    char onDisk = 'A';
    for (int round = 0; round < rounds; ++round, ++result.rounds) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            fail(result, "no pipe");
            return result;
        }
        // The first round lets the save finish, to learn how long a save takes in a child.
        int64_t delay = round == 0 ? 0 : std::uniform_int_distribution<int64_t>(1, window)(random);
        // Set before forking, so the child only saves.
        catalog->setOrderList(lists[onDisk == 'A' ? 1 : 0]);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            if (delay) {
                ::signal(SIGALRM, [](int) { ::kill(::getpid(), SIGKILL); });
                itimerval timer {};
                timer.it_value.tv_sec = delay / 1000000;
                timer.it_value.tv_usec = delay % 1000000;
                ::setitimer(ITIMER_REAL, &timer, nullptr);
            }
            auto started = Clock::now();
            catalog->saveList();
            int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
            (void)!::write(pipeEnds[1], &took, sizeof took);
            for (;;)
                ::pause(); // until killed
        }
        ::close(pipeEnds[1]);
        // The save's time when it finished; nothing when the timer killed the child first.
        int64_t took = 0;
        bool finished = child > 0 && ::read(pipeEnds[0], &took, sizeof took) == ssize_t(sizeof took);
        ::close(pipeEnds[0]);
        if (child < 0) {
            fail(result, "no child");
            return result;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (round == 0) {
            if (!finished) {
                fail(result, "the first save did not finish");
                return result;
            }
            // Twice the measured save: about half the kills land after the rename, and a save
            // that runs slower than the first (a loaded machine) still finishes in some rounds.
            window = std::max<int64_t>(took * 2, 2);
        }

        OrderCatalog::resetSharedOrderCatalog();
        catalog = OrderCatalog::sharedOrderCatalog();
        char loaded = generationOf(catalog->orderList());
        if (loaded != 'A' && loaded != 'B') {
            fail(result, "round " + std::to_string(round) + ": the loaded list is neither whole list");
            return result;
        }
        result.completed += loaded != onDisk;
        onDisk = loaded;
    }
    return result;
}

using CrashSafetyTest = CoreTest;

TEST_F(CrashSafetyTest, KilledSavesLeaveTheOldOrTheNewListWhole)
{
    const int lanes = int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    struct Lane {
        pid_t process;
        int output;
    };
    std::vector<Lane> running;
    for (int lane = 0; lane < lanes; ++lane) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        int rounds = Rounds / lanes + (lane < Rounds % lanes ? 1 : 0);
        pid_t process = ::fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            ::close(pipeEnds[0]);
            LaneResult result = runLane(lane, rounds, m_sandbox.path());
            (void)!::write(pipeEnds[1], &result, sizeof result);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        running.push_back({ process, pipeEnds[0] });
    }

    int rounds = 0;
    int completed = 0;
    for (auto& lane : running) {
        LaneResult result;
        ssize_t got = ::read(lane.output, &result, sizeof result);
        ::close(lane.output);
        int status = 0;
        ::waitpid(lane.process, &status, 0);
        EXPECT_EQ(got, ssize_t(sizeof result)) << "a lane ended without a result";
        if (got != ssize_t(sizeof result))
            continue;
        EXPECT_STREQ(result.failure, "");
        rounds += result.rounds;
        completed += result.completed;
    }
    EXPECT_EQ(rounds, Rounds);
    // The kills fell both before and after saves completed.
    EXPECT_GT(completed, lanes);
    EXPECT_LT(completed, Rounds);
}

} // namespace
} // namespace core::testing
