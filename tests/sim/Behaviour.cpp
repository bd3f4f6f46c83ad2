/*
 * Implements the emptiness test for Duration, the parser for its command-line text, and Countdown.
 * A Countdown is started with a Duration and a time. running answers whether it still lasts at a
 * moment. take answers the same and also spends one count for a counted event, clearing the
 * running flag once the countdown has ended. stop clears the flag at once.
 */
#include "tests/sim/Behaviour.h"

#include <charconv>

namespace sim {

bool Duration::isNone() const {
    // Count units are none at 0 and Time at zero or less. Forever is never none.
    return (unit == Unit::Requests || unit == Unit::StatusReads) ? count == 0
           : unit == Unit::Time                                 ? time <= std::chrono::nanoseconds::zero()
                                                                : false;
}

std::optional<Duration> parseDuration(const std::string& text) {
    if (text == "none" || text == "0") {
        return Duration::none();
    }
    if (text == "forever") {
        return Duration::forever();
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars for an unsigned value stops at the first non-digit and fails on a leading '-', so
    // "-1ms" is rejected. The rest must be exactly a unit, so "3" alone fails, while "0" was
    // accepted above.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr == text.data()) {
        return std::nullopt;
    }
    const std::string unit(ptr, end);
    if (unit == "ms") {
        return Duration::of(std::chrono::milliseconds(value));
    }
    if (unit == "reads") {
        return Duration::statusReads(value);
    }
    if (unit == "requests") {
        return Duration::requests(value);
    }
    return std::nullopt;
}

void Countdown::start(const Duration& duration, Clock::time_point now) {
    m_duration = duration;
    // All three values are stored whatever the unit; running consults only the one its unit uses.
    m_left = duration.count;
    m_end = now + duration.time;
    m_running = !duration.isNone();
}

bool Countdown::running(Clock::time_point now) const {
    if (!m_running) {
        return false;
    }
    switch (m_duration.unit) {
    case Duration::Unit::Forever: return true;
    case Duration::Unit::Time: return now < m_end;
    // Requests and StatusReads both end when m_left reaches 0.
    default: return m_left > 0;
    }
}

bool Countdown::take(Clock::time_point now, bool statusRead) {
    if (!running(now)) {
        m_running = false;
        return false;
    }
    const bool counts = m_duration.unit == Duration::Unit::Requests ||
                        (m_duration.unit == Duration::Unit::StatusReads && statusRead);
    if (counts) {
        // For requests(2), the first two events bring m_left to 0, and the third finds running
        // false.
        --m_left;
    }
    return true;
}

} // namespace sim
