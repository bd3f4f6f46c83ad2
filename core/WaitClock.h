#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

// The sleeps and the elapsed time of a camera model's long waits (trigger polls,
// baud-rate windows, reset pauses, reconnect pauses). The real clock sleeps on the
// steady clock; a test installs a virtual one so that seconds of waiting cost none.
// Durations are nanoseconds. Every member may be called from any thread.
class WaitClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~WaitClock() = default;

    // Time since an arbitrary fixed start, never going back.
    virtual Duration now() const;
    // Blocks for the whole duration; an interruption by a signal resumes the sleep.
    virtual void sleepFor(Duration duration);

    // The shared real clock.
    static const std::shared_ptr<WaitClock>& real();
};

// Real time plus every sleep, without sleeping: waits end at once, and time spent
// in real exchanges (engine time-outs) still counts. Records the sleeps it skipped.
class VirtualWaitClock : public WaitClock {
public:
    Duration now() const override;
    void sleepFor(Duration duration) override;

    std::vector<Duration> sleeps() const;
    Duration totalSlept() const;
    void clearSleeps();

private:
    mutable std::mutex m_mutex;
    Duration m_skipped{0};
    std::vector<Duration> m_sleeps;
};

// A deadline on a wait clock, as ElapsedTimer is one on the steady clock.
class WaitTimer {
public:
    WaitTimer(const WaitClock& clock, WaitClock::Duration timeout)
        : m_clock(clock), m_start(clock.now()), m_deadline(m_start + timeout) {}

    bool timedOut() const { return m_deadline < m_clock.now(); }
    WaitClock::Duration getElapsedTime() const { return m_clock.now() - m_start; }
    int64_t getElapsedMilliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(getElapsedTime()).count();
    }

private:
    const WaitClock& m_clock;
    WaitClock::Duration m_start;
    WaitClock::Duration m_deadline;
};

} // namespace core
