/*
 * Implements the real wait clock on the steady clock, and a virtual one that adds each skipped
 * sleep to real time. The virtual clock records every request under one mutex and returns at once.
 */
#include "core/WaitClock.h"

#include <numeric>
#include <thread>

namespace core {

WaitClock::Duration WaitClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void WaitClock::sleepFor(Duration duration) {
    // sleep_for resumes after a signal until the whole time has passed.
    std::this_thread::sleep_for(duration);
}

const std::shared_ptr<WaitClock>& WaitClock::real() {
    static const std::shared_ptr<WaitClock> clock = std::make_shared<WaitClock>();
    return clock;
}

WaitClock::Duration VirtualWaitClock::now() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Real elapsed time still advances underneath, so a timer on this clock sees both real
    // exchange time and skipped sleeps.
    return WaitClock::now() + m_skipped;
}

void VirtualWaitClock::sleepFor(Duration duration) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Zero and negative sleeps are recorded but never move the clock, so totalSlept, which sums
    // every entry, can differ from the time added.
    if (duration > Duration::zero()) {
        m_skipped += duration;
    }
    m_sleeps.push_back(duration);
}

std::vector<WaitClock::Duration> VirtualWaitClock::sleeps() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sleeps;
}

WaitClock::Duration VirtualWaitClock::totalSlept() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::accumulate(m_sleeps.begin(), m_sleeps.end(), Duration::zero());
}

void VirtualWaitClock::clearSleeps() {
    // Only the record is cleared; time already skipped stays in now().
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sleeps.clear();
}

} // namespace core
