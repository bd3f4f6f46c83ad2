#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sim {

class CameraModel;
struct Personality;

using Clock = std::chrono::steady_clock;

// How long something lasts on the camera: a time, a number of received requests, a number
// of STATUS reads, or for ever. Counts let host tests that run in virtual time say "for the
// next three polls" without waiting; none() is a count of 0.
struct Duration {
    enum class Unit { Time, Requests, StatusReads, Forever };
    Unit unit = Unit::Requests;
    uint64_t count = 0;          // Requests, StatusReads
    std::chrono::nanoseconds time{}; // Time

    static Duration none() { return {}; }
    static Duration of(std::chrono::nanoseconds time) { return {Unit::Time, 0, time}; }
    static Duration requests(uint64_t count) { return {Unit::Requests, count, {}}; }
    static Duration statusReads(uint64_t count) { return {Unit::StatusReads, count, {}}; }
    static Duration forever() { return {Unit::Forever, 0, {}}; }
    bool isNone() const;
};

// Text forms for the command line: "none" or "0", "250ms", "3reads" (STATUS reads),
// "2requests", "forever".
std::optional<Duration> parseDuration(const std::string& text);

// A Duration started at some moment and counted down by the events it counts.
class Countdown {
public:
    void start(const Duration& duration, Clock::time_point now);
    void stop() { m_running = false; }
    // Whether the duration still runs at this event; counts the event. Requests count every
    // event, StatusReads only those marked as STATUS reads.
    bool take(Clock::time_point now, bool statusRead);
    // Whether it still runs, without counting anything.
    bool running(Clock::time_point now) const;

private:
    bool m_running = false;
    Duration m_duration;
    uint64_t m_left = 0;
    Clock::time_point m_end{};
};

// What a behaviour may touch while it handles an event. The camera is locked for the whole
// call; the behaviour must not call the SimulatedCamera from inside.
struct CameraControl {
    CameraModel& model;              // memory, status word, memory map
    const Personality& personality;  // the data the camera was built from
    Clock::time_point now;           // when the request arrived (or the call was made)
    // The line speed the core answers at, in bits per second; 0: any. Changed values take
    // effect from the next request on, so the request that changes it is answered at the
    // old speed.
    uint32_t lineRate = 0;
    // Set: from the next request on, the camera answers nothing for this long.
    std::optional<Duration> silence;
};

// The code side of a camera model: the register contents stay data (Personality); what
// the core does when written or polled lives here. One instance per camera, called on the
// camera's thread with the camera locked. Hooks see only requests the camera carries out,
// not those lost to faults, silence or a wrong line speed.
class Behaviour {
public:
    virtual ~Behaviour() = default;
    // Once, when the camera is built (and again when a behaviour is installed later).
    virtual void powerOn(CameraControl&) {}
    // Before a write to a region that takes it: a status to answer instead of carrying the
    // write out (e.g. wire::status::INCORRECT_VALUE), or nothing.
    virtual std::optional<uint8_t> refuseWrite(CameraControl&, uint32_t /*address*/, std::span<const uint8_t> /*bytes*/) {
        return std::nullopt;
    }
    // After every write that was carried out and answered OK.
    virtual void afterWrite(CameraControl&, uint32_t /*address*/, std::span<const uint8_t> /*bytes*/) {}
    // Before a read that covers any byte of the status word is carried out: the place to
    // put the word that this read shall see.
    virtual void beforeStatusRead(CameraControl&) {}
    // Before every read that is carried out, after beforeStatusRead: the place for
    // registers that change as they are polled.
    virtual void beforeRead(CameraControl&, uint32_t /*address*/, uint32_t /*size*/) {}
};

} // namespace sim
