#pragma once

#include "tests/sim/Behaviour.h"
#include "tests/sim/Fault.h"
#include "tests/sim/Personality.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// Why the camera kept quiet to a frame, if it did for a reason of its own (faults are
// recorded in `fault`).
enum class Silence {
    None,
    Window,    // inside a silent window (a restarting core)
    WrongRate, // the host's line speed is not the core's
};

// One frame the camera received, as it came off the wire, and what it sent back.
struct ReceivedFrame {
    std::vector<uint8_t> raw;    // the whole frame, checksum included
    bool checksumOk = false;     // last byte equals the sum of the others modulo 256
    uint8_t packetId = 0;        // low nibble of byte 0
    uint8_t command = 0;         // byte 1
    uint32_t address = 0;        // bytes 2..5, little-endian
    std::vector<uint8_t> payload;
    std::vector<uint8_t> answer; // every byte written back for this frame, faults included
    FaultKind fault = FaultKind::None;
    Silence silence = Silence::None;
    uint32_t lineSpeed = 0;      // the host's line speed when the frame was taken, bit/s; 0: unknown
    std::chrono::steady_clock::time_point receivedAt;
};

// A camera core on a pseudo-terminal: the host opens devicePath() as its serial port and
// speaks TCSI to it; the camera answers on the master side from a thread of its own.
//
// What it answers besides OK, every answer echoing the request's id and address field:
//   WRONG CHECKSUM (3) to a frame whose sum is off; UNKNOWN COMMAND (2) to a code that is
//   no request; WRONG ADDRESS (4) to an unmapped or misaligned access and to a write into
//   a read-only region; WRONG ARGUMENT COUNT (5) to a length of 0, not a multiple of the
//   region's minimum or above its maximum, and to a payload the command does not take;
//   FLASH BURST ERROR (6) to flash written outside a burst or out of order, a burst start
//   that crosses a 64 KiB sector, an end before all announced words; FILE ERROR (10) and
//   FILE NOT OPEN (11) from the file store; BUS ERROR (9) for an unknown bus device or a
//   range past its end; INCORRECT VALUE (8) to a seek origin above 2. A ShortReply fault
//   answers OK with fewer bytes than asked, an empty one with none.
// Bytes before a sync byte are skipped; a frame left incomplete for 200 ms is dropped.
//
// Line speed: a pty carries no speed, but the camera holds the slave open and reads the
// speed the host set on it (termios) before each answer. With a line rate set, a frame
// taken at another speed is recorded and left unanswered and not carried out, as a real
// core would not understand it. A camera model's behaviour (Behaviour.h) may change the
// line rate and open silent windows; it sees every executed write and STATUS read.
//
// Thread rules: every member may be called from any thread at any time, also while the
// camera serves; start(), stop() and hangUp() are serialised among themselves. The
// destructor stops the camera. Durations are nanoseconds unless a type says otherwise;
// baud rates are bits per second, 10 bits per byte (8N1).
class SimulatedCamera {
public:
    explicit SimulatedCamera(Personality personality = zntTestPersonality());
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // Opens a new pty pair (raw, 8N1) and starts serving on a thread. False with
    // lastError() when the pty cannot be made; false too when already running.
    bool start();
    // Stops the thread and closes both sides. Memory, files and the record stay.
    void stop();
    // Closes the master as an unplugged adapter would: the host's next transfer fails as a
    // lost device. The thread ends; start() makes a new pty (with a new path).
    void hangUp();
    bool isRunning() const;
    // The slave's path, e.g. "/dev/pts/7"; "" before start().
    std::string devicePath() const;
    std::string lastError() const;

    // Paces every answer at this wire speed (bits per second, 10 bits per byte); the
    // request's own wire time is counted before the answer starts. 0: as fast as possible.
    void setBaudRate(uint32_t bitsPerSecond);
    uint32_t baudRate() const;

