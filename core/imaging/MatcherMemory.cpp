/*
 * Pools per-call memory: HeapNodePool keeps one boost::pool per node size, created on first
 * request, and FlagSetPool hands released bit sets out again after clearing them.
 */
#include "core/imaging/MatcherMemory.h"

#include <cstring>

namespace core {

// Set only inside make(), so allocators default-constructed by Boost.Heap there can find their
// pool.
thread_local HeapNodePool* HeapNodePool::s_constructing = nullptr;

// A linear search is enough because only a couple of sizes are used.
boost::pool<>& HeapNodePool::chunksOf(std::size_t size) {
    for (auto& [chunkSize, chunks] : m_pools) {
        if (chunkSize == size) {
            return *chunks;
        }
    }
    m_pools.emplace_back(size, std::make_unique<boost::pool<>>(size));
    return *m_pools.back().second;
}

FlagSetPool::FlagSet* FlagSetPool::acquire() {
    if (!m_free.empty()) {
        FlagSet* set = m_free.back();
        m_free.pop_back();
        return set;
    }
    auto set = std::make_unique<FlagSet>();
    set->m_words = std::make_unique<uint64_t[]>(m_wordCount);
    m_sets.push_back(std::move(set));
    return m_sets.back().get();
}

void FlagSetPool::release(FlagSet* set) {
    // Past an eighth of the words, one pass over all of them is the cheaper clear.
    if (set->m_written.size() > m_wordCount / 8) {
        std::memset(set->m_words.get(), 0, m_wordCount * sizeof(uint64_t));
    } else {
        for (const uint32_t word : set->m_written) {
            set->m_words[word] = 0;
        }
    }
    set->m_written.clear();
    m_free.push_back(set);
}

} // namespace core
