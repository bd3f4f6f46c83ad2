#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

// The camera's own framing code. It shares nothing with the host library on purpose: a
// codec fault on one side then shows up as a failing exchange instead of being mirrored.
namespace sim::wire {

// Frame: [0xA0 | id] [command or status] [address, 4 bytes LE] [count N] [N bytes] [sum].
inline constexpr uint8_t SYNC = 0xA0;
inline constexpr uint8_t SYNC_MASK = 0xF0;
inline constexpr size_t HEADER_SIZE = 7;
inline constexpr size_t OVERHEAD = 8; // header and checksum
inline constexpr size_t MAX_PAYLOAD = 255;

namespace command {
inline constexpr uint8_t READ = 0x80;
inline constexpr uint8_t WRITE = 0x81;
inline constexpr uint8_t BURST_START = 0x82;
inline constexpr uint8_t BURST_END = 0x83;
inline constexpr uint8_t FILE_OPEN = 0x90;
inline constexpr uint8_t FILE_CLOSE = 0x91;
inline constexpr uint8_t FILE_READ = 0x92;
inline constexpr uint8_t FILE_WRITE = 0x93;
inline constexpr uint8_t FILE_SEEK = 0x94;
inline constexpr uint8_t FILE_TELL = 0x95;
inline constexpr uint8_t FILE_REMOVE = 0x96;
inline constexpr uint8_t FILE_MKDIR = 0x97;
inline constexpr uint8_t FILE_FS_STAT = 0x98;
inline constexpr uint8_t BUS_WRITE = 0xA0;
inline constexpr uint8_t BUS_READ = 0xA1;
} // namespace command

namespace status {
inline constexpr uint8_t OK = 0;
inline constexpr uint8_t CAMERA_NOT_READY = 1;
inline constexpr uint8_t UNKNOWN_COMMAND = 2;
inline constexpr uint8_t WRONG_CHECKSUM = 3;
inline constexpr uint8_t WRONG_ADDRESS = 4;
inline constexpr uint8_t WRONG_ARGUMENT_COUNT = 5;
inline constexpr uint8_t FLASH_BURST_ERROR = 6;
inline constexpr uint8_t OPERATION_UNAVAILABLE = 7;
inline constexpr uint8_t INCORRECT_VALUE = 8;
inline constexpr uint8_t BUS_ERROR = 9;
inline constexpr uint8_t FILE_ERROR = 10;
inline constexpr uint8_t FILE_NOT_OPEN = 11;
} // namespace status

bool isRequestCommand(uint8_t code);

// Sum modulo 256 of every byte of a whole frame except its last.
uint8_t checksumOf(std::span<const uint8_t> frame);

// An answer frame; the payload must not exceed MAX_PAYLOAD (callers keep to it).
std::vector<uint8_t> buildFrame(uint8_t packetId, uint8_t statusOrCommand, uint32_t address,
                                std::span<const uint8_t> payload);
// Stores the right checksum after a field was changed.
void reseal(std::vector<uint8_t>& frame);

uint32_t addressOf(std::span<const uint8_t> frame); // bytes 2..5, little-endian
void setAddress(std::vector<uint8_t>& frame, uint32_t address);

// Cuts the received byte stream into frames by their count byte. Bytes before a sync
// byte are thrown away (counted in discarded()); nothing separates frames otherwise.
class FrameSplitter {
public:
    void push(std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> next();
    size_t pending() const { return m_buffer.size(); }
    // Forgets an incomplete frame, e.g. after the host went quiet in its middle.
    void dropPending();
    uint64_t discarded() const { return m_discarded; }

private:
    std::deque<uint8_t> m_buffer;
    uint64_t m_discarded = 0;
};

} // namespace sim::wire
