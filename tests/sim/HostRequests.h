#pragma once

#include "tests/sim/HostPort.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class SimulatedCamera;
}

namespace sim::test {

// How the host learns that the camera is done with its requests (handledCount() of
// SimulatedCamera.h): of a camera in this process, or of the program over its control
// channel (started with SimulatorProcess::Control::On). Keeps a reference to either.
class HandledRequests {
public:
    explicit HandledRequests(const SimulatedCamera& camera);
    explicit HandledRequests(SimulatorProcess& program);

    size_t count() const { return m_count(); }
    bool waitFor(size_t count, std::chrono::milliseconds timeout) const { return m_waitFor(count, timeout); }

private:
    std::function<size_t()> m_count;
    std::function<bool(size_t, std::chrono::milliseconds)> m_waitFor;
};

// Writes `request` (one whole frame), waits until the camera is done with it and gives
// every byte it wrote back: none means it kept silent, however slowly it got to the
// request. nullopt when the request did not go out, or the camera was not done with it
// within a bound that only a hung camera reaches.
std::optional<std::vector<uint8_t>> answerTo(HostPort& port, const HandledRequests& camera,
                                             const std::vector<uint8_t>& request);

// The host side of a register exchange, with frames of the test's own making. Each call
// sends one request and gives the answer as text: "OK: payload" ("OK:" without one),
// "status N", "short: bytes" for a frame cut before its length says, "silent" when the
// camera wrote nothing back, or "unhandled" when answerTo() gave nothing.
class RequestHost {
public:
    RequestHost(const SimulatedCamera& camera, uint32_t statusAddress);
    RequestHost(SimulatorProcess& program, uint32_t statusAddress);
    HostPort& port() { return m_port; }

    std::string send(uint8_t command, uint32_t address, const std::vector<uint8_t>& payload);
    std::string read(uint32_t address, uint8_t size) { return send(0x80, address, {size}); }
    std::string write32(uint32_t address, uint32_t value);
    std::string status() { return read(m_statusAddress, 4); }

private:
    HostPort m_port;
    HandledRequests m_camera;
    uint32_t m_statusAddress;
    uint8_t m_id = 1;
};

// "OK: 0C 00 00 00" for a word.
std::string okWord(uint32_t word);

} // namespace sim::test
