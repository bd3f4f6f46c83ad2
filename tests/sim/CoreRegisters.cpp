/*
 * Provides the register helpers the cores share: little-endian word conversion, lookups in a
 * baud-rate table, and the STATUS bits each kept raised by its own countdown.
 */
#include "tests/sim/CoreRegisters.h"

namespace sim {

// Fewer than four bytes leave the high bytes zero, and bytes past the fourth are ignored; for
// example, {0x34, 0x12} gives 0x1234.
uint32_t littleEndianWord(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::vector<uint8_t> wordBytes(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

// Both lookups scan the table in order and return the first matching row, or nullopt when no row
// matches.
std::optional<uint32_t> rateOfCode(std::span<const RateCode> table, uint32_t code) {
    for (const auto& entry : table) {
        if (entry.code == code) {
            return entry.bitsPerSecond;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> codeOfRate(std::span<const RateCode> table, uint32_t bitsPerSecond) {
    for (const auto& entry : table) {
        if (entry.bitsPerSecond == bitsPerSecond) {
            return entry.code;
        }
    }
    return std::nullopt;
}

void RaisedBits::raise(uint32_t bits, const Duration& duration, Clock::time_point now) {
    for (size_t bit = 0; bit < m_bits.size(); ++bit) {
        // Every set bit restarts its own countdown with the same duration; bits that are clear
        // keep their countdowns as they are.
        if (bits & (1u << bit)) {
            m_bits[bit].start(duration, now);
        }
    }
}

uint32_t RaisedBits::bits(Clock::time_point now, bool consume) {
    uint32_t word = 0;
    for (size_t bit = 0; bit < m_bits.size(); ++bit) {
        // Consuming counts this read against each countdown, while a plain query only looks at it.
        const bool runs = consume ? m_bits[bit].take(now, true) : m_bits[bit].running(now);
        word |= runs ? (1u << bit) : 0;
    }
    return word;
}

void RaisedBits::stop() {
    for (auto& bit : m_bits) {
        bit.stop();
    }
}

} // namespace sim
