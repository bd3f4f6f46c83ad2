#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <boost/pool/pool.hpp>

namespace core {

// Memory for the nodes of the heaps of one matcher call. A freed node is handed out
// again, and everything goes back to the system when the pool is destroyed, so nothing
// outlives the call. Heaps take it through PoolAllocator; make() builds one that does.
// Not thread-safe; the pool must outlive its heaps.
class HeapNodePool {
public:
    HeapNodePool() = default;
    HeapNodePool(const HeapNodePool&) = delete;
    HeapNodePool& operator=(const HeapNodePool&) = delete;

    // A heap whose nodes come from this pool. Boost.Heap default-constructs its allocator,
    // so the allocator finds its pool as the one making a heap on this thread; once the
    // heap is made, the thread refers to no pool again.
    template <typename Heap>
    Heap make() {
        const Constructing constructing(this);
        return Heap();
    }

    // The pool of chunks of size bytes, made on first use.
    boost::pool<>& chunksOf(std::size_t size);

    // The pool inside make() on this thread, or null.
    static HeapNodePool* constructing() { return s_constructing; }

private:
    struct Constructing {
        explicit Constructing(HeapNodePool* pool) : previous(s_constructing) { s_constructing = pool; }
        ~Constructing() { s_constructing = previous; }
        HeapNodePool* previous;
    };

    static thread_local HeapNodePool* s_constructing;
    // Node types are few: the heaps of one call use two sizes.
    std::vector<std::pair<std::size_t, std::unique_ptr<boost::pool<>>>> m_pools;
};

// Allocates single nodes from the HeapNodePool whose make() made the allocator (or the
// one it was copied from); without one, from the free store.
template <typename T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() : m_owner(HeapNodePool::constructing()), m_chunks(chunksFor(m_owner)) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : m_owner(other.owner()), m_chunks(chunksFor(m_owner)) {}

    T* allocate(std::size_t n) {
        if (n == 1 && m_chunks != nullptr) {
            if (void* chunk = m_chunks->malloc()) {
                return static_cast<T*>(chunk);
            }
            throw std::bad_alloc();
        }
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1 && m_chunks != nullptr) {
            m_chunks->free(p);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }

    HeapNodePool* owner() const { return m_owner; }

    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const {
        return m_owner == other.owner();
    }

private:
    static boost::pool<>* chunksFor(HeapNodePool* owner) {
        // Chunks are aligned for pointers, which is what heap nodes need.
        return owner != nullptr && alignof(T) <= alignof(void*) ? &owner->chunksOf(sizeof(T)) : nullptr;
    }

    HeapNodePool* m_owner;
    boost::pool<>* m_chunks;
};

// Flag sets of one matcher call, all of one size (the slot space for the visited sets).
// A set given back is cleared where it was written and handed out again, so a fresh
// all-clear set costs neither an allocation nor a pass over all its flags. Everything is
// freed with the pool. Not thread-safe.
class FlagSetPool {
public:
    class FlagSet {
    public:
        // Sets the flag; false when it was already set.
        bool insert(std::size_t flag) {
            uint64_t& word = m_words[flag / 64];
            const uint64_t bit = uint64_t{1} << (flag % 64);
            if ((word & bit) != 0) {
                return false;
            }
            if (word == 0) {
                m_written.push_back(static_cast<uint32_t>(flag / 64));
            }
            word |= bit;
            return true;
        }
        bool contains(std::size_t flag) const { return (m_words[flag / 64] & (uint64_t{1} << (flag % 64))) != 0; }

    private:
        friend class FlagSetPool;
        std::unique_ptr<uint64_t[]> m_words;
        std::vector<uint32_t> m_written; // words that are not zero
    };

    explicit FlagSetPool(std::size_t flags) : m_wordCount((flags + 63) / 64) {}

    // A set with every flag clear, valid until released.
    FlagSet* acquire();
    // Clears the set and keeps it for the next acquire().
    void release(FlagSet* set);

private:
    std::size_t m_wordCount;
    std::vector<std::unique_ptr<FlagSet>> m_sets;
    std::vector<FlagSet*> m_free;
};

} // namespace core
