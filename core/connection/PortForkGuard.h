#pragma once

#include <cstddef>
#include <mutex>

namespace core::connection {

// Keeps the open serial ports of this process out of its forked children: in the child,
// every descriptor registered here is replaced by /dev/null at the fork, so the child
// holds neither the line nor its lock, and both go with the program that connected.
// Whatever the child does with the descriptor then fails (writes vanish, reads see end of
// file) without reaching the line; the link's copy there does not touch it at all, nor
// close it (SerialPort.h).
// The child's table starts empty, since it holds no port: a file it opens under a port's
// old number reaches its own children, and only the ports it connects itself are
// replaced in them.
// A descriptor is opened and registered, and unregistered and closed, under one guard;
// a fork in another thread waits for the guard, so no child gets a port's descriptor
// that the table does not name. Any thread; nothing that forks may run under a guard.
class PortForkGuard {
public:
    // Ports that can be open at once.
    static constexpr size_t MAX_PORTS = 64;

    PortForkGuard();
    ~PortForkGuard() = default;
    PortForkGuard(const PortForkGuard&) = delete;
    PortForkGuard& operator=(const PortForkGuard&) = delete;

    // 0, or the errno of the refusal: EMFILE when MAX_PORTS descriptors are registered
    // already, ENOMEM when the fork handlers could not be installed: a port registered
    // without them would be copied into every child.
    int add(int fd);
    void remove(int fd);

private:
    // 0 once the fork handlers are installed, else pthread_atfork's error.
    const int m_handlers;
    std::lock_guard<std::mutex> m_lock;
};

} // namespace core::connection
