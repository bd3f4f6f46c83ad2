/*
 * Encodes and decodes protocol frames on the camera's side. It checks command codes, sums
 * checksums and builds answer frames whose checksum is resealed last. It also reads and rewrites
 * the little-endian address field. FrameSplitter buffers received bytes and hands out whole frames
 * by their count byte; callers push() bytes and then call next() until it yields nothing, since
 * one push may hold several frames or only part of one.
 */
#include "tests/sim/WireFrame.h"

namespace sim::wire {

bool isRequestCommand(uint8_t code) {
    // Accepts exactly the codes of wire::command: 0x80 to 0x83, 0x90 to 0x98, 0xA0 and 0xA1.
    return (code >= 0x80 && code <= 0x83) || (code >= 0x90 && code <= 0x98) || code == 0xA0 || code == 0xA1;
}

uint8_t checksumOf(std::span<const uint8_t> frame) {
    unsigned sum = 0;
    // The last byte is the checksum slot itself and is left out; a frame of one byte or none sums
    // to 0.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

std::vector<uint8_t> buildFrame(uint8_t packetId, uint8_t statusOrCommand, uint32_t address,
                                std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame;
    frame.reserve(OVERHEAD + payload.size());
    // Only the id's low nibble fits: id 0x13 is sent as A3.
    frame.push_back(static_cast<uint8_t>(SYNC | (packetId & 0x0F)));
    frame.push_back(statusOrCommand);
    for (int shift = 0; shift < 32; shift += 8) {
        frame.push_back(static_cast<uint8_t>(address >> shift));
    }
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Placeholder for the checksum, which reseal() then computes over all earlier bytes.
    frame.push_back(0);
    reseal(frame);
    return frame;
}

void reseal(std::vector<uint8_t>& frame) {
    if (!frame.empty()) {
        frame.back() = checksumOf(frame);
    }
}

uint32_t addressOf(std::span<const uint8_t> frame) {
    uint32_t address = 0;
    // Bytes past the end of a short frame count as zero.
    for (size_t i = 0; i < 4 && 2 + i < frame.size(); ++i) {
        address |= static_cast<uint32_t>(frame[2 + i]) << (8 * i);
    }
    return address;
}

void setAddress(std::vector<uint8_t>& frame, uint32_t address) {
    for (size_t i = 0; i < 4 && 2 + i < frame.size(); ++i) {
        frame[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
}

void FrameSplitter::push(std::span<const uint8_t> bytes) {
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> FrameSplitter::next() {
    // A byte is a sync byte when its high nibble is A; anything else ahead of one is dropped and
    // counted.
    while (!m_buffer.empty() && (m_buffer.front() & SYNC_MASK) != SYNC) {
        m_buffer.pop_front();
        ++m_discarded;
    }
    if (m_buffer.size() < HEADER_SIZE) {
        return std::nullopt;
    }
    // Byte 6 is the count, so a frame with count 2 is 8 + 2 = 10 bytes; the full header must be in
    // before the length is known.
    const size_t length = OVERHEAD + m_buffer[6];
    if (m_buffer.size() < length) {
        return std::nullopt;
    }
    std::vector<uint8_t> frame(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return frame;
}

void FrameSplitter::dropPending() {
    m_discarded += m_buffer.size();
    m_buffer.clear();
}

} // namespace sim::wire
