#include "core/connection/PortForkGuard.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace core::connection {

namespace {

// Held from the fork's start in the parent, so the table cannot change under it.
std::mutex g_tableMutex;
// Descriptor + 1 of each registered port: 0 is a free slot, so the table needs no
// initialiser. Lock-free, for the child handler reads and clears it where no lock may be
// taken.
std::atomic<int> g_ports[PortForkGuard::MAX_PORTS];
static_assert(std::atomic<int>::is_always_lock_free);

void beforeFork() {
    g_tableMutex.lock();
}

void afterForkInParent() {
    g_tableMutex.unlock();
}

// Async-signal-safe calls only: the parent may have had other threads.
void afterForkInChild() {
    int null = -1;
    for (std::atomic<int>& slot : g_ports) {
        const int fd = slot.load(std::memory_order_relaxed) - 1;
        if (fd < 0) {
            continue;
        }
        // The child holds no port: a file it opens later under this number is its own,
        // and must reach its own children.
        slot.store(0, std::memory_order_relaxed);
        if (null < 0) {
            null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        }
        // Without /dev/null the copy is closed all the same: the lock must not outlive
        // the program that connected.
        if (null < 0 || ::dup3(null, fd, O_CLOEXEC) < 0) {
            ::close(fd);
        }
    }
    if (null >= 0) {
        ::close(null);
    }
    // Taken by this same thread before the fork.
    g_tableMutex.unlock();
}

// Installed with the first port: a fork before it has nothing to replace.
int installForkHandlers() {
    static const int installed = ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    return installed;
}

} // namespace

PortForkGuard::PortForkGuard() : m_handlers(installForkHandlers()), m_lock(g_tableMutex) {}

int PortForkGuard::add(int fd) {
    if (m_handlers != 0) {
        return m_handlers;
    }
    for (std::atomic<int>& slot : g_ports) {
        if (slot.load(std::memory_order_relaxed) == 0) {
            slot.store(fd + 1, std::memory_order_relaxed);
            return 0;
        }
    }
    return EMFILE;
}

void PortForkGuard::remove(int fd) {
    for (std::atomic<int>& slot : g_ports) {
        if (slot.load(std::memory_order_relaxed) == fd + 1) {
            slot.store(0, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace core::connection
