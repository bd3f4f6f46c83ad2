#include "tests/sim/HostRequests.h"

#include "tests/sim/SimControl.h"
#include "tests/sim/SimulatedCamera.h"

namespace sim::test {

namespace {

// However loaded the machine, only a hung camera takes this long over one request.
constexpr auto HANDLING_BOUND = std::chrono::milliseconds(20000);
// More than any answer (two frames of 263 bytes at most, a late one and the real one).
constexpr size_t LINE_BUFFER = 4096;

std::vector<uint8_t> littleEndian(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

// The number of an "ok N" answer.
std::optional<uint32_t> valueOf(const std::vector<std::string>& answer) {
    if (answer.empty() || !answer.back().starts_with("ok ")) {
        return std::nullopt;
    }
    return parseNumber(answer.back().substr(3));
}

} // namespace

HandledRequests::HandledRequests(const SimulatedCamera& camera)
    : m_count([&camera] { return camera.handledCount(); }),
      m_waitFor([&camera](size_t count, std::chrono::milliseconds timeout) {
          return camera.waitForHandled(count, timeout);
      }) {}

HandledRequests::HandledRequests(SimulatorProcess& program)
    : m_count([&program] { return valueOf(program.command("handled")).value_or(0); }),
      m_waitFor([&program](size_t count, std::chrono::milliseconds timeout) {
          return valueOf(program.command("waithandled " + std::to_string(count) + ' ' +
                                         std::to_string(timeout.count()))) == 1u;
      }) {}

std::optional<std::vector<uint8_t>> answerTo(HostPort& port, const HandledRequests& camera,
                                             const std::vector<uint8_t>& request) {
    // Taken before the request goes out; right as long as every earlier request on the
    // line was waited for as this one is.
    const size_t before = camera.count();
    if (!port.write(request) || !camera.waitFor(before + 1, HANDLING_BOUND)) {
        return std::nullopt;
    }
    // The answer is all written by now: what is not there did not come.
    return port.read(LINE_BUFFER, std::chrono::milliseconds(0));
}

RequestHost::RequestHost(const SimulatedCamera& camera, uint32_t statusAddress)
    : m_port(camera.devicePath()), m_camera(camera), m_statusAddress(statusAddress) {}

RequestHost::RequestHost(SimulatorProcess& program, uint32_t statusAddress)
    : m_port(program.path()), m_camera(program), m_statusAddress(statusAddress) {}

std::string RequestHost::send(uint8_t command, uint32_t address, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame = {static_cast<uint8_t>(0xA0 | (m_id++ & 0x0F)), command};
    const auto addressBytes = littleEndian(address);
    frame.insert(frame.end(), addressBytes.begin(), addressBytes.end());
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (const uint8_t byte : frame) {
        sum += byte;
    }
    frame.push_back(static_cast<uint8_t>(sum));
    const auto answer = answerTo(m_port, m_camera, frame);
    if (!answer) {
        return "unhandled";
    }
    if (answer->empty()) {
        return "silent";
    }
    // Sync and id, status, address (4), length, payload, checksum.
    const size_t length = answer->size() < 7 ? 0 : (*answer)[6];
    if (answer->size() < 8 + length) {
        return "short: " + hex(*answer);
    }
    if ((*answer)[1] != 0) {
        return "status " + std::to_string((*answer)[1]);
    }
    // Appended, not "OK:" + (a temporary): GCC 12 takes that for an overlapping memcpy
    // (-Wrestrict) where there is none.
    std::string text = "OK:";
    if (length > 0) {
        text += ' ';
        text += hex(std::vector<uint8_t>(answer->begin() + 7, answer->begin() + 7 + static_cast<long>(length)));
    }
    return text;
}

std::string RequestHost::write32(uint32_t address, uint32_t value) {
    return send(0x81, address, littleEndian(value));
}

std::string okWord(uint32_t word) {
    return "OK: " + hex(littleEndian(word));
}

} // namespace sim::test
