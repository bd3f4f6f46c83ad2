#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>

#include "core/imaging/MatcherMemory.h"

using core::FlagSetPool;
using core::HeapNodePool;
using core::PoolAllocator;

// A set comes back all clear whether few of its words were written (cleared one by one)
// or many (cleared in one pass), and is the same memory handed out again.
TEST(FlagSetPool, ReleasedSetsComeBackAllClear) {
    constexpr std::size_t FLAGS = 64 * 1000 + 5;
    for (const std::size_t words : {std::size_t{10}, std::size_t{600}}) {
        SCOPED_TRACE(words);
        FlagSetPool pool(FLAGS);
        FlagSetPool::FlagSet* set = pool.acquire();
        std::vector<std::size_t> flags{FLAGS - 1};
        for (std::size_t i = 0; i < words; ++i) {
            flags.push_back(i * 97 % 1000 * 64 + i % 64);
            flags.push_back((i * 97 + 501) % 1000 * 64 + 63); // a word's last flag, often alone in it
        }
        for (const std::size_t flag : flags) {
            set->insert(flag);
            EXPECT_FALSE(set->insert(flag)) << flag;
            EXPECT_TRUE(set->contains(flag)) << flag;
        }
        pool.release(set);
        FlagSetPool::FlagSet* again = pool.acquire();
        EXPECT_EQ(again, set);
        std::size_t stillSet = 0;
        for (std::size_t flag = 0; flag < FLAGS; ++flag) {
            stillSet += again->contains(flag) ? 1 : 0;
        }
        EXPECT_EQ(stillSet, 0u);
        EXPECT_TRUE(again->insert(FLAGS - 1));
        // A set still held is never handed out twice.
        EXPECT_NE(pool.acquire(), again);
    }
}

TEST(HeapNodePool, HeapsItMakesTakeTheirNodesFromIt) {
    using Heap = boost::heap::fibonacci_heap<int, boost::heap::allocator<PoolAllocator<int>>>;
    HeapNodePool pool;
    auto pooled = pool.make<Heap>();
    EXPECT_EQ(pooled.get_allocator().owner(), &pool);
    // Outside make() no pool is in reach: such a heap takes the free store.
    EXPECT_EQ(HeapNodePool::constructing(), nullptr);
    Heap plain;
    EXPECT_EQ(plain.get_allocator().owner(), nullptr);
    // Nodes freed by pops and by clear() are handed out again; the order stays the heap's.
    std::mt19937 random(5);
    for (int round = 0; round < 3; ++round) {
        std::vector<int> values(2000);
        for (int& value : values) {
            value = static_cast<int>(random() % 1000);
            pooled.push(value);
            plain.push(value);
        }
        std::sort(values.begin(), values.end(), std::greater<>());
        for (std::size_t i = 0; i < values.size() / 2; ++i) {
            ASSERT_EQ(pooled.top(), values[i]);
            ASSERT_EQ(plain.top(), values[i]);
            pooled.pop();
            plain.pop();
        }
        pooled.clear();
        plain.clear();
    }
}
