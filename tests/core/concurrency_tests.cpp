// The stores shared by four threads at once, as the main thread, the reply queue, the update
// loop and background saves share them. Run under ThreadSanitizer by scripts/tsan-core.
#include "tests/core/core_fixture.h"

#include "core/converters/reply_converters.h"
#include "core/stores/express_catalog.h"
#include "core/stores/order_catalog.h"

#include "platform/foundation/number.h"

#include <algorithm>
#include <set>
#include <thread>

namespace core::testing {
namespace {

constexpr int ThreadCount = 4;
constexpr int OrdersPerThread = 24;

using ConcurrencyTest = CoreTest;

// Each of the four threads adds 24 orders, adds every id a second time, sets done flags, merges a
// courier number into the shared order, removes some of its orders and saves now and then.
// Afterwards the catalog must hold exactly the ids the threads kept, plus "shared", each once.
TEST_F(ConcurrencyTest, OrdersChangedFromFourThreadsAreNeitherLostNorDoubled)
{
    auto catalog = OrderCatalog::sharedOrderCatalog();
    // Every thread also merges its own courier numbers into this one order.
    auto shared = makeOrder("shared");
    catalog->addBindObject(shared);
    // There is one set per thread, and only its own thread writes to it, so the record of
    // surviving ids needs no lock.
    std::vector<std::set<std::string>> kept(ThreadCount);

    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<OrderBindObject>> mine;
            for (int i = 0; i < OrdersPerThread; ++i) {
                std::string id = std::to_string(t) + "-" + std::to_string(i);
                // Order i of thread t gets the time TestStartTime + i * 4 + t, so all 96 times
                // differ and the sort order is fully determined.
                auto order = makeOrder(id, "订单 " + id, TestStartTime + i * ThreadCount + t);
                catalog->addBindObject(order);
                catalog->addBindObject(makeOrder(id)); // a second add of the id never gets in
                mine.push_back(order);
                kept[size_t(t)].insert(id);
                order->order()->setDone(i % 3 == 0);
                auto data = ns::Dictionary::create({ { "order_id", ns::str("shared") }, { "exid", ns::str("t" + std::to_string(t)) },
                    { "exnum", ns::str(id) }, { "progress", ns::Array::create({ ns::Dictionary::create({ { "text", ns::str("到达") } }) }) } });
                // Each merge carries its own exid and exnum pair, so all 96 must end up as
                // separate numbers on the shared order.
                DataObject::mergeBindInfoObject(*data, catalog->objectForOrderID(ns::str("shared")), ns::num(i));
                // At i = 3, 7, 11, 15, 19 and 23 the order added two steps earlier is removed, so
                // each thread drops 6 of its 24 orders and keeps 18.
                if (i % 4 == 3) {
                    auto gone = mine[size_t(i - 2)];
                    catalog->removeBindObject(gone);
                    kept[size_t(t)].erase(gone->order()->orderID()->utf8());
                }
                if (i % 6 == 5)
                    catalog->saveList();
                // An id may be missing only if this thread removed it, since no other thread
                // touches this thread's ids.
                EXPECT_TRUE(catalog->objectForOrderID(ns::str(id)) || !kept[size_t(t)].count(id));
                catalog->peekIlegalBindObj();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    waitForBackgroundWork();

    // A multiset is used so that a doubled id shows up as an extra entry instead of being folded
    // away.
    std::multiset<std::string> expected = { "shared" };
    for (auto& ids : kept)
        expected.insert(ids.begin(), ids.end());
    auto held = orderIDs(catalog->orderList());
    EXPECT_EQ(std::multiset<std::string>(held.begin(), held.end()), expected);
    // 4 threads times 24 merges gives 96 numbers.
    EXPECT_EQ(shared->subExpressArray()->count(), size_t(ThreadCount * OrdersPerThread));

    // Each order's done flag went through setDone, which sorts: the last sort saw them all.
    auto list = catalog->orderList();
    // Unfinished orders come first, and within each group newer times come first.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a->order()->done() != b->order()->done())
            return !a->order()->done();
        return a->time() > b->time();
    }));

    ASSERT_TRUE(catalog->saveList());
    // Rebuilding the catalog forces a load from disk, which must give back the same ids in the
    // same order.
    OrderCatalog::resetSharedOrderCatalog();
    EXPECT_EQ(orderIDs(OrderCatalog::sharedOrderCatalog()->orderList()), held);
}

// The 30 companies take kinds 0, 1 and 2 in turn, so each kind has 10. While the threads query,
// thread 0 clears kind caches, thread 1 re-adds existing companies and thread 2 records picks.
TEST_F(ConcurrencyTest, CourierCacheSharedByFourThreads)
{
    auto catalog = ExpressCatalog::sharedExpressCatalog();
    std::vector<ns::Id> companies;
    for (int i = 0; i < 30; ++i) {
        auto info = ExpressInfo::create();
        info->setExid(ns::str("c" + std::to_string(i)));
        info->setType(i % 3);
        companies.push_back(info);
    }
    catalog->addExpressInfo(*ns::Array::create(companies));

    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                int32_t kind = (t + i) % 3;
                auto list = catalog->queryExpressInfo(kind);
                // Neither clearing a cache nor re-adding a company may change what a concurrent
                // query counts.
                EXPECT_EQ(list->count(), 10u);
                // (t * 7 + i) % 30 always names one of the 30 companies.
                EXPECT_TRUE(catalog->queryExpressInfoWithID(ns::str("c" + std::to_string((t * 7 + i) % 30))));
                if (t == 0 && i % 5 == 0)
                    catalog->clearExpressInfoCacheWithType(kind);
                if (t == 1 && i % 7 == 0)
                    catalog->addExpressInfo(*ns::Array::create({ companies[size_t(i)] }));
                if (t == 2)
                    catalog->updateExpressHitInfo(ns::str("c" + std::to_string(i)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(catalog->isDataExisted());
    // Once cached, every caller gets the same list.
    EXPECT_EQ(catalog->queryExpressInfo(1), catalog->queryExpressInfo(1));
}

} // namespace
} // namespace core::testing