    // The speed the core answers at (bits per second): frames the host sends at another
    // speed get no answer. 0, the default unless the model sets one: any speed.
    void setLineRate(uint32_t bitsPerSecond);
    uint32_t lineRate() const;
    // Answers nothing for this long from now on (none() ends a window early).
    void silence(const Duration& duration);
    bool isSilent() const;

    // The model's behaviour; the personality's, if it has one. Installing one powers it on.
    void setBehaviour(std::unique_ptr<Behaviour> behaviour);
    // Runs `action` with the camera locked, on its behaviour and the camera's state; the
    // control's line rate and silence are applied afterwards. False without a behaviour.
    bool withBehaviour(const std::function<void(Behaviour&, CameraControl&)>& action);
    // The same on a behaviour of type B; false when the camera has none of that type.
    template <class B, class F>
    bool with(F&& action) {
        bool found = false;
        withBehaviour([&](Behaviour& behaviour, CameraControl& control) {
            if (auto* typed = dynamic_cast<B*>(&behaviour)) {
                found = true;
                action(*typed, control);
            }
        });
        return found;
    }

    const Personality& personality() const { return m_personality; }

    // Memory as the camera holds it, bypassing region kinds and access sizes. Bytes outside
    // every region read as 0 and are not written (poke returns false then).
    std::vector<uint8_t> peek(uint32_t address, uint32_t size) const;
    bool poke(uint32_t address, std::span<const uint8_t> bytes);
    uint32_t statusWord() const;
    void setStatusWord(uint32_t value);

    // Faults. The queue is taken first, one entry per received frame (Fault::none() lets a
    // frame through); when it is empty, the first matching rule applies.
    void queueFault(const Fault& fault);
    void queueFaults(std::initializer_list<Fault> faults);
    void queueNotReady(unsigned count); // count times "CAMERA NOT READY", then normal answers
    void addRule(FaultRule rule);
    void clearFaults(); // queue and rules
    size_t queuedFaults() const;

    // The record of received frames, oldest first.
    std::vector<ReceivedFrame> frames() const;
    // Frames received since the last clearFrames(), also those the record limit dropped.
    size_t frameCount() const;
    void clearFrames();
    // Waits until frameCount() is at least `count`; false on timeout.
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    // Frames the camera is done with: recorded, and every byte of the answer written (or
    // none to write), so a host that sees the count pass its request has the whole answer
    // on its side of the line. Never cleared: clearFrames() leaves it, so that a host's
    // wait cannot miss it.
    size_t handledCount() const;
    // Waits until handledCount() is at least `count`; false on timeout.
    bool waitForHandled(size_t count, std::chrono::milliseconds timeout) const;
    // Keeps only the newest `count` frames in the record (0, the default: all of them), so
    // that a long run by hand does not grow without end.
    void setRecordLimit(size_t count);
    // Bytes thrown away while looking for a sync byte (garbage between frames).
    uint64_t discardedBytes() const;

    // The in-memory file store of the file commands. Paths are absolute, "/" separated;
    // writeFile creates missing parent directories.
    void writeFile(const std::string& path, std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> readFile(const std::string& path) const;
    bool makeDirectory(const std::string& path);
    bool exists(const std::string& path) const;
    // The bytes that a listing of directory `path` answers with from now on, as they stand
    // (a malformed listing, say), also for a directory that does not exist; empty: the
    // store's own listing again.
    void setDirectoryListing(const std::string& path, std::optional<std::vector<uint8_t>> listing);
    bool isFileOpen() const;
    // Opens a file as an open request with these flags (FileStore) would and leaves it
    // open, as a host that ended mid-transfer does; the TCSI status of that open.
    uint8_t openFile(const std::string& path, uint32_t flags);
    // A flash burst has been started and not yet ended.
    bool isBurstOpen() const;

    // Register memory of a device on the camera's bus; empty / false for an unknown device
    // or a range past its end.
    std::vector<uint8_t> busPeek(uint32_t busAddress, uint32_t offset, uint32_t size) const;
    bool busPoke(uint32_t busAddress, uint32_t offset, std::span<const uint8_t> bytes);

private:
    struct Impl;
    Personality m_personality;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sim
