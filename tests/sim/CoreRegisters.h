#pragma once

#include "tests/sim/Behaviour.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Pieces that the code sides of the camera cores share.
namespace sim {

// A register word from up to four bytes, little-endian, and back.
uint32_t littleEndianWord(std::span<const uint8_t> bytes);
std::vector<uint8_t> wordBytes(uint32_t word);

// One row of a baud register's table: the code the core stores and its line speed.
struct RateCode {
    uint32_t code;
    uint32_t bitsPerSecond;
};

std::optional<uint32_t> rateOfCode(std::span<const RateCode> table, uint32_t code);
std::optional<uint32_t> codeOfRate(std::span<const RateCode> table, uint32_t bitsPerSecond);

// STATUS bits that a core shows for a while, each with its own countdown.
class RaisedBits {
public:
    void raise(uint32_t bits, const Duration& duration, Clock::time_point now);
    // The bits that still run; `consume` counts this STATUS read down.
    uint32_t bits(Clock::time_point now, bool consume);
    void stop();

private:
    std::array<Countdown, 32> m_bits; // by bit number
};

} // namespace sim
