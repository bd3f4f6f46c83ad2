#include "tests/sim/HostRequests.h"

#include <gtest/gtest.h>

namespace sim::test {

namespace {

std::vector<uint8_t> littleEndian(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

} // namespace

RequestHost::RequestHost(const std::string& path, uint32_t statusAddress, std::chrono::milliseconds silence,
                         std::chrono::milliseconds answerWait)
    : m_port(path), m_statusAddress(statusAddress), m_silence(silence), m_answerWait(answerWait) {}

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
    EXPECT_TRUE(m_port.write(frame));
    auto answer = m_port.read(1, m_silence);
    if (answer.empty()) {
        return "silent";
    }
    const auto header = m_port.read(6, m_answerWait);
    answer.insert(answer.end(), header.begin(), header.end());
    if (answer.size() < 7) {
        return "short: " + hex(answer);
    }
    const auto rest = m_port.read(size_t{answer[6]} + 1, m_answerWait);
    if (answer[1] != 0) {
        return "status " + std::to_string(answer[1]);
    }
    // Appended, not "OK:" + (a temporary): GCC 12 takes that for an overlapping memcpy
    // (-Wrestrict) where there is none.
    std::string text = "OK:";
    if (rest.size() > 1) {
        text += ' ';
        text += hex(std::vector<uint8_t>(rest.begin(), rest.end() - 1));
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
