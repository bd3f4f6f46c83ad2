#pragma once

#include <chrono>
#include <cstdint>

namespace core {

// Measures from construction against a timeout fixed then. Durations are signed
// 64-bit nanoseconds on the monotonic clock; the rest is not clamped at zero.
class ElapsedTimer {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    ElapsedTimer() : ElapsedTimer(Duration::zero()) {}
    explicit ElapsedTimer(const Duration& timeout) : m_start(Clock::now()), m_deadline(m_start + timeout) {}

    bool timedOut() const { return m_deadline < Clock::now(); }
    Duration getElapsedTime() const { return std::chrono::duration_cast<Duration>(Clock::now() - m_start); }
    int64_t getElapsedMilliseconds() const { return getElapsedTime().count() / 1'000'000; }
    Duration getRestOfTimeout() const { return std::chrono::duration_cast<Duration>(m_deadline - Clock::now()); }

private:
    Clock::time_point m_start;
    Clock::time_point m_deadline;
};

} // namespace core
