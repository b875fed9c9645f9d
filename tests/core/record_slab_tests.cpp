// Slabs of records: blocks within and past a slab's room, given back in any order on two threads.
#include "core/stores/record_slab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace core::testing {
namespace {

TEST(RecordSlab, BlocksPastItsRoomComeFromTheHeapAndAllGoBack)
{
    constexpr size_t Size = 1000;
    constexpr size_t Count = RecordSlab::Bytes / Size + 3;
    auto* slab = RecordSlab::create();
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < Count; ++i) {
        EXPECT_EQ(slab->hasRoomFor(Size), i < RecordSlab::Bytes / Size) << i;
        auto* block = static_cast<unsigned char*>(slab->take(Size));
        std::memset(block, int(i), Size); // every byte of every block is the taker's
        blocks.push_back(block);
    }
    // The maker lets go first: the blocks still hold the slab.
    slab->release(nullptr, 0);

    auto giveBack = [&](size_t first) {
        for (size_t i = first; i < Count; i += 2) {
            EXPECT_EQ(blocks[i][0], static_cast<unsigned char>(i));
            EXPECT_EQ(blocks[i][Size - 1], static_cast<unsigned char>(i));
            slab->release(blocks[i], Size);
        }
    };
    std::thread other(giveBack, 0);
    giveBack(1);
    other.join();
}

} // namespace
} // namespace core::testing
