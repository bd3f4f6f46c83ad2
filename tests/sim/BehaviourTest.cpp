/*
 * Tests Countdown with a table of durations that are all fed one fixed mix of STATUS reads and
 * other requests at 0 to 4 ms. At each event, running and take must agree with the expected
 * answer; a stopped countdown is also checked. Also tests which duration texts parseDuration
 * accepts and which it rejects.
 */
#include "tests/sim/Behaviour.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using sim::Countdown;
using sim::Duration;

// Each row feeds a countdown events (a STATUS read or another request, at a time after
// its start) and names which of them still fell inside the duration.
TEST(BehaviourTest, CountdownsEndAfterTheirTimeOrCount) {
    struct Event {
        std::chrono::milliseconds at;
        bool statusRead;
    };
    struct Row {
        const char* name;
        Duration duration;
        std::vector<Event> events;
        std::vector<bool> inside;
    };
    // Only events 1, 3 and 4 are STATUS reads. statusReads(2) therefore spends its count at events
    // 1 and 3, lasts through event 3, and has ended by event 4. "time" ends at 3 ms because
    // running needs now to be before the end.
    const std::vector<Event> mixed = {{0ms, false}, {1ms, true}, {2ms, false}, {3ms, true}, {4ms, true}};
    const std::vector<Row> rows = {
        {"none", Duration::none(), mixed, {false, false, false, false, false}},
        {"two requests", Duration::requests(2), mixed, {true, true, false, false, false}},
        {"two STATUS reads", Duration::statusReads(2), mixed, {true, true, true, true, false}},
        {"forever", Duration::forever(), mixed, {true, true, true, true, true}},
        {"time", Duration::of(3ms), mixed, {true, true, true, false, false}},
        {"zero time", Duration::of(0ms), mixed, {false, false, false, false, false}},
    };
    const auto start = sim::Clock::now();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Countdown countdown;
        // Zero time counts as none, so start leaves the countdown not running at all.
        countdown.start(row.duration, start);
        for (size_t i = 0; i < row.events.size(); ++i) {
            SCOPED_TRACE(i);
            const auto now = start + row.events[i].at;
            EXPECT_EQ(countdown.running(now), row.inside[i]);
            // running is checked before take, so each event is judged before take counts it.
            EXPECT_EQ(countdown.take(now, row.events[i].statusRead), row.inside[i]);
        }
    }
    Countdown stopped;
    stopped.start(Duration::forever(), start);
    stopped.stop();
    // stop ends even a Forever duration.
    EXPECT_FALSE(stopped.take(start, true));
}

TEST(BehaviourTest, ParsesDurationTexts) {
    const auto same = [](const std::optional<Duration>& parsed, const Duration& expected) {
        return parsed && parsed->unit == expected.unit && parsed->count == expected.count &&
               parsed->time == expected.time;
    };
    EXPECT_TRUE(same(sim::parseDuration("none"), Duration::none()));
    EXPECT_TRUE(same(sim::parseDuration("0"), Duration::none()));
    EXPECT_TRUE(same(sim::parseDuration("250ms"), Duration::of(250ms)));
    EXPECT_TRUE(same(sim::parseDuration("3reads"), Duration::statusReads(3)));
    EXPECT_TRUE(same(sim::parseDuration("2requests"), Duration::requests(2)));
    EXPECT_TRUE(same(sim::parseDuration("forever"), Duration::forever()));
    // "" and "ms" have no digits. "3" has no unit. "3s" has an unknown unit. "-1ms" fails on the
    // sign. "3 reads" leaves " reads" with a space as its unit.
    for (const char* bad : {"", "ms", "3", "3s", "-1ms", "3 reads", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sim::parseDuration(bad));
    }
}
