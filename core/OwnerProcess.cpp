#include "core/OwnerProcess.h"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

namespace core {

namespace {

std::atomic<uint32_t> g_generation{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Async-signal-safe: the parent may have had other threads.
void countFork() {
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

// Installed before anything records its process, so every copy a child gets was made
// before the child's count went up. True once installed.
bool installForkCounter() {
    static const bool installed = ::pthread_atfork(nullptr, nullptr, countFork) == 0;
    return installed;
}

struct Kept {
    std::shared_ptr<const void> object;
    Kept* next;
};

// Never freed: what it holds stays reachable, so no leak checker reports it. Lock-free,
// as a lock may have been held by a thread of the parent that the child does not have.
std::atomic<Kept*> g_kept{nullptr};

} // namespace

OwnerProcess::OwnerProcess()
    : m_pid(installForkCounter() ? 0 : ::getpid()), m_generation(g_generation.load(std::memory_order_relaxed)) {}

bool OwnerProcess::isInherited() const {
    // Asked at every transfer.
    return g_generation.load(std::memory_order_relaxed) != m_generation || (m_pid != 0 && ::getpid() != m_pid);
}

void keepInherited(std::shared_ptr<const void> object) {
    if (!object) {
        return;
    }
    auto* kept = new Kept{std::move(object), g_kept.load(std::memory_order_relaxed)};
    while (!g_kept.compare_exchange_weak(kept->next, kept, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

} // namespace core
