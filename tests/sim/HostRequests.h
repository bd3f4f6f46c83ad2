#pragma once

#include "tests/sim/HostPort.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::test {

// The host side of a register exchange, with frames of the test's own making. Each call
// sends one request and gives the answer as text: "OK: payload" ("OK:" without one),
// "status N", "short: bytes" for a cut frame, or "silent" when nothing came.
class RequestHost {
public:
    // A silent core is given `silence` for its first byte, an answering one up to
    // `answerWait` for the rest. The silence is generous: on a loaded machine an answering
    // simulator can take well over 100 ms to start its reply.
    RequestHost(const std::string& path, uint32_t statusAddress,
                std::chrono::milliseconds silence = std::chrono::milliseconds(500),
                std::chrono::milliseconds answerWait = std::chrono::milliseconds(5000));
    HostPort& port() { return m_port; }

    std::string send(uint8_t command, uint32_t address, const std::vector<uint8_t>& payload);
    std::string read(uint32_t address, uint8_t size) { return send(0x80, address, {size}); }
    std::string write32(uint32_t address, uint32_t value);
    std::string status() { return read(m_statusAddress, 4); }

private:
    HostPort m_port;
    uint32_t m_statusAddress;
    std::chrono::milliseconds m_silence;
    std::chrono::milliseconds m_answerWait;
    uint8_t m_id = 1;
};

// "OK: 0C 00 00 00" for a word.
std::string okWord(uint32_t word);

} // namespace sim::test
