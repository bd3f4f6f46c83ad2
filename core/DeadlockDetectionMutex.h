#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace core {

// A timed, non-recursive mutex that records its holder, so a hang can be read
// off the mutex in a debugger, and a thread can tell whether it holds it already.
class DeadlockDetectionMutex {
public:
    DeadlockDetectionMutex() = default;
    DeadlockDetectionMutex(const DeadlockDetectionMutex&) = delete;
    DeadlockDetectionMutex& operator=(const DeadlockDetectionMutex&) = delete;

    // Throws std::system_error when the platform lock fails.
    void lock() {
        m_mutex.lock();
        m_owner.exchange(std::this_thread::get_id());
    }

    void unlock() {
        m_owner.exchange(std::thread::id());
        m_mutex.unlock();
    }

    bool try_lock() {
        if (!m_mutex.try_lock()) {
            return false;
        }
        m_owner.exchange(std::this_thread::get_id());
        return true;
    }

    bool try_lock_for(const std::chrono::nanoseconds& duration) {
        bool locked = false;
        try {
            locked = m_mutex.try_lock_for(duration);
        } catch (...) {
            return false;
        }
        if (locked) {
            m_owner.exchange(std::this_thread::get_id());
        }
        return locked;
    }

    std::thread::id getOwner() const { return m_owner.load(); }

private:
    std::timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

} // namespace core
